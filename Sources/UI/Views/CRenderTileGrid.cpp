// The render tile grid.
#include "UI/Views/CRenderTileGrid.h"

#include <cmath>

#include "Core/System/CError.h"
#include "Platform/CMemPool.h"
#include "UI/Views/CView.h"

namespace bvk {

namespace {

inline int64_t gridRound(double v) {
  return static_cast<int64_t>(v >= 0.0 ? std::floor(v + 0.5) : -std::floor(0.5 - v));
}

// A double as an integer for the range arithmetic (far outside any window is enough).
inline int64_t gridInt(double v) {
  if (!(v > -1e12)) return v != v ? 0 : -1000000000000LL;
  if (!(v < 1e12)) return 1000000000000LL;
  return static_cast<int64_t>(v);
}

inline int32_t clampIndex(int64_t v, int32_t count) {
  if (v < 0) return 0;
  if (v > count - 1) return count - 1;
  return static_cast<int32_t>(v);
}

bool listHolds(const CRenderTile::CViewList& list, const CView* view) {
  for (const CView* v : list)
    if (v == view) return true;
  return false;
}

bool removeFromList(CRenderTile::CViewList& list, const CView* view) {
  for (int32_t i = 0; i < list.count; ++i) {
    if (list[i] == view) {
      list.removeAt(i);
      return true;
    }
  }
  return false;
}

// The view's place among its parent's children (-1 when it is not among them).
int32_t childIndex(const CView* view) {
  const CView* parent = view->parentView;
  if (!parent) return -1;
  for (int32_t i = 0; i < parent->children.count; ++i)
    if (parent->children[i] == view) return i;
  return -1;
}

// Whether a comes before b in the view tree's drawing order (a parent before its
// children, children in their order).
bool drawnBefore(const CView* a, const CView* b) {
  int32_t depthA = 0, depthB = 0;
  for (const CView* v = a; v->parentView; v = v->parentView) ++depthA;
  for (const CView* v = b; v->parentView; v = v->parentView) ++depthB;
  while (depthA > depthB) {
    const CView* up = a->parentView;
    if (up == b) return false;  // b is an ancestor of a
    a = up;
    --depthA;
  }
  while (depthB > depthA) {
    const CView* up = b->parentView;
    if (up == a) return true;  // a is an ancestor of b
    b = up;
    --depthB;
  }
  while (a->parentView && a->parentView != b->parentView) {
    a = a->parentView;
    b = b->parentView;
  }
  return childIndex(a) < childIndex(b);
}

// Adds a view to a tile's list of its z-order value where the tree draws it, so that a
// view that moves into the tile is not drawn over the views it lies under.
void insertInDrawingOrder(CRenderTile::CViewList& list, CView* view) {
  int32_t at = list.count;
  while (at > 0 && drawnBefore(view, list[at - 1])) --at;
  list.insertAt(at, view);
}

// The rectangle of a tile's valid part in window pixels.
CRect tileArea(const CRenderTile* t) { return CRect(t->origin.x, t->origin.y, t->valid.width, t->valid.height); }

}  // namespace

CRenderTileGrid::~CRenderTileGrid() {
  for (CRenderTile* t : tiles) destroyTile(t);
}

void CRenderTileGrid::destroyTile(CRenderTile* tile) { memDelete(tile); }

void CRenderTileGrid::getTileRange(const CRect& rect, int32_t& c0, int32_t& c1, int32_t& r0, int32_t& r1) const {
  c0 = r0 = 0;
  c1 = r1 = -1;
  if (rect.isEmpty() || columns <= 0 || rows <= 0) return;
  c0 = clampIndex(gridInt(std::floor(rect.x)) / tileWidth, columns);
  c1 = clampIndex((gridInt(std::ceil(rect.x + rect.width)) - 1) / tileWidth, columns);
  r0 = clampIndex(gridInt(std::floor(rect.y)) / tileHeight, rows);
  r1 = clampIndex((gridInt(std::ceil(rect.y + rect.height)) - 1) / tileHeight, rows);
}

void CRenderTileGrid::layout(CView* root, double width, double height, double newScale) {
  if (!std::isfinite(newScale) || gridRound(100.0 * newScale) < 1) newScale = 1.0;
  scale = newScale;
  const int64_t p = gridRound(100.0 * newScale);
  const int32_t step = static_cast<int32_t>(p % 100 == 0 ? p / 100 : p % 10 == 0 ? p / 10 : p);
  const int32_t baseW = height > width ? 144 : 240;
  const int32_t baseH = height > width ? 240 : 144;
  const int32_t tw = (baseW + step - 1) - ((baseW + step - 1) % step);
  const int32_t th = (baseH + step - 1) - ((baseH + step - 1) % step);
  const int64_t w = gridRound(width), h = gridRound(height);
  const int32_t newColumns = w > 0 ? static_cast<int32_t>((tw + w - 1) / tw) : 0;
  const int32_t newRows = h > 0 ? static_cast<int32_t>((th + h - 1) / th) : 0;
  const int32_t lastW = static_cast<int32_t>(w - static_cast<int64_t>(tw) * (newColumns - 1));
  const int32_t lastH = static_cast<int32_t>(h - static_cast<int64_t>(th) * (newRows - 1));

  if (tw == tileWidth && th == tileHeight && newColumns == columns && newRows == rows) {
    if (columns == 0 || rows == 0) return;
    auto resizeTile = [&](CRenderTile* t) {
      t->cachedViews.clear();
      if (t->valid.width >= 1 && t->valid.height >= 1) dirtyBounds.unite(tileArea(t));
      queue(t);
    };
    if (lastW != tileAt(columns - 1, 0)->valid.width) {
      for (int32_t r = 0; r < rows; ++r) {
        CRenderTile* t = tileAt(columns - 1, r);
        t->valid.width = lastW;
        resizeTile(t);
      }
    }
    if (lastH != tileAt(columns - 1, rows - 1)->valid.height) {
      for (int32_t c = 0; c < columns; ++c) {
        CRenderTile* t = tileAt(c, rows - 1);
        t->valid.height = lastH;
        resizeTile(t);
      }
    }
    const CRenderTile* first = tiles[0];
    if (first->bitmap.scale != scale || first->bitmap.step != step) {
      for (CRenderTile* t : tiles) {
        t->bitmap.scale = scale;
        t->bitmap.step = step;
      }
    }
    return;
  }

  // Rebuild: tiles at positions in both grids stay when the tile size is the same.
  const bool sameSize = tw == tileWidth && th == tileHeight;
  CArray<CRenderTile*> old;
  const int32_t oldColumns = columns, oldRows = rows;
  if (tiles.count > 0 && old.reserve(tiles.count)) {
    for (CRenderTile* t : tiles) old.append(t);
  }
  tiles.clear();
  if (!sameSize) {
    for (int32_t i = 0; i < old.count; ++i) {
      destroyTile(old[i]);
      old[i] = nullptr;
    }
  }
  tileWidth = tw;
  tileHeight = th;
  columns = newColumns;
  rows = newRows;
  dirtyBounds = CRect(0.0, 0.0, width, height);
  dirtyTiles.destroy();
  if (!tiles.resize(columns * rows)) {
    columns = rows = 0;
  }
  for (int32_t r = 0; r < rows; ++r) {
    for (int32_t c = 0; c < columns; ++c) {
      CRenderTile* t = nullptr;
      if (sameSize && c < oldColumns && r < oldRows) {
        t = old[r * oldColumns + c];
        old[r * oldColumns + c] = nullptr;
      }
      if (!t) {
        t = memNew<CRenderTile>();
        t->createdWidth = tw;
        t->createdHeight = th;
        CError::logAndDestroy(t->bitmap.setSize(tw, th, true));
      }
      tiles[r * columns + c] = t;
      t->column = c;
      t->row = r;
      t->valid = CIntRect{0, 0, c == columns - 1 ? lastW : tw, r == rows - 1 ? lastH : th};
      t->origin = CIntPoint{c * tw, r * th};
      t->nominalWidth = tw;
      t->nominalHeight = th;
      t->bitmap.scale = scale;
      t->bitmap.step = step;
      t->bitmap.area = CIntRect{t->origin.x, t->origin.y, tw, th};
      t->cachedViews.clear();
      t->zLists.destroy();
      if (root) addViewTree(t, root);
      queue(t);
    }
  }
  for (CRenderTile* t : old)
    if (t) destroyTile(t);
}

bool CRenderTileGrid::shareJobs(int32_t runs) {
  if (runs < 1) runs = 1;
  if (!jobRuns.resize(runs)) return false;
  const int64_t jobs = takenTiles.count;
  for (int32_t i = 0; i < runs; ++i) {
    jobRuns[i].next = static_cast<int32_t>(jobs * i / runs);
    jobRuns[i].end = static_cast<int32_t>(jobs * (i + 1) / runs);
  }
  return true;
}

CRenderTile* CRenderTileGrid::takeJob(int32_t run) {
  CSpinLockGuard guard(jobLock);
  if (run >= 0 && run < jobRuns.count) {
    CJobRun& own = jobRuns[run];
    if (own.next < own.end) return takenTiles[own.next++];
  }
  // The back of the longest run: as far as can be from the thread at its front.
  CJobRun* longest = nullptr;
  for (CJobRun& r : jobRuns)
    if (r.next < r.end && (!longest || r.end - r.next > longest->end - longest->next)) longest = &r;
  return longest ? takenTiles[--longest->end] : nullptr;
}

void CRenderTileGrid::addViewTree(CRenderTile* tile, CView* view) {
  if (view->area && view->area->isEffectivelyVisible()) {
    int32_t c0, c1, r0, r1;
    getTileRange(view->area->clipRect(), c0, c1, r0, r1);
    if (tile->column >= c0 && tile->column <= c1 && tile->row >= r0 && tile->row <= r1) {
      if (auto* node = tile->zLists.findOrInsert(view->zOrder)) node->value.append(view);
    }
  }
  for (int32_t i = 0; i < view->children.count; ++i) {
    CView* child = dynamic_cast<CView*>(view->children[i]);
    if (child && child->parentView == view) addViewTree(tile, child);
  }
}

void CRenderTileGrid::invalidateRect(const CRect& rect, CView* view) {
  if (rect.isEmpty()) return;
  dirtyBounds.unite(rect);
  forEachTile(rect, [&](CRenderTile* t) {
    if (view && !view->isDynamic && listHolds(t->cachedViews, view)) t->cachedViews.clear();
    t->dirty.unite(rect);
    queue(t);
  });
}

void CRenderTileGrid::invalidateViewTiles(const CRect& rect, CView* view) {
  forEachTile(rect, [&](CRenderTile* t) {
    if (view && listHolds(t->cachedViews, view)) t->cachedViews.clear();
    queue(t);
  });
}

void CRenderTileGrid::removeView(CView* view, const CRect& rect) {
  dirtyBounds.unite(rect);
  forEachTile(rect, [&](CRenderTile* t) {
    CRenderTile::CViewList* list = t->zList(view->zOrder);
    if (!list) return;
    if (!view->isDynamic && listHolds(t->cachedViews, view))
      t->cachedViews.clear();
    else
      t->dirty.unite(rect);
    queue(t);
    removeFromList(*list, view);
  });
}

void CRenderTileGrid::updateViewBounds(CView* view, const CRect& old, const CRect& now) {
  dirtyBounds.unite(old);
  dirtyBounds.unite(now);
  int32_t oc0, oc1, or0, or1, nc0, nc1, nr0, nr1;
  getTileRange(old, oc0, oc1, or0, or1);
  getTileRange(now, nc0, nc1, nr0, nr1);
  auto inOld = [&](int32_t c, int32_t r) { return c >= oc0 && c <= oc1 && r >= or0 && r <= or1; };
  auto inNew = [&](int32_t c, int32_t r) { return c >= nc0 && c <= nc1 && r >= nr0 && r <= nr1; };
  const bool newEmpty = nc1 < nc0 || nr1 < nr0;
  const bool newInsideOld = newEmpty || (nc0 >= oc0 && nc1 <= oc1 && nr0 >= or0 && nr1 <= or1 && oc1 >= oc0);
  if (!newInsideOld) {
    for (int32_t r = nr0; r <= nr1; ++r) {
      for (int32_t c = nc0; c <= nc1; ++c) {
        if (inOld(c, r)) continue;
        CRenderTile* t = tileAt(c, r);
        t->dirty.unite(now);
        auto* node = t->zLists.findOrInsert(view->zOrder);
        if (node && !listHolds(node->value, view)) insertInDrawingOrder(node->value, view);
        queue(t);
      }
    }
  }
  for (int32_t r = or0; r <= or1; ++r) {
    for (int32_t c = oc0; c <= oc1; ++c) {
      CRenderTile* t = tileAt(c, r);
      t->dirty.unite(old);
      queue(t);
      if (inNew(c, r)) continue;
      CRenderTile::CViewList* list = t->zList(view->zOrder);
      if (!list) continue;
      if (!view->isDynamic && listHolds(t->cachedViews, view)) t->cachedViews.clear();
      removeFromList(*list, view);
    }
  }
}

CView* CRenderTileGrid::findViewAt(bool hintSearch, bool skipClickThrough, double x, double y) const {
  if (columns <= 0 || rows <= 0) return nullptr;
  const int64_t column = gridInt(static_cast<double>(gridRound(x))) / tileWidth;
  const int64_t row = gridInt(static_cast<double>(gridRound(y))) / tileHeight;
  if (column < 0 || row < 0 || column >= columns || row >= rows) return nullptr;
  const CRenderTile* tile = tileAt(static_cast<int32_t>(column), static_cast<int32_t>(row));
  for (auto* node = tile->zLists.last(); node; node = tile->zLists.prev(node)) {
    const CRenderTile::CViewList& list = node->value;
    for (int32_t i = list.count - 1; i >= 0; --i) {
      CView* v = list[i];
      if (!v->area || !v->area->isEffectivelyVisible()) continue;
      const double o = v->effectiveOpacity;
      if (!(std::fabs(o) > std::fabs(o) * 2.2204461e-16)) continue;
      if (v->isDecorative && !(hintSearch && !v->getAttrString("hint").isEmpty())) continue;
      if (skipClickThrough && v->isClickThrough) continue;
      const CRect& a = v->area->clipRect();
      if (!(x >= a.x && y >= a.y && x < a.x + a.width && y < a.y + a.height)) continue;
      if (!hintSearch) return v;
      for (CView* h = v; h; h = h->parentView)
        if (!h->getAttrString("hint").isEmpty()) return h;
    }
  }
  return nullptr;
}

}  // namespace bvk
