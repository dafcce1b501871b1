// The placement engine and the layout pass.
//
// ===================================================================================
// The layout model
// ===================================================================================
//
// Boxes. Every area has a box: variables x, y (window pixels, absolute), width and
// height. Outer borders are margins around the box; inner borders are padding inside
// it. The content box, where the children go, is the box less the padding. For a
// scrollable area the content box is the scrolled content: the viewport (the box less
// the scroller strips, "scroller-width" on the right and "scroller-height" at the
// bottom) divided by the ratio (the visible fraction), moved by minus the offset,
// less the padding.
//
//        outer border (margin)
//      +--------------------------+
//      |  box  +--------------+   |
//      |       | inner border |   |
//      |       |  +--------+  |   |
//      |       |  |content |  |   |
//
// What the engine gives each child, all as network programs over the parent's and
// the siblings' variables (never as numbers), so that any later change of a border,
// size, limit, scroll position or the window's scale moves everything that depends
// on it at once, with no setter and no rebuild:
//   - the placement box (variables 19 to 22): the room the child is placed in,
//     margins included;
//   - the available size (23, 24), what the size rules divide: the parent's content
//     size for every flow child and overlay (so that "balanced" children share it
//     equally and "50%" is half of it), the window root's content size for a window
//     overlay, the matched box for a match and the strip for a scroller;
//   - the position (0, 1) and, where the engine sizes the child, its size (2, 3).
// The parent gets the number of its flow children (variable 12: visible children
// placed "inline", "full", "top", "bottom", "left" or "right") and, while its compact
// sizes are automatic, compact sizes that follow its children.
//
// Sizes. A size given by a size rule (width or height mode set) is the child's own;
// the engine only places it. A size without a rule is the engine's: on an axis where
// the placement fills its room it is the room less the margins, within the limits
// and rounded ("fill"); elsewhere it is the compact size rule (compact size plus
// padding, within the limits).
//
// Alignment ("alignment-h", "alignment-v": -1 start, 0 centre, 1 end) puts a box
// that is smaller than its room (less margins) at the start, at floor(slack / 2) or at
// the end; a box larger than its room starts at the room's start.
//
// Placements, in the parent's content box:
//
// "top" 3, "bottom" 4, "left" 5, "right" 6: docks, taken in child order. Each dock
// takes a strip of what remains: the full remaining width (top, bottom) or height
// (left, right); its own size across the strip. The remaining room shrinks by the
// strip's margin-box size; the next dock takes from what is left. Across the strip
// the dock fills (size unset) or is aligned (size set).
//
//     children: A top, B left, C bottom, D full
//     +-----------------------+
//     | A                     |
//     +-----+-----------------+
//     | B   | D (the rest)    |
//     |     |                 |
//     |     +-----------------+
//     |     | C               |
//     +-----+-----------------+
//
// "full" 2: takes the rest, the room left after all docks whatever its place among
// the children; fills it (size unset) or is aligned in it. Several full children
// share the same rest and overlap.
//
//     +-----+-----------+
//     | dock| full      |
//     +-----+-----------+
//
// "inline" 1: flows in rows through the rest, in child order, and wraps when the
// next child's margin box does not fit the rest's width; "is-new-inline-row" on a
// child starts a new row before it. A row is as tall as its tallest margin box; an
// item sits in its row by its own "alignment-v". The parent's "inline-alignment-h"
// places each row in the rest's width; its "inline-alignment-v" places the block of
// rows in the rest's height. With the parent's "is-inline-vertical" everything turns
// by a quarter: items flow down in columns that wrap to the right; the parent's
// "inline-alignment-v" places each column, "inline-alignment-h" the block of columns,
// an item's "alignment-h" places it in its column. An unset size is the compact size
// on both axes. Inline children and full children share the rest (they overlap when
// both exist). An area whose placement was never set flows like "inline" but does
// not count in variable 12.
//
//     inline-alignment-h -1               is-inline-vertical
//     +-------------------------+         +-------------------------+
//     |[1][2  ][3]              |         |[1] [4]                  |
//     |[4    ][5]  (5: new row) |         |[2] [5]                  |
//     |[6]                      |         |[3]                      |
//     +-------------------------+         +-------------------------+
//
// Rows are a structure: they are chosen from the sizes at the time of the rebuild.
// The update step checks them against the current sizes whenever the parent's rows or
// rest change, and rebuilds the parent when a child no longer fits or fits again.
//
// "overlay" 7: covers the parent's whole content box (docks do not shrink it);
// fills it or is aligned in it.
//
//     +-----------------+
//     |+---------------+|
//     ||    overlay    ||
//     |+---------------+|
//     +-----------------+
//
// "window-overlay" 8: as overlay, over the window root's content box, wherever the
// child sits in the tree.
//
//     window +------------------------------+
//            |  parent +-----+              |
//            |         |     |              |
//            | +--------------------------+ |
//            | |      window-overlay      | |
//
// "match" 9: takes the box of the area set by setMatchArea (the view named by
// "placement-match"), less its own margins; its size rules are ignored. Without a
// target it is an empty box at the content origin.
//
//     +------------+ target
//     |[ match    ]|  (e.g. an edit box over the value it edits)
//     +------------+
//
// "scroller-h" 10, "scroller-v" 11, "scroller-p" 12: only under a scrollable parent;
// they sit on the edges of the parent's box, outside the scrolled content, and are
// clipped by the parent's box, not by its viewport. Margins and size rules are
// ignored.
//
//     +------------------+---+
//     | viewport         | v |  v: scroller-v, scroller width wide, the box's
//     |  (scrolled       |   |     height less the scroller height
//     |   content)       |   |
//     +------------------+---+  h: scroller-h, the box's width less the scroller
//     | h                | p |     width, scroller height high
//     +------------------+---+  p: scroller-p, the corner
//
// Compact sizes. While an area's compact width (height) is automatic it follows its
// children: the need of the inline block (widest forced row, sum of the row
// heights) and of the full children, wrapped by the docks from the last to the
// first (a top or bottom dock adds its height and widens to its width, a left or right
// dock the other way round), widened by the overlays. A child needs its margin box
// when its size is its compact size or fixed; a child whose size follows its parent
// (balanced, percentage, full-simple, fill) needs its compact size plus padding and
// margins instead, so that no size depends on itself.
//
// Hidden areas (not effectively visible) take no room, are not counted and get zero
// rectangles; their subtree with them.
//
// ===================================================================================
// The layout pass (CViewArea::layout)
// ===================================================================================
//
// 1. Structure: the network's structure list is taken; each area in it gets its
//    structure link, then from the last entry to the first the link is cleared and
//    the area's structure rebuilt (the programs above). Every child of a rebuilt
//    area is queued for an update. Since the areas' own boxes only take their size
//    once their ancestors (later in this order) are rebuilt, the inline rows are then
//    checked again from the first entry on, and the areas whose rows no longer hold
//    are rebuilt (at most four sweeps).
// 2. Update: the update list is taken (update links set) and worked from the first
//    entry: the area leaves the list, its total and clip rectangles are computed from
//    its variables, stored, its unclip-level-changed flag cleared, its handler told
//    (handleViewAreaUpdate) and, without an error, the area queued for redraw. When
//    the rectangles changed (or the unclip level did), its children that are not yet
//    updated in this round are appended to the same list, since their clip may
//    follow.
//      total: the box, for a scrollable area the scrolled content (the viewport
//        divided by the ratio, moved by minus the offset), enlarged on each side by
//        the spread times the total scale, rounded half away from zero;
//      clip: the total cut to the clip bound (and, for a scrollable area, to its
//        viewport, so that its content does not cover its scrollers). The bound of an area is what its
//        parent leaves to its children: the parent's box (its viewport when
//        scrollable, except for scrollers) cut to the parent's own bound. An unclip
//        level n > 0 skips n ancestors (the area is bound by its (n + 1)-th
//        ancestor); a negative level is bound by the window root alone. Areas that
//        are not effectively visible get two zero rectangles.
// 3. Resize: the resize list is taken (resize links set) and worked from the last
//    entry: the handler's updateCompactSize measures the view again.
// The pass starts again while structure, update or resize requests are pending; it
// gives up after 100 rounds with a log line, so that a handler that always asks for
// more cannot hang the thread. The first handler error stops the pass: the areas still
// waiting go back to the network's lists and the error is returned.
#pragma once

#include "Graphics/CRect.h"

namespace bvk {

class CError;
class CViewArea;

class CLayoutEngine {
 public:
  static constexpr int maxRounds = 100;

  // The layout pass of the tree of the area's root.
  [[nodiscard]] static CError* runPass(CViewArea& area);
  // Rewires the programs of the area's children (structure step).
  static void rebuild(CViewArea& area);
  // The rectangles the update step gives an area from its current variables.
  static CRect computeTotal(const CViewArea& area);
  static CRect computeClip(const CViewArea& area);
  // True when the area's inline rows no longer match the current sizes.
  static bool rowsOutdated(const CViewArea& area);
};

}  // namespace bvk
