// Parameter writes: completion of records that start beyond a group, strings and raw
// bytes, undo recording, batches and apply-now, resets, stored value blobs, attaching
// definitions and marking presets as "User".
#include <cmath>
#include <string>
#include <vector>

#include "Audio/Params/CAudioParamChangeList.h"
#include "Audio/Params/CAudioParamDef.h"
#include "RuntimeSupport.h"
#include "core/CoreTestSupport.h"

using bvk::CAudioParamChangeList;
using bvk::CByteArray;
using namespace paramtest;

namespace {

class ParamWrite : public ::testing::Test {
 protected:
  RuntimeTree tree;
  Instance one{tree, "plugin1"};
  CAudioParamCollector& c = *one.collector;

  static double dB(double db) { return std::pow(10.0, db / 20.0); }
  // The queue's nodes of a parameter (taken).
  std::vector<std::pair<int32_t, int32_t>> queuedRanges(CAudioParam* p) {
    CAudioParamChangeList taken;
    c.takeChangeList(taken);
    std::vector<std::pair<int32_t, int32_t>> out;
    for (auto* n = taken.head; n; n = n->next)
      if (n->param == p) out.push_back({n->change.firstElement, n->change.count});
    return out;
  }
};

}  // namespace

TEST_F(ParamWrite, WritesBeyondTheEndComeFromTheBaseRowInOneRecord) {
  CAudioParam* gain = one.param("gain");  // three groups of one element
  gain->setValue(4, nullptr, nullptr, 0.5);
  ASSERT_EQ(gain->values.getGroupCount(), 5);
  EXPECT_EQ(gain->values.getElementCount(3), 0);
  EXPECT_EQ(gain->values.readValue(3, 0, 0), 1.0) << "an empty group reads the base row";
  EXPECT_EQ(row(gain->values, 4), std::vector<double>{0.5});

  CAudioParam* drive = one.param("drive");  // base row 1, 2, 3
  one.env->setProcessing(true);
  drive->applyChange(Rec(0, 0, {7, 8}, true).c, nullptr, none);
  ChangeListener seen(&c, drive);
  drive->writeElement(0, 5, 9, nullptr, nullptr, none);
  ASSERT_EQ(seen.seen.size(), 1u);
  EXPECT_EQ(seen.seen[0].first, 2);
  EXPECT_EQ(seen.seen[0].count, 4);
  EXPECT_EQ(seen.seen[0].values, (std::vector<double>{3, 1, 1, 9}));
  EXPECT_EQ(row(drive->values, 0), (std::vector<double>{7, 8, 3, 1, 1, 9}));
  EXPECT_EQ(queuedRanges(drive), (std::vector<std::pair<int32_t, int32_t>>{{0, 2}, {2, 4}}));

  // A sender given is kept; none given names the parameter.
  int sender = 0;
  drive->writeElement(0, 0, 1, &sender, nullptr, none);
  drive->writeElement(0, 0, 2, nullptr, nullptr, none);
  ASSERT_EQ(seen.seen.size(), 3u);
  EXPECT_EQ(seen.seen[1].sender, &sender);
  EXPECT_EQ(seen.seen[2].sender, drive);
}

TEST_F(ParamWrite, StringsAndBytesGoOnlyToTheirKind) {
  CAudioParam* names = one.param("names");
  CAudioParam* blob = one.param("blob");
  CAudioParam* drive = one.param("drive");
  CAudioParam* undefined = c.getParam(CString("plugin.modMain.nothing"));
  EXPECT_EQ(str(names->getString(0, 1)), "R");
  EXPECT_EQ(str(names->getString(5, 9)), "L") << "the base row's first entry";
  EXPECT_EQ(str(drive->getString(0, 0)), "");
  EXPECT_EQ(str(undefined->getString(0, 0)), "");
  undefined->setString(0, 0, CString("x"), nullptr, nullptr, none);
  EXPECT_FALSE(undefined->values.formatValid);

  names->setString(1, 2, CString("Side"), nullptr, nullptr, none);
  EXPECT_EQ(texts(names->values, 1), (std::vector<std::string>{"L", "R", "Side"}));
  drive->setString(0, 0, CString("x"), nullptr, nullptr, none);
  names->setValue(0, nullptr, nullptr, 2.0);
  EXPECT_EQ(row(drive->values, 0), (std::vector<double>{1, 2, 3}));
  EXPECT_EQ(texts(names->values, 0), (std::vector<std::string>{"L", "R", "C"}));

  CByteArray bytes;
  bytes.assign("\x01\x02\x03", 3);
  blob->setRaw(0, 1, bytes, nullptr, nullptr, none);
  const bvk::CByteArray& stored = blob->values.data.getRaw(blob->values.readId(0, 1));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(stored.data), static_cast<size_t>(stored.size)), "\x01\x02\x03");
  names->setRaw(0, 0, bytes, nullptr, nullptr, none);
  EXPECT_EQ(str(names->getString(0, 0)), "L");
}

TEST_F(ParamWrite, UndoRecordsStorableWritesBatchesCollectAndApplyNowWritesTheAudioSide) {
  CAudioParam* gain = one.param("gain");  // storable
  CAudioParam* drive = one.param("drive");
  UndoLog undo;
  CParamUpdateContext recorded;
  recorded.undo = &undo;
  gain->setValue(0, nullptr, nullptr, 0.5);  // setValue records nothing
  gain->applyChange(Rec(1, 0, {0.25}, true).c, nullptr, recorded);
  drive->applyChange(Rec(0, 0, {4}).c, nullptr, recorded);
  EXPECT_EQ(undo.calls, (std::vector<std::string>{"before plugin.modMain.gain 1 n=1", "after plugin.modMain.gain 1 n=1"}));

  c.applyQueuedChanges();
  CAudioParamChangeList batch;
  CParamUpdateContext batched;
  batched.batch = &batch;
  drive->applyChange(Rec(0, 1, {5}).c, nullptr, batched);
  EXPECT_EQ(batch.count(), 1);
  EXPECT_TRUE(c.queue.isEmpty());
  c.mergeChangeList(&batch);
  EXPECT_EQ(c.queue.count(), 1);
  c.applyQueuedChanges();

  CParamUpdateContext now;
  now.applyNow = 1;
  drive->applyChange(Rec(0, 2, {6}).c, nullptr, now);
  EXPECT_TRUE(c.queue.isEmpty());
  EXPECT_EQ(row(drive->audioValues, 0), (std::vector<double>{4, 5, 6}));

  CParamUpdateContext already;
  already.audioApplied = 1;
  drive->applyChange(Rec(0, 0, {9}).c, nullptr, already);
  EXPECT_TRUE(c.queue.isEmpty());
  EXPECT_EQ(row(drive->values, 0), (std::vector<double>{9, 5, 6}));
  EXPECT_EQ(row(drive->audioValues, 0), (std::vector<double>{4, 5, 6}));
}

TEST_F(ParamWrite, ResetToDefaults) {
  CAudioParam* gain = one.param("gain");  // defaults 0 dB, 0 dB, -6 dB
  gain->setValue(0, nullptr, nullptr, 0.5);
  gain->setValue(3, nullptr, nullptr, 0.3);
  gain->applyChange(Rec(2, 0, {0.1, 0.2}).c, nullptr, none);
  gain->resetToDefaults(-1, -1, nullptr, none, false);
  ASSERT_EQ(gain->values.getGroupCount(), 4);
  EXPECT_EQ(row(gain->values, 0), std::vector<double>{1.0});
  EXPECT_EQ(row(gain->values, 1), std::vector<double>{1.0});
  ASSERT_EQ(row(gain->values, 2).size(), 1u);
  EXPECT_NEAR(row(gain->values, 2)[0], dB(-6), 1e-12);
  EXPECT_TRUE(row(gain->values, 3).empty()) << "no default row: empty";
  EXPECT_EQ(gain->values.baseRow.count, 1);
  EXPECT_EQ(gain->values.baseRow[0], 1.0);
  gain->resetToDefaults(7, -1, nullptr, none, false);  // beyond the groups: nothing
  EXPECT_EQ(gain->values.getGroupCount(), 4);

  CAudioParam* drive = one.param("drive");  // defaults 1, 2, 3
  drive->applyChange(Rec(0, 0, {7}, true).c, nullptr, none);
  drive->resetToDefaults(0, 2, nullptr, none, false);
  EXPECT_EQ(row(drive->values, 0), (std::vector<double>{7, 2, 3}));
  drive->applyChange(Rec(0, 0, {7, 8}, true).c, nullptr, none);
  drive->resetToDefaults(0, 1, nullptr, none, true);
  EXPECT_EQ(row(drive->values, 0), (std::vector<double>{7, 1}));
  drive->resetToDefaults(0, -1, nullptr, none, false);
  EXPECT_EQ(row(drive->values, 0), (std::vector<double>{1, 2, 3}));
}

TEST_F(ParamWrite, ResetElement) {
  CAudioParam* drive = one.param("drive");  // base row and defaults 1, 2, 3
  struct Case {
    const char* what;
    int32_t group;
    int32_t element;
    bool truncate;
    std::vector<std::vector<double>> groups;
    std::vector<double> base;
  };
  const std::vector<Case> cases = {
      {"every group", -1, -1, false, {{1, 2, 3}, {}}, {1, 2, 3}},
      {"group 1", 1, -1, false, {{9, 9}, {}}, {1, 2, 3}},
      {"group 0", 0, -1, false, {{1, 2, 3}, {9}}, {1, 2, 3}},
      {"all groups from the definition", static_cast<int32_t>(all), -1, false, {{1, 2, 3}}, {1, 2, 3}},
      {"one element, truncating", 0, 1, true, {{9, 1}, {9}}, {1, 2, 3}},
      {"one element past the end", 1, 3, false, {{9, 9}, {9, 2, 3, 1}}, {1, 2, 3}},
      {"all groups, element 0", static_cast<int32_t>(all), 0, false, {{1}}, {1}},
  };
  for (const Case& k : cases) {
    drive->applyChange(Rec(0, 0, {9, 9}, true).c, nullptr, none);
    drive->applyChange(Rec(1, 0, {9}, true).c, nullptr, none);
    drive->applyChange(Rec(all, 0, {1, 2, 3}, true).c, nullptr, none);  // the base row back
    drive->applyChange(Rec(0, 0, {9, 9}, true).c, nullptr, none);
    drive->applyChange(Rec(1, 0, {9}, true).c, nullptr, none);
    drive->resetElement(k.group, k.element, k.truncate, nullptr, none);
    std::vector<std::vector<double>> groups;
    for (int32_t g = 0; g < drive->values.getGroupCount(); ++g) groups.push_back(row(drive->values, g));
    EXPECT_EQ(groups, k.groups) << k.what;
    EXPECT_EQ(std::vector<double>(drive->values.baseRow.begin(), drive->values.baseRow.end()), k.base) << k.what;
  }
  // All groups with element e: e base-row entries and the default of element e.
  drive->applyChange(Rec(all, 0, {4, 5}, true).c, nullptr, none);
  drive->resetElement(static_cast<int32_t>(all), 2, false, nullptr, none);
  EXPECT_EQ(row(drive->values, 0), (std::vector<double>{4, 5, 3}));
  coretest::LogCapture log;
  ChangeListener seen(&c, drive);
  drive->resetElement(static_cast<int32_t>(all), 5, false, nullptr, none);
  EXPECT_TRUE(seen.seen.empty());
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(log.lines[0], "Unexpected Element 5 (expected 3), param 'plugin.modMain.drive'. // plugin.modMain.drive");
}

TEST_F(ParamWrite, StoredValuesRoundTrip) {
  CAudioParam* gain = one.param("gain");
  gain->setValue(0, nullptr, nullptr, 0.5);
  gain->setValue(1, nullptr, nullptr, 0.25);
  CByteArray two;
  gain->saveValues(two, nullptr, -1);
  {
    bvk::CMemoryReader r(two.data, two.size);
    CString name;
    Err err(r.readString(name));
    EXPECT_EQ(str(name), "audio.modMain.gain");
  }
  gain->setValue(3, nullptr, nullptr, 2.0);  // four groups now
  UndoLog undo;
  CParamUpdateContext recorded;
  recorded.undo = &undo;
  ChangeListener seen(&c, gain);
  Err ok(gain->loadValues(two, nullptr, false, recorded, -1, -1, false));
  ASSERT_FALSE(ok.failed()) << ok.all();
  ASSERT_EQ(gain->values.getGroupCount(), 3);
  EXPECT_EQ(row(gain->values, 0), std::vector<double>{0.5});
  EXPECT_EQ(row(gain->values, 1), std::vector<double>{0.25});
  // Every group now present with its elements, the one gone with none.
  ASSERT_EQ(seen.seen.size(), 4u);
  EXPECT_EQ(seen.seen[3].group, 3u);
  EXPECT_EQ(seen.seen[3].count, 0);
  EXPECT_EQ(seen.seen[1].values, std::vector<double>{0.25});
  EXPECT_EQ(undo.calls, (std::vector<std::string>{
                            "before plugin.modMain.gain 0 n=1", "before plugin.modMain.gain 1 n=1",
                            "before plugin.modMain.gain 2 n=1", "before plugin.modMain.gain 3 n=1",
                            "after plugin.modMain.gain 0 n=1", "after plugin.modMain.gain 1 n=1",
                            "after plugin.modMain.gain 2 n=1", "after plugin.modMain.gain 3 absent n=0"}));

  // Out-of-range values come back clamped (12 dB at most).
  gain->applyChange(Rec(0, 0, {100.0}, true).c, nullptr, none);
  CByteArray loud;
  gain->saveValues(loud, nullptr, 0);
  Err clamped(gain->loadValues(loud, nullptr, false, none, -1, -1, false));
  EXPECT_NEAR(gain->values.readValue(0, 0, 0), dB(12), 1e-9);
  Err back(gain->loadValues(two, nullptr, false, none, -1, -1, false));

  // Into the defaults; one group; one element.
  Err defs(gain->loadValues(two, nullptr, true, none, -1, -1, false));
  EXPECT_EQ(row(gain->defaults, 1), std::vector<double>{0.25});
  CByteArray group1;
  gain->saveValues(group1, nullptr, 1);
  Err intoGroup(gain->loadValues(group1, nullptr, false, none, 2, -1, false));
  EXPECT_EQ(row(gain->values, 2), std::vector<double>{0.25});
  CAudioParam* drive = one.param("drive");
  CByteArray driveRow;
  drive->applyChange(Rec(1, 0, {8, 9}).c, nullptr, none);
  drive->saveValues(driveRow, nullptr, 1);
  Err intoElement(drive->loadValues(driveRow, nullptr, false, none, 0, 1, false));
  EXPECT_EQ(row(drive->values, 0), (std::vector<double>{1, 8, 3}));
  Err intoAll(drive->loadValues(driveRow, nullptr, false, none, static_cast<int32_t>(all), 3, false));
  EXPECT_EQ(std::vector<double>(drive->values.baseRow.begin(), drive->values.baseRow.end()),
            (std::vector<double>{1, 2, 3, 8}));
  {
    coretest::LogCapture log;
    Err wrong(drive->loadValues(driveRow, nullptr, false, none, static_cast<int32_t>(all), 9, false));
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0], "Unexpected LoadElement 9 (expected 4). // plugin.modMain.drive");
  }
  // A blob of an empty group resets the element instead.
  drive->applyChange(Rec(2, 0, {}, true).c, nullptr, none);
  CByteArray empty;
  drive->saveValues(empty, nullptr, 2);
  Err reset(drive->loadValues(empty, nullptr, false, none, 0, 1, false));
  EXPECT_EQ(row(drive->values, 0), (std::vector<double>{1, 1, 3, 8}));

  // Strings travel with their texts.
  CAudioParam* names = one.param("names");
  names->setString(1, 0, CString("Mid"), nullptr, nullptr, none);
  CByteArray texts2;
  names->saveValues(texts2, nullptr, -1);
  names->setString(1, 0, CString("Other"), nullptr, nullptr, none);
  Err strings(names->loadValues(texts2, nullptr, false, none, -1, -1, false));
  EXPECT_EQ(texts(names->values, 1), std::vector<std::string>{"Mid"});

  // Damaged blobs: the error names the parameter, and nothing is passed on or changed
  // (also when only the last group is cut short).
  seen.seen.clear();
  gain->setValue(0, nullptr, nullptr, 0.75);
  gain->setValue(1, nullptr, nullptr, 0.125);
  seen.seen.clear();
  for (size_t cut : {size_t(2), size_t(two.size - 3)}) {
    CByteArray part;
    part.assign(two.data, static_cast<int32_t>(cut));
    Err err(gain->loadValues(part, nullptr, false, none, -1, -1, false));
    EXPECT_TRUE(err.failed());
    EXPECT_TRUE(err.hasLocation("Sources/Audio/Params/CAudioParamReset.cpp", "plugin.modMain.gain")) << err.all();
  }
  EXPECT_TRUE(seen.seen.empty());
  EXPECT_EQ(row(gain->values, 0), std::vector<double>{0.75});
  EXPECT_EQ(row(gain->values, 1), std::vector<double>{0.125});
  EXPECT_EQ(c.writeSections, 0);
}

TEST_F(ParamWrite, DefinitionsAttachOnce) {
  CAudioParam* drive = one.param("drive");
  ChangeListener seen(&c, drive);
  bvk::CArray<bvk::CAudioParamDefRemap*> remaps;
  bvk::CAudioParamDefRemap miss{CString("nothing"), CString("audio")};
  bvk::CAudioParamDefRemap pair{CString("plugin"), CString("audio")};
  remaps.append(&miss);
  remaps.append(&pair);
  EXPECT_TRUE(drive->bindDefinition(remaps, nullptr, none));
  EXPECT_TRUE(seen.seen.empty()) << "already attached";
  CAudioParam* fresh = c.getParam(CString("plugin.modMain.single"));
  EXPECT_TRUE(fresh->bindDefinition(remaps, nullptr, none));
  EXPECT_EQ(str(fresh->info->name), "audio.modMain.single");
  EXPECT_EQ(row(fresh->values, 0), std::vector<double>{5});
  EXPECT_EQ(row(fresh->defaults, 0), std::vector<double>{5});
  EXPECT_FALSE(c.getParam(CString("plugin.modMain.nope"))->bindDefinition(remaps, nullptr, none));

  // An information equal in name and format writes nothing, whatever its defaults.
  bvk::CAudioParamInfo twin;
  twin.name = drive->info->name;
  twin.elementSize = 1;
  twin.defaultValues.setFormat(1, 0, false, false);
  drive->setInfo(&twin, nullptr, none);
  EXPECT_TRUE(seen.seen.empty());
  EXPECT_NE(drive->info, &twin);

  // A selector tells the registry its definition names.
  TestRegistry* registry = makeRegistry(one.plugin, "registry", "plugin.other");
  CAudioParam* selector = one.param("selector");
  EXPECT_EQ(selector->presetRegistry, registry);
  selector->setValue(0, nullptr, nullptr, 2.0);
  EXPECT_EQ(registry->selections.back(), 2.0);
}

TEST_F(ParamWrite, EditsMarkThePresetNamesOfPlainRegistriesAsUser) {
  CAudioParam* presetName = one.param("preset-name");
  TestRegistry* registry = makeRegistry(one.plugin, "plain", "plugin.modMain");
  registry->presetNameParam = presetName;
  TestRegistry* master = makeRegistry(one.plugin, "master", "plugin.modMain");
  master->presetNameParam = presetName;
  master->isMaster = 1;
  c.addRegistry(registry);
  c.addRegistry(master);
  c.bindParams();
  CAudioParam* gain = one.param("gain");  // storable
  CAudioParam* drive = one.param("drive");
  CAudioParam* color = one.param("global-color");
  EXPECT_EQ(gain->registries.count, 1) << "plain registries only";
  EXPECT_EQ(presetName->registries.count, 0) << "not the preset-name parameter itself";

  ChangeListener seen(&c, presetName);
  drive->markPresetsModified(nullptr, 0, nullptr);
  color->markPresetsModified(nullptr, 0, nullptr);
  EXPECT_TRUE(seen.seen.empty());
  gain->markPresetsModified(nullptr, 1, nullptr);
  EXPECT_EQ(str(presetName->getString(1, 0)), "User");
  EXPECT_EQ(str(presetName->getString(0, 0)), "Default");
  ASSERT_EQ(seen.seen.size(), 1u);
  EXPECT_EQ(seen.seen[0].sender, gain);
  gain->markPresetsModified(nullptr, 1, nullptr);
  EXPECT_EQ(seen.seen.size(), 1u) << "already \"User\"";
  registry->isGlobalParamStorable = 1;
  color->markPresetsModified(nullptr, 0, nullptr);
  EXPECT_EQ(str(presetName->getString(0, 0)), "User");
}
