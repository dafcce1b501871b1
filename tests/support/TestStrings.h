// The framework's text as a standard string, for the tests' comparisons and messages.
#pragma once
#include <string>

#include "Core/Text/CString.h"
#include "Core/Text/CStringUtf8.h"

namespace tarnotest {

// The text as UTF-8 bytes, up to the first zero character: a character above 127 reads
// as the same character in an expected literal written in UTF-8.
inline std::string str(const bvk::CString& s) { return bvk::utf8String(s); }

}  // namespace tarnotest
