// The framework's text as a standard string, and a path as a file URL gives it, for the
// tests' comparisons and messages.
#pragma once
#include <cstring>
#include <string>

#include "Core/Text/CString.h"
#include "Core/Text/CStringUtf8.h"

namespace tarnotest {

// The text as UTF-8 bytes, up to the first zero character: a character above 127 reads
// as the same character in an expected literal written in UTF-8.
inline std::string str(const bvk::CString& s) { return bvk::utf8String(s); }

// A path as a file URL gives it: each byte but the letters, digits, "-._~" and '/' as
// "%XX", so that the test's own folder may have any name (a blank or a quote in TMPDIR).
inline std::string urlPath(const std::string& path) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  for (const char ch : path) {
    const unsigned char c = static_cast<unsigned char>(ch);
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       (c != 0 && std::strchr("-._~/", c) != nullptr);
    if (plain) {
      out += ch;
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

}  // namespace tarnotest
