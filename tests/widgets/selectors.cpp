// The selector row (buttons from a title list or a count, separators, the active
// button, releases through the buttons' commands, rebuilds that keep or reset the
// selection) and the frame-rate and shared-attribute selectors storing their choice.
#include "ButtonsTestSupport.h"

#include "Core/Objects/CSharedAttribute.h"
#include "Core/System/CAppData.h"
#include "UI/Controls/Buttons/CSelectorFPS.h"
#include "UI/Controls/Buttons/CSelectorSharedAttr.h"

namespace {

using namespace buttonstest;
using bvk::CSelector;
using bvk::CView;

// Counts the saves of one settings item.
class SaveCounter : public bvk::CUpdateListener {
 public:
  SaveCounter(bvk::CAppData* store, const char* item) : name(item) {
    setNotifier(store, static_cast<int64_t>(reinterpret_cast<intptr_t>(&name)));
  }
  ~SaveCounter() override { setNotifier(nullptr, 0); }
  void onUpdate(const bvk::CUpdateInfo*) override { ++saves; }
  CString name;
  int saves = 0;
};

class Selectors : public ButtonsTest {
 protected:
  template <class T = CSelector>
  T* selector(const char* tag, const std::string& name, Attrs more) {
    Attrs attrs = {{"is-root-view", "true"},
                   {"active-button", "-1"},
                   {"button-tag", "ui:button"},
                   {"button-width", "compact"},
                   {"run-event-params-tag", "ui:run-event-params"},
                   {"param-data-tag", "ui:param"},
                   {"view-command-tag", "ui:view-command"}};
    attrs.insert(attrs.end(), more.begin(), more.end());
    return editor->make<T>(Node{tag, name, attrs, {}});
  }
  std::vector<std::string> titles(CSelector* s, const char* attrName = "title") {
    std::vector<std::string> out;
    for (int32_t i = 0; i < s->buttons.count; ++i) out.push_back(attr(s->buttons[i], attrName));
    return out;
  }
  std::string active(CSelector* s) {
    std::string out;
    for (int32_t i = 0; i < s->buttons.count; ++i) out += attr(s->buttons[i], "is-active") == "1" ? "1" : "0";
    return out;
  }
  void release(CSelector* s, int i) {
    CAttrMap p;
    ASSERT_EQ(nullptr, s->buttons[i]->runEvent(CString("mouse-release"), p));
  }
  bvk::CSharedAttribute* stored(const char* name, const char* scope, const char* def) {
    return editor->make<bvk::CSharedAttribute>(Node{
        "core:shared-attribute", name, {{"storage-type", scope}, {"attribute", "value"}, {"def-value", def}}, {}});
  }
};

TEST_F(Selectors, ButtonsComeFromTheTitleListAndAReleaseSelectsByIndex) {
  list("phase", {"Min-Phase", "Lin-Phase"});
  bvk::CSharedAttribute* lp = stored("lp", "local", "0");
  auto* s = selector<bvk::CSelectorSharedAttr>("ui:selector-shared-attr", "phase-sel",
                                               {{"button-title-list", "ui.phase"}, {"shared-attribute", "ui.lp"},
                                                {"value", "0"}});
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(s->buttons.count, 2);
  EXPECT_EQ(uiparamtest::str(s->buttons[1]->getFullName()), "ui.phase-sel.button1");
  EXPECT_EQ(titles(s), (std::vector<std::string>{"Min-Phase", "Lin-Phase"}));
  EXPECT_EQ(active(s), "10");
  release(s, 1);
  EXPECT_EQ(active(s), "01");
  EXPECT_EQ(s->selectedIndex, 1);
  pump.runPending();
  EXPECT_EQ(attr(lp, "value"), "1");
}

TEST_F(Selectors, CountsSeparatorsAndIndexesOutsideTheRow) {
  CSelector* unnamed = selector("ui:selector-shared-attr", "unnamed", {{"button-count", "3"}});
  ASSERT_NE(unnamed, nullptr);
  EXPECT_EQ(titles(unnamed), (std::vector<std::string>{"?", "?", "?"}));
  list("scales", {"80%;0.8", "90%;0.9"});
  CSelector* split = selector("ui:selector-shared-attr", "split",
                              {{"button-title-list", "ui.scales"}, {"separator-char", ";"}, {"value", "7"}});
  ASSERT_NE(split, nullptr);
  EXPECT_EQ(titles(split), (std::vector<std::string>{"80%", "90%"}));
  EXPECT_EQ(titles(split, "real-title"), (std::vector<std::string>{"80%;0.8", "90%;0.9"}));
  // "active-button" 7 of the buttons: none is active.
  EXPECT_EQ(split->selectedIndex, -1);
  EXPECT_EQ(active(split), "00");
  ASSERT_EQ(nullptr, split->setAttrInt(CString("active-button"), 1, true));
  EXPECT_EQ(active(split), "01");
  // Selecting the active one again sets nothing on the buttons.
  ASSERT_EQ(nullptr, split->buttons[1]->setAttrInt(CString("is-active"), 0, true));
  ASSERT_EQ(nullptr, split->setAttrInt(CString("active-button"), 1, true));
  EXPECT_EQ(active(split), "00");
}

TEST_F(Selectors, ARebuildKeepsTheSelectionOnlyWhileItsValueStays) {
  bvk::CValueList* items = list("levels", {"A;1", "B;2", "C;3"}, ";");
  CSelector* s = selector("ui:selector-shared-attr", "levels-sel",
                          {{"button-title-list", "ui.levels"}, {"separator-char", ";"}, {"value", "2"}});
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(active(s), "001");
  CView* old = s->buttons[0];
  const struct {
    std::vector<std::string> items;
    const char* expected;
  } cases[] = {{{"X;1", "Y;2", "Renamed;3"}, "001"},  // the same value part
               {{"X;1", "Y;2", "Z;9"}, "100"},        // another value: the first button
               {{"X;1", "Y;2", "Z;9"}, "100"}};
  for (const auto& c : cases) {
    setItems(items, c.items);
    EXPECT_EQ(active(s), c.expected);
  }
  // The old buttons were hidden at once and go with the event bridge.
  EXPECT_EQ(attr(old, "is-hidden"), "1");
  ASSERT_EQ(nullptr, s->setAttrInt(CString("active-button"), 2, true));
  setItems(items, {"X;1", "Y;2"});
  EXPECT_EQ(active(s), "10");
  EXPECT_EQ(s->selectedIndex, 0);
  pump.runPending();
  EXPECT_EQ(editor->find<CObject>("levels-sel.button2"), nullptr);
  EXPECT_NE(editor->find<CObject>("levels-sel.button1"), nullptr);
}

TEST_F(Selectors, TheFrameRateSelectorStoresTheChosenTitleOnce) {
  list("fps", {"20", "30", "40", "50", "60", "72"});
  bvk::CSharedAttribute* fps = stored("frames-per-second", "global", "40");
  SaveCounter saves(bvk::appDataGlobal, "frames-per-second");
  auto* s = selector<bvk::CSelectorFPS>("ui:selector-fps", "fps-sel",
                                        {{"button-title-list", "ui.fps"},
                                         {"shared-attribute", "ui.frames-per-second"},
                                         {"value", "40"}});
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->selectedIndex, 2);
  ASSERT_EQ(nullptr, s->setAttrInt(CString("value"), 45, true));
  EXPECT_EQ(s->selectedIndex, -1);
  release(s, 5);
  pump.runPending();
  EXPECT_EQ(attr(fps, "value"), "72");
  release(s, 5);
  pump.runPending();
  EXPECT_EQ(saves.saves, 1);
  EXPECT_EQ(s->selectedIndex, 5);
}

TEST_F(Selectors, TheSharedAttributeSelectorOffsetsItsValue) {
  list("oversampling", {"1X", "2X", "4X", "8X"});
  bvk::CSharedAttribute* level = stored("oversampling-level", "group", "1");
  auto* s = selector<bvk::CSelectorSharedAttr>("ui:selector-shared-attr", "os-sel",
                                               {{"button-title-list", "ui.oversampling"},
                                                {"shared-attribute", "ui.oversampling-level"},
                                                {"value-incr", "-1"},
                                                {"value", "1"}});
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(active(s), "0010");
  const struct {
    int value;
    const char* expected;
  } cases[] = {{-1, "1000"}, {5, "0000"}, {2, "0001"}};
  for (const auto& c : cases) {
    ASSERT_EQ(nullptr, s->setAttrInt(CString("value"), c.value, true));
    EXPECT_EQ(active(s), c.expected) << c.value;
  }
  release(s, 0);
  pump.runPending();
  EXPECT_EQ(attr(level, "value"), "-1");
}

}  // namespace
