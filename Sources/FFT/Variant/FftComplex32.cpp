// 32-point complex kernels: 32 = 4 x 8 by decimation in frequency (a radix-4 stage across
// stride 8, twiddles, four 8-point transforms landing at X[q + 4u]), no bit reversal.
// The SSE builds run one complex value per 128-bit register and scale the outputs; the
// AVX build runs two values per 256-bit register, also multiplies y0[1] by W^0 and y2[4]
// by W^8 through the general product, and scales the inputs.
#include "FFT/FftSmallKernels.h"
#include "FFT/Variant/FftComplexSimd.h"

namespace BVK_FFT_VARIANT_NS {
namespace {

// Magnitudes M0..M8: cos(m pi / 16). M7 = sin(pi/16) is 0.19509032201612825, one unit in
// the last place below the nearest double; it is kept as it is.
constexpr double kMag32[9] = {1.0,
                              0.9807852804032304,
                              0.9238795325112867,
                              0.8314696123025452,
                              0.7071067811865476,
                              0.5555702330196022,
                              0.3826834323650898,
                              0.19509032201612825,
                              0.0};

// cos and sin of j pi / 16 (j = 0 .. 21) from the magnitudes and the sign rules.
constexpr int magIndex(int j) { return j <= 8 ? j : (j <= 16 ? 16 - j : j - 16); }
constexpr double tw32Cos(int j) {
    return (j >= 9 && j <= 21) ? -kMag32[magIndex(j)] : kMag32[magIndex(j)];
}
constexpr double tw32Sin(int j) {
    return j > 16 ? -kMag32[8 - magIndex(j)] : kMag32[8 - magIndex(j)];
}

#if !BVK_FFT_IS_AVX
// (C, C) and (S, -S) of every twiddle exponent j = 0 .. 21.
#define BVK_TW32(j) {tw32Cos(j), tw32Cos(j), tw32Sin(j), -tw32Sin(j)}
alignas(16) const double kTw32[22][4] = {
    BVK_TW32(0),  BVK_TW32(1),  BVK_TW32(2),  BVK_TW32(3),  BVK_TW32(4),  BVK_TW32(5),
    BVK_TW32(6),  BVK_TW32(7),  BVK_TW32(8),  BVK_TW32(9),  BVK_TW32(10), BVK_TW32(11),
    BVK_TW32(12), BVK_TW32(13), BVK_TW32(14), BVK_TW32(15), BVK_TW32(16), BVK_TW32(17),
    BVK_TW32(18), BVK_TW32(19), BVK_TW32(20), BVK_TW32(21)};
#undef BVK_TW32

template <bool Fwd, bool Scaled, bool Aligned>
void cx32(const double* src, double* dst, double f) {
    __m128d x[32];
    #pragma GCC unroll 64
    for (int i = 0; i < 32; ++i) x[i] = cxLoad<Aligned>(src + 2 * i);
    // Radix-4 stage: y[q][k].
    __m128d y[4][8];
    #pragma GCC unroll 64
    for (int k = 0; k < 8; ++k) {
        __m128d t0 = _mm_add_pd(x[k], x[k + 16]);
        __m128d t1 = _mm_sub_pd(x[k], x[k + 16]);
        __m128d t2 = _mm_add_pd(x[k + 8], x[k + 24]);
        __m128d t3 = cxMulDirI<Fwd>(_mm_sub_pd(x[k + 8], x[k + 24]));
        y[0][k] = _mm_add_pd(t0, t2);
        y[2][k] = _mm_sub_pd(t0, t2);
        y[1][k] = _mm_add_pd(t1, t3);
        y[3][k] = _mm_sub_pd(t1, t3);
    }
    // Twiddles W^(q k); none for k = 0, -i (or +i) for j = 8.
    #pragma GCC unroll 64
    for (int q = 1; q < 4; ++q) {
        #pragma GCC unroll 64
        for (int k = 1; k < 8; ++k) {
            int j = q * k;
            if (j == 8) {
                y[q][k] = cxMulDirI<Fwd>(y[q][k]);
            } else {
                y[q][k] = cxTwiddle<Fwd>(y[q][k], _mm_load_pd(kTw32[j]), _mm_load_pd(kTw32[j] + 2));
            }
        }
    }
    // Four 8-point transforms; output u of group q is X[q + 4u].
    __m128d h = _mm_set1_pd(kMag32[4]);
    __m128d fv = _mm_set1_pd(f);
    __m128d out[4][8];
    #pragma GCC unroll 64
    for (int q = 0; q < 4; ++q) cxDft8<Fwd>(y[q], out[q], h);
    #pragma GCC unroll 64
    for (int q = 0; q < 4; ++q) {
        #pragma GCC unroll 64
        for (int u = 0; u < 8; ++u) {
            __m128d v = Scaled ? _mm_mul_pd(out[q][u], fv) : out[q][u];
            cxStore<Aligned>(dst + 2 * (q + 4 * u), v);
        }
    }
}

template <bool Fwd, bool Scaled>
void cx32Entry(const double* src, double* dst, double f) {
    if (cxBothAligned(src, dst, 16))
        cx32<Fwd, Scaled, true>(src, dst, f);
    else
        cx32<Fwd, Scaled, false>(src, dst, f);
}

#else
// Pairs (cosine vector, sine vector) for exponents (ja, jb).
#define BVK_TW32X2(ja, jb)                                                                   \
    {tw32Cos(ja), tw32Cos(ja), tw32Cos(jb), tw32Cos(jb), tw32Sin(ja), -tw32Sin(ja),          \
     tw32Sin(jb), -tw32Sin(jb)}
// [q - 1][k / 2 - 1]: the pair (q k, q (k + 1)) for k = 2, 4, 6; then (0, 1) and (2, 3).
alignas(32) const double kTw32x2[3][3][8] = {
    {BVK_TW32X2(2, 3), BVK_TW32X2(4, 5), BVK_TW32X2(6, 7)},
    {BVK_TW32X2(4, 6), BVK_TW32X2(8, 10), BVK_TW32X2(12, 14)},
    {BVK_TW32X2(6, 9), BVK_TW32X2(12, 15), BVK_TW32X2(18, 21)}};
alignas(32) const double kTw32x2k1[2][8] = {BVK_TW32X2(0, 1), BVK_TW32X2(2, 3)};
#undef BVK_TW32X2

template <bool Fwd, bool Scaled, bool Aligned>
void cx32Avx(const double* src, double* dst, double f) {
    // r[i] holds x[2i], x[2i + 1].
    __m256d r[16];
    #pragma GCC unroll 64
    for (int i = 0; i < 16; ++i) r[i] = cx2Load<Aligned>(src + 4 * i);
    if (Scaled) {
        __m256d fv = _mm256_set1_pd(f);
        #pragma GCC unroll 64
        for (int i = 0; i < 16; ++i) r[i] = _mm256_mul_pd(r[i], fv);
    }
    // Radix-4 stage on register pairs: y[q][kk] holds y_q[2kk], y_q[2kk + 1].
    __m256d y[4][4];
    #pragma GCC unroll 64
    for (int kk = 0; kk < 4; ++kk) {
        __m256d t0 = _mm256_add_pd(r[kk], r[kk + 8]);
        __m256d t1 = _mm256_sub_pd(r[kk], r[kk + 8]);
        __m256d t2 = _mm256_add_pd(r[kk + 4], r[kk + 12]);
        __m256d t3 = cx2MulDirI<Fwd>(_mm256_sub_pd(r[kk + 4], r[kk + 12]));
        y[0][kk] = _mm256_add_pd(t0, t2);
        y[2][kk] = _mm256_sub_pd(t0, t2);
        y[1][kk] = _mm256_add_pd(t1, t3);
        y[3][kk] = _mm256_sub_pd(t1, t3);
    }
    // Twiddles of k = 2 .. 7 before the exchange of halves.
    #pragma GCC unroll 64
    for (int q = 1; q < 4; ++q)
        #pragma GCC unroll 64
        for (int kk = 1; kk < 4; ++kk) y[q][kk] = cx2Twiddle<Fwd>(y[q][kk], kTw32x2[q - 1][kk - 1]);
    __m256d h = _mm256_set1_pd(kMag32[4]);
    #pragma GCC unroll 64
    for (int g = 0; g < 2; ++g) {
        int q = 2 * g;
        // v[t] holds y_q[t], y_(q+1)[t].
        __m256d v[8];
        #pragma GCC unroll 64
        for (int kk = 0; kk < 4; ++kk) cx2Exchange(y[q][kk], y[q + 1][kk], &v[2 * kk], &v[2 * kk + 1]);
        // Twiddles of k = 1 after it: W^(q), W^(q + 1).
        v[1] = cx2Twiddle<Fwd>(v[1], kTw32x2k1[g]);
        __m256d out[8];
        cx2Dft8<Fwd>(v, out, h);
        #pragma GCC unroll 64
        for (int u = 0; u < 8; ++u) cx2Store<Aligned>(dst + 2 * (q + 4 * u), out[u]);
    }
}

template <bool Fwd, bool Scaled>
void cx32Entry(const double* src, double* dst, double f) {
    if (cxBothAligned(src, dst, 32))
        cx32Avx<Fwd, Scaled, true>(src, dst, f);
    else
        cx32Avx<Fwd, Scaled, false>(src, dst, f);
}
#endif

}  // namespace
}  // namespace BVK_FFT_VARIANT_NS

using namespace BVK_FFT_VARIANT_NS;

void BVK_FFT_MEMBER(fftComplexFwd32)(const double* s, double* d) { cx32Entry<true, false>(s, d, 0.0); }
void BVK_FFT_MEMBER(fftComplexFwd32Scaled)(const double* s, double* d, double f) {
    cx32Entry<true, true>(s, d, f);
}
void BVK_FFT_MEMBER(fftComplexInv32)(const double* s, double* d) {
    cx32Entry<false, false>(s, d, 0.0);
}
void BVK_FFT_MEMBER(fftComplexInv32Scaled)(const double* s, double* d, double f) {
    cx32Entry<false, true>(s, d, f);
}
