// The parameter group controller against the audio side of a plug-in instance: a group
// copy and a group reset are one undo step each, titled with the group names.
#include "UI/Controls/CParamGroupController.h"
#include "UI/Params/CParamGroupSelector.h"
#include "uiparam/UIParamTestSupport.h"

namespace {

using namespace uiparamtest;
using bvk::CParamGroupController;
using bvk::CParamGroupSelector;
using Strings = std::vector<std::string>;
using Attrs = std::vector<std::pair<std::string, std::string>>;

Node groupBridgeChild(const std::string& name, const std::string& bridge) {
  return Node{"core:object", name, {{"bridge", bridge}}, {}};
}

class GroupControl : public UIParamTest {
 protected:
  GroupControl() {
    selector = editor->make<CParamGroupSelector>(
        Node{"ui:param-group-selector",
             "sel",
             {{"interface-client", "ui.interface-client"}},
             {uiParam("ui-param-group", {{"bridge", "ui.selected-group-bridge"}})}});
  }
  CParamGroupController* controller(const std::string& name, Attrs attrs, std::vector<Node> kids,
                                    const std::string& client = "ui.interface-client") {
    attrs.emplace_back("interface-client", client);
    attrs.emplace_back("group-selector", "ui.sel");
    return editor->make<CParamGroupController>(
        Node{"ui:param-group-controller", name, std::move(attrs), std::move(kids)});
  }
  void names(const Strings& groupNames) {
    for (size_t i = 0; i < groupNames.size(); ++i)
      editor->bridge("group-names")->setValueText(0, static_cast<int32_t>(i), 0, CString(groupNames[i].c_str()));
    editor->poll();
  }
  void show(int32_t group) {
    Err err(selector->setSelectedGroup(group));
    EXPECT_FALSE(err.failed()) << err.all();
    editor->poll();
    EXPECT_EQ(selector->getSelectedGroup(), group);
  }
  [[nodiscard]] CError* copyFrom(CObject* ctl, const char* text) {
    CAttrMap params;
    params.findOrAdd("text")->setText(CString(text));
    return ctl->runEvent(CString("copy-group-from"), params);
  }

  CParamGroupSelector* selector = nullptr;
};

TEST_F(GroupControl, CopyIntoTheShownGroupIsOneUndoStep) {
  names({"Drums", "Bass", "Keys"});
  CParamGroupController* ctl =
      controller("ctl", {}, {groupBridgeChild("b1", "ui.bands-bridge"), groupBridgeChild("b2", "ui.gain-bridge"),
                             groupBridgeChild("b3", "ui.no-such-bridge"), groupBridgeChild("b4", "ui.mono-bridge")});
  ASSERT_NE(ctl, nullptr);
  EXPECT_EQ(ctl->bridges.getCount(), 4);
  show(2);
  plugin.write("bands", {7, 8}, 1);
  plugin.write("gain", {-12}, 1);
  plugin.write("gain", {-3}, 2);
  // The bridges copy what they were last told.
  editor->poll();
  const size_t before = plugin.history().size();

  Err err(copyFrom(ctl, "Bass;2"));
  EXPECT_FALSE(err.failed()) << err.all();
  EXPECT_EQ(plugin.values("bands", 2), (std::vector<double>{7, 8}));
  EXPECT_EQ(plugin.values("gain", 2), std::vector<double>{-12});
  Strings steps = plugin.history();
  ASSERT_EQ(steps.size(), before + 1);
  EXPECT_EQ(steps.back(), "Group Bass to Keys copy");

  // Undoing the one step restores both parameters of the target group.
  editor->poll();
  editor->client->setUndoHistoryPos(static_cast<uint32_t>(before));
  EXPECT_EQ(plugin.values("gain", 2), std::vector<double>{-3});
  EXPECT_NE(plugin.values("bands", 2), (std::vector<double>{7, 8}));

  // With a "title", and with numbers once the groups have no names of their own.
  CParamGroupController* eq = controller("eq", {{"title", "EQ"}}, {groupBridgeChild("b1", "ui.gain-bridge")});
  Err again(copyFrom(eq, "x;1"));
  EXPECT_EQ(plugin.history().back(), "Group Drums to Keys copy (EQ)");
}

TEST_F(GroupControl, TextsThatCopyNothing) {
  CParamGroupController* ctl = controller("ctl", {}, {groupBridgeChild("b1", "ui.bands-bridge")});
  show(2);
  editor->sent();
  // No positive group number, or the shown group itself: no undo step is opened.
  for (const char* text : {"Bass;", "Bass", "0", "-2", "Keys;3", "3", ""}) {
    Err err(copyFrom(ctl, text));
    EXPECT_FALSE(err.failed()) << err.all();
    EXPECT_TRUE(editor->sent().empty()) << text;
  }
  // The last number after the last ';' counts; a plain number is a group.
  struct Case {
    const char* text;
    int32_t number;
  } cases[] = {{"Bass;2", 2}, {"2", 2}, {"a;b;4", 4}, {"Bass;", 0}, {"Bass", 0}, {"0", 0}, {"x;0x10", 16}};
  for (const Case& c : cases) EXPECT_EQ(CParamGroupController::parseGroupNumber(CString(c.text)), c.number) << c.text;
  // "group-change" is accepted and changes nothing.
  Err change(ctl->runEventNoParams(CString("group-change")));
  EXPECT_FALSE(change.failed());
  EXPECT_TRUE(editor->sent().empty());
}

TEST_F(GroupControl, ResetOfTheShownGroupIsOneUndoStep) {
  CParamGroupController* ctl = controller("ctl", {}, {groupBridgeChild("b1", "ui.gain-bridge"), groupBridgeChild("b2", "ui.level-bridge")});
  show(1);
  plugin.write("gain", {-30}, 1);
  plugin.write("level", {-5}, 1);
  plugin.write("gain", {-40}, 0);
  const size_t before = plugin.history().size();
  Err err(ctl->runEventNoParams(CString("reset-group")));
  EXPECT_FALSE(err.failed()) << err.all();
  // A whole group reset leaves the group on its defaults (no values of its own).
  EXPECT_EQ(plugin.values("gain", 1), std::vector<double>{});
  EXPECT_EQ(plugin.values("level", 1), std::vector<double>{});
  EXPECT_EQ(plugin.values("gain", 0), std::vector<double>{-40});
  ASSERT_EQ(plugin.history().size(), before + 1);
  EXPECT_EQ(plugin.history().back(), "Group Side reset");

  // A second client without group names gives the numbers: "EQ (1) reset".
  editor->make<linktest::RecordingConnector>(
      Node{"test:link-connector", "connector2", {{"base-connector", "plugin.base-connector"}, {"timer-tag", "poll-timer"}}, {}});
  editor->make<CObject>(Node{"audio:interface-client", "client2", {{"client-connector", "ui.connector2"}}, {}});
  show(0);
  CParamGroupController* eq = controller("eq", {{"title", "EQ"}}, {groupBridgeChild("b1", "ui.gain-bridge")}, "ui.client2");
  Err reset(eq->runEventNoParams(CString("reset-group")));
  EXPECT_FALSE(reset.failed()) << reset.all();
  EXPECT_EQ(plugin.history().back(), "EQ (1) reset");
  EXPECT_EQ(plugin.values("gain", 0), std::vector<double>{0});
}

TEST_F(GroupControl, BridgesOfAnotherControllerJoinAtTheirChildsPlace) {
  CParamGroupController* inner = controller("inner", {}, {groupBridgeChild("b1", "ui.gain-bridge"), groupBridgeChild("b2", "ui.level-bridge")});
  CParamGroupController* outer = controller(
      "outer", {},
      {groupBridgeChild("b0", "ui.bands-bridge"), Node{"core:object", "take", {{"object", "^inner"}}, {}},
       Node{"core:object", "nothing", {}, {}}, Node{"core:object", "wrong", {{"object", "^sel"}}, {}},
       groupBridgeChild("b3", "ui.pairs-bridge")});
  ASSERT_NE(inner, nullptr);
  ASSERT_NE(outer, nullptr);
  Strings order;
  for (int32_t i = 0; i < outer->bridges.getCount(); ++i) {
    CParamBridge* b = outer->bridges[i]->resolve();
    order.push_back(b ? str(b->getShortName()) : "?");
  }
  EXPECT_EQ(order, (Strings{"bands-bridge", "gain-bridge", "level-bridge", "pairs-bridge"}));

  // With no bridge resolving, the step is still opened and closed with its title.
  CParamGroupController* none = controller("none", {}, {groupBridgeChild("b1", "ui.missing-bridge")});
  show(1);
  editor->sent();
  const size_t before = plugin.history().size();
  Err err(none->runEventNoParams(CString("reset-group")));
  EXPECT_FALSE(err.failed()) << err.all();
  EXPECT_EQ(editor->sent(), (Strings{"create-undo-data", "submit-undo-data"}));
  EXPECT_LE(plugin.history().size(), before + 1);
}

}  // namespace
