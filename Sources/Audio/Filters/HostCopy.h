// Samples between a host's buffers of floats and the graph's blocks, built once per
// processor variant (Variant/HostCopyKernels.cpp) like the batch kernels. What the host
// receives of a sample is the sample rounded to float; a magnitude beyond the largest
// float saturates there, and a value that is not a finite number becomes 0. What the
// graph takes of a host sample is the sample; a magnitude beyond the level bound is held
// at the bound, and a value that is not a finite number becomes silence.
//
// The one-sample forms have internal linkage: a variant build's copy of them can never
// stand in for another build's.
#pragma once
#include <cfloat>
#include <cmath>
#include <cstdint>

#include "FFT/DspCpu.h"

namespace bvk {

struct CDenormNoise;

// The host's float of one graph sample (one comparison for the usual sample).
static inline float hostFloatSample(double v) {
  const double a = std::fabs(v);
  if (a <= FLT_MAX) return static_cast<float>(v);
  return a <= DBL_MAX ? (v > 0.0 ? FLT_MAX : -FLT_MAX) : 0.0f;
}

// The graph's value of one host sample, held at bound (one comparison for the usual
// sample).
static inline double heldSample(double v, double bound) {
  const double a = std::fabs(v);
  if (a <= bound) return v;
  return a <= DBL_MAX ? std::copysign(bound, v) : 0.0;
}

}  // namespace bvk

// Each variant build's copies (Variant/HostCopyKernels.cpp, one namespace per build),
// which the forms below choose between.
namespace bvk_dsp_sse2 {
void hostFloats(float* dst, const double* src, uint32_t n);
void hostImportFloats(double* dst, const float* src, uint32_t n, double bound, bvk::CDenormNoise& noise);
}
namespace bvk_dsp_avx {
void hostFloats(float* dst, const double* src, uint32_t n);
void hostImportFloats(double* dst, const float* src, uint32_t n, double bound, bvk::CDenormNoise& noise);
}

namespace bvk {

// dst[i] = hostFloatSample(src[i]) for i < n, whole vectors at a time where every sample
// of one lies within the float range, in the variant in force (dspVariantIndex). The
// choice is inline (every host block makes it), of internal linkage like the forms above.
static inline void hostFloats(float* dst, const double* src, uint32_t n) {
  if (dspVariantIndex == dspVariantAvx)
    bvk_dsp_avx::hostFloats(dst, src, n);
  else
    bvk_dsp_sse2::hostFloats(dst, src, n);
}

// dst[i] = heldSample(src[i], bound) plus noise value i of the generator (as its
// generate gives them: the values of a last part word are dropped), four samples a step,
// in the variant in force.
static inline void hostImportFloats(double* dst, const float* src, uint32_t n, double bound, CDenormNoise& noise) {
  if (dspVariantIndex == dspVariantAvx)
    bvk_dsp_avx::hostImportFloats(dst, src, n, bound, noise);
  else
    bvk_dsp_sse2::hostImportFloats(dst, src, n, bound, noise);
}

}  // namespace bvk
