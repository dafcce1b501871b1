#include "Core/Text/CStringUtf8.h"

#include "Core/Memory/CArray.h"
#include "Core/Text/CString.h"

namespace bvk {

std::string utf8String(const CString& text) {
  CByteArray bytes;
  CString::toUtf8(bytes, text);
  // The bytes end in a zero byte, counted in their size.
  return bytes.size > 1 ? std::string(reinterpret_cast<const char*>(bytes.data), static_cast<size_t>(bytes.size - 1))
                        : std::string();
}

}  // namespace bvk
