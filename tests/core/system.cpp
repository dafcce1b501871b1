// System services: paths, folders, listings, bundle and preferences folders, notices
// and UUID texts.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "Core/Memory/CArray.h"
#include "Core/Startup/ProcessGlobals.h"
#include "Core/System/CError.h"
#include "Core/System/CLog.h"
#include "Core/System/CSystem.h"
#include "Core/Text/CString.h"
#include "CoreTestSupport.h"
#include "Platform/CPlatformModule.h"
#include "support/Environment.h"
#include "support/TestFolder.h"

using bvk::CError;
using bvk::CString;
using bvk::CStringArray;
using bvk::CSystem;
using coretest::LogCapture;
using coretest::str;
using tarnotest::TempFolder;
using tarnotest::Variable;

namespace {

std::string cwd() {
  CString c;
  CSystem::getCurrentFolder(c);
  return str(c);
}

void touch(const std::string& path) { std::ofstream(path) << "x"; }

}  // namespace

TEST(System, FullPathFoldsDotsAndTakesTheCurrentFolder) {
  const std::string here = cwd();
  ASSERT_FALSE(here.empty());
  ASSERT_EQ(here.back(), '/');
  struct Case {
    const char* in;
    std::string out;
  } cases[] = {
      {"/a/./b", "/a/b"},
      {"/a/b/../c", "/a/c"},
      {"/a/b/../../c", "/c"},
      {"/../c", "/c"},
      {"\\a\\.\\b", "/a/b"},
      {"/a//b/.", "/a//b/."},
      {"C:\\x\\y", here + "C:/x/y"},
      {"rel/./f", here + "rel/f"},
      {"", ""},
  };
  for (const Case& c : cases) {
    CString out("junk");
    CSystem::getFullPath(out, CString(c.in));
    EXPECT_EQ(str(out), c.out) << c.in;
  }
}

TEST(System, FixPathUnifiesSeparators) {
  struct Case {
    const char* in;
    bool trailing;
    const char* out;
  } cases[] = {
      {"a b/c d", false, "/ab/c d"}, {"x//y", false, "/x/y"}, {"x\\y", false, "/x/y"}, {"C:x", false, "C:/x"},
      {"C:", false, "C:/"},          {"", false, "/"},        {"/x", true, "/x/"},     {"/x/", true, "/x/"},
      {" /a", false, "/a"},          {"a\\\\b/", false, "/a/b/"},
  };
  for (const Case& c : cases) {
    CString p(c.in);
    CSystem::fixPath(p, c.trailing);
    EXPECT_EQ(str(p), c.out) << c.in;
  }
}

TEST(System, FileExtAndSysPath) {
  const char* cases[][2] = {{"Preset.CBF", "cbf"}, {"archive.tar.gz", "gz"}, {"name.", ""},
                            {"name", ""},          {"dir.d/file", "d/file"}};
  for (auto& c : cases) {
    CString out;
    CSystem::getFileExt(out, CString(c[0]));
    EXPECT_EQ(str(out), c[1]) << c[0];
  }
  CString wide;
  const uint32_t units[] = {'a', '\\', 0xE9, 0xD800, 0x1F600, 0x110000};
  wide.assignWide(units, 6);
  bvk::CByteArray sys;
  CSystem::toSysPath(sys, wide);
  const std::string expected = "a/\xC3\xA9\xF0\x9F\x98\x80";
  ASSERT_EQ(sys.size, static_cast<int32_t>(expected.size() + 1));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(sys.data)), expected);
}

TEST(System, FilesAndFolders) {
  const TempFolder t("tarno-system");
  ASSERT_TRUE(t.ok());
  EXPECT_TRUE(CSystem::fileExists(CString("")));
  EXPECT_TRUE(CSystem::folderExists(CString("")));
  EXPECT_FALSE(CSystem::createFolder(CString("")));

  const std::string deep = t.file("a/b/c");
  EXPECT_TRUE(CSystem::createFolder(CString(deep.c_str())));
  EXPECT_TRUE(CSystem::folderExists(CString(deep.c_str())));
  EXPECT_TRUE(CSystem::createFolder(CString((deep + "/").c_str())));  // exists: nothing to do
  EXPECT_TRUE(CSystem::createFolder(CString(t.file("x\\y").c_str())));
  EXPECT_TRUE(CSystem::folderExists(CString(t.file("x/y").c_str())));

  touch(t.file("blocker"));
  EXPECT_FALSE(CSystem::createFolder(CString(t.file("blocker/sub").c_str())));

  const std::string f1 = t.file("f1"), f2 = t.file("f2");
  touch(f1);
  touch(f2);
  EXPECT_TRUE(CSystem::fileExists(CString(f1.c_str())));
  EXPECT_FALSE(CSystem::folderExists(CString(f1.c_str())));
  struct utimbuf older = {1000, 1000}, newer = {2000, 2000};
  utime(f1.c_str(), &older);
  utime(f2.c_str(), &newer);
  int64_t seconds = -1;
  EXPECT_TRUE(CSystem::getFileTime(CString(f1.c_str()), seconds));
  EXPECT_EQ(seconds, 1000);
  seconds = -1;
  EXPECT_FALSE(CSystem::getFileTime(CString(t.file("missing").c_str()), seconds));
  EXPECT_EQ(seconds, -1);
  EXPECT_TRUE(CSystem::isFileOlder(CString(f1.c_str()), CString(f2.c_str())));
  EXPECT_FALSE(CSystem::isFileOlder(CString(f2.c_str()), CString(f1.c_str())));
  utime(f2.c_str(), &older);
  EXPECT_FALSE(CSystem::isFileOlder(CString(f1.c_str()), CString(f2.c_str())));
  EXPECT_TRUE(CSystem::isFileOlder(CString(t.file("missing").c_str()), CString(f1.c_str())));
  EXPECT_TRUE(CSystem::isFileOlder(CString(f1.c_str()), CString(t.file("missing").c_str())));

  EXPECT_TRUE(CSystem::renameFile(CString(f1.c_str()), CString(t.file("g1").c_str())));
  EXPECT_FALSE(CSystem::fileExists(CString(f1.c_str())));
  EXPECT_TRUE(CSystem::removeFile(CString(t.file("g1").c_str())));
  EXPECT_FALSE(CSystem::removeFile(CString(t.file("g1").c_str())));
  EXPECT_TRUE(CSystem::removeFolder(CString(t.file("x/y").c_str())));
  EXPECT_FALSE(CSystem::folderExists(CString(t.file("x/y").c_str())));
}

TEST(System, CollectFilesSortsFiltersAndRecurses) {
  const TempFolder t("tarno-system");
  ASSERT_TRUE(t.ok());
  CSystem::createFolder(CString(t.file("sub/deeper").c_str()));
  for (const char* f : {"b.fnt", "A.FNT", "c.is", ".hidden.fnt", "sub/d.fnt", "sub/deeper/e.fnt", "skip.fnt"})
    touch(t.file(f));
  CSystem::createFolder(CString(t.file(".hiddendir").c_str()));
  touch(t.file(".hiddendir/h.fnt"));
  symlink(t.file("c.is").c_str(), t.file("link.is").c_str());

  auto keys = [](const CSystem::CFileList& list) {
    std::vector<std::string> out;
    for (CSystem::CFileList::Node* n = list.first(); n; n = CSystem::CFileList::next(n))
      out.push_back(str(n->key) + (n->value.isFolder ? "/" : "") + "=" + str(n->value.name));
    return out;
  };
  const CString folder(t.path().c_str());
  const std::string p = t.path() + "/";
  CStringArray none, fnt, fntUpper, skip;
  fnt.add("*.fnt");
  fntUpper.add("*.FNT");
  skip.add("skip*");

  {
    CSystem::CFileList list;
    ASSERT_EQ(CSystem::collectFiles(folder, false, false, list, none, none), nullptr);
    EXPECT_EQ(keys(list), (std::vector<std::string>{p + "A.FNT=A.FNT", p + "b.fnt=b.fnt", p + "c.is=c.is",
                                                   p + "link.is=link.is", p + "skip.fnt=skip.fnt"}));
  }
  {
    CSystem::CFileList list;
    ASSERT_EQ(CSystem::collectFiles(CString((t.path() + "/").c_str()), false, false, list, fnt, skip), nullptr);
    EXPECT_EQ(keys(list), (std::vector<std::string>{p + "A.FNT=A.FNT", p + "b.fnt=b.fnt"}));
    CSystem::CFileList upper;
    ASSERT_EQ(CSystem::collectFiles(folder, false, false, upper, fntUpper, none), nullptr);
    EXPECT_EQ(upper.count, 0);
    CSystem::CFileList excludedWins;
    ASSERT_EQ(CSystem::collectFiles(folder, false, false, excludedWins, skip, skip), nullptr);
    EXPECT_EQ(excludedWins.count, 0);
  }
  {
    CSystem::CFileList list;
    ASSERT_EQ(CSystem::collectFiles(folder, true, false, list, fnt, skip), nullptr);
    EXPECT_EQ(keys(list), (std::vector<std::string>{p + "A.FNT=A.FNT", p + "b.fnt=b.fnt", p + "sub/d.fnt=d.fnt",
                                                   p + "sub/deeper/e.fnt=e.fnt"}));
    CSystem::CFileList withFolders;
    ASSERT_EQ(CSystem::collectFiles(folder, true, true, withFolders, fnt, skip), nullptr);
    EXPECT_EQ(keys(withFolders),
              (std::vector<std::string>{p + "A.FNT=A.FNT", p + "b.fnt=b.fnt", p + "sub/=sub", p + "sub/d.fnt=d.fnt",
                                        p + "sub/deeper/=deeper", p + "sub/deeper/e.fnt=e.fnt"}));
  }
  {
    // The empty folder is the current one, listed with "./" keys.
    const std::string old = cwd();
    ASSERT_EQ(chdir(t.file("sub").c_str()), 0);
    CSystem::CFileList list;
    CError* err = CSystem::collectFiles(CString(""), false, false, list, none, none);
    ASSERT_EQ(chdir(old.c_str()), 0);
    ASSERT_EQ(err, nullptr);
    EXPECT_EQ(keys(list), (std::vector<std::string>{"./d.fnt=d.fnt"}));
  }
  {
    CSystem::CFileList list;
    CError* err = CSystem::collectFiles(CString(t.file("missing").c_str()), false, false, list, none, none);
    ASSERT_NE(err, nullptr);
    EXPECT_EQ(str(err->line(0)), "Folder '" + t.path() + "/missing/' cannot be opened");
    EXPECT_EQ(list.count, 0);
    CError::destroy(err);
  }
}

TEST(System, ParseUuid) {
  uint8_t b[16];
  ASSERT_TRUE(CSystem::parseUuid(CString("00112233-4455-6677-8899-AABBCCDDEEFF"), b));
  for (int i = 0; i < 16; ++i) EXPECT_EQ(b[i], static_cast<uint8_t>(i * 0x11)) << i;
  ASSERT_TRUE(CSystem::parseUuid(CString("00112233x4455y6677z8899 aabbccddeeff trailing"), b));
  EXPECT_EQ(b[15], 0xFF);
  EXPECT_FALSE(CSystem::parseUuid(CString("00112233-4455-6677-8899-AABBCCDDEEF"), b));
  for (int i = 0; i < 16; ++i) EXPECT_EQ(b[i], 0);
  EXPECT_FALSE(CSystem::parseUuid(CString("01234g67-4455-6677-8899-AABBCCDDEEFF"), b));
  EXPECT_EQ(b[0], 0x01);
  EXPECT_EQ(b[1], 0x23);
  EXPECT_EQ(b[2], 0x40);
  EXPECT_EQ(b[3], 0x00);
}

TEST(System, PreferencesFolderFollowsXdg) {
  // Set for the test, and changed on the way by a Variable of its own each time: at the
  // end each is put back in turn, the last change first, to what it was before the test.
  const Variable home("HOME", "/home/someone"), config("XDG_CONFIG_HOME", "/tmp/cfg"),
      dirs("XDG_CONFIG_DIRS", "rel:/opt/xdg:/etc/other");
  CString out;
  CSystem::getPreferencesFolder(out);
  EXPECT_EQ(str(out), "/tmp/cfg/");
  const Variable relativeConfig("XDG_CONFIG_HOME", "relative/ignored");
  CSystem::getPreferencesFolder(out);
  EXPECT_EQ(str(out), "/home/someone/.config/");
  const Variable noConfig("XDG_CONFIG_HOME", Variable::Unset{}), homeWithSlash("HOME", "/home/someone/");
  CSystem::getPreferencesFolder(out);
  EXPECT_EQ(str(out), "/home/someone/.config/");

  CSystem::getLocalPreferencesFolder(out);
  EXPECT_EQ(str(out), "/opt/xdg/");
  const Variable noDirs("XDG_CONFIG_DIRS", Variable::Unset{});
  CSystem::getLocalPreferencesFolder(out);
  EXPECT_EQ(str(out), "/etc/xdg/");
}

TEST(System, BundleOfModule) {
  const char* cases[][2] = {
      {"/p/Tarnovelite.vst3/Contents/x86_64-linux/Tarnovelite.so", "/p/Tarnovelite.vst3"},
      {"/p/Tarnovelite.vst3/Contents/aarch64-linux/T.so", "/p/Tarnovelite.vst3"},
      {"/p/Other/Contents/x86_64-linux/T.so", "/p/Other/Contents/x86_64-linux/T.so"},
      {"/p/T.vst3/Stuff/x86_64-linux/T.so", "/p/T.vst3/Stuff/x86_64-linux/T.so"},
      {"/usr/lib/test_binary", "/usr/lib/test_binary"},
  };
  for (auto& c : cases) {
    CString out;
    CSystem::getBundleOfModule(out, CString(c[0]));
    EXPECT_EQ(str(out), c[1]) << c[0];
  }
}

TEST(System, BundlePathsComeFromTheModule) {
  bvk::parseKeyValueList(bvk::buildInfo, bvk::buildInfoText);
  CSystem::bundlePath = CString();
  CSystem::bundleFolder = CString();
  EXPECT_EQ(CSystem::getBundle(CString("com.other.bundle")), nullptr);
  CSystem::initBundlePaths();
  // A test program is not inside a bundle: it stands for itself.
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  self[n] = 0;
  const std::string exe(self);
  EXPECT_EQ(str(CSystem::bundlePath), exe);
  EXPECT_EQ(str(CSystem::bundleFolder), exe.substr(0, exe.rfind('/') + 1));
  EXPECT_EQ(CSystem::bundlePathNative, exe);
  EXPECT_EQ(CSystem::getBundlePathBytes(), exe);

  // The folder is kept once set; without a bundle id both stay as they are.
  CSystem::bundleFolder = CString("/kept/");
  CSystem::initBundlePaths();
  EXPECT_EQ(str(CSystem::bundleFolder), "/kept/");
  bvk::buildInfo.destroy();
  CSystem::bundlePath = CString();
  CSystem::bundleFolder = CString();
  CSystem::initBundlePaths();
  EXPECT_TRUE(CSystem::bundlePath.isEmpty());
  EXPECT_TRUE(CSystem::bundleFolder.isEmpty());
}

namespace {
void systemTestAnchor() {}
}  // namespace

// A bundle below a folder whose name is not UTF-8: the text of the path loses the byte,
// the system's bytes keep it; a path set as text by other means is given as UTF-8.
TEST(System, TheBundlePathKeepsTheSystemsBytes) {
  const std::string module = "/p/Plug\xff" "ins/T.vst3/Contents/x86_64-linux/T.so";
  EXPECT_EQ(bvk::CPlatformModule::bundleOf(module), "/p/Plug\xff" "ins/T.vst3");
  EXPECT_EQ(bvk::CPlatformModule::bundleOf("/p/T.vst3/Contents/x86_64-linux"), "/p/T.vst3/Contents/x86_64-linux");
  const std::string saved = CSystem::bundlePathNative;
  const CString savedText = CSystem::bundlePath;
  CSystem::bundlePathNative = "/p/Plug\xff" "ins/T.vst3";
  CSystem::bundlePath.setUtf8(CSystem::bundlePathNative.data(), static_cast<uint32_t>(CSystem::bundlePathNative.size()));
  EXPECT_EQ(str(CSystem::bundlePath), "/p/Plugins/T.vst3");
  EXPECT_EQ(CSystem::getBundlePathBytes(), "/p/Plug\xff" "ins/T.vst3");
  CSystem::bundlePath = CString::fromUtf8("/q/\xc3\xbc.vst3");
  EXPECT_EQ(CSystem::getBundlePathBytes(), "/q/\xc3\xbc.vst3");
  // The module that holds an address of this program is the program.
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  self[n] = 0;
  EXPECT_EQ(bvk::CPlatformModule::pathOf(reinterpret_cast<const void*>(&systemTestAnchor)), std::string(self));
  CSystem::bundlePathNative = saved;
  CSystem::bundlePath = savedText;
}

TEST(System, NoticesAndErrorsGoToTheLog) {
  LogCapture log;
  CSystem::showNotice(CString("Title"), CString("Body"), 1);
  EXPECT_FALSE(CSystem::askConfirm(CString("Q"), CString("Sure?"), CString("Yes"), CString("No")));
  CSystem::showErrorMessage(BVK_ERR(nullptr, "@bvkstr_Test_run_Key Failure %1.", CString("x")));
  CSystem::showErrorMessage(nullptr);
  ASSERT_GE(log.lines.size(), 4u);
  EXPECT_NE(log.lines[0].find("Title: Body"), std::string::npos);
  EXPECT_NE(log.lines[1].find("Q: Sure?"), std::string::npos);
  EXPECT_EQ(log.lines[2], "Failure x.");
  EXPECT_NE(log.lines[3].find("tests/core/system.cpp( "), std::string::npos);

  CString text("old");
  CSystem::errorToString(text, nullptr);
  EXPECT_TRUE(text.isEmpty());
  CSystem::errorToString(text, BVK_ERR(nullptr, "@bvkstr_Test_run_Key Two"));
  EXPECT_EQ(str(text).substr(0, 4), "Two\n");
  CSystem::printError(nullptr);
}
