// The view area: the layout record of one view.
//
// An area links its view into the area tree (parent, root, children), owns the view's
// variables in the layout network, records placement kind, alignments, inline-row
// settings, visibility, spread, opaque border and unclip level, and turns the view's
// placement attributes into variable values and programs. The root area of a tree
// also creates the network and the window's scale record and holds the two scale
// variables that every size depends on. How the engine places the children is
// described in CLayoutEngine.h.
#pragma once
#include <cstdint>

#include "Core/Memory/CArray.h"
#include "Core/Objects/CCheckedObject.h"
#include "Graphics/CRect.h"
#include "UI/Layout/CLayoutNetwork.h"

namespace bvk {

class CError;
class CString;

// The receiver of an area's updates: the second base of every view.
class CViewAreaUpdateHandler {
 public:
  CViewAreaUpdateHandler() = default;
  CViewAreaUpdateHandler(const CViewAreaUpdateHandler&) = default;
  CViewAreaUpdateHandler& operator=(const CViewAreaUpdateHandler&) = default;
  virtual ~CViewAreaUpdateHandler();
  // Receives the area's new rectangles after a layout pass (base: nothing).
  [[nodiscard]] virtual CError* handleViewAreaUpdate(const CRect& total, const CRect& clip);
  // Recomputes the view's compact size from its content (base: nothing).
  [[nodiscard]] virtual CError* updateCompactSize();
};

// The window's scale record, shared by every area of a tree; the window rewrites it
// when the scale changes and then calls setScale on the root area.
struct CViewScaleRecord {
  double backing = 1.0;
  double invBacking = 1.0;
  double total = 1.0;
  double invTotal = 1.0;
};

// A row (or, in vertical flow, a column) of inline children, built by the placement
// engine. Its four variables, owned by the parent area: the row's start along the
// flow, its start across the flow, its length along the flow and its thickness.
struct CViewAreaRow {
  enum { varMain = 0, varCross = 1, varLength = 2, varThickness = 3 };
  int32_t node[4];
  CLayoutNode* record[4];
  int32_t firstItem;  // index among the parent's visible inline children
  int32_t itemCount;
};

// The variable codes of one direction (0 horizontal, 1 vertical): position, size,
// first and second inner border, first and second outer border, compact size, min and
// max size, placement box position and size, available size, scroll offset, ratio
// and scroller size. "First" is left or top, "second" right or bottom.
struct CViewAreaAxis {
  int32_t pos, size, innerFirst, innerSecond, outerFirst, outerSecond, compact, min, max;
  int32_t boxPos, boxSize, avail, offset, ratio, scroller;
};
extern const CViewAreaAxis viewAreaAxes[2];

class CViewArea : public CCheckedObject {
 public:
  // Variable codes.
  enum Var {
    varX = 0,
    varY = 1,
    varWidth = 2,
    varHeight = 3,
    varInnerBottom = 4,
    varInnerLeft = 5,
    varInnerRight = 6,
    varInnerTop = 7,
    varOuterBottom = 8,
    varOuterLeft = 9,
    varOuterRight = 10,
    varOuterTop = 11,
    varFlowCount = 12,
    varCompactWidth = 13,
    varCompactHeight = 14,
    varMinWidth = 15,
    varMinHeight = 16,
    varMaxWidth = 17,
    varMaxHeight = 18,
    varBoxX = 19,
    varBoxY = 20,
    varBoxWidth = 21,
    varBoxHeight = 22,
    varAvailWidth = 23,
    varAvailHeight = 24,
    varOffsetX = 25,
    varOffsetY = 26,
    varRatioX = 27,
    varRatioY = 28,
    varScrollerWidth = 29,
    varScrollerHeight = 30,
  };
  static constexpr int32_t plainVarCount = 25;
  static constexpr int32_t scrollVarCount = 31;

  // Placement kinds ("placement" values).
  enum Placement {
    placementNone = 0,
    placementInline = 1,
    placementFull = 2,
    placementTop = 3,
    placementBottom = 4,
    placementLeft = 5,
    placementRight = 6,
    placementOverlay = 7,
    placementWindowOverlay = 8,
    placementMatch = 9,
    placementScrollerH = 10,
    placementScrollerV = 11,
    placementScrollerP = 12,
  };

  // Size modes recorded by the size setters.
  enum SizeMode {
    sizeUnset = 0,
    sizeBalanced = 1,
    sizeCompact = 2,
    sizeCompactPercent = 3,
    sizeFullSimple = 4,
    sizeFixed = 5,
    sizePercent = 6,
  };

  // The pass links: the taken lists an area waits in during a layout pass.
  enum PassLink { passStructure = 0, passResize = 1, passUpdate = 2 };

  // A root area (no parent) creates the network and the scale record.
  CViewArea(CViewAreaUpdateHandler* handler, CViewArea* parent, bool scrollable);
  ~CViewArea() override;
  CViewArea(const CViewArea&) = delete;
  CViewArea& operator=(const CViewArea&) = delete;

  // ---- the layout pass (CLayoutEngine.cpp) ----
  // Rebuilds the structures, updates the rectangles and re-measures until no request
  // is left, for the whole tree of this area.
  [[nodiscard]] CError* layout();

  // ---- setters ----
  void setVariableConstant(int32_t code, bool round, bool scaled, double value);
  void setPlacement(int32_t kind);
  void setAlignmentH(int32_t alignment);
  void setAlignmentV(int32_t alignment);
  void setInlineAlignmentH(int32_t alignment);
  void setInlineAlignmentV(int32_t alignment);
  void setInlineVertical(bool flag);
  void setNewInlineRow(bool flag);
  void setVisible(bool flag);
  void setInnerBorderBottom(double v) { setVariableConstant(varInnerBottom, true, false, v); }
  void setInnerBorderLeft(double v) { setVariableConstant(varInnerLeft, true, false, v); }
  void setInnerBorderRight(double v) { setVariableConstant(varInnerRight, true, false, v); }
  void setInnerBorderTop(double v) { setVariableConstant(varInnerTop, true, false, v); }
  void setOuterBorderBottom(double v) { setVariableConstant(varOuterBottom, true, true, v); }
  void setOuterBorderLeft(double v) { setVariableConstant(varOuterLeft, true, true, v); }
  void setOuterBorderRight(double v) { setVariableConstant(varOuterRight, true, true, v); }
  void setOuterBorderTop(double v) { setVariableConstant(varOuterTop, true, true, v); }
  void setCompactWidth(double v);
  void setCompactHeight(double v);
  void setScrollerWidth(double v);
  void setScrollerHeight(double v);
  void setOffsetX(double v);
  void setOffsetY(double v);
  void setRatioX(double v);
  void setRatioY(double v);
  void setMinRatioX(double v);
  void setMinRatioY(double v);
  void setSpreadBottom(double v);
  void setSpreadLeft(double v);
  void setSpreadRight(double v);
  void setSpreadTop(double v);
  void setOpaqueBorder(bool flag, double left, double top, double right, double bottom);
  void setUnclipLevel(int32_t level);
  void setScale(double total, double backing);
  // The area whose box a "match" placement takes (null: none). The link is dropped
  // when either area goes away.
  void setMatchArea(CViewArea* target);

  // ---- size rules (CViewAreaSizeRules.cpp) ----
  void setWidthBalanced() { setSizeBalanced(0); }
  void setHeightBalanced() { setSizeBalanced(1); }
  void setWidthCompact() { setSizeCompact(0); }
  void setHeightCompact() { setSizeCompact(1); }
  void setWidthCompactPercent(double factor) { setSizeCompactPercent(0, factor); }
  void setHeightCompactPercent(double factor) { setSizeCompactPercent(1, factor); }
  void setWidthFullSimple() { setSizeFullSimple(0); }
  void setHeightFullSimple() { setSizeFullSimple(1); }
  void setWidth(double v) { setSizeFixed(0, v); }
  void setHeight(double v) { setSizeFixed(1, v); }
  void setWidthPercent(double fraction) { setSizePercent(0, fraction); }
  void setHeightPercent(double fraction) { setSizePercent(1, fraction); }
  void setMinWidthBalanced() { setMinBalanced(0); }
  void setMinHeightBalanced() { setMinBalanced(1); }
  void setMinWidthCompact() { setMinCompact(0); }
  void setMinHeightCompact() { setMinCompact(1); }
  void setMinWidth(double v) { setLimitFixed(varMinWidth, m_minMode[0], v); }
  void setMinHeight(double v) { setLimitFixed(varMinHeight, m_minMode[1], v); }
  void setMinWidthPercent(double fraction) { setLimitPercent(varMinWidth, 0, m_minMode[0], fraction); }
  void setMinHeightPercent(double fraction) { setLimitPercent(varMinHeight, 1, m_minMode[1], fraction); }
  void setMaxWidth(double v) { setLimitFixed(varMaxWidth, m_maxMode[0], v); }
  void setMaxHeight(double v) { setLimitFixed(varMaxHeight, m_maxMode[1], v); }
  void setMaxWidthPercent(double fraction) { setLimitPercent(varMaxWidth, 0, m_maxMode[0], fraction); }
  void setMaxHeightPercent(double fraction) { setLimitPercent(varMaxHeight, 1, m_maxMode[1], fraction); }
  // The compact-size program of an axis (0 width, 1 height): compact size plus both
  // inner borders (plus the scroller size), limited, snapped on the root, rounded.
  void buildCompactSize(int32_t axis, CLayoutExpression& e);

  // ---- readers ----
  void getOpaqueRect(CRect& rect) const;
  double getSpreadBottom() const { return m_spread[0] * totalScale(); }
  double getSpreadLeft() const { return m_spread[1] * totalScale(); }
  double getSpreadRight() const { return m_spread[2] * totalScale(); }
  double getSpreadTop() const { return m_spread[3] * totalScale(); }
  void leaveUpdatePass();
  void clearInlineRows();
  void dumpPlacement(const CString& indent) const;

  CLayoutNetwork* network() const { return m_network; }
  CViewScaleRecord* scaleRecord() const { return m_scale; }
  CViewArea* parent() const { return m_parent; }
  CViewArea* root() const { return m_root; }
  const CArray<CViewArea*>& children() const { return m_children; }
  CViewAreaUpdateHandler* handler() const { return m_handler; }
  CViewArea* matchArea() const { return m_match; }

  // Variables: node index, record, current value.
  int32_t variableCount() const { return m_varCount; }
  int32_t varIndex(int32_t code) const { return m_varIndex[code]; }
  CLayoutNode* varRecord(int32_t code) const { return m_var[code]; }
  double var(int32_t code) const { return m_var[code]->value; }
  int32_t totalScaleIndex() const { return m_scaleIndex[0]; }
  int32_t backingScaleIndex() const { return m_scaleIndex[1]; }
  double totalScale() const { return m_scaleVar[0]->value; }
  double backingScale() const { return m_scaleVar[1]->value; }

  const CRect& totalRect() const { return m_total; }
  const CRect& clipRect() const { return m_clip; }
  int32_t placement() const { return m_placement; }
  int32_t alignmentH() const { return m_align[0]; }
  int32_t alignmentV() const { return m_align[1]; }
  int32_t inlineAlignmentH() const { return m_inlineAlign[0]; }
  int32_t inlineAlignmentV() const { return m_inlineAlign[1]; }
  int32_t widthMode() const { return m_sizeMode[0]; }
  int32_t heightMode() const { return m_sizeMode[1]; }
  int32_t minWidthMode() const { return m_minMode[0]; }
  int32_t minHeightMode() const { return m_minMode[1]; }
  int32_t maxWidthMode() const { return m_maxMode[0]; }
  int32_t maxHeightMode() const { return m_maxMode[1]; }
  double minRatioX() const { return m_minRatio[0]; }
  double minRatioY() const { return m_minRatio[1]; }
  int32_t unclipLevel() const { return m_unclipLevel; }
  bool isScrollable() const { return m_scrollable; }
  bool isCompactWidthAuto() const { return m_compactAuto[0]; }
  bool isCompactHeightAuto() const { return m_compactAuto[1]; }
  bool isInlineVertical() const { return m_inlineVertical; }
  bool isNewInlineRow() const { return m_newInlineRow; }
  bool hasOpaqueBorder() const { return m_hasOpaqueBorder; }
  bool isScroller() const { return m_scroller; }
  bool isUnclipLevelChanged() const { return m_unclipChanged; }
  bool isVisible() const { return m_visible; }
  bool isEffectivelyVisible() const { return m_effVisible; }
  const CArray<CViewAreaRow, sizeof(CViewAreaRow)>& inlineRows() const { return m_rows; }
  // The taken list the area waits in during a layout pass (null when none).
  const CViewAreaList* passLink(PassLink link) const { return m_passList[link]; }

 private:
  friend class CLayoutNetwork;
  friend class CLayoutEngine;
  friend struct CLayoutBuilder;

  void leavePass(int32_t link);
  void queueParentStructure();
  void queueOwnStructure();
  void updateVisibility();
  void setAlignment(int32_t axis, int32_t alignment);
  void setCompactSize(int32_t axis, double v);
  void setSpread(int32_t side, double v);
  void recordSizeMode(int32_t axis, int32_t mode);
  void appendShare(int32_t axis, CLayoutExpression& e);
  void appendSnap(CLayoutExpression& e);
  void appendCompactContent(int32_t axis, CLayoutExpression& e) const;
  void appendFraction(int32_t axis, double fraction, CLayoutExpression& e);
  void setSizeBalanced(int32_t axis);
  void setSizeCompact(int32_t axis);
  void setSizeCompactPercent(int32_t axis, double factor);
  void setSizeFullSimple(int32_t axis);
  void setSizeFixed(int32_t axis, double v);
  void setSizePercent(int32_t axis, double fraction);
  void setMinBalanced(int32_t axis);
  void setMinCompact(int32_t axis);
  void setLimitFixed(int32_t code, int32_t& mode, double v);
  void setLimitPercent(int32_t code, int32_t axis, int32_t& mode, double fraction);
  void freeEngineNodes(int32_t keep);

  CArray<CViewArea*> m_children;
  // The content box of this area as its children see it (x, y, width, height), kept
  // by the placement engine for the programs of the children.
  CLayoutExpression m_content[4];
  CLayoutNetwork* m_network = nullptr;
  CRect m_clip;
  CArray<CViewAreaRow, sizeof(CViewAreaRow)> m_rows;
  // Further variables of the placement engine (rest box, block start, sum nodes),
  // owned by this area and reused in order by each rebuild.
  CArray<int32_t> m_engineNodes;
  int32_t m_maxMode[2] = {0, 0};
  double m_minRatio[2] = {0.0001, 0.0001};
  int32_t m_minMode[2] = {0, 0};
  CViewAreaUpdateHandler* m_handler = nullptr;
  double m_opaque[4] = {0.0, 0.0, 0.0, 0.0};  // bottom, left, right, top (design units)
  CViewArea* m_parent = nullptr;
  int32_t m_placement = 0;
  CViewArea* m_root = nullptr;
  int32_t m_sizeMode[2] = {0, 0};
  double m_spread[4] = {0.0, 0.0, 0.0, 0.0};  // bottom, left, right, top (design units)
  CRect m_total;
  int32_t m_unclipLevel = 0;
  int32_t m_varCount = 0;
  int32_t m_varIndex[scrollVarCount];
  CLayoutNode* m_var[scrollVarCount];
  int32_t m_scaleIndex[2] = {-1, -1};
  CLayoutNode* m_scaleVar[2] = {nullptr, nullptr};
  int32_t m_align[2] = {0, 0};
  int32_t m_inlineAlign[2] = {0, 0};
  bool m_scrollable = false;
  bool m_compactAuto[2] = {true, true};
  bool m_inlineVertical = false;
  bool m_newInlineRow = false;
  bool m_hasOpaqueBorder = false;
  bool m_scroller = false;
  bool m_unclipChanged = false;
  bool m_visible = true;
  bool m_effVisible = true;
  // Membership in the network's pending lists, one bit per list kind.
  uint8_t m_queued = 0;
  CViewAreaList* m_passList[3] = {nullptr, nullptr, nullptr};
  int32_t m_passIndex[3] = {-1, -1, -1};
  // The round of the layout pass in which the area was last updated.
  uint32_t m_updateStamp = 0;
  CViewScaleRecord* m_scale = nullptr;
  CViewArea* m_match = nullptr;
  CArray<CViewArea*> m_matchedBy;
};

}  // namespace bvk
