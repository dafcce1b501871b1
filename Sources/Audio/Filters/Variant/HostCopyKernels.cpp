// hostFloats (Audio/Filters/HostCopy.h) of one processor variant: eight samples a step
// (two vectors of four under AVX, the compiler's pairs of two in the SSE2 build), each
// group of four converted at once where all four lie within the float range.
#include <cstdint>
#include <cstring>

#include "Audio/Filters/HostCopy.h"

#if !defined(BVK_DSP_VARIANT_NS)
#error "variant sources are compiled once per variant build by Sources/CMakeLists.txt"
#endif
#if defined(__FMA__) || defined(__FMA4__) || defined(__AVX2__)
#error "DSP variant builds never use FMA or AVX2"
#endif

namespace BVK_DSP_VARIANT_NS {
namespace {

typedef double Vec4 __attribute__((vector_size(32)));
typedef float Float4 __attribute__((vector_size(16)));
typedef long long Mask4 __attribute__((vector_size(32)));

inline Vec4 load4(const double* p) {
  Vec4 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Whether every lane of the mask is set.
#if defined(__AVX__)
inline bool allLanes(Mask4 m) { return __builtin_ia32_movmskpd256((Vec4)m) == 15; }
#else
inline bool allLanes(Mask4 m) {
  typedef double Pair __attribute__((vector_size(16)));
  typedef long long Mask2 __attribute__((vector_size(16)));
  const Mask2 both = __builtin_shufflevector(m, m, 0, 1) & __builtin_shufflevector(m, m, 2, 3);
  return __builtin_ia32_movmskpd((Pair)both) == 3;
}
#endif

// Four samples: converted at once when all lie within the float range, else one by one.
inline void store4(float* dst, const double* src, Vec4 x) {
  const Mask4 magnitude = Mask4{} + 0x7FFFFFFFFFFFFFFFll;
  const Vec4 largest = Vec4{} + static_cast<double>(FLT_MAX);
  if (allLanes((Mask4)((Vec4)((Mask4)x & magnitude) <= largest))) {
    const Float4 y = __builtin_convertvector(x, Float4);
    std::memcpy(dst, &y, sizeof y);
  } else {
    for (int j = 0; j < 4; ++j) dst[j] = bvk::hostFloatSample(src[j]);
  }
}

}  // namespace

void hostFloats(float* dst, const double* src, uint32_t n) {
  uint32_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const Vec4 a = load4(src + i), b = load4(src + i + 4);
    store4(dst + i, src + i, a);
    store4(dst + i + 4, src + i + 4, b);
  }
  for (; i + 4 <= n; i += 4) store4(dst + i, src + i, load4(src + i));
  for (; i < n; ++i) dst[i] = bvk::hostFloatSample(src[i]);
}

}  // namespace BVK_DSP_VARIANT_NS
