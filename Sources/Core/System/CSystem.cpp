#include "Core/System/CSystem.h"

#include <cstring>
#include <utility>

#include "Core/Memory/CArray.h"
#include "Core/Text/CString.h"

namespace bvk {

namespace {

// Formats units [start, n) of a narrow format. Runs without '%' are appended at once;
// a narrow format never widens the result by itself.
void formatNarrow(CString& out, const char* f, int32_t n, int32_t start, const CString* const* args,
                  int32_t count) {
  int32_t i = start;
  while (i < n) {
    const void* hit = std::memchr(f + i, '%', static_cast<size_t>(n - i));
    const int32_t pct = hit ? static_cast<int32_t>(static_cast<const char*>(hit) - f) : n;
    if (pct > i) out.append(f + i, pct - i);
    if (pct >= n) return;
    i = pct + 1;
    if (i >= n) return;  // final lone '%'
    const char d = f[i++];
    if (d == '%') {
      out.appendChar('%');
    } else if (d >= '1' && d <= '9') {
      const int32_t k = d - '1';
      if (k < count && args[k]) out.append(*args[k]);
    }
  }
}

// Formats units [start, n) of a wide format; characters above 255 widen the result.
void formatWide(CString& out, const uint32_t* f, int32_t n, int32_t start, const CString* const* args,
                int32_t count) {
  int32_t i = start;
  while (i < n) {
    const uint32_t c = f[i++];
    if (c != '%') {
      out.appendCode(c);
      continue;
    }
    if (i >= n) return;  // final lone '%'
    const uint32_t d = f[i++];
    if (d == '%') {
      out.appendChar('%');
    } else if (d >= '1' && d <= '9') {
      const int32_t k = static_cast<int32_t>(d - '1');
      if (k < count && args[k]) out.append(*args[k]);
    }
  }
}

// Wildcard matcher over text units T[0..n) from position i against the NUL-terminated
// pattern P. Characters compare by code value (8-bit units as 0..255).
template <class TextUnit, class PatUnit>
bool matchFrom(const TextUnit* T, int32_t n, const PatUnit* P, int32_t i) {
  for (;;) {
    const uint32_t c = P[0];
    if (c == 0) return i == n;
    if (c != '*') {
      if (i == n) return false;
      if (c != '?' && c != static_cast<uint32_t>(T[i])) return false;
      ++P;
      ++i;
      continue;
    }
    while (*P == static_cast<PatUnit>('*')) ++P;
    const uint32_t d = P[0];
    if (d == 0) return true;
    if (i == n) return false;
    for (int32_t q = i; q < n; ++q) {
      if (d != '?' && static_cast<uint32_t>(T[q]) != d) continue;
      if (matchFrom(T, n, P, q)) return true;
    }
    return false;
  }
}

template <class PatUnit>
bool matchText(const CString& text, const PatUnit* pattern, int32_t start) {
  const int32_t n = text.length();
  if (start < 0 || start > n) return false;
  static const PatUnit emptyPattern[1] = {0};
  if (!pattern) pattern = emptyPattern;
  if (text.isWide()) return matchFrom(text.wideData(), n, pattern, start);
  return matchFrom(reinterpret_cast<const uint8_t*>(text.data()), n, pattern, start);
}

}  // namespace

void CSystem::formatMessage(CString& out, const CString& format, const CString* const* args,
                            int32_t count, int32_t start) {
  CString result;  // built apart, so that out may alias the format or an argument
  const int32_t n = format.length();
  if (start < 0) start = 0;
  if (format.isWide())
    formatWide(result, format.wideData(), n, start, args, count);
  else
    formatNarrow(result, format.data(), n, start, args, count);
  out = std::move(result);
}

CString CSystem::keyedMessage(const char* keyedFormat, std::initializer_list<const CString*> args) {
  const CString format(keyedFormat);
  const int32_t blank = format.findChar(' ');
  CString out;
  formatMessage(out, format, args.begin(), static_cast<int32_t>(args.size()), blank >= 0 ? blank + 1 : 0);
  return out;
}

void CSystem::formatMessage(CString& out, const CString& format, const CStringArray& args) {
  formatMessage(out, format, args.data, args.count, 0);
}

CString CSystem::formatMessage(const CString& format, const CStringArray& args) {
  CString out;
  formatMessage(out, format, args.data, args.count, 0);
  return out;
}

bool CString::matchWildcard(const CString& text, const char* pattern, int32_t start) {
  return matchText(text, reinterpret_cast<const uint8_t*>(pattern), start);
}

bool CString::matchWildcard(const CString& text, const uint32_t* pattern, int32_t start) {
  return matchText(text, pattern, start);
}

}  // namespace bvk
