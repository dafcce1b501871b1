// Bit reversal and block transposition of the cache-blocked FFT path, one processor
// variant: whole-array reversal by the record's index table (in place and by copy), the
// in-place reversal of one square block by its swap-pair list, and the block gather and
// scatter that move square blocks and column blocks through the work buffer.
//
// Every point is moved as one 16-byte value. A point index of the whole array is read as
// (h, g, t): h its top two bits, t its low two bits, g the bits between; the reversal
// maps it to (rev2(t), rev(g), rev2(h)), so the arrays are handled in sets of 16 points,
// four runs of four consecutive points a quarter of the array apart.
#include "FFT/FftLarge.h"
#include "FFT/Variant/FftVariant.h"

namespace BVK_FFT_VARIANT_NS {
namespace {

inline __m128d ptLoad(const double* p) { return _mm_loadu_pd(p); }
inline void ptStore(double* p, __m128d v) { _mm_storeu_pd(p, v); }

inline void ptSwap(double* data, int64_t a, int64_t b) {
    __m128d va = ptLoad(data + 2 * a);
    __m128d vb = ptLoad(data + 2 * b);
    ptStore(data + 2 * a, vb);
    ptStore(data + 2 * b, va);
}

const int kRev2[4] = {0, 2, 1, 3};

// The 16 points of set g, index h * 4 + t.
inline void loadSet(const double* data, int64_t quarter, int64_t g, __m128d* v) {
    for (int h = 0; h < 4; ++h) {
        const double* p = data + 2 * (h * quarter + 4 * g);
        for (int t = 0; t < 4; ++t) v[h * 4 + t] = ptLoad(p + 2 * t);
    }
}

// Stores the 16 values v (index h * 4 + t of their source set) at their reversed places
// in set g: point (h, t) goes to (rev2(t), rev2(h)).
inline void storeSetReversed(double* data, int64_t quarter, int64_t g, const __m128d* v) {
    for (int h = 0; h < 4; ++h) {
        double* p = data + 2 * (4 * g);
        for (int t = 0; t < 4; ++t) ptStore(p + 2 * (kRev2[t] * quarter + kRev2[h]), v[h * 4 + t]);
    }
}

void bitRevEight(const double* src, double* dst) {
    static const int kOrder[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    __m128d v[8];
    for (int i = 0; i < 8; ++i) v[i] = ptLoad(src + 2 * kOrder[i]);
    for (int i = 0; i < 8; ++i) ptStore(dst + 2 * i, v[i]);
}

}  // namespace
}  // namespace BVK_FFT_VARIANT_NS

using namespace BVK_FFT_VARIANT_NS;

void BVK_FFT_MEMBER(fftBitRevInPlace)(double* data, int64_t n, const int32_t* table) {
    if (n == 8) {
        ptSwap(data, 1, 4);
        ptSwap(data, 3, 6);
        return;
    }
    int64_t quarter = n / 4;
    __m128d a[16], b[16];
    // Entry g of the table is 8 * rev(g): twice the first point of the partner set.
    for (int64_t g = n / 16 - 1; g >= 0; --g) {
        int64_t partner = table[g] / 8;
        if (partner < g) continue;
        loadSet(data, quarter, g, a);
        if (partner == g) {
            storeSetReversed(data, quarter, g, a);
            continue;
        }
        loadSet(data, quarter, partner, b);
        storeSetReversed(data, quarter, partner, a);
        storeSetReversed(data, quarter, g, b);
    }
}

void BVK_FFT_MEMBER(fftBitRevCopy)(const double* src, double* dst, int64_t n,
                                   const int32_t* table) {
    if (n == 8) {
        bitRevEight(src, dst);
        return;
    }
    int64_t quarter = n / 4;
    __m128d v[16];
    if (n <= 65536) {
        // Sequential reads: each source set goes to its partner's place.
        for (int64_t g = n / 16 - 1; g >= 0; --g) {
            loadSet(src, quarter, g, v);
            storeSetReversed(dst, quarter, table[g] / 8, v);
        }
        return;
    }
    // Sequential writes: each destination set is filled from its partner set.
    for (int64_t g = n / 16 - 1; g >= 0; --g) {
        loadSet(src, quarter, table[g] / 8, v);
        double* p = dst + 2 * (4 * g);
        for (int h = 0; h < 4; ++h)
            for (int t = 0; t < 4; ++t) ptStore(p + 2 * (h * quarter + t), v[kRev2[t] * 4 + kRev2[h]]);
    }
}

// Index (h, i, l) of a block point (h its top bit, l its low bit) goes to (l, rev(i), h):
// a list pair (4i, 4j) moves the eight points of middle indices i and j, a self-reversed
// entry 4i exchanges points 2i + 1 and half + 2i. The 0 that ends the pairs stands for
// index 0.
void BVK_FFT_MEMBER(fftBitRevBlock)(double* block, int64_t n, const int32_t* swapList) {
    if (n < 4) return;
    int64_t half = n / 2;
    const int32_t* e = swapList;
    while (*e > 0) {
        int64_t p = e[0] / 2, q = e[1] / 2;  // points 2i and 2j
        e += 2;
        __m128d a0 = ptLoad(block + 2 * p), a1 = ptLoad(block + 2 * (p + 1));
        __m128d a2 = ptLoad(block + 2 * (half + p)), a3 = ptLoad(block + 2 * (half + p + 1));
        __m128d b0 = ptLoad(block + 2 * q), b1 = ptLoad(block + 2 * (q + 1));
        __m128d b2 = ptLoad(block + 2 * (half + q)), b3 = ptLoad(block + 2 * (half + q + 1));
        ptStore(block + 2 * p, b0);
        ptStore(block + 2 * q, a0);
        ptStore(block + 2 * (p + 1), b2);
        ptStore(block + 2 * (half + q), a1);
        ptStore(block + 2 * (half + p), b1);
        ptStore(block + 2 * (q + 1), a2);
        ptStore(block + 2 * (half + p + 1), b3);
        ptStore(block + 2 * (half + q + 1), a3);
    }
    do {
        int64_t p = *e / 2;
        ptSwap(block, p + 1, half + p);
        ++e;
    } while (*e != 0);
}

void BVK_FFT_MEMBER(fftBlockGather)(const double* src, double* dst, int64_t stride, int64_t rows,
                                    int32_t cols) {
#if BVK_FFT_IS_AVX
    for (int64_t r = 0; r < rows; ++r) {
        const double* s = src + 2 * r * stride;
        double* d = dst + 2 * r * int64_t(cols);
        for (int32_t c = 0; c < cols; c += 8) {
            __m256d v0 = _mm256_loadu_pd(s + 2 * c);
            __m256d v1 = _mm256_loadu_pd(s + 2 * c + 4);
            __m256d v2 = _mm256_loadu_pd(s + 2 * c + 8);
            __m256d v3 = _mm256_loadu_pd(s + 2 * c + 12);
            _mm256_storeu_pd(d + 2 * c, v0);
            _mm256_storeu_pd(d + 2 * c + 4, v1);
            _mm256_storeu_pd(d + 2 * c + 8, v2);
            _mm256_storeu_pd(d + 2 * c + 12, v3);
        }
    }
#else
    int64_t r = 0;
    do {
        const double* s = src + 2 * r * stride;
        double* d = dst + 2 * r * int64_t(cols);
        int32_t c = 0;
        do {
            __m128d v0 = _mm_loadu_pd(s + 2 * c);
            __m128d v1 = _mm_loadu_pd(s + 2 * c + 2);
            __m128d v2 = _mm_loadu_pd(s + 2 * c + 4);
            __m128d v3 = _mm_loadu_pd(s + 2 * c + 6);
            _mm_store_pd(d + 2 * c, v0);
            _mm_store_pd(d + 2 * c + 2, v1);
            _mm_store_pd(d + 2 * c + 4, v2);
            _mm_store_pd(d + 2 * c + 6, v3);
            c += 4;
        } while (c < cols);
    } while (++r < rows);
#endif
}

void BVK_FFT_MEMBER(fftBlockScatter)(double* dst, const double* src, int64_t stride, int64_t rows,
                                     int32_t cols, int32_t interleave) {
#if BVK_FFT_IS_AVX
    for (int64_t r = 0; r < rows; ++r) {
        const double* s = src + 2 * r * int64_t(cols);
        double* d = dst + 2 * r * stride;
        if (interleave) {
            // A quad re0..re3, im0..im3 becomes four interleaved points.
            for (int32_t c = 0; c < cols; c += 4) {
                __m256d re = _mm256_loadu_pd(s + 2 * c);
                __m256d im = _mm256_loadu_pd(s + 2 * c + 4);
                __m256d lo = _mm256_unpacklo_pd(re, im);  // re0 im0 re2 im2
                __m256d hi = _mm256_unpackhi_pd(re, im);  // re1 im1 re3 im3
                _mm256_storeu_pd(d + 2 * c, _mm256_permute2f128_pd(lo, hi, 0x20));
                _mm256_storeu_pd(d + 2 * c + 4, _mm256_permute2f128_pd(lo, hi, 0x31));
            }
        } else {
            for (int32_t c = 0; c < cols; c += 4) {
                __m256d v0 = _mm256_loadu_pd(s + 2 * c);
                __m256d v1 = _mm256_loadu_pd(s + 2 * c + 4);
                _mm256_storeu_pd(d + 2 * c, v0);
                _mm256_storeu_pd(d + 2 * c + 4, v1);
            }
        }
    }
#else
    int64_t r = 0;
    do {
        const double* s = src + 2 * r * int64_t(cols);
        double* d = dst + 2 * r * stride;
        int32_t c = 0;
        if (interleave == 1) {
            // Two pairs re0 re1 im0 im1 become four interleaved points.
            do {
                __m128d re0 = _mm_load_pd(s + 2 * c), im0 = _mm_load_pd(s + 2 * c + 2);
                __m128d re1 = _mm_load_pd(s + 2 * c + 4), im1 = _mm_load_pd(s + 2 * c + 6);
                _mm_storeu_pd(d + 2 * c, _mm_unpacklo_pd(re0, im0));
                _mm_storeu_pd(d + 2 * c + 2, _mm_unpackhi_pd(re0, im0));
                _mm_storeu_pd(d + 2 * c + 4, _mm_unpacklo_pd(re1, im1));
                _mm_storeu_pd(d + 2 * c + 6, _mm_unpackhi_pd(re1, im1));
                c += 4;
            } while (c < cols);
        } else {
            do {
                __m128d v0 = _mm_load_pd(s + 2 * c), v1 = _mm_load_pd(s + 2 * c + 2);
                __m128d v2 = _mm_load_pd(s + 2 * c + 4), v3 = _mm_load_pd(s + 2 * c + 6);
                _mm_storeu_pd(d + 2 * c, v0);
                _mm_storeu_pd(d + 2 * c + 2, v1);
                _mm_storeu_pd(d + 2 * c + 4, v2);
                _mm_storeu_pd(d + 2 * c + 6, v3);
                c += 4;
            } while (c < cols);
        }
    } while (++r < rows);
#endif
}
