// 64-point complex kernels of the AVX build: the 64 values as an 8 x 8 array x[8a + b],
// an 8-point pass down the columns, twiddles W^(h b) with a transposition by 2 x 2 blocks
// (exchange of 128-bit halves), an 8-point pass along the rows, natural order out.
// Two complex values per 256-bit register; the scaled kernels scale each loaded register.
#include "FFT/FftSmallKernels.h"
#include "FFT/Variant/FftComplexSimd.h"

#if BVK_FFT_IS_AVX

namespace BVK_FFT_VARIANT_NS {
namespace {

// Magnitudes M0..M16: cos(m pi / 32). M13 and M14 are one unit in the last place below the
// nearest doubles of their cosines; they are kept as they are.
constexpr double kMag64[17] = {1.0,
                               0.9951847266721969,
                               0.9807852804032304,
                               0.9569403357322088,
                               0.9238795325112867,
                               0.881921264348355,
                               0.8314696123025452,
                               0.773010453362737,
                               0.7071067811865476,
                               0.6343932841636455,
                               0.5555702330196022,
                               0.47139673682599764,
                               0.3826834323650898,
                               0.29028467725446233,
                               0.19509032201612825,
                               0.0980171403295606,
                               0.0};

// cos and sin of e pi / 32 from the magnitudes, with the signs of the true values;
// m is the distance from e to the nearest multiple of 32.
constexpr int dist32(int e) { return (e % 32) <= 16 ? e % 32 : 32 - e % 32; }
constexpr double tw64Cos(int e) {
    return ((e % 64) > 16 && (e % 64) < 48) ? -kMag64[dist32(e)] : kMag64[dist32(e)];
}
constexpr double tw64Sin(int e) {
    return (e % 64) > 32 ? -kMag64[16 - dist32(e)] : kMag64[16 - dist32(e)];
}

#define BVK_TW64(ea, eb)                                                                    \
    {tw64Cos(ea), tw64Cos(ea), tw64Cos(eb), tw64Cos(eb), tw64Sin(ea), -tw64Sin(ea),          \
     tw64Sin(eb), -tw64Sin(eb)}
#define BVK_TW64_RC(r, c) BVK_TW64(2 * (c) * (r), (2 * (c) + 1) * (r))
// [r][c]: the pair of row r and column pair c, exponents (2c r, (2c + 1) r); only the
// entries with c >= r / 2 and r >= 1 are used.
alignas(32) const double kTw64[8][4][8] = {
    {BVK_TW64_RC(0, 0), BVK_TW64_RC(0, 1), BVK_TW64_RC(0, 2), BVK_TW64_RC(0, 3)},
    {BVK_TW64_RC(1, 0), BVK_TW64_RC(1, 1), BVK_TW64_RC(1, 2), BVK_TW64_RC(1, 3)},
    {BVK_TW64_RC(2, 0), BVK_TW64_RC(2, 1), BVK_TW64_RC(2, 2), BVK_TW64_RC(2, 3)},
    {BVK_TW64_RC(3, 0), BVK_TW64_RC(3, 1), BVK_TW64_RC(3, 2), BVK_TW64_RC(3, 3)},
    {BVK_TW64_RC(4, 0), BVK_TW64_RC(4, 1), BVK_TW64_RC(4, 2), BVK_TW64_RC(4, 3)},
    {BVK_TW64_RC(5, 0), BVK_TW64_RC(5, 1), BVK_TW64_RC(5, 2), BVK_TW64_RC(5, 3)},
    {BVK_TW64_RC(6, 0), BVK_TW64_RC(6, 1), BVK_TW64_RC(6, 2), BVK_TW64_RC(6, 3)},
    {BVK_TW64_RC(7, 0), BVK_TW64_RC(7, 1), BVK_TW64_RC(7, 2), BVK_TW64_RC(7, 3)}};
#undef BVK_TW64_RC
#undef BVK_TW64

template <bool Fwd, bool Scaled, bool Aligned>
void cx64(const double* src, double* dst, double f) {
    // Load and first pass: reg[c][a] holds x[8a + 2c], x[8a + 2c + 1]; after the pass
    // y[c][h] holds Y(h, 2c), Y(h, 2c + 1).
    __m256d h = _mm256_set1_pd(kMag64[8]);
    __m256d fv = _mm256_set1_pd(f);
    __m256d y[4][8];
    #pragma GCC unroll 64
    for (int c = 0; c < 4; ++c) {
        __m256d reg[8];
        #pragma GCC unroll 64
        for (int a = 0; a < 8; ++a) {
            reg[a] = cx2Load<Aligned>(src + 2 * (8 * a + 2 * c));
            if (Scaled) reg[a] = _mm256_mul_pd(reg[a], fv);
        }
        cx2Dft8<Fwd>(reg, y[c], h);
    }
    // Twiddles and transposition by 2 x 2 blocks: blk[i][b] holds Y(2i, b), Y(2i + 1, b).
    __m256d blk[4][8];
    #pragma GCC unroll 64
    for (int c = 0; c < 4; ++c) {
        #pragma GCC unroll 64
        for (int i = 0; i < 4; ++i) {
            __m256d r0 = y[c][2 * i], r1 = y[c][2 * i + 1];
            if (i <= c) {
                // Above and on the diagonal: each row r >= 1 by the pair (row r, pair c).
                if (2 * i >= 1) r0 = cx2Twiddle<Fwd>(r0, kTw64[2 * i][c]);
                r1 = cx2Twiddle<Fwd>(r1, kTw64[2 * i + 1][c]);
            }
            __m256d b0, b1;
            cx2Exchange(r0, r1, &b0, &b1);
            if (i > c) {
                // Below the diagonal: each column b >= 1 by the pair (row b, pair i).
                if (2 * c >= 1) b0 = cx2Twiddle<Fwd>(b0, kTw64[2 * c][i]);
                b1 = cx2Twiddle<Fwd>(b1, kTw64[2 * c + 1][i]);
            }
            blk[i][2 * c] = b0;
            blk[i][2 * c + 1] = b1;
        }
    }
    // Second pass along the rows and store: output g of row pair i holds X[2i + 8g],
    // X[2i + 1 + 8g].
    #pragma GCC unroll 64
    for (int i = 0; i < 4; ++i) {
        __m256d out[8];
        cx2Dft8<Fwd>(blk[i], out, h);
        #pragma GCC unroll 64
        for (int g = 0; g < 8; ++g) cx2Store<Aligned>(dst + 2 * (2 * i + 8 * g), out[g]);
    }
}

template <bool Fwd, bool Scaled>
void cx64Entry(const double* src, double* dst, double f) {
    if (cxBothAligned(src, dst, 32))
        cx64<Fwd, Scaled, true>(src, dst, f);
    else
        cx64<Fwd, Scaled, false>(src, dst, f);
}

}  // namespace
}  // namespace BVK_FFT_VARIANT_NS

using namespace BVK_FFT_VARIANT_NS;

void fftComplexFwd64Avx(const double* s, double* d) { cx64Entry<true, false>(s, d, 0.0); }
void fftComplexFwd64ScaledAvx(const double* s, double* d, double f) { cx64Entry<true, true>(s, d, f); }
void fftComplexInv64Avx(const double* s, double* d) { cx64Entry<false, false>(s, d, 0.0); }
void fftComplexInv64ScaledAvx(const double* s, double* d, double f) { cx64Entry<false, true>(s, d, f); }

#endif
