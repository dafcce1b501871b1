#include "UI/Params/NumberFormat.h"

#include <locale.h>

#include <clocale>
#include <cstdio>
#include <string>

#include "Core/System/CLog.h"

namespace bvk {

namespace {

// The "C" locale of number formatting, made once.
locale_t numberFormatLocale() {
  static const locale_t made = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return made;
}

}  // namespace

bool isSafeNumberFormat(const CString& text) {
  int32_t conversions = 0;
  const int32_t n = text.length();
  for (int32_t i = 0; i < n; ++i) {
    if (text.charAt(i) != '%') continue;
    if (++i >= n) return false;
    if (text.charAt(i) == '%') continue;
    while (i < n && (text.charAt(i) == '-' || text.charAt(i) == '+' || text.charAt(i) == ' ' || text.charAt(i) == '#' ||
                     text.charAt(i) == '0'))
      ++i;
    // Width and precision: at most three digits each.
    int32_t digits = 0;
    while (i < n && text.charAt(i) >= '0' && text.charAt(i) <= '9' && digits <= 3) ++i, ++digits;
    if (digits > 3) return false;
    if (i < n && text.charAt(i) == '.') {
      ++i;
      digits = 0;
      while (i < n && text.charAt(i) >= '0' && text.charAt(i) <= '9' && digits <= 3) ++i, ++digits;
      if (digits > 3) return false;
    }
    if (i < n && text.charAt(i) == 'l') ++i;
    if (i >= n) return false;
    const uint32_t c = text.charAt(i);
    if (c != 'f' && c != 'F' && c != 'e' && c != 'E' && c != 'g' && c != 'G' && c != 'a' && c != 'A') return false;
    ++conversions;
  }
  return conversions == 1;
}

CString checkedNumberFormat(const CString& format, const char* attribute, const CString& ownerName) {
  if (isSafeNumberFormat(format)) return format;
  std::string line("Number format '");
  line += CString::copyNarrow(format).c_str();
  line += "' of '";
  line += attribute;
  line += "' is not one floating-point conversion; '%g' is used instead";
  logTextNoted(line.c_str(), ownerName);
  return CString("%g");
}

CString formatNumberText(const CString& format, double value, int32_t maxChars) {
  // A format held as 32-bit text is narrowed first, and checked as it is then.
  const CString narrowFormat = CString::copyNarrow(format);
  const char* f = isSafeNumberFormat(narrowFormat) ? narrowFormat.c_str() : "%g";
  char text[128];
  text[0] = 0;
  const size_t size = static_cast<size_t>(maxChars < 1 ? 1 : (maxChars > 127 ? 127 : maxChars)) + 1;
  const locale_t c = numberFormatLocale();
  const locale_t previous = c ? uselocale(c) : static_cast<locale_t>(nullptr);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  std::snprintf(text, size, f, value);
#pragma GCC diagnostic pop
  if (c) uselocale(previous);
  return CString(text);
}

}  // namespace bvk
