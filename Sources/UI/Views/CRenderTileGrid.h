// The render tile grid of a window: the root view's cut of the window's pixel area
// into tiles of about 240 x 144 pixels. For every tile the grid keeps the views that
// overlap it in drawing order, what must be painted again (a dirty rectangle per tile,
// the union of everything dirty, the set of queued tiles) and a background bitmap of
// the tile's unchanging lower views. The window renders each queued tile as one job,
// into its part of the window's own pixels when the window lends them, and shows the
// tiles under the dirty bounds (else hands their bitmaps to the native view); the
// views tell the grid when they are laid out, moved, hidden or removed; the hit test
// asks it which view lies under a point.
//
// Rectangles and points are window pixels (doubles in CRect). The tile range of a
// rectangle runs from floor(x) / tile width to (ceil(x + width) - 1) / tile width
// (likewise in y), each clamped on its own to the grid, so the right and bottom edges
// are exclusive and a rectangle outside the window touches the nearest edge tiles.
//
// No lock: every operation runs on the main thread, and the window keeps them off the
// grid while its render threads draw a frame (they share only the job stack, under
// jobLock).
#pragma once
#include <cstdint>

#include "Core/Memory/CArray.h"
#include "Core/Memory/CPoolMap.h"
#include "Core/Text/CString.h"
#include "Graphics/CRect.h"
#include "Platform/CSpinLock.h"
#include "UI/Bitmaps/CLinearBitmap.h"
#include "UI/Bitmaps/CLinearBitmapDC.h"

namespace bvk {

class CView;
struct CViewDrawLayer;

// What a view draws into: the tile being painted. The window sets the origin, the
// nominal size, the clip rectangle and the target before each view's render; the view
// sets the state name and the colour bank of what it draws.
struct CDrawContext {
  CIntPoint origin;                // top-left corner of the tile in window pixels
  int32_t nominalWidth = 0;        // the grid's tile size
  int32_t nominalHeight = 0;
  CIntRect clip;                   // tile-local: the part being drawn now
  CLinearBitmap* target = nullptr; // the tile's bitmap or one of the scratch bitmaps
  CString stateName;               // "image-set-range" of the drawn view's state
  int32_t colorBank = 0;           // bank of the drawn view's colour table
  CLinearBitmap scratch[3];        // translucency and cross-fades

  CDrawContext() = default;
  CDrawContext(const CDrawContext&) = delete;
  CDrawContext& operator=(const CDrawContext&) = delete;

  // The layer's rectangle relative to the tile; false when the layer is empty.
  bool getLayerRect(const CViewDrawLayer& layer, CIntRect& out) const;
  // The same, intersected with the clip rectangle; false when that is empty.
  bool clipLayerRect(const CViewDrawLayer& layer, CIntRect& out) const;
};

struct CRenderTile : CDrawContext {
  using CViewList = CArray<CView*>;

  int32_t createdWidth = 0, createdHeight = 0;  // the grid's tile size at creation
  int32_t column = 0, row = 0;
  CIntRect valid;  // tile-local, the part inside the window
  CLinearBitmapDC bitmap;
  // z-order value -> the views of that value overlapping the tile, in the order they
  // were added; ascending keys and each list in order is the drawing order.
  CPoolIntMap<CViewList> zLists;
  CLinearBitmap background;  // the tile up to its first dynamic view
  CViewList cachedViews;     // the views the background holds
  // The tile has no dynamic view: its bitmap is the background, which is not copied.
  bool backgroundInBitmap = false;
  CRect dirty;               // window pixels: to paint again over the background
  // Working lists of the window's renderer.
  CViewList drawList;
  CArray<CIntRect, 8 * sizeof(CIntRect)> drawClips;
  CArray<CIntRect, 8 * sizeof(CIntRect)> coverRects;
  CArray<CIntRect, 8 * sizeof(CIntRect)> workRects[2];
  CRenderTile* nextRendered = nullptr;

  CRenderTile() = default;
  int32_t key() const { return (row << 16) | column; }
  // The list of a z-order value, or null.
  CViewList* zList(int32_t z) const { return zLists.get(z); }
};

class CRenderTileGrid {
 public:
  double scale = 1.0;
  int32_t tileWidth = 256, tileHeight = 128;
  int32_t columns = 0, rows = 0;
  CArray<CRenderTile*> tiles;  // owned, row-major
  CRect dirtyBounds;
  CPoolIntMap<uint8_t> dirtyTiles;  // keys (row << 16) | column of the queued tiles
  // Scratch of the window's renderer: the job stack of a frame (guarded by jobLock
  // while render threads take tiles from it), the work sums of the frame.
  CSpinLock jobLock;
  CArray<CRenderTile*> takenTiles;
  // The job stack cut into one run of neighbouring tiles per render thread of the
  // frame (shareJobs, takeJob), guarded by jobLock.
  struct CJobRun {
    int32_t next = 0;  // first tile not taken
    int32_t end = 0;   // one past the last tile not taken
  };
  CArray<CJobRun, 10 * sizeof(CJobRun)> jobRuns;
  CRenderTile* renderedChain = nullptr;
  // The serial of the window's pixels the tiles draw into (CPlatformSurface); 0 while
  // they draw into images of their own.
  uint64_t surfaceSerial = 0;
  int64_t framePixels = 0;
  int32_t frameViews = 0;

  CRenderTileGrid() = default;
  ~CRenderTileGrid();
  CRenderTileGrid(const CRenderTileGrid&) = delete;
  CRenderTileGrid& operator=(const CRenderTileGrid&) = delete;

  CRenderTile* tileAt(int32_t column, int32_t row) const { return tiles[row * columns + column]; }
  bool isQueued(const CRenderTile* tile) const { return dirtyTiles.contains(tile->key()); }

  // Lays the grid over a window of width x height pixels at a scale; rebuilds the
  // tiles and their view lists when the geometry changes. A scale that is not finite
  // or rounds below 1 % is taken as 1.0.
  void layout(CView* root, double width, double height, double scale);
  // The tiles a rectangle touches; first 0 and last -1 for an empty rectangle or a
  // grid without tiles.
  void getTileRange(const CRect& rect, int32_t& firstColumn, int32_t& lastColumn, int32_t& firstRow,
                    int32_t& lastRow) const;
  // The view's rectangle must be painted again.
  void invalidateRect(const CRect& rect, CView* view);
  // Tiles whose background holds the view are painted completely (a hidden view).
  void invalidateViewTiles(const CRect& rect, CView* view);
  // The view leaves the window.
  void removeView(CView* view, const CRect& rect);
  // The view's visible rectangle changed from old to now.
  void updateViewBounds(CView* view, const CRect& old, const CRect& now);
  // The top-most eligible view under a window point, or null.
  CView* findViewAt(bool hintSearch, bool skipClickThrough, double x, double y) const;
  // Adds a view and its descendants to one tile's z-order lists.
  void addViewTree(CRenderTile* tile, CView* view);

  // Cuts the job stack (takenTiles, in row order) into runs of about equal length, one
  // per render thread; false without the memory for them.
  bool shareJobs(int32_t runs);
  // Any render thread, under jobLock: the next tile of the thread's run from its front,
  // or once that run is done the last tile of the longest run left; null when every
  // tile is taken. The threads so draw tiles far apart. Side by side, two tiles share
  // the cache lines of their common edge in the window's pixels, and the prefetch of
  // one tile's rows reaches into the other's: two threads drawing neighbouring tiles
  // at once take the lines from each other on every row, and draw slower together
  // than one thread alone.
  CRenderTile* takeJob(int32_t run);

 private:
  void queue(const CRenderTile* tile) { dirtyTiles.findOrInsert(tile->key()); }
  // Calls f for each tile of the rectangle's range, row by row, left to right.
  template <class F>
  void forEachTile(const CRect& rect, F f) {
    int32_t c0, c1, r0, r1;
    getTileRange(rect, c0, c1, r0, r1);
    for (int32_t r = r0; r <= r1; ++r)
      for (int32_t c = c0; c <= c1; ++c) f(tileAt(c, r));
  }
  static void destroyTile(CRenderTile* tile);
};

}  // namespace bvk
