// View area: construction, destruction, the placement setters and the readers.
#include "UI/Layout/CViewArea.h"

#include <cstdio>

#include "Core/System/CError.h"
#include "Core/System/CLog.h"
#include "Core/Text/CString.h"
#include "Platform/CMemPool.h"
#include "UI/Layout/CLayoutEngine.h"

namespace bvk {

const CViewAreaAxis viewAreaAxes[2] = {
    {CViewArea::varX, CViewArea::varWidth, CViewArea::varInnerLeft, CViewArea::varInnerRight,
     CViewArea::varOuterLeft, CViewArea::varOuterRight, CViewArea::varCompactWidth, CViewArea::varMinWidth,
     CViewArea::varMaxWidth, CViewArea::varBoxX, CViewArea::varBoxWidth, CViewArea::varAvailWidth,
     CViewArea::varOffsetX, CViewArea::varRatioX, CViewArea::varScrollerWidth},
    {CViewArea::varY, CViewArea::varHeight, CViewArea::varInnerTop, CViewArea::varInnerBottom,
     CViewArea::varOuterTop, CViewArea::varOuterBottom, CViewArea::varCompactHeight, CViewArea::varMinHeight,
     CViewArea::varMaxHeight, CViewArea::varBoxY, CViewArea::varBoxHeight, CViewArea::varAvailHeight,
     CViewArea::varOffsetY, CViewArea::varRatioY, CViewArea::varScrollerHeight},
};

CViewAreaUpdateHandler::~CViewAreaUpdateHandler() = default;
CError* CViewAreaUpdateHandler::handleViewAreaUpdate(const CRect&, const CRect&) { return nullptr; }
CError* CViewAreaUpdateHandler::updateCompactSize() { return nullptr; }

CViewArea::CViewArea(CViewAreaUpdateHandler* handler, CViewArea* parent, bool scrollable)
    : m_handler(handler), m_parent(parent), m_scrollable(scrollable) {
  for (int32_t i = 0; i < scrollVarCount; ++i) {
    m_varIndex[i] = -1;
    m_var[i] = nullptr;
  }
  if (parent) {
    m_root = parent->m_root;
    m_scale = parent->m_scale;
    m_network = parent->m_network;
    for (int32_t i = 0; i < 2; ++i) {
      m_scaleIndex[i] = parent->m_scaleIndex[i];
      m_scaleVar[i] = parent->m_scaleVar[i];
    }
    parent->m_children.append(this);
    queueParentStructure();
    m_scroller = parent->m_scroller;
    m_effVisible = parent->m_effVisible;
  } else {
    m_placement = placementFull;
    m_root = this;
    m_scale = memNew<CViewScaleRecord>();
    m_network = memNew<CLayoutNetwork>();
    for (int32_t i = 0; i < 2; ++i) {
      m_scaleIndex[i] = m_network->allocateNode(this, &m_scaleVar[i]);
      m_network->setValue(m_scaleIndex[i], 1.0);
    }
  }
  m_varCount = scrollable ? scrollVarCount : plainVarCount;
  for (int32_t code = 0; code < m_varCount; ++code) m_varIndex[code] = m_network->allocateNode(this, &m_var[code]);
  setVariableConstant(varMaxWidth, true, true, 999999.0);
  setVariableConstant(varMaxHeight, true, true, 999999.0);
  m_maxMode[0] = m_maxMode[1] = sizeFixed;
  if (scrollable) {
    m_network->setValue(m_varIndex[varRatioX], m_minRatio[0] > 1.0 ? m_minRatio[0] : 1.0);
    m_network->setValue(m_varIndex[varRatioY], m_minRatio[1] > 1.0 ? m_minRatio[1] : 1.0);
  }
}

CViewArea::~CViewArea() {
  for (int32_t k = 0; k < 3; ++k) leavePass(k);
  m_network->removeArea(this);
  if (m_match) {
    const int32_t at = m_match->m_matchedBy.indexOf(this);
    if (at >= 0) m_match->m_matchedBy.removeAt(at);
    m_match = nullptr;
  }
  for (CViewArea* a : m_matchedBy) {
    a->m_match = nullptr;
    a->queueParentStructure();
  }
  m_matchedBy.clear();
  if (m_parent) {
    const int32_t at = m_parent->m_children.indexOf(this);
    if (at >= 0) m_parent->m_children.removeAt(at);
    queueParentStructure();
  }
  // Children still attached lose their parent rather than keep a dangling one.
  for (CViewArea* c : m_children) c->m_parent = nullptr;
  clearInlineRows();
  freeEngineNodes(0);
  for (int32_t code = 0; code < m_varCount; ++code) m_network->freeNode(m_varIndex[code]);
  if (!m_parent && m_root == this) {
    memDelete(m_network);
    memDelete(m_scale);
  }
}

CError* CViewArea::layout() {
  if (CError* err = CLayoutEngine::runPass(*m_root)) return BVK_PASS(err);
  return nullptr;
}

// ---- queueing ----

void CViewArea::queueParentStructure() {
  if (m_parent && !m_parent->m_passList[passStructure]) m_network->queueAreaStructure(m_parent);
}

void CViewArea::queueOwnStructure() {
  if (!m_passList[passStructure]) m_network->queueAreaStructure(this);
}

// ---- setters ----

void CViewArea::setVariableConstant(int32_t code, bool round, bool scaled, double value) {
  const int32_t node = m_varIndex[code];
  if (!CLayoutNetwork::differ(value, 0.0)) {
    m_network->setValue(node, 0.0);
    return;
  }
  const double c = scaled ? value / totalScale() : value;
  CLayoutExpression e;
  e.constant(*m_network, c).node(m_scaleIndex[0]).op(layoutMul);
  if (round) e.op(layoutRound);
  m_network->setExpression(node, e);
}

void CViewArea::setPlacement(int32_t kind) {
  if (!m_parent) return;
  if (kind >= placementScrollerH && kind <= placementScrollerP) {
    m_scroller = true;
    if (!m_parent->m_scrollable) {
      char text[128];
      std::snprintf(text, sizeof text, "Invalid placement %i, parent view does not support scrolling", kind);
      logText(text, true);
      kind = placementInline;
    }
  }
  m_placement = kind;
  if (kind == placementFull) m_compactAuto[0] = false;
  queueParentStructure();
}

void CViewArea::setAlignment(int32_t axis, int32_t alignment) {
  if (m_align[axis] == alignment) return;
  m_align[axis] = alignment;
  queueParentStructure();
}
void CViewArea::setAlignmentH(int32_t alignment) { setAlignment(0, alignment); }
void CViewArea::setAlignmentV(int32_t alignment) { setAlignment(1, alignment); }

void CViewArea::setInlineAlignmentH(int32_t alignment) {
  m_inlineAlign[0] = alignment;
  queueOwnStructure();
}
void CViewArea::setInlineAlignmentV(int32_t alignment) {
  m_inlineAlign[1] = alignment;
  queueOwnStructure();
}

void CViewArea::setInlineVertical(bool flag) {
  m_inlineVertical = flag;
  queueOwnStructure();
}

void CViewArea::setNewInlineRow(bool flag) {
  m_newInlineRow = flag;
  queueParentStructure();
}

void CViewArea::setVisible(bool flag) {
  if (!m_parent) return;
  m_visible = flag;
  updateVisibility();
}

void CViewArea::updateVisibility() {
  const bool effective = m_parent ? (m_parent->m_effVisible ? m_visible : false) : m_visible;
  if (effective == m_effVisible) return;
  m_effVisible = effective;
  for (CViewArea* c : m_children) c->updateVisibility();
  queueParentStructure();
}

void CViewArea::setCompactSize(int32_t axis, double v) {
  m_compactAuto[axis] = false;
  setVariableConstant(viewAreaAxes[axis].compact, true, true, v > 0.0 ? v : 0.0);
}
void CViewArea::setCompactWidth(double v) { setCompactSize(0, v); }
void CViewArea::setCompactHeight(double v) { setCompactSize(1, v); }

void CViewArea::setScrollerWidth(double v) {
  if (m_scrollable) setVariableConstant(varScrollerWidth, true, true, v);
}
void CViewArea::setScrollerHeight(double v) {
  if (m_scrollable) setVariableConstant(varScrollerHeight, true, true, v);
}

void CViewArea::setOffsetX(double v) {
  if (m_scrollable) m_network->setValue(m_varIndex[varOffsetX], v);
}
void CViewArea::setOffsetY(double v) {
  if (m_scrollable) m_network->setValue(m_varIndex[varOffsetY], v);
}

void CViewArea::setRatioX(double v) {
  if (m_scrollable) m_network->setValue(m_varIndex[varRatioX], v > m_minRatio[0] ? v : m_minRatio[0]);
}
void CViewArea::setRatioY(double v) {
  if (m_scrollable) m_network->setValue(m_varIndex[varRatioY], v > m_minRatio[1] ? v : m_minRatio[1]);
}

namespace {
// max(clamp(v, 0, 1), 0.0001); a value that is not a number gives 0.0001.
double areaMinRatio(double v) {
  const double c = v > 1.0 ? 1.0 : v;
  return c > 0.0001 ? c : 0.0001;
}
}  // namespace

void CViewArea::setMinRatioX(double v) { m_minRatio[0] = areaMinRatio(v); }
void CViewArea::setMinRatioY(double v) { m_minRatio[1] = areaMinRatio(v); }

void CViewArea::setSpread(int32_t side, double v) {
  m_spread[side] = v / totalScale();
  m_network->queueAreaUpdate(this);
}
void CViewArea::setSpreadBottom(double v) { setSpread(0, v); }
void CViewArea::setSpreadLeft(double v) { setSpread(1, v); }
void CViewArea::setSpreadRight(double v) { setSpread(2, v); }
void CViewArea::setSpreadTop(double v) { setSpread(3, v); }

void CViewArea::setOpaqueBorder(bool flag, double left, double top, double right, double bottom) {
  m_hasOpaqueBorder = flag;
  m_opaque[0] = bottom;
  m_opaque[1] = left;
  m_opaque[2] = right;
  m_opaque[3] = top;
}

void CViewArea::setUnclipLevel(int32_t level) {
  m_unclipLevel = level;
  m_unclipChanged = true;
  m_network->queueAreaUpdate(this);
}

void CViewArea::setScale(double total, double backing) {
  m_network->setValue(m_scaleIndex[0], total);
  m_network->setValue(m_scaleIndex[1], backing);
}

void CViewArea::setMatchArea(CViewArea* target) {
  if (target && (target == this || target->m_network != m_network)) target = nullptr;
  if (target == m_match) return;
  if (m_match) {
    const int32_t at = m_match->m_matchedBy.indexOf(this);
    if (at >= 0) m_match->m_matchedBy.removeAt(at);
  }
  m_match = target;
  if (target) target->m_matchedBy.append(this);
  queueParentStructure();
}

// ---- readers ----

void CViewArea::getOpaqueRect(CRect& rect) const {
  const double s = totalScale();
  const double bottom = m_opaque[0], left = m_opaque[1], right = m_opaque[2], top = m_opaque[3];
  rect.x += left * s;
  rect.y += top * s;
  rect.width -= (left + right) * s;
  rect.height -= (top + bottom) * s;
}

// Leaves a taken list: the area's slot is emptied (the pass skips empty slots) and
// the link cleared.
void CViewArea::leavePass(int32_t link) {
  CViewAreaList* list = m_passList[link];
  if (!list) return;
  const int32_t at = m_passIndex[link];
  if (at >= 0 && at < list->count && (*list)[at] == this) (*list)[at] = nullptr;
  m_passList[link] = nullptr;
  m_passIndex[link] = -1;
}

void CViewArea::leaveUpdatePass() { leavePass(passUpdate); }

void CViewArea::clearInlineRows() {
  for (CViewAreaRow& row : m_rows)
    for (int32_t i = 0; i < 4; ++i) m_network->freeNode(row.node[i]);
  m_rows.clear();
}

void CViewArea::freeEngineNodes(int32_t keep) {
  for (int32_t i = m_engineNodes.count - 1; i >= keep; --i) m_network->freeNode(m_engineNodes[i]);
  if (m_engineNodes.count > keep) m_engineNodes.count = keep;
}

void CViewArea::dumpPlacement(const CString& indent) const {
  const CString narrow = CString::copyNarrow(indent);
  const char* in = narrow.c_str() ? narrow.c_str() : "";
  char line[1024];
  std::snprintf(line, sizeof line, "%s* COMPACT-SIZE: %.1f %.1f (AUTO %i %i)", in, var(varCompactWidth),
                var(varCompactHeight), m_compactAuto[0] ? 1 : 0, m_compactAuto[1] ? 1 : 0);
  logText(line, true);
  std::snprintf(line, sizeof line, "%s* CLIP-AREA: %.1f %.1f %.1f %.1f", in, var(varX), var(varY), var(varWidth),
                var(varHeight));
  logText(line, true);
  std::snprintf(line, sizeof line, "%s* INNER-BORDER: %.1f %.1f %.1f %.1f", in, var(varInnerTop),
                var(varInnerRight), var(varInnerBottom), var(varInnerLeft));
  logText(line, true);
  std::snprintf(line, sizeof line, "%s* OUTER-BORDER: %.1f %.1f %.1f %.1f", in, var(varOuterTop),
                var(varOuterRight), var(varOuterBottom), var(varOuterLeft));
  logText(line, true);
  std::snprintf(line, sizeof line, "%s* PLACEMENT: %.1f %.1f %.1f %.1f | %.1f %.1f", in, var(varBoxX), var(varBoxY),
                var(varBoxWidth), var(varBoxHeight), var(varAvailWidth), var(varAvailHeight));
  logText(line, true);
}

}  // namespace bvk
