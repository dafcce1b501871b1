// First include of every variant source. The build compiles each source of this folder
// once per processor variant with BVK_FFT_VARIANT (0 Sse2, 1 Ssse3, 2 Sse4, 3 Avx),
// BVK_FFT_VARIANT_SUFFIX (member suffix) and BVK_FFT_VARIANT_NS (namespace of all helper
// code of the build) and with that build's instruction-set flags only.
#pragma once

#include "FFT/FftTypes.h"

#include <cstddef>
#include <cstring>
#include <immintrin.h>

#if !defined(BVK_FFT_VARIANT) || !defined(BVK_FFT_VARIANT_SUFFIX) || !defined(BVK_FFT_VARIANT_NS)
#error "variant sources are compiled once per variant build by Sources/FFT/CMakeLists.txt"
#endif

#define BVK_FFT_IS_SSE2 (BVK_FFT_VARIANT == 0)
#define BVK_FFT_IS_SSSE3 (BVK_FFT_VARIANT == 1)
#define BVK_FFT_IS_SSE4 (BVK_FFT_VARIANT == 2)
#define BVK_FFT_IS_AVX (BVK_FFT_VARIANT == 3)

// Each build must see exactly its own instruction sets.
#if BVK_FFT_IS_SSE2 && (defined(__SSE3__) || !defined(__SSE2__))
#error "the Sse2 build must be compiled for SSE2 only"
#endif
#if BVK_FFT_IS_SSSE3 && (defined(__SSE4_1__) || !defined(__SSSE3__))
#error "the Ssse3 build must be compiled for SSSE3 only"
#endif
#if BVK_FFT_IS_SSE4 && (defined(__AVX__) || !defined(__SSE4_1__))
#error "the Sse4 build must be compiled for SSE4.1 only"
#endif
#if BVK_FFT_IS_AVX && (defined(__AVX2__) || !defined(__AVX__))
#error "the Avx build must be compiled for AVX without AVX2"
#endif
#if defined(__FMA__) || defined(__FMA4__)
#error "FFT variant builds never use FMA"
#endif

#define BVK_FFT_CAT2(a, b) a##b
#define BVK_FFT_CAT(a, b) BVK_FFT_CAT2(a, b)
// Name of this build's member of a family: BVK_FFT_MEMBER(fftZeroBytes) -> fftZeroBytesSse2.
#define BVK_FFT_MEMBER(name) BVK_FFT_CAT(name, BVK_FFT_VARIANT_SUFFIX)

namespace BVK_FFT_VARIANT_NS {
namespace {

// Unaligned scalar access without dereferencing a misaligned pointer.
inline double bvk_fft_loadD(const void* p) {
    double v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline void bvk_fft_storeD(void* p, double v) { std::memcpy(p, &v, sizeof v); }
inline float bvk_fft_loadF(const void* p) {
    float v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline void bvk_fft_storeF(void* p, float v) { std::memcpy(p, &v, sizeof v); }

inline bool bvk_fft_aligned(const void* p, uintptr_t a) {
    return (reinterpret_cast<uintptr_t>(p) & (a - 1)) == 0;
}

// The double at p in both lanes (MOVDDUP from SSE3 on; SSE2 loads and unpacks, same bits).
inline __m128d dupLo(const void* p) { return _mm_set1_pd(bvk_fft_loadD(p)); }

// Lane 0: a - b, lane 1: a + b (ADDSUBPD; on SSE2 both results are formed and merged,
// which gives the same bits, NaNs included).
inline __m128d addsubPd(__m128d a, __m128d b) {
#if BVK_FFT_IS_SSE2
    return _mm_move_sd(_mm_add_pd(a, b), _mm_sub_pd(a, b));
#else
    return _mm_addsub_pd(a, b);
#endif
}

// The two lanes exchanged.
inline __m128d swapPd(__m128d v) { return _mm_shuffle_pd(v, v, 1); }

// Unaligned 16-byte load (LDDQU from SSE3 on).
inline __m128i loadu128(const void* p) {
#if BVK_FFT_IS_SSE2
    return _mm_loadu_si128(static_cast<const __m128i*>(p));
#else
    return _mm_lddqu_si128(static_cast<const __m128i*>(p));
#endif
}

}  // namespace
}  // namespace BVK_FFT_VARIANT_NS
