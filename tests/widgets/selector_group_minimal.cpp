// The minimal group selector: the control array shown the group's list index (only on
// a change), a group picked in the pop-up passed on to the group selector (an internal
// result never), the hint with the group's channels, and nothing at all while the
// group list or the group selector does not resolve.
#include "ButtonsTestSupport.h"

#include "UI/Controls/Buttons/CSelectorGroupMinimal.h"
#include "UI/Params/CControlArray.h"
#include "UI/Params/CParamGroupSelector.h"

namespace {

using namespace buttonstest;
using bvk::CParamGroupSelector;
using bvk::CSelectorGroupMinimal;

// A control array that records each "popup-result" as "<index> <object-value-string>
// <is-internal>".
class CRecordingArray : public bvk::CControlArray, public linktest::TakeLog {
 public:
  [[nodiscard]] CError* onPopupResult(CAttrMap& p) override {
    auto text = [&](const char* name) {
      bvk::CAttrValue* v = p.findValue(name);
      return v ? uiparamtest::str(v->toText()) : std::string("-");
    };
    log.push_back(text("index") + " " + text("object-value-string") + " " + text("is-internal"));
    return nullptr;
  }
};

class GroupMinimal : public ButtonsTest {
 protected:
  GroupMinimal() {
    static bool done = false;
    if (!done) {
      done = true;
      static bvk::CObjectClassInfo info;
      bvk::CControlArray::regAttrs(info);
      CError::destroy(
          CObject::registerCreator(CString("test:recording-array"), bvk::createObjectOf<CRecordingArray>, &info));
    }
    groups = list("groups", {"Main;1", "Side;3"});
    channels = list("channels", {"1", "2"});
    groupSel = editor->make<CParamGroupSelector>(Node{"ui:param-group-selector", "groupsel", {{"group-index", "2"}}, {}});
  }
  CSelectorGroupMinimal* make(Attrs more = {}) {
    Attrs attrs = {{"is-root-view", "true"},
                   {"audio-channel-list", "ui.channels"},
                   {"audio-group-list", "ui.groups"},
                   {"group-selector", "ui.groupsel"},
                   {"value-selector", ".value-selector"},
                   {"hint", "Channel group selector. Channels in the current group: %s"}};
    for (const auto& m : more)
      for (auto& a : attrs)
        if (a.first == m.first) a.second = m.second;
    auto* s = editor->make<CSelectorGroupMinimal>(
        Node{"ui:selector-group-minimal2", "minimal", attrs,
             {Node{"test:recording-array", "value-selector", {{"object-tag", "test-item"}, {"object-count", "0"}}, {}}}});
    array = s ? dynamic_cast<CRecordingArray*>(s->findObject(CString(".value-selector"))) : nullptr;
    return s;
  }
  [[nodiscard]] CError* result(CSelectorGroupMinimal* s, const char* text, bool internal) {
    CAttrMap p = params({{"object-value-string", text}, {"is-internal", internal ? "1" : "0"}});
    return s->runEvent(CString("popup-result"), p);
  }
  bvk::CValueList* groups = nullptr;
  bvk::CValueList* channels = nullptr;
  CParamGroupSelector* groupSel = nullptr;
  CRecordingArray* array = nullptr;
};

TEST_F(GroupMinimal, TheControlArrayShowsTheGroupsListIndexOnlyOnAChange) {
  ASSERT_NE(groupSel, nullptr);
  CSelectorGroupMinimal* s = make();
  ASSERT_TRUE(s && array);
  EXPECT_EQ(array->take(), (std::vector<std::string>{"1 ;2 1"}));
  ASSERT_EQ(nullptr, s->runEventNoParams(CString("update")));
  EXPECT_TRUE(array->take().empty());
  // A group the list does not name shows the first item.
  ASSERT_EQ(nullptr, groupSel->setSelectedGroup(1));
  EXPECT_EQ(array->take(), (std::vector<std::string>{"0 ;1 1"}));
  ASSERT_EQ(nullptr, groupSel->setSelectedGroup(0));
  EXPECT_EQ(array->take(), (std::vector<std::string>{"0 ;0 1"}));
  // The list changes and the group moves in it.
  setItems(groups, {"Other;5", "Main;1", "Side;3"});
  EXPECT_EQ(array->take(), (std::vector<std::string>{"1 ;0 1"}));
}

TEST_F(GroupMinimal, APickedGroupGoesToTheGroupSelectorUnlessInternal) {
  CSelectorGroupMinimal* s = make();
  ASSERT_TRUE(s && array);
  array->take();
  ASSERT_EQ(nullptr, result(s, ";1", true));
  EXPECT_EQ(groupSel->getSelectedGroup(), 2);
  ASSERT_EQ(nullptr, result(s, "Main;1", false));
  EXPECT_EQ(groupSel->getSelectedGroup(), 0);
  // The internal result showed group 0 already; the picked one needs no new result.
  EXPECT_EQ(array->take(), (std::vector<std::string>{"0 ;0 1"}));
}

TEST_F(GroupMinimal, TheHintListsTheGroupsChannels) {
  CSelectorGroupMinimal* s = make();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(attr(s, "hint"), "Channel group selector. Channels in the current group: 1, 2");
  setItems(channels, {});
  EXPECT_EQ(attr(s, "hint"), "Channel group selector. Channels in the current group: N/A");
}

TEST_F(GroupMinimal, WithoutItsGroupListOrGroupSelectorItDoesNothing) {
  for (const char* missing : {"audio-group-list", "group-selector"}) {
    CSelectorGroupMinimal* s = make({{missing, "ui.nothing-here"}});
    ASSERT_TRUE(s && array) << missing;
    EXPECT_TRUE(array->take().empty()) << missing;
    ASSERT_EQ(nullptr, s->runEventNoParams(CString("update"))) << missing;
    ASSERT_EQ(nullptr, result(s, ";1", false)) << missing;
    EXPECT_TRUE(array->take().empty()) << missing;
    EXPECT_EQ(groupSel->getSelectedGroup(), 2) << missing;
    CObject::destroyTree(s);
  }
}

}  // namespace
