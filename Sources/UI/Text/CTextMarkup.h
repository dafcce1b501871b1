// The caption mark-up of the user interface's texts (captions, ruler labels, read-outs,
// help texts, list items): tags in square brackets, matched exactly and case-sensitively.
//
//   "B" / "/B"      bold on / off          "SUP" / "/SUP"  superscript on / off
//   "I" / "/I"      italic on / off        "BR"            line break
//   "C1" / "/C1"    colour 1 on / off      "IMG=set#image" or "IMG=set#image:Colour"
//   "C2" / "/C2"    colour 2 on / off                      inline image of an image set,
//                                                          tinted with a palette colour
//
// Rules of the full language (the text views' paragraphs; CMarkupScanner):
// - A "[" with no "]" after it is an ordinary character; so is the "[" of a tag that is
//   none of the above, or of an image tag whose image set does not exist, and the tag's
//   text then follows as ordinary characters.
// - Flags are independent switches (no nesting; a repeated "on" changes nothing).
// - Every character carries a font slot of the font object (CFontObject styles):
//   superscript 4 whatever bold and italic say, else bold and italic 1, bold 0,
//   italic 2, neither 3; and a colour code: 2 while colour 2 is on, else 1 while
//   colour 1 is on, else 0.
// - An image tag names the set and image ("is.button#ArrowSm"; a set without the
//   image gives the set's first image) and optionally a palette colour, which is
//   appended to the paragraph's colour names (the item refers to it by index; -1
//   without a colour). The image "HR" of "is.button" is a horizontal rule.
//
// Captions (CCaptionText) support only the image tag; see there.
//
// Glyphs: the glyph of character code c is image c of the font, its first layer. A code
// outside the font, or an image that is missing (or has no layer), takes glyph 164
// when the font has at least 165 glyphs, else the character has no glyph.
#pragma once
#include <cstdint>

#include "Core/Memory/CArray.h"
#include "Core/Text/CString.h"

namespace bvk {

class CFont;
class CImage;
class CImageLayer;

// The glyph layer of a character code (with the fallback glyph 164), or null.
CImageLayer* findGlyphLayer(const CFont& font, uint32_t code);

// Reads one paragraph of the full mark-up language item by item.
class CMarkupScanner {
 public:
  enum Kind { itemChar = 0, itemImage = 1, itemRule = 2, itemBreak = 3 };
  struct CItem {
    Kind kind = itemChar;
    uint32_t code = 0;        // character code (itemChar)
    int32_t position = 0;     // index of the item's first character in the text
    int32_t fontSlot = 3;     // 0 bold, 1 bold-italic, 2 italic, 3 regular, 4 superscript
    int32_t colorCode = 0;    // 0 text, 1 colour 1, 2 colour 2
    bool superscript = false;
    CImage* image = nullptr;  // itemImage
    int32_t colorIndex = -1;  // itemImage: index into the colour names, -1 for none
  };

  // The scanner reads the text in place; colour names of images are appended to
  // colorNames when given.
  CMarkupScanner(const CString& text, CStringArray* colorNames);

  // The next item; false at the end of the text.
  bool next(CItem& out);

  static int32_t fontSlotOf(bool bold, bool italic, bool superscript);

 private:
  // The tag starting at "[" at position p and ending at "]" at e: true (and the flags
  // or the item changed) when it is a tag of the language.
  bool applyTag(int32_t p, int32_t e, CItem& out, bool& produced);

  const CString& m_text;
  CStringArray* m_colorNames;
  int32_t m_pos = 0;
  bool m_bold = false, m_italic = false, m_c1 = false, m_c2 = false, m_sup = false;
};

}  // namespace bvk
