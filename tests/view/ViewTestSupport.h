// Helpers of the view tests: the window services and palette a view tree needs (test
// classes under "test:" names), trees built from nested outlines, and an
// off-screen renderer that lays out, prepares and renders a tree into the tiles of its
// root view's grid, the way the window does.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "App/FactoryTables.h"
#include "Core/Objects/CObject.h"
#include "Core/Objects/CObjectRootContext.h"
#include "Core/Startup/CApplication.h"
#include "Core/System/CError.h"
#include "Core/System/CLog.h"
#include "Graphics/CColor.h"
#include "Graphics/CImageLayer.h"
#include "LayoutTestSupport.h"
#include "UI/Bitmaps/CLayerRequestPool.h"
#include "UI/Bitmaps/CLinearBitmap.h"
#include "UI/Views/CRenderTileGrid.h"
#include "UI/Views/CView.h"
#include "UI/Views/CViewColorTable.h"
#include "UI/Views/CViewServices.h"
#include "core/CoreTestSupport.h"
#include "object/ObjectTestSupport.h"
#include "param/ParamTestSupport.h"
#include "support/ProductTables.h"

namespace viewtest {

using bvk::CAttrMap;
using bvk::CAttrValue;
using bvk::CColor;
using bvk::CError;
using bvk::CObject;
using bvk::CRect;
using bvk::CString;
using bvk::CView;
using coretest::LogCapture;
using coretest::str;

// ---- window services and palette ---------------------------------------------------

// "test:window-shared-data": the animation clock is set by the test; layers are
// prepared at once on the calling thread.
class CTestWindowData : public CObject, public bvk::CViewWindowServices {
 public:
  double time = 0.0;
  bvk::CLayerRequestPool pool;
  int jobs = 0;
  double lastScale = 0.0;

  double getAnimationTime() override { return time; }
  bvk::CLayerBlit* takeLayerRequest() override { return pool.take(); }
  void addPrepareJob(bvk::CLayerBlit* record, bvk::CImageLayer* layer, const CColor& color, bool absolute,
                     double opacity, double totalScale) override {
    ++jobs;
    lastScale = totalScale;
    bvk::CLayerRequestPool::prepareNow(*record, *layer, color, absolute, opacity, totalScale);
  }
};

inline CColor linearColor(int r, int g, int b, double opacity = 1.0) {
  CColor c;
  c.setLinear(r, g, b);
  c.opacity = opacity;
  return c;
}

// "test:palette": colours set by the test by name; every name asked for is recorded.
class CTestPalette : public CObject, public bvk::CViewPalette {
 public:
  std::map<std::string, std::unique_ptr<CColor>> colors;
  std::vector<std::string> asked;
  CColor defaultColor = linearColor(69, 69, 69);

  // Records stay where they are (as the palette's own do); a new value is copied in.
  void set(const std::string& name, const CColor& c) {
    auto& slot = colors[name];
    if (slot)
      *slot = c;
    else
      slot = std::make_unique<CColor>(c);
  }
  CColor* getColor(const CString& name, double) override {
    asked.push_back(str(name));
    auto it = colors.find(str(name));
    return it == colors.end() ? &defaultColor : it->second.get();
  }
  CColor* getDefaultColor() override { return &defaultColor; }
};

// "test:window": the window object of a root view; counts the events the views run.
class CTestWindow : public CObject {
 public:
  int contentReady = 0, boundsUpdates = 0, focusLost = 0;
  [[nodiscard]] CError* onContentReady() {
    ++contentReady;
    return nullptr;
  }
  [[nodiscard]] CError* onUpdateWindowBounds() {
    ++boundsUpdates;
    return nullptr;
  }
  [[nodiscard]] CError* onFocusLost() {
    ++focusLost;
    return nullptr;
  }
  static void regAttrs(bvk::CObjectClassInfo& info) {
    CObject::regAttrs(info);
    BVK_REG_EVENT(info, "content-ready", CTestWindow, onContentReady);
    BVK_REG_EVENT(info, "update-window-bounds", CTestWindow, onUpdateWindowBounds);
    BVK_REG_EVENT(info, "focus-lost", CTestWindow, onFocusLost);
  }
};

// "test:recorder": a view that records every draw (state name and colour bank) and
// fills layer 1 with its colour 0 of the context's bank.
class CTestRecorder : public CView {
 public:
  struct Draw {
    std::string state;
    int32_t bank;
    const bvk::CLinearBitmap* target;
  };
  std::vector<Draw> draws;
  int prepares = 0;
  bool prepareResult = true;
  bool fill = true;

  bool prepareDraw() override {
    ++prepares;
    return prepareResult;
  }
  void draw(bvk::CDrawContext& context) override {
    draws.push_back({str(context.stateName), context.colorBank, context.target});
    if (fill) fillLayerRect(context, 1, getColor(context, 0), 255);
  }
};

// "test:event-sink": an object whose event "poke" records its parameter record.
class CTestEventSink : public CObject {
 public:
  std::vector<std::string> calls;
  [[nodiscard]] CError* onPoke(CAttrMap& params) {
    std::string s;
    for (auto* n = params.first(); n; n = params.next(n)) s += str(n->key) + "=" + str(n->value.toText()) + ";";
    calls.push_back(s);
    return nullptr;
  }
  static void regAttrs(bvk::CObjectClassInfo& info) {
    CObject::regAttrs(info);
    BVK_REG_EVENT_PARAMS(info, "poke", CTestEventSink, onPoke);
  }
};

inline void registerClasses() {
  static bool done = false;
  if (done) return;
  done = true;
  tarnotest::registerProductTables();
  static const bvk::CObjectFactoryEntry table[] = {
      {"test:event-sink", bvk::createObjectOf<CTestEventSink>, CTestEventSink::regAttrs},
      {"test:palette", bvk::createObjectOf<CTestPalette>, CObject::regAttrs},
      {"test:recorder", bvk::createObjectOf<CTestRecorder>, CView::regAttrs},
      {"test:window", bvk::createObjectOf<CTestWindow>, CTestWindow::regAttrs},
      {"test:window-shared-data", bvk::createObjectOf<CTestWindowData>, CObject::regAttrs},
      {"", nullptr, nullptr},
  };
  CError* err = bvk::CApplication::registerFactoryTable(table);
  EXPECT_EQ(err, nullptr) << str(CError::toString(err));
  CError::destroy(err);
}

// ---- trees from outlines ------------------------------------------------------------

struct TreeNode {
  std::string tag;
  std::string name;
  std::vector<std::pair<std::string, std::string>> attrs;
  std::vector<TreeNode> children;
};

// A view at (x, y) of w x h design units in its parent: overlaid, aligned top left.
inline TreeNode placed(const char* tag, const char* name, int x, int y, int w, int h,
                       std::vector<std::pair<std::string, std::string>> more = {}, std::vector<TreeNode> kids = {}) {
  std::vector<std::pair<std::string, std::string>> attrs = {{"placement", "overlay"},
                                                            {"width", std::to_string(w)},
                                                            {"height", std::to_string(h)},
                                                            {"alignment-h", "left"},
                                                            {"alignment-v", "top"},
                                                            {"outer-border", "L" + std::to_string(x) + " T" + std::to_string(y)}};
  attrs.insert(attrs.end(), more.begin(), more.end());
  return TreeNode{tag, name, attrs, std::move(kids)};
}

// Builds the outline under the parent with the phases of a description load:
// attributes (as text), init, postInit, the children, initChilds.
[[nodiscard]] inline CError* build(CObject* parent, const TreeNode& node, CObject** out = nullptr) {
  CObject* o = nullptr;
  if (CError* err = parent->addChild(o, CString(node.tag.c_str()), CString(node.name.c_str()), false)) return err;
  if (out) *out = o;
  for (const auto& a : node.attrs) {
    CAttrValue v;
    v.setText(CString(a.second.c_str()));
    if (CError* err = o->setAttr(CString(a.first.c_str()), v, false)) return err;
  }
  if (CError* err = o->init()) return err;
  if (CError* err = o->postInit()) return err;
  for (const TreeNode& c : node.children)
    if (CError* err = build(o, c)) return err;
  return o->initChilds();
}

// Owns an error and shows its lines (line(i), lines()).
using objtest::ErrorText;
// Every line of an error as one text.
inline std::string allLines(const ErrorText& e) { return str(CError::toString(e.err)); }

// A shared tree and an instance tree holding "ui" with the window services
// ("ui.window-shared-data"), the palette ("ui.palette") and a window ("ui.window").
class ViewTest : public ::testing::Test {
 protected:
  CObject* shared = nullptr;
  CObject* root = nullptr;
  CObject* ui = nullptr;
  CTestWindowData* windowData = nullptr;
  CTestPalette* palette = nullptr;
  CTestWindow* window = nullptr;

  void SetUp() override {
    registerClasses();
    shared = new CObject();
    shared->initAsRoot(nullptr);
    CObject::sharedObject = shared;
    root = new CObject();
    root->initAsRoot(new bvk::CObjectRootContext());
    // "ui" is an event bridge, so that the views hear the events they listen to.
    buildOk(root, TreeNode{"ui:ui-event-bridge", "ui", {}, {}}, &ui);
    CObject* o = nullptr;
    buildOk(ui, TreeNode{"test:window-shared-data", "window-shared-data", {}, {}}, &o);
    windowData = dynamic_cast<CTestWindowData*>(o);
    buildOk(ui, TreeNode{"test:palette", "palette", {}, {}}, &o);
    palette = dynamic_cast<CTestPalette*>(o);
    buildOk(ui, TreeNode{"test:window", "window", {}, {}}, &o);
    window = dynamic_cast<CTestWindow*>(o);
  }
  void TearDown() override {
    CObject::destroyTree(root);
    CObject::destroyTree(shared);
    CObject::sharedObject = nullptr;
  }

  // Builds and expects success (a failure is reported and its error deleted).
  static void buildOk(CObject* parent, const TreeNode& node, CObject** out) {
    CError* err = build(parent, node, out);
    EXPECT_EQ(err, nullptr) << str(CError::toString(err));
    CError::destroy(err);
  }

  // A number as the description would write it ("40", "12.5").
  static std::string number(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", v);
    return text;
  }

  // A root view ("ui.<name>") of a window of the given size with the children.
  CView* rootView(const std::string& name, double width, double height, std::vector<TreeNode> children,
                  std::vector<std::pair<std::string, std::string>> extra = {}) {
    std::vector<std::pair<std::string, std::string>> attrs = {{"is-root-view", "true"},
                                                              {"window", "ui.window"},
                                                              {"width", number(width)},
                                                              {"height", number(height)}};
    attrs.insert(attrs.end(), extra.begin(), extra.end());
    CObject* o = nullptr;
    buildOk(ui, TreeNode{"ui:view", name, attrs, std::move(children)}, &o);
    return dynamic_cast<CView*>(o);
  }

  template <class T = CView>
  T* find(const std::string& path) {
    return dynamic_cast<T*>(root->findObject(CString(path.c_str())));
  }
};

// ---- off-screen rendering ------------------------------------------------------------

// Renders a tree the way the window does, on the calling thread: the layout pass, the
// grid laid out for the root view's size and the area scale, the redraw list turned
// into dirty tiles, every view of those tiles prepared once, each queued tile cleared
// to the background and painted view by view, and the "render" event of the window.
class OffscreenRenderer {
 public:
  CView* root;
  CObject* window;
  CTestWindowData* services;
  uint32_t paint = 0;
  bvk::Pixel32 background{0, 0, 0, 255};
  std::vector<std::pair<int32_t, int32_t>> renderedTiles;  // (column, row) of the last frame

  OffscreenRenderer(CView* rootView, CObject* windowObject, CTestWindowData* windowServices)
      : root(rootView), window(windowObject), services(windowServices) {}

  // One frame; the number of tiles painted.
  int frame() {
    renderedTiles.clear();
    if (window) CError::destroy(window->sendEventNoParams(CString("render"), 0));
    CError* err = root->updateLayout();
    EXPECT_EQ(err, nullptr) << str(CError::toString(err));
    CError::destroy(err);
    bvk::CRenderTileGrid& grid = *root->tileGrid;
    const CRect& size = root->area->totalRect();
    grid.layout(root, size.width < 1 ? 1 : size.width, size.height < 1 ? 1 : size.height, root->totalScale());
    if (bvk::CViewAreaList* list = root->area->network()->takeList(bvk::CLayoutNetwork::listRedraw)) {
      for (bvk::CViewArea* a : *list) {
        if (!a) continue;
        CView* v = dynamic_cast<CView*>(a->handler());
        if (!v) continue;
        if (v->dirtyWhole || v->dirtyRects.count == 0) {
          grid.invalidateRect(a->clipRect(), v);
        } else {
          for (const CRect& r : v->dirtyRects) grid.invalidateRect(r, v);
        }
        v->resetDirty();
      }
      bvk::CLayoutNetwork::releaseList(list);
    }
    ++paint;
    std::vector<bvk::CRenderTile*> queued;
    for (auto* n = grid.dirtyTiles.first(); n; n = grid.dirtyTiles.next(n))
      queued.push_back(grid.tileAt(n->key & 0xFFFF, n->key >> 16));
    // Preparation of every view of the frame, on this thread.
    for (bvk::CRenderTile* t : queued) {
      t->drawList.clear();
      for (auto* z = t->zLists.first(); z; z = t->zLists.next(z)) {
        for (CView* v : z->value) {
          if (!v->area || !v->area->isEffectivelyVisible() || v->effectiveOpacity < 0.005) continue;
          if (v->prepareForPaint(paint)) t->drawList.append(v);
        }
      }
    }
    for (bvk::CRenderTile* t : queued) {
      bvk::CLinearBitmap& bitmap = t->bitmap;
      const uint32_t bg = pixelValue(background);
      for (int32_t y = 0; y < t->valid.height; ++y)
        for (int32_t x = 0; x < t->valid.width; ++x) std::memcpy(bitmap.pixelAt(x, y), &bg, 4);
      for (CView* v : t->drawList) {
        const bvk::CIntRect& l0 = v->drawLayers[0].rect;
        const int32_t x0 = std::max(l0.x - t->origin.x, 0), y0 = std::max(l0.y - t->origin.y, 0);
        const int32_t x1 = std::min(l0.x + l0.width - t->origin.x, t->valid.width);
        const int32_t y1 = std::min(l0.y + l0.height - t->origin.y, t->valid.height);
        if (x1 <= x0 || y1 <= y0) continue;
        t->clip = bvk::CIntRect{x0, y0, x1 - x0, y1 - y0};
        t->target = &bitmap;
        v->render(*t);
      }
      t->dirty = CRect();
      renderedTiles.emplace_back(t->column, t->row);
    }
    grid.dirtyTiles.destroy();
    grid.dirtyBounds = CRect();
    if (services) services->pool.releasePending();
    return static_cast<int>(queued.size());
  }

  // The window's pixels composed from the tiles (red, green, blue, 255).
  std::vector<uint8_t> pixels(int& width, int& height) const {
    const bvk::CRenderTileGrid& grid = *root->tileGrid;
    width = height = 0;
    for (bvk::CRenderTile* t : grid.tiles) {
      width = std::max(width, t->origin.x + t->valid.width);
      height = std::max(height, t->origin.y + t->valid.height);
    }
    std::vector<uint8_t> out(static_cast<size_t>(width) * height * 4);
    for (bvk::CRenderTile* t : grid.tiles)
      for (int32_t y = 0; y < t->valid.height; ++y)
        std::memcpy(&out[(static_cast<size_t>(t->origin.y + y) * width + t->origin.x) * 4], t->bitmap.pixelAt(0, y),
                    static_cast<size_t>(t->valid.width) * 4);
    return out;
  }

  bvk::Pixel32 pixel(int x, int y) const {
    const bvk::CRenderTileGrid& grid = *root->tileGrid;
    const bvk::CRenderTile* t = grid.tileAt(x / grid.tileWidth, y / grid.tileHeight);
    return *t->bitmap.pixelAt(x - t->origin.x, y - t->origin.y);
  }

  static uint32_t pixelValue(const bvk::Pixel32& p) {
    uint32_t v;
    std::memcpy(&v, &p, 4);
    return v;
  }
};

inline bool samePixel(const bvk::Pixel32& p, int r, int g, int b) { return p.r == r && p.g == g && p.b == b; }

}  // namespace viewtest

namespace bvk {
inline std::ostream& operator<<(std::ostream& os, const CIntRect& r) {
  return os << "(" << r.x << ", " << r.y << ", " << r.width << ", " << r.height << ")";
}
inline std::ostream& operator<<(std::ostream& os, const Pixel32& p) {
  return os << "(" << int(p.r) << ", " << int(p.g) << ", " << int(p.b) << ", " << int(p.a) << ")";
}
inline bool operator==(const Pixel32& p, const Pixel32& q) { return std::memcmp(&p, &q, 4) == 0; }
inline bool operator==(const CIntRect& a, const CIntRect& b) {
  return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}
}  // namespace bvk
