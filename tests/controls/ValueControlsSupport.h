// The fixture of the value-control tests: the shared tree with "ValueControls.xml"
// (embedded as valueControlsResources, with the compiled image sets), one plug-in
// instance in an audio-side root of its own, an editor root whose "ui" is made from
// "value-editor" (window shared data, the tests' palette, global settings, the
// interface client and its connector, bridges, the group selector, the image sets),
// the off-screen window system on the pump's clock, and windows built from outlines
// under "ui". Input goes in as the window system's native events, at window points.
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
#include "UI/Controls/CKnob.h"
#include "UI/Controls/CMultiChangeDisplay.h"
#include "UI/Controls/CSimpleSlider.h"
#include "UI/Controls/CUIParamController.h"
#include "UI/Params/CParamBridge.h"
#include "UI/Params/CUIParam.h"
#include "UI/Windows/CGlobalSettings.h"
#include "UI/Windows/CWindowRenderer.h"
#include "UI/Windows/CWindowSharedData.h"
#include "shell/LinkTestSupport.h"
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
  CError* initChilds() override {
    if (CError* err = CObject::initChilds()) return err;
    if (CObject* bridge = findObject(CString(getAttrString("bridge")))) {
      listenObject(bridge->getFullName(), CString("param-change"), CString("count"));
    }
    return nullptr;
  }
  CError* onCount() {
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

class ValueControlsTest : public ::testing::Test {
 protected:
  bvk::CMainLoopPump pump;
  bvk::CPlatformWindowSystemOffscreen system;
  bvk::CPlatformWindowSystem* previousSystem = nullptr;
  std::unique_ptr<paramtest::SharedTree> tree;
  CObject* audioRoot = nullptr;
  CObject* plugin = nullptr;
  bvk::CAudioParamCollector* collector = nullptr;
  bvk::CAudioInterfaceBase* base = nullptr;
  linktest::Provider provider;
  CObject* root = nullptr;
  CObject* ui = nullptr;
  bvk::CParamInterfaceClientConnectorUni* connector = nullptr;
  bvk::CWindowSharedData* sharedData = nullptr;
  bvk::CGlobalSettings* settings = nullptr;
  viewtest::CTestPalette* palette = nullptr;

  void SetUp() override {
    registerValueControlClasses();
    ASSERT_TRUE(pump.attach());
    system.followClock(&pump);
    previousSystem = bvk::CPlatformWindowSystem::setCurrent(&system);
    tree = std::make_unique<paramtest::SharedTree>("ValueControls.xml");
    audioRoot = linktest::newRoot();
    Err made(audioRoot->createChild(plugin, CString("value-plugin"), CString("plugin"), true, nullptr, nullptr));
    ASSERT_FALSE(made.failed()) << made.all();
    collector = dynamic_cast<bvk::CAudioParamCollector*>(plugin->findObject(CString(".param-collector")));
    base = dynamic_cast<bvk::CAudioInterfaceBase*>(plugin->findObject(CString(".interface-base")));
    ASSERT_NE(collector, nullptr);
    ASSERT_NE(base, nullptr);
    provider.groups = 2;
    base->setDataProvider(&provider);
    bvk::CArray<bvk::CAudioParamDefRemap*> remaps;
    bvk::CAudioParamDefRemap pair{CString("plugin"), CString("audio")};
    remaps.append(&pair);
    bvk::CParamUpdateContext now;
    now.applyNow = 1;
    for (const char* name : valueControlParams()) ASSERT_TRUE(param(name)->bindDefinition(remaps, nullptr, now)) << name;
    collector->bindParams();
    collector->applyQueuedChanges();

    root = linktest::newRoot();
    Err pointer(root->setAttrPointer(CString("BaseConnectorRootPtr"), &audioRoot, true));
    ASSERT_FALSE(pointer.failed()) << pointer.all();
    Err editor(root->createChild(ui, CString("value-editor"), CString("ui"), true, nullptr, nullptr));
    ASSERT_FALSE(editor.failed()) << editor.all();
    connector = dynamic_cast<bvk::CParamInterfaceClientConnectorUni*>(ui->findObject(CString(".connector")));
    sharedData = dynamic_cast<bvk::CWindowSharedData*>(ui->findObject(CString(".window-shared-data")));
    settings = dynamic_cast<bvk::CGlobalSettings*>(ui->findObject(CString(".global-settings")));
    palette = dynamic_cast<viewtest::CTestPalette*>(ui->findObject(CString(".palette")));
    ASSERT_NE(connector, nullptr);
    ASSERT_NE(sharedData, nullptr);
    ASSERT_NE(settings, nullptr);
    ASSERT_NE(palette, nullptr);
    poll();
    pump.runPending();
  }

  void TearDown() override {
    if (root) CObject::destroyTree(root);
    root = nullptr;
    pump.runPending();
    if (base) base->setDataProvider(nullptr);
    if (audioRoot) CObject::destroyTree(audioRoot);
    tree.reset();
    bvk::CPlatformWindowSystem::setCurrent(previousSystem);
    pump.detach();
  }

  // ---- the audio side -------------------------------------------------------------------
  bvk::CAudioParam* param(const std::string& name) const {
    return collector->getParam(CString(("plugin.modMain." + name).c_str()));
  }
  // A stored value (group, element).
  double stored(const std::string& name, int32_t group = 0, int32_t element = 0) const {
    return param(name)->values.readValue(group, element, 0);
  }
  // Writes values as the host would; the editor hears of it at the next poll.
  void write(const std::string& name, const std::vector<double>& v, uint32_t group = 0) {
    bvk::CAudioParam* p = param(name);
    bvk::CParamLock lock(p, nullptr);
    for (size_t k = 0; k < v.size(); ++k)
      p->writeElement(group, static_cast<int32_t>(k), v[k], nullptr, &lock, bvk::CParamUpdateContext());
  }
  void poll() {
    Err err(connector->poll());
    EXPECT_FALSE(err.failed()) << err.all();
  }
  // The undo history's step titles (without the initial state).
  std::vector<std::string> history() {
    bvk::CStringArray titles;
    int32_t position = 0;
    base->getStepTitles(titles, position);
    std::vector<std::string> out;
    for (int32_t i = 1; i < titles.count; ++i) out.push_back(str(*titles[i]));
    return out;
  }

  // ---- windows ----------------------------------------------------------------------------
  static TreeNode rendererNode() {
    return TreeNode{"ui:window-renderer",
                    "window",
                    {{"is-main-window", "true"}},
                    {TreeNode{"ui:update-timer", "render-timer", {{"fps", "60"}}, {}},
                     TreeNode{"ui:interval-timer", "update-actual-pos-timer", {{"interval", "0.5"}}, {}}}};
  }
  // The window "ui.<name>" (a root view of w x h design units, asked for at (x, y) of the
  // screen) with its first frame delivered.
  CWindowRenderer* openWindow(const std::string& name, int w, int h, std::vector<TreeNode> children, int x = 100,
                              int y = 100) {
    Attrs attrs = {{"is-root-view", "true"},
                   {"width", std::to_string(w)},
                   {"height", std::to_string(h)},
                   {"window-x", std::to_string(x)},
                   {"window-y", std::to_string(y)}};
    children.insert(children.begin(), rendererNode());
    CObject* view = nullptr;
    Err e(viewtest::build(ui, TreeNode{"ui:view", name, attrs, std::move(children)}, &view));
    EXPECT_FALSE(e.failed()) << e.all();
    pump.runPending();
    window = view ? dynamic_cast<CWindowRenderer*>(view->findObject(CString(".window"))) : nullptr;
    // Where the window system placed the window.
    originX = x;
    originY = y;
    if (window) {
      Err placed(window->updateActualPos(true));
      EXPECT_FALSE(placed.failed()) << placed.all();
      originX = window->actualX;
      originY = window->actualY;
    }
    return window;
  }
  CWindowRenderer* window = nullptr;
  double originX = 0.0, originY = 0.0;  // the window's place on the screen (points)

  bvk::CPlatformWindowOffscreen* platform() const {
    return window ? dynamic_cast<bvk::CPlatformWindowOffscreen*>(window->platformWindow) : nullptr;
  }
  template <class T = CView>
  T* find(const std::string& path) {
    return dynamic_cast<T*>(root->findObject(CString(path.c_str())));
  }
  void frame() {
    Err e(window->onRenderTimer());
    EXPECT_FALSE(e.failed()) << e.all();
    pump.runPending();
  }

  // ---- input at window points (the window's origin off) -----------------------------------
  void press(double x, double y, int32_t button = bvk::platformButtonLeft, int32_t clicks = 1) {
    system.injectMouseDown(platform(), button, originX + x, originY + y, clicks);
    pump.runPending();
  }
  void release(double x, double y, int32_t button = bvk::platformButtonLeft) {
    system.injectMouseUp(platform(), button, originX + x, originY + y);
    pump.runPending();
  }
  void move(double x, double y) {
    system.injectMouseMove(platform(), originX + x, originY + y);
    pump.runPending();
  }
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
  static CError* run(CObject* o, const char* event, Attrs params) {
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
