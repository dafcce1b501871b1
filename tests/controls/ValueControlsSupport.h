// The fixture of the value-control tests (on support/EditorParamFixture.h): the shared
// tree with "ValueControls.xml" (embedded as valueControlsResources, with the compiled
// image sets), the plug-in instance of "value-plugin", and an editor root whose "ui" is
// made from "value-editor" (window shared data, the tests' palette, global settings, the
// interface client and its connector, bridges, the group selector, the image sets).
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Audio/Link/CAudioInterfaceBase.h"
#include "Audio/Link/CAudioInterfaceClient.h"
#include "Audio/Link/CParamInterfaceUni.h"
#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Core/Streams/CMemoryReader.h"
#include "Platform/CMainLoop.h"
#include "Platform/CPlatformWindowOffscreen.h"
#include "UI/Controls/CUIParamController.h"
#include "UI/Controls/Knobs/CKnob.h"
#include "UI/Controls/Knobs/CSimpleSlider.h"
#include "UI/Controls/Readouts/CMultiChangeDisplay.h"
#include "UI/Params/CParamBridge.h"
#include "UI/Params/CUIParam.h"
#include "UI/Windows/CGlobalSettings.h"
#include "UI/Windows/CWindowRenderer.h"
#include "UI/Windows/CWindowSharedData.h"
#include "shell/LinkTestSupport.h"
#include "support/EditorParamFixture.h"
#include "view/ViewTestSupport.h"

namespace bvk {
extern const CResourceTableEntry valueControlsResources[];
}

namespace valuetest {

using bvk::CAttrMap;
using bvk::CError;
using bvk::CKnob;
using bvk::CObject;
using bvk::CSimpleSlider;
using bvk::CString;
using bvk::CUIParam;
using bvk::CUIParamController;
using bvk::CView;
using bvk::CWindowRenderer;
using paramtest::Err;
using paramtest::str;
using viewtest::placed;
using viewtest::TreeNode;
using Attrs = std::vector<std::pair<std::string, std::string>>;

// "test:change-counter": counts the "param-change" events of the bridge named by its
// "bridge" attribute.
class ChangeCounter : public CObject {
 public:
  int count = 0;
  [[nodiscard]] CError* initChilds() override {
    if (CError* err = CObject::initChilds()) return err;
    if (CObject* bridge = findObject(CString(getAttrString("bridge")))) {
      listenObject(bridge->getFullName(), CString("param-change"), CString("count"));
    }
    return nullptr;
  }
  [[nodiscard]] CError* onCount() {
    ++count;
    return nullptr;
  }
  static void regAttrs(bvk::CObjectClassInfo& info) {
    CObject::regAttrs(info);
    BVK_REG_EVENT(info, "count", ChangeCounter, onCount);
  }
};

inline void registerValueControlClasses() {
  static bool done = false;
  if (done) return;
  done = true;
  viewtest::registerClasses();
  bvk::CResourceReader::registerTable(bvk::valueControlsResources);
  static const bvk::CObjectFactoryEntry table[] = {
      {"test:change-counter", bvk::createObjectOf<ChangeCounter>, ChangeCounter::regAttrs},
      {"", nullptr, nullptr},
  };
  CError* err = bvk::CApplication::registerFactoryTable(table);
  EXPECT_EQ(err, nullptr) << str(CError::toString(err));
  CError::destroy(err);
}

// The parameters of the fixture below "plugin.modMain.".
inline const std::vector<const char*>& valueControlParams() {
  static const std::vector<const char*> names = {"gain", "trim",  "balance",  "mix",
                                                 "steps", "bands", "show-all", "group-names"};
  return names;
}

// ---- outlines ---------------------------------------------------------------------------

// The binding children of a control: its "ui-param" on the bridge (following the group
// selector) and its controller (vertical, sensitivity 1, undo through the interface
// client, multi-group edits through "ui.groups").
inline std::vector<TreeNode> bindingChildren(const std::string& bridge, Attrs param = {}, Attrs controller = {}) {
  Attrs p = {{"bridge", "ui." + bridge + "-bridge"}, {"group-selector", "ui.group-selector"}};
  p.insert(p.end(), param.begin(), param.end());
  Attrs c = {{"ui-param", "^ui-param"},          {"interface-client", "ui.interface-client"},
             {"is-vertical", "true"},            {"sensitivity", "1"},
             {"active-audio-groups", "ui.groups"}, {"timer-tag", "controller-timer"}};
  c.insert(c.end(), controller.begin(), controller.end());
  return {TreeNode{"ui:ui-param", "ui-param", p, {}}, TreeNode{"ui:ui-param-controller", "ui-param-controller", c, {}}};
}

// A knob of w x h at (x, y) on a bridge: centre in the middle, inner radius a quarter and
// outer radius half of the width; it keeps the pointer from the press to the release.
inline TreeNode knobNode(const char* name, int x, int y, int w, int h, const std::string& bridge, Attrs more = {},
                         Attrs param = {}, Attrs controller = {}, std::vector<TreeNode> extra = {}) {
  Attrs a = {{"image-set", "ui.knob-strip"}, {"image-set-range", "Knob"}, {"center-x", "0.5"}, {"center-y", "0.5"},
             {"inner-radius", "0.25"},       {"outer-radius", "0.5"},    {"is-intercepting", "true"}};
  a.insert(a.end(), more.begin(), more.end());
  std::vector<TreeNode> kids = bindingChildren(bridge, param, controller);
  for (TreeNode& e : extra) kids.push_back(std::move(e));
  return placed("ui:knob", name, x, y, w, h, a, std::move(kids));
}

// A knob inside a frame of its own ("<frame>.knob-base"), as linked knobs name them.
inline TreeNode knobFrame(const char* frame, int x, int y, int size, const std::string& bridge, Attrs more = {}) {
  TreeNode knob = knobNode("knob-base", 0, 0, size, size, bridge, std::move(more));
  return placed("ui:view", frame, x, y, size, size, {}, {std::move(knob)});
}

// ---- the fixture ------------------------------------------------------------------------

class ValueControlsTest : public tarnotest::EditorParamFixture {
 protected:
  bvk::CWindowSharedData* sharedData = nullptr;
  bvk::CGlobalSettings* settings = nullptr;
  viewtest::CTestPalette* palette = nullptr;

  void SetUp() override {
    registerValueControlClasses();
    openEditor("ValueControls.xml", "value-plugin", valueControlParams(), "value-editor");
    if (HasFatalFailure()) return;
    sharedData = dynamic_cast<bvk::CWindowSharedData*>(ui->findObject(CString(".window-shared-data")));
    settings = dynamic_cast<bvk::CGlobalSettings*>(ui->findObject(CString(".global-settings")));
    palette = dynamic_cast<viewtest::CTestPalette*>(ui->findObject(CString(".palette")));
    ASSERT_NE(sharedData, nullptr);
    ASSERT_NE(settings, nullptr);
    ASSERT_NE(palette, nullptr);
    poll();
    pump.runPending();
  }

  // ---- the audio side -------------------------------------------------------------------
  // A stored value (group, element).
  double stored(const std::string& name, int32_t group = 0, int32_t element = 0) const {
    return param(name)->values.readValue(group, element, 0);
  }
  // The undo history's step titles (without the initial state).
  std::vector<std::string> history() { return audio->history(); }

  // ---- input at window points (the window's origin off) -----------------------------------
  // Press at (x, y), move by (dx, dy) in steps, release there.
  void drag(double x, double y, double dx, double dy, int steps = 4, uint32_t modifiers = 0,
            int32_t button = bvk::platformButtonLeft) {
    system.setModifiers(modifiers);
    move(x, y);
    press(x, y, button);
    for (int i = 1; i <= steps; ++i) move(x + dx * i / steps, y + dy * i / steps);
    release(x + dx, y + dy, button);
    system.setModifiers(0);
  }
  // One screen of 1920 x 1080 points at a backing scale (before the window opens).
  void useBackingScale(double scale) {
    bvk::CPlatformScreen screen;
    screen.frame = bvk::CPlatformRect{0, 0, 1920, 1080};
    screen.workArea = screen.frame;
    screen.backingScale = scale;
    system.setScreens({screen});
  }
  // Runs an event on an object with parameters.
  [[nodiscard]] static CError* run(CObject* o, const char* event, Attrs params) {
    CAttrMap map;
    for (const auto& p : params) map.findOrAdd(p.first.c_str())->setText(CString(p.second.c_str()));
    return o->runEvent(CString(event), map);
  }
  // Normalised value of a ui-param's element in a group (-1: its own).
  static double norm(CUIParam* p, int32_t element = 0, int32_t group = -1) {
    double t[4];
    p->getNormalizedValues(element, group, t);
    return t[0];
  }
  static CUIParam* uiParamOf(CView* control) {
    return dynamic_cast<CUIParam*>(control->findObject(CString(".ui-param")));
  }
  static CUIParamController* controllerOf(CView* control) {
    return dynamic_cast<CUIParamController*>(control->findObject(CString(".ui-param-controller")));
  }
};

}  // namespace valuetest
