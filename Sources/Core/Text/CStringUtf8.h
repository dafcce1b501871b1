// The framework's text as a standard string of UTF-8 bytes, for code that speaks
// std::string (the tools, the tests, the benchmarks). Kept apart from CString.h so that
// the string header stays free of <string>.
#pragma once
#include <string>

namespace bvk {

class CString;

// The UTF-8 bytes of the text, without a terminating zero: CString::toUtf8's bytes up to
// the first zero character (a zero character inside the text ends it; surrogates and
// values above U+10FFFF give nothing).
std::string utf8String(const CString& text);

}  // namespace bvk
