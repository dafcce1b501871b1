// The layout pass: a table of small trees, one per placement feature, with the exact
// total and clip rectangles; the same trees at window scale 2 with no setter called;
// and the pass's dynamics (re-wrapping, hiding, removal, re-measuring, errors, long
// lists).
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Core/System/CError.h"
#include "Core/Text/CString.h"
#include "LayoutTestSupport.h"

using bvk::CLayoutNetwork;
using bvk::CRect;
using bvk::CViewArea;
using layouttest::Recorder;
using layouttest::Tree;

namespace {

constexpr int kInline = CViewArea::placementInline;
constexpr int kFull = CViewArea::placementFull;
constexpr int kTop = CViewArea::placementTop;
constexpr int kBottom = CViewArea::placementBottom;
constexpr int kLeft = CViewArea::placementLeft;
constexpr int kRight = CViewArea::placementRight;
constexpr int kOverlay = CViewArea::placementOverlay;
constexpr int kWindowOverlay = CViewArea::placementWindowOverlay;
constexpr int kMatch = CViewArea::placementMatch;

void size(CViewArea& a, double w, double h) {
  if (w >= 0) a.setWidth(w);
  if (h >= 0) a.setHeight(h);
}
void padding(CViewArea& a, double v) {
  a.setInnerBorderLeft(v);
  a.setInnerBorderTop(v);
  a.setInnerBorderRight(v);
  a.setInnerBorderBottom(v);
}
void margin(CViewArea& a, double v) {
  a.setOuterBorderLeft(v);
  a.setOuterBorderTop(v);
  a.setOuterBorderRight(v);
  a.setOuterBorderBottom(v);
}
void align(CViewArea& a, int h, int v) {
  a.setAlignmentH(h);
  a.setAlignmentV(v);
}

struct Expect {
  const char* name;
  CRect total;
  CRect clip;
};

struct Case {
  const char* what;
  double width, height;
  std::function<void(Tree&)> build;
  std::vector<Expect> expect;
  // False where a raw pixel input (a scroll offset) or an odd centring slack keeps
  // the rectangles from doubling exactly at scale 2.
  bool scales = true;
};

const CRect zero;

std::vector<Case> cases() {
  return {
      {"docks take strips in child order, full takes the rest",
       200, 100,
       [](Tree& t) {
         size(t.add("A", "root", kTop), -1, 20);
         size(t.add("B", "root", kBottom), -1, 10);
         size(t.add("C", "root", kLeft), 30, -1);
         size(t.add("D", "root", kRight), 40, -1);
         t.add("E", "root", kFull);
       },
       {{"root", {0, 0, 200, 100}, {0, 0, 200, 100}},
        {"A", {0, 0, 200, 20}, {0, 0, 200, 20}},
        {"B", {0, 90, 200, 10}, {0, 90, 200, 10}},
        {"C", {0, 20, 30, 70}, {0, 20, 30, 70}},
        {"D", {160, 20, 40, 70}, {160, 20, 40, 70}},
        {"E", {30, 20, 130, 70}, {30, 20, 130, 70}}}},

      {"outer borders are margins, inner borders padding",
       200, 100,
       [](Tree& t) {
         padding(t.root(), 5);
         CViewArea& a = t.add("A", "root", kTop);
         margin(a, 3);
         size(a, -1, 10);
         size(t.add("B", "root", kTop), -1, 10);
         t.add("C", "root", kFull).setOuterBorderLeft(10);
       },
       {{"A", {8, 8, 184, 10}, {8, 8, 184, 10}},
        {"B", {5, 21, 190, 10}, {5, 21, 190, 10}},
        {"C", {15, 31, 180, 64}, {15, 31, 180, 64}}}},

      {"alignments place a smaller box in its room",
       200, 100,
       [](Tree& t) {
         CViewArea& a = t.add("A", "root", kTop);
         size(a, 50, 10);
         align(a, -1, 0);
         size(t.add("B", "root", kTop), 50, 10);  // centred by default
         CViewArea& c = t.add("C", "root", kTop);
         size(c, 50, 10);
         align(c, 1, 0);
         CViewArea& d = t.add("D", "root", kFull);
         size(d, 40, 20);
         align(d, 1, 1);
         CViewArea& e = t.add("E", "root", kOverlay);
         size(e, 52, 10);
       },
       {{"A", {0, 0, 50, 10}, {0, 0, 50, 10}},
        {"B", {75, 10, 50, 10}, {75, 10, 50, 10}},
        {"C", {150, 20, 50, 10}, {150, 20, 50, 10}},
        {"D", {160, 80, 40, 20}, {160, 80, 40, 20}},
        {"E", {74, 45, 52, 10}, {74, 45, 52, 10}}}},

      {"centring takes the floor of half an odd slack",
       200, 100,
       [](Tree& t) { size(t.add("E", "root", kOverlay), 51, 9); },
       {{"E", {74, 45, 51, 9}, {74, 45, 51, 9}}},
       false},

      {"balanced and percentage widths share the content box",
       300, 100,
       [](Tree& t) {
         t.add("A", "root", kLeft).setWidthBalanced();
         t.add("B", "root", kLeft).setWidthBalanced();
         t.add("C", "root", kRight).setWidthPercent(0.25);
       },
       {{"A", {0, 0, 100, 100}, {0, 0, 100, 100}},
        {"B", {100, 0, 100, 100}, {100, 0, 100, 100}},
        {"C", {225, 0, 75, 100}, {225, 0, 75, 100}}}},

      {"inline children wrap into rows",
       100, 100,
       [](Tree& t) {
         t.root().setInlineAlignmentH(-1);
         t.root().setInlineAlignmentV(-1);
         size(t.add("i1", "root", kInline), 30, 10);
         size(t.add("i2", "root", kInline), 30, 20);
         size(t.add("i3", "root", kInline), 30, 10);
         size(t.add("i4", "root", kInline), 30, 10);
       },
       {{"i1", {0, 5, 30, 10}, {0, 5, 30, 10}},
        {"i2", {30, 0, 30, 20}, {30, 0, 30, 20}},
        {"i3", {60, 5, 30, 10}, {60, 5, 30, 10}},
        {"i4", {0, 20, 30, 10}, {0, 20, 30, 10}}}},

      {"a new inline row, rows and block centred",
       100, 100,
       [](Tree& t) {
         size(t.add("i1", "root", kInline), 30, 10);
         CViewArea& i2 = t.add("i2", "root", kInline);
         size(i2, 30, 10);
         i2.setNewInlineRow(true);
         size(t.add("i3", "root", kInline), 30, 10);
         size(t.add("i4", "root", kInline), 30, 10);
       },
       {{"i1", {35, 40, 30, 10}, {35, 40, 30, 10}},
        {"i2", {5, 50, 30, 10}, {5, 50, 30, 10}},
        {"i3", {35, 50, 30, 10}, {35, 50, 30, 10}},
        {"i4", {65, 50, 30, 10}, {65, 50, 30, 10}}}},

      {"vertical inline flow wraps into columns",
       100, 50,
       [](Tree& t) {
         t.root().setInlineVertical(true);
         t.root().setInlineAlignmentH(-1);
         t.root().setInlineAlignmentV(-1);
         size(t.add("i1", "root", kInline), 20, 20);
         size(t.add("i2", "root", kInline), 30, 20);
         size(t.add("i3", "root", kInline), 20, 20);
         CViewArea& i4 = t.add("i4", "root", kInline);
         size(i4, 20, 10);
         i4.setAlignmentH(1);
       },
       {{"i1", {5, 0, 20, 20}, {5, 0, 20, 20}},
        {"i2", {0, 20, 30, 20}, {0, 20, 30, 20}},
        {"i3", {30, 0, 20, 20}, {30, 0, 20, 20}},
        {"i4", {30, 20, 20, 10}, {30, 20, 20, 10}}}},

      {"a hidden subtree takes no room and has zero rectangles",
       200, 100,
       [](Tree& t) {
         size(t.add("A", "root", kTop), -1, 20);
         size(t.add("B", "root", kTop), -1, 30);
         t.add("B1", "B", kFull);
         size(t.add("C", "root", kTop), -1, 10);
         t["B"].setVisible(false);
       },
       {{"A", {0, 0, 200, 20}, {0, 0, 200, 20}},
        {"B", zero, zero},
        {"B1", zero, zero},
        {"C", {0, 20, 200, 10}, {0, 20, 200, 10}}}},

      {"overlays cover the content box, window overlays the root's",
       200, 100,
       [](Tree& t) {
         padding(t.root(), 10);
         CViewArea& p = t.add("P", "root", kLeft);
         size(p, 100, -1);
         padding(p, 4);
         t.add("O", "P", kOverlay);
         t.add("W", "P", kWindowOverlay);
         t.add("W2", "P", kWindowOverlay).setUnclipLevel(-1);
       },
       {{"P", {10, 10, 100, 80}, {10, 10, 100, 80}},
        {"O", {14, 14, 92, 72}, {14, 14, 92, 72}},
        {"W", {10, 10, 180, 80}, {10, 10, 100, 80}},
        {"W2", {10, 10, 180, 80}, {10, 10, 180, 80}}}},

      {"a match takes its target's box",
       200, 100,
       [](Tree& t) {
         CViewArea& target = t.add("T", "root", kTop);
         size(target, -1, 20);
         target.setOuterBorderLeft(10);
         size(t.add("P", "root", kBottom), -1, 30);
         CViewArea& m1 = t.add("M1", "root", kMatch);
         m1.setMatchArea(&target);
         margin(m1, 2);
         m1.setWidth(5);  // ignored for a match
         CViewArea& m2 = t.add("M2", "P", kMatch);
         m2.setMatchArea(&target);
         CViewArea& m3 = t.add("M3", "P", kMatch);
         m3.setMatchArea(&target);
         m3.setUnclipLevel(-1);
       },
       {{"T", {10, 0, 190, 20}, {10, 0, 190, 20}},
        {"M1", {12, 2, 186, 16}, {12, 2, 186, 16}},
        {"M2", {10, 0, 190, 20}, zero},  // its parent's clip is elsewhere
        {"M3", {10, 0, 190, 20}, {10, 0, 190, 20}}}},

      {"scrolled content and scrollers on the edges",
       200, 100,
       [](Tree& t) {
         CViewArea& s = t.add("S", "root", kFull, true);
         s.setScrollerWidth(10);
         s.setScrollerHeight(8);
         s.setRatioY(0.5);
         s.setOffsetY(0.25);  // a fraction of the content: 46 of its 184 pixels
         size(t.add("A", "S", kTop), -1, 50);
         size(t.add("B", "S", kTop), -1, 50);
         size(t.add("C", "S", kTop), -1, 100);
         t.add("V", "S", CViewArea::placementScrollerV);
         t.add("H", "S", CViewArea::placementScrollerH);
         t.add("K", "S", CViewArea::placementScrollerP);
       },
       {{"S", {0, -46, 190, 184}, {0, 0, 190, 92}},
        {"A", {0, -46, 190, 50}, {0, 0, 190, 4}},
        {"B", {0, 4, 190, 50}, {0, 4, 190, 50}},
        {"C", {0, 54, 190, 100}, {0, 54, 190, 38}},
        {"V", {190, 0, 10, 92}, {190, 0, 10, 92}},
        {"H", {0, 92, 190, 8}, {0, 92, 190, 8}},
        {"K", {190, 92, 10, 8}, {190, 92, 10, 8}}},
       false},

      {"unclip levels skip ancestors' clips",
       200, 100,
       [](Tree& t) {
         size(t.add("P", "root", kLeft), 50, -1);
         for (const char* n : {"X", "Y"}) {
           CViewArea& a = t.add(n, "P", kOverlay);
           size(a, 80, 20);
           align(a, -1, -1);
         }
         t["Y"].setUnclipLevel(1);
         CViewArea& q = t.add("Q", "P", kOverlay);
         size(q, 40, 40);
         align(q, -1, -1);
         for (const char* n : {"Z1", "Z2"}) {
           CViewArea& a = t.add(n, "Q", kOverlay);
           size(a, 80, 10);
           align(a, -1, -1);
         }
         t["Z1"].setUnclipLevel(1);
         t["Z2"].setUnclipLevel(2);
       },
       {{"X", {0, 0, 80, 20}, {0, 0, 50, 20}},
        {"Y", {0, 0, 80, 20}, {0, 0, 80, 20}},
        {"Z1", {0, 0, 80, 10}, {0, 0, 50, 10}},
        {"Z2", {0, 0, 80, 10}, {0, 0, 80, 10}}}},

      {"spread enlarges the total rectangle",
       200, 100,
       [](Tree& t) {
         CViewArea& a = t.add("A", "root", kOverlay);
         size(a, 20, 20);
         align(a, -1, -1);
         a.setSpreadLeft(3);
         a.setSpreadTop(3);
         a.setSpreadRight(3);
         a.setSpreadBottom(3);
         CViewArea& b = t.add("B", "root", kOverlay);
         size(b, 20, 20);
         align(b, 1, 1);
         b.setSpreadLeft(2);
       },
       {{"A", {-3, -3, 26, 26}, {0, 0, 23, 23}},
        {"B", {178, 80, 22, 20}, {178, 80, 22, 20}}}},

      {"automatic compact sizes follow the children",
       200, 100,
       [](Tree& t) {
         CViewArea& p = t.add("P", "root", kTop);
         padding(p, 2);
         p.setInlineAlignmentH(-1);
         for (const char* n : {"i1", "i2", "i3"}) size(t.add(n, "P", kInline), 30, 10);
         size(t.add("i4", "P", kInline), 30, 20);
         t.add("Q", "root", kLeft);
         size(t.add("Q1", "Q", kTop), 40, 10);
         size(t.add("Q2", "Q", kTop), 60, 10);
       },
       {{"P", {0, 0, 200, 24}, {0, 0, 200, 24}},
        {"i1", {2, 7, 30, 10}, {2, 7, 30, 10}},
        {"i4", {92, 2, 30, 20}, {92, 2, 30, 20}},
        {"Q", {0, 24, 60, 76}, {0, 24, 60, 76}},
        {"Q1", {10, 24, 40, 10}, {10, 24, 40, 10}},
        {"Q2", {0, 34, 60, 10}, {0, 34, 60, 10}}}},
  };
}

CRect doubled(const CRect& r) { return CRect(r.x * 2, r.y * 2, r.width * 2, r.height * 2); }

TEST(LayoutPass, PlacementTable) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.what);
    Tree t(c.width, c.height);
    c.build(t);
    t.layout();
    for (const Expect& e : c.expect) {
      SCOPED_TRACE(e.name);
      const CViewArea& a = t[e.name];
      EXPECT_EQ(a.totalRect(), e.total);
      EXPECT_EQ(a.clipRect(), e.clip);
      const Recorder& r = t.recorder(e.name);
      ASSERT_FALSE(r.updates.empty());
      EXPECT_EQ(r.updates.back().first, e.total);
      EXPECT_EQ(r.updates.back().second, e.clip);
    }
    // One pass settles everything, and every area hears of it once.
    for (const std::string& n : t.names()) EXPECT_EQ(t.recorder(n).updates.size(), 1u) << n;
    EXPECT_FALSE(t.root().network()->hasPending(CLayoutNetwork::listStructure));
    EXPECT_FALSE(t.root().network()->hasPending(CLayoutNetwork::listUpdate));
  }
}

// The window's scale goes from 1 to 2: every rectangle doubles, and nothing but the
// scale variables is set.
TEST(LayoutPass, WindowScaleDoublesEveryRectangle) {
  for (const Case& c : cases()) {
    if (!c.scales) continue;
    SCOPED_TRACE(c.what);
    Tree t(c.width, c.height);
    c.build(t);
    t.layout();
    std::map<std::string, std::pair<CRect, CRect>> before;
    for (const std::string& n : t.names()) before[n] = {t[n].totalRect(), t[n].clipRect()};
    t.root().setScale(2.0, 2.0);
    t.layout();
    for (const std::string& n : t.names()) {
      SCOPED_TRACE(n);
      EXPECT_EQ(t[n].totalRect(), doubled(before[n].first));
      EXPECT_EQ(t[n].clipRect(), doubled(before[n].second));
    }
  }
}

TEST(LayoutPass, RowsWrapAgainWhenSizesChange) {
  Tree t(100, 100);
  t.root().setInlineAlignmentH(-1);
  t.root().setInlineAlignmentV(-1);
  for (const char* n : {"i1", "i2", "i3"}) size(t.add(n, "root", kInline), 30, 10);
  t.layout();
  EXPECT_EQ(t.root().inlineRows().count, 1);
  EXPECT_EQ(t["i3"].totalRect(), CRect(60, 0, 30, 10));
  // i2 grows: i3 no longer fits and moves to a second row in the same pass.
  t["i2"].setWidth(45);
  t.layout();
  EXPECT_EQ(t.root().inlineRows().count, 2);
  EXPECT_EQ(t["i3"].totalRect(), CRect(0, 10, 30, 10));
  // The window grows: everything fits in one row again.
  t.root().setWidth(120);
  t.layout();
  EXPECT_EQ(t.root().inlineRows().count, 1);
  EXPECT_EQ(t["i3"].totalRect(), CRect(75, 0, 30, 10));
}

TEST(LayoutPass, HidingAndRemovingReflowTheSiblings) {
  Tree t(200, 100);
  size(t.add("A", "root", kTop), -1, 20);
  size(t.add("B", "root", kTop), -1, 30);
  t.add("B1", "B", kFull);
  size(t.add("C", "root", kTop), -1, 10);
  t.layout();
  EXPECT_EQ(t["C"].totalRect(), CRect(0, 50, 200, 10));
  EXPECT_EQ(t["B1"].clipRect(), CRect(0, 20, 200, 30));

  t["B"].setVisible(false);
  t.layout();
  EXPECT_EQ(t["C"].totalRect(), CRect(0, 20, 200, 10));
  EXPECT_EQ(t.recorder("B1").updates.back().first, CRect());
  EXPECT_EQ(t.recorder("B1").updates.back().second, CRect());
  EXPECT_EQ(t.root().var(CViewArea::varFlowCount), 2.0);

  t["B"].setVisible(true);
  t.layout();
  EXPECT_EQ(t["B1"].clipRect(), CRect(0, 20, 200, 30));
  EXPECT_EQ(t["C"].totalRect(), CRect(0, 50, 200, 10));

  t.remove("B1");
  t.remove("A");
  t.layout();
  EXPECT_EQ(t["B"].totalRect(), CRect(0, 0, 200, 30));
  EXPECT_EQ(t["C"].totalRect(), CRect(0, 30, 200, 10));
}

TEST(LayoutPass, UpdatesReachOnlyWhatChangedAndQueueRedraws) {
  Tree t(200, 100);
  size(t.add("A", "root", kTop), -1, 20);
  size(t.add("B", "root", kTop), -1, 20);
  t.add("B1", "B", kFull);
  t.layout();
  CLayoutNetwork& net = *t.root().network();
  bvk::CViewAreaList* redraw = net.takeList(CLayoutNetwork::listRedraw);
  ASSERT_NE(redraw, nullptr);
  EXPECT_EQ(redraw->count, 4);
  CLayoutNetwork::releaseList(redraw);
  const size_t a = t.recorder("A").updates.size();
  t["B"].setOuterBorderLeft(4);
  t.layout();
  EXPECT_EQ(t.recorder("A").updates.size(), a);
  EXPECT_EQ(t["B1"].totalRect(), CRect(4, 20, 196, 20));
  redraw = net.takeList(CLayoutNetwork::listRedraw);
  ASSERT_NE(redraw, nullptr);
  EXPECT_EQ(redraw->indexOf(&t["A"]), -1);
  EXPECT_GE(redraw->indexOf(&t["B1"]), 0);
  CLayoutNetwork::releaseList(redraw);
}

// A handler that measures its content when asked, and one that fails.
struct Measuring : Recorder {
  CViewArea* area = nullptr;
  double width = 0;
  [[nodiscard]] bvk::CError* updateCompactSize() override {
    if (bvk::CError* err = Recorder::updateCompactSize()) return BVK_PASS(err);
    area->setCompactWidth(width);
    return nullptr;
  }
};

struct Failing : Recorder {
  [[nodiscard]] bvk::CError* handleViewAreaUpdate(const CRect& total, const CRect& clip) override {
    if (bvk::CError* err = Recorder::handleViewAreaUpdate(total, clip)) return BVK_PASS(err);
    return BVK_ERR(nullptr, "@bvkstr_Failing_update_Fail Refused.");
  }
};

TEST(LayoutPass, ResizeRequestsMeasureAndLayOutAgain) {
  Recorder rr;
  CViewArea root(&rr, nullptr, false);
  root.setWidth(200);
  root.setHeight(100);
  Measuring m;
  CViewArea a(&m, &root, false);
  m.area = &a;
  a.setPlacement(kLeft);  // width unset: the compact size
  ASSERT_EQ(root.layout(), nullptr);
  EXPECT_EQ(a.totalRect(), CRect(0, 0, 0, 100));
  m.width = 64;
  root.network()->queueAreaResize(&a);
  ASSERT_EQ(root.layout(), nullptr);
  EXPECT_EQ(m.compactCalls, 1);
  EXPECT_EQ(a.totalRect(), CRect(0, 0, 64, 100));
}

TEST(LayoutPass, AHandlerErrorStopsThePassAndKeepsTheRest) {
  Recorder rr;
  CViewArea root(&rr, nullptr, false);
  root.setWidth(200);
  root.setHeight(100);
  Failing f;
  CViewArea bad(&f, &root, false);
  bad.setPlacement(kTop);
  Recorder ro;
  CViewArea other(&ro, &root, false);
  other.setPlacement(kTop);
  bvk::CError* err = root.layout();
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(err->lineCount(), 3);  // the message, the handler's place, the area's place
  EXPECT_NE(std::string(err->line(2).c_str()).find("CViewArea.cpp"), std::string::npos);
  bvk::CError::destroy(err);
  // What was not reached waits in the network for the next pass.
  EXPECT_TRUE(root.network()->hasPending(CLayoutNetwork::listUpdate));
  EXPECT_EQ(bad.passLink(CViewArea::passUpdate), nullptr);
}

TEST(LayoutPass, AHandlerThatAlwaysAsksForMoreCannotHang) {
  coretest::LogCapture log;
  struct Restless : Recorder {
    CViewArea* area = nullptr;
    [[nodiscard]] bvk::CError* handleViewAreaUpdate(const CRect& total, const CRect& clip) override {
      if (bvk::CError* err = Recorder::handleViewAreaUpdate(total, clip)) return BVK_PASS(err);
      area->network()->queueAreaUpdate(area);
      return nullptr;
    }
  } restless;
  Recorder rr;
  CViewArea root(&rr, nullptr, false);
  CViewArea a(&restless, &root, false);
  restless.area = &a;
  EXPECT_EQ(root.layout(), nullptr);
  EXPECT_EQ(log.lines, (std::vector<std::string>{"Layout pass stopped after 100 rounds"}));
}

// Long lists stay within the network's recursion limit.
TEST(LayoutPass, LongListsOfDocksAndRows) {
  coretest::LogCapture log;
  Tree t(300, 100);
  CViewArea& list = t.add("list", "root", kFull, true);
  list.setInlineAlignmentH(-1);
  list.setInlineAlignmentV(-1);
  for (int i = 0; i < 500; ++i) size(t.add("d" + std::to_string(i), "list", kTop), -1, 10);
  t.layout();
  EXPECT_EQ(t["d499"].totalRect(), CRect(0, 4990, 300, 10));
  EXPECT_EQ(t["d0"].clipRect(), CRect(0, 0, 300, 10));
  EXPECT_EQ(t["d10"].clipRect(), zero);
  EXPECT_EQ(list.var(CViewArea::varCompactHeight), 5000.0);
  t["d0"].setHeight(20);
  t.layout();
  EXPECT_EQ(t["d499"].totalRect(), CRect(0, 5000, 300, 10));
  t.root().setScale(2.0, 2.0);
  t.layout();
  EXPECT_EQ(t["d499"].totalRect(), CRect(0, 10000, 600, 20));
  EXPECT_TRUE(log.lines.empty());

  Tree rows(100, 100);
  rows.root().setInlineAlignmentH(-1);
  rows.root().setInlineAlignmentV(-1);
  for (int i = 0; i < 300; ++i) size(rows.add("r" + std::to_string(i), "root", kInline), 50, 4);
  rows.layout();
  EXPECT_EQ(rows.root().inlineRows().count, 150);
  EXPECT_EQ(rows["r299"].totalRect(), CRect(50, 596, 50, 4));
  rows["r0"].setHeight(6);
  rows.layout();
  EXPECT_EQ(rows["r299"].totalRect(), CRect(50, 598, 50, 4));
  EXPECT_TRUE(log.lines.empty());
}

}  // namespace
