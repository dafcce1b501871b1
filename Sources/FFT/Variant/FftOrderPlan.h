// Order plan of the real transforms, one processor variant: the order ranges and the
// thresholds and split table of the cache-blocked path, which the set-up (record layout,
// table sizes and contents) and the transforms (which walk those tables) must agree on.
// Included by variant sources after FftVariant.h; everything lives in the variant namespace.
#pragma once

#include "FFT/Variant/FftVariant.h"

namespace BVK_FFT_VARIANT_NS {
namespace {

// Order ranges (inclusive tops): direct real kernels and a header-only record up to
// kDirectTop, direct complex kernels and the real pass up to kSmallTop, the medium complex
// kernel up to kMediumTop, the cache-blocked path above; the real-pass twiddles take the
// two-level form from order kTwoLevelFrom.
#if BVK_FFT_IS_AVX
const int32_t kDirectTop = 4, kSmallTop = 7, kMediumTop = 18, kTwoLevelFrom = 17;
#elif BVK_FFT_IS_SSE4
const int32_t kDirectTop = 5, kSmallTop = 6, kMediumTop = 17, kTwoLevelFrom = 19;
#elif BVK_FFT_IS_SSSE3
const int32_t kDirectTop = 5, kSmallTop = 6, kMediumTop = 17, kTwoLevelFrom = 17;
#else
const int32_t kDirectTop = 5, kSmallTop = 6, kMediumTop = 15, kTwoLevelFrom = 18;
#endif

// AVX: from order kMergedFrom to kMergedTop the inverse transform combines the packed
// spectrum inside the first pass of its complex transform, whose real-pass table is laid
// out for that pass (see fftInitRealInvTwiddles).
#if BVK_FFT_IS_AVX
const int32_t kMergedFrom = 10, kMergedTop = 13;
#endif

// Cache-blocked path: rows are transformed in cache while their order is at most kRowsInCacheTop; the bit
// reversal works by blocks of 2^kBlockBits x 2^kBlockBits points from order kBlockedFrom.
#if BVK_FFT_IS_AVX
const int32_t kRowsInCacheTop = 17, kBlockedFrom = 18, kBlockBits = 5;
#elif BVK_FFT_IS_SSE2
const int32_t kRowsInCacheTop = 14, kBlockedFrom = 19, kBlockBits = 6;
#else
const int32_t kRowsInCacheTop = 16, kBlockedFrom = 18, kBlockBits = 5;
#endif

// Split of a large complex order: L outer stages, column blocks of 2^B points.
struct LargeSplit {
    int32_t outer;
    int32_t blockOrder;
};

inline LargeSplit largeSplit(int32_t order) {
#if BVK_FFT_IS_SSE2
    if (order <= 15) return {4, 8};
    if (order <= 18) return {4, 10};
    if (order <= 20) return {6, 13};
    return {8, 14};
#elif BVK_FFT_IS_SSSE3
    if (order <= 19) return {6, 10};
    if (order == 20) return {7, 11};
    return {8, 13};
#elif BVK_FFT_IS_SSE4
    if (order <= 18) return {6, 10};
    return {8, 13};
#else
    if (order <= 21) return {4, 9};
    return {8, 13};
#endif
}

}  // namespace
}  // namespace BVK_FFT_VARIANT_NS
