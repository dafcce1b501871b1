// Samples checked against a level bound, four at a time in two vectors (SSE2, the base
// of every processor variant): the copies between the host's buffers and the graph
// pass a group of four as it is when all four lie within the bound.
#pragma once

#include <emmintrin.h>

namespace bvk {

// Whether all four samples have a magnitude of at most limit (not a number has not).
inline bool allWithin(__m128d x01, __m128d x23, double limit) {
  const __m128d magnitude = _mm_castsi128_pd(_mm_set1_epi64x(0x7FFFFFFFFFFFFFFFll));
  const __m128d bound = _mm_set1_pd(limit);
  const __m128d in01 = _mm_cmple_pd(_mm_and_pd(x01, magnitude), bound);
  const __m128d in23 = _mm_cmple_pd(_mm_and_pd(x23, magnitude), bound);
  return _mm_movemask_pd(_mm_and_pd(in01, in23)) == 3;
}

}  // namespace bvk
