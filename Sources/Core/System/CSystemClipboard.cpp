// Clipboard text of CSystem over the platform clipboard (Platform/CClipboard.h).
#include <cstring>
#include <string>
#include <vector>

#include "Core/Memory/CArray.h"
#include "Core/System/CSystem.h"
#include "Core/Text/CString.h"
#include "Platform/CClipboard.h"

namespace bvk {

void CSystem::getClipboardText(CString& text) {
  text.setLength(0, false);

  CClipboard& clipboard = CClipboard::current();
  if (!clipboard.synchronize()) return;
  const int32_t itemCount = clipboard.getItemCount();
  if (itemCount <= 0) return;

  std::vector<CClipboard::Flavor> flavors;
  std::string data;
  for (int32_t item = 1; item <= itemCount; ++item) {
    if (!clipboard.getItemFlavors(item, flavors)) continue;
    for (const CClipboard::Flavor& flavor : flavors) {
      if (flavor.kind != CClipboard::flavorUtf16 && flavor.kind != CClipboard::flavorUtf8 &&
          flavor.kind != CClipboard::flavorPlain)
        continue;
      if (!clipboard.copyFlavorData(item, flavor, data)) continue;

      if (flavor.kind == CClipboard::flavorUtf16) {
        // Units in host byte order, one character each (an odd last byte is ignored);
        // the text widens at the first unit above 255, surrogates stay two characters.
        const size_t units = data.size() / 2;
        for (size_t i = 0; i < units; ++i) {
          uint16_t unit;
          std::memcpy(&unit, data.data() + 2 * i, 2);
          text.appendCode(unit);
        }
      } else if (flavor.kind == CClipboard::flavorUtf8) {
        text.setUtf8(data.data(), static_cast<uint32_t>(data.size()));
      } else {
        text.assign(data.data(), static_cast<int32_t>(data.size()));
      }
      return;
    }
  }
}

void CSystem::setClipboardText(const CString& text) {
  CByteArray utf8;
  CString::toUtf8(utf8, text);
  // The bytes without the terminating zero.
  const int32_t count = utf8.size > 0 ? utf8.size - 1 : 0;
  CClipboard::current().setUtf8Text(reinterpret_cast<const char*>(utf8.data), static_cast<size_t>(count));
}

}  // namespace bvk
