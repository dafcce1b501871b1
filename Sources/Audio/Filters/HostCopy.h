// Graph samples into a host's buffer of floats, built once per processor variant
// (Variant/HostCopyKernels.cpp) like the batch kernels: what the host receives of a
// sample is the sample rounded to float; a magnitude beyond the largest float saturates
// there, and a value that is not a finite number becomes 0.
#pragma once
#include <cfloat>
#include <cmath>
#include <cstdint>

namespace bvk {

// The host's float of one graph sample (one comparison for the usual sample).
inline float hostFloatSample(double v) {
  const double a = std::fabs(v);
  if (a <= FLT_MAX) return static_cast<float>(v);
  return a <= DBL_MAX ? (v > 0.0 ? FLT_MAX : -FLT_MAX) : 0.0f;
}

// dst[i] = hostFloatSample(src[i]) for i < n, whole vectors at a time where every sample
// of one lies within the float range, in the variant in force (dspCurrentVariant).
void hostFloats(float* dst, const double* src, uint32_t n);

}  // namespace bvk
