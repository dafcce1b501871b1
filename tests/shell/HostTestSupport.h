// Checks on the error objects of the host library, for the host tests.
#pragma once
#include <string>

#include <gtest/gtest.h>

#include "Core/CError.h"

namespace bvk::host::test {

inline std::string errorText(const CError* err) {
  if (!err) return std::string();
  CByteArray bytes;
  CString::toUtf8(bytes, CError::toString(err));
  return bytes.size > 0 ? std::string(reinterpret_cast<const char*>(bytes.data), bytes.size - 1) : std::string();
}

// True when err is an error; the error is dropped.
inline bool fails(CError* err) {
  const bool failed = err != nullptr;
  CError::destroy(err);
  return failed;
}

}  // namespace bvk::host::test

// Fails the test (or the check) with the error's text when expr returns an error.
#define TARNO_CHECK_OK_(expr, check)                        \
  do {                                                      \
    ::bvk::CError* e_ = (expr);                             \
    const std::string t_ = ::bvk::host::test::errorText(e_); \
    const bool ok_ = e_ == nullptr;                         \
    ::bvk::CError::destroy(e_);                             \
    check(ok_) << t_;                                       \
  } while (0)
#define EXPECT_OK(expr) TARNO_CHECK_OK_(expr, EXPECT_TRUE)
#define ASSERT_OK(expr) TARNO_CHECK_OK_(expr, ASSERT_TRUE)
