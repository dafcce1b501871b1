// View area size rules: the programs of the width, height, min and max forms, with the
// available size and the parent's flow count set by hand (no layout pass).
#include <gtest/gtest.h>

#include "LayoutTestSupport.h"

using bvk::CLayoutNetwork;
using bvk::CViewArea;
using layouttest::Recorder;

namespace {

struct SizeRules : testing::Test {
  Recorder r;
  CViewArea root{&r, nullptr, false};
  CViewArea a{&r, &root, false};
  CLayoutNetwork& net = *root.network();

  void set(CViewArea& area, int code, double value) { net.setValue(area.varIndex(code), value); }
  double width() const { return a.var(CViewArea::varWidth); }
};

TEST_F(SizeRules, Balanced) {
  set(a, CViewArea::varAvailWidth, 300.0);
  set(root, CViewArea::varFlowCount, 3.0);
  a.setOuterBorderLeft(5.0);
  a.setOuterBorderRight(5.0);
  a.setWidthBalanced();
  EXPECT_EQ(a.widthMode(), CViewArea::sizeBalanced);
  EXPECT_EQ(width(), 90.0);
  set(root, CViewArea::varFlowCount, 0.0);
  EXPECT_EQ(width(), 290.0);
  a.setMaxWidth(200.0);
  EXPECT_EQ(width(), 200.0);
  // The root has no parent: clamp(0, min, max), rounded.
  root.setMinWidth(49.6);
  root.setWidthBalanced();
  EXPECT_EQ(root.var(CViewArea::varWidth), 50.0);
  // A min width above the max width gives the max width.
  a.setMinWidth(250.0);
  EXPECT_EQ(width(), 200.0);
}

TEST_F(SizeRules, CompactFollowsLimitsAndContent) {
  a.setCompactWidth(100.0);
  a.setInnerBorderLeft(4.0);
  a.setInnerBorderRight(6.0);
  a.setMaxWidth(80.0);
  a.setWidthCompact();
  EXPECT_EQ(width(), 80.0);
  a.setMaxWidth(200.0);
  EXPECT_EQ(width(), 110.0);
  a.setCompactWidth(150.0);
  EXPECT_EQ(width(), 160.0);
  // A scrollable area adds its scroller width.
  CViewArea s(&r, &root, true);
  s.setCompactHeight(50.0);
  s.setScrollerHeight(8.0);
  s.setHeightCompact();
  EXPECT_EQ(s.var(CViewArea::varHeight), 58.0);
  // Min compact: compact plus padding, not limited.
  a.setMinWidthCompact();
  EXPECT_EQ(a.var(CViewArea::varMinWidth), 160.0);
}

TEST_F(SizeRules, CompactPercent) {
  set(root, CViewArea::varCompactWidth, 400.0);
  set(a, CViewArea::varAvailWidth, 300.0);
  a.setOuterBorderLeft(10.0);
  a.setOuterBorderRight(10.0);
  a.setWidthCompactPercent(0.5);
  EXPECT_EQ(width(), 200.0);
  a.setWidthCompactPercent(0.333);
  EXPECT_DOUBLE_EQ(width(), 133.2);
  a.setWidthCompactPercent(1.0);
  EXPECT_EQ(width(), 400.0);
  set(root, CViewArea::varCompactWidth, 100.4);
  EXPECT_EQ(width(), 280.0);
  set(a, CViewArea::varAvailWidth, 20.6);
  EXPECT_EQ(width(), 100.0);
  // Without a parent the parent's compact width counts as 0.
  set(root, CViewArea::varAvailWidth, 50.0);
  root.setWidthCompactPercent(0.5);
  EXPECT_EQ(root.var(CViewArea::varWidth), 25.0);
}

TEST_F(SizeRules, FixedAndScale) {
  a.setWidth(120.6);
  EXPECT_EQ(width(), 121.0);
  EXPECT_EQ(a.widthMode(), CViewArea::sizeFixed);
  EXPECT_EQ(a.clipRect().width, 0.0);  // only the root keeps it

  root.setScale(2.0, 2.0);
  root.setWidth(241.2);
  EXPECT_EQ(root.var(CViewArea::varWidth), 242.0);
  EXPECT_EQ(root.clipRect().width, 241.2);

  // Fixed sizes, borders and limits double with the scale, and what follows them.
  a.setHeight(30.0);
  a.setOuterBorderTop(4.0);
  a.setMaxWidth(100.0);
  set(a, CViewArea::varAvailHeight, 200.0);
  CViewArea b(&r, &root, false);
  set(b, CViewArea::varAvailHeight, 200.0);
  b.setHeightFullSimple();
  b.setOuterBorderBottom(6.0);
  EXPECT_EQ(a.var(CViewArea::varHeight), 30.0);
  EXPECT_EQ(b.var(CViewArea::varHeight), 194.0);
  EXPECT_EQ(width(), 100.0);
  root.setScale(4.0, 2.0);
  EXPECT_EQ(a.var(CViewArea::varHeight), 60.0);
  EXPECT_EQ(a.var(CViewArea::varOuterTop), 8.0);
  EXPECT_EQ(width(), 200.0);
  EXPECT_EQ(root.var(CViewArea::varWidth), 482.0);  // 482.4 snapped to whole points
  EXPECT_EQ(b.var(CViewArea::varHeight), 188.0);

  // Zero and negative fixed sizes are a plain 0 that no longer follows the scale.
  a.setHeight(-3.0);
  EXPECT_EQ(a.var(CViewArea::varHeight), 0.0);
  EXPECT_EQ(a.varRecord(CViewArea::varHeight)->expression.count, 0);
  a.setMaxHeight(0.0);
  root.setScale(1.0, 1.0);
  EXPECT_EQ(a.var(CViewArea::varMaxHeight), 0.0);
}

TEST_F(SizeRules, Percent) {
  set(a, CViewArea::varAvailWidth, 301.0);
  a.setWidthPercent(0.5);
  EXPECT_EQ(width(), 151.0);
  const int32_t withFactor = a.varRecord(CViewArea::varWidth)->expression.count;
  a.setWidthPercent(1.5);
  EXPECT_EQ(width(), 301.0);
  EXPECT_EQ(a.varRecord(CViewArea::varWidth)->expression.count, withFactor - 3);  // no factor, no mul
  a.setWidthPercent(-1.0);
  EXPECT_EQ(width(), 0.0);

  a.setMinWidthPercent(0.5);
  EXPECT_EQ(a.var(CViewArea::varMinWidth), 150.5);
  EXPECT_EQ(width(), 151.0);  // the min width is not rounded; the width rounds after clamping
  a.setMaxWidthPercent(0.25);
  EXPECT_EQ(a.var(CViewArea::varMaxWidth), 75.25);
  EXPECT_EQ(a.minWidthMode(), CViewArea::sizePercent);
  EXPECT_EQ(a.maxWidthMode(), CViewArea::sizePercent);
}

TEST_F(SizeRules, MinBalancedAndHeightTwins) {
  set(a, CViewArea::varAvailHeight, 100.0);
  set(root, CViewArea::varFlowCount, 4.0);
  a.setOuterBorderTop(3.0);
  a.setOuterBorderBottom(2.0);
  a.setMinHeightBalanced();
  EXPECT_EQ(a.var(CViewArea::varMinHeight), 20.0);
  a.setHeightBalanced();
  EXPECT_EQ(a.var(CViewArea::varHeight), 20.0);
  a.setHeightPercent(0.5);
  EXPECT_EQ(a.var(CViewArea::varHeight), 45.0);
  // Without a parent the min balanced drops its program and keeps the value.
  root.setMinHeight(12.0);
  root.setMinHeightBalanced();
  EXPECT_EQ(root.varRecord(CViewArea::varMinHeight)->expression.count, 0);
  EXPECT_EQ(root.var(CViewArea::varMinHeight), 12.0);
  EXPECT_EQ(root.minHeightMode(), CViewArea::sizeBalanced);
}

TEST_F(SizeRules, SameWidthTwiceEvaluatesOnce) {
  set(a, CViewArea::varAvailWidth, 200.0);
  a.setWidthFullSimple();
  EXPECT_EQ(width(), 200.0);
  // Poke the input behind the network's back: only a new evaluation would see it.
  a.varRecord(CViewArea::varAvailWidth)->value = 10.0;
  a.setWidthFullSimple();
  EXPECT_EQ(width(), 200.0);
  a.setWidthPercent(0.5);  // other tokens: evaluated
  EXPECT_EQ(width(), 5.0);
}

}  // namespace
