#include "App/CPaletteStandIn.h"

#include "Core/Memory/CMemPool.h"
#include "Core/Objects/CObjectFactory.h"

namespace bvk {

namespace {

bool parseHexColor(const CString& text, int32_t& r, int32_t& g, int32_t& b) {
  const CString narrow = CString::copyNarrow(CString::trimmed(text));
  const char* s = narrow.c_str();
  if (narrow.length() != 6) return false;
  uint32_t v = 0;
  for (int i = 0; i < 6; ++i) {
    const char c = s[i];
    const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (d < 0) return false;
    v = v << 4 | static_cast<uint32_t>(d);
  }
  r = static_cast<int32_t>(v >> 16 & 255);
  g = static_cast<int32_t>(v >> 8 & 255);
  b = static_cast<int32_t>(v & 255);
  return true;
}

}  // namespace

CPaletteStandIn::CPaletteStandIn() { m_default.setLinear(69, 69, 69); }

CPaletteStandIn::~CPaletteStandIn() {
  for (auto* node = m_colors.first(); node; node = m_colors.next(node)) memDelete(node->value);
  m_colors.destroy();
}

CColor* CPaletteStandIn::getColor(const CString& name, double) {
  if (CColor* const* known = m_colors.get(name)) return *known;
  int32_t r = 0, g = 0, b = 0;
  if (!parseHexColor(getAttrString(CString::copyNarrow(name).c_str()), r, g, b)) return &m_default;
  CColor* color = memNew<CColor>();
  if (!color) return &m_default;
  color->setLinear(r, g, b);
  if (!m_colors.insert(name, color)) {
    memDelete(color);
    return &m_default;
  }
  return color;
}

const CObjectFactoryEntry productStandInTable[] = {
    {"ui:palette-stand-in", createObjectOf<CPaletteStandIn>, CObject::regAttrs},
    {"", nullptr, nullptr},
};

}  // namespace bvk
