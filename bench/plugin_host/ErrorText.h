// An error's text for a benchmark's table or note: the message lines without the
// trailing line break and full stop. Frees the error.
#pragma once
#include <string>

#include "Core/System/CError.h"
#include "Core/Text/CString.h"

namespace tarnobench {

inline std::string errorText(bvk::CError* err) {
  bvk::CString text;
  bvk::CError::takeText(err, text, false);
  const bvk::CByteArray bytes = text.toUtf8();
  std::string s = bytes.size > 1 ? std::string(reinterpret_cast<const char*>(bytes.data), bytes.size - 1) : "";
  while (!s.empty() && (s.back() == '\n' || s.back() == '.')) s.pop_back();
  return s;
}

}  // namespace tarnobench
