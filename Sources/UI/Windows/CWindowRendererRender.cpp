// The window renderer's frames: redraw requests into dirty sectors, the frame trigger,
// the draw list of each dirty sector (occlusion, cached static background), the render
// threads, and the finished sectors shown in the window (drawn straight into the
// window's pixels where it lends them, else their bitmaps presented).
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Core/Startup/ProcessGlobals.h"
#include "Core/System/CLog.h"
#include "Core/System/CThread.h"
#include "Platform/CMainLoop.h"
#include "Platform/CPlatform.h"
#include "Platform/CPlatformWindowView.h"
#include "UI/Layout/CLayoutNetwork.h"
#include "UI/Views/CRenderTileGrid.h"
#include "UI/Views/CView.h"
#include "UI/Windows/CWindowRenderer.h"
#include "UI/Windows/CWindowSharedData.h"

namespace bvk {

class CWindowRendererThread : public CWorkerThread {
 public:
  CWindowRendererThread(CWindowRenderer* owner, int32_t runIndex) : renderer(owner), jobRun(runIndex) {}
  ~CWindowRendererThread() override = default;

  [[nodiscard]] CError* run() override {
    while (renderer->renderOneJob(jobRun)) {
    }
    return nullptr;
  }

  CWindowRenderer* renderer;
  int32_t jobRun;
};

namespace {

using CRectList = CArray<CIntRect, 8 * sizeof(CIntRect)>;

double frameRound(double v) { return v >= 0.0 ? std::floor(v + 0.5) : -std::floor(0.5 - v); }

int32_t frameInt(double v) {
  const double r = frameRound(v);
  if (!(r > -2147483648.0)) return INT32_MIN;
  if (!(r < 2147483647.0)) return INT32_MAX;
  return static_cast<int32_t>(r);
}

bool rectIsEmpty(const CIntRect& r) { return r.width <= 0 || r.height <= 0; }

bool holdsView(const CRenderTile::CViewList& list, const CView* view) {
  for (const CView* v : list)
    if (v == view) return true;
  return false;
}

// The grid's tile step (the drawn rectangles' multiple) and its pixel size.
int32_t gridStep(const CRenderTileGrid& grid) {
  return grid.tiles.count > 0 && grid.tiles[0]->bitmap.step > 0 ? grid.tiles[0]->bitmap.step : 1;
}

void gridPixelSize(const CRenderTileGrid& grid, int32_t& width, int32_t& height) {
  width = height = 0;
  if (grid.columns <= 0 || grid.rows <= 0) return;
  const CRenderTile* last = grid.tileAt(grid.columns - 1, grid.rows - 1);
  width = last->origin.x + last->valid.width;
  height = last->origin.y + last->valid.height;
}

// Lets the sectors draw straight into the window's pixels when the window lends them
// for the grid (the same pixels: its backing scale is the grid's, and the block holds
// the grid), else into images of their own. A sector bound anew has neither its
// pixels nor its background any more: it is queued to be drawn whole. Returns whether
// the sectors draw into the window's pixels.
bool bindSectorPixels(CRenderTileGrid& grid, CPlatformWindow* window, double ratio) {
  CPlatformSurface surface;
  int32_t gridWidth = 0, gridHeight = 0;
  gridPixelSize(grid, gridWidth, gridHeight);
  const bool lent = window && grid.tiles.count > 0 && window->getBackingScale() == ratio &&
                    window->lendSurface(surface) && surface.pixels && surface.serial != 0 &&
                    surface.width >= gridWidth && surface.height >= gridHeight;
  const uint64_t serial = lent ? surface.serial : 0;
  const bool sameBlock = serial == grid.surfaceSerial;
  grid.surfaceSerial = serial;
  for (CRenderTile* t : grid.tiles) {
    CLinearBitmapDC& b = t->bitmap;
    uint8_t* const at = lent ? surface.pixels + static_cast<intptr_t>(t->origin.y) * surface.stride +
                                   static_cast<intptr_t>(t->origin.x) * 4
                             : nullptr;
    if (lent) {
      if (sameBlock && b.isLent() && b.pixels == at && b.width == t->valid.width && b.height == t->valid.height)
        continue;
      b.lendPixels(at, t->valid.width, t->valid.height, surface.stride);
    } else {
      if (!b.isLent() && b.pixels) continue;
      b.releaseImage();
      CError::logAndDestroy(b.setSize(grid.tileWidth, grid.tileHeight, true));
    }
    t->cachedViews.clear();
    t->backgroundInBitmap = false;
    grid.invalidateRect(CRect(t->origin.x, t->origin.y, t->valid.width, t->valid.height), nullptr);
  }
  return lent;
}

double readParam(CAttrMap& params, const char* name) {
  CAttrValue* v = params.findValue(name);
  return v ? v->toDouble() : 0.0;
}

}  // namespace

void subtractIntRect(const CIntRect& a, const CIntRect& b, CRectList& out) {
  const int32_t ax1 = a.x + a.width, ay1 = a.y + a.height;
  const int32_t bx1 = b.x + b.width, by1 = b.y + b.height;
  if (!(b.x < ax1 && bx1 > a.x && b.y < ay1 && by1 > a.y)) {
    out.append(a);
    return;
  }
  if (b.x > a.x) out.append(CIntRect{a.x, a.y, b.x - a.x, a.height});
  if (ax1 > bx1) out.append(CIntRect{bx1, a.y, ax1 - bx1, a.height});
  const int32_t x0 = a.x > b.x ? a.x : b.x;
  const int32_t x1 = ax1 < bx1 ? ax1 : bx1;
  if (b.y > a.y) out.append(CIntRect{x0, a.y, x1 - x0, b.y - a.y});
  if (ay1 > by1) out.append(CIntRect{x0, by1, x1 - x0, ay1 - by1});
}

int32_t CWindowRenderer::renderThreadLimit(int32_t processors) {
  if (processors < 1) processors = 1;
  const double wanted = std::ceil(static_cast<double>(processors) * 0.37);
  return (wanted < 9.0 ? static_cast<int32_t>(wanted) : 9) - 1;
}

int32_t CWindowRenderer::renderThreadCount(int32_t limit, uint64_t work) {
  const double threads = frameRound(static_cast<double>(work) * 1.6666666666666667e-06);
  if (threads >= static_cast<double>(limit)) return limit;
  return static_cast<int32_t>(threads);
}

// ---- frame trigger ----------------------------------------------------------------------

CError* CWindowRenderer::onRenderTimer() {
  CWindowSharedData* shared = sharedData.resolve();
  if (shared) shared->updateAnimationTime();
  if (paintCount == 0) return nullptr;
  static const CString render("render");
  if (CError* err = sendEventNoParams(render, 0)) return BVK_NOTE(err, getFullName());
  if (CError* err = flushInvalidations()) return BVK_NOTE(err, getFullName());
  // Laid out: the main window's frame follows a pointer under which things changed.
  if (isMainWindow && shared && shared->pointerMayHaveMoved) {
    if (CError* err = shared->followPointer()) return BVK_NOTE(err, getFullName());
  }
  if (frameChangePending) {
    CMainLoop::noteActivity();
    return applyWindowFrame();
  }
  if (sectorMap && sectorMap->dirtyTiles.count > 0) {
    // Something to draw: the timers keep their pace (an idle editor lets them slow).
    CMainLoop::noteActivity();
    invalidateNativeRect(getDirtyTileRect());
  }
  return nullptr;
}

void CWindowRenderer::invalidateNativeRect(const CIntRect& pixels) {
  const double inv = invPixelRatio();
  const CPlatformRect points{frameRound(pixels.x * inv), frameRound(pixels.y * inv), frameRound(pixels.width * inv),
                             frameRound(pixels.height * inv)};
  if (points.width < 1.0 || points.height < 1.0 || !platformWindow) return;
  platformWindow->invalidate(points);
}

CError* CWindowRenderer::flushInvalidations() {
  if (!rootView || !rootView->area || !sectorMap) return nullptr;
  if (CError* err = rootView->updateLayout()) return BVK_NOTE(err, getFullName());
  CViewAreaList* list = rootView->area->network()->takeList(CLayoutNetwork::listRedraw);
  if (!list) return nullptr;
  for (CViewArea* a : *list) {
    if (!a) continue;
    CView* view = dynamic_cast<CView*>(a->handler());
    if (!view) continue;
    if (view->dirtyWhole || view->dirtyRects.count == 0) {
      sectorMap->invalidateRect(a->clipRect(), view);
    } else {
      for (const CRect& r : view->dirtyRects) sectorMap->invalidateRect(r, view);
    }
    view->resetDirty();
  }
  CLayoutNetwork::releaseList(list);
  return nullptr;
}

CIntRect CWindowRenderer::getDirtyTileRect() const {
  if (!sectorMap) return CIntRect{};
  const CRect& d = sectorMap->dirtyBounds;
  const double step = gridStep(*sectorMap);
  const int32_t x0 = frameInt(std::floor(d.x / step) * step);
  const int32_t y0 = frameInt(std::floor(d.y / step) * step);
  const int32_t x1 = frameInt(std::ceil((d.x + d.width) / step) * step);
  const int32_t y1 = frameInt(std::ceil((d.y + d.height) / step) * step);
  int32_t gridWidth = 0, gridHeight = 0;
  gridPixelSize(*sectorMap, gridWidth, gridHeight);
  const int32_t left = x0 > 0 ? x0 : 0;
  const int32_t top = y0 > 0 ? y0 : 0;
  const int32_t right = x1 < gridWidth ? x1 : gridWidth;
  const int32_t bottom = y1 < gridHeight ? y1 : gridHeight;
  if (right <= left || bottom <= top) return CIntRect{};
  return CIntRect{left, top, right - left, bottom - top};
}

CError* CWindowRenderer::applyWindowFrame() {
  frameChangePending = 0;
  const CPlatformIntRect wanted = getWindowIntRect();
  if (wanted.x == appliedFrame.x && wanted.y == appliedFrame.y && wanted.width == appliedFrame.width &&
      wanted.height == appliedFrame.height)
    return nullptr;
  appliedFrame = wanted;
  if (!platformWindow) return nullptr;
  platformWindow->setFrame(wanted);
  if (embedded)
    platformWindow->invalidate(
        CPlatformRect{0.0, 0.0, static_cast<double>(wanted.width), static_cast<double>(wanted.height)});
  else if (CError* err = noteActualPos())
    return BVK_NOTE(err, getFullName());
  return nullptr;
}

// ---- paint ------------------------------------------------------------------------------

CError* CWindowRenderer::onPaint(CAttrMap& params) {
  const uint64_t startNs = CPlatform::monotonicRawNs();
  CWindowSharedData* shared = sharedData.resolve();
  if (shared) {
    shared->updateAnimationTime();
    shared->hidInfo.lastX = shared->hidInfo.x;
    shared->hidInfo.lastY = shared->hidInfo.y;
  }
  if (!rootView || !sectorMap) return nullptr;
  ++paintCount;
  ++prepareStamp;
  const bool first = paintCount == 1;
  if (first) {
    if (CError* err = updateScale(false)) return BVK_NOTE(err, getFullName());
    static const CString render("render");
    if (CError* err = sendEventNoParams(render, 0)) return BVK_NOTE(err, getFullName());
  }
  if (CError* err = flushInvalidations()) return BVK_NOTE(err, getFullName());
  if (first) {
    if (CError* err = applyWindowFrame()) return BVK_NOTE(err, getFullName());
  }

  // The dirty sectors' draw lists, on this thread.
  CRenderTileGrid& grid = *sectorMap;
  const bool direct = bindSectorPixels(grid, platformWindow.get(), pixelRatio());
  grid.takenTiles.clear();
  grid.framePixels = 0;
  grid.frameViews = 0;
  // The columns and rows of the sectors this paint renders.
  int32_t drawnC0 = grid.columns, drawnC1 = -1, drawnR0 = grid.rows, drawnR1 = -1;
  for (auto* n = grid.dirtyTiles.first(); n; n = grid.dirtyTiles.next(n)) {
    const int32_t row = n->key >> 16, column = n->key & 0xFFFF;
    if (row >= grid.rows || column >= grid.columns) continue;
    CRenderTile* tile = grid.tileAt(column, row);
    prepareSector(tile);
    if (tile->drawList.count > 0) {
      grid.takenTiles.append(tile);
      grid.frameViews += tile->drawList.count;
      drawnC0 = std::min(drawnC0, column), drawnC1 = std::max(drawnC1, column);
      drawnR0 = std::min(drawnR0, row), drawnR1 = std::max(drawnR1, row);
    }
  }
  grid.dirtyTiles.destroy();
  lastFrameSectors = grid.takenTiles.count;
  lastFrameThreads = 0;

  if (grid.takenTiles.count > 0) {
    if (shared) shared->prepareImages(threadLimit);
    const uint64_t work = static_cast<uint64_t>(grid.framePixels) + 400u * static_cast<uint64_t>(grid.frameViews);
    grid.framePixels = static_cast<int64_t>(work);
    int32_t threads = forcedRenderThreads >= 0 ? forcedRenderThreads : renderThreadCount(threadLimit, work);
    // One run of neighbouring sectors per thread, this thread's first; without the
    // memory for the runs this thread renders every sector.
    if (threads > 0 && !grid.shareJobs(threads + 1)) threads = 0;
    lastFrameThreads = threads > 0 ? threads : 0;
    if (threads < 1) {
      while (grid.takenTiles.count > 0) {
        CRenderTile* tile = grid.takenTiles[grid.takenTiles.count - 1];
        --grid.takenTiles.count;
        renderSector(tile);
      }
    } else {
      CWorkerThreadPool pool;
      for (int32_t i = 0; i < threads; ++i) {
        CWindowRendererThread* job = new CWindowRendererThread(this, i + 1);
        CError* err = job ? pool.addWorker(job)
                          : BVK_ERR(nullptr, "@bvkstr_CWindowRenderer_onPaint_NoMemory No memory for a render job.");
        if (err) {
          delete job;
          pool.releaseWorkers();
          grid.takenTiles.clear();
          return BVK_NOTE(err, getFullName());
        }
      }
      for (int32_t i = 0; i < pool.workerCount(); ++i) pool.worker(i)->startJob();
      while (renderOneJob(0)) {
      }
      // Every sector is taken: a worker still asleep has nothing left to render.
      pool.withdrawUnstarted();
      CError* err = pool.waitForWorkers(true);
      pool.releaseWorkers();
      grid.takenTiles.clear();
      if (err) return BVK_NOTE(err, getFullName());
    }
  }

  // What the window shows again: the paint rectangle with the dirty bounds.
  const double ratio = pixelRatio();
  const CRect paintPixels(readParam(params, "x") * ratio, readParam(params, "y") * ratio,
                          readParam(params, "width") * ratio, readParam(params, "height") * ratio);
  CIntRect rect{frameInt(paintPixels.x), frameInt(paintPixels.y), frameInt(paintPixels.width),
                frameInt(paintPixels.height)};
  const CIntRect dirty = getDirtyTileRect();
  if (!rectIsEmpty(dirty)) {
    if (rectIsEmpty(rect)) {
      rect = dirty;
    } else {
      const int32_t x0 = rect.x < dirty.x ? rect.x : dirty.x;
      const int32_t y0 = rect.y < dirty.y ? rect.y : dirty.y;
      const int32_t x1 = rect.x + rect.width > dirty.x + dirty.width ? rect.x + rect.width : dirty.x + dirty.width;
      const int32_t y1 = rect.y + rect.height > dirty.y + dirty.height ? rect.y + rect.height : dirty.y + dirty.height;
      rect = CIntRect{x0, y0, x1 - x0, y1 - y0};
    }
  }
  grid.dirtyBounds = CRect();
  int32_t c0, c1, r0, r1;
  grid.getTileRange(paintPixels, c0, c1, r0, r1);
  for (int32_t r = r0; r <= r1; ++r) {
    for (int32_t c = c0; c <= c1; ++c) {
      CLinearBitmapDC& bitmap = grid.tileAt(c, r)->bitmap;
      CIntRect shown;
      // Sectors drawn into the window's pixels are shown as they are: nothing is copied.
      if (!direct)
        bitmap.drawToView(contentView.get(), rect);
      else if (bitmap.shownRect(rect, shown))
        platformWindow->presentSurface(CPlatformIntRect{shown.x, shown.y, shown.width, shown.height});
    }
  }
  // Sectors this paint rendered beyond the tiles of its rectangle (redraws asked for since
  // the last frame, when the window system asked for the paint of a part, as where a
  // window that lay over this one went away) are shown by a paint of their own.
  if (drawnC1 >= 0 && (drawnC0 < c0 || drawnC1 > c1 || drawnR0 < r0 || drawnR1 > r1)) {
    const CRenderTile* first = grid.tileAt(drawnC0, drawnR0);
    const CRenderTile* last = grid.tileAt(drawnC1, drawnR1);
    const int32_t x1 = last->origin.x + last->valid.x + last->valid.width;
    const int32_t y1 = last->origin.y + last->valid.y + last->valid.height;
    const int32_t x0 = first->origin.x + first->valid.x, y0 = first->origin.y + first->valid.y;
    invalidateNativeRect(CIntRect{x0, y0, x1 - x0, y1 - y0});
  }

  if (first) {
    char line[96];
    const uint64_t now = CPlatformWindowSystem::current().clockNs();
    std::snprintf(line, sizeof line, "First render time: %.4f s @ %.4f s",
                  static_cast<double>(CPlatform::monotonicRawNs() - startNs) * 1e-9,
                  static_cast<double>(static_cast<int64_t>(now - startTimeNs)) * 1e-9);
    logNamed(line);
  }
  // Layer-backed asynchronous drawing is the native side's own affair.
  layerPending = 0;
  return nullptr;
}

// ---- sectors ----------------------------------------------------------------------------

void CWindowRenderer::prepareSector(CRenderTile* tile) {
  CRenderTile& t = *tile;
  CIntRect clip = t.valid;
  if (t.cachedViews.count > 0) {
    const CRect& d = t.dirty;
    const int32_t x0 = frameInt(std::floor(d.x)) - t.origin.x;
    const int32_t y0 = frameInt(std::floor(d.y)) - t.origin.y;
    const int32_t x1 = frameInt(std::ceil(d.x + d.width)) - t.origin.x;
    const int32_t y1 = frameInt(std::ceil(d.y + d.height)) - t.origin.y;
    const int32_t l = x0 > t.valid.x ? x0 : t.valid.x;
    const int32_t tp = y0 > t.valid.y ? y0 : t.valid.y;
    const int32_t r = x1 < t.valid.x + t.valid.width ? x1 : t.valid.x + t.valid.width;
    const int32_t b = y1 < t.valid.y + t.valid.height ? y1 : t.valid.y + t.valid.height;
    clip = r > l && b > tp ? CIntRect{l, tp, r - l, b - tp} : CIntRect{};
  }
  t.clip = clip;
  t.drawList.clear();
  t.drawClips.clear();
  t.coverRects.clear();
  for (auto* z = t.zLists.first(); z; z = t.zLists.next(z)) {
    for (CView* v : z->value) {
      if (!v->area || !v->area->isEffectivelyVisible() || v->effectiveDrawOpacity < 0.005) continue;
      const CRect& size = v->area->totalRect();
      if (size.width <= 0.1 || size.height <= 0.1 || v->drawLayers.count < 1) continue;
      CIntRect drawRect;
      if (!t.clipLayerRect(v->drawLayers[0], drawRect)) continue;
      if (!v->prepareForPaint(prepareStamp)) continue;
      // Preparing may add draw layers (a meter's own items), which can move the view's
      // layer array: the main layer is read only after it.
      const CViewDrawLayer& main = v->drawLayers[0];
      CIntRect cover;
      CIntRect layerRect;
      // A view drawn translucent (its own or an ancestor's opacity) covers nothing.
      if (v->effectiveDrawOpacity >= 0.99 && v->effectiveOpacity >= 0.99 && t.getLayerRect(main, layerRect) &&
          v->getCoverOpacity(t, layerRect) >= 0.99)
        cover = layerRect;
      sectorMap->framePixels += static_cast<int64_t>(drawRect.width) * drawRect.height;
      t.drawList.append(v);
      t.drawClips.append(drawRect);
      t.coverRects.append(cover);
    }
  }
}

void CWindowRenderer::renderSector(CRenderTile* tile) {
  CRenderTile& t = *tile;
  bool saved = t.cachedViews.count > 0;
  if (saved && !t.backgroundInBitmap) t.bitmap.copyRectFrom(t.background, t.clip);
  // Drawing over a background the bitmap holds: the background is copied out first.
  auto keepBackground = [&t] {
    if (!t.backgroundInBitmap) return;
    t.background.copyFrom(t.bitmap);
    t.backgroundInBitmap = false;
  };
  bool skipping = saved;
  for (int32_t i = 0; i < t.drawList.count; ++i) {
    CView* v = t.drawList[i];
    if (v->isDynamic) {
      if (!saved) {
        // The bitmap holds the tile up to its first dynamic view: the background.
        t.backgroundInBitmap = true;
        saved = true;
      }
      keepBackground();
      t.clip = t.drawClips[i];
      t.target = &t.bitmap;
      v->render(t);
      skipping = false;
      continue;
    }
    if (skipping && holdsView(t.cachedViews, v)) continue;
    if (!saved) t.cachedViews.append(v);
    if (saved) keepBackground();
    // The parts not covered by an opaque view above it, up to the next dynamic view.
    CRectList* parts = &t.workRects[0];
    CRectList* next = &t.workRects[1];
    parts->clear();
    parts->append(t.drawClips[i]);
    for (int32_t j = i + 1; j < t.drawList.count && !t.drawList[j]->isDynamic && parts->count > 0; ++j) {
      const CIntRect& cover = t.coverRects[j];
      if (rectIsEmpty(cover)) continue;
      next->clear();
      for (const CIntRect& part : *parts) subtractIntRect(part, cover, *next);
      CRectList* swap = parts;
      parts = next;
      next = swap;
    }
    for (const CIntRect& part : *parts) {
      t.clip = part;
      t.target = &t.bitmap;
      v->render(t);
    }
  }
  // Without a dynamic view the bitmap is the whole background: nothing to copy.
  if (!saved) t.backgroundInBitmap = t.cachedViews.count > 0;
  t.dirty = CRect();
}

bool CWindowRenderer::renderOneJob(int32_t run) {
  CRenderTileGrid& grid = *sectorMap;
  CRenderTile* tile = grid.takeJob(run);
  if (!tile) return false;
  if (!tile->bitmap.pixels) {
    CError::logAndDestroy(tile->bitmap.setSize(grid.tileWidth, grid.tileHeight, true));
  }
  renderSector(tile);
  return true;
}

}  // namespace bvk
