#include "tools/host/CHostSupport.h"

#include <time.h>

#include "Core/Text/CStringUtf8.h"
#include "Platform/CUtf8.h"

namespace bvk::host {

uint64_t threadCpuNs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}

std::string utf16ToUtf8(const char16_t* text, int32_t max) {
  std::string out;
  for (int32_t i = 0; i < max && text[i]; ++i) {
    uint32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < max && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<uint32_t>(text[i + 1]) - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    uint8_t bytes[4];
    const uint32_t n = utf8Encode(c, bytes);
    out.append(reinterpret_cast<const char*>(bytes), n);
  }
  return out;
}

void utf8ToUtf16(const char* text, char16_t* out, int32_t max) {
  if (max <= 0) return;
  int32_t n = 0;
  const auto* p = reinterpret_cast<const uint8_t*>(text);
  size_t left = 0;
  while (p[left]) ++left;
  while (left > 0) {
    uint32_t c = 0;
    int32_t len = utf8Decode(p, left, c);
    if (len <= 0) {
      c = 0xFFFD;
      len = 1;
    } else if (!utf8Encodable(c)) {
      c = 0xFFFD;
    }
    const int32_t units = c >= 0x10000 ? 2 : 1;
    if (n + units > max - 1) break;
    if (units == 2) {
      out[n++] = static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      out[n++] = static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      out[n++] = static_cast<char16_t>(c);
    }
    p += len;
    left -= static_cast<size_t>(len);
  }
  out[n] = 0;
}


}  // namespace bvk::host
