// The render tile grid: geometry and its refresh, tile ranges, the operations that
// views call when they move, disappear or are hidden, and the hit test.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "UI/Views/CRenderTileGrid.h"
#include "ViewTestSupport.h"

using bvk::CRect;
using bvk::CRenderTile;
using bvk::CRenderTileGrid;
using bvk::CView;
using viewtest::TreeNode;

namespace {

std::vector<int> queuedKeys(const CRenderTileGrid& g) {
  std::vector<int> keys;
  for (auto* n = g.dirtyTiles.first(); n; n = g.dirtyTiles.next(n)) keys.push_back(n->key);
  return keys;
}

void takeQueue(CRenderTileGrid& g) {
  g.dirtyTiles.destroy();
  g.dirtyBounds = CRect();
  for (CRenderTile* t : g.tiles) t->dirty = CRect();
}

struct GeometryCase {
  double width, height, scale;
  int tileW, tileH, columns, rows, lastW, lastH;
};

TEST(RenderTileGrid, Geometry) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const GeometryCase cases[] = {
      {800, 600, 1.0, 240, 144, 4, 5, 80, 24},
      {600, 800, 1.0, 144, 240, 5, 4, 24, 80},
      {600, 600, 1.0, 240, 144, 3, 5, 120, 24},  // square: wide tiles
      {1200, 900, 1.5, 240, 150, 5, 6, 240, 150},
      {1000, 750, 1.25, 250, 250, 4, 3, 250, 250},
      {800, 600, 1.1, 242, 154, 4, 4, 74, 138},
      {800, 600, 1.333, 266, 266, 4, 3, 2, 68},
      {800, 600, 2.0, 240, 144, 4, 5, 80, 24},
      {800, 600, 0.8, 240, 144, 4, 5, 80, 24},
      // A scale that rounds below 1 % or is no number is laid out at 1.0.
      {800, 600, 0.004, 240, 144, 4, 5, 80, 24},
      {800, 600, nan, 240, 144, 4, 5, 80, 24},
      {800, 600, std::numeric_limits<double>::infinity(), 240, 144, 4, 5, 80, 24},
  };
  for (const GeometryCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " at " << c.scale);
    CRenderTileGrid g;
    EXPECT_EQ(g.tileWidth, 256);
    g.layout(nullptr, c.width, c.height, c.scale);
    EXPECT_EQ(g.tileWidth, c.tileW);
    EXPECT_EQ(g.tileHeight, c.tileH);
    ASSERT_EQ(g.columns, c.columns);
    ASSERT_EQ(g.rows, c.rows);
    ASSERT_EQ(g.tiles.count, c.columns * c.rows);
    const CRenderTile* last = g.tileAt(c.columns - 1, c.rows - 1);
    EXPECT_EQ(last->valid.width, c.lastW);
    EXPECT_EQ(last->valid.height, c.lastH);
    EXPECT_EQ(last->origin.x, (c.columns - 1) * c.tileW);
    EXPECT_EQ(last->origin.y, (c.rows - 1) * c.tileH);
    EXPECT_EQ(last->bitmap.width, c.tileW);
    EXPECT_EQ(g.tileAt(0, 0)->valid.width, c.tileW);
    EXPECT_EQ(static_cast<int>(queuedKeys(g).size()), c.columns * c.rows);
    EXPECT_EQ(g.dirtyBounds, CRect(0, 0, c.width, c.height));
  }
}

TEST(RenderTileGrid, StepOfTheScale) {
  CRenderTileGrid g;
  g.layout(nullptr, 800, 600, 1.5);
  EXPECT_EQ(g.tileAt(0, 0)->bitmap.step, 15);
  EXPECT_EQ(g.tileAt(0, 0)->bitmap.scale, 1.5);
  EXPECT_EQ(g.tileAt(1, 1)->bitmap.area.x, 240);
  g.layout(nullptr, 800, 600, 0.004);
  EXPECT_EQ(g.scale, 1.0);
  EXPECT_EQ(g.tileAt(0, 0)->bitmap.step, 1);
}

TEST(RenderTileGrid, RefreshKeepsTilesAndRequeuesOnlyWhatChanged) {
  CRenderTileGrid g;
  g.layout(nullptr, 800, 600, 1.0);
  std::vector<CRenderTile*> before(g.tiles.begin(), g.tiles.end());
  CView* cached = reinterpret_cast<CView*>(uintptr_t{0x1000});
  for (CRenderTile* t : g.tiles) t->cachedViews.append(cached);
  takeQueue(g);

  // The same arguments again change nothing.
  g.layout(nullptr, 800, 600, 1.0);
  EXPECT_TRUE(queuedKeys(g).empty());
  EXPECT_TRUE(g.dirtyBounds.isEmpty());

  // A few pixels wider: the last column only.
  g.layout(nullptr, 803, 600, 1.0);
  EXPECT_EQ(std::vector<CRenderTile*>(g.tiles.begin(), g.tiles.end()), before);
  EXPECT_EQ(queuedKeys(g), (std::vector<int>{3, (1 << 16) | 3, (2 << 16) | 3, (3 << 16) | 3, (4 << 16) | 3}));
  EXPECT_EQ(g.dirtyBounds, CRect(720, 0, 83, 600));
  for (int r = 0; r < 5; ++r) {
    EXPECT_EQ(g.tileAt(3, r)->valid.width, 83);
    EXPECT_EQ(g.tileAt(3, r)->cachedViews.count, 0);
    EXPECT_EQ(g.tileAt(2, r)->cachedViews.count, 1);
  }
  takeQueue(g);

  // Lower: the last row only (the last tile twice over is still one key).
  g.layout(nullptr, 803, 610, 1.0);
  EXPECT_EQ(queuedKeys(g), (std::vector<int>{(4 << 16), (4 << 16) | 1, (4 << 16) | 2, (4 << 16) | 3}));
  EXPECT_EQ(g.tileAt(0, 4)->valid.height, 34);
  takeQueue(g);

  // One more column with the same tile size: the old tiles stay in their places.
  g.layout(nullptr, 980, 610, 1.0);
  ASSERT_EQ(g.columns, 5);
  EXPECT_EQ(g.tileAt(0, 0), before[0]);
  EXPECT_EQ(g.tileAt(3, 1), before[1 * 4 + 3]);
  EXPECT_EQ(g.tileAt(3, 1)->valid.width, 240);
  EXPECT_EQ(g.tileAt(4, 0)->valid.width, 20);
  EXPECT_EQ(g.tileAt(0, 0)->cachedViews.count, 0);
  EXPECT_EQ(static_cast<int>(queuedKeys(g).size()), 25);
  EXPECT_EQ(g.dirtyBounds, CRect(0, 0, 980, 610));

  // Another tile size: every tile is new (pooled blocks may reuse the old addresses).
  g.layout(nullptr, 980, 610, 1.5);
  for (CRenderTile* t : g.tiles) EXPECT_EQ(t->createdHeight, 150);
  EXPECT_EQ(g.dirtyBounds, CRect(0, 0, 980, 610));
}

TEST(RenderTileGrid, RenderThreadsTakeRunsOfNeighbouringTilesFromFarApart) {
  CRenderTileGrid g;
  g.layout(nullptr, 800, 600, 1.0);
  for (int i = 0; i < 10; ++i) g.takenTiles.append(g.tiles[i]);
  // Three threads: runs of tiles 0-2, 3-5 and 6-9. A thread takes its own run from the
  // front, then the longest run left (the first of equal ones) from its back.
  ASSERT_TRUE(g.shareJobs(3));
  const std::pair<int, int> takes[] = {{1, 3}, {2, 6}, {0, 0}, {1, 4}, {1, 5}, {1, 9}, {1, 2},
                                       {0, 1}, {0, 8}, {2, 7}, {2, -1}, {0, -1}, {1, -1}};
  for (const auto& take : takes) {
    CRenderTile* t = g.takeJob(take.first);
    EXPECT_EQ(t, take.second < 0 ? nullptr : g.tiles[take.second]) << take.first << " " << take.second;
  }
  // More threads than tiles: every tile once, whichever thread asks.
  g.takenTiles.clear();
  g.takenTiles.append(g.tiles[0]);
  g.takenTiles.append(g.tiles[1]);
  ASSERT_TRUE(g.shareJobs(4));
  EXPECT_EQ(g.takeJob(3), g.tiles[1]);
  EXPECT_EQ(g.takeJob(0), g.tiles[0]);
  EXPECT_EQ(g.takeJob(1), nullptr);
}

TEST(RenderTileGrid, TileRanges) {
  CRenderTileGrid g;
  int c0, c1, r0, r1;
  g.getTileRange(CRect(0, 0, 10, 10), c0, c1, r0, r1);  // no tiles yet
  EXPECT_EQ(c0, 0);
  EXPECT_EQ(c1, -1);
  g.layout(nullptr, 800, 600, 1.0);
  struct Case {
    CRect rect;
    int c0, c1, r0, r1;
  } cases[] = {
      {CRect(0, 0, 240, 144), 0, 0, 0, 0},         // right and bottom edges exclusive
      {CRect(0, 0, 240.5, 144.5), 0, 1, 0, 1},
      {CRect(-500, -500, 10, 10), 0, 0, 0, 0},     // outside: the nearest edge tiles
      {CRect(900, 10, 10, 10), 3, 3, 0, 0},        // right of the window: the last column
      {CRect(239.5, 143.5, 1, 1), 0, 1, 0, 1},
      {CRect(10, 10, 0, 5), 0, -1, 0, -1},         // empty
  };
  for (const Case& c : cases) {
    g.getTileRange(c.rect, c0, c1, r0, r1);
    EXPECT_EQ((std::vector<int>{c0, c1, r0, r1}), (std::vector<int>{c.c0, c.c1, c.r0, c.r1})) << c.rect;
  }
}

class RenderTileGridViews : public viewtest::ViewTest {};

TEST_F(RenderTileGridViews, BoundsRemovalAndInvalidation) {
  CView* main = rootView("main", 800, 600, {{"ui:view", "plain", {{"placement", "overlay"}}, {}},
                                            {"ui:view", "dyn", {{"placement", "overlay"}, {"is-dynamic", "true"}}, {}},
                                            {"ui:view", "high", {{"placement", "overlay"}, {"z-index", "4"}}, {}}});
  ASSERT_NE(main, nullptr);
  CView* plain = find("ui.main.plain");
  CView* dyn = find("ui.main.dyn");
  CView* high = find("ui.main.high");
  ASSERT_TRUE(plain && dyn && high);
  EXPECT_TRUE(dyn->isDynamic);
  EXPECT_EQ(high->zOrder, 4);
  CRenderTileGrid g;
  g.layout(nullptr, 800, 600, 1.0);
  takeQueue(g);

  // Into tile (0, 0).
  g.updateViewBounds(plain, CRect(), CRect(10, 10, 20, 20));
  CRenderTile* t00 = g.tileAt(0, 0);
  ASSERT_NE(t00->zList(0), nullptr);
  EXPECT_EQ(t00->zList(0)->count, 1);
  EXPECT_EQ(t00->dirty, CRect(10, 10, 20, 20));
  EXPECT_EQ(queuedKeys(g), std::vector<int>{0});
  takeQueue(g);

  // Within the same tile: the list stays as it is; only the old rectangle is dirty.
  t00->cachedViews.append(plain);
  g.updateViewBounds(plain, CRect(10, 10, 20, 20), CRect(40, 40, 20, 20));
  EXPECT_EQ(t00->zList(0)->count, 1);
  EXPECT_EQ(t00->dirty, CRect(10, 10, 20, 20));
  EXPECT_EQ(t00->cachedViews.count, 1);
  EXPECT_EQ(g.dirtyBounds, CRect(10, 10, 50, 50));
  takeQueue(g);

  // Into the next tile: the old one loses the view and its background.
  g.updateViewBounds(plain, CRect(40, 40, 20, 20), CRect(250, 40, 20, 20));
  EXPECT_EQ(t00->zList(0)->count, 0);
  EXPECT_EQ(t00->cachedViews.count, 0);
  EXPECT_EQ(g.tileAt(1, 0)->zList(0)->count, 1);
  EXPECT_EQ(queuedKeys(g), (std::vector<int>{0, 1}));
  takeQueue(g);

  // Invalidation empties a background that holds a view that is not dynamic.
  CRenderTile* t10 = g.tileAt(1, 0);
  t10->cachedViews.append(dyn);
  g.invalidateRect(CRect(250, 40, 5, 5), dyn);
  EXPECT_EQ(t10->cachedViews.count, 1);
  EXPECT_EQ(t10->dirty, CRect(250, 40, 5, 5));
  t10->cachedViews.append(plain);
  g.invalidateRect(CRect(250, 40, 5, 5), plain);
  EXPECT_EQ(t10->cachedViews.count, 0);
  takeQueue(g);
  // A hidden view's tiles are painted completely, dynamic or not; nothing else is dirty.
  t10->cachedViews.append(dyn);
  g.invalidateViewTiles(CRect(250, 40, 5, 5), dyn);
  EXPECT_EQ(t10->cachedViews.count, 0);
  EXPECT_TRUE(t10->dirty.isEmpty());
  EXPECT_TRUE(g.dirtyBounds.isEmpty());
  EXPECT_EQ(queuedKeys(g), std::vector<int>{1});
  takeQueue(g);

  // Removal: a tile without a list for the view's z-order value is left alone.
  g.removeView(high, CRect(250, 40, 20, 20));
  EXPECT_TRUE(queuedKeys(g).empty());
  EXPECT_TRUE(t10->dirty.isEmpty());
  EXPECT_EQ(g.dirtyBounds, CRect(250, 40, 20, 20));
  g.removeView(plain, CRect(250, 40, 20, 20));
  EXPECT_EQ(t10->zList(0)->count, 0);
  EXPECT_EQ(t10->dirty, CRect(250, 40, 20, 20));
  EXPECT_EQ(queuedKeys(g), std::vector<int>{1});
}

// Views that move into a tile, in whatever order the layout reports them, join its list
// where the tree draws them: a parent before its children, children in their order (a
// panel that moved after its caption is not drawn over it).
TEST_F(RenderTileGridViews, ViewsMovingIntoATileKeepTheTreesDrawingOrder) {
  CView* main = rootView("main", 800, 600,
                         {{"ui:view", "panel", {{"placement", "overlay"}},
                           {{"ui:view", "box", {{"placement", "overlay"}},
                             {{"ui:view", "text", {{"placement", "overlay"}}, {}}}},
                            {"ui:view", "mark", {{"placement", "overlay"}}, {}}}},
                          {"ui:view", "after", {{"placement", "overlay"}}, {}}});
  ASSERT_NE(main, nullptr);
  const std::vector<CView*> tree = {find("ui.main.panel"), find("ui.main.panel.box"), find("ui.main.panel.box.text"),
                                    find("ui.main.panel.mark"), find("ui.main.after")};
  for (CView* v : tree) ASSERT_NE(v, nullptr);
  const std::vector<std::vector<int>> orders = {{2, 1, 0, 4, 3}, {4, 3, 2, 1, 0}, {0, 1, 2, 3, 4}, {3, 0, 4, 2, 1}};
  for (const std::vector<int>& order : orders) {
    CRenderTileGrid g;
    g.layout(nullptr, 800, 600, 1.0);
    // Each view moves from tile (0, 0) into tile (1, 0).
    for (int i : order) g.updateViewBounds(tree[static_cast<size_t>(i)], CRect(), CRect(10, 10, 20, 20));
    for (int i : order) g.updateViewBounds(tree[static_cast<size_t>(i)], CRect(10, 10, 20, 20), CRect(250, 10, 20, 20));
    const CRenderTile::CViewList* list = g.tileAt(1, 0)->zList(0);
    ASSERT_NE(list, nullptr);
    std::vector<CView*> drawn;
    for (CView* v : *list) drawn.push_back(v);
    EXPECT_EQ(drawn, tree) << "reported in the order " << order[0] << order[1] << order[2] << order[3] << order[4];
  }
}

TEST_F(RenderTileGridViews, FindViewAt) {
  auto box = [](const char* name, const char* h, const char* v, int w, int ht,
                std::vector<std::pair<std::string, std::string>> more = {}, std::vector<TreeNode> kids = {}) {
    std::vector<std::pair<std::string, std::string>> attrs = {{"placement", "overlay"},
                                                              {"width", std::to_string(w)},
                                                              {"height", std::to_string(ht)},
                                                              {"alignment-h", h},
                                                              {"alignment-v", v}};
    attrs.insert(attrs.end(), more.begin(), more.end());
    return TreeNode{"ui:view", name, attrs, kids};
  };
  CView* main =
      rootView("main", 800, 600,
               {box("back", "left", "top", 200, 200), box("front", "left", "top", 200, 200),
                box("deco", "left", "top", 50, 50, {{"is-decorative", "true"}, {"hint", "Deco"}, {"z-index", "3"}}),
                box("group", "right", "bottom", 300, 300, {{"hint", "Group"}},
                    {box("inner", "left", "top", 100, 100)}),
                box("ghost", "right", "top", 100, 100, {{"opacity", "0"}}),
                box("hidden", "center", "center", 100, 100, {{"is-hidden", "true"}})});
  ASSERT_NE(main, nullptr);
  CRenderTileGrid& g = *main->tileGrid;
  EXPECT_EQ(g.findViewAt(false, false, 10, 10), nullptr);  // no tiles yet
  g.layout(main, 800, 600, 1.0);
  CView* front = find("ui.main.front");
  ASSERT_EQ(front->area->clipRect(), CRect(0, 0, 200, 200));
  ASSERT_EQ(find("ui.main.group.inner")->area->clipRect(), CRect(500, 300, 100, 100));

  EXPECT_EQ(g.findViewAt(false, false, 10, 10), front);  // equal z-order: the later one
  EXPECT_EQ(g.findViewAt(true, false, 10, 10), find("ui.main.deco"));
  EXPECT_EQ(g.findViewAt(false, false, 510, 310), find("ui.main.group.inner"));
  EXPECT_EQ(g.findViewAt(true, false, 510, 310), find("ui.main.group"));
  EXPECT_EQ(g.findViewAt(true, false, 100, 100), nullptr);  // no hint anywhere up
  EXPECT_EQ(g.findViewAt(false, false, 750, 50), main);     // transparent view skipped
  EXPECT_EQ(g.findViewAt(false, false, 400, 300), main);    // hidden view skipped
  front->isClickThrough = true;
  EXPECT_EQ(g.findViewAt(false, true, 10, 10), find("ui.main.back"));
  EXPECT_EQ(g.findViewAt(false, false, 10, 10), front);
  // Left of the window: column 0 is searched, but no view reaches there.
  EXPECT_EQ(g.findViewAt(false, false, -100, 10), nullptr);
  EXPECT_EQ(g.findViewAt(false, false, -300, 10), nullptr);
  EXPECT_EQ(g.findViewAt(false, false, 10, 600), nullptr);
}

}  // namespace
