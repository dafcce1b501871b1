// A caption ("ui:caption"): a one-line label in a bitmap font, written in the caption
// mark-up (only inline images "[IMG=set#image:Colour]" are drawn; see CCaptionText),
// aligned in its rectangle, optionally with an outline, and able to size itself to its
// text.
//
//   <ui:caption _name="title" font-name="shared::font.compact" title="Gain"
//       text-alignment="center" text-alignment-v="center" text-color="Text"
//       shadow-color="Shadow" right-side-gap="2" width="compact" height="compact"/>
//
// Attributes: "font-name" (object path of a CFontObject; the regular style is drawn),
// "title", "text-alignment" ("center", "right", else left), "text-alignment-v"
// ("center", "bottom", else top), "text-color" (colour name of slot 0, relative to the
// view's colour like every colour name of the view: "Text" under "Panel" is
// "PanelText"), and, read once, "shadow-color" (slot 1; turns the outline on) and
// "right-side-gap" (design units kept free at the right with right alignment).
// "width"/"height" "compact" make it report its measured size as its compact size.
//
// Event sent: "title-changed" (no parameters) after every change of the title; framed
// panels listen to it to open the gap in their top edge.
//
// Attributes, phases and area updates on the main thread; the layout of the glyphs
// runs in prepareDraw, drawing on the render threads.
#pragma once

#include "UI/Text/CCaptionText.h"
#include "UI/Views/CView.h"

namespace bvk {

class CCaption : public CView {
 public:
  CCaptionText caption;

  CCaption() = default;
  ~CCaption() override = default;

  [[nodiscard]] CError* init() override;
  [[nodiscard]] CError* initChilds() override;
  [[nodiscard]] CError* handleViewAreaUpdate(const CRect& total, const CRect& clip) override;
  // Measures the text and sets "compact-width" / "compact-height" when they are
  // "compact" (pixels divided by the window's scale; the height rounded up first).
  [[nodiscard]] CError* updateCompactSize() override;
  bool prepareDraw() override;
  void draw(CDrawContext& context) override;

  // The current text's size at the current layout scale, changing nothing.
  void measureText(double& width, double& height, bool precise) const { caption.measure(width, height, precise); }

  [[nodiscard]] virtual CError* attrFontName(CAttrValue& value);
  [[nodiscard]] virtual CError* attrTextAlignment(CAttrValue& value);
  [[nodiscard]] virtual CError* attrTextAlignmentV(CAttrValue& value);
  [[nodiscard]] virtual CError* attrTextColor(CAttrValue& value);
  [[nodiscard]] virtual CError* attrTitle(CAttrValue& value);

  BVK_ATTR_HANDLER(CCaption, attrFontName)
  BVK_ATTR_HANDLER(CCaption, attrTextAlignment)
  BVK_ATTR_HANDLER(CCaption, attrTextAlignmentV)
  BVK_ATTR_HANDLER(CCaption, attrTextColor)
  BVK_ATTR_HANDLER(CCaption, attrTitle)
  static void regAttrs(CObjectClassInfo& info);
};

}  // namespace bvk
