// The instance preset selector: the session list's current name in the read-out, the
// program steps and renames it asks the audio side for.
#include "UI/Presets/CInstancePresetSelector.h"
#include "uiparam/UIParamTestSupport.h"

namespace {

using namespace uiparamtest;
using bvk::CInstancePresetSelector;
using linktest::Msg;
using paramtest::Bytes;
using Strings = std::vector<std::string>;

bvk::CStringArray instanceNames(const Strings& names) {
  bvk::CStringArray out;
  for (const std::string& n : names) out.addCopy(CString(n.c_str()));
  return out;
}

class InstanceSelector : public UIParamTest {
 protected:
  InstanceSelector() {
    selector = editor->make<CInstancePresetSelector>(Node{"ui:instance-preset-selector",
                                                          "selector",
                                                          {{"is-root-view", "true"},
                                                           {"interface-client", "ui.interface-client"},
                                                           {"param-registry", "plugin.param-registry"},
                                                           {"preset-name-readout", ".preset-name.readout"}},
                                                          {Node{"core:object",
                                                                "preset-name",
                                                                {},
                                                                {Node{"core:object", "readout", {}, {}}}}}});
    readout = selector ? selector->findObject(CString(".preset-name.readout")) : nullptr;
  }
  // The session list as the audio side would report it.
  void session(const Strings& names, int32_t current, bool factory = false) {
    selector->onRegistryUpdate(factory, CString("97d2"), instanceNames(names), current);
  }
  std::string shown() { return str(readout->getAttrString("title")); }
  std::vector<Bytes> sent() { return editor->recorder->takeSent(); }

  CInstancePresetSelector* selector = nullptr;
  CObject* readout = nullptr;
};

TEST_F(InstanceSelector, ShowsTheCurrentNameWithoutItsTag) {
  ASSERT_NE(readout, nullptr);
  EXPECT_NE(selector->listenerId, CInstancePresetSelector::notListening);
  session({"97d2:Default", "Plain", "97d2:a:b"}, 0);
  EXPECT_EQ(shown(), "Default");
  session({"97d2:Default", "Plain", "97d2:a:b"}, 1);
  EXPECT_EQ(shown(), "Plain");
  session({"97d2:Default", "Plain", "97d2:a:b"}, 2);
  EXPECT_EQ(shown(), "a:b");
  // A factory list does not change the shown name; no current program shows nothing.
  session({"97d2:Factory"}, 0, true);
  EXPECT_EQ(shown(), "a:b");
  session({"97d2:Default"}, -1);
  EXPECT_EQ(shown(), "");
  session({"97d2:Default"}, 5);
  EXPECT_EQ(shown(), "");
}

TEST_F(InstanceSelector, StepsWrapAtBothEnds) {
  const uint32_t id = selector->listenerId;
  struct Case {
    int32_t current;
    const char* event;
    uint32_t target;
  } cases[] = {{4, "next-preset", 0}, {0, "prev-preset", 4}, {2, "next-preset", 3},
               {2, "prev-preset", 1}, {-1, "next-preset", 0}, {-1, "prev-preset", 4}};
  for (const Case& c : cases) {
    session({"a", "b", "c", "d", "e"}, c.current);
    sent();
    Err err(selector->runEventNoParams(CString(c.event)));
    EXPECT_FALSE(err.failed()) << err.all();
    EXPECT_EQ(sent(), std::vector<Bytes>{Msg("set-current-program").u(id).u(c.target).b})
        << c.current << " " << c.event;
  }
  // The step changes nothing itself.
  EXPECT_EQ(selector->currentIndex, -1);
  // No programs: nothing is asked.
  session({}, -1);
  sent();
  Err err(selector->runEventNoParams(CString("next-preset")));
  EXPECT_TRUE(sent().empty());
}

TEST_F(InstanceSelector, AnEditedNameRenamesTheCurrentProgram) {
  const uint32_t id = selector->listenerId;
  session({"97d2:Default", "97d2:Two"}, 1);
  sent();
  Err title(readout->setAttrString(CString("title"), CString("Lead Vox"), true));
  Err edit(readout->sendEventNoParams(CString("text-changed"), 0));
  EXPECT_FALSE(edit.failed()) << edit.all();
  EXPECT_EQ(sent(), std::vector<Bytes>{Msg("rename-preset").u(id).u(1).s("Lead Vox").b});
  // The shown name changes with the audio side's answer only.
  EXPECT_EQ(str(*selector->getPresetNames()[1]), "97d2:Two");
  // Without a current program nothing is sent.
  session({"97d2:Default"}, -1);
  sent();
  Err again(readout->sendEventNoParams(CString("text-changed"), 0));
  EXPECT_TRUE(sent().empty());
  // Release stops listening.
  CObject::destroyTree(selector);
  const std::vector<Bytes> last = sent();
  ASSERT_EQ(last.size(), 1u);
  EXPECT_EQ(last[0], Msg("unlisten-registry").u(id).b);
}

}  // namespace
