// View area: variables and scale, constants that follow the scale, the placement
// setters, visibility, scroll variables, spread, opaque rectangle, dump and removal.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/Text/CString.h"
#include "LayoutTestSupport.h"

using bvk::CLayoutNetwork;
using bvk::CRect;
using bvk::CViewArea;
using layouttest::Recorder;

namespace {

void drain(CLayoutNetwork& net) {
  for (int k = 0; k < CLayoutNetwork::listCount; ++k)
    CLayoutNetwork::releaseList(net.takeList(static_cast<CLayoutNetwork::ListKind>(k)));
}

bool structureQueued(CLayoutNetwork& net, CViewArea* a) {
  const bvk::CViewAreaList* list = net.pendingList(CLayoutNetwork::listStructure);
  return list && list->indexOf(a) >= 0;
}

TEST(ViewArea, VariablesAndScale) {
  Recorder r;
  CViewArea root(&r, nullptr, false);
  EXPECT_EQ(root.totalScaleIndex(), 0);
  EXPECT_EQ(root.backingScaleIndex(), 1);
  EXPECT_EQ(root.variableCount(), 25);
  for (int code = 0; code < 25; ++code) EXPECT_EQ(root.varIndex(code), code + 2);
  EXPECT_EQ(root.placement(), CViewArea::placementFull);
  EXPECT_EQ(root.root(), &root);
  EXPECT_EQ(root.totalScale(), 1.0);
  EXPECT_EQ(root.var(CViewArea::varMaxWidth), 999999.0);
  EXPECT_EQ(root.var(CViewArea::varMaxHeight), 999999.0);
  EXPECT_EQ(root.maxWidthMode(), CViewArea::sizeFixed);

  CViewArea scroll(&r, &root, true);
  EXPECT_EQ(scroll.variableCount(), 31);
  EXPECT_EQ(scroll.varIndex(0), 27);
  EXPECT_EQ(scroll.var(CViewArea::varRatioX), 1.0);
  EXPECT_EQ(scroll.var(CViewArea::varRatioY), 1.0);
  EXPECT_EQ(scroll.totalScaleIndex(), 0);
  EXPECT_EQ(scroll.network(), root.network());
  EXPECT_EQ(scroll.scaleRecord(), root.scaleRecord());
  EXPECT_EQ(root.scaleRecord()->total, 1.0);

  root.setScale(2.0, 2.0);
  EXPECT_EQ(root.var(CViewArea::varMaxWidth), 1999998.0);
  EXPECT_EQ(scroll.var(CViewArea::varMaxHeight), 1999998.0);
  CViewArea late(&r, &root, false);
  EXPECT_EQ(late.var(CViewArea::varMaxWidth), 999999.0);
}

TEST(ViewArea, ConstantsFollowTheScale) {
  Recorder r;
  CViewArea root(&r, nullptr, false);
  CViewArea a(&r, &root, false);
  CLayoutNetwork& net = *root.network();
  root.setScale(2.0, 2.0);
  a.setOuterBorderLeft(10.0);
  const bvk::CLayoutNode* border = a.varRecord(CViewArea::varOuterLeft);
  ASSERT_EQ(border->expression.count, 6);
  EXPECT_EQ(border->expression[0], bvk::layoutConstant);
  EXPECT_EQ(net.constantAt(border->expression[1]), 5.0);
  EXPECT_EQ(border->expression[2], bvk::layoutNode);
  EXPECT_EQ(border->expression[3], static_cast<uint32_t>(root.totalScaleIndex()));
  EXPECT_EQ(border->expression[4], bvk::layoutMul);
  EXPECT_EQ(border->expression[5], bvk::layoutRound);
  EXPECT_EQ(a.var(CViewArea::varOuterLeft), 10.0);
  root.setScale(4.0, 2.0);
  EXPECT_EQ(a.var(CViewArea::varOuterLeft), 20.0);

  root.setScale(1.5, 1.0);
  a.setInnerBorderTop(2.4);  // design units: round(3.6)
  EXPECT_EQ(a.var(CViewArea::varInnerTop), 4.0);

  a.setOuterBorderTop(7.0);
  a.setOuterBorderTop(0.0);
  EXPECT_EQ(a.varRecord(CViewArea::varOuterTop)->expression.count, 0);
  EXPECT_EQ(a.var(CViewArea::varOuterTop), 0.0);
  root.setScale(3.0, 1.0);
  EXPECT_EQ(a.var(CViewArea::varOuterTop), 0.0);

  a.setCompactWidth(-5.0);
  EXPECT_FALSE(a.isCompactWidthAuto());
  EXPECT_TRUE(a.isCompactHeightAuto());
  EXPECT_EQ(a.var(CViewArea::varCompactWidth), 0.0);
}

TEST(ViewArea, PlacementSetters) {
  coretest::LogCapture log;
  Recorder r;
  CViewArea root(&r, nullptr, false);
  CViewArea a(&r, &root, false);
  CLayoutNetwork& net = *root.network();
  drain(net);

  root.setPlacement(CViewArea::placementTop);  // no parent: nothing
  EXPECT_EQ(root.placement(), CViewArea::placementFull);
  EXPECT_FALSE(net.hasPending(CLayoutNetwork::listStructure));

  a.setPlacement(CViewArea::placementScrollerV);
  EXPECT_EQ(log.lines, (std::vector<std::string>{"Invalid placement 11, parent view does not support scrolling"}));
  EXPECT_EQ(a.placement(), CViewArea::placementInline);
  EXPECT_TRUE(a.isScroller());
  EXPECT_TRUE(structureQueued(net, &root));
  drain(net);

  a.setPlacement(CViewArea::placementFull);
  EXPECT_FALSE(a.isCompactWidthAuto());
  EXPECT_TRUE(a.isCompactHeightAuto());
  drain(net);

  a.setAlignmentH(0);  // the stored value: nothing queued
  EXPECT_FALSE(net.hasPending(CLayoutNetwork::listStructure));
  a.setAlignmentH(1);
  EXPECT_EQ(a.alignmentH(), 1);
  EXPECT_TRUE(structureQueued(net, &root));
  drain(net);

  a.setInlineAlignmentV(-1);
  EXPECT_TRUE(structureQueued(net, &a));
  EXPECT_FALSE(structureQueued(net, &root));
  drain(net);
  a.setInlineVertical(true);
  EXPECT_TRUE(structureQueued(net, &a));
  drain(net);
  a.setNewInlineRow(true);
  EXPECT_TRUE(structureQueued(net, &root));
  drain(net);

  // A scroller under a scrollable parent keeps its placement; its children inherit
  // the scroller flag.
  CViewArea s(&r, &root, true);
  CViewArea bar(&r, &s, false);
  bar.setPlacement(CViewArea::placementScrollerH);
  EXPECT_EQ(bar.placement(), CViewArea::placementScrollerH);
  CViewArea knob(&r, &bar, false);
  EXPECT_TRUE(knob.isScroller());
  EXPECT_EQ(log.lines.size(), 1u);
}

TEST(ViewArea, VisibilityHidesTheSubtree) {
  Recorder r;
  CViewArea root(&r, nullptr, false);
  CViewArea a(&r, &root, false);
  CViewArea b(&r, &a, false);
  CViewArea c(&r, &b, false);
  CLayoutNetwork& net = *root.network();
  drain(net);
  root.setVisible(false);  // no parent: nothing
  EXPECT_TRUE(root.isVisible());

  a.setVisible(false);
  EXPECT_FALSE(a.isEffectivelyVisible());
  EXPECT_FALSE(b.isEffectivelyVisible());
  EXPECT_FALSE(c.isEffectivelyVisible());
  EXPECT_TRUE(b.isVisible());
  EXPECT_TRUE(structureQueued(net, &root));
  drain(net);

  c.setVisible(false);
  c.setVisible(true);
  EXPECT_TRUE(c.isVisible());
  EXPECT_FALSE(c.isEffectivelyVisible());
  EXPECT_FALSE(net.hasPending(CLayoutNetwork::listStructure));
  CViewArea born(&r, &b, false);  // a child of a hidden area is born hidden
  EXPECT_FALSE(born.isEffectivelyVisible());

  a.setVisible(true);
  EXPECT_TRUE(c.isEffectivelyVisible());
  EXPECT_TRUE(born.isEffectivelyVisible());
}

TEST(ViewArea, ScrollVariables) {
  Recorder r;
  CViewArea root(&r, nullptr, false);
  CViewArea plain(&r, &root, false);
  CViewArea s(&r, &root, true);
  s.setMinRatioX(5.0);
  EXPECT_EQ(s.minRatioX(), 1.0);
  s.setMinRatioX(0.0);
  EXPECT_EQ(s.minRatioX(), 0.0001);
  s.setMinRatioX(0.01);
  EXPECT_EQ(s.var(CViewArea::varRatioX), 1.0);  // no variable changes yet
  s.setRatioX(0.00001);
  EXPECT_EQ(s.var(CViewArea::varRatioX), 0.01);
  s.setRatioY(0.5);
  EXPECT_EQ(s.var(CViewArea::varRatioY), 0.5);
  s.setOffsetY(30.0);
  EXPECT_EQ(s.var(CViewArea::varOffsetY), 30.0);
  root.setScale(2.0, 1.0);
  s.setScrollerWidth(12.0);
  EXPECT_EQ(s.var(CViewArea::varScrollerWidth), 12.0);
  // Not scrollable: the setters do nothing.
  plain.setOffsetX(5.0);
  plain.setRatioX(0.5);
  plain.setScrollerWidth(5.0);
  EXPECT_EQ(plain.variableCount(), 25);
}

TEST(ViewArea, SpreadOpaqueRectAndUnclipLevel) {
  Recorder r;
  CViewArea root(&r, nullptr, false);
  CViewArea a(&r, &root, false);
  CLayoutNetwork& net = *root.network();
  root.setScale(2.0, 2.0);
  drain(net);
  a.setSpreadLeft(6.0);
  EXPECT_EQ(a.getSpreadLeft(), 6.0);
  EXPECT_EQ(net.pendingList(CLayoutNetwork::listUpdate)->indexOf(&a), 0);
  root.setScale(3.0, 1.0);
  EXPECT_EQ(a.getSpreadLeft(), 9.0);
  EXPECT_EQ(a.getSpreadTop(), 0.0);

  root.setScale(2.0, 2.0);
  a.setOpaqueBorder(true, 1.0, 2.0, 3.0, 4.0);
  EXPECT_TRUE(a.hasOpaqueBorder());
  CRect rect(0.0, 0.0, 100.0, 50.0);
  a.getOpaqueRect(rect);
  EXPECT_EQ(rect, CRect(2.0, 4.0, 92.0, 38.0));

  drain(net);
  a.setUnclipLevel(2);
  EXPECT_EQ(a.unclipLevel(), 2);
  EXPECT_TRUE(a.isUnclipLevelChanged());
  EXPECT_TRUE(net.hasPending(CLayoutNetwork::listUpdate));
}

TEST(ViewArea, DumpPlacement) {
  coretest::LogCapture log;
  Recorder r;
  CViewArea root(&r, nullptr, false);
  root.dumpPlacement(bvk::CString("  "));
  ASSERT_EQ(log.lines.size(), 5u);
  EXPECT_EQ(log.lines[0], "  * COMPACT-SIZE: 0.0 0.0 (AUTO 1 1)");
  EXPECT_EQ(log.lines[1], "  * CLIP-AREA: 0.0 0.0 0.0 0.0");
  root.setInnerBorderTop(1.0);
  root.setInnerBorderRight(2.0);
  root.setInnerBorderBottom(3.0);
  root.setInnerBorderLeft(4.0);
  log.lines.clear();
  root.dumpPlacement(bvk::CString(""));
  EXPECT_EQ(log.lines[2], "* INNER-BORDER: 1.0 2.0 3.0 4.0");
  EXPECT_EQ(log.lines[4], "* PLACEMENT: 0.0 0.0 0.0 0.0 | 0.0 0.0");
}

TEST(ViewArea, DestructionDetachesAndFreesVariables) {
  Recorder r;
  CViewArea root(&r, nullptr, false);
  CLayoutNetwork& net = *root.network();
  auto* a = new CViewArea(&r, &root, false);
  auto* b = new CViewArea(&r, &root, false);
  const int32_t firstOfB = b->varIndex(0);
  // Another area's program reads a variable of b.
  bvk::CLayoutExpression e;
  e.node(b->varIndex(CViewArea::varWidth));
  net.setExpression(a->varIndex(CViewArea::varHeight), e);
  drain(net);
  delete b;
  EXPECT_EQ(root.children().count, 1);
  EXPECT_EQ(root.children()[0], a);
  EXPECT_TRUE(structureQueued(net, &root));
  EXPECT_EQ(a->varRecord(CViewArea::varHeight)->expression.count, 0);
  // The freed variables are handed out again, the last freed first.
  CViewArea c(&r, &root, false);
  EXPECT_EQ(c.varIndex(0), firstOfB + 24);
  delete a;
  EXPECT_EQ(root.children().count, 1);
}

}  // namespace
