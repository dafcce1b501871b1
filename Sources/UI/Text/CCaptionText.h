// The one-line text engine of captions and ruler labels: turns one line of caption
// mark-up into placed glyph and image layers of the owner view, measures it, aligns it
// in a box, adds an optional outline and draws it.
//
// Captions support only the image tag of the mark-up (CTextMarkup.h):
// "[IMG=set#image]" (tinted with the text colour) or "[IMG=set#image:Colour]" (tinted
// with that palette colour; an empty colour part makes the tag a glyph-like item). The
// colour part is what follows a ":" inside the tag; a ":" after the tag's "]" belongs
// to the text. Any other tag, and an image tag without "#" or "]", logs "Errors in
// caption: %s" with the whole text and is skipped up to its "]" (the rest of the text
// when there is none).
// Glyphs come from the regular style (slot 3) of the font object; a character the font
// lacks takes glyph 164 when the font has 165 glyphs or more, else it takes no room.
//
// The owner sets the fields (font, text, colour slots, alignment, box, scale) and
// calls layout where it prepares its drawing (main thread) and draw on the render
// threads:
//
//   caption.owner = this;  caption.font = fontObject;  caption.text = title;
//   caption.textColorIndex = 0;  caption.scale = totalScale();
//   caption.measure(caption.textWidth, caption.textHeight, false);
//   caption.box = ...;  caption.layout();          // prepareDraw
//   caption.draw(context);                          // draw
//
// Positions are doubles snapped to 1/128 pixel, then rounded (halves away from zero)
// to whole pixels. Glyph advances inside the line are floored; only the last one is
// rounded, in measure and layout alike. The line box (ascent + descent) is centred in
// the measured height; inline images are centred on the box.
#pragma once
#include <cstdint>

#include "Core/Memory/CArray.h"
#include "Core/Text/CString.h"
#include "Graphics/CRect.h"

namespace bvk {

class CColor;
class CFont;
class CFontObject;
class CImageLayer;
class CView;
struct CDrawContext;
struct CLayerBlit;

class CCaptionText {
 public:
  // One laid-out glyph or image: window pixels and the prepared layer.
  struct CPlacedItem {
    int32_t x = 0;
    int32_t y = 0;
    CLayerBlit* image = nullptr;
  };

  int32_t textColorIndex = -1;     // owner's colour slot of glyphs and "Text" images
  int32_t outlineColorIndex = -1;  // owner's colour slot of the outline copies; -1: none
  CFontObject* font = nullptr;     // not owned
  double rightGap = 0.0;           // free at the right with right alignment, design units
  CString text;
  int32_t alignH = -1;             // 0 centre, 1 right, other left
  int32_t alignV = -1;             // 0 centre, 1 bottom, other top
  double textWidth = 0.0;          // as last measured (set by the owner)
  double textHeight = 0.0;
  CRect box;                       // window pixels
  double rightInset = 0.0;         // further width kept free at the right (pixels)
  double scale = 0.0;              // the window's user-interface scale
  CArray<CPlacedItem, 16 * sizeof(CPlacedItem)> items;
  CView* owner = nullptr;

  CCaptionText() = default;
  CCaptionText(const CCaptionText&) = delete;
  CCaptionText& operator=(const CCaptionText&) = delete;

  // Lays the text out into the items; false without a font object. The items' prepared
  // images are records of the window's request pool, valid for the frame being
  // prepared.
  bool layout();
  // The size of the text at the scale (0 x 0 without a font or text): the line
  // height, or the tallest inline image; glyph advances floored except the last one
  // (rounded, to 1/1000 pixel when precise), image widths rounded.
  void measure(double& width, double& height, bool precise) const;
  // Draws the items in order (later ones over earlier ones), clipped to the context.
  void draw(CDrawContext& context) const;

  // The item at text position p: its layer (null for none) and the colour name of an
  // image item (empty for glyphs). p may move to the end of a tag.
  CImageLayer* nextItem(const CFont& regular, int32_t& p, CString& colorName) const;
  // Appends one pass of items in the colour (null: the items' own colours), moved by
  // (dx, dy) pixels.
  void layoutPass(const CFont& regular, const CColor* color, double dx, double dy);

  // The font the caption draws with (the regular style), or null.
  const CFont* regularFont() const;

 private:
  void logError() const;
};

}  // namespace bvk
