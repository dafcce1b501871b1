// Checks on the error objects of the host library, for the host tests.
#pragma once
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Core/System/CError.h"
#include "Core/Text/CStringUtf8.h"
#include "tools/host/CPluginInstance.h"

namespace bvk::host::test {

inline std::string errorText(const CError* err) { return err ? utf8String(CError::toString(err)) : std::string(); }

// Planar block buffers of one format, with their channel pointers.
struct CBuffers {
  CBuffers(int32_t channels, int32_t frames, CSampleFormat format) : format(format), frames(frames) {
    f32.assign(static_cast<size_t>(channels * frames), 0.0f);
    f64.assign(static_cast<size_t>(channels * frames), 0.0);
    for (int32_t c = 0; c < channels; ++c)
      ptrs.push_back(format == CSampleFormat::float64 ? static_cast<void*>(&f64[static_cast<size_t>(c * frames)])
                                                      : static_cast<void*>(&f32[static_cast<size_t>(c * frames)]));
  }
  double get(int32_t c, int32_t i) const {
    const size_t at = static_cast<size_t>(c * frames + i);
    return format == CSampleFormat::float64 ? f64[at] : f32[at];
  }
  void set(int32_t c, int32_t i, double v) {
    const size_t at = static_cast<size_t>(c * frames + i);
    if (format == CSampleFormat::float64)
      f64[at] = v;
    else
      f32[at] = static_cast<float>(v);
  }
  // A distinct ramp on every channel.
  void fillRamps() {
    for (int32_t c = 0; c < channels(); ++c)
      for (int32_t i = 0; i < frames; ++i) set(c, i, 0.1 * (c + 1) - 0.0003 * i);
  }
  int32_t channels() const { return static_cast<int32_t>(ptrs.size()); }

  CSampleFormat format;
  int32_t frames;
  std::vector<float> f32;
  std::vector<double> f64;
  std::vector<void*> ptrs;
};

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
