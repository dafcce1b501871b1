// The fixture of the rendering tests: the view tests' classes and outlines, a few
// test classes of their own (a view that counts its preparations and draws and says
// how opaque it is, a window closer and opener that record what they are asked), the
// fixture description with the window shared data, and windows built from outlines
// under "ui" that render through the off-screen window system, with the main loop
// pumped by the test thread.
#pragma once
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <utility>
#include <vector>

#include "Core/Streams/CMemoryReader.h"
#include "OffscreenTreeSupport.h"
#include "UI/Views/CRenderTileGrid.h"
#include "UI/Windows/CWindowOpenClose.h"
#include "UI/Windows/CWindowRenderer.h"
#include "UI/Windows/CWindowSharedData.h"
#include "view/ViewTestSupport.h"

namespace bvk {
extern const CResourceTableEntry windowRenderResources[];
}

namespace rendertest {

using bvk::CAttrMap;
using bvk::CError;
using bvk::CObject;
using bvk::CString;
using bvk::CView;
using bvk::CWindowRenderer;
using viewtest::str;
using viewtest::placed;
using viewtest::TreeNode;
using Attrs = std::vector<std::pair<std::string, std::string>>;

// "test:cover-view": fills its rectangle with the colour of "fill" (0xRRGGBB), counts
// its preparations and draws (from any thread) and covers what lies below it as much
// as "cover-opacity" says; "grow-layers" adds that many draw layers at its init
// and as many again at its first preparation.
class CCoverView : public CView {
 public:
  std::atomic<int> prepares{0};
  std::atomic<int> draws{0};
  double cover = 0.0;
  bvk::CColor fill;

  [[nodiscard]] CError* init() override {
    if (CError* err = CView::init()) return err;
    cover = getAttrDouble("cover-opacity");
    for (int32_t n = getAttrInt("grow-layers"); n > 0; --n) addDrawLayer();
    const int32_t rgb = getAttrInt("fill");
    fill = viewtest::linearColor((rgb >> 16) & 255, (rgb >> 8) & 255, rgb & 255);
    return nullptr;
  }
  bool prepareDraw() override {
    ++prepares;
    // "grow-layers": as a meter does for its items, the first preparation adds layers,
    // enough to move the view's layer array (init put it out of its inline room).
    for (int32_t n = getAttrInt("grow-layers"); n > 0 && prepares == 1; --n) addDrawLayer();
    return true;
  }
  void draw(bvk::CDrawContext& context) override {
    ++draws;
    fillLayerRect(context, 1, &fill, 255);
  }
  double getCoverOpacity(const bvk::CDrawContext&, const bvk::CIntRect&) override { return cover; }
};

// "test:closer": records each queue (its name, then the views in order); with
// "confirm" set every queue is confirmed at once.
class CTestCloser : public CObject, public bvk::CWindowCloserService {
 public:
  std::vector<std::vector<std::string>> queues;
  bool confirm = false;

  int32_t createQueue(const CString& name) override {
    queues.push_back({str(name)});
    return static_cast<int32_t>(queues.size());
  }
  void addToQueue(int32_t id, const CString& viewPath) override { queues[size_t(id) - 1].push_back(str(viewPath)); }
  [[nodiscard]] CError* startQueue(int32_t id) override {
    if (!confirm) return nullptr;
    CObject* target = findObject(CString(queues[size_t(id) - 1][0].c_str()));
    return target ? target->runEventNoParams(CString("perform-close-window")) : nullptr;
  }
};

// "test:opener": records each request as "opener|template|child|wait|show", and the
// parameters of the last one.
class CTestOpener : public CObject, public bvk::CWindowOpenerService {
 public:
  std::vector<std::string> requests;
  CAttrMap lastParams;
  [[nodiscard]] CError* openWindow(const CString& openerPath, const CString& templateName, const CString& childName,
                     CAttrMap& params, const CString& waitPath, bool showErrors) override {
    requests.push_back(str(openerPath) + "|" + str(templateName) + "|" + str(childName) + "|" + str(waitPath) + "|" +
                       (showErrors ? "1" : "0"));
    lastParams = params;
    return nullptr;
  }
};

inline void registerRenderTestClasses() {
  static bool done = false;
  if (done) return;
  done = true;
  viewtest::registerClasses();
  static const bvk::CObjectFactoryEntry table[] = {
      {"test:closer", bvk::createObjectOf<CTestCloser>, CObject::regAttrs},
      {"test:cover-view", bvk::createObjectOf<CCoverView>, CView::regAttrs},
      {"test:opener", bvk::createObjectOf<CTestOpener>, CObject::regAttrs},
      {"", nullptr, nullptr},
  };
  viewtest::ErrorText e(bvk::CApplication::registerFactoryTable(table));
  EXPECT_FALSE(e.failed()) << viewtest::allLines(e);
  bvk::CResourceReader::registerTable(bvk::windowRenderResources);
}

class RenderTree : public wintest::OffscreenTree {
 protected:
  bvk::CWindowSharedData* sharedData = nullptr;
  CTestCloser* closer = nullptr;
  CTestOpener* opener = nullptr;
  viewtest::CTestPalette* palette = nullptr;

  void SetUp() override {
    registerRenderTestClasses();
    ASSERT_TRUE(startWindowSystem());
    ASSERT_TRUE(loadTrees("Render.xml", 1.0));
    sharedData = dynamic_cast<bvk::CWindowSharedData*>(root->findObject(CString("ui.window-shared-data")));
    closer = dynamic_cast<CTestCloser*>(root->findObject(CString("ui.window-shared-data.window-closer")));
    opener = dynamic_cast<CTestOpener*>(root->findObject(CString("ui.window-shared-data.window-opener")));
    palette = dynamic_cast<viewtest::CTestPalette*>(root->findObject(CString("ui.palette")));
    ASSERT_NE(sharedData, nullptr);
    ASSERT_NE(closer, nullptr);
    ASSERT_NE(palette, nullptr);
  }

  // The renderer node of a window: with its render timer, position timer and the
  // deactivation timer that popups need, and the template of the timer with which
  // popup and helper windows watch the window they belong to.
  static TreeNode rendererNode(Attrs attrs = {}) {
    bool hasTimerTag = false;
    for (const auto& a : attrs) hasTimerTag = hasTimerTag || a.first == "timer-tag";
    if (!hasTimerTag) {
      attrs.emplace_back("timer-tag", "ui:popup-position-timer");
      attrs.emplace_back("fps", "20");
    }
    return TreeNode{"ui:window-renderer",
                    "window",
                    std::move(attrs),
                    {TreeNode{"ui:update-timer", "render-timer", {{"fps", "60"}}, {}},
                     TreeNode{"ui:interval-timer", "update-actual-pos-timer", {{"interval", "0.5"}}, {}},
                     TreeNode{"ui:update-timer", "deactivate-timer", {{"fps", "10"}}, {}}}};
  }

  // Builds the window "ui.<name>" (a root view of w x h design units whose child
  // "window" is the renderer) under the parent (ui when null), delivers its first
  // paint and returns the renderer.
  CWindowRenderer* openWindow(const std::string& name, int w, int h, std::vector<TreeNode> children,
                              Attrs rootAttrs = {}, Attrs rendererAttrs = {}, CObject* parent = nullptr) {
    Attrs attrs = {{"is-root-view", "true"}, {"width", std::to_string(w)}, {"height", std::to_string(h)}};
    attrs.insert(attrs.end(), rootAttrs.begin(), rootAttrs.end());
    children.insert(children.begin(), rendererNode(std::move(rendererAttrs)));
    CObject* view = nullptr;
    viewtest::ErrorText e(viewtest::build(parent ? parent : ui, TreeNode{"ui:view", name, attrs, std::move(children)}, &view));
    EXPECT_FALSE(e.failed()) << viewtest::allLines(e);
    pump.runPending();
    return view ? dynamic_cast<CWindowRenderer*>(view->findObject(CString(".window"))) : nullptr;
  }

  // One frame as the render timer makes it: the views' redraws flushed, the window
  // marked, and the paint delivered.
  void frame(CWindowRenderer* window) {
    viewtest::ErrorText e(window->onRenderTimer());
    EXPECT_FALSE(e.failed()) << viewtest::allLines(e);
    pump.runPending();
  }

  static bvk::CPlatformWindowOffscreen* platform(CWindowRenderer* window) {
    return dynamic_cast<bvk::CPlatformWindowOffscreen*>(window->platformWindow.get());
  }

  template <class T = CView>
  T* find(const std::string& path) {
    return dynamic_cast<T*>(root->findObject(CString(path.c_str())));
  }

  // The framebuffer as bytes.
  static std::vector<uint8_t> framebuffer(CWindowRenderer* window) {
    bvk::CPlatformWindowOffscreen* p = platform(window);
    if (!p) return {};
    const uint8_t* px = p->getPixels();
    return std::vector<uint8_t>(px, px + size_t(p->getStride()) * size_t(p->getPixelHeight()));
  }
  // The framebuffer pixel at (x, y) as 0xRRGGBB.
  static uint32_t rgbAt(CWindowRenderer* window, int x, int y) {
    const uint32_t p = platform(window)->pixelAt(x, y);
    return (p & 255) << 16 | (p >> 8 & 255) << 8 | (p >> 16 & 255);
  }
};

}  // namespace rendertest
