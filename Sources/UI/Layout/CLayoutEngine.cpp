// Placement engine (structure rebuild), update step and the layout pass. The model
// is described in CLayoutEngine.h.
#include "UI/Layout/CLayoutEngine.h"

#include <cmath>
#include <cstdio>

#include "Core/System/CError.h"
#include "Core/System/CLog.h"
#include "UI/Layout/CViewArea.h"

namespace bvk {

namespace {

constexpr int32_t layoutFanOut = 8;     // entries summed by one node of a sum
constexpr int32_t layoutSumLevels = 8;  // levels of nodes above the leaves, at most

double layoutRoundHalf(double v) { return v >= 0.0 ? std::floor(v + 0.5) : -std::floor(0.5 - v); }

// Placement kind as the engine places it: a kind never set (or unknown) flows inline.
int32_t layoutPlacedKind(const CViewArea& c) {
  const int32_t k = c.placement();
  return k >= CViewArea::placementInline && k <= CViewArea::placementScrollerP ? k : CViewArea::placementInline;
}

}  // namespace

// A term of a sum: the margin-box size of an area along an axis, or a node's value.
struct CLayoutLeaf {
  const CViewArea* area;
  int32_t axisOrNode;
};

// Prefix sums in a tree of nodes: level 1 sums 8 leaves, each further level 8 nodes
// of the level below. The sum of the first m leaves reads at most 7 nodes per level
// and 7 leaves, so a change of one term travels through a few nodes only, however
// long the sequence (a plain chain would be as deep as the sequence is long and run
// into the network's recursion limit).
struct CLayoutSum {
  const CLayoutLeaf* leaves = nullptr;
  int32_t count = 0;
  int32_t levels = 0;
  CArray<int32_t> nodes[layoutSumLevels];
};

// The structure rebuild of one area, and the helpers of the update step.
struct CLayoutBuilder {
  CViewArea& p;
  CLayoutNetwork& net;
  int32_t cursor = 0;
  int32_t rest[4] = {-1, -1, -1, -1};

  explicit CLayoutBuilder(CViewArea& area) : p(area), net(*area.m_network) {}

  static int32_t v(const CViewArea& a, int32_t code) { return a.m_varIndex[code]; }

  // The next engine node of the area (reused in order from the last rebuild).
  int32_t engineNode() {
    if (cursor < p.m_engineNodes.count) return p.m_engineNodes[cursor++];
    const int32_t n = net.allocateNode(&p, nullptr);
    p.m_engineNodes.append(n);
    ++cursor;
    return n;
  }

  void set(int32_t node, const CLayoutExpression& e) { net.setExpression(node, e); }

  // ---- program pieces ----

  // Content box of an area: 0 x, 1 y, 2 width, 3 height.
  static void appendContent(const CViewArea& a, int32_t which, CLayoutExpression& e) {
    CLayoutNetwork& n = *a.m_network;
    const CViewAreaAxis& x = viewAreaAxes[which & 1];
    if (which < 2) {
      e.node(v(a, x.pos));
      // Scrolled: the offset is a fraction of the content, (size - scroller) / ratio.
      if (a.m_scrollable)
        e.node(v(a, x.offset))
            .node(v(a, x.size))
            .node(v(a, x.scroller))
            .op(layoutSub)
            .constant(n, 0.0)
            .op(layoutMax)
            .node(v(a, x.ratio))
            .op(layoutDiv)
            .op(layoutMul)
            .op(layoutSub);
      e.node(v(a, x.innerFirst)).op(layoutAdd);
      return;
    }
    e.node(v(a, x.size));
    if (a.m_scrollable)
      e.node(v(a, x.scroller)).op(layoutSub).constant(n, 0.0).op(layoutMax).node(v(a, x.ratio)).op(layoutDiv);
    e.node(v(a, x.innerFirst))
        .op(layoutSub)
        .node(v(a, x.innerSecond))
        .op(layoutSub)
        .constant(n, 0.0)
        .op(layoutMax);
  }

  // Margin-box size of an area along an axis.
  static void appendMarginSize(const CViewArea& c, int32_t axis, CLayoutExpression& e) {
    const CViewAreaAxis& a = viewAreaAxes[axis];
    e.node(v(c, a.size)).node(v(c, a.outerFirst)).op(layoutAdd).node(v(c, a.outerSecond)).op(layoutAdd);
  }

  static void appendLeaf(const CLayoutLeaf& leaf, CLayoutExpression& e) {
    if (leaf.area)
      appendMarginSize(*leaf.area, leaf.axisOrNode, e);
    else
      e.node(leaf.axisOrNode);
  }

  // The placement box less both margins.
  static void appendInnerRoom(const CViewArea& c, int32_t axis, CLayoutExpression& e) {
    const CViewAreaAxis& a = viewAreaAxes[axis];
    e.node(v(c, a.boxSize)).node(v(c, a.outerFirst)).op(layoutSub).node(v(c, a.outerSecond)).op(layoutSub);
  }

  // The placement box's start plus the first margin.
  static void appendBoxStart(const CViewArea& c, int32_t axis, CLayoutExpression& e) {
    const CViewAreaAxis& a = viewAreaAxes[axis];
    e.node(v(c, a.boxPos)).node(v(c, a.outerFirst)).op(layoutAdd);
  }

  // With a slack on top of a start on the stack: the alignment's share of the slack
  // (never negative) added to the start.
  void appendShareOfSlack(int32_t alignment, CLayoutExpression& e) {
    e.constant(net, 0.0).op(layoutMax);
    if (alignment == 0) e.op(layoutHalf).op(layoutFloor);
    e.op(layoutAdd);
  }

  // The slack of a child in its placement box, aligned, added to its start.
  void appendAlign(const CViewArea& c, int32_t axis, int32_t alignment, CLayoutExpression& e) {
    if (alignment < 0) return;
    appendInnerRoom(c, axis, e);
    e.node(v(c, viewAreaAxes[axis].size)).op(layoutSub);
    appendShareOfSlack(alignment, e);
  }

  // The slack of an extent (a node, or tokens) in a room, aligned, added to a start.
  void appendAlignIn(int32_t roomSize, int32_t extent, const CLayoutExpression* extentTokens, int32_t alignment,
                     CLayoutExpression& e) {
    if (alignment < 0) return;
    e.node(roomSize);
    if (extentTokens)
      e.splice(*extentTokens);
    else
      e.node(extent);
    e.op(layoutSub);
    appendShareOfSlack(alignment, e);
  }

  // ---- sums ----

  void buildSum(CLayoutSum& s, const CLayoutLeaf* leaves, int32_t n) {
    s.leaves = leaves;
    s.count = n;
    s.levels = 0;
    int32_t below = n;
    while (below > layoutFanOut && s.levels < layoutSumLevels) {
      const int32_t level = ++s.levels;
      CArray<int32_t>& nodes = s.nodes[level - 1];
      nodes.clear();
      const int32_t groups = (below + layoutFanOut - 1) / layoutFanOut;
      for (int32_t g = 0; g < groups; ++g) {
        CLayoutExpression e;
        const int32_t first = g * layoutFanOut;
        const int32_t last = first + layoutFanOut < below ? first + layoutFanOut : below;
        for (int32_t i = first; i < last; ++i) {
          if (level == 1)
            appendLeaf(leaves[i], e);
          else
            e.node(s.nodes[level - 2][i]);
          if (i > first) e.op(layoutAdd);
        }
        const int32_t node = engineNode();
        set(node, e);
        nodes.append(node);
      }
      below = groups;
    }
  }

  // Sum of the first m leaves (a constant 0 for none).
  void appendPrefix(const CLayoutSum& s, int32_t m, CLayoutExpression& e) {
    bool any = false;
    int64_t pos = 0;
    for (int32_t level = s.levels; level >= 1; --level) {
      int64_t span = 1;
      for (int32_t i = 0; i < level; ++i) span *= layoutFanOut;
      while (pos + span <= m) {
        e.node(s.nodes[level - 1][static_cast<int32_t>(pos / span)]);
        if (any) e.op(layoutAdd);
        any = true;
        pos += span;
      }
    }
    for (; pos < m; ++pos) {
      appendLeaf(s.leaves[pos], e);
      if (any) e.op(layoutAdd);
      any = true;
    }
    if (!any) e.constant(net, 0.0);
  }

  // ---- sizes and positions of a child ----

  void installCompactIfUnset(CViewArea& c, int32_t axis) {
    if (c.m_sizeMode[axis] != CViewArea::sizeUnset) return;
    CLayoutExpression e;
    c.buildCompactSize(axis, e);
    set(v(c, viewAreaAxes[axis].size), e);
  }

  // The child's size fills its placement box (unset sizes only), and its position is
  // the box's start plus the first margin, aligned.
  void placeInBox(CViewArea& c, int32_t axis, bool fill) {
    const CViewAreaAxis& a = viewAreaAxes[axis];
    if (fill && c.m_sizeMode[axis] == CViewArea::sizeUnset) {
      CLayoutExpression s;
      appendInnerRoom(c, axis, s);
      s.node(v(c, a.min)).node(v(c, a.max)).op(layoutClamp).op(layoutRound);
      set(v(c, a.size), s);
    } else if (!fill) {
      installCompactIfUnset(c, axis);
    }
    CLayoutExpression e;
    appendBoxStart(c, axis, e);
    appendAlign(c, axis, c.m_align[axis], e);
    set(v(c, a.pos), e);
  }

  void setBox(CViewArea& c, const CLayoutExpression box[4]) {
    set(v(c, CViewArea::varBoxX), box[0]);
    set(v(c, CViewArea::varBoxY), box[1]);
    set(v(c, CViewArea::varBoxWidth), box[2]);
    set(v(c, CViewArea::varBoxHeight), box[3]);
  }

  void setAvail(CViewArea& c, const CLayoutExpression& w, const CLayoutExpression& h) {
    set(v(c, CViewArea::varAvailWidth), w);
    set(v(c, CViewArea::varAvailHeight), h);
  }

  // A hidden child keeps its values but follows nothing of its parent any more.
  void releaseChild(CViewArea& c) {
    static const int32_t codes[] = {CViewArea::varX,        CViewArea::varY,          CViewArea::varBoxX,
                                    CViewArea::varBoxY,     CViewArea::varBoxWidth,   CViewArea::varBoxHeight,
                                    CViewArea::varAvailWidth, CViewArea::varAvailHeight};
    for (int32_t code : codes) net.clearExpression(v(c, code));
  }

  // ---- placements ----

  void placeDocks(const CArray<CViewArea*>& docks) {
    // One sum per dock kind over the docks of that kind: 0 top, 1 bottom, 2 left, 3 right.
    CArray<CLayoutLeaf, 16 * sizeof(CLayoutLeaf)> leaves[4];
    for (CViewArea* c : docks) {
      const int32_t q = layoutPlacedKind(*c) - CViewArea::placementTop;
      leaves[q].append(CLayoutLeaf{c, q < 2 ? 1 : 0});
    }
    CLayoutSum sums[4];
    for (int32_t q = 0; q < 4; ++q) buildSum(sums[q], leaves[q].data, leaves[q].count);
    int32_t m[4] = {0, 0, 0, 0};
    for (CViewArea* c : docks) {
      const int32_t q = layoutPlacedKind(*c) - CViewArea::placementTop;
      CLayoutExpression box[4];
      appendRemaining(sums, m, box);
      setBox(*c, box);
      setAvail(*c, p.m_content[2], p.m_content[3]);
      const int32_t mainAxis = q < 2 ? 1 : 0;
      const CViewAreaAxis& a = viewAreaAxes[mainAxis];
      installCompactIfUnset(*c, mainAxis);
      CLayoutExpression e;
      if (q == 0 || q == 2)
        appendBoxStart(*c, mainAxis, e);
      else
        e.node(v(*c, a.boxPos))
            .node(v(*c, a.boxSize))
            .op(layoutAdd)
            .node(v(*c, a.outerSecond))
            .op(layoutSub)
            .node(v(*c, a.size))
            .op(layoutSub);
      set(v(*c, a.pos), e);
      placeInBox(*c, 1 - mainAxis, true);
      ++m[q];
    }
    if (rest[0] >= 0) {
      CLayoutExpression box[4];
      appendRemaining(sums, m, box);
      for (int32_t i = 0; i < 4; ++i) set(rest[i], box[i]);
    }
  }

  // The room left in the content box after the first m[q] docks of each kind.
  void appendRemaining(const CLayoutSum sums[4], const int32_t m[4], CLayoutExpression box[4]) {
    for (int32_t axis = 0; axis < 2; ++axis) {
      const int32_t start = axis == 0 ? 2 : 0;  // left or top docks move the start
      const int32_t end = start + 1;            // right or bottom docks only shrink
      CLayoutExpression& pos = box[axis];
      pos.splice(p.m_content[axis]);
      if (m[start] > 0) {
        appendPrefix(sums[start], m[start], pos);
        pos.op(layoutAdd);
      }
      CLayoutExpression& size = box[2 + axis];
      size.splice(p.m_content[2 + axis]);
      if (m[start] > 0) {
        appendPrefix(sums[start], m[start], size);
        size.op(layoutSub);
      }
      if (m[end] > 0) {
        appendPrefix(sums[end], m[end], size);
        size.op(layoutSub);
      }
      if (m[start] > 0 || m[end] > 0) size.constant(net, 0.0).op(layoutMax);
    }
  }

  void placeInRoom(CViewArea& c, const CLayoutExpression box[4], const CLayoutExpression& availW,
                   const CLayoutExpression& availH) {
    setBox(c, box);
    setAvail(c, availW, availH);
    placeInBox(c, 0, true);
    placeInBox(c, 1, true);
  }

  void placeFull(CViewArea& c) {
    CLayoutExpression box[4];
    for (int32_t i = 0; i < 4; ++i) box[i].node(rest[i]);
    placeInRoom(c, box, p.m_content[2], p.m_content[3]);
  }

  void placeWindowOverlay(CViewArea& c) {
    const CViewArea& root = *p.m_root;
    CLayoutExpression box[4];
    for (int32_t i = 0; i < 4; ++i) appendContent(root, i, box[i]);
    placeInRoom(c, box, box[2], box[3]);
  }

  void placeMatch(CViewArea& c) {
    const CViewArea* t = c.m_match;
    CLayoutExpression box[4];
    for (int32_t i = 0; i < 4; ++i) {
      if (t)
        box[i].node(v(*t, CViewArea::varX + i));
      else if (i < 2)
        box[i].splice(p.m_content[i]);
      else
        box[i].constant(net, 0.0);
    }
    setBox(c, box);
    setAvail(c, box[2], box[3]);
    for (int32_t axis = 0; axis < 2; ++axis) {
      const CViewAreaAxis& a = viewAreaAxes[axis];
      CLayoutExpression s;
      appendInnerRoom(c, axis, s);
      s.constant(net, 0.0).op(layoutMax);
      set(v(c, a.size), s);
      CLayoutExpression e;
      appendBoxStart(c, axis, e);
      set(v(c, a.pos), e);
    }
  }

  void placeScroller(CViewArea& c, int32_t kind) {
    CLayoutExpression box[4];
    for (int32_t axis = 0; axis < 2; ++axis) {
      const CViewAreaAxis& a = viewAreaAxes[axis];
      // Along this axis the strip sits at the far edge (scroller-v across x,
      // scroller-h across y, the corner across both) or spans the box less the
      // other strip.
      const bool edge = kind == CViewArea::placementScrollerP ||
                        (axis == 0 ? kind == CViewArea::placementScrollerV : kind == CViewArea::placementScrollerH);
      CLayoutExpression& pos = box[axis];
      CLayoutExpression& size = box[2 + axis];
      pos.node(v(p, a.pos));
      if (edge) {
        pos.node(v(p, a.size)).op(layoutAdd).node(v(p, a.scroller)).op(layoutSub);
        size.node(v(p, a.scroller));
      } else {
        size.node(v(p, a.size)).node(v(p, a.scroller)).op(layoutSub).constant(net, 0.0).op(layoutMax);
      }
    }
    setBox(c, box);
    setAvail(c, box[2], box[3]);
    for (int32_t axis = 0; axis < 2; ++axis) {
      const CViewAreaAxis& a = viewAreaAxes[axis];
      CLayoutExpression s;
      s.node(v(c, a.boxSize));
      set(v(c, a.size), s);
      CLayoutExpression e;
      e.node(v(c, a.boxPos));
      set(v(c, a.pos), e);
    }
  }

  // Greedy rows: a new row before an item that starts one or does not fit.
  static void rowStarts(const CArray<CViewArea*>& items, int32_t flowAxis, double wrap, CArray<int32_t>& starts) {
    starts.clear();
    if (items.count == 0) return;
    const CViewAreaAxis& a = viewAreaAxes[flowAxis];
    starts.append(0);
    double length = 0.0;
    int32_t inRow = 0;
    for (int32_t i = 0; i < items.count; ++i) {
      const CViewArea& c = *items[i];
      const double size = c.var(a.size) + c.var(a.outerFirst) + c.var(a.outerSecond);
      if (inRow > 0 && (c.m_newInlineRow || length + size > wrap + 1e-6)) {
        starts.append(i);
        length = 0.0;
        inRow = 0;
      }
      length += size;
      ++inRow;
    }
  }

  void resizeRows(int32_t count) {
    while (p.m_rows.count > count) {
      CViewAreaRow& row = p.m_rows.last();
      for (int32_t i = 0; i < 4; ++i) net.freeNode(row.node[i]);
      --p.m_rows.count;
    }
    while (p.m_rows.count < count) {
      CViewAreaRow* row = p.m_rows.add();
      for (int32_t i = 0; i < 4; ++i) row->node[i] = net.allocateNode(&p, &row->record[i]);
      row->firstItem = 0;
      row->itemCount = 0;
    }
  }

  void placeInline(const CArray<CViewArea*>& items) {
    const int32_t f = p.m_inlineVertical ? 1 : 0;
    const int32_t g = 1 - f;
    const CViewAreaAxis& af = viewAreaAxes[f];
    for (CViewArea* c : items) {
      installCompactIfUnset(*c, 0);
      installCompactIfUnset(*c, 1);
    }
    CArray<int32_t> starts;
    rowStarts(items, f, net.value(rest[2 + f]), starts);
    const int32_t rows = starts.count;
    resizeRows(rows);
    CArray<CLayoutLeaf, 16 * sizeof(CLayoutLeaf)> leaves;
    for (CViewArea* c : items) leaves.append(CLayoutLeaf{c, f});
    for (int32_t r = 0; r < rows; ++r) {
      const int32_t first = starts[r];
      const int32_t count = (r + 1 < rows ? starts[r + 1] : items.count) - first;
      CViewAreaRow& row = p.m_rows[r];
      row.firstItem = first;
      row.itemCount = count;
      CLayoutSum sum;
      buildSum(sum, leaves.data + first, count);
      CLayoutExpression length;
      appendPrefix(sum, count, length);
      set(row.node[CViewAreaRow::varLength], length);
      CLayoutExpression thickness;
      for (int32_t i = 0; i < count; ++i) {
        appendMarginSize(*items[first + i], g, thickness);
        if (i > 0) thickness.op(layoutMax);
      }
      set(row.node[CViewAreaRow::varThickness], thickness);
      CLayoutExpression rowStart;
      rowStart.node(rest[f]);
      appendAlignIn(rest[2 + f], row.node[CViewAreaRow::varLength], nullptr, p.m_inlineAlign[f], rowStart);
      set(row.node[CViewAreaRow::varMain], rowStart);
      for (int32_t i = 0; i < count; ++i) {
        CViewArea& c = *items[first + i];
        CLayoutExpression box[4];
        box[f].node(row.node[CViewAreaRow::varMain]);
        if (i > 0) {
          appendPrefix(sum, i, box[f]);
          box[f].op(layoutAdd);
        }
        box[g].node(row.node[CViewAreaRow::varCross]);
        appendMarginSize(c, f, box[2 + f]);
        box[2 + g].node(row.node[CViewAreaRow::varThickness]);
        setBox(c, box);
        setAvail(c, p.m_content[2], p.m_content[3]);
        CLayoutExpression e;
        appendBoxStart(c, f, e);
        set(v(c, af.pos), e);
        placeInBox(c, g, false);
      }
    }
    // The block of rows across the flow.
    CArray<CLayoutLeaf, 16 * sizeof(CLayoutLeaf)> rowLeaves;
    for (int32_t r = 0; r < rows; ++r)
      rowLeaves.append(CLayoutLeaf{nullptr, p.m_rows[r].node[CViewAreaRow::varThickness]});
    CLayoutSum rowSum;
    buildSum(rowSum, rowLeaves.data, rows);
    const int32_t block = engineNode();
    CLayoutExpression start;
    start.node(rest[g]);
    CLayoutExpression total;
    appendPrefix(rowSum, rows, total);
    appendAlignIn(rest[2 + g], -1, &total, p.m_inlineAlign[g], start);
    set(block, start);
    for (int32_t r = 0; r < rows; ++r) {
      CLayoutExpression cross;
      cross.node(block);
      if (r > 0) {
        appendPrefix(rowSum, r, cross);
        cross.op(layoutAdd);
      }
      set(p.m_rows[r].node[CViewAreaRow::varCross], cross);
    }
  }

  // ---- compact sizes ----

  // What a child needs along an axis: its margin box when its size is its compact
  // size or fixed, else its compact size plus padding and margins.
  static void appendNeed(const CViewArea& c, int32_t axis, bool unsetIsCompact, CLayoutExpression& e) {
    const CViewAreaAxis& a = viewAreaAxes[axis];
    const int32_t mode = c.m_sizeMode[axis];
    if (mode == CViewArea::sizeCompact || mode == CViewArea::sizeFixed ||
        (unsetIsCompact && mode == CViewArea::sizeUnset))
      e.node(v(c, a.size));
    else
      c.appendCompactContent(axis, e);
    e.node(v(c, a.outerFirst)).op(layoutAdd).node(v(c, a.outerSecond)).op(layoutAdd);
  }

  void appendInlineNeed(const CArray<CViewArea*>& items, int32_t axis, CLayoutExpression& e) {
    const int32_t f = p.m_inlineVertical ? 1 : 0;
    if (axis == f) {
      // The widest forced row (rows broken only where a child asks for it).
      bool inSegment = false;
      bool closed = false;
      for (int32_t i = 0; i < items.count; ++i) {
        const CViewArea& c = *items[i];
        if (i > 0 && c.m_newInlineRow) {
          if (closed) e.op(layoutMax);
          closed = true;
          inSegment = false;
        }
        appendNeed(c, axis, true, e);
        if (inSegment) e.op(layoutAdd);
        inSegment = true;
      }
      if (closed) e.op(layoutMax);
      return;
    }
    // The rows as they wrap, each as thick as its thickest child.
    for (int32_t r = 0; r < p.m_rows.count; ++r) {
      const CViewAreaRow& row = p.m_rows[r];
      for (int32_t i = 0; i < row.itemCount; ++i) {
        appendNeed(*items[row.firstItem + i], axis, true, e);
        if (i > 0) e.op(layoutMax);
      }
      if (r > 0) e.op(layoutAdd);
    }
  }

  void installCompact(const CArray<CViewArea*>& docks, const CArray<CViewArea*>& items,
                      const CArray<CViewArea*>& fulls, const CArray<CViewArea*>& overlays) {
    for (int32_t axis = 0; axis < 2; ++axis) {
      if (!p.m_compactAuto[axis]) continue;
      CLayoutExpression e;
      bool have = false;
      if (items.count > 0) {
        appendInlineNeed(items, axis, e);
        have = true;
      }
      for (CViewArea* c : fulls) {
        appendNeed(*c, axis, false, e);
        if (have) e.op(layoutMax);
        have = true;
      }
      if (!have) e.constant(net, 0.0);
      for (int32_t k = docks.count - 1; k >= 0; --k) {
        const CViewArea& c = *docks[k];
        const int32_t q = layoutPlacedKind(c) - CViewArea::placementTop;
        const int32_t mainAxis = q < 2 ? 1 : 0;
        appendNeed(c, axis, axis == mainAxis, e);
        e.op(axis == mainAxis ? layoutAdd : layoutMax);
      }
      for (CViewArea* c : overlays) {
        appendNeed(*c, axis, false, e);
        e.op(layoutMax);
      }
      set(v(p, viewAreaAxes[axis].compact), e);
    }
  }

  // ---- the rebuild ----

  void rebuild() {
    CArray<CViewArea*> docks, items, fulls, overlays, others;
    int32_t flow = 0;
    for (int32_t i = 0; i < p.m_children.count; ++i) {
      CViewArea* c = p.m_children[i];
      if (!c->m_effVisible) {
        releaseChild(*c);
        continue;
      }
      const int32_t stored = c->m_placement;
      if (stored >= CViewArea::placementInline && stored <= CViewArea::placementRight) ++flow;
      const int32_t kind = layoutPlacedKind(*c);
      if (kind == CViewArea::placementInline)
        items.append(c);
      else if (kind == CViewArea::placementFull)
        fulls.append(c);
      else if (kind <= CViewArea::placementRight)
        docks.append(c);
      else if (kind == CViewArea::placementOverlay ||
               (kind >= CViewArea::placementScrollerH && !p.m_scrollable))
        overlays.append(c);
      else
        others.append(c);
    }
    net.setValue(v(p, CViewArea::varFlowCount), static_cast<double>(flow));
    for (int32_t i = 0; i < 4; ++i) {
      p.m_content[i].clear();
      appendContent(p, i, p.m_content[i]);
    }
    if (items.count > 0 || fulls.count > 0)
      for (int32_t i = 0; i < 4; ++i) rest[i] = engineNode();
    placeDocks(docks);
    for (CViewArea* c : fulls) placeFull(*c);
    if (items.count > 0)
      placeInline(items);
    else
      resizeRows(0);
    for (CViewArea* c : overlays) placeInRoom(*c, p.m_content, p.m_content[2], p.m_content[3]);
    for (CViewArea* c : others) {
      const int32_t kind = layoutPlacedKind(*c);
      if (kind == CViewArea::placementWindowOverlay)
        placeWindowOverlay(*c);
      else if (kind == CViewArea::placementMatch)
        placeMatch(*c);
      else
        placeScroller(*c, kind);
    }
    installCompact(docks, items, fulls, overlays);
    p.freeEngineNodes(cursor);
    for (CViewArea* c : p.m_children) net.queueAreaUpdate(c);
  }

  // ---- update step ----

  static CRect boxOf(const CViewArea& a) {
    return CRect(a.var(CViewArea::varX), a.var(CViewArea::varY), a.var(CViewArea::varWidth),
                 a.var(CViewArea::varHeight));
  }

  static CRect viewportOf(const CViewArea& a) {
    const double w = a.var(CViewArea::varWidth) - a.var(CViewArea::varScrollerWidth);
    const double h = a.var(CViewArea::varHeight) - a.var(CViewArea::varScrollerHeight);
    return CRect(a.var(CViewArea::varX), a.var(CViewArea::varY), w > 0.0 ? w : 0.0, h > 0.0 ? h : 0.0);
  }

  // What an area leaves to its children: its box (its viewport when scrollable, unless
  // asked for a scroller) cut to its own bound.
  static CRect childClipOf(const CViewArea& a, bool scroller) {
    const CRect r = a.m_scrollable && !scroller ? viewportOf(a) : boxOf(a);
    return CRect::intersect(r, boundOf(a));
  }

  static CRect boundOf(const CViewArea& a) {
    if (!a.m_parent) return boxOf(a);
    if (a.m_unclipLevel < 0) return childClipOf(*a.m_root, false);
    const CViewArea* anc = a.m_parent;
    for (int32_t i = 0; i < a.m_unclipLevel && anc->m_parent; ++i) anc = anc->m_parent;
    const int32_t kind = a.m_placement;
    const bool scroller = anc == a.m_parent && kind >= CViewArea::placementScrollerH &&
                          kind <= CViewArea::placementScrollerP;
    return childClipOf(*anc, scroller);
  }

  static void collectInline(const CViewArea& p, CArray<CViewArea*>& items) {
    for (CViewArea* c : p.m_children)
      if (c->m_effVisible && layoutPlacedKind(*c) == CViewArea::placementInline) items.append(c);
  }

  // ---- the pass ----

  static void linkList(CViewAreaList* list, int32_t link) {
    for (int32_t i = 0; i < list->count; ++i) {
      CViewArea* a = (*list)[i];
      if (!a) continue;
      a->m_passList[link] = list;
      a->m_passIndex[link] = i;
    }
  }

  static void unlink(CViewArea& a, int32_t link) {
    a.m_passList[link] = nullptr;
    a.m_passIndex[link] = -1;
  }

  // The areas of a taken list that were not reached go back to the network.
  static void requeueRest(CLayoutNetwork& net, CViewAreaList* list, int32_t link, int32_t from, int32_t to,
                          CLayoutNetwork::ListKind kind) {
    for (int32_t i = from; i < to; ++i) {
      CViewArea* a = (*list)[i];
      if (!a) continue;
      unlink(*a, link);
      net.queue(kind, a);
    }
  }

  [[nodiscard]] static CError* updateArea(CViewArea& a, CViewAreaList& list, uint32_t round) {
    a.leaveUpdatePass();
    a.m_updateStamp = round;
    const CRect total = CLayoutEngine::computeTotal(a);
    const CRect clip = CLayoutEngine::computeClip(a);
    const bool changed = total != a.m_total || clip != a.m_clip || a.m_unclipChanged;
    a.m_total = total;
    a.m_clip = clip;
    a.m_unclipChanged = false;
    if (changed) {
      // The children's clips may follow; those not yet updated in this round join.
      for (CViewArea* c : a.m_children) {
        if (c->m_passList[CViewArea::passUpdate] || c->m_updateStamp == round) continue;
        list.append(c);
        c->m_passList[CViewArea::passUpdate] = &list;
        c->m_passIndex[CViewArea::passUpdate] = list.count - 1;
      }
    }
    if (CLayoutEngine::rowsOutdated(a)) a.queueOwnStructure();
    if (a.m_handler)
      if (CError* err = a.m_handler->handleViewAreaUpdate(total, clip)) return err;
    a.m_network->queueAreaRedraw(&a);
    return nullptr;
  }
};

// ---- public entry points ----

void CLayoutEngine::rebuild(CViewArea& area) {
  CLayoutBuilder builder(area);
  builder.rebuild();
}

CRect CLayoutEngine::computeTotal(const CViewArea& a) {
  if (!a.m_effVisible) return CRect();
  CRect t = CLayoutBuilder::boxOf(a);
  if (a.m_scrollable) {
    // The whole content is the viewport over the visible ratio; the offsets are
    // fractions of it.
    const CRect vp = CLayoutBuilder::viewportOf(a);
    const double w = vp.width / a.var(CViewArea::varRatioX), h = vp.height / a.var(CViewArea::varRatioY);
    t = CRect(t.x - a.var(CViewArea::varOffsetX) * w, t.y - a.var(CViewArea::varOffsetY) * h, w, h);
  }
  const double s = a.totalScale();
  const double bottom = layoutRoundHalf(a.m_spread[0] * s);
  const double left = layoutRoundHalf(a.m_spread[1] * s);
  const double right = layoutRoundHalf(a.m_spread[2] * s);
  const double top = layoutRoundHalf(a.m_spread[3] * s);
  t.x -= left;
  t.y -= top;
  t.width += left + right;
  t.height += top + bottom;
  return t;
}

CRect CLayoutEngine::computeClip(const CViewArea& a) {
  if (!a.m_effVisible) return CRect();
  CRect clip = CRect::intersect(computeTotal(a), CLayoutBuilder::boundOf(a));
  if (a.m_scrollable) clip = CRect::intersect(clip, CLayoutBuilder::viewportOf(a));
  return clip;
}

bool CLayoutEngine::rowsOutdated(const CViewArea& p) {
  if (p.m_rows.count == 0) return false;
  CArray<CViewArea*> items;
  CLayoutBuilder::collectInline(p, items);
  if (p.m_engineNodes.count < 4) return true;
  const int32_t f = p.m_inlineVertical ? 1 : 0;
  CArray<int32_t> starts;
  CLayoutBuilder::rowStarts(items, f, p.m_network->value(p.m_engineNodes[2 + f]), starts);
  if (starts.count != p.m_rows.count) return true;
  for (int32_t r = 0; r < starts.count; ++r)
    if (starts[r] != p.m_rows[r].firstItem) return true;
  return false;
}

CError* CLayoutEngine::runPass(CViewArea& area) {
  CLayoutNetwork& net = *area.m_network;
  for (int32_t rounds = 0;; ++rounds) {
    if (!net.hasPending(CLayoutNetwork::listStructure) && !net.hasPending(CLayoutNetwork::listUpdate) &&
        !net.hasPending(CLayoutNetwork::listResize))
      return nullptr;
    if (rounds >= maxRounds) {
      char text[96];
      std::snprintf(text, sizeof text, "Layout pass stopped after %i rounds", rounds);
      logText(text, true);
      return nullptr;
    }
    const uint32_t round = net.nextRound();

    if (CViewAreaList* list = net.takeList(CLayoutNetwork::listStructure)) {
      CLayoutBuilder::linkList(list, CViewArea::passStructure);
      for (int32_t i = list->count - 1; i >= 0; --i) {
        CViewArea* a = (*list)[i];
        if (!a) continue;
        CLayoutBuilder::unlink(*a, CViewArea::passStructure);
        rebuild(*a);
      }
      // Rows were chosen from the sizes at the time of each rebuild; the rebuilds of
      // the ancestors that came after may have given a row box its real width. Check
      // them from the first entry on (ancestors first) until they hold.
      for (int32_t sweep = 0; sweep < 4; ++sweep) {
        bool again = false;
        for (int32_t i = 0; i < list->count; ++i) {
          CViewArea* a = (*list)[i];
          if (!a || !rowsOutdated(*a)) continue;
          rebuild(*a);
          again = true;
        }
        if (!again) break;
      }
      CLayoutNetwork::releaseList(list);
    }

    if (CViewAreaList* list = net.takeList(CLayoutNetwork::listUpdate)) {
      CLayoutBuilder::linkList(list, CViewArea::passUpdate);
      for (int32_t i = 0; i < list->count; ++i) {
        CViewArea* a = (*list)[i];
        if (!a) continue;
        if (CError* err = CLayoutBuilder::updateArea(*a, *list, round)) {
          CLayoutBuilder::requeueRest(net, list, CViewArea::passUpdate, i + 1, list->count, CLayoutNetwork::listUpdate);
          CLayoutNetwork::releaseList(list);
          return err;
        }
      }
      CLayoutNetwork::releaseList(list);
    }

    if (CViewAreaList* list = net.takeList(CLayoutNetwork::listResize)) {
      CLayoutBuilder::linkList(list, CViewArea::passResize);
      for (int32_t i = list->count - 1; i >= 0; --i) {
        CViewArea* a = (*list)[i];
        if (!a) continue;
        CLayoutBuilder::unlink(*a, CViewArea::passResize);
        if (!a->m_handler) continue;
        if (CError* err = a->m_handler->updateCompactSize()) {
          CLayoutBuilder::requeueRest(net, list, CViewArea::passResize, 0, i, CLayoutNetwork::listResize);
          CLayoutNetwork::releaseList(list);
          return err;
        }
      }
      CLayoutNetwork::releaseList(list);
    }
  }
}

}  // namespace bvk
