// View area size rules: each form of "width", "height", "min-width", "min-height",
// "max-width" and "max-height" becomes a program on the area's size, min-size or
// max-size variable, so that the size follows the available room, the borders, the
// compact size, the limits and the window's scale whenever they change. Setters only
// reference variables; they never read a value.
//
// Horizontal and vertical rules are one code path over viewAreaAxes: the vertical
// twin subtracts the top then the bottom outer border and adds the top then the
// bottom inner border.
#include "UI/Layout/CViewArea.h"

namespace bvk {

namespace {
double areaClampUnit(double v) {
  if (!(v > 0.0)) return 0.0;
  return v > 1.0 ? 1.0 : v;
}
}  // namespace

void CViewArea::recordSizeMode(int32_t axis, int32_t mode) {
  if (m_sizeMode[axis] == mode) return;
  m_sizeMode[axis] = mode;
  // The engine sizes and measures children by their modes: a new mode rebuilds the
  // parent's structure.
  queueParentStructure();
}

// Available size divided among the parent's flow children (the whole available size
// when there are none), less both outer borders; 0 without a parent.
void CViewArea::appendShare(int32_t axis, CLayoutExpression& e) {
  const CViewAreaAxis& a = viewAreaAxes[axis];
  if (!m_parent) {
    e.constant(*m_network, 0.0);
    return;
  }
  e.node(m_varIndex[a.avail])
      .node(m_parent->m_varIndex[varFlowCount])
      .node(m_varIndex[a.avail])
      .op(layoutDivOr)
      .node(m_varIndex[a.outerFirst])
      .op(layoutSub)
      .node(m_varIndex[a.outerSecond])
      .op(layoutSub);
}

// Root only: a whole multiple of the backing scale (whole points of the window).
void CViewArea::appendSnap(CLayoutExpression& e) {
  if (m_parent) return;
  e.node(m_scaleIndex[1]).op(layoutDiv).op(layoutRound).node(m_scaleIndex[1]).op(layoutMul);
}

void CViewArea::setSizeBalanced(int32_t axis) {
  const CViewAreaAxis& a = viewAreaAxes[axis];
  CLayoutExpression e;
  appendShare(axis, e);
  e.node(m_varIndex[a.min]).node(m_varIndex[a.max]).op(layoutClamp).op(layoutRound);
  m_network->setExpression(m_varIndex[a.size], e);
  recordSizeMode(axis, sizeBalanced);
}

// Compact size plus both inner borders (plus the scroller size of a scrollable area).
void CViewArea::appendCompactContent(int32_t axis, CLayoutExpression& e) const {
  const CViewAreaAxis& a = viewAreaAxes[axis];
  e.node(m_varIndex[a.compact])
      .node(m_varIndex[a.innerFirst])
      .op(layoutAdd)
      .node(m_varIndex[a.innerSecond])
      .op(layoutAdd);
  if (m_scrollable) e.node(m_varIndex[a.scroller]).op(layoutAdd);
}

// Available size times the fraction (clamped to [0, 1], always multiplied), less
// both outer borders.
void CViewArea::appendFraction(int32_t axis, double fraction, CLayoutExpression& e) {
  const CViewAreaAxis& a = viewAreaAxes[axis];
  e.node(m_varIndex[a.avail])
      .constant(*m_network, areaClampUnit(fraction))
      .op(layoutMul)
      .node(m_varIndex[a.outerFirst])
      .op(layoutSub)
      .node(m_varIndex[a.outerSecond])
      .op(layoutSub);
}

void CViewArea::buildCompactSize(int32_t axis, CLayoutExpression& e) {
  const CViewAreaAxis& a = viewAreaAxes[axis];
  appendCompactContent(axis, e);
  e.node(m_varIndex[a.min]).node(m_varIndex[a.max]).op(layoutClamp);
  appendSnap(e);
  e.op(layoutRound);
}

void CViewArea::setSizeCompact(int32_t axis) {
  CLayoutExpression e;
  buildCompactSize(axis, e);
  m_network->setExpression(m_varIndex[viewAreaAxes[axis].size], e);
  recordSizeMode(axis, sizeCompact);
}

void CViewArea::setSizeCompactPercent(int32_t axis, double factor) {
  const CViewAreaAxis& a = viewAreaAxes[axis];
  CLayoutExpression e;
  // Without a parent the parent's compact size counts as 0.
  if (m_parent)
    e.node(m_parent->m_varIndex[a.compact]);
  else
    e.constant(*m_network, 0.0);
  e.node(m_varIndex[a.avail])
      .node(m_varIndex[a.outerFirst])
      .op(layoutSub)
      .node(m_varIndex[a.outerSecond])
      .op(layoutSub)
      .op(layoutMax);
  const bool scaled = CLayoutNetwork::differ(factor, 1.0);
  if (scaled) e.constant(*m_network, factor).op(layoutMul);
  e.node(m_varIndex[a.min]).node(m_varIndex[a.max]).op(layoutClamp);
  if (!scaled) e.op(layoutRound);
  m_network->setExpression(m_varIndex[a.size], e);
  recordSizeMode(axis, sizeCompactPercent);
}

void CViewArea::setSizeFullSimple(int32_t axis) {
  const CViewAreaAxis& a = viewAreaAxes[axis];
  CLayoutExpression e;
  e.node(m_varIndex[a.avail])
      .node(m_varIndex[a.outerFirst])
      .op(layoutSub)
      .node(m_varIndex[a.outerSecond])
      .op(layoutSub);
  if (m_scrollable) e.node(m_varIndex[a.scroller]).op(layoutAdd);
  e.node(m_varIndex[a.min]).node(m_varIndex[a.max]).op(layoutClamp).op(layoutRound);
  m_network->setExpression(m_varIndex[a.size], e);
  recordSizeMode(axis, sizeFullSimple);
}

void CViewArea::setSizeFixed(int32_t axis, double v) {
  const CViewAreaAxis& a = viewAreaAxes[axis];
  if (!m_parent) {
    if (axis == 0)
      m_clip.width = v;
    else
      m_clip.height = v;
  }
  const double size = v > 0.0 ? v : 0.0;
  if (!CLayoutNetwork::differ(size, 0.0)) {
    // A zero size is a plain 0 that no longer follows the scale.
    m_network->setValue(m_varIndex[a.size], 0.0);
  } else {
    CLayoutExpression e;
    e.constant(*m_network, size / totalScale())
        .node(m_scaleIndex[0])
        .op(layoutMul)
        .node(m_varIndex[a.min])
        .node(m_varIndex[a.max])
        .op(layoutClamp);
    appendSnap(e);
    e.op(layoutRound);
    m_network->setExpression(m_varIndex[a.size], e);
  }
  recordSizeMode(axis, sizeFixed);
}

void CViewArea::setSizePercent(int32_t axis, double fraction) {
  const CViewAreaAxis& a = viewAreaAxes[axis];
  const double f = areaClampUnit(fraction);
  CLayoutExpression e;
  e.node(m_varIndex[a.avail]);
  if (CLayoutNetwork::differ(f, 1.0)) e.constant(*m_network, f).op(layoutMul);
  e.node(m_varIndex[a.outerFirst])
      .op(layoutSub)
      .node(m_varIndex[a.outerSecond])
      .op(layoutSub)
      .node(m_varIndex[a.min])
      .node(m_varIndex[a.max])
      .op(layoutClamp)
      .op(layoutRound);
  m_network->setExpression(m_varIndex[a.size], e);
  recordSizeMode(axis, sizePercent);
}

void CViewArea::setMinBalanced(int32_t axis) {
  const CViewAreaAxis& a = viewAreaAxes[axis];
  if (m_parent) {
    CLayoutExpression e;
    appendShare(axis, e);
    m_network->setExpression(m_varIndex[a.min], e);
  } else {
    m_network->clearExpression(m_varIndex[a.min]);
  }
  m_minMode[axis] = sizeBalanced;
}

void CViewArea::setMinCompact(int32_t axis) {
  CLayoutExpression e;
  appendCompactContent(axis, e);
  m_network->setExpression(m_varIndex[viewAreaAxes[axis].min], e);
  m_minMode[axis] = sizeCompact;
}

// A min or max size: a fixed size (scaled, rounded, never negative) ...
void CViewArea::setLimitFixed(int32_t code, int32_t& mode, double v) {
  setVariableConstant(code, true, true, v > 0.0 ? v : 0.0);
  mode = sizeFixed;
}

// ... or a fraction of the available size less the margins (always multiplied, not
// rounded).
void CViewArea::setLimitPercent(int32_t code, int32_t axis, int32_t& mode, double fraction) {
  CLayoutExpression e;
  appendFraction(axis, fraction, e);
  m_network->setExpression(m_varIndex[code], e);
  mode = sizePercent;
}

}  // namespace bvk
