// The plug-in control: commands only with a listener id, the stored default preset
// sent on registration and after every save of it to every open editor, and a damaged
// stored default that keeps the previous one.
#include <algorithm>

#include "ButtonsTestSupport.h"

#include "Audio/Params/CAudioPreset.h"
#include "Core/Streams/CWriteSeqBuffer.h"
#include "Core/System/CAppData.h"
#include "UI/Params/CPluginControl.h"

namespace {

using namespace buttonstest;
using bvk::CPluginControl;

void storeDefaultPreset(const char* name) {
  bvk::CAudioPreset preset;
  preset.name = CString(name);
  bvk::CWriteSeqBuffer buffer;
  EXPECT_EQ(nullptr, preset.save(buffer));
  bvk::CByteArray bytes;
  buffer.moveTo(bytes);
  bvk::appDataLocal->saveItem(CString("default-preset"), bytes, nullptr, bvk::CAppData::tagPresets);
}

long countOf(const std::vector<std::string>& v, const char* s) { return std::count(v.begin(), v.end(), s); }

class PluginControl : public ButtonsTest {
 protected:
  CPluginControl* control(uiparamtest::Editor& e, bool withRegistry) {
    Attrs attrs = {{"interface-client", "ui.interface-client"}};
    if (withRegistry) attrs.push_back({"param-registry", "plugin.param-registry"});
    return e.make<CPluginControl>(Node{"ui:plugin-control", "plugin-control", attrs, {}});
  }
  std::vector<std::string> commands(CPluginControl* c) {
    for (const char* e : {"on-ab", "on-copy", "on-reset"}) EXPECT_EQ(nullptr, c->runEventNoParams(CString(e)));
    return editor->sent();
  }
};

TEST_F(PluginControl, CommandsGoOutOnlyWithAListenerId) {
  CPluginControl* quiet = control(*editor, false);
  ASSERT_NE(quiet, nullptr);
  EXPECT_EQ(quiet->listenerId, CPluginControl::noListener);
  EXPECT_TRUE(commands(quiet).empty());
  CObject::destroyTree(quiet);
  CPluginControl* listening = control(*editor, true);
  ASSERT_NE(listening, nullptr);
  // Nothing is stored: registering sends no default preset.
  EXPECT_EQ(editor->sent(), (std::vector<std::string>{"listen-registry"}));
  EXPECT_EQ(commands(listening),
            (std::vector<std::string>{"exchange-shadow-preset", "update-shadow-preset", "activate-default-preset"}));
}

TEST_F(PluginControl, TheStoredDefaultPresetReachesEveryOpenEditor) {
  storeDefaultPreset("a:First");
  CPluginControl* first = control(*editor, true);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(editor->sent(), (std::vector<std::string>{"listen-registry", "set-default-preset"}));
  EXPECT_EQ(uiparamtest::str(first->defaultPreset->name), "a:First");
  uiparamtest::Editor other(plugin);
  other.sent();
  CPluginControl* second = control(other, true);
  ASSERT_NE(second, nullptr);
  other.sent();
  storeDefaultPreset("b:Second");
  // The settings listener only posts; the work runs on the main loop.
  EXPECT_TRUE(editor->sent().empty());
  pump.runPending();
  EXPECT_EQ(countOf(editor->sent(), "set-default-preset"), 1);
  EXPECT_EQ(countOf(other.sent(), "set-default-preset"), 1);
  EXPECT_EQ(uiparamtest::str(second->defaultPreset->name), "b:Second");
  CObject::destroyTree(second);
}

TEST_F(PluginControl, ADamagedStoredDefaultKeepsThePreviousOne) {
  storeDefaultPreset("a:Kept");
  CPluginControl* c = control(*editor, true);
  ASSERT_NE(c, nullptr);
  editor->sent();
  bvk::CByteArray damaged;
  const uint8_t bytes[] = {0xFF, 0xFF, 0xFF, 0x7F, 1, 2};
  damaged.assign(bytes, sizeof bytes);
  bvk::appDataLocal->saveItem(CString("default-preset"), damaged, nullptr, bvk::CAppData::tagPresets);
  pump.runPending();
  EXPECT_TRUE(c->defaultPresetLoaded);
  EXPECT_EQ(uiparamtest::str(c->defaultPreset->name), "a:Kept");
  EXPECT_EQ(editor->sent(), (std::vector<std::string>{"set-default-preset"}));
}

}  // namespace
