// The shared base of the editor's parameter fixtures (the value controls, the level
// meters): the off-screen window system on the pump's clock, the shared tree of a
// fixture description, one plug-in instance made from a template of it in an
// audio-side root of its own, with the named parameters bound and the link's data
// provider in place, and an editor root whose "ui" is made from an editor template
// (its connector polls the audio side). Windows are built from outlines under "ui";
// input goes in as the window system's native events, at window points.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Audio/Link/CParamInterfaceUni.h"
#include "Platform/CMainLoop.h"
#include "Platform/CPlatformWindowOffscreen.h"
#include "UI/Windows/CWindowRenderer.h"
#include "shell/LinkTestSupport.h"
#include "support/FixturePlugin.h"
#include "view/ViewTestSupport.h"

namespace tarnotest {

class EditorParamFixture : public ::testing::Test {
 protected:
  using Attrs = std::vector<std::pair<std::string, std::string>>;

  // Builds the whole set-up; a fatal failure leaves the rest unbuilt (the caller's
  // SetUp checks HasFatalFailure()).
  void openEditor(const char* description, const char* pluginTemplate, const std::vector<const char*>& params,
                  const char* editorTemplate) {
    ASSERT_TRUE(pump.attach());
    system.followClock(&pump);
    previousSystem = bvk::CPlatformWindowSystem::setCurrent(&system);
    tree = std::make_unique<paramtest::SharedTree>(description);
    audio = std::make_unique<FixturePlugin>(pluginTemplate, params);
    ASSERT_FALSE(HasFailure());
    audioRoot = audio->root;
    ASSERT_NE(audio->base, nullptr);
    provider.groups = 2;
    audio->base->setDataProvider(&provider);

    root = newEditorRoot(&audioRoot, editorTemplate, ui);
    ASSERT_FALSE(HasFailure());
    ASSERT_NE(ui, nullptr);
    connector = dynamic_cast<bvk::CParamInterfaceClientConnectorUni*>(ui->findObject(bvk::CString(".connector")));
    ASSERT_NE(connector, nullptr);
  }

  void TearDown() override {
    if (root) bvk::CObject::destroyTree(root);
    root = nullptr;
    pump.runPending();
    if (audio && audio->base) audio->base->setDataProvider(nullptr);
    audio.reset();
    tree.reset();
    bvk::CPlatformWindowSystem::setCurrent(previousSystem);
    pump.detach();
  }

  // ---- the audio side -------------------------------------------------------------------
  bvk::CAudioParam* param(const std::string& name) const { return audio->param(name); }
  // Writes values as the host would; the editor hears of it at the next poll.
  void write(const std::string& name, const std::vector<double>& v, uint32_t group = 0) {
    audio->write(name, v, group);
  }
  void poll() {
    paramtest::Err err(connector->poll());
    EXPECT_FALSE(err.failed()) << err.all();
  }

  // ---- windows ----------------------------------------------------------------------------
  static viewtest::TreeNode rendererNode() {
    using viewtest::TreeNode;
    return TreeNode{"ui:window-renderer",
                    "window",
                    {{"is-main-window", "true"}},
                    {TreeNode{"ui:update-timer", "render-timer", {{"fps", "60"}}, {}},
                     TreeNode{"ui:interval-timer", "update-actual-pos-timer", {{"interval", "0.5"}}, {}}}};
  }
  // The window "ui.<name>" (a root view of w x h design units, asked for at (x, y) of the
  // screen) with its first frame delivered.
  bvk::CWindowRenderer* openWindow(const std::string& name, int w, int h, std::vector<viewtest::TreeNode> children,
                                   int x = 100, int y = 100) {
    Attrs attrs = {{"is-root-view", "true"},
                   {"width", std::to_string(w)},
                   {"height", std::to_string(h)},
                   {"window-x", std::to_string(x)},
                   {"window-y", std::to_string(y)}};
    children.insert(children.begin(), rendererNode());
    bvk::CObject* view = nullptr;
    paramtest::Err e(viewtest::build(ui, viewtest::TreeNode{"ui:view", name, attrs, std::move(children)}, &view));
    EXPECT_FALSE(e.failed()) << e.all();
    pump.runPending();
    window = view ? dynamic_cast<bvk::CWindowRenderer*>(view->findObject(bvk::CString(".window"))) : nullptr;
    // Where the window system placed the window.
    originX = x;
    originY = y;
    if (window) {
      paramtest::Err placed(window->updateActualPos(true));
      EXPECT_FALSE(placed.failed()) << placed.all();
      originX = window->actualX;
      originY = window->actualY;
    }
    return window;
  }
  bvk::CPlatformWindowOffscreen* platform() const {
    return window ? dynamic_cast<bvk::CPlatformWindowOffscreen*>(window->platformWindow.get()) : nullptr;
  }
  template <class T = bvk::CView>
  T* find(const std::string& path) {
    return dynamic_cast<T*>(root->findObject(bvk::CString(path.c_str())));
  }
  void frame() {
    paramtest::Err e(window->onRenderTimer());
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

  bvk::CMainLoopPump pump;
  bvk::CPlatformWindowSystemOffscreen system;
  bvk::CPlatformWindowSystem* previousSystem = nullptr;
  std::unique_ptr<paramtest::SharedTree> tree;
  std::unique_ptr<FixturePlugin> audio;
  bvk::CObject* audioRoot = nullptr;  // the editor root's "BaseConnectorRootPtr" points here
  linktest::Provider provider;
  bvk::CObject* root = nullptr;
  bvk::CObject* ui = nullptr;
  bvk::CParamInterfaceClientConnectorUni* connector = nullptr;
  bvk::CWindowRenderer* window = nullptr;
  double originX = 0.0, originY = 0.0;  // the window's place on the screen (points)
};

}  // namespace tarnotest
