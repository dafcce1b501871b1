// Undo value snapshots and the undo history: recording both sides of a write, merging
// steps, applying them in either direction (also writes to all groups), the history's
// limit, redo part, merges, notifications and the exchange of histories.
#include <string>
#include <vector>

#include "RegistrySupport.h"

using namespace paramtest;
using bvk::CAudioParamUndoStepList;

namespace {

class ParamUndo : public ::testing::Test {
 protected:
  StoreFolder stores;
  RegistryTree tree;
  Plugin p{tree};
  TestUndo& h = *p.undo;
  CAudioParam* gain = p.param("gain");
  CAudioParam* drive = p.param("drive");
  CAudioParam* pairs = p.param("pairs");
  CAudioParam* name = p.param("preset-name");

  // A step whose writes set the groups of gain (group -> value).
  CAudioParamUndoStep* step(const char* title, const std::vector<std::pair<uint32_t, double>>& writes,
                            bool mergeable = false, int32_t key = -1) {
    auto* s = new CAudioParamUndoStep(CString(title));
    s->mergeable = mergeable ? 1 : 0;
    s->mergeKey = key;
    CParamUpdateContext context;
    context.undo = s;
    for (const auto& w : writes) gain->applyChange(Rec(w.first, 0, {w.second}, true).c, nullptr, context);
    return s;
  }
  std::vector<double> g(CAudioParam* param, int32_t group) { return row(param->values, group); }
  // A record of elements of size 2 (group 9999 included).
  static Rec rec2(uint32_t group, std::vector<double> values) {
    Rec r(group, 0, std::move(values), true);
    r.c.elementSize = 2;
    r.c.count /= 2;
    return r;
  }
};

}  // namespace

TEST_F(ParamUndo, TheMaximumStepCountIsAtLeastFour) {
  const std::vector<std::pair<const char*, int32_t>> cases = {{"", 4}, {"0", 4}, {"3", 4}, {"4", 4}, {"5", 5}, {"32", 32}};
  int n = 0;
  for (const auto& c : cases) {
    std::vector<std::pair<const char*, const char*>> attrs = {{"param-collector", "plugin.param-collector"}};
    if (c.first[0]) attrs.push_back({"undo-count-max", c.first});
    auto* undo = tree.make<TestUndo>("test:param-undo", ("u" + std::to_string(n++)).c_str(), attrs);
    ASSERT_NE(undo, nullptr);
    EXPECT_EQ(undo->maxStepCount, c.second) << c.first;
  }
  EXPECT_EQ(h.maxStepCount, 32);
}

TEST_F(ParamUndo, AFullHistoryDropsItsOldestStep) {
  h.maxStepCount = 4;
  for (int i = 1; i <= 5; ++i) h.addStep(step(("s" + std::to_string(i)).c_str(), {{0, double(i)}}));
  EXPECT_EQ(h.titles(), (std::vector<std::string>{"Undo history start", "s2", "s3", "s4", "s5", "@4"}));
  // Back to the start: the state before s2.
  h.gotoStep(0, true);
  EXPECT_EQ(g(gain, 0), std::vector<double>{1});
  h.gotoStep(4, true);
  EXPECT_EQ(g(gain, 0), std::vector<double>{5});
}

TEST_F(ParamUndo, AddingAfterAnUndoDropsTheRedoPart) {
  for (int i = 1; i <= 3; ++i) h.addStep(step(("s" + std::to_string(i)).c_str(), {{0, double(i)}}));
  h.gotoStep(1, true);
  EXPECT_EQ(g(gain, 0), std::vector<double>{1});
  h.addStep(step("s4", {{0, 4}}));
  EXPECT_EQ(h.titles(), (std::vector<std::string>{"Undo history start", "s1", "s4", "@2"}));
  h.gotoStep(0, true);
  EXPECT_EQ(g(gain, 0), std::vector<double>{0});
  h.gotoStep(2, true);
  EXPECT_EQ(g(gain, 0), std::vector<double>{4});
  p.collector->applyQueuedChanges();
  EXPECT_EQ(row(gain->audioValues, 0), std::vector<double>{4});
}

TEST_F(ParamUndo, ConsecutiveMergeableStepsBecomeOne) {
  h.addStep(step("turn", {{0, 1}}, true, 7));
  const int changes = h.changes.load();
  h.addStep(step("turn", {{0, 2}}, true, 7));
  h.addStep(step("turn", {{0, 3}}, true, 7));
  EXPECT_EQ(h.changes.load(), changes) << "a merge does not notify";
  EXPECT_EQ(h.titles(), (std::vector<std::string>{"Undo history start", "turn", "@1"}));
  h.gotoStep(0, true);
  EXPECT_EQ(g(gain, 0), std::vector<double>{0});
  h.gotoStep(1, true);
  EXPECT_EQ(g(gain, 0), std::vector<double>{3});

  // Another key, an unmergeable step or another shape starts a new step.
  h.addStep(step("other key", {{0, 4}}, true, 8));
  h.addStep(step("two groups", {{0, 5}, {1, 5}}, true, 8));
  h.addStep(step("groups swapped", {{1, 6}, {0, 6}}, true, 8));
  h.addStep(step("plain", {{0, 7}}, false, 8));
  h.addStep(step("plain", {{0, 8}}, false, 8));
  EXPECT_EQ(h.titles(), (std::vector<std::string>{"Undo history start", "turn", "other key", "two groups",
                                                  "groups swapped", "plain", "plain", "@6"}));

  // After an undo a mergeable step folds into the step before the position and keeps
  // the redo part.
  h.addStep(step("a", {{2, 1}}, true, 9));
  h.addStep(step("b", {{0, 1}}, true, 9));
  h.gotoStep(7, true);
  h.addStep(step("a", {{2, 3}}, true, 9));
  EXPECT_EQ(h.titles().size(), 10u);
  EXPECT_EQ(h.titles().back(), "@7");
  h.gotoStep(6, true);
  EXPECT_EQ(g(gain, 2), std::vector<double>()) << "the group \"a\" created comes back empty";
  h.gotoStep(7, true);
  EXPECT_EQ(g(gain, 2), std::vector<double>{3});
}

TEST_F(ParamUndo, EmptyStepsAndBadPositionsChangeNothing) {
  const int changes = h.changes.load();
  h.addStep(new CAudioParamUndoStep(CString("nothing")));
  // A write to a parameter that is neither storable nor persistent records nothing.
  auto* s = new CAudioParamUndoStep(CString("plain"));
  CParamUpdateContext context;
  context.undo = s;
  p.param("plain")->applyChange(Rec(0, 0, {3}, true).c, nullptr, context);
  h.addStep(s);
  EXPECT_EQ(h.changes.load(), changes);
  EXPECT_EQ(h.history, nullptr);

  h.addStep(step("s1", {{0, 1}}));
  const int after = h.changes.load();
  for (int32_t target : {1, -1, 2}) h.gotoStep(target, true);
  EXPECT_EQ(h.changes.load(), after);
  h.gotoStep(0, true);
  EXPECT_EQ(h.changes.load(), after + 1);
  h.gotoStep(1, false);
  EXPECT_EQ(h.changes.load(), after + 1);
}

TEST_F(ParamUndo, HistoriesAreSwappedCopiedAndCleared) {
  CAudioParamUndoStepList* a = nullptr;
  CAudioParamUndoStepList* b = nullptr;
  int changes = h.changes.load();
  h.swapHistory(a, b);
  EXPECT_EQ(h.history, nullptr);
  EXPECT_EQ(h.changes.load(), ++changes) << "swapping nothing still notifies";

  h.addStep(step("s1", {{0, 1}}));
  h.addStep(step("s2", {{0, 2}}));
  h.gotoStep(1, true);
  h.copyHistory(a);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->getCount(), 2);
  EXPECT_EQ(a->position, 1);
  h.swapHistory(b, a);  // the running one goes to b, the copy runs
  EXPECT_EQ(a, nullptr);
  ASSERT_NE(b, nullptr);
  h.gotoStep(2, true);  // redo on the copy
  EXPECT_EQ(g(gain, 0), std::vector<double>{2});
  EXPECT_EQ(b->position, 1) << "the kept history did not move";
  h.clearHistory();
  EXPECT_EQ(h.history, nullptr);
  EXPECT_EQ(h.titles(), (std::vector<std::string>{"Undo history start", "@0"}));
  h.copyHistory(b);
  EXPECT_EQ(b, nullptr) << "no running history: the slot is emptied";
}

TEST_F(ParamUndo, StepsKeepTheFirstBeforeAndTheLastAfterSide) {
  CAudioParamUndoStep s(CString("x"));
  CParamUpdateContext context;
  context.undo = &s;
  gain->applyChange(Rec(0, 0, {1}, true).c, nullptr, context);
  gain->applyChange(Rec(0, 0, {2}, true).c, nullptr, context);
  gain->applyChange(Rec(1, 0, {5}, true).c, nullptr, context);
  const auto* blob = s.snapshots.get(CString("plugin.modMain.gain"));
  ASSERT_NE(blob, nullptr);
  ASSERT_EQ(blob->snapshots.count, 2);
  EXPECT_EQ(blob->snapshots[0]->group, 0);
  EXPECT_EQ(blob->snapshots[0]->before.row.values[0], 0.0);
  EXPECT_EQ(blob->snapshots[0]->after.row.values[0], 2.0);
  EXPECT_EQ(blob->snapshots[1]->group, 1);
  EXPECT_EQ(blob->snapshots[1]->before.row.count, 0);
  s.applyBefore(p.collector);
  EXPECT_EQ(g(gain, 0), std::vector<double>{0});
  EXPECT_EQ(g(gain, 1), std::vector<double>()) << "a group the step created comes back empty";
  s.applyAfter(p.collector);
  EXPECT_EQ(g(gain, 1), std::vector<double>{5});

  // An after side recorded from a storage of another format is not taken.
  auto* snapshot = blob->snapshots[0];
  bvk::CAudioParamStorage other;
  other.setFormat(2, 0, false, false);
  s.recordAfter(CString("plugin.modMain.gain"), 0, other, false);
  EXPECT_EQ(snapshot->after.row.count, 1);
  EXPECT_EQ(snapshot->after.row.values[0], 2.0);
}

TEST_F(ParamUndo, LoadingMoreGroupsIsUndoneToEmptyGroups) {
  // Three groups loaded over two: undoing leaves group 2 empty.
  gain->setValue(1, nullptr, nullptr, -1);
  CAudioParamUndoStep s(CString("load"));
  CParamUpdateContext context;
  context.undo = &s;
  Err err(gain->loadValues(numericBlob("audio.modMain.gain", {{1}, {2}, {3}}), nullptr, false, context, -1, -1, false));
  ASSERT_FALSE(err.failed()) << err.all();
  s.applyBefore(p.collector);
  ASSERT_EQ(gain->values.getGroupCount(), 3);
  EXPECT_EQ(g(gain, 0), std::vector<double>{0});
  EXPECT_EQ(g(gain, 1), std::vector<double>{-1});
  EXPECT_EQ(g(gain, 2), std::vector<double>());
}

TEST_F(ParamUndo, AWriteToAllGroupsIsUndoneExactly) {
  // pairs: element size 2, groups 0 to 2, a base row of its own.
  pairs->applyChange(rec2(1, {5, 6, 7, 8}).c, nullptr, CParamUpdateContext());
  pairs->applyChange(rec2(2, {9, 10}).c, nullptr, CParamUpdateContext());
  struct State {
    std::vector<double> base, g0, g1, g2;
    int32_t groups;
    bool operator==(const State& o) const {
      return base == o.base && g0 == o.g0 && g1 == o.g1 && g2 == o.g2 && groups == o.groups;
    }
  };
  auto state = [&](const bvk::CAudioParamStorage& st) {
    return State{std::vector<double>(st.baseRow.data, st.baseRow.data + st.baseRow.count), row(st, 0), row(st, 1),
                 row(st, 2), st.getGroupCount()};
  };
  const State before = state(pairs->values);
  ASSERT_EQ(before.groups, 3);

  // One step: group 1, then all groups, then group 1 again.
  auto* s = new CAudioParamUndoStep(CString("all"));
  CParamUpdateContext context;
  context.undo = s;
  pairs->applyChange(rec2(1, {-1, -2}).c, nullptr, context);
  pairs->applyChange(rec2(CAudioParamChange::allGroups, {11, 12}).c, nullptr, context);
  pairs->applyChange(rec2(1, {-3, -4, -5, -6}).c, nullptr, context);
  const State after = state(pairs->values);
  ASSERT_EQ(after.groups, 2);
  h.addStep(s);

  h.gotoStep(0, true);
  EXPECT_TRUE(state(pairs->values) == before);
  h.gotoStep(1, true);
  EXPECT_TRUE(state(pairs->values) == after);
  h.gotoStep(0, true);
  p.collector->applyQueuedChanges();
  EXPECT_TRUE(state(pairs->audioValues) == before) << "the audio side follows";
}

TEST_F(ParamUndo, StringValuesCarryTheirItems) {
  name->setString(1, 0, CString("Side"), nullptr, nullptr, CParamUpdateContext());
  auto* s = new CAudioParamUndoStep(CString("names"));
  CParamUpdateContext context;
  context.undo = s;
  name->setString(0, 0, CString("One"), nullptr, nullptr, context);
  name->setString(1, 0, CString("Two"), nullptr, nullptr, context);
  h.addStep(s);
  // The copy keeps its own items: the original may go.
  CAudioParamUndoStepList* copy = nullptr;
  h.copyHistory(copy);
  h.clearHistory();
  CAudioParamUndoStepList* none = nullptr;
  h.swapHistory(none, copy);
  h.gotoStep(0, true);
  EXPECT_EQ(texts(name->values, 0), std::vector<std::string>{"Default"});
  EXPECT_EQ(texts(name->values, 1), std::vector<std::string>{"Side"});
  h.gotoStep(1, true);
  EXPECT_EQ(texts(name->values, 0), std::vector<std::string>{"One"});
  EXPECT_EQ(texts(name->values, 1), std::vector<std::string>{"Two"});
}
