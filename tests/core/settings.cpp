// The settings store: folders and their search order, the cache, compiled-in
// defaults, listeners, items read back by another process, and saves that fail.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "Core/Startup/ProcessGlobals.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/CWriteSeqBuffer.h"
#include "Core/System/CAppData.h"
#include "Core/System/CError.h"
#include "Core/System/CSystem.h"
#include "CoreTestSupport.h"
#include "support/FileFaults.h"

using bvk::CAppData;
using bvk::CByteArray;
using bvk::CString;
using bvk::CSystem;
using coretest::str;

namespace {

std::string makeTemp() {
  char tmpl[] = "/tmp/tarno-settings-XXXXXX";
  return mkdtemp(tmpl);
}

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
  std::string prefs, bundleDir;
  std::string oldHome, oldConfig;
  bool hadHome = false, hadConfig = false;

  void SetUp() override {
    defaults();
    if (const char* v = getenv("HOME")) hadHome = true, oldHome = v;
    if (const char* v = getenv("XDG_CONFIG_HOME")) hadConfig = true, oldConfig = v;
    prefs = makeTemp();
    bundleDir = makeTemp();
    setenv("HOME", prefs.c_str(), 1);
    setenv("XDG_CONFIG_HOME", prefs.c_str(), 1);
    CSystem::bundleFolder = CString((bundleDir + "/").c_str());
  }
  void TearDown() override {
    hadHome ? setenv("HOME", oldHome.c_str(), 1) : unsetenv("HOME");
    hadConfig ? setenv("XDG_CONFIG_HOME", oldConfig.c_str(), 1) : unsetenv("XDG_CONFIG_HOME");
    CSystem::bundleFolder = CString();
    std::system(("rm -rf '" + prefs + "' '" + bundleDir + "'").c_str());
  }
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

TEST_F(SettingsTest, AnUnwritableFolderDropsSavesAndTellsOnce) {
  // The preferences folder is a file: no folder can be made below it.
  const std::string blocker = prefs + "/file";
  std::ofstream(blocker) << "x";
  setenv("XDG_CONFIG_HOME", blocker.c_str(), 1);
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
  bvk::CAppDataNotice notice;
  ASSERT_TRUE(s->takeNotice(notice));
  EXPECT_EQ(notice.kind, bvk::CAppDataNotice::notSaved);
  EXPECT_EQ(str(notice.text), "The settings \"x\" could not be saved in \"" + blocker +
                                  "/Brenvik/Audio Plug-Ins/Tarnovelite/\" (a file stands where a folder should be). What was stored before "
                                  "is kept.");
  // Told once: the next failed save of the item says nothing new.
  bvk::setAppDataString(s.get(), item, CString("w"), nullptr);
  EXPECT_FALSE(s->takeNotice(notice));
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
  EXPECT_NE(str(notice.text).find("(it could not be written whole)"), std::string::npos) << str(notice.text);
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
      std::system(("rm -rf '" + localPrefs() + "'").c_str());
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
    EXPECT_TRUE(s->setItemAside(CString("shared-banks")));
    EXPECT_EQ(load(*s, "shared-banks", CAppData::tagList), "");
  }
  EXPECT_FALSE(s->setItemAside(CString("shared-banks")));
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
  const std::string home = makeTemp();
  const std::string bundleDir = makeTemp() + "/";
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
  std::system(("rm -rf '" + home + "' '" + bundleDir + "'").c_str());
}
