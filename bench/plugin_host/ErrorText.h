// An error's text for a benchmark's table or note: the message lines without the
// trailing line break and full stop. Frees the error.
#pragma once
#include <string>

#include "Core/System/CError.h"
#include "Core/Text/CString.h"
#include "Core/Text/CStringUtf8.h"

namespace tarnobench {

inline std::string errorText(bvk::CError* err) {
  bvk::CString text;
  bvk::CError::takeText(err, text, false);
  std::string s = bvk::utf8String(text);
  while (!s.empty() && (s.back() == '\n' || s.back() == '.')) s.pop_back();
  return s;
}

}  // namespace tarnobench
