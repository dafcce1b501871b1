// Direct complex kernels of 1, 2, 4, 8 and 16 points, forward and inverse, unscaled and
// scaled. One complex value per 128-bit register; the AVX build runs its 8- and 16-point
// kernels as two passes over 256-bit registers (two values each) with a twiddle step in
// between, and scales their inputs instead of their outputs. Every input is read before the
// first output is written; unaligned buffers take the same arithmetic with half loads.
#include "FFT/FftSmallKernels.h"
#include "FFT/Variant/FftComplexSimd.h"

namespace BVK_FFT_VARIANT_NS {
namespace {

const double kRtHalf = 0.7071067811865476;
const double kC8 = 0.9238795325112867;  // cos(pi/8)
const double kS8 = 0.3826834323650898;  // sin(pi/8)

// ---- 4 points ----

template <bool Fwd, bool Scaled, bool Aligned>
void cx4(const double* src, double* dst, double f) {
    __m128d z0 = cxLoad<Aligned>(src), z1 = cxLoad<Aligned>(src + 2);
    __m128d z2 = cxLoad<Aligned>(src + 4), z3 = cxLoad<Aligned>(src + 6);
    __m128d out[4];
    cxDft4<Fwd>(z0, z1, z2, z3, out);
    if (Scaled) {
        __m128d fv = _mm_set1_pd(f);
        #pragma GCC unroll 64
        for (int i = 0; i < 4; ++i) out[i] = _mm_mul_pd(out[i], fv);
    }
    #pragma GCC unroll 64
    for (int i = 0; i < 4; ++i) cxStore<Aligned>(dst + 2 * i, out[i]);
}

template <bool Fwd, bool Scaled>
void cx4Entry(const double* src, double* dst, double f) {
    if (cxBothAligned(src, dst, 16))
        cx4<Fwd, Scaled, true>(src, dst, f);
    else
        cx4<Fwd, Scaled, false>(src, dst, f);
}

#if !BVK_FFT_IS_AVX
// ---- 8 and 16 points, one value per register ----

template <bool Fwd, bool Scaled, bool Aligned>
void cx8(const double* src, double* dst, double f) {
    __m128d z[8], out[8];
    #pragma GCC unroll 64
    for (int i = 0; i < 8; ++i) z[i] = cxLoad<Aligned>(src + 2 * i);
    cxDft8<Fwd>(z, out, _mm_set1_pd(kRtHalf));
    if (Scaled) {
        __m128d fv = _mm_set1_pd(f);
        #pragma GCC unroll 64
        for (int i = 0; i < 8; ++i) out[i] = _mm_mul_pd(out[i], fv);
    }
    #pragma GCC unroll 64
    for (int i = 0; i < 8; ++i) cxStore<Aligned>(dst + 2 * i, out[i]);
}

// Split-radix decimation in frequency: the even outputs are the 8-point DFT of the sums,
// the odd outputs 4-point DFTs of the rotated differences a_j = (d_j -/+ i d_(j+4)) w^j
// and b_j = (d_j +/- i d_(j+4)) w^(3j).
template <bool Fwd, bool Scaled, bool Aligned>
void cx16(const double* src, double* dst, double f) {
    __m128d z[16];
    #pragma GCC unroll 64
    for (int i = 0; i < 16; ++i) z[i] = cxLoad<Aligned>(src + 2 * i);
    __m128d s[8], d[8];
    #pragma GCC unroll 64
    for (int j = 0; j < 8; ++j) {
        s[j] = _mm_add_pd(z[j], z[j + 8]);
        d[j] = _mm_sub_pd(z[j], z[j + 8]);
    }
    __m128d h = _mm_set1_pd(kRtHalf), c8 = _mm_set1_pd(kC8), s8 = _mm_set1_pd(kS8);
    __m128d even[8];
    cxDft8<Fwd>(s, even, h);

    __m128d a[4], b[4];
    __m128d t4 = cxMulDirI<Fwd>(d[4]);
    a[0] = _mm_add_pd(d[0], t4);
    b[0] = _mm_sub_pd(d[0], t4);
    // pi/8 and 3pi/8: real-coefficient combinations of whole complex values.
    __m128d p1 = _mm_sub_pd(_mm_mul_pd(c8, d[1]), _mm_mul_pd(s8, d[5]));
    __m128d p2 = _mm_add_pd(_mm_mul_pd(s8, d[1]), _mm_mul_pd(c8, d[5]));
    a[1] = _mm_add_pd(p1, cxMulDirI<Fwd>(p2));
    b[1] = _mm_add_pd(p2, cxMulDirI<Fwd>(p1));
    __m128d q1 = _mm_mul_pd(h, _mm_sub_pd(d[2], d[6]));
    __m128d q2 = _mm_mul_pd(h, _mm_add_pd(d[2], d[6]));
    a[2] = _mm_add_pd(q1, cxMulDirI<Fwd>(q2));
    b[2] = _mm_sub_pd(cxMulDirI<Fwd>(q2), q1);
    __m128d r1 = _mm_sub_pd(_mm_mul_pd(s8, d[3]), _mm_mul_pd(c8, d[7]));
    __m128d r2 = _mm_add_pd(_mm_mul_pd(c8, d[3]), _mm_mul_pd(s8, d[7]));
    a[3] = _mm_add_pd(r1, cxMulDirI<Fwd>(r2));
    b[3] = _mm_sub_pd(cxMulOppI<Fwd>(r1), r2);

    __m128d oa[4], ob[4];
    cxDft4<Fwd>(a[0], a[1], a[2], a[3], oa);
    cxDft4<Fwd>(b[0], b[1], b[2], b[3], ob);
    __m128d out[16];
    #pragma GCC unroll 64
    for (int m = 0; m < 8; ++m) out[2 * m] = even[m];
    #pragma GCC unroll 64
    for (int m = 0; m < 4; ++m) {
        out[4 * m + 1] = oa[m];
        out[4 * m + 3] = ob[m];
    }
    if (Scaled) {
        __m128d fv = _mm_set1_pd(f);
        #pragma GCC unroll 64
        for (int i = 0; i < 16; ++i) out[i] = _mm_mul_pd(out[i], fv);
    }
    #pragma GCC unroll 64
    for (int i = 0; i < 16; ++i) cxStore<Aligned>(dst + 2 * i, out[i]);
}

template <bool Fwd, bool Scaled>
void cx8Entry(const double* src, double* dst, double f) {
    if (cxBothAligned(src, dst, 16))
        cx8<Fwd, Scaled, true>(src, dst, f);
    else
        cx8<Fwd, Scaled, false>(src, dst, f);
}
template <bool Fwd, bool Scaled>
void cx16Entry(const double* src, double* dst, double f) {
    if (cxBothAligned(src, dst, 16))
        cx16<Fwd, Scaled, true>(src, dst, f);
    else
        cx16<Fwd, Scaled, false>(src, dst, f);
}

#else
// ---- AVX 8 and 16 points: P = 4 x R2, two values per register ----

// Twiddle pairs (cosine vector, sine vector) with exponents of the P-point circle.
alignas(32) const double kTw8[2][8] = {
    {1.0, 1.0, kRtHalf, kRtHalf, 0.0, 0.0, kRtHalf, -kRtHalf},      // (0, 1)
    {0.0, 0.0, -kRtHalf, -kRtHalf, 1.0, -1.0, kRtHalf, -kRtHalf},   // (2, 3)
};
alignas(32) const double kTw16[4][8] = {
    {1.0, 1.0, kC8, kC8, 0.0, 0.0, kS8, -kS8},                      // (0, 1)
    {kRtHalf, kRtHalf, kS8, kS8, kRtHalf, -kRtHalf, kC8, -kC8},     // (2, 3)
    {0.0, 0.0, -kRtHalf, -kRtHalf, 1.0, -1.0, kRtHalf, -kRtHalf},   // (4, 6)
    {-kRtHalf, -kRtHalf, -kC8, -kC8, kRtHalf, -kRtHalf, -kS8, kS8}, // (6, 9)
};

template <bool Fwd, bool Scaled, bool Aligned>
void cx8Avx(const double* src, double* dst, double f) {
    __m256d r[4];
    #pragma GCC unroll 64
    for (int n1 = 0; n1 < 4; ++n1) r[n1] = cx2Load<Aligned>(src + 4 * n1);
    if (Scaled) {
        __m256d fv = _mm256_set1_pd(f);
        #pragma GCC unroll 64
        for (int n1 = 0; n1 < 4; ++n1) r[n1] = _mm256_mul_pd(r[n1], fv);
    }
    __m256d y[4];
    cx2Dft4<Fwd>(r[0], r[1], r[2], r[3], y);
    #pragma GCC unroll 64
    for (int k1 = 0; k1 < 4; k1 += 2) {
        __m256d c0, c1;
        cx2Exchange(y[k1], y[k1 + 1], &c0, &c1);
        c1 = cx2Twiddle<Fwd>(c1, kTw8[k1 / 2]);
        cx2Store<Aligned>(dst + 2 * k1, _mm256_add_pd(c0, c1));
        cx2Store<Aligned>(dst + 2 * (k1 + 4), _mm256_sub_pd(c0, c1));
    }
}

template <bool Fwd, bool Scaled, bool Aligned>
void cx16Avx(const double* src, double* dst, double f) {
    // r[n1][q] holds z[4 n1 + 2q], z[4 n1 + 2q + 1].
    __m256d r[4][2];
    #pragma GCC unroll 64
    for (int n1 = 0; n1 < 4; ++n1)
        #pragma GCC unroll 64
        for (int q = 0; q < 2; ++q) r[n1][q] = cx2Load<Aligned>(src + 8 * n1 + 4 * q);
    if (Scaled) {
        __m256d fv = _mm256_set1_pd(f);
        #pragma GCC unroll 64
        for (int n1 = 0; n1 < 4; ++n1)
            #pragma GCC unroll 64
            for (int q = 0; q < 2; ++q) r[n1][q] = _mm256_mul_pd(r[n1][q], fv);
    }
    // First pass over n1: y[q][k1] holds Y(k1, 2q), Y(k1, 2q + 1).
    __m256d y[2][4];
    #pragma GCC unroll 64
    for (int q = 0; q < 2; ++q) cx2Dft4<Fwd>(r[0][q], r[1][q], r[2][q], r[3][q], y[q]);
    // Columns 2 and 3 are twiddled before the exchange of halves.
    y[1][1] = cx2Twiddle<Fwd>(y[1][1], kTw16[1]);
    y[1][2] = cx2Twiddle<Fwd>(y[1][2], kTw16[2]);
    y[1][3] = cx2Twiddle<Fwd>(y[1][3], kTw16[3]);
    #pragma GCC unroll 64
    for (int k1 = 0; k1 < 4; k1 += 2) {
        __m256d col[4];
        cx2Exchange(y[0][k1], y[0][k1 + 1], &col[0], &col[1]);
        cx2Exchange(y[1][k1], y[1][k1 + 1], &col[2], &col[3]);
        // Column 1 is twiddled after the exchange.
        col[1] = cx2Twiddle<Fwd>(col[1], kTw16[k1 / 2]);
        __m256d out[4];
        cx2Dft4<Fwd>(col[0], col[1], col[2], col[3], out);
        #pragma GCC unroll 64
        for (int k2 = 0; k2 < 4; ++k2) cx2Store<Aligned>(dst + 2 * (k1 + 4 * k2), out[k2]);
    }
}

template <bool Fwd, bool Scaled>
void cx8Entry(const double* src, double* dst, double f) {
    if (cxBothAligned(src, dst, 32))
        cx8Avx<Fwd, Scaled, true>(src, dst, f);
    else
        cx8Avx<Fwd, Scaled, false>(src, dst, f);
}
template <bool Fwd, bool Scaled>
void cx16Entry(const double* src, double* dst, double f) {
    if (cxBothAligned(src, dst, 32))
        cx16Avx<Fwd, Scaled, true>(src, dst, f);
    else
        cx16Avx<Fwd, Scaled, false>(src, dst, f);
}
#endif

}  // namespace
}  // namespace BVK_FFT_VARIANT_NS

using namespace BVK_FFT_VARIANT_NS;

void BVK_FFT_MEMBER(fftComplexFwdInv1)(const double* src, double* dst) {
    std::memcpy(dst, src, 2 * sizeof(double));
}
void BVK_FFT_MEMBER(fftComplexFwdInv1Scaled)(const double* src, double* dst, double factor) {
    double re = src[0], im = src[1];
    dst[0] = re * factor;
    dst[1] = im * factor;
}
void BVK_FFT_MEMBER(fftComplexFwdInv2)(const double* src, double* dst) {
    double re1 = src[2], im1 = src[3];
    dst[2] = src[0] - re1;
    dst[3] = src[1] - im1;
    dst[0] = src[0] + re1;
    dst[1] = src[1] + im1;
}
void BVK_FFT_MEMBER(fftComplexFwdInv2Scaled)(const double* src, double* dst, double factor) {
    double re1 = src[2], im1 = src[3];
    dst[2] = (src[0] - re1) * factor;
    dst[3] = (src[1] - im1) * factor;
    dst[0] = (src[0] + re1) * factor;
    dst[1] = (src[1] + im1) * factor;
}

void BVK_FFT_MEMBER(fftComplexFwd4)(const double* s, double* d) { cx4Entry<true, false>(s, d, 0.0); }
void BVK_FFT_MEMBER(fftComplexFwd4Scaled)(const double* s, double* d, double f) {
    cx4Entry<true, true>(s, d, f);
}
void BVK_FFT_MEMBER(fftComplexInv4)(const double* s, double* d) { cx4Entry<false, false>(s, d, 0.0); }
void BVK_FFT_MEMBER(fftComplexInv4Scaled)(const double* s, double* d, double f) {
    cx4Entry<false, true>(s, d, f);
}
void BVK_FFT_MEMBER(fftComplexFwd8)(const double* s, double* d) { cx8Entry<true, false>(s, d, 0.0); }
void BVK_FFT_MEMBER(fftComplexFwd8Scaled)(const double* s, double* d, double f) {
    cx8Entry<true, true>(s, d, f);
}
void BVK_FFT_MEMBER(fftComplexInv8)(const double* s, double* d) { cx8Entry<false, false>(s, d, 0.0); }
void BVK_FFT_MEMBER(fftComplexInv8Scaled)(const double* s, double* d, double f) {
    cx8Entry<false, true>(s, d, f);
}
void BVK_FFT_MEMBER(fftComplexFwd16)(const double* s, double* d) {
    cx16Entry<true, false>(s, d, 0.0);
}
void BVK_FFT_MEMBER(fftComplexFwd16Scaled)(const double* s, double* d, double f) {
    cx16Entry<true, true>(s, d, f);
}
void BVK_FFT_MEMBER(fftComplexInv16)(const double* s, double* d) {
    cx16Entry<false, false>(s, d, 0.0);
}
void BVK_FFT_MEMBER(fftComplexInv16Scaled)(const double* s, double* d, double f) {
    cx16Entry<false, true>(s, d, f);
}
