// The settings store: folders and their search order, the cache, compiled-in
// defaults, listeners, items read back by another process, and saves that fail.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcess.h"
#include "Core/Startup/ProcessGlobals.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/CWriteSeqBuffer.h"
#include "Core/System/CAppData.h"
#include "Core/System/CError.h"
#include "Core/System/CSystem.h"
#include "CoreTestSupport.h"
#include "support/Environment.h"
#include "support/FileFaults.h"
#include "support/TestFolder.h"

using bvk::CAppData;
using bvk::CByteArray;
using bvk::CString;
using bvk::CSystem;
using coretest::str;

namespace {

bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

std::vector<uint8_t> fileBytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

std::string text(const CByteArray& b) { return std::string(reinterpret_cast<const char*>(b.data), b.size); }

CByteArray bytesOf(const std::string& s) {
  CByteArray b;
  b.assign(s.data(), static_cast<int32_t>(s.size()));
  return b;
}

// One zlib block with the tag around the content: the form of item files and defaults.
std::vector<uint8_t> block(const std::string& content, uint32_t tag) {
  bvk::CWriteSeqBuffer buffer;
  bvk::CError* err = buffer.writeCompressedData(content.data(), static_cast<uint32_t>(content.size()), tag);
  EXPECT_EQ(err, nullptr);
  bvk::CError::destroy(err);
  CByteArray out;
  buffer.moveTo(out);
  return std::vector<uint8_t>(out.data, out.data + out.size);
}

// A "dstr" item's bytes: a length-prefixed string.
std::string dstr(const std::string& s) {
  std::string out(4, '\0');
  for (int i = 0; i < 4; ++i) out[i] = static_cast<char>(s.size() >> (8 * i));
  return out + s;
}

void writeItem(const std::string& folder, const std::string& name, const std::string& content, uint32_t tag) {
  CSystem::createFolder(CString(folder.c_str()));
  const std::vector<uint8_t> b = block(content, tag);
  std::ofstream(folder + name, std::ios::binary).write(reinterpret_cast<const char*>(b.data()),
                                                       static_cast<std::streamsize>(b.size()));
}

// Compiled-in defaults of the tests, registered like the product's.
struct Defaults {
  std::vector<std::vector<uint8_t>> blobs;
  std::vector<bvk::CResourceTableEntry> table;
  std::vector<std::string> names;
  void add(const std::string& name, const std::vector<uint8_t>& content) {
    std::vector<uint8_t> blob(4);
    for (int i = 0; i < 4; ++i) blob[i] = static_cast<uint8_t>(content.size() >> (8 * i));
    blob.insert(blob.end(), content.begin(), content.end());
    blobs.push_back(blob);
    names.push_back(name);
  }
  void install() {
    table.clear();
    for (size_t i = 0; i < blobs.size(); ++i) table.push_back({blobs[i].data(), names[i].c_str()});
    table.push_back({nullptr, nullptr});
    bvk::CResourceReader::registerTable(table.data());
  }
};

Defaults& defaults() {
  static Defaults* d = [] {
    auto* x = new Defaults();
    x->add("AppDataLocal_uicolor-name", block(dstr("Factory Blue"), CAppData::tagString));
    x->add("AppDataGlobal_routing-presets-sys", block("routing-default", CAppData::tagList));
    x->install();
    return x;
  }();
  return *d;
}

// Counts the notifications of one item.
struct CountingListener : bvk::CAppDataListener<CountingListener> {
  std::vector<void*> senders;
  CountingListener() : bvk::CAppDataListener<CountingListener>(this) {}
  void onUpdate(const bvk::CUpdateInfo* info) override { senders.push_back(info ? info->payload : nullptr); }
};

// A temporary preferences folder (XDG_CONFIG_HOME and HOME) and bundle folder.
class SettingsTest : public ::testing::Test {
 protected:
  tarnotest::TempFolder prefsTemp{"tarno-settings"}, bundleTemp{"tarno-settings"};
  const std::string prefs = prefsTemp.path(), bundleDir = bundleTemp.path();
  tarnotest::Variable homeSet{"HOME", prefs}, configSet{"XDG_CONFIG_HOME", prefs};

  void SetUp() override {
    defaults();
    ASSERT_TRUE(prefsTemp.ok() && bundleTemp.ok());
    CSystem::bundleFolder = CString((bundleDir + "/").c_str());
  }
  void TearDown() override { CSystem::bundleFolder = CString(); }
  std::string localPrefs() const { return prefs + "/Brenvik/Audio Plug-Ins/Tarnovelite/"; }
  static std::unique_ptr<CAppData> local() {
    return std::unique_ptr<CAppData>(new bvk::CAppDataLocal("Brenvik", "Audio Plug-Ins", "Tarnovelite"));
  }
  static std::string load(CAppData& store, const char* name, uint32_t tag, bool reload = false) {
    CByteArray out;
    store.loadItem(CString(name), out, tag, reload);
    return text(out);
  }
};

}  // namespace

TEST_F(SettingsTest, FolderNamesPerStore) {
  bvk::CAppDataGlobal global("Brenvik", "Audio Plug-Ins");
  bvk::CAppDataGroup group("Brenvik", "Audio Plug-Ins");
  std::unique_ptr<CAppData> loc = local();
  for (CAppData* s : {static_cast<CAppData*>(&global), static_cast<CAppData*>(&group), loc.get()})
    s->saveItem(CString("item"), bytesOf("x"), nullptr, CAppData::tagData);
  EXPECT_TRUE(exists(prefs + "/Brenvik/item"));
  EXPECT_TRUE(exists(prefs + "/Brenvik/Audio Plug-Ins/item"));
  EXPECT_TRUE(exists(localPrefs() + "item"));
  EXPECT_EQ(str(global.resourcePrefix), "AppDataGlobal_");
  EXPECT_EQ(str(group.resourcePrefix), "AppDataGroup_");
  EXPECT_EQ(str(loc->resourcePrefix), "AppDataLocal_");
  EXPECT_EQ(str(loc->productFolderName), "Tarnovelite/");
  // The file is one zlib block tagged with the item's type.
  EXPECT_EQ(fileBytes(localPrefs() + "item"), block("x", CAppData::tagData));
}

TEST_F(SettingsTest, SearchOrderBesideTheBundleAndInThePreferences) {
  const std::string beside = bundleDir + "/Brenvik Settings/Audio Plug-Ins/Tarnovelite/";
  const std::string product = bundleDir + "/Tarnovelite/";
  CSystem::createFolder(CString((bundleDir + "/Brenvik Settings").c_str()));
  writeItem(beside, "a", "beside", CAppData::tagData);
  writeItem(localPrefs(), "a", "prefs", CAppData::tagData);
  writeItem(localPrefs(), "b", "prefs-only", CAppData::tagData);
  writeItem(product, "a", "product", CAppData::tagData);
  writeItem(product, "b", "product", CAppData::tagData);
  writeItem(product, "c", "product-only", CAppData::tagData);

  std::unique_ptr<CAppData> s = local();
  EXPECT_EQ(load(*s, "a", CAppData::tagData), "beside");
  EXPECT_EQ(load(*s, "b", CAppData::tagData), "prefs-only");
  EXPECT_EQ(load(*s, "c", CAppData::tagData), "product-only");
  EXPECT_EQ(str(s->primaryFolder), beside);
  EXPECT_EQ(str(s->secondaryFolder), localPrefs());
  EXPECT_EQ(str(s->productFolder), product);

  // Writes go beside the bundle, never into the product folder.
  s->saveItem(CString("c"), bytesOf("saved"), nullptr, CAppData::tagData);
  EXPECT_TRUE(exists(beside + "c"));
  EXPECT_EQ(fileBytes(product + "c"), block("product-only", CAppData::tagData));

  // The global store has no product folder; its settings folder is the maker's.
  bvk::CAppDataGlobal global("Brenvik", "Audio Plug-Ins");
  writeItem(product, "g", "product", CAppData::tagData);
  EXPECT_EQ(load(global, "g", CAppData::tagData), "");
  EXPECT_EQ(str(global.primaryFolder), bundleDir + "/Brenvik Settings/");
  EXPECT_TRUE(global.productFolder.isEmpty());
}

TEST_F(SettingsTest, CacheTagsAndDefaults) {
  std::unique_ptr<CAppData> s = local();
  // No file anywhere: the compiled-in default, which is then cached.
  CString name;
  bvk::getAppDataString(name, s.get(), CString("uicolor-name"), CString("none"));
  EXPECT_EQ(str(name), "Factory Blue");
  const int64_t* index = s->itemIndexes.get(CString("uicolor-name"));
  ASSERT_NE(index, nullptr);
  EXPECT_NE(s->items.get(*index), nullptr);
  // Neither file nor default: empty, nothing cached, and the next load looks again.
  EXPECT_EQ(load(*s, "later", CAppData::tagData), "");
  EXPECT_EQ(s->items.count, 1);
  writeItem(localPrefs(), "later", "arrived", CAppData::tagData);
  EXPECT_EQ(load(*s, "later", CAppData::tagData), "arrived");
  // Cached bytes asked for with another tag: empty, and the cache keeps them.
  EXPECT_EQ(load(*s, "later", CAppData::tagList), "");
  EXPECT_EQ(load(*s, "later", CAppData::tagData), "arrived");
  // A file whose block has another tag is no item of this one: it reads as missing and
  // is kept aside.
  writeItem(localPrefs(), "tagged", "list", CAppData::tagList);
  EXPECT_EQ(load(*s, "tagged", CAppData::tagData), "");
  EXPECT_EQ(tarnotest::keptAside(localPrefs(), "tagged").size(), 1u);
  // Names compare byte for byte.
  s->saveItem(CString("mode-presets"), bytesOf("lower"), nullptr, CAppData::tagList);
  s->saveItem(CString("Mode-presets"), bytesOf("upper"), nullptr, CAppData::tagList);
  EXPECT_EQ(load(*s, "mode-presets", CAppData::tagList, true), "lower");
  EXPECT_EQ(load(*s, "Mode-presets", CAppData::tagList, true), "upper");

  // A reload after every file went: the default when there is one, else the cache.
  s->saveItem(CString("uicolor-name"), bytesOf(dstr("Mine")), nullptr, CAppData::tagString);
  std::remove((localPrefs() + "uicolor-name").c_str());
  std::remove((localPrefs() + "later").c_str());
  EXPECT_EQ(load(*s, "uicolor-name", CAppData::tagString, true), dstr("Factory Blue"));
  EXPECT_EQ(load(*s, "later", CAppData::tagData, true), "arrived");

  // A default in the global store under its own prefix.
  bvk::CAppDataGlobal global("Brenvik", "Audio Plug-Ins");
  EXPECT_EQ(load(global, "routing-presets-sys", CAppData::tagList), "routing-default");
  EXPECT_EQ(load(*s, "routing-presets-sys", CAppData::tagList), "");
}

TEST_F(SettingsTest, ListenersHearSuccessfulSavesOfTheirItem) {
  std::unique_ptr<CAppData> s = local();
  const CString item("shown"), other("hidden");
  CountingListener a, b;
  a.listen(s.get(), &item);
  b.listen(s.get(), &other);
  int sender1 = 0, sender2 = 0;
  bvk::setAppDataString(s.get(), item, CString("1"), &sender1);
  bvk::setAppDataString(s.get(), item, CString(""), &sender2);
  EXPECT_EQ(a.senders, (std::vector<void*>{&sender1, &sender2}));
  EXPECT_TRUE(b.senders.empty());
  // An empty string is a value: the default does not apply.
  CString v("x");
  bvk::getAppDataString(v, s.get(), item, CString("default"));
  EXPECT_EQ(str(v), "");
  // A listener may load from its notification.
  struct Reader : bvk::CAppDataListener<Reader> {
    CAppData* store = nullptr;
    std::string seen;
    Reader() : bvk::CAppDataListener<Reader>(this) {}
    void onUpdate(const bvk::CUpdateInfo*) override {
      CString t;
      bvk::getAppDataString(t, store, CString("shown"), CString());
      seen = str(t);
    }
  } reader;
  reader.store = s.get();
  reader.listen(s.get(), &item);
  bvk::setAppDataString(s.get(), item, CString("new"), nullptr);
  EXPECT_EQ(reader.seen, "new");
  a.setNotifier(nullptr, 0);
  b.setNotifier(nullptr, 0);
  reader.setNotifier(nullptr, 0);
}

TEST_F(SettingsTest, AnUnwritableFolderDropsSavesAndTellsEachTime) {
  // The preferences folder is a file: no folder can be made below it.
  const std::string blocker = prefs + "/file";
  std::ofstream(blocker) << "x";
  const tarnotest::Variable blocked("XDG_CONFIG_HOME", blocker);
  std::unique_ptr<CAppData> s = local();
  const CString item("x");
  CountingListener l;
  l.listen(s.get(), &item);
  bvk::setAppDataString(s.get(), item, CString("v"), nullptr);
  EXPECT_TRUE(l.senders.empty());
  EXPECT_FALSE(s->folderReady);
  CString v;
  bvk::getAppDataString(v, s.get(), item, CString("def"));
  EXPECT_EQ(str(v), "def");  // nothing was cached either
  // Nothing was ever stored: the notice does not say that what was stored is kept.
  const std::string told = "The settings \"x\" could not be saved in \"" + blocker +
                           "/Brenvik/Audio Plug-Ins/Tarnovelite/\" (a file stands where a folder should be).";
  bvk::CAppDataNotice notice;
  ASSERT_TRUE(s->takeNotice(notice));
  EXPECT_EQ(notice.kind, bvk::CAppDataNotice::notSaved);
  EXPECT_EQ(str(notice.text), told);
  // Each failed save says so again once the user has been told; failures while that
  // notice waits add no copies of it.
  bvk::setAppDataString(s.get(), item, CString("w"), nullptr);
  bvk::setAppDataString(s.get(), item, CString("y"), nullptr);
  EXPECT_EQ(s->pendingNotices(), 1);
  ASSERT_TRUE(s->takeNotice(notice));
  EXPECT_EQ(str(notice.text), told);
  bvk::setAppDataString(s.get(), item, CString("z"), nullptr);
  EXPECT_EQ(s->pendingNotices(), 1);
  l.setNotifier(nullptr, 0);
}

// A settings folder that could not be made (the preferences folder read-only) is tried
// again at the next save: once the user makes it writable, the save lands.
TEST_F(SettingsTest, AFolderMadeWritableMidRunTakesTheNextSave) {
  std::unique_ptr<CAppData> s = local();
  const CString item("shared-banks");
  CountingListener l;
  l.listen(s.get(), &item);
  ASSERT_EQ(chmod(prefs.c_str(), 0555), 0);
  {
    tarnotest::PermissionBits bits;
    if (!bits.active()) {
      chmod(prefs.c_str(), 0755);
      l.setNotifier(nullptr, 0);
      GTEST_SKIP() << tarnotest::PermissionBits::skipMessage();
    }
    for (const char* banks : {"one bank", "two banks"}) {
      EXPECT_FALSE(s->saveItem(item, bytesOf(banks), nullptr, CAppData::tagList));
      bvk::CAppDataNotice notice;
      ASSERT_TRUE(s->takeNotice(notice)) << banks;
      EXPECT_NE(str(notice.text).find("(Permission denied)"), std::string::npos) << str(notice.text);
    }
  }
  ASSERT_EQ(chmod(prefs.c_str(), 0755), 0);
  int sender = 0;
  EXPECT_TRUE(s->saveItem(item, bytesOf("three banks"), &sender, CAppData::tagList));
  EXPECT_EQ(l.senders, std::vector<void*>{&sender});
  EXPECT_EQ(fileBytes(localPrefs() + "shared-banks"), block("three banks", CAppData::tagList));
  EXPECT_EQ(s->pendingNotices(), 0);
  l.setNotifier(nullptr, 0);
}

TEST_F(SettingsTest, AFailedSaveKeepsWhatIsStoredAndTellsOnceUntilASaveSucceeds) {
  std::unique_ptr<CAppData> s = local();
  const CString item("palette");
  ASSERT_TRUE(s->saveItem(item, bytesOf("old palette"), nullptr, CAppData::tagData));
  const std::vector<uint8_t> before = fileBytes(localPrefs() + "palette");
  ASSERT_FALSE(before.empty());

  // Writing stops part-way: the file size limit lies below what the new item needs.
  std::string noise(20000, '\0');
  uint32_t x = 12345;
  for (char& c : noise) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
  CountingListener l;
  l.listen(s.get(), &item);
  for (int round = 0; round < 2; ++round) {
    tarnotest::FileSizeLimit full(4096);
    ASSERT_TRUE(full.active());
    EXPECT_FALSE(s->saveItem(item, bytesOf(noise), nullptr, CAppData::tagData));
  }
  EXPECT_TRUE(l.senders.empty());
  EXPECT_EQ(fileBytes(localPrefs() + "palette"), before);
  // No temporary file is left behind.
  CSystem::CFileList files;
  bvk::CStringArray none;
  ASSERT_EQ(CSystem::collectFiles(CString(localPrefs().c_str()), false, false, files, none, none), nullptr);
  EXPECT_EQ(files.count, 1);
  EXPECT_EQ(tarnotest::temporaries(localPrefs()), std::vector<std::string>());
  // What this process gives is what is stored, as another store reads it.
  EXPECT_EQ(load(*s, "palette", CAppData::tagData), "old palette");
  std::unique_ptr<CAppData> fresh = local();
  EXPECT_EQ(load(*fresh, "palette", CAppData::tagData), "old palette");
  // One notice for the two failures, naming the folder and the system's reason.
  bvk::CAppDataNotice notice;
  ASSERT_TRUE(s->takeNotice(notice));
  EXPECT_EQ(notice.kind, bvk::CAppDataNotice::notSaved);
  EXPECT_EQ(str(notice.itemName), "palette");
  EXPECT_EQ(str(notice.path), localPrefs());
  EXPECT_NE(str(notice.text).find("(File too large)"), std::string::npos) << str(notice.text);
  EXPECT_FALSE(s->takeNotice(notice));
  // A save that works, then one that fails: told again.
  EXPECT_TRUE(s->saveItem(item, bytesOf("new palette"), nullptr, CAppData::tagData));
  {
    tarnotest::FileSizeLimit full(4096);
    EXPECT_FALSE(s->saveItem(item, bytesOf(noise), nullptr, CAppData::tagData));
  }
  EXPECT_TRUE(s->takeNotice(notice));
  EXPECT_EQ(load(*s, "palette", CAppData::tagData), "new palette");
  l.setNotifier(nullptr, 0);
}

// A folder the user may not write: the save fails, says so, and the item stays.
TEST_F(SettingsTest, AReadOnlyFolderKeepsTheItemAndTells) {
  std::unique_ptr<CAppData> s = local();
  const CString item("shared-banks");
  ASSERT_TRUE(s->saveItem(item, bytesOf("two banks"), nullptr, CAppData::tagList));
  ASSERT_EQ(chmod(localPrefs().c_str(), 0555), 0);
  {
    tarnotest::PermissionBits bits;
    if (!bits.active()) {
      chmod(localPrefs().c_str(), 0755);
      GTEST_SKIP() << tarnotest::PermissionBits::skipMessage();
    }
    EXPECT_FALSE(s->saveItem(item, bytesOf("three banks"), nullptr, CAppData::tagList));
    EXPECT_EQ(load(*s, "shared-banks", CAppData::tagList, true), "two banks");
  }
  chmod(localPrefs().c_str(), 0755);
  bvk::CAppDataNotice notice;
  ASSERT_TRUE(s->takeNotice(notice));
  EXPECT_NE(str(notice.text).find("(Permission denied)"), std::string::npos) << str(notice.text);
  EXPECT_EQ(fileBytes(localPrefs() + "shared-banks"), block("two banks", CAppData::tagList));
}

// What the user made of an item file stays: a link is written through (the file it
// leads to takes the new bytes, the link stays a link), the file keeps its permission
// bits, and a file without write bits is not replaced: the save fails and says so.
TEST_F(SettingsTest, ASaveKeepsLinksAndPermissionBitsAndRefusesAReadOnlyItem) {
  const std::string elsewhere = prefs + "/synced/";
  const struct {
    const char* what;
    bool link;
    mode_t mode;
    bool saved;
  } cases[] = {
      {"a file of mode 0600", false, 0600, true},
      {"a file of mode 0640", false, 0640, true},
      {"a link to a file of mode 0644", true, 0644, true},
      {"a link to a file of mode 0600", true, 0600, true},
      {"a read-only file (0444)", false, 0444, false},
      {"a link to a read-only file (0444)", true, 0444, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(tarnotest::removeTree(localPrefs()) && tarnotest::removeTree(elsewhere));
    const std::string item = localPrefs() + "shared-banks";
    const std::string file = c.link ? elsewhere + "banks" : item;
    writeItem(c.link ? elsewhere : localPrefs(), c.link ? "banks" : "shared-banks", "old banks", CAppData::tagList);
    if (c.link) {
      CSystem::createFolder(CString(localPrefs().c_str()));
      ASSERT_EQ(symlink(file.c_str(), item.c_str()), 0);
    }
    ASSERT_EQ(chmod(file.c_str(), c.mode), 0);
    std::unique_ptr<CAppData> s = local();
    EXPECT_EQ(load(*s, "shared-banks", CAppData::tagList), "old banks");
    EXPECT_EQ(s->saveItem(CString("shared-banks"), bytesOf("new banks"), nullptr, CAppData::tagList), c.saved);
    EXPECT_EQ(tarnotest::entryKind(item), c.link ? 'l' : 'f');
    EXPECT_EQ(fileBytes(file), block(c.saved ? "new banks" : "old banks", CAppData::tagList));
    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.mode);
    // No temporary is left beside the file.
    CSystem::CFileList files;
    bvk::CStringArray none;
    const std::string folder = c.link ? elsewhere : localPrefs();
    ASSERT_EQ(CSystem::collectFiles(CString(folder.c_str()), false, false, files, none, none), nullptr);
    EXPECT_EQ(files.count, 1);
    EXPECT_EQ(tarnotest::temporaries(folder), std::vector<std::string>());
    bvk::CAppDataNotice notice;
    EXPECT_EQ(s->takeNotice(notice), !c.saved);
    if (!c.saved) {
      EXPECT_EQ(str(notice.text), "The settings \"shared-banks\" could not be saved in \"" + localPrefs() +
                                      "\" (it is read-only). What was stored before is kept.");
      EXPECT_EQ(load(*s, "shared-banks", CAppData::tagList, true), "old banks");
    }
  }
}

// A save that a killed process left part-way (its temporary beside the item) is
// cleared away by the next save of the item.
TEST_F(SettingsTest, ASaveRemovesTheTemporaryOfAKilledSave) {
  std::unique_ptr<CAppData> s = local();
  ASSERT_TRUE(s->saveItem(CString("shared-banks"), bytesOf("old banks"), nullptr, CAppData::tagList));
  const std::string left = tarnotest::killedWritersTemporary(localPrefs() + "shared-banks");
  ASSERT_EQ(tarnotest::entryKind(left), 'f');
  EXPECT_TRUE(s->saveItem(CString("shared-banks"), bytesOf("new banks"), nullptr, CAppData::tagList));
  EXPECT_EQ(fileBytes(localPrefs() + "shared-banks"), block("new banks", CAppData::tagList));
  EXPECT_EQ(tarnotest::temporaries(localPrefs()), std::vector<std::string>());
}

// ---- damaged items ---------------------------------------------------------------------

// Each damage of a stored item, met first by a load or first by a save: nothing waits,
// the damaged entry is kept aside whole beside the item and never overwritten, the item
// starts afresh, the user is told once, and the next save stores the new bytes.
TEST_F(SettingsTest, ADamagedItemIsKeptAsideAndNeverOverwritten) {
  const std::vector<uint8_t> good = block("the user's banks", CAppData::tagList);
  const std::string path = localPrefs() + "shared-banks";
  for (const tarnotest::Damage damage : tarnotest::kAllDamage) {
    for (const bool loadFirst : {true, false}) {
      SCOPED_TRACE(std::string(tarnotest::damageName(damage)) + (loadFirst ? ", load" : ", save"));
      ASSERT_TRUE(tarnotest::removeTree(localPrefs()));
      writeItem(localPrefs(), "shared-banks", "the user's banks", CAppData::tagList);
      ASSERT_TRUE(tarnotest::damageFile(path, damage));
      const char kind = tarnotest::entryKind(path);
      const std::vector<uint8_t> damaged = kind == 'f' ? tarnotest::fileBytes(path) : std::vector<uint8_t>();
      std::unique_ptr<tarnotest::PermissionBits> bits;
      if (damage == tarnotest::Damage::unreadable) {
        bits.reset(new tarnotest::PermissionBits());
        if (!bits->active()) {
          std::printf("[  SKIPPED ] unreadable item: %s\n", tarnotest::PermissionBits::skipMessage());
          continue;
        }
      }
      // A pipe's writer waits for a reader that opened it: a store that waits on the
      // pipe reads the good item through it instead of keeping the pipe aside.
      std::unique_ptr<tarnotest::FifoFeeder> feeder;
      if (damage == tarnotest::Damage::fifo) feeder.reset(new tarnotest::FifoFeeder(path, good));
      std::unique_ptr<CAppData> s = local();
      if (loadFirst) {
        EXPECT_EQ(load(*s, "shared-banks", CAppData::tagList), "");
      }
      EXPECT_TRUE(s->saveItem(CString("shared-banks"), bytesOf("new banks"), nullptr, CAppData::tagList));
      bits.reset();
      if (feeder) {
        EXPECT_FALSE(feeder->fed());
      }

      const std::vector<std::string> aside = tarnotest::keptAside(localPrefs(), "shared-banks");
      ASSERT_EQ(aside.size(), 1u);
      EXPECT_EQ(tarnotest::entryKind(aside[0]), kind);
      if (kind == 'f') {
        EXPECT_EQ(tarnotest::fileBytes(aside[0]), damaged);
      } else if (kind == 'd') {
        EXPECT_EQ(tarnotest::fileBytes(aside[0] + "/inside"), std::vector<uint8_t>{'x'});
      }
      std::unique_ptr<CAppData> fresh = local();
      EXPECT_EQ(load(*fresh, "shared-banks", CAppData::tagList), "new banks");
      bvk::CAppDataNotice notice;
      ASSERT_TRUE(s->takeNotice(notice));
      EXPECT_EQ(notice.kind, bvk::CAppDataNotice::setAside);
      EXPECT_EQ(str(notice.path), aside[0]);
      EXPECT_NE(str(notice.text).find("The stored settings \"shared-banks\" could not be read ("), std::string::npos);
      EXPECT_NE(str(notice.text).find("They were kept beside them as \"" + aside[0].substr(localPrefs().size()) +
                                      "\" in \"" + localPrefs() + "\""),
                std::string::npos)
          << str(notice.text);
      EXPECT_FALSE(s->takeNotice(notice));
    }
  }
}

// What an entry that cannot be read is told to be: a socket, a pipe, a device and a link
// that leads nowhere are no file, whatever opening them said ("No such device or
// address", "No such file or directory").
TEST_F(SettingsTest, AnEntryThatIsNoFileIsToldAsNoFile) {
  const std::string path = localPrefs() + "shared-banks";
  const struct {
    const char* what;
    const char* reason;
  } cases[] = {{"socket", "it is not a file"},
               {"dangling link", "it is not a file"},
               {"link to itself", "it is not a file"},
               {"link to a socket", "it is not a file"},
               {"pipe", "it is not a file"},
               {"device", "it is not a file"},
               {"folder", "it is a folder"},
               {"link to a folder", "it is a folder"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(tarnotest::removeTree(localPrefs()));
    ASSERT_TRUE(CSystem::createFolder(CString(localPrefs().c_str())));
    const std::string what(c.what);
    const std::string target = what.find("link") != std::string::npos ? localPrefs() + "elsewhere" : path;
    if (what.find("socket") != std::string::npos) {
      const int error = tarnotest::makeSocketFile(target);
      ASSERT_EQ(error, 0) << std::strerror(error);
    } else if (what == "pipe") {
      ASSERT_EQ(mkfifo(target.c_str(), 0644), 0);
    } else if (what == "device") {
      ASSERT_EQ(symlink("/dev/null", target.c_str()), 0);  // a device, reached as the item
    } else if (what.find("folder") != std::string::npos) {
      ASSERT_EQ(mkdir(target.c_str(), 0755), 0);
    }
    if (what == "link to itself") {
      ASSERT_EQ(symlink(path.c_str(), path.c_str()), 0);
    } else if (target != path) {
      ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
    }
    std::unique_ptr<CAppData> s = local();
    EXPECT_EQ(load(*s, "shared-banks", CAppData::tagList), "");
    bvk::CAppDataNotice notice;
    ASSERT_TRUE(s->takeNotice(notice));
    EXPECT_NE(str(notice.text).find(std::string("could not be read (") + c.reason + ")"), std::string::npos)
        << str(notice.text);
  }
}

// An item this process read, damaged meanwhile by another: a reload keeps it aside and
// gives what the process last knew, so that nothing the user had is gone.
TEST_F(SettingsTest, AReloadOfAnItemDamagedMeanwhileGivesWhatTheProcessLastKnew) {
  std::unique_ptr<CAppData> s = local();
  ASSERT_TRUE(s->saveItem(CString("shared-banks"), bytesOf("known"), nullptr, CAppData::tagList));
  ASSERT_TRUE(tarnotest::damageFile(localPrefs() + "shared-banks", tarnotest::Damage::empty));
  EXPECT_EQ(load(*s, "shared-banks", CAppData::tagList, true), "known");
  EXPECT_EQ(tarnotest::keptAside(localPrefs(), "shared-banks").size(), 1u);
  EXPECT_EQ(tarnotest::entryKind(localPrefs() + "shared-banks"), '-');
  EXPECT_EQ(s->pendingNotices(), 1);
}

// A damaged item in a folder where nothing can be moved stays as it is: the store says
// so once and never writes that item; other items are not held up.
TEST_F(SettingsTest, ADamagedItemThatCannotBeMovedIsLeftAlone) {
  writeItem(localPrefs(), "shared-banks", "the user's banks", CAppData::tagList);
  const std::string path = localPrefs() + "shared-banks";
  ASSERT_TRUE(tarnotest::damageFile(path, tarnotest::Damage::truncated));
  const std::vector<uint8_t> damaged = tarnotest::fileBytes(path);
  std::unique_ptr<CAppData> s = local();
  ASSERT_EQ(chmod(localPrefs().c_str(), 0555), 0);
  {
    tarnotest::PermissionBits bits;
    if (!bits.active()) {
      chmod(localPrefs().c_str(), 0755);
      GTEST_SKIP() << tarnotest::PermissionBits::skipMessage();
    }
    EXPECT_EQ(load(*s, "shared-banks", CAppData::tagList), "");
  }
  chmod(localPrefs().c_str(), 0755);
  EXPECT_FALSE(s->saveItem(CString("shared-banks"), bytesOf("new"), nullptr, CAppData::tagList));
  EXPECT_EQ(tarnotest::fileBytes(path), damaged);
  EXPECT_TRUE(tarnotest::keptAside(localPrefs(), "shared-banks").empty());
  bvk::CAppDataNotice notice;
  ASSERT_TRUE(s->takeNotice(notice));
  EXPECT_EQ(notice.kind, bvk::CAppDataNotice::notSetAside);
  EXPECT_NE(str(notice.text).find("nor set aside (Permission denied)"), std::string::npos) << str(notice.text);
  EXPECT_FALSE(s->takeNotice(notice));
  EXPECT_TRUE(s->saveItem(CString("other"), bytesOf("fine"), nullptr, CAppData::tagList));
}

// An owner that cannot use the stored bytes has the store keep them aside; a second
// kept aside the same day takes the next free name. Notices of one item can be taken
// apart from the others'.
TEST_F(SettingsTest, AnOwnerSetsAnItemItCannotUseAside) {
  std::unique_ptr<CAppData> s = local();
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(s->saveItem(CString("shared-banks"), bytesOf("not banks"), nullptr, CAppData::tagList));
    EXPECT_EQ(load(*s, "shared-banks", CAppData::tagList), "not banks");
    EXPECT_EQ(s->setItemAside(CString("shared-banks"), bytesOf("not banks"), CAppData::tagList), CAppData::asideDone);
    EXPECT_EQ(load(*s, "shared-banks", CAppData::tagList), "");
  }
  EXPECT_EQ(s->setItemAside(CString("shared-banks"), bytesOf("not banks"), CAppData::tagList), CAppData::asideNone);
  std::vector<std::string> aside = tarnotest::keptAside(localPrefs(), "shared-banks");
  ASSERT_EQ(aside.size(), 2u);
  EXPECT_EQ(aside[1], aside[0] + "-2");
  EXPECT_FALSE(s->saveItem(CString("a/b"), bytesOf("x"), nullptr, CAppData::tagList));
  EXPECT_EQ(s->pendingNotices(), 3);
  bvk::CAppDataNotice notice;
  const CString other("a/b");
  ASSERT_TRUE(s->takeNotice(notice, &other));
  EXPECT_EQ(notice.kind, bvk::CAppDataNotice::notSaved);
  EXPECT_TRUE(s->takeNotice(notice));
  EXPECT_EQ(str(notice.path), aside[0]);
  EXPECT_NE(str(notice.text).find("(its contents are not what they should be)"), std::string::npos);
  EXPECT_EQ(s->pendingNotices(), 1);
}

// The notice of an entry kept aside outlives the process that no editor showed it in:
// the next store of the folder posts it again, until one takes it; it is then marked
// shown on disk, and a store that had posted it too passes over it.
TEST_F(SettingsTest, ANoticeNotTakenIsPostedByTheNextStoreUntilShown) {
  writeItem(localPrefs(), "default-preset", "the user's default", CAppData::tagPresets);
  ASSERT_TRUE(tarnotest::damageFile(localPrefs() + "default-preset", tarnotest::Damage::truncated));
  std::string text;
  {
    std::unique_ptr<CAppData> first = local();
    EXPECT_EQ(load(*first, "default-preset", CAppData::tagPresets), "");
    EXPECT_EQ(first->pendingNotices(), 1);
  }
  const std::vector<std::string> aside = tarnotest::keptAside(localPrefs(), "default-preset");
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(tarnotest::entryKind(tarnotest::keptNotice(aside[0])), 'f');
  std::unique_ptr<CAppData> second = local(), third = local();
  // Any first use of the store brings the notice back, also of another item.
  EXPECT_EQ(load(*second, "ui-scale", CAppData::tagString), "");
  third->recallNotices();
  EXPECT_EQ(second->pendingNotices(), 1);
  EXPECT_EQ(third->pendingNotices(), 1);
  bvk::CAppDataNotice notice;
  ASSERT_TRUE(second->takeNotice(notice));
  EXPECT_EQ(notice.kind, bvk::CAppDataNotice::setAside);
  EXPECT_EQ(str(notice.itemName), "default-preset");
  EXPECT_EQ(str(notice.path), aside[0]);
  EXPECT_NE(str(notice.text).find("The stored settings \"default-preset\" could not be read (its data is damaged"),
            std::string::npos)
      << str(notice.text);
  EXPECT_EQ(tarnotest::entryKind(tarnotest::keptNotice(aside[0])), '-');
  EXPECT_EQ(tarnotest::entryKind(tarnotest::shownNotice(aside[0])), 'f');
  // Shown once: the store that posted it too passes over it, and a new one has none.
  EXPECT_FALSE(third->takeNotice(notice));
  EXPECT_EQ(third->pendingNotices(), 0);
  std::unique_ptr<CAppData> fourth = local();
  fourth->recallNotices();
  EXPECT_EQ(fourth->pendingNotices(), 0);
  // A notice whose kept entry the user has removed is not posted.
  writeItem(localPrefs(), "shared-banks", "banks", CAppData::tagList);
  ASSERT_TRUE(tarnotest::damageFile(localPrefs() + "shared-banks", tarnotest::Damage::empty));
  { EXPECT_EQ(load(*local(), "shared-banks", CAppData::tagList), ""); }
  const std::vector<std::string> banksAside = tarnotest::keptAside(localPrefs(), "shared-banks");
  ASSERT_EQ(banksAside.size(), 1u);
  ASSERT_EQ(std::remove(banksAside[0].c_str()), 0);
  std::unique_ptr<CAppData> fifth = local();
  fifth->recallNotices();
  EXPECT_EQ(fifth->pendingNotices(), 0);
}

// What waits for the folder's lock while another process holds it (a save, the read of a
// damaged item, which is kept aside under the lock, and an owner's setting aside) leaves
// the store's mutex free: other threads of the process read the store meanwhile, and the
// step is done once the lock is free.
TEST_F(SettingsTest, WhatWaitsForTheFolderLockLeavesTheStoreToOtherThreads) {
  struct Case {
    const char* what;
    std::function<bool(CAppData&)> step;  // run on a thread of its own
    const char* stored;                   // the item afterwards (empty: kept aside)
  };
  const Case cases[] = {
      {"save",
       [](CAppData& s) { return s.saveItem(CString("ui-scale"), bytesOf(dstr("2")), nullptr, CAppData::tagString); },
       "2"},
      {"load of a damaged item",
       [](CAppData& s) {
         CByteArray out;
         s.loadItem(CString("ui-scale"), out, CAppData::tagString, true);
         return true;
       },
       ""},
      {"setting aside",
       [](CAppData& s) {
         return s.setItemAside(CString("ui-scale"), bytesOf(dstr("1.5")), CAppData::tagString) == CAppData::asideDone;
       },
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(tarnotest::removeTree(localPrefs()));
    writeItem(localPrefs(), "ui-scale", dstr("1.5"), CAppData::tagString);
    writeItem(localPrefs(), "ui-theme", dstr("dark"), CAppData::tagString);
    std::unique_ptr<CAppData> store = local();
    EXPECT_EQ(load(*store, "ui-scale", CAppData::tagString), dstr("1.5"));
    if (std::string(c.what) == "load of a damaged item") {
      ASSERT_TRUE(tarnotest::damageFile(localPrefs() + "ui-scale", tarnotest::Damage::bitFlipped));
    }
    const std::string lockFile = localPrefs() + ".lock";
    const int held = open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    // The step opens the lock file when it starts waiting for the lock.
    const int watch = inotify_init1(IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, lockFile.c_str(), IN_OPEN), 0);
    std::atomic<bool> finished{false};
    bool done = false;
    std::thread waiter([&] {
      done = c.step(*store);
      finished = true;
    });
    pollfd opened{watch, POLLIN, 0};
    EXPECT_EQ(poll(&opened, 1, 20000), 1);
    {
      std::unique_lock<std::recursive_mutex> free(store->mutex, std::try_to_lock);
      EXPECT_TRUE(free.owns_lock());
    }
    EXPECT_EQ(load(*store, "ui-theme", CAppData::tagString), dstr("dark"));
    EXPECT_FALSE(finished);
    flock(held, LOCK_UN);
    close(held);
    waiter.join();
    close(watch);
    EXPECT_TRUE(done);
    EXPECT_EQ(tarnotest::keptAside(localPrefs(), "ui-scale").size(), *c.stored ? 0u : 1u);
    if (*c.stored) {
      EXPECT_EQ(load(*local(), "ui-scale", CAppData::tagString), dstr(c.stored));
    }
  }
}

// ---- read back by another process ---------------------------------------------------

// Run inside the child processes of the test below, as the plug-in runs: the stores of
// the load-time set-up.
TEST(SettingsChildHalf, WriteEachScope) {
  if (!coretest::isChild("TARNO_SETTINGS_CHILD")) GTEST_SKIP() << "runs in a child process";
  bvk::loadTimeSetup(bvk::CAppSetup());
  CSystem::bundleFolder = CString(getenv("TARNO_SETTINGS_BUNDLE"));
  bvk::setAppDataString(bvk::appDataGlobal, CString("scope"), CString("global value"), nullptr);
  bvk::setAppDataString(bvk::appDataGroup, CString("scope"), CString("group value"), nullptr);
  bvk::setAppDataString(bvk::appDataLocal, CString("scope"), CString("local value"), nullptr);
  bvk::loadTimeTeardown();
}

TEST(SettingsChildHalf, ReadEachScope) {
  if (!coretest::isChild("TARNO_SETTINGS_CHILD")) GTEST_SKIP() << "runs in a child process";
  bvk::loadTimeSetup(bvk::CAppSetup());
  CSystem::bundleFolder = CString(getenv("TARNO_SETTINGS_BUNDLE"));
  CString g, r, l;
  bvk::getAppDataString(g, bvk::appDataGlobal, CString("scope"), CString("missing"));
  bvk::getAppDataString(r, bvk::appDataGroup, CString("scope"), CString("missing"));
  bvk::getAppDataString(l, bvk::appDataLocal, CString("scope"), CString("missing"));
  EXPECT_EQ(str(g), "global value");
  EXPECT_EQ(str(r), "group value");
  EXPECT_EQ(str(l), "local value");
  bvk::loadTimeTeardown();
}

TEST(Settings, ItemsAreReadBackByANewProcess) {
  const tarnotest::TempFolder homeFolder("tarno-settings"), bundleFolder("tarno-settings");
  ASSERT_TRUE(homeFolder.ok() && bundleFolder.ok());
  const std::string home = homeFolder.path();
  const std::string bundleDir = bundleFolder.path() + "/";
  const std::vector<std::pair<std::string, std::string>> env = {
      {"TARNO_SETTINGS_CHILD", "1"}, {"HOME", home}, {"XDG_CONFIG_HOME", ""}, {"TARNO_SETTINGS_BUNDLE", bundleDir}};
  const coretest::ChildResult w = coretest::runSelf("SettingsChildHalf.WriteEachScope", env);
  ASSERT_EQ(w.status, 0) << w.output;
  // Without $XDG_CONFIG_HOME the preferences folder is ~/.config.
  EXPECT_TRUE(exists(home + "/.config/Brenvik/scope"));
  EXPECT_TRUE(exists(home + "/.config/Brenvik/Audio Plug-Ins/scope"));
  EXPECT_TRUE(exists(home + "/.config/Brenvik/Audio Plug-Ins/Tarnovelite/scope"));
  const coretest::ChildResult r = coretest::runSelf("SettingsChildHalf.ReadEachScope", env);
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("[  PASSED  ] 1 test."), std::string::npos) << r.output;
}

// ---- one folder shared by several processes ---------------------------------------------

namespace {

// Waits up to 20 s for a file to appear.
bool waitForFile(const std::string& path) {
  for (int i = 0; i < 2000 && !exists(path); ++i) usleep(10000);
  return exists(path);
}

std::string childSettings() { return std::string(getenv("TARNO_SETTINGS_HOME")) + "/"; }

}  // namespace

// Process B of the test below: reads the banks, waits while A adds its bank, then adds
// its own.
TEST(SettingsChildHalf, AddsABankAfterAnotherProcess) {
  if (!coretest::isChild("TARNO_SETTINGS_CHILD")) GTEST_SKIP() << "runs in a child process";
  setenv("XDG_CONFIG_HOME", getenv("TARNO_SETTINGS_HOME"), 1);
  bvk::CAppDataLocal store("Brenvik", "Audio Plug-Ins", "Tarnovelite");
  const CString item("shared-banks");
  CByteArray banks;
  store.loadItem(item, banks, CAppData::tagList, false);
  EXPECT_EQ(text(banks), "");
  std::ofstream(childSettings() + "b-read") << "x";
  ASSERT_TRUE(waitForFile(childSettings() + "a-saved"));
  CountingListener l;
  l.listen(&store, &item);
  // A's bank is in the file, which B has not read since: B's save is refused and says
  // so, and B's listeners are told to take what is stored.
  EXPECT_FALSE(store.saveItem(item, bytesOf("FromB"), nullptr, CAppData::tagList));
  EXPECT_EQ(l.senders, std::vector<void*>{nullptr});
  bvk::CAppDataNotice notice;
  ASSERT_TRUE(store.takeNotice(notice));
  EXPECT_EQ(notice.kind, bvk::CAppDataNotice::notSaved);
  EXPECT_NE(str(notice.text).find("were changed by another program since this one read them"), std::string::npos)
      << str(notice.text);
  store.loadItem(item, banks, CAppData::tagList, false);
  EXPECT_EQ(text(banks), "FromA");
  // Made again on what is stored, the change lands beside A's.
  EXPECT_TRUE(store.saveItem(item, bytesOf("FromA FromB"), nullptr, CAppData::tagList));
  l.setNotifier(nullptr, 0);
}

// One of the writers of the test below: adds its entries one by one to a shared list,
// each time on what it last read, again on what is stored when a save is refused.
TEST(SettingsChildHalf, AppendsToASharedList) {
  if (!coretest::isChild("TARNO_SETTINGS_CHILD")) GTEST_SKIP() << "runs in a child process";
  setenv("XDG_CONFIG_HOME", getenv("TARNO_SETTINGS_HOME"), 1);
  const std::string me = getenv("TARNO_SETTINGS_WRITER");
  ASSERT_TRUE(waitForFile(childSettings() + "go"));
  bvk::CAppDataLocal store("Brenvik", "Audio Plug-Ins", "Tarnovelite");
  const CString item("shared-banks");
  for (int i = 0; i < 20; ++i) {
    bool saved = false;
    for (int attempt = 0; attempt < 1000 && !saved; ++attempt) {
      CByteArray list;
      store.loadItem(item, list, CAppData::tagList, false);
      saved = store.saveItem(item, bytesOf(text(list) + " " + me + "-" + std::to_string(i)), nullptr, CAppData::tagList);
    }
    EXPECT_TRUE(saved) << me << "-" << i;
    bvk::CAppDataNotice notice;
    while (store.takeNotice(notice)) EXPECT_EQ(notice.kind, bvk::CAppDataNotice::notSaved);
  }
}

// One of the two processes of the test below: at the word go, reads every damaged item,
// then saves each; says how many items it told the user it kept aside.
TEST(SettingsChildHalf, MeetsTheDamagedItems) {
  if (!coretest::isChild("TARNO_SETTINGS_CHILD")) GTEST_SKIP() << "runs in a child process";
  setenv("XDG_CONFIG_HOME", getenv("TARNO_SETTINGS_HOME"), 1);
  const int items = std::atoi(getenv("TARNO_SETTINGS_ITEMS"));
  bvk::CAppDataLocal store("Brenvik", "Audio Plug-Ins", "Tarnovelite");
  std::ofstream(childSettings() + "ready-" + getenv("TARNO_SETTINGS_WRITER")) << "x";
  // Both start at once: no sleep between looks.
  while (!exists(childSettings() + "go")) {
  }
  for (int i = 0; i < items; ++i) {
    CByteArray bytes;
    store.loadItem(CString(("item-" + std::to_string(i)).c_str()), bytes, CAppData::tagData, false);
  }
  for (int i = 0; i < items; ++i)
    EXPECT_TRUE(store.saveItem(CString(("item-" + std::to_string(i)).c_str()), bytesOf("saved"), nullptr,
                               CAppData::tagData))
        << i;
  int told = 0;
  bvk::CAppDataNotice notice;
  while (store.takeNotice(notice)) {
    EXPECT_EQ(notice.kind, bvk::CAppDataNotice::setAside) << str(notice.text);
    told += notice.kind == bvk::CAppDataNotice::setAside;
  }
  std::printf("told %d\n", told);
}

// Two processes meet the same damaged items at once: for each item one of them keeps it
// aside and tells the user; the other reads what is there then (nothing, or what the
// first stored since), tells nothing, and saves the item as any other.
TEST(SettingsShared, TwoProcessesMeetingOneDamagedItemKeepItAsideOnce) {
  const tarnotest::TempFolder homeFolder("tarno-settings");
  ASSERT_TRUE(homeFolder.ok());
  const std::string home = homeFolder.path();
  const std::string folder = home + "/Brenvik/Audio Plug-Ins/Tarnovelite/";
  constexpr int items = 40;
  for (int i = 0; i < items; ++i) {
    writeItem(folder, "item-" + std::to_string(i), "stored", CAppData::tagData);
    ASSERT_TRUE(tarnotest::damageFile(folder + "item-" + std::to_string(i), tarnotest::Damage::truncated));
  }
  std::vector<std::thread> readers;
  std::vector<coretest::ChildResult> results(2);
  for (int k = 0; k < 2; ++k)
    readers.emplace_back([&, k] {
      results[static_cast<size_t>(k)] = coretest::runSelf(
          "SettingsChildHalf.MeetsTheDamagedItems", {{"TARNO_SETTINGS_CHILD", "1"},
                                                     {"TARNO_SETTINGS_HOME", home},
                                                     {"TARNO_SETTINGS_ITEMS", std::to_string(items)},
                                                     {"TARNO_SETTINGS_WRITER", std::to_string(k)}});
    });
  EXPECT_TRUE(waitForFile(home + "/ready-0") && waitForFile(home + "/ready-1"));
  std::ofstream(home + "/go") << "x";
  for (std::thread& t : readers) t.join();
  int told = 0;
  for (const coretest::ChildResult& r : results) {
    EXPECT_EQ(r.status, 0) << r.output;
    const size_t at = r.output.find("told ");
    if (at != std::string::npos) told += std::atoi(r.output.c_str() + at + 5);
  }
  EXPECT_EQ(told, items);
  for (int i = 0; i < items; ++i) {
    const std::string item = "item-" + std::to_string(i);
    EXPECT_EQ(tarnotest::keptAside(folder, item).size(), 1u) << item;
    EXPECT_EQ(fileBytes(folder + item), block("saved", CAppData::tagData)) << item;
  }
}

// Process B of the test below: reads the item A read too, cannot use it either and has
// it kept aside; then stores TARNO_SETTINGS_STORE in its place, when that is given.
TEST(SettingsChildHalf, SetsTheItemAsideAndStoresAnother) {
  if (!coretest::isChild("TARNO_SETTINGS_CHILD")) GTEST_SKIP() << "runs in a child process";
  setenv("XDG_CONFIG_HOME", getenv("TARNO_SETTINGS_HOME"), 1);
  bvk::CAppDataLocal store("Brenvik", "Audio Plug-Ins", "Tarnovelite");
  const CString item("shared-banks");
  CByteArray found;
  store.loadItem(item, found, CAppData::tagList, false);
  EXPECT_EQ(text(found), "no banks");
  EXPECT_EQ(store.setItemAside(item, found, CAppData::tagList), CAppData::asideDone);
  const char* good = getenv("TARNO_SETTINGS_STORE");
  if (good && *good) {
    EXPECT_TRUE(store.saveItem(item, bytesOf(good), nullptr, CAppData::tagList));
  }
}

// Two processes read one item whose owner cannot use it ("no banks"). B has it kept
// aside, and stores good banks in its place or not; then A asks to keep aside what it
// read. A moves nothing of B's: it is told to read the item again and reads what B
// stored (or nothing), as a store that starts afresh does; the one entry kept aside is
// what both read, and only B told of it. An item that nobody touched meanwhile A keeps
// aside itself.
TEST(SettingsShared, AnItemAnotherProcessSetAsideOrStoredSinceIsNotSetAsideInItsPlace) {
  const struct {
    const char* b;  // what B does; null: B does not run
    CAppData::AsideResult a;
    const char* reads;
  } cases[] = {
      {"good banks", CAppData::asideChanged, "good banks"},
      {"", CAppData::asideChanged, ""},
      {nullptr, CAppData::asideDone, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.b ? (*c.b ? "B keeps it aside and stores good banks" : "B keeps it aside") : "B does nothing");
    const tarnotest::TempFolder homeFolder("tarno-settings");
    ASSERT_TRUE(homeFolder.ok());
    const std::string home = homeFolder.path();
    const std::string folder = home + "/Brenvik/Audio Plug-Ins/Tarnovelite/";
    writeItem(folder, "shared-banks", "no banks", CAppData::tagList);
    const std::vector<uint8_t> damaged = fileBytes(folder + "shared-banks");
    const tarnotest::Variable config("XDG_CONFIG_HOME", home);
    {
      bvk::CAppDataLocal a("Brenvik", "Audio Plug-Ins", "Tarnovelite");
      const CString item("shared-banks");
      CByteArray found;
      a.loadItem(item, found, CAppData::tagList, false);
      ASSERT_EQ(text(found), "no banks");
      if (c.b) {
        const coretest::ChildResult r =
            coretest::runSelf("SettingsChildHalf.SetsTheItemAsideAndStoresAnother",
                              {{"TARNO_SETTINGS_CHILD", "1"}, {"TARNO_SETTINGS_HOME", home}, {"TARNO_SETTINGS_STORE", c.b}});
        EXPECT_EQ(r.status, 0) << r.output;
      }
      EXPECT_EQ(a.setItemAside(item, found, CAppData::tagList), c.a);
      CByteArray again;
      a.loadItem(item, again, CAppData::tagList, true);
      EXPECT_EQ(text(again), c.reads);
      bvk::CAppDataLocal fresh("Brenvik", "Audio Plug-Ins", "Tarnovelite");
      CByteArray stored;
      fresh.loadItem(item, stored, CAppData::tagList, false);
      EXPECT_EQ(text(stored), c.reads);
      const std::vector<std::string> aside = tarnotest::keptAside(folder, "shared-banks");
      ASSERT_EQ(aside.size(), 1u);
      EXPECT_EQ(fileBytes(aside[0]), damaged);
      EXPECT_EQ(a.pendingNotices(), c.b ? 0 : 1);
    }
  }
}

// Two processes on one settings folder, each with the banks read: A adds "FromA", then
// B adds "FromB". B does not write over A's bank: its save is refused, and made again on
// what is stored it holds both.
TEST(SettingsShared, ASecondProcessDoesNotWriteOverABankItHasNotRead) {
  const tarnotest::TempFolder homeFolder("tarno-settings");
  ASSERT_TRUE(homeFolder.ok());
  const std::string home = homeFolder.path();
  // The environment is changed before the thread that starts B runs.
  const tarnotest::Variable config("XDG_CONFIG_HOME", home);
  std::thread b([&] {
    const coretest::ChildResult r = coretest::runSelf(
        "SettingsChildHalf.AddsABankAfterAnotherProcess", {{"TARNO_SETTINGS_CHILD", "1"}, {"TARNO_SETTINGS_HOME", home}});
    EXPECT_EQ(r.status, 0) << r.output;
  });
  {
    bvk::CAppDataLocal a("Brenvik", "Audio Plug-Ins", "Tarnovelite");
    const CString item("shared-banks");
    CByteArray banks;
    a.loadItem(item, banks, CAppData::tagList, false);
    EXPECT_TRUE(waitForFile(home + "/b-read"));
    EXPECT_TRUE(a.saveItem(item, bytesOf("FromA"), nullptr, CAppData::tagList));
    std::ofstream(home + "/a-saved") << "x";
    b.join();
    // What B stored holds A's bank; A, which has not read it, does not write over it.
    EXPECT_EQ(fileBytes(home + "/Brenvik/Audio Plug-Ins/Tarnovelite/shared-banks"),
              block("FromA FromB", CAppData::tagList));
    EXPECT_FALSE(a.saveItem(item, bytesOf("FromA FromC"), nullptr, CAppData::tagList));
    a.loadItem(item, banks, CAppData::tagList, false);
    EXPECT_EQ(text(banks), "FromA FromB");
  }
}

// An item of one value (not a list) saved by two stores of one folder: the last save
// wins, and nobody is told of anything.
TEST(SettingsShared, TheLastSaveOfAValueWins) {
  const tarnotest::TempFolder homeFolder("tarno-settings");
  ASSERT_TRUE(homeFolder.ok());
  const std::string home = homeFolder.path();
  const tarnotest::Variable config("XDG_CONFIG_HOME", home);
  {
    bvk::CAppDataLocal a("Brenvik", "Audio Plug-Ins", "Tarnovelite"), b("Brenvik", "Audio Plug-Ins", "Tarnovelite");
    CString value;
    bvk::getAppDataString(value, &a, CString("ui-scale"), CString("1"));
    bvk::getAppDataString(value, &b, CString("ui-scale"), CString("1"));
    bvk::setAppDataString(&a, CString("ui-scale"), CString("1.5"), nullptr);
    bvk::setAppDataString(&b, CString("ui-scale"), CString("2"), nullptr);
    bvk::CAppDataLocal c("Brenvik", "Audio Plug-Ins", "Tarnovelite");
    bvk::getAppDataString(value, &c, CString("ui-scale"), CString("1"));
    EXPECT_EQ(str(value), "2");
    EXPECT_EQ(a.pendingNotices() + b.pendingNotices(), 0);
  }
}

// Four processes adding to one list at once, each on what it read and again when
// refused: every entry of every process is in the list at the end (a check of what is
// stored and the write that follows it are one step under the folder's lock).
TEST(SettingsShared, ProcessesAddingAtOnceLoseNoEntry) {
  const tarnotest::TempFolder homeFolder("tarno-settings");
  ASSERT_TRUE(homeFolder.ok());
  const std::string home = homeFolder.path();
  std::vector<std::thread> writers;
  for (const char* name : {"p", "q", "r", "s"})
    writers.emplace_back([home, name] {
      const coretest::ChildResult r =
          coretest::runSelf("SettingsChildHalf.AppendsToASharedList",
                            {{"TARNO_SETTINGS_CHILD", "1"}, {"TARNO_SETTINGS_HOME", home}, {"TARNO_SETTINGS_WRITER", name}});
      EXPECT_EQ(r.status, 0) << r.output;
    });
  std::ofstream(home + "/go") << "x";
  for (std::thread& t : writers) t.join();
  const std::vector<uint8_t> file = fileBytes(home + "/Brenvik/Audio Plug-Ins/Tarnovelite/shared-banks");
  CByteArray list;
  {
    bvk::CMemoryReader reader(file.data(), static_cast<int32_t>(file.size()));
    bvk::CError* err = reader.readCompressedData(list, CAppData::tagList);
    EXPECT_EQ(err, nullptr);
    bvk::CError::destroy(err);
  }
  const std::string all = text(list) + " ";
  for (const char* name : {"p", "q", "r", "s"})
    for (int i = 0; i < 20; ++i) {
      const std::string entry = std::string(" ") + name + "-" + std::to_string(i) + " ";
      EXPECT_NE(all.find(entry), std::string::npos) << entry << " is lost: " << all;
    }
}

namespace {

// Another process that takes a settings folder's lock and keeps it, as a stopped host
// or one on a slow disk does: while it holds the lock it replaces an item with a good one
// when told (a file renamed over it, as a store saves), and it lets the lock go when
// this object goes.
class OtherLockHolder {
 public:
  OtherLockHolder(const std::string& folder, const std::string& good, const std::string& item) {
    const std::string lockPath = folder + ".lock";
    if (pipe2(m_toChild, O_CLOEXEC) != 0 || pipe2(m_fromChild, O_CLOEXEC) != 0) return;
    m_pid = fork();
    if (m_pid == 0) {
      // Only system calls in the child, which ends when this process closes its end.
      close(m_toChild[1]);
      close(m_fromChild[0]);
      char c = 'F';
      const int fd = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
      if (fd >= 0 && flock(fd, LOCK_EX) == 0) c = 'L';
      if (write(m_fromChild[1], &c, 1) != 1) _exit(1);
      while (read(m_toChild[0], &c, 1) == 1) {
        c = rename(good.c_str(), item.c_str()) == 0 ? 'D' : 'F';
        if (write(m_fromChild[1], &c, 1) != 1) _exit(1);
      }
      _exit(0);
    }
    close(m_toChild[0]);
    close(m_fromChild[1]);
    m_toChild[0] = m_fromChild[1] = -1;
  }
  ~OtherLockHolder() { letGo(); }
  // Whether the other process holds the lock now.
  bool holds() { return answer() == 'L'; }
  // The other process puts the good item in place (still holding the lock).
  bool replaces() {
    const char c = 'R';
    return write(m_toChild[1], &c, 1) == 1 && answer() == 'D';
  }
  void letGo() {
    if (m_toChild[1] >= 0) close(m_toChild[1]);
    m_toChild[1] = -1;
    if (m_pid > 0) waitpid(m_pid, nullptr, 0);
    m_pid = -1;
    if (m_fromChild[0] >= 0) close(m_fromChild[0]);
    m_fromChild[0] = -1;
  }

 private:
  char answer() {
    char c = 0;
    return m_pid > 0 && read(m_fromChild[0], &c, 1) == 1 ? c : 0;
  }
  pid_t m_pid = -1;
  int m_toChild[2] = {-1, -1};
  int m_fromChild[2] = {-1, -1};
};

}  // namespace

// Another process holds the folder's lock past the wait (3 s) while this one has an
// entry it cannot use kept aside, or meets an entry it cannot read: this one moves
// nothing and tells nothing, as a save is refused then. A good item the other stores
// meanwhile stays where it is, and the next load reads it, even of an item this load
// gave the compiled-in default of. An entry the other leaves as it was is kept aside by
// this process's next save, under the lock, and only then is the user told.
TEST(SettingsShared, AnEntryIsNotSetAsideWhileAnotherProcessHoldsTheLock) {
  defaults();
  const struct {
    const char* what;
    bool asideByOwner;  // the owner's setting aside, else the load of an unreadable entry
    bool replaced;      // the other process stores a good item meanwhile
  } cases[] = {{"setting aside; the other stores a good item", true, true},
               {"load; the other stores a good item", false, true},
               {"setting aside; the other stores nothing", true, false},
               {"load; the other stores nothing", false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const tarnotest::TempFolder homeFolder("tarno-settings");
    ASSERT_TRUE(homeFolder.ok());
    const std::string home = homeFolder.path();
    const std::string folder = home + "/Brenvik/Audio Plug-Ins/Tarnovelite/";
    const char* const name = c.asideByOwner ? "shared-banks" : "uicolor-name";
    const uint32_t tag = c.asideByOwner ? CAppData::tagList : CAppData::tagString;
    const std::string path = folder + name, good = home + "/good";
    writeItem(folder, name, c.asideByOwner ? "no banks" : dstr("Old Red"), tag);
    writeItem(home + "/", "good", c.asideByOwner ? "good banks" : dstr("Good Green"), tag);
    const std::string goodText = c.asideByOwner ? "good banks" : dstr("Good Green");
    const tarnotest::Variable config("XDG_CONFIG_HOME", home);
    {
      bvk::CAppDataLocal store("Brenvik", "Audio Plug-Ins", "Tarnovelite");
      const CString item(name);
      CByteArray found;
      if (c.asideByOwner) {
        store.loadItem(item, found, tag, false);
        ASSERT_EQ(text(found), "no banks");
      } else {
        ASSERT_TRUE(tarnotest::damageFile(path, tarnotest::Damage::truncated));
      }
      const std::vector<uint8_t> stored = fileBytes(path);
      OtherLockHolder other(folder, good, path);
      ASSERT_TRUE(other.holds());
      if (c.asideByOwner) {
        EXPECT_EQ(store.setItemAside(item, found, tag), CAppData::asideBusy);
      } else {
        CByteArray out;
        store.loadItem(item, out, tag, false);
        EXPECT_EQ(text(out), dstr("Factory Blue"));
      }
      EXPECT_EQ(fileBytes(path), stored);
      if (c.replaced) {
        ASSERT_TRUE(other.replaces());
      }
      other.letGo();
      EXPECT_TRUE(tarnotest::keptAside(folder, name).empty());
      EXPECT_EQ(store.pendingNotices(), 0);
      if (c.replaced) {
        EXPECT_EQ(fileBytes(path), block(goodText, tag));
        CByteArray later;
        store.loadItem(item, later, tag, false);
        EXPECT_EQ(text(later), goodText);
        EXPECT_TRUE(tarnotest::keptAside(folder, name).empty());
        EXPECT_EQ(store.pendingNotices(), 0);
      } else {
        // The next save keeps what it left aside, and says so.
        EXPECT_TRUE(store.saveItem(item, bytesOf("new"), nullptr, tag));
        const std::vector<std::string> aside = tarnotest::keptAside(folder, name);
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_EQ(fileBytes(aside[0]), stored);
        EXPECT_EQ(fileBytes(path), block("new", tag));
        bvk::CAppDataNotice notice;
        ASSERT_TRUE(store.takeNotice(notice));
        EXPECT_EQ(notice.kind, bvk::CAppDataNotice::setAside);
        EXPECT_FALSE(store.takeNotice(notice));
      }
    }
  }
}
