// Bank and preset files and the user banks of the preset manager: the file bytes, the
// preset id check, all-or-nothing loads of files and of the settings item (every
// truncation and bit flip), saves that cannot be read back, and insert positions.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Audio/Params/CAudioPreset.h"
#include "Core/Streams/CWriteSeqBuffer.h"
#include "Core/System/CAppData.h"
#include "Core/System/CError.h"
#include "UI/Presets/CPresetManagerBanks.h"
#include "core/ChildProcess.h"
#include "param/ParamTestSupport.h"
#include "param/RuntimeSupport.h"
#include "support/FileFaults.h"
#include "support/FolderTree.h"
#include "support/PlantedPrograms.h"

namespace {

using bvk::CAudioPreset;
using bvk::CAudioPresetBank;
using bvk::CPresetManagerBanks;
using bvk::CString;
using paramtest::Err;
using paramtest::str;

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}
void writeAll(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::unique_ptr<CAudioPreset> makePreset(const char* name, std::vector<std::pair<const char*, std::string>> values = {}) {
  std::unique_ptr<CAudioPreset> p(new CAudioPreset());
  p->name = CString(name);
  for (auto& v : values) {
    bvk::CByteArray* bytes = CAudioPreset::findOrAddValue(p->values, CString(v.first));
    bytes->assign(v.second.data(), static_cast<int32_t>(v.second.size()));
  }
  return p;
}

void appendPreset(bvk::CAudioPresetBank::PresetArray& presets, std::unique_ptr<CAudioPreset> preset) {
  ASSERT_TRUE(presets.append(preset));
}

// A bank's whole stream form, to compare banks.
std::string formOf(const CAudioPresetBank& bank) {
  bvk::CWriteSeqBuffer out;
  bvk::CError::destroy(bank.save(out));
  bvk::CByteArray bytes;
  out.moveTo(bytes);
  return std::string(reinterpret_cast<const char*>(bytes.data), static_cast<size_t>(bytes.size));
}
std::string formOf(const CPresetManagerBanks& banks) {
  std::string all;
  for (const CAudioPresetBank* b : banks) all += formOf(*b) + "|";
  return all;
}
std::vector<std::string> names(const CAudioPresetBank& bank) {
  std::vector<std::string> out;
  for (const CAudioPreset* p : bank.presets) out.push_back(str(p->name));
  return out;
}

class PresetFiles : public ::testing::Test {
 protected:
  paramtest::StoreFolder stores;
  tarnotest::TempFolder temp;
  std::string folder = temp.path();
  CPresetManagerBanks banks;

  PresetFiles() {
    banks.registryPresetId = CString("97d2");
    banks.storeName = CString("shared-banks");
  }
  CString path(const std::string& name) const { return CString((folder + "/" + name).c_str()); }
  // A bank of three presets with values, written as a bank file.
  std::string writeBank(const char* file, const char* tag = "97d2") {
    CAudioPresetBank bank;
    bank.name = CString("Mine");
    const std::string t(tag);
    appendPreset(bank.presets, makePreset((t + ":Lead").c_str(), {{"gain", std::string("\x01\x02\x03", 3)}}));
    appendPreset(bank.presets, makePreset((t + ":Pad").c_str(), {{"mode", "xyz"}, {"gain", "q"}}));
    appendPreset(bank.presets, makePreset((t + ":Empty").c_str()));
    Err err(CPresetManagerBanks::writeBankFile(path(file), bank));
    EXPECT_FALSE(err.failed()) << err.all();
    return formOf(bank);
  }
};

TEST_F(PresetFiles, APresetFileHasTheBlockLayout) {
  std::unique_ptr<CAudioPreset> preset(makePreset("97d2:Test"));
  Err err(CPresetManagerBanks::writePresetFile(path("t.cpf"), *preset));
  ASSERT_FALSE(err.failed()) << err.all();
  const std::string bytes = readAll(str(path("t.cpf")));
  const std::string head("\x61\x70\x72\x73\x11\x00\x00\x00\x12\x00\x48\x00\x78\x5e", 14);
  EXPECT_EQ(head, bytes.substr(0, 14));
  CAudioPreset back;
  Err read(banks.readPresetFile(path("t.cpf"), back));
  ASSERT_FALSE(read.failed()) << read.all();
  EXPECT_EQ("97d2:Test", str(back.name));
  // A bank file starts with its own tag.
  writeBank("b.cbf");
  EXPECT_EQ("abnk", readAll(str(path("b.cbf"))).substr(0, 4));
}

TEST_F(PresetFiles, TagsAndPresetIdsAreChecked) {
  writeBank("b.cbf");
  std::unique_ptr<CAudioPreset> preset(makePreset("97d2:One", {{"gain", "1"}}));
  ASSERT_EQ(nullptr, CPresetManagerBanks::writePresetFile(path("p.cpf"), *preset));
  CAudioPresetBank bank;
  CAudioPreset loaded;
  // Each reader refuses the other kind of file.
  Err wrongKind1(banks.readBankFile(path("p.cpf"), bank));
  Err wrongKind2(banks.readPresetFile(path("b.cbf"), loaded));
  EXPECT_TRUE(wrongKind1.failed());
  EXPECT_TRUE(wrongKind2.failed());
  EXPECT_EQ(0, bank.getCount());
  // A foreign id is refused unless it is the compatible one, which is renamed.
  writeBank("foreign.cbf", "a1b2");
  Err foreign(banks.readBankFile(path("foreign.cbf"), bank));
  EXPECT_TRUE(foreign.failed());
  EXPECT_EQ(0, bank.getCount());
  banks.presetIdCompat = CString("a1b2");
  Err compat(banks.readBankFile(path("foreign.cbf"), bank));
  ASSERT_FALSE(compat.failed()) << compat.all();
  EXPECT_EQ(names(bank), (std::vector<std::string>{"97d2:Lead", "97d2:Pad", "97d2:Empty"}));
  // One preset with a third id refuses the whole bank.
  CAudioPresetBank mixed;
  mixed.name = CString("Mixed");
  appendPreset(mixed.presets, makePreset("a1b2:A"));
  appendPreset(mixed.presets, makePreset("ffff:B"));
  ASSERT_EQ(nullptr, CPresetManagerBanks::writeBankFile(path("mixed.cbf"), mixed));
  CAudioPresetBank untouched;
  Err third(banks.readBankFile(path("mixed.cbf"), untouched));
  EXPECT_TRUE(third.failed());
  EXPECT_EQ(0, untouched.getCount());
  // Tags compare whole and case-sensitively; an empty registry id takes empty tags only.
  struct Case {
    const char* registry;
    const char* name;
    bool accepted;
  } cases[] = {{"97d2", "97D2:x", false}, {"97d2", "97d2x:y", false}, {"97d2", "x", false},
               {"", "x", true},          {"", ":x", true},          {"", "97d2:x", false}};
  banks.presetIdCompat = CString();
  for (const Case& c : cases) {
    banks.registryPresetId = CString(c.registry);
    std::unique_ptr<CAudioPreset> p(makePreset(c.name));
    EXPECT_EQ(c.accepted, banks.checkPresetId(*p)) << c.registry << " " << c.name;
    EXPECT_EQ(c.name, str(p->name));
  }
}

TEST_F(PresetFiles, DamagedBankFilesAreRefusedWhole) {
  const std::string original = writeBank("b.cbf");
  const std::string bytes = readAll(str(path("b.cbf")));
  CAudioPresetBank good;
  ASSERT_EQ(nullptr, banks.readBankFile(path("b.cbf"), good));
  EXPECT_EQ(original, formOf(good));
  const std::string damaged = folder + "/x";
  auto check = [&](const std::string& content, const std::string& what) {
    writeAll(damaged, content);
    CAudioPresetBank bank;
    bank.name = CString("before");
    bvk::CError* err = banks.readBankFile(CString(damaged.c_str()), bank);
    if (err) {
      EXPECT_EQ("before", str(bank.name)) << what;
      EXPECT_EQ(0, bank.getCount()) << what;
    } else {
      // Only a flip in bits the zlib stream never reads may pass, and then the bank is
      // the original.
      EXPECT_EQ(original, formOf(bank)) << what;
    }
    bvk::CError::destroy(err);
    return err != nullptr;
  };
  for (size_t n = 0; n < bytes.size(); ++n) EXPECT_TRUE(check(bytes.substr(0, n), "cut at " + std::to_string(n)));
  int accepted = 0;
  for (size_t i = 0; i < bytes.size(); ++i) {
    for (int bit = 0; bit < 8; ++bit) {
      std::string flipped = bytes;
      flipped[i] = static_cast<char>(flipped[i] ^ (1 << bit));
      if (!check(flipped, "flip " + std::to_string(i) + "." + std::to_string(bit))) ++accepted;
    }
  }
  EXPECT_LE(accepted, 8);  // at most the unused bits of the last deflate byte
  CAudioPreset preset;
  Err missing(banks.readPresetFile(path("missing.cpf"), preset));
  EXPECT_TRUE(missing.failed());
}

TEST_F(PresetFiles, TheSettingsItemLoadsWholeOrNotAtAll) {
  banks.addBank(CString("A"), -1);
  banks.addBank(CString("B"), -1);
  appendPreset(banks.getBank(1)->presets, makePreset("97d2:P", {{"gain", "1"}}));
  ASSERT_EQ(nullptr, banks.saveSessionBanks(nullptr));
  CPresetManagerBanks other;
  other.storeName = banks.storeName;
  ASSERT_EQ(nullptr, other.loadSessionBanks(true));
  EXPECT_EQ(formOf(banks), formOf(other));

  // Every truncation of the item fails and keeps the banks the window has, but the one
  // that leaves the banks whole without their identities (the item's earlier form).
  bvk::CByteArray item;
  ASSERT_EQ(nullptr, banks.serialize(item));
  other.addBank(CString("C"), 0);
  const std::string before = formOf(other);
  const int32_t banksEnd = item.size - 8 - 8 * banks.getCount();
  for (int32_t n = 1; n < item.size; ++n) {
    if (n == banksEnd) continue;
    bvk::CByteArray cut;
    cut.assign(item.data, n);
    bvk::appDataLocal->saveItem(banks.storeName, cut, nullptr, bvk::CAppData::tagList);
    bvk::CError* err = other.loadSessionBanks(false);
    EXPECT_NE(nullptr, err) << n;
    bvk::CError::destroy(err);
    EXPECT_EQ(before, formOf(other)) << n;
  }
  // A huge bank count is refused before anything is allocated for it.
  bvk::CWriteSeqBuffer huge;
  ASSERT_EQ(nullptr, huge.writeUInt32(0x7fffffff));
  bvk::CByteArray hugeBytes;
  huge.moveTo(hugeBytes);
  bvk::appDataLocal->saveItem(banks.storeName, hugeBytes, nullptr, bvk::CAppData::tagList);
  Err count(other.loadSessionBanks(false));
  EXPECT_TRUE(count.failed());
  EXPECT_EQ(before, formOf(other));
}

// Banks items as a later version may write them: a block of its own after the
// identities, or in their place. The banks are read (with their identities when these
// are there) and what follows is passed over, as earlier versions passed over what
// followed the banks; nothing is refused.
TEST_F(PresetFiles, WhatALaterVersionAddsAfterTheBanksIsPassedOver) {
  // Two banks without presets, "Kept" and "Also".
  const std::string banksBytes("\x02\0\0\0"
                               "\x04\0\0\0Kept\0\0\0\0"
                               "\x04\0\0\0Also\0\0\0\0",
                               28);
  const std::string idsBytes("bnid\x02\0\0\0"
                             "\x11\0\0\0\0\0\0\x80"
                             "\x22\0\0\0\0\0\0\x80",
                             24);
  const std::string laterBlock("lblk\x05\0\0\0later", 13);
  const struct {
    const char* what;
    std::string bytes;
    std::vector<uint64_t> ids;
  } cases[] = {
      {"a block after the identities", banksBytes + idsBytes + laterBlock,
       {0x8000000000000011ull, 0x8000000000000022ull}},
      {"a block in the identities' place", banksBytes + laterBlock, {1, 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    bvk::CByteArray item;
    item.assign(c.bytes.data(), static_cast<int32_t>(c.bytes.size()));
    ASSERT_TRUE(bvk::appDataLocal->saveItem(banks.storeName, item, nullptr, bvk::CAppData::tagList));
    CPresetManagerBanks read;
    read.storeName = banks.storeName;
    Err err(read.loadSessionBanks(true));
    ASSERT_FALSE(err.failed()) << err.all();
    ASSERT_EQ(read.getCount(), 2);
    EXPECT_EQ(str(read.getBank(0)->name), "Kept");
    EXPECT_EQ(str(read.getBank(1)->name), "Also");
    for (int32_t i = 0; i < 2; ++i) EXPECT_EQ(read.getBankId(i), c.ids[static_cast<size_t>(i)]) << i;
  }
}

TEST_F(PresetFiles, WhatCannotBeReadBackIsNotSaved) {
  banks.addBank(CString("Kept"), -1);
  ASSERT_EQ(nullptr, banks.saveSessionBanks(nullptr));
  bvk::CByteArray stored;
  bvk::appDataLocal->loadItem(banks.storeName, stored, bvk::CAppData::tagList, false);
  // A name longer than any reader takes.
  banks.getBank(0)->name = CString(std::string(61441, 'n').c_str());
  Err err(banks.saveSessionBanks(nullptr));
  EXPECT_TRUE(err.failed());
  bvk::CByteArray after;
  bvk::appDataLocal->loadItem(banks.storeName, after, bvk::CAppData::tagList, true);
  ASSERT_EQ(stored.size, after.size);
  Err file(CPresetManagerBanks::writeBankFile(path("long.cbf"), *banks.getBank(0)));
  EXPECT_TRUE(file.failed());
  EXPECT_EQ("", readAll(str(path("long.cbf"))));
}

TEST_F(PresetFiles, InsertPositions) {
  for (const char* n : {"U0", "U1", "U2"}) banks.addBank(CString(n), -1);
  auto bankNames = [&] {
    std::vector<std::string> out;
    for (const CAudioPresetBank* b : banks) out.push_back(str(b->name));
    return out;
  };
  struct Case {
    int32_t selected;
    int32_t expected;
  } cases[] = {{-2, 0}, {-1, 0}, {0, 1}, {2, 3}, {9, 3}};
  for (const Case& c : cases) {
    std::unique_ptr<CAudioPresetBank> bank(new CAudioPresetBank());
    bank->name = CString("L");
    CAudioPresetBank* given = bank.get();
    EXPECT_EQ(c.expected, banks.insertBankBelow(c.selected, bank)) << c.selected;
    // Taken over: the list holds the very bank, the caller no longer does.
    EXPECT_EQ(nullptr, bank.get());
    EXPECT_EQ(given, banks.getBank(c.expected));
    EXPECT_TRUE(banks.removeBank(c.expected));
  }
  EXPECT_EQ(bankNames(), (std::vector<std::string>{"U0", "U1", "U2"}));
  EXPECT_EQ(1, banks.addBank(CString("I"), 1));
  // A preset into an empty bank lands at row 0; below a selected row otherwise.
  std::unique_ptr<CAudioPreset> p(makePreset("97d2:x"));
  EXPECT_EQ(0, banks.insertPresetBelow(0, -1, *p));
  EXPECT_EQ(1, banks.insertPresetBelow(0, 0, *p));
  EXPECT_EQ(-1, banks.insertPresetBelow(0, 2, *p));
  EXPECT_EQ(-1, banks.insertPresetBelow(7, -1, *p));
  EXPECT_TRUE(banks.removePreset(0, 1));
  EXPECT_FALSE(banks.removePreset(0, 1));
}

// A bank that is not taken stays with its caller: the list keeps nothing of it and the
// caller's bank is whole (used after the call, freed once by the caller).
TEST_F(PresetFiles, RefusedBankStaysWithTheCaller) {
  banks.addBank(CString("U0"), -1);
  std::unique_ptr<CAudioPresetBank> none;
  EXPECT_EQ(-1, banks.insertBankBelow(0, none));
  EXPECT_EQ(1, banks.getCount());

  bvk::CPresetBankList list;
  std::unique_ptr<CAudioPresetBank> bank(new CAudioPresetBank());
  bank->name = CString("Mine");
  appendPreset(bank->presets, makePreset("97d2:p"));
  ASSERT_TRUE(list.append(bank));
  EXPECT_EQ(nullptr, bank.get());
  // Taken out again, the bank is the caller's alone: the list deletes nothing of it.
  std::unique_ptr<CAudioPresetBank> back = list.take(0);
  EXPECT_EQ(0, list.getCount());
  ASSERT_NE(nullptr, back.get());
  EXPECT_EQ("Mine", str(back->name));
  EXPECT_EQ(std::vector<std::string>{"97d2:p"}, names(*back));

  // Replacing a list's banks deletes the old ones and empties the source list.
  bvk::CPresetBankList other;
  std::unique_ptr<CAudioPresetBank> a(new CAudioPresetBank());
  a->name = CString("A");
  ASSERT_TRUE(other.append(a));
  ASSERT_TRUE(list.append(back));
  ASSERT_TRUE(list.replaceWith(other));
  EXPECT_EQ(0, other.getCount());
  ASSERT_EQ(1, list.getCount());
  EXPECT_EQ("A", str(list[0]->name));
}

// Bank and preset both pass the read-back check when they are plain, and both fail it
// with a name longer than any reader takes.
TEST_F(PresetFiles, ReadBackCheckOfBanksAndPresets) {
  std::unique_ptr<CAudioPreset> preset(makePreset("97d2:short", {{"gain", "\x01\x02"}}));
  CAudioPresetBank bank;
  bank.name = CString("Bank");
  CAudioPresetBank::appendCopy(bank.presets, *preset);
  EXPECT_FALSE(Err(CPresetManagerBanks::checkReadable(*preset)).failed());
  EXPECT_FALSE(Err(CPresetManagerBanks::checkReadable(bank)).failed());
  const CString tooLong(std::string(61441, 'n').c_str());
  preset->name = tooLong;
  EXPECT_TRUE(Err(CPresetManagerBanks::checkReadable(*preset)).failed());
  bank.presets[0]->name = tooLong;
  EXPECT_TRUE(Err(CPresetManagerBanks::checkReadable(bank)).failed());
  bank.presets[0]->name = CString("97d2:short");
  bank.name = tooLong;
  EXPECT_TRUE(Err(CPresetManagerBanks::checkReadable(bank)).failed());
}

}  // namespace

// Each way a bank or preset file fails to load or save has its reason for the user; a
// failed save leaves the file there as it was, and a read-only file is not replaced.
TEST_F(PresetFiles, EachFailedLoadAndSaveSaysWhy) {
  tarnotest::PermissionBits bits;
  writeBank("good.cbf");
  std::unique_ptr<CAudioPreset> preset(makePreset("97d2:One", {{"gain", "1"}}));
  ASSERT_EQ(nullptr, CPresetManagerBanks::writePresetFile(path("p.cpf"), *preset));
  const std::string good = readAll(str(path("good.cbf")));
  const std::string f = folder + "/";
  ASSERT_EQ(mkdir((f + "folder.cbf").c_str(), 0755), 0);
  ASSERT_EQ(mkfifo((f + "pipe.cbf").c_str(), 0644), 0);
  ASSERT_EQ(symlink((f + "gone.cbf").c_str(), (f + "dangling.cbf").c_str()), 0);
  {
    const int error = tarnotest::makeSocketFile(f + "socket.cbf");
    ASSERT_EQ(error, 0) << std::strerror(error);
  }
  writeAll(f + "unreadable.cbf", good);
  ASSERT_EQ(chmod((f + "unreadable.cbf").c_str(), 0), 0);
  writeAll(f + "text.cbf", "Not a bank at all\n");
  writeAll(f + "cut.cbf", good.substr(0, good.size() / 2));
  writeAll(f + "large.cbf", std::string("abnk\x00\x00\x00\x80", 8) + std::string(8, '\0'));
  writeBank("foreign.cbf", "a1b2");
  const struct {
    const char* file;
    const char* reason;
    bool needsBits;
  } loads[] = {{"missing.cbf", "there is no such file", false},
               {"folder.cbf", "it is a folder", false},
               {"pipe.cbf", "it is not a file", false},
               {"socket.cbf", "it is not a file", false},
               {"dangling.cbf", "it is not a file", false},
               {"unreadable.cbf", "Permission denied", true},
               {"p.cpf", "it is a preset file, not a bank file", false},
               {"text.cbf", "it is not a bank file", false},
               {"cut.cbf", "its data is damaged or incomplete", false},
               {"large.cbf", "it is too large", false},
               {"foreign.cbf", "the preset \"Lead\" in it belongs to another plug-in", false}};
  for (const auto& c : loads) {
    if (c.needsBits && !bits.active()) continue;
    CAudioPresetBank bank;
    CString reason;
    Err err(banks.readBankFile(path(c.file), bank, &reason));
    EXPECT_TRUE(err.failed()) << c.file;
    EXPECT_EQ(str(reason), c.reason) << c.file;
  }
  CString reason;
  CAudioPreset loaded;
  Err bankAsPreset(banks.readPresetFile(path("good.cbf"), loaded, &reason));
  EXPECT_EQ(str(reason), "it is a bank file, not a preset file");

  // Saves.
  CAudioPresetBank bank;
  ASSERT_EQ(nullptr, banks.readBankFile(path("good.cbf"), bank));
  writeAll(f + "readonly.cbf", "kept");
  ASSERT_EQ(chmod((f + "readonly.cbf").c_str(), 0444), 0);
  ASSERT_EQ(mkdir((f + "closed").c_str(), 0555), 0);
  const struct {
    const char* file;
    const char* reason;
    bool needsBits;
  } saves[] = {{"none/x.cbf", "the folder does not exist", false},
               {"folder.cbf", "it is a folder", false},
               {"pipe.cbf", "it is not a file", false},
               {"readonly.cbf", "it is read-only", false},
               {"dangling.cbf", "it is a link that leads nowhere", false},
               {"closed/x.cbf", "Permission denied", true}};
  for (const auto& c : saves) {
    if (c.needsBits && !bits.active()) continue;
    CString why;
    Err err(CPresetManagerBanks::writeBankFile(path(c.file), bank, &why));
    EXPECT_TRUE(err.failed()) << c.file;
    EXPECT_EQ(str(why), c.reason) << c.file;
  }
  EXPECT_EQ(readAll(f + "readonly.cbf"), "kept");
  EXPECT_EQ(tarnotest::entryKind(f + "dangling.cbf"), 'l');
  // A full disk (the file size limit): the file there before stays whole.
  writeAll(f + "full.cbf", "before");
  {
    tarnotest::FileSizeLimit full(16);
    ASSERT_TRUE(full.active());
    CString why;
    Err err(CPresetManagerBanks::writeBankFile(path("full.cbf"), bank, &why));
    EXPECT_TRUE(err.failed());
    EXPECT_TRUE(str(why) == "File too large" || str(why) == "it could not be written whole") << str(why);
  }
  EXPECT_EQ(readAll(f + "full.cbf"), "before");
  EXPECT_EQ(tarnotest::temporaries(folder), std::vector<std::string>());
  // A file replaced keeps its permission bits.
  ASSERT_EQ(chmod((f + "full.cbf").c_str(), 0640), 0);
  ASSERT_EQ(nullptr, CPresetManagerBanks::writeBankFile(path("full.cbf"), bank));
  struct stat st;
  ASSERT_EQ(stat((f + "full.cbf").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(readAll(f + "full.cbf"), good);
  chmod((f + "closed").c_str(), 0755);
}

// A bank or preset file saved over a symbolic link is written through it (the link
// stays, the file it leads to takes the new bytes and keeps its permission bits), and
// what a save killed part-way left beside the file goes with the next save.
TEST_F(PresetFiles, BankAndPresetFilesAreWrittenThroughLinksAndClearAKilledSave) {
  CAudioPresetBank bank;
  bank.name = CString("Saved");
  CAudioPresetBank::addPreset(bank.presets)->name = CString("97d2:Lead");
  const std::string f = folder + "/";
  ASSERT_EQ(mkdir((f + "sub").c_str(), 0755), 0);
  const struct {
    const char* file;
    bool isBank;
  } cases[] = {{"b.cbf", true}, {"p.cpf", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string real = f + "sub/" + c.file, link = f + c.file;
    writeAll(real, "the old file");
    ASSERT_EQ(chmod(real.c_str(), 0600), 0);
    ASSERT_EQ(symlink(real.c_str(), link.c_str()), 0);
    const std::string left = tarnotest::killedWritersTemporary(real);
    ASSERT_EQ(tarnotest::entryKind(left), 'f');
    Err err(c.isBank ? CPresetManagerBanks::writeBankFile(path(c.file), bank)
                     : CPresetManagerBanks::writePresetFile(path(c.file), *bank.getPreset(0)));
    ASSERT_FALSE(err.failed()) << err.all();
    EXPECT_EQ(tarnotest::entryKind(link), 'l');
    struct stat st {};
    ASSERT_EQ(stat(real.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    CAudioPresetBank back;
    CAudioPreset preset;
    Err read(c.isBank ? banks.readBankFile(path(c.file), back) : banks.readPresetFile(path(c.file), preset));
    EXPECT_FALSE(read.failed()) << read.all();
    EXPECT_EQ(str(c.isBank ? back.name : preset.name), c.isBank ? "Saved" : "97d2:Lead");
    EXPECT_EQ(tarnotest::temporaries(f + "sub"), std::vector<std::string>());
  }
}

// One of the two processes of the test below: saves one bank file again and again.
TEST(PresetFilesChildHalf, SavesOneBankAgainAndAgain) {
  const char* file = std::getenv("TARNO_PRESET_FILE");
  if (!file) GTEST_SKIP() << "runs in a child process";
  CAudioPresetBank bank;
  bank.name = CString(std::getenv("TARNO_PRESET_WRITER"));
  CAudioPresetBank::addPreset(bank.presets)->name = CString("97d2:Lead");
  for (int i = 0; i < 100; ++i) {
    CString why;
    Err err(CPresetManagerBanks::writeBankFile(CString(file), bank, &why));
    ASSERT_FALSE(err.failed()) << i << ": " << str(why);
  }
}

// Two processes save one bank file at once: every save of each takes, and the file is
// always one of the two banks whole.
TEST_F(PresetFiles, TwoProcessesSavingOneBankEachSaveIt) {
  const std::string file = folder + "/shared.cbf";
  std::vector<std::thread> writers;
  std::vector<coretest::ChildResult> results(2);
  for (int k = 0; k < 2; ++k)
    writers.emplace_back([&, k] {
      results[static_cast<size_t>(k)] = coretest::runSelf(
          "PresetFilesChildHalf.SavesOneBankAgainAndAgain",
          {{"TARNO_PRESET_FILE", file}, {"TARNO_PRESET_WRITER", k == 0 ? "First" : "Second"}});
    });
  for (std::thread& t : writers) t.join();
  for (const coretest::ChildResult& r : results) EXPECT_EQ(r.status, 0) << r.output;
  CAudioPresetBank back;
  Err read(banks.readBankFile(path("shared.cbf"), back));
  ASSERT_FALSE(read.failed()) << read.all();
  EXPECT_TRUE(str(back.name) == "First" || str(back.name) == "Second") << str(back.name);
  EXPECT_EQ(tarnotest::temporaries(folder), std::vector<std::string>());
}
