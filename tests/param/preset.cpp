// Presets, banks and preset lists: stream forms byte for byte (the factory bank's
// header), truncated and damaged input, containers and their block ids, files and
// compiled-in resources made by the bank tool, copying, resizing and sorting.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "Audio/Params/CAudioParamChange.h"
#include "Audio/Params/CAudioParamStorage.h"
#include "Audio/Params/CAudioPreset.h"
#include "Core/System/CAppData.h"
#include "Core/Text/CStringUtf8.h"
#include "ParamTestSupport.h"
#include "support/Environment.h"
#include "support/TestFolder.h"

namespace bvk {
extern const CResourceTableEntry presetTestResources[];
}

using bvk::CAudioParamChange;
using bvk::CAudioParamData;
using bvk::CAudioParamStorage;
using bvk::CAudioPreset;
using bvk::CAudioPresetBank;
using namespace paramtest;
using tarnotest::TempFolder;
using tarnotest::Variable;

namespace {

using Values = std::map<std::string, Bytes>;

Bytes bytesOf(const bvk::CByteArray& a) { return Bytes(a.data, a.data + a.size); }

Values valuesOf(const CAudioPreset& p) {
  Values v;
  for (auto* n = p.values.first(); n; n = CAudioPreset::ValueMap::next(n)) v[str(n->key)] = bytesOf(n->value);
  return v;
}

void setValues(CAudioPreset& p, const Values& v) {
  for (auto& e : v) {
    bvk::CByteArray* slot = CAudioPreset::findOrAddValue(p.values, CString(e.first.c_str()));
    slot->assign(e.second.data(), static_cast<int32_t>(e.second.size()));
  }
}

CAudioPreset* addPreset(CAudioPresetBank& bank, const char* name, const Values& v = {}) {
  CAudioPreset* p = CAudioPresetBank::addPreset(bank.presets);
  p->name = CString(name);
  setValues(*p, v);
  return p;
}

std::vector<std::string> names(const CAudioPresetBank& bank) {
  std::vector<std::string> out;
  for (int32_t i = 0; i < bank.getCount(); ++i) out.push_back(str(bank.getPreset(i)->name));
  return out;
}

// The value blob of a numeric parameter with one group of the values.
Bytes oneGroupBlob(const char* path, const std::vector<double>& values) {
  CAudioParamStorage s;
  s.setFormat(1, 0, false, false);
  CAudioParamChange c;
  c.group = CAudioParamChange::allGroups;
  c.count = static_cast<int32_t>(values.size());
  c.values = values.data();
  s.setValues(c);
  return written([&](bvk::COutputStream& out) -> CError* {
    if (CError* e = out.writeString(CString(path))) return e;
    return s.save(out, -1);
  });
}

// The value blob read back: its path, and the storage of the given format.
std::string readBlob(const Bytes& blob, CAudioParamStorage& s, int32_t esize, int32_t dtype) {
  Reader r(blob);
  CString path;
  EXPECT_EQ(r.reader->readString(path), nullptr);
  s.setFormat(esize, dtype, false, false);
  Err err(s.load(*r.reader));
  EXPECT_FALSE(err.failed()) << err.all();
  EXPECT_TRUE(r.atEnd());
  return str(path);
}

std::vector<double> groupValues(const CAudioParamStorage& s, int32_t g) {
  const double* v = s.getGroupValues(g);
  const int32_t n = s.getElementCount(g) * s.elementSize;
  return v ? std::vector<double>(v, v + n) : std::vector<double>();
}

template <class T>
Bytes image(const T& object) {
  return written([&](bvk::COutputStream& out) { return object.save(out); });
}

const std::vector<const char*> factoryNames = {
    "Default",         "Smooth Vocal Compressor", "Smooth Vocals",        "Tight Vocals",     "Drum Snap",
    "Slapping Bass",   "Acoustic Guitar",         "Snappy Mix",           "Tight and Punchy Mix",
    "Mastering Compressor", "Club Is Pumping",    "Tape Drums",           "Electric Guitar",  "Mid-Side Compressor",
    "Bright Boost",    "Pronounced Drums",        "Drum Punch",           "Extra Ploppy Drums", "2A"};

// A bank of two presets (the second without values) and its expected image.
void sampleBank(CAudioPresetBank& bank, Bytes& expect) {
  bank.name = CString("Bank");
  addPreset(bank, "97d2:A", {{"k", {1, 2, 3}}});
  addPreset(bank, "97d2:B");
  text(expect, "Bank");
  u32(expect, 2);
  text(expect, "97d2:A");
  u32(expect, 1);
  text(expect, "k");
  u32(expect, 3);
  for (uint8_t b : {1, 2, 3}) expect.push_back(b);
  text(expect, "97d2:B");
  u32(expect, 0);
}

class PresetResources : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { bvk::CResourceReader::registerTable(bvk::presetTestResources); }
};

}  // namespace

// ---- stream forms ------------------------------------------------------------------------

TEST(Preset, WritesEntriesInKeyOrderAndReadsThemBack) {
  CAudioPreset p;
  p.name = CString("97d2:X");
  setValues(p, {{"b", {9}}, {"a", {7, 8}}});
  Bytes expect;
  text(expect, "97d2:X");
  u32(expect, 2);
  text(expect, "a");
  u32(expect, 2);
  expect.push_back(7);
  expect.push_back(8);
  text(expect, "b");
  u32(expect, 1);
  expect.push_back(9);
  const Bytes written = image(p);
  EXPECT_EQ(written, expect);

  CAudioPreset back;
  Reader r(written);
  Err err(back.load(*r.reader));
  ASSERT_FALSE(err.failed()) << err.all();
  EXPECT_TRUE(r.atEnd());
  EXPECT_EQ(str(back.name), "97d2:X");
  EXPECT_EQ(valuesOf(back), valuesOf(p));

  // No entries: the name and a zero count; read back, no values.
  CAudioPreset empty;
  empty.name = CString("e");
  Bytes emptyImage;
  text(emptyImage, "e");
  u32(emptyImage, 0);
  EXPECT_EQ(image(empty), emptyImage);
  Reader er(emptyImage);
  Err eerr(back.load(*er.reader));
  ASSERT_FALSE(eerr.failed());
  EXPECT_EQ(back.values.count, 0);
}

TEST(Preset, ReadingReplacesTheValuesAndKeepsTheLaterOfTwoKeys) {
  CAudioPreset p;
  p.name = CString("old");
  setValues(p, {{"gone", {1}}, {"k", {1}}});
  Bytes in;
  text(in, "new");
  u32(in, 3);
  for (auto& e : std::vector<std::pair<const char*, uint8_t>>{{"k", 1}, {"j", 2}, {"k", 3}}) {
    text(in, e.first);
    u32(in, 1);
    in.push_back(e.second);
  }
  Reader r(in);
  Err err(p.load(*r.reader));
  ASSERT_FALSE(err.failed()) << err.all();
  EXPECT_EQ(str(p.name), "new");
  EXPECT_EQ(valuesOf(p), (Values{{"j", {2}}, {"k", {3}}}));

  // A count of 0 means no entries (and nothing more is read).
  Bytes none;
  text(none, "n");
  u32(none, 0);
  Reader nr(none);
  Err nerr(p.load(*nr.reader));
  EXPECT_FALSE(nerr.failed()) << nerr.all();
  EXPECT_EQ(str(p.name), "n");
  EXPECT_EQ(p.values.count, 0);
}

// An entry count of 2^31 or more is refused as a bank's preset count is, not read as
// an empty preset (inside a bank that would read the entries as the next presets).
TEST(Preset, EntryCountsOf2To31AndMoreAreRefused) {
  const auto presetWith = [](uint32_t count, bool entryFollows) {
    Bytes b;
    text(b, "p");
    u32(b, count);
    if (entryFollows) {
      text(b, "k");
      u32(b, 1);
      b.push_back(7);
    }
    return b;
  };
  const std::vector<Damaged> cases = {
      {"2^31", presetWith(0x80000000u, false), "Invalid entry count 2147483648 (0 bytes left)."},
      {"2^32 - 1", presetWith(0xFFFFFFFFu, false), "Invalid entry count 4294967295 (0 bytes left)."},
      {"2^31 before an entry", presetWith(0x80000000u, true), "Invalid entry count 2147483648 (10 bytes left)."},
      {"2^32 - 1 before an entry", presetWith(0xFFFFFFFFu, true), "Invalid entry count 4294967295 (10 bytes left)."},
  };
  for (const Damaged& c : cases) {
    CAudioPreset p;
    p.name = CString("old");
    setValues(p, {{"kept", {1}}});
    Reader r(c.bytes);
    Err err(p.load(*r.reader));
    EXPECT_EQ(err.first(), c.message) << c.what;
    EXPECT_EQ(str(p.name), "old") << c.what;
    EXPECT_EQ(valuesOf(p), (Values{{"kept", {1}}})) << c.what;
  }
}

// Keys are compared whole: a key that differs from another only after a NUL is an
// entry of its own (compared up to the NUL, "k" and "k\0z" were one key, while "k\0y"
// and "k\0z" were two: an order that is no order, which corrupts the map).
TEST(Preset, KeysThatDifferAfterANulAreDistinct) {
  const CString keys[] = {CString("k\0z", 3), CString("k"), CString("k\0y", 3)};
  CAudioPreset p;
  for (size_t i = 0; i < 3; ++i) {
    bvk::CByteArray* slot = CAudioPreset::findOrAddValue(p.values, keys[i]);
    ASSERT_NE(slot, nullptr);
    const uint8_t value = static_cast<uint8_t>(i + 1);
    slot->assign(&value, 1);
  }
  ASSERT_EQ(p.values.count, 3);
  std::vector<std::pair<std::string, int>> inOrder;
  for (auto* n = p.values.first(); n; n = CAudioPreset::ValueMap::next(n))
    inOrder.emplace_back(std::string(n->key.c_str(), static_cast<size_t>(n->key.length())), n->value.data[0]);
  EXPECT_EQ(inOrder, (std::vector<std::pair<std::string, int>>{
                         {std::string("k"), 2}, {std::string("k\0y", 3), 3}, {std::string("k\0z", 3), 1}}));
  for (size_t i = 0; i < 3; ++i) {
    const bvk::CByteArray* found = p.values.get(keys[i]);
    ASSERT_NE(found, nullptr) << i;
    EXPECT_EQ(found->data[0], i + 1);
  }
  EXPECT_EQ(p.values.get(CString("k\0x", 3)), nullptr);
}

TEST(PresetBank, WritesBanksAndListsAndReadsThemBack) {
  CAudioPresetBank bank;
  Bytes expect;
  sampleBank(bank, expect);
  EXPECT_EQ(image(bank), expect);

  // Read into a bank that had more presets: the rest is gone.
  CAudioPresetBank back;
  for (const char* n : {"x", "y", "z"}) addPreset(back, n, {{"v", {0}}});
  Reader r(expect);
  Err err(back.load(*r.reader));
  ASSERT_FALSE(err.failed()) << err.all();
  EXPECT_TRUE(r.atEnd());
  EXPECT_EQ(str(back.name), "Bank");
  EXPECT_EQ(names(back), (std::vector<std::string>{"97d2:A", "97d2:B"}));
  EXPECT_EQ(valuesOf(*back.getPreset(0)), (Values{{"k", {1, 2, 3}}}));
  EXPECT_EQ(back.getPreset(1)->values.count, 0);

  // The list form: the flag, then the bank; a flag below 1 means no list.
  const Bytes list = written([&](bvk::COutputStream& out) { return bank.saveList(out); });
  Bytes listExpect;
  u32(listExpect, 1);
  listExpect.insert(listExpect.end(), expect.begin(), expect.end());
  EXPECT_EQ(list, listExpect);
  CAudioPresetBank listBack;
  int32_t flag = 0;
  Reader lr(list);
  Err lerr(listBack.loadList(*lr.reader, flag));
  ASSERT_FALSE(lerr.failed()) << lerr.all();
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(names(listBack), names(bank));
  for (int32_t f : {0, -1}) {
    const Bytes none = written([&](bvk::COutputStream& out) { return bank.saveList(out, f); });
    EXPECT_EQ(none.size(), 4u);
    Reader nr(none);
    Err nerr(listBack.loadList(*nr.reader, flag));
    ASSERT_FALSE(nerr.failed());
    EXPECT_EQ(flag, f);
    EXPECT_EQ(listBack.getCount(), 0);
    EXPECT_TRUE(listBack.name.isEmpty());
  }
}

// The uncompressed factory bank begins as the worked example shows.
TEST(PresetBank, FactoryBankHeaderBytes) {
  const std::vector<const char*> keys = {
      "bypass-enable", "groupsel", "instance-name", "io-params.group-names", "io-params.grouping",
      "io-params.in-channel-names", "io-params.in-routing", "io-params.ms-pairs", "io-params.out-routing",
      "io-params.show-all-channels", "io-params.sidechain", "io-params.sidechain-mute", "modTarnovelite.attack",
      "modTarnovelite.drive", "modTarnovelite.drymix", "modTarnovelite.filter-params.filter-name",
      "modTarnovelite.filter-params.sc-bw", "modTarnovelite.filter-params.sc-freq",
      "modTarnovelite.filter-params.sc-gain", "modTarnovelite.filter-params.sc-mode", "modTarnovelite.keygain",
      "modTarnovelite.keysrc", "modTarnovelite.mode", "modTarnovelite.release", "modTarnovelite.style",
      "modOutGain.gain", "oversampling", "preset-name"};
  ASSERT_EQ(keys.size(), 28u);
  CAudioPresetBank bank;
  bank.name = CString("Factory ROM");
  for (const char* n : factoryNames) {
    Values v;
    for (const char* k : keys) v[k] = oneGroupBlob((std::string("audio.modMain.") + k).c_str(), {0.0});
    addPreset(bank, (std::string("97d2:") + n).c_str(), v);
  }
  const Bytes bytes = image(bank);

  Bytes head;
  for (uint8_t b : {0x0b, 0, 0, 0}) head.push_back(b);
  for (char c : std::string("Factory ROM")) head.push_back(static_cast<uint8_t>(c));
  for (uint8_t b : {0x13, 0, 0, 0, 0x0c, 0, 0, 0}) head.push_back(b);
  for (char c : std::string("97d2:Default")) head.push_back(static_cast<uint8_t>(c));
  for (uint8_t b : {0x1c, 0, 0, 0, 0x0d, 0, 0, 0}) head.push_back(b);
  for (char c : std::string("bypass-enable")) head.push_back(static_cast<uint8_t>(c));
  for (uint8_t b : {0x3b, 0, 0, 0, 0x1b, 0, 0, 0}) head.push_back(b);
  for (char c : std::string("audio.modMain.bypass-enable")) head.push_back(static_cast<uint8_t>(c));
  for (uint32_t v : {1u, 1u, 0u, 1u, 1u}) u32(head, v);
  head.insert(head.end(), 8, 0);
  text(head, "groupsel");  // the next entry follows at once
  ASSERT_GE(bytes.size(), head.size());
  EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(head.size())), head);

  // As a container: one 'abnk' block.
  const Bytes block = written([&](bvk::COutputStream& out) { return bank.saveBlock(out); });
  EXPECT_EQ(Bytes(block.begin(), block.begin() + 4), (Bytes{'a', 'b', 'n', 'k'}));
  CAudioPresetBank back;
  Reader r(block);
  Err err(back.loadBlock(*r.reader));
  ASSERT_FALSE(err.failed()) << err.all();
  EXPECT_EQ(image(back), bytes);
}

// ---- damaged input ------------------------------------------------------------------------

TEST(PresetBank, EveryTruncatedPrefixIsRefusedAndChangesNothing) {
  CAudioPresetBank bank;
  Bytes bankImage;
  sampleBank(bank, bankImage);
  const Bytes presetImage = image(*bank.getPreset(0));
  const Bytes listImage = written([&](bvk::COutputStream& out) { return bank.saveList(out); });
  const Bytes presetBlock = written([&](bvk::COutputStream& out) { return bank.getPreset(0)->saveBlock(out); });

  // What the objects hold before each read; a failed read must leave exactly this.
  const auto prepared = [](CAudioPresetBank& b) {
    b.name = CString("before");
    addPreset(b, "p1", {{"x", {5}}});
  };
  const auto unchanged = [](const CAudioPresetBank& b) {
    return str(b.name) == "before" && names(b) == std::vector<std::string>{"p1"} &&
           valuesOf(*b.getPreset(0)) == Values{{"x", {5}}};
  };

  expectOnlyWholeImageLoads(bankImage, [&](bvk::CInputStream& in) {
    CAudioPresetBank b;
    prepared(b);
    CError* err = b.load(in);
    if (err) {
      EXPECT_TRUE(unchanged(b));
    }
    return err;
  });
  expectOnlyWholeImageLoads(listImage, [&](bvk::CInputStream& in) {
    CAudioPresetBank b;
    prepared(b);
    int32_t flag = 7;
    CError* err = b.loadList(in, flag);
    if (err) {
      EXPECT_TRUE(unchanged(b) && flag == 7);
    }
    return err;
  });
  for (const Bytes* img : {&presetImage, &presetBlock}) {
    expectOnlyWholeImageLoads(*img, [&](bvk::CInputStream& in) {
      CAudioPreset p;
      p.name = CString("before");
      setValues(p, {{"x", {5}}});
      CError* err = img == &presetImage ? p.load(in) : p.loadBlock(in);
      if (err) {
        EXPECT_TRUE(str(p.name) == "before" && valuesOf(p) == (Values{{"x", {5}}}));
      }
      return err;
    });
  }
}

TEST(PresetBank, CountsTheDataCannotHoldAreRefused) {
  const auto bankWith = [](uint32_t presets, uint32_t entries) {
    Bytes b;
    text(b, "B");
    u32(b, presets);
    text(b, "p");
    u32(b, entries);
    return b;
  };
  Bytes longName;
  u32(longName, 61441);
  longName.resize(longName.size() + 61441, 'a');
  Bytes valueBeyond = bankWith(1, 1);
  text(valueBeyond, "k");
  u32(valueBeyond, 100);
  // Two presets, the first with an entry count of 2^31 (or 2^32 - 1) and one entry,
  // then an empty one.
  const auto hugeFirst = [&](uint32_t entries) {
    Bytes b = bankWith(2, entries);
    text(b, "k");
    u32(b, 1);
    b.push_back(7);
    text(b, "q");
    u32(b, 0);
    return b;
  };
  const std::vector<Damaged> cases = {
      {"preset count of 2^31", bankWith(0x80000000u, 0), "Invalid preset count 2147483648 (9 bytes left)."},
      {"more presets than bytes", bankWith(2, 0), "Invalid preset count 2 (9 bytes left)."},
      {"more entries than bytes", bankWith(1, 1000), "Invalid entry count 1000 (0 bytes left)."},
      {"entry count of 2^31", bankWith(1, 0x80000000u), "Invalid entry count 2147483648 (0 bytes left)."},
      {"entry count of 2^31, presets after it", hugeFirst(0x80000000u),
       "Invalid entry count 2147483648 (19 bytes left)."},
      {"entry count of 2^32 - 1, presets after it", hugeFirst(0xFFFFFFFFu),
       "Invalid entry count 4294967295 (19 bytes left)."},
      {"value beyond the end", valueBeyond,
       "Byte count 100 exceeds the 0 bytes left in the stream."},
      {"name too long", longName, "String length 61441 too long in readString()."},
  };
  expectRefused(cases, [](bvk::CInputStream& in) {
    CAudioPresetBank b;
    return b.load(in);
  });

  // A stream that cannot tell what is left: the counts size nothing ahead of the
  // bytes that arrive, so the end of the data ends the read.
  struct Unsized : bvk::CInputStream {
    explicit Unsized(bvk::CInputStream& inner) : in(inner) {}
    [[nodiscard]] CError* read(void* buffer, uint32_t count) override { return in.read(buffer, count); }
    bvk::CInputStream& in;
  };
  for (const Bytes& b : {bankWith(0x7FFFFFFFu, 0), bankWith(1, 0x7FFFFFFFu), bankWith(1, 0x80000000u)}) {
    Reader r(b);
    Unsized unsized(*r.reader);
    uint64_t left = 0;
    ASSERT_FALSE(unsized.getRemaining(left));
    CAudioPresetBank bank;
    Err err(bank.load(unsized));
    EXPECT_TRUE(err.failed());
    EXPECT_EQ(bank.getCount(), 0);
  }
}

// ---- containers, files and compiled-in data ------------------------------------------------

TEST_F(PresetResources, BlocksAreReadOnlyWithTheirOwnId) {
  const TempFolder folder("tarno-preset");
  ASSERT_TRUE(folder.ok());
  CAudioPresetBank bank;
  Bytes expect;
  sampleBank(bank, expect);
  const std::string presetFile = folder.file("one.cpf");
  const std::string bankFile = folder.file("all.cbf");
  {
    Err e1(bank.getPreset(0)->saveFile(CString(presetFile.c_str())));
    Err e2(bank.saveFile(CString(bankFile.c_str())));
    ASSERT_FALSE(e1.failed() || e2.failed()) << e1.all() << e2.all();
  }
  // A preset file is no bank, and a bank file no preset.
  CAudioPresetBank asBank;
  Err wrongBank(asBank.loadResource(CString(presetFile.c_str())));
  EXPECT_EQ(wrongBank.first().rfind("Invalid ID encountered when reading compressed data", 0), 0u) << wrongBank.all();
  EXPECT_TRUE(wrongBank.hasLocation("Sources/Audio/Params/CAudioPreset.cpp", "")) << wrongBank.all();
  CAudioPreset asPreset;
  Err wrongPreset(asPreset.loadResource(CString(bankFile.c_str())));
  EXPECT_TRUE(wrongPreset.failed());

  Err okPreset(asPreset.loadResource(CString(presetFile.c_str())));
  ASSERT_FALSE(okPreset.failed()) << okPreset.all();
  EXPECT_EQ(image(asPreset), image(*bank.getPreset(0)));
  Err okBank(asBank.loadResource(CString(bankFile.c_str())));
  ASSERT_FALSE(okBank.failed()) << okBank.all();
  EXPECT_EQ(image(asBank), expect);

  // A list block is no bank either; read as a list it is one.
  const Bytes listBlock = written([&](bvk::COutputStream& out) { return bank.saveListBlock(out); });
  Reader lr(listBlock);
  Err notBank(asBank.loadBlock(*lr.reader));
  EXPECT_TRUE(notBank.failed());
  Reader lr2(listBlock);
  int32_t flag = 0;
  Err list(asBank.loadListBlock(*lr2.reader, flag));
  ASSERT_FALSE(list.failed()) << list.all();
  EXPECT_EQ(flag, 1);

  // A file that cannot be written leaves nothing behind.
  const std::string missing = folder.file("no-such-folder/x.cbf");
  Err notWritten(bank.saveFile(CString(missing.c_str())));
  EXPECT_TRUE(notWritten.failed());
  EXPECT_NE(access(missing.c_str(), F_OK), 0);
  EXPECT_NE(access((missing + ".part").c_str(), F_OK), 0);
}

// The fixtures compiled by the bank tool read back with the values their text gives.
TEST_F(PresetResources, CompiledFixturesHoldTheirValues) {
  CAudioPresetBank bank;
  Err err(bank.loadResource(CString("FactoryROM.cbf")));
  ASSERT_FALSE(err.failed()) << err.all();
  EXPECT_EQ(str(bank.name), "Factory ROM");
  EXPECT_EQ(names(bank), (std::vector<std::string>{"97d2:Default", "97d2:Tight Vocals", "97d2:2A"}));
  const Values def = valuesOf(*bank.getPreset(0));
  const Values tight = valuesOf(*bank.getPreset(1));
  const Values twoA = valuesOf(*bank.getPreset(2));

  CAudioParamStorage s;
  EXPECT_EQ(readBlob(def.at("io-params.group-names"), s, 1, 1), "audio.modMain.io-params.group-names");
  std::vector<std::string> texts;
  for (int32_t e = 0; e < s.getElementCount(0); ++e) texts.push_back(bvk::utf8String(s.readString(0, e)));
  EXPECT_EQ(texts, (std::vector<std::string>{"STEREO", "Group 2", "\xc3\x9cn\xc3\xaf" "c\xc3\xb6" "d\xc3\xa9",
                                             "quote \" and \\ and\ttab"}));
  EXPECT_EQ(readBlob(def.at("modTarnovelite.mode"), s, 1, 0), "audio.modMain.modTarnovelite.mode");
  ASSERT_EQ(s.getGroupCount(), 8);
  for (int32_t g = 0; g < 8; ++g) EXPECT_EQ(groupValues(s, g), std::vector<double>{7});
  EXPECT_EQ(def.at("bypass-enable"), oneGroupBlob("audio.modMain.bypass-enable", {0.0}));

  // Inherited entries, overrides, shapes and paths of the second preset.
  EXPECT_EQ(tight.at("bypass-enable"), def.at("bypass-enable"));
  EXPECT_NE(tight.at("preset-name"), def.at("preset-name"));
  readBlob(tight.at("modTarnovelite.drive"), s, 1, 0);
  ASSERT_EQ(s.getGroupCount(), 3);
  EXPECT_EQ(groupValues(s, 0), std::vector<double>{0.75});
  EXPECT_EQ(s.getElementCount(1), 0);
  EXPECT_EQ(groupValues(s, 2), std::vector<double>{0.25});
  readBlob(tight.at("curve"), s, 2, 0);
  EXPECT_EQ(groupValues(s, 0), (std::vector<double>{0, 1, 0.5, 0.25}));
  EXPECT_EQ(groupValues(s, 1), (std::vector<double>{-1e-3, 1e300}));
  readBlob(tight.at("nothing"), s, 1, 0);
  EXPECT_EQ(s.getGroupCount(), 0);
  EXPECT_EQ(readBlob(tight.at("elsewhere"), s, 1, 0), "audio.other.place");

  // Raw items, and a blob given as bytes.
  readBlob(twoA.at("palette"), s, 1, 2);
  ASSERT_EQ(s.getElementCount(0), 3);
  const bvk::CByteArray& long96 = s.data.getRaw(s.readId(0, 2));
  ASSERT_EQ(long96.size, 96);
  for (int32_t k = 0; k < 96; ++k) EXPECT_EQ(long96[k], k);
  EXPECT_EQ(s.data.getRaw(s.readId(0, 1)).size, 0);
  EXPECT_EQ(twoA.at("opaque"), (Bytes{3, 0, 0, 0, 'a', 'b', 'c', 1, 0, 0, 0}));
  EXPECT_EQ(twoA.count("odd key"), 1u);

  // The list and the single preset.
  bvk::CResourceReader reader;
  Err open(reader.open(CString("AppDataLocal_fixture-modes")));
  ASSERT_FALSE(open.failed()) << open.all();
  CAudioPresetBank modes;
  int32_t flag = 0;
  Err list(modes.loadListBlock(reader, flag));
  ASSERT_FALSE(list.failed()) << list.all();
  EXPECT_EQ(flag, 1);
  EXPECT_TRUE(modes.name.isEmpty());
  EXPECT_EQ(names(modes), (std::vector<std::string>{"BVKc1:Clean", "BVKc1:Crisp Soft F;CrSftF",
                                                    "BVKc1:Valve Hard S;VlHrdS"}));
  // The settings store hands the compiled-in list out as the default of its item.
  const TempFolder home("tarno-preset");
  ASSERT_TRUE(home.ok());
  {
    const Variable config("XDG_CONFIG_HOME", home.path());
    bvk::CAppDataLocal store("Brenvik", "Audio Plug-Ins", "Tarnovelite");
    bvk::CByteArray item;
    store.loadItem(CString("fixture-modes"), item, bvk::CAppData::tagList, false);
    CAudioPresetBank fromStore;
    Reader sr(bytesOf(item));
    Err stored(fromStore.loadList(*sr.reader, flag));
    ASSERT_FALSE(stored.failed()) << stored.all();
    EXPECT_EQ(names(fromStore), names(modes));
  }

  CAudioPreset user;
  Err preset(user.loadResource(CString("DefaultPreset.cpf")));
  ASSERT_FALSE(preset.failed()) << preset.all();
  EXPECT_EQ(str(user.name), "97d2:My Default");
  // The compiled file on disk is the same preset.
  CAudioPreset fromFile;
  Err file(fromFile.loadResource(CString(TARNO_BANK_DIR "/DefaultPreset.cpf")));
  ASSERT_FALSE(file.failed()) << file.all();
  EXPECT_EQ(image(fromFile), image(user));
}

// ---- copying, resizing, sorting --------------------------------------------------------------

TEST(PresetBank, CopiesAreDeepAndArraysResize) {
  CAudioPresetBank source;
  Bytes unused;
  sampleBank(source, unused);
  CAudioPresetBank copy;
  copy.name = CString("mine");
  addPreset(copy, "stale");
  CAudioPresetBank::copyPresets(copy.presets, source.presets);
  EXPECT_EQ(str(copy.name), "mine");
  EXPECT_EQ(names(copy), names(source));
  setValues(*source.getPreset(0), {{"k", {0}}});
  EXPECT_EQ(valuesOf(*copy.getPreset(0)), (Values{{"k", {1, 2, 3}}}));

  // Onto itself, and appending a copy of one of its own presets.
  CAudioPresetBank::copyPresets(copy.presets, copy.presets);
  EXPECT_EQ(names(copy), (std::vector<std::string>{"97d2:A", "97d2:B"}));
  for (int i = 0; i < 10; ++i) CAudioPresetBank::appendCopy(copy.presets, *copy.getPreset(0));
  ASSERT_EQ(copy.getCount(), 12);
  EXPECT_EQ(valuesOf(*copy.getPreset(11)), (Values{{"k", {1, 2, 3}}}));

  CAudioPresetBank::resizePresets(copy.presets, 1);
  EXPECT_EQ(names(copy), (std::vector<std::string>{"97d2:A"}));
  CAudioPresetBank::resizePresets(copy.presets, 3);
  EXPECT_EQ(names(copy), (std::vector<std::string>{"97d2:A", "", ""}));
  EXPECT_EQ(copy.getPreset(2)->values.count, 0);
  CAudioPresetBank::resizePresets(copy.presets, -1);
  EXPECT_EQ(copy.getCount(), 0);
}

TEST(PresetBank, SortsByLowerCasedFullNameAndKeepsTheSource) {
  CAudioPresetBank factory;
  factory.name = CString("Factory ROM");
  for (const char* n : factoryNames) addPreset(factory, (std::string("97d2:") + n).c_str(), {{"n", {1}}});
  const std::vector<std::string> before = names(factory);
  CAudioPresetBank sorted;
  addPreset(sorted, "stale");
  CAudioPresetBank::sortPresets(factory, sorted);
  EXPECT_EQ(names(factory), before);
  EXPECT_EQ(str(sorted.name), "Factory ROM");
  ASSERT_EQ(sorted.getCount(), 19);
  EXPECT_EQ(str(sorted.getPreset(0)->name), "97d2:2A");
  EXPECT_EQ(str(sorted.getPreset(1)->name), "97d2:Acoustic Guitar");
  EXPECT_EQ(str(sorted.getPreset(18)->name), "97d2:Tight Vocals");
  EXPECT_EQ(valuesOf(*sorted.getPreset(0)), (Values{{"n", {1}}}));

  // Letter case does not count; the tag does; equal names keep their order; a bank
  // sorts in place; qsort with the comparator agrees.
  CAudioPresetBank mixed;
  for (const char* n : {"b:x", "a:Zed", "a:beta", "a:Alpha", "a:ALPHA"}) addPreset(mixed, n);
  std::vector<CAudioPreset*> raw(mixed.presets.begin(), mixed.presets.end());
  std::qsort(raw.data(), raw.size(), sizeof(CAudioPreset*), CAudioPresetBank::comparePresetNames);
  EXPECT_EQ(str(raw[2]->name), "a:beta");
  EXPECT_EQ(str(raw[4]->name), "b:x");
  CAudioPresetBank::sortPresets(mixed, mixed);
  EXPECT_EQ(names(mixed), (std::vector<std::string>{"a:Alpha", "a:ALPHA", "a:beta", "a:Zed", "b:x"}));
}

TEST(PresetNames, SplitAtTheFirstColon) {
  struct Case {
    const char* name;
    const char* tag;
    const char* display;
  };
  for (const Case& c : std::vector<Case>{{"97d2:Default", "97d2", "Default"},
                                         {"NoTag", "", "NoTag"},
                                         {":x", "", "x"},
                                         {"a:b:c", "a", "b:c"},
                                         {"BVKc1:Crisp Soft F;CrSftF", "BVKc1", "Crisp Soft F;CrSftF"}}) {
    CString tag("old"), display("old");
    bvk::splitPresetName(CString(c.name), tag, display);
    EXPECT_EQ(str(tag), c.tag);
    EXPECT_EQ(str(display), c.display);
    // The name may be one of the outputs.
    CString same(c.name);
    bvk::splitPresetName(same, same, display);
    EXPECT_EQ(str(same), c.tag);
    EXPECT_EQ(str(display), c.display);
  }
}
