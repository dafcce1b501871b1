// Layout pass over an editor-like tree of about 5,000 areas: from scratch (areas
// created, attributes set, first pass), after one border change near the root (every
// area moves), after one margin change deep in the tree (one row of one grid moves),
// and after a window scale change (every program re-evaluates).
//
// Tree: root 1200 x 800 with padding 4; a header (top, 40 high) with 10 inline
// buttons; a sidebar (left, 200 wide) with 40 top rows; a scrollable body (full) with
// panels (inline, 280 x 180, padding 4), each a title (top, 16 high) and a grid (full)
// of knobs (inline, 40 x 40, margin 2), each knob with a label (bottom, 10 high) and
// a value overlay.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "Core/System/CError.h"
#include "UI/Layout/CViewArea.h"

namespace {

using bvk::CViewArea;

constexpr int kPanels = 67;
constexpr int kKnobs = 24;

struct EditorTree {
  bvk::CViewAreaUpdateHandler handler;  // the base handler: no work of its own
  std::vector<std::unique_ptr<CViewArea>> areas;
  CViewArea* root = nullptr;
  CViewArea* deepKnob = nullptr;

  CViewArea* add(CViewArea* parent, int placement, double w, double h, bool scrollable = false) {
    areas.push_back(std::make_unique<CViewArea>(&handler, parent, scrollable));
    CViewArea* a = areas.back().get();
    if (parent) a->setPlacement(placement);
    if (w >= 0) a->setWidth(w);
    if (h >= 0) a->setHeight(h);
    return a;
  }

  void build() {
    root = add(nullptr, 0, 1200, 800);
    root->setInnerBorderLeft(4);
    root->setInnerBorderTop(4);
    root->setInnerBorderRight(4);
    root->setInnerBorderBottom(4);
    CViewArea* header = add(root, CViewArea::placementTop, -1, 40);
    header->setInlineAlignmentH(-1);
    for (int i = 0; i < 10; ++i) add(header, CViewArea::placementInline, 80, 30)->setOuterBorderLeft(4);
    CViewArea* sidebar = add(root, CViewArea::placementLeft, 200, -1);
    for (int i = 0; i < 40; ++i) add(sidebar, CViewArea::placementTop, -1, 20);
    CViewArea* body = add(root, CViewArea::placementFull, -1, -1, true);
    body->setInlineAlignmentH(-1);
    body->setInlineAlignmentV(-1);
    for (int p = 0; p < kPanels; ++p) {
      CViewArea* panel = add(body, CViewArea::placementInline, 280, 180);
      panel->setInnerBorderLeft(4);
      panel->setInnerBorderTop(4);
      panel->setInnerBorderRight(4);
      panel->setInnerBorderBottom(4);
      add(panel, CViewArea::placementTop, -1, 16);
      CViewArea* grid = add(panel, CViewArea::placementFull, -1, -1);
      grid->setInlineAlignmentH(-1);
      for (int k = 0; k < kKnobs; ++k) {
        CViewArea* knob = add(grid, CViewArea::placementInline, 40, 40);
        knob->setOuterBorderLeft(2);
        knob->setOuterBorderRight(2);
        add(knob, CViewArea::placementBottom, -1, 10);
        add(knob, CViewArea::placementOverlay, -1, -1);
        if (p == kPanels / 2 && k == 0) deepKnob = knob;
      }
    }
  }

  void layout() {
    bvk::CError* err = root->layout();
    bvk::CError::destroy(err);
  }

  void clear() {
    while (!areas.empty()) areas.pop_back();  // children first, the root last
  }
  ~EditorTree() { clear(); }
};

void BM_LayoutFromScratch(benchmark::State& state) {
  int64_t count = 0;
  for (auto _ : state) {
    auto tree = std::make_unique<EditorTree>();
    tree->build();
    tree->layout();
    count = static_cast<int64_t>(tree->areas.size());
    state.PauseTiming();
    tree.reset();
    state.ResumeTiming();
  }
  state.counters["areas"] = static_cast<double>(count);
}
BENCHMARK(BM_LayoutFromScratch)->Unit(benchmark::kMillisecond);

void BM_LayoutFirstPassOnly(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto tree = std::make_unique<EditorTree>();
    tree->build();
    state.ResumeTiming();
    tree->layout();
    state.PauseTiming();
    tree.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_LayoutFirstPassOnly)->Unit(benchmark::kMillisecond);

// Lays out the tree once, then times one change (alternating between two settings)
// and the pass that follows it.
template <class Change>
void runAfterChange(benchmark::State& state, Change change) {
  EditorTree tree;
  tree.build();
  tree.layout();
  bool flip = false;
  for (auto _ : state) {
    flip = !flip;
    change(tree, flip);
    tree.layout();
  }
  state.counters["areas"] = static_cast<double>(tree.areas.size());
}

void BM_LayoutAfterRootBorderChange(benchmark::State& state) {
  runAfterChange(state, [](EditorTree& t, bool flip) { t.root->setInnerBorderLeft(flip ? 6 : 4); });
}
BENCHMARK(BM_LayoutAfterRootBorderChange)->Unit(benchmark::kMillisecond);

void BM_LayoutAfterDeepBorderChange(benchmark::State& state) {
  runAfterChange(state, [](EditorTree& t, bool flip) { t.deepKnob->setOuterBorderLeft(flip ? 3 : 2); });
}
BENCHMARK(BM_LayoutAfterDeepBorderChange)->Unit(benchmark::kMicrosecond);

void BM_LayoutAfterScaleChange(benchmark::State& state) {
  runAfterChange(state, [](EditorTree& t, bool flip) { t.root->setScale(flip ? 2 : 1, flip ? 2 : 1); });
}
BENCHMARK(BM_LayoutAfterScaleChange)->Unit(benchmark::kMillisecond);

void BM_LayoutTeardown(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto tree = std::make_unique<EditorTree>();
    tree->build();
    tree->layout();
    state.ResumeTiming();
    tree.reset();
  }
}
BENCHMARK(BM_LayoutTeardown)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
