// The caption mark-up language: glyph lookup and the paragraph scanner.
#include "UI/Text/CTextMarkup.h"

#include "Graphics/CImageSet.h"
#include "UI/Resources/CImageSetObject.h"

namespace bvk {

CImageLayer* findGlyphLayer(const CFont& font, uint32_t code) {
  if (code < static_cast<uint32_t>(font.images.count)) {
    const CImage* image = font.images[static_cast<int32_t>(code)];
    if (image && image->layers.count > 0 && image->layers[0]) return image->layers[0];
  }
  if (font.images.count < 165) return nullptr;
  const CImage* fallback = font.images[164];
  return fallback && fallback->layers.count > 0 ? fallback->layers[0] : nullptr;
}

CMarkupScanner::CMarkupScanner(const CString& text, CStringArray* colorNames) : m_text(text), m_colorNames(colorNames) {}

int32_t CMarkupScanner::fontSlotOf(bool bold, bool italic, bool superscript) {
  if (superscript) return 4;
  if (bold && italic) return 1;
  if (bold) return 0;
  if (italic) return 2;
  return 3;
}

bool CMarkupScanner::applyTag(int32_t p, int32_t e, CItem& out, bool& produced) {
  produced = false;
  const CString tag = m_text.substring(p + 1, e - p - 1);
  struct Switch {
    const char* on;
    const char* off;
    bool* flag;
  };
  const Switch switches[] = {{"B", "/B", &m_bold},    {"I", "/I", &m_italic}, {"C1", "/C1", &m_c1},
                             {"C2", "/C2", &m_c2},    {"SUP", "/SUP", &m_sup}};
  for (const Switch& s : switches) {
    if (tag == s.on) {
      *s.flag = true;
      return true;
    }
    if (tag == s.off) {
      *s.flag = false;
      return true;
    }
  }
  if (tag == "BR") {
    out.kind = itemBreak;
    produced = true;
    return true;
  }
  if (tag.length() < 4 || tag.substring(0, 4) != "IMG=") return false;
  CStringArray parts;
  tag.substring(4).split(':', parts, true, true);
  if (parts.count == 0) return false;
  CStringArray names;
  parts[0]->split('#', names, true, true);
  const CString setName = names.count > 0 ? *names[0] : CString();
  const CString imageName = names.count > 1 ? *names[1] : CString();
  CImage* image = setName.isEmpty() ? nullptr : CImageSetObject::findImage(setName, imageName, true);
  if (!image) return false;
  produced = true;
  if (setName == "is.button" && imageName == "HR") {
    out.kind = itemRule;
    return true;
  }
  out.kind = itemImage;
  out.image = image;
  out.colorIndex = -1;
  if (parts.count > 1 && !parts[1]->isEmpty() && m_colorNames) {
    out.colorIndex = m_colorNames->count;
    m_colorNames->addCopy(*parts[1]);
  }
  return true;
}

bool CMarkupScanner::next(CItem& out) {
  const int32_t n = m_text.length();
  while (m_pos < n) {
    const int32_t p = m_pos;
    out = CItem();
    out.position = p;
    const uint32_t c = m_text.charAt(p);
    if (c == '[') {
      const int32_t e = m_text.findChar(']', p + 1);
      bool produced = false;
      if (e >= 0 && applyTag(p, e, out, produced)) {
        m_pos = e + 1;
        if (!produced) continue;
        out.fontSlot = fontSlotOf(m_bold, m_italic, m_sup);
        out.colorCode = m_c2 ? 2 : m_c1 ? 1 : 0;
        out.superscript = m_sup;
        return true;
      }
      out = CItem();
      out.position = p;
    }
    m_pos = p + 1;
    out.kind = itemChar;
    out.code = c;
    out.fontSlot = fontSlotOf(m_bold, m_italic, m_sup);
    out.colorCode = m_c2 ? 2 : m_c1 ? 1 : 0;
    out.superscript = m_sup;
    return true;
  }
  return false;
}

}  // namespace bvk
