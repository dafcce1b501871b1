// printf-style number formats that come from a description ("format" of the value
// lists of minimum/maximum mode, "label-format" of rulers). Such a text is handed to
// the C library only when it is exactly one floating-point conversion (flags, width
// and precision of at most three digits each, an optional 'l') among plain text and
// "%%"; anything else is replaced by "%g", with a log line where the text is taken.
#pragma once
#include <cstdint>

#include "Core/Text/CString.h"

namespace bvk {

// True when the text is exactly one floating-point conversion among plain text and "%%".
bool isSafeNumberFormat(const CString& text);
// The format when it is safe, else "%g" after the log line "Number format '<text>' of
// '<attribute>' is not one floating-point conversion; '%g' is used instead" noted with
// the owner's name.
CString checkedNumberFormat(const CString& format, const char* attribute, const CString& ownerName);
// The value printed with the format (narrowed to 8-bit text first; "%g" when it is not
// safe) in the "C" locale, cut to at most maxChars characters (1 to 127).
CString formatNumberText(const CString& format, double value, int32_t maxChars = 127);

}  // namespace bvk
