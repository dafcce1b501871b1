// Direct real kernels of 1 to 32 samples: packed spectrum forward, real samples inverse,
// unscaled and scaled. Scalar double arithmetic in a fixed order, so every variant build
// gives the same bits (the AVX build runs the same operations in their three-operand form).
// Lengths 16 and 32 are one level of split-radix decimation on top of the next smaller
// network. Every input is read before the first output is written.
#include "FFT/FftSmallKernels.h"
#include "FFT/Variant/FftVariant.h"

namespace BVK_FFT_VARIANT_NS {
namespace {

// The kernels' constant set: the pairs (cos t, -sin t) for t = pi/16, pi/8, 3pi/16, 5pi/16,
// 3pi/8, 7pi/16, the pair (sqrt 2, -sqrt 2) and sqrt(1/2), -sqrt(1/2). sin(pi/16) is
// 0.19509032201612825, one unit in the last place below the nearest double; it is kept.
alignas(16) const double kRealConst[16] = {
    0.9807852804032304, -0.19509032201612825,  // pi/16
    0.9238795325112867, -0.3826834323650898,   // pi/8
    0.8314696123025452, -0.5555702330196022,   // 3pi/16
    0.5555702330196022, -0.8314696123025452,   // 5pi/16
    0.3826834323650898, -0.9238795325112867,   // 3pi/8
    0.19509032201612825, -0.9807852804032304,  // 7pi/16
    1.4142135623730951, -1.4142135623730951,   // sqrt 2
    0.7071067811865476, -0.7071067811865476,   // sqrt 1/2
};

// (cos, -sin) of k pi / 16 for k = 1, 2, 3, 5, 6, 7.
inline double cosOf(int k) { return kRealConst[2 * (k < 4 ? k - 1 : k - 2)]; }
inline double negSinOf(int k) { return kRealConst[2 * (k < 4 ? k - 1 : k - 2) + 1]; }
inline double rt2() { return kRealConst[12]; }
inline double negRt2() { return kRealConst[13]; }
inline double rtHalf() { return kRealConst[14]; }
inline double negRtHalf() { return kRealConst[15]; }

struct Cx {
    double re, im;
};
inline Cx add(Cx a, Cx b) { return {a.re + b.re, a.im + b.im}; }
inline Cx sub(Cx a, Cx b) { return {a.re - b.re, a.im - b.im}; }

inline void loadN(const double* src, double* x, int n) {
    #pragma GCC unroll 64
    for (int i = 0; i < n; ++i) x[i] = src[i];
}
inline void storeN(double* dst, const double* y, int n) {
    #pragma GCC unroll 64
    for (int i = 0; i < n; ++i) dst[i] = y[i];
}

// ---- forward ----

// First stage of a length-n forward kernel: sums and differences of the two halves,
// each multiplied by the factor in the scaled kernels.
inline void firstStage(const double* x, double* s, double* d, int n, bool scaled, double f) {
    int h = n / 2;
    #pragma GCC unroll 64
    for (int j = 0; j < h; ++j) {
        s[j] = x[j] + x[j + h];
        d[j] = x[j] - x[j + h];
        if (scaled) {
            s[j] = f * s[j];
            d[j] = f * d[j];
        }
    }
}

// The 8-point network on its first-stage values.
inline void fwd8Body(const double* s, const double* d, double* y) {
    double a = s[0] + s[2];
    double b = s[1] + s[3];
    y[0] = a + b;
    y[1] = a - b;
    y[4] = s[0] - s[2];
    y[5] = 0.0 - (s[1] - s[3]);
    double u = rtHalf() * (d[1] - d[3]);
    double v = negRtHalf() * (d[1] + d[3]);
    y[2] = d[0] + u;
    y[3] = v - d[2];
    y[6] = d[0] - u;
    y[7] = d[2] + v;
}

// Rotation of (d_j, -d_(j+q)) by 2 pi k / 32 (k = 2j for the 16-point kernel).
inline Cx rotate(double a, double b, int k) {
    if (k == 0) return {a, 0.0 - b};
    if (k == 4) return {rtHalf() * (a - b), negRtHalf() * (a + b)};
    double c = cosOf(k), ns = negSinOf(k);
    return {a * c + b * ns, a * ns - b * c};
}

inline void fwd16Body(const double* s, const double* d, double* y) {
    // Even bins: the 8-point network on s.
    double s2[4], d2[4], e[8];
    firstStage(s, s2, d2, 8, false, 0.0);
    fwd8Body(s2, d2, e);
    y[0] = e[0];
    y[1] = e[1];
    y[4] = e[2];
    y[5] = e[3];
    y[8] = e[4];
    y[9] = e[5];
    y[12] = e[6];
    y[13] = e[7];
    // Odd bins: z_j = (d_j - i d_(j+4)) w^j, then a 4-point complex DFT.
    Cx z0 = rotate(d[0], d[4], 0);
    Cx z1 = rotate(d[1], d[5], 2);
    Cx z2 = rotate(d[2], d[6], 4);
    Cx z3 = rotate(d[3], d[7], 6);
    Cx a = add(z0, z2), b = sub(z0, z2), m = add(z1, z3), t = sub(z1, z3);
    y[2] = a.re + m.re;  // X1
    y[3] = a.im + m.im;
    y[10] = b.re + t.im;  // X5
    y[11] = b.im - t.re;
    y[14] = a.re - m.re;  // X7 = conj Z2
    y[15] = m.im - a.im;
    y[6] = b.re - t.im;  // X3 = conj Z3
    y[7] = (0.0 - b.im) - t.re;
}

inline void fwd32Body(const double* s, const double* d, double* y) {
    // Even bins: the 16-point network on s.
    double s2[8], d2[8], e[16];
    firstStage(s, s2, d2, 16, false, 0.0);
    fwd16Body(s2, d2, e);
    y[0] = e[0];
    y[1] = e[1];
    #pragma GCC unroll 64
    for (int k = 1; k < 8; ++k) {
        y[4 * k] = e[2 * k];
        y[4 * k + 1] = e[2 * k + 1];
    }
    // Odd bins: z_j = (d_j - i d_(j+8)) w^j, then an 8-point complex DFT.
    Cx z[8];
    #pragma GCC unroll 64
    for (int j = 0; j < 8; ++j) z[j] = rotate(d[j], d[j + 8], j);
    Cx s0 = add(z[0], z[4]), s1 = add(z[1], z[5]), s2c = add(z[2], z[6]), s3 = add(z[3], z[7]);
    Cx d0 = sub(z[0], z[4]), d1 = sub(z[1], z[5]), d2c = sub(z[2], z[6]);
    Cx A = add(s0, s2c), B = add(s1, s3), C = sub(s0, s2c), D = sub(s1, s3);
    Cx t73 = sub(z[7], z[3]);
    Cx p = {rtHalf() * d1.re, rtHalf() * d1.im};
    Cx q = {rtHalf() * t73.re, rtHalf() * t73.im};
    Cx u = add(q, p), v = sub(q, p);
    Cx E = add(d0, u), F = sub(d2c, v), G = sub(d0, u), H = add(d2c, v);
    y[2] = A.re + B.re;  // X1 = Z0
    y[3] = A.im + B.im;
    y[10] = E.re + F.im;  // X5 = Z1
    y[11] = E.im - F.re;
    y[18] = C.re + D.im;  // X9 = Z2
    y[19] = C.im - D.re;
    y[26] = G.re - H.im;  // X13 = Z3
    y[27] = G.im + H.re;
    y[30] = A.re - B.re;  // X15 = conj Z4
    y[31] = B.im - A.im;
    y[22] = G.re + H.im;  // X11 = conj Z5
    y[23] = H.re - G.im;
    y[14] = C.re - D.im;  // X7 = conj Z6
    y[15] = (0.0 - C.im) - D.re;
    y[6] = E.re - F.im;  // X3 = conj Z7
    y[7] = (0.0 - E.im) - F.re;
}

template <bool scaled>
inline void fwd4(const double* src, double* dst, double f) {
    double x[4];
    loadN(src, x, 4);
    double a = x[0] + x[2], b = x[0] - x[2], c = x[3] + x[1], e = x[3] - x[1];
    if (scaled) {
        a = f * a;
        b = f * b;
        c = f * c;
        e = f * e;
    }
    dst[0] = a + c;
    dst[1] = a - c;
    dst[2] = b;
    dst[3] = e;
}

template <bool scaled>
inline void fwd8(const double* src, double* dst, double f) {
    double x[8], s[4], d[4], y[8];
    loadN(src, x, 8);
    firstStage(x, s, d, 8, scaled, f);
    fwd8Body(s, d, y);
    storeN(dst, y, 8);
}

template <bool scaled>
inline void fwd16(const double* src, double* dst, double f) {
    double x[16], s[8], d[8], y[16];
    loadN(src, x, 16);
    firstStage(x, s, d, 16, scaled, f);
    fwd16Body(s, d, y);
    storeN(dst, y, 16);
}

template <bool scaled>
inline void fwd32(const double* src, double* dst, double f) {
    double x[32], s[16], d[16], y[32];
    loadN(src, x, 32);
    firstStage(x, s, d, 32, scaled, f);
    fwd32Body(s, d, y);
    storeN(dst, y, 32);
}

// ---- inverse ----

// First-stage values of an inverse kernel: A = X0 + X(N/2), B = X0 - X(N/2), the doubled
// bin N/4 (R, M), and for each pair of bins k, k' = N/2 - k the sums and differences
// sp = X_k + conj X_k', dp = X_k - conj X_k'.
struct InvHead {
    double A, B, R, M;
};
struct Pair {
    Cx sp, dp;
};

inline double scaleIf(double v, bool scaled, double f) { return scaled ? f * v : v; }

inline InvHead invHead(const double* p, int n, bool scaled, double f) {
    int mid = 2 * (n / 4);
    InvHead h;
    h.A = scaleIf(p[0] + p[1], scaled, f);
    h.B = scaleIf(p[0] - p[1], scaled, f);
    h.R = scaleIf(p[mid] + p[mid], scaled, f);
    h.M = scaleIf(p[mid + 1] + p[mid + 1], scaled, f);
    return h;
}

inline Pair pairOf(const double* p, int k, int partner, bool scaled, double f) {
    double re = p[2 * k], im = p[2 * k + 1], re2 = p[2 * partner], im2 = p[2 * partner + 1];
    Pair r;
    r.sp = {scaleIf(re + re2, scaled, f), scaleIf(im - im2, scaled, f)};
    r.dp = {scaleIf(re - re2, scaled, f), scaleIf(im + im2, scaled, f)};
    return r;
}

inline void inv8Body(const InvHead& h, const Pair& p1, double* y) {
    double a0 = h.A + h.R, a2 = h.A - h.R, a1 = h.B - h.M, a3 = h.B + h.M;
    double b0 = p1.sp.re + p1.sp.re;
    double b2 = p1.sp.im + p1.sp.im;
    double b1 = rt2() * (p1.dp.re - p1.dp.im);
    double b3 = negRt2() * (p1.dp.re + p1.dp.im);
    y[0] = a0 + b0;
    y[4] = a0 - b0;
    y[2] = a2 - b2;
    y[6] = a2 + b2;
    y[1] = a1 + b1;
    y[5] = a1 - b1;
    y[3] = a3 + b3;
    y[7] = a3 - b3;
}

// o_j = 2 Re(w^j z) and o_(j+q) = -2 Im(w^j z) for the angle k pi / 16 of w^j.
inline void unrotate(Cx z, int k, double* o, double* oq) {
    if (k == 0) {
        *o = z.re + z.re;
        *oq = (0.0 - z.im) - z.im;
    } else if (k == 4) {
        *o = rt2() * (z.re - z.im);
        *oq = negRt2() * (z.re + z.im);
    } else {
        double c = cosOf(k), ns = negSinOf(k);
        double r = z.re * c + z.im * ns;
        double w = z.re * ns - z.im * c;
        *o = r + r;
        *oq = w + w;
    }
}

// Even pair (X2; X6) of the 8-point sub-transform, odd pairs (X1; X7) and (X5; X3).
inline void inv16Body(const InvHead& h, const Pair& p2, const Pair& p1, const Pair& p5,
                      double* y) {
    double e[8];
    inv8Body(h, p2, e);
    Cx z0 = add(p1.sp, p5.sp);
    Cx z1 = {p1.dp.re - p5.dp.im, p1.dp.im + p5.dp.re};
    Cx z2 = sub(p1.sp, p5.sp);
    Cx z3 = {p1.dp.re + p5.dp.im, p1.dp.im - p5.dp.re};
    double o[8];
    unrotate(z0, 0, &o[0], &o[4]);
    unrotate(z1, 2, &o[1], &o[5]);
    unrotate(z2, 4, &o[2], &o[6]);
    unrotate(z3, 6, &o[3], &o[7]);
    #pragma GCC unroll 64
    for (int j = 0; j < 8; ++j) {
        y[j] = e[j] + o[j];
        y[j + 8] = e[j] - o[j];
    }
}

template <bool scaled>
inline void inv4(const double* src, double* dst, double f) {
    double p[4];
    loadN(src, p, 4);
    InvHead h = invHead(p, 4, scaled, f);
    dst[0] = h.A + h.R;
    dst[1] = h.B - h.M;
    dst[2] = h.A - h.R;
    dst[3] = h.B + h.M;
}

template <bool scaled>
inline void inv8(const double* src, double* dst, double f) {
    double p[8], y[8];
    loadN(src, p, 8);
    InvHead h = invHead(p, 8, scaled, f);
    Pair p1 = pairOf(p, 1, 3, scaled, f);
    inv8Body(h, p1, y);
    storeN(dst, y, 8);
}

template <bool scaled>
inline void inv16(const double* src, double* dst, double f) {
    double p[16], y[16];
    loadN(src, p, 16);
    InvHead h = invHead(p, 16, scaled, f);
    Pair p2 = pairOf(p, 2, 6, scaled, f);
    Pair p1 = pairOf(p, 1, 7, scaled, f);
    Pair p5 = pairOf(p, 5, 3, scaled, f);
    inv16Body(h, p2, p1, p5, y);
    storeN(dst, y, 16);
}

template <bool scaled>
inline void inv32(const double* src, double* dst, double f) {
    double p[32], y[32];
    loadN(src, p, 32);
    InvHead h = invHead(p, 32, scaled, f);
    // Even part: the 16-point network on the even bins.
    Pair p4 = pairOf(p, 4, 12, scaled, f);
    Pair p2 = pairOf(p, 2, 14, scaled, f);
    Pair p10 = pairOf(p, 10, 6, scaled, f);
    double e[16];
    inv16Body(h, p4, p2, p10, e);
    // Odd part: the 8-point complex inverse DFT of X1, X5, X9, X13 and the conjugates of
    // X15, X11, X7, X3, whose first stage the pairs are.
    Pair q0 = pairOf(p, 1, 15, scaled, f);
    Pair q1 = pairOf(p, 5, 11, scaled, f);
    Pair q2 = pairOf(p, 9, 7, scaled, f);
    Pair q3 = pairOf(p, 13, 3, scaled, f);
    Cx A = add(q0.sp, q2.sp), B = add(q1.sp, q3.sp), C = sub(q0.sp, q2.sp), D = sub(q1.sp, q3.sp);
    Cx pp = {rtHalf() * q1.dp.re, rtHalf() * q1.dp.im};
    Cx qq = {negRtHalf() * q3.dp.re, negRtHalf() * q3.dp.im};
    Cx u = add(qq, pp), v = sub(qq, pp);
    Cx E = add(q0.dp, u), F = sub(q2.dp, v), G = sub(q0.dp, u), H = add(q2.dp, v);
    Cx z[8];
    z[0] = add(A, B);
    z[4] = sub(A, B);
    z[2] = {C.re - D.im, C.im + D.re};
    z[6] = {C.re + D.im, C.im - D.re};
    z[1] = {E.re - F.im, E.im + F.re};
    z[7] = {E.re + F.im, E.im - F.re};
    z[3] = {G.re + H.im, G.im - H.re};
    z[5] = {G.re - H.im, G.im + H.re};
    double o[16];
    #pragma GCC unroll 64
    for (int j = 0; j < 8; ++j) unrotate(z[j], j, &o[j], &o[j + 8]);
    #pragma GCC unroll 64
    for (int j = 0; j < 16; ++j) {
        y[j] = e[j] + o[j];
        y[j + 16] = e[j] - o[j];
    }
    storeN(dst, y, 32);
}

}  // namespace
}  // namespace BVK_FFT_VARIANT_NS

using namespace BVK_FFT_VARIANT_NS;

void BVK_FFT_MEMBER(fftRealFwdInv1)(const double* src, double* dst) {
    std::memcpy(dst, src, sizeof(double));
}
void BVK_FFT_MEMBER(fftRealFwdInv1Scaled)(const double* src, double* dst, double factor) {
    dst[0] = factor * src[0];
}
void BVK_FFT_MEMBER(fftRealFwdInv2)(const double* src, double* dst) {
    double x1 = src[1];
    dst[1] = src[0] - x1;
    dst[0] = src[0] + x1;
}
void BVK_FFT_MEMBER(fftRealFwdInv2Scaled)(const double* src, double* dst, double factor) {
    double x1 = src[1];
    dst[1] = factor * (src[0] - x1);
    dst[0] = factor * (src[0] + x1);
}

void BVK_FFT_MEMBER(fftRealFwd4)(const double* s, double* d) { fwd4<false>(s, d, 0.0); }
void BVK_FFT_MEMBER(fftRealFwd4Scaled)(const double* s, double* d, double f) { fwd4<true>(s, d, f); }
void BVK_FFT_MEMBER(fftRealInv4)(const double* s, double* d) { inv4<false>(s, d, 0.0); }
void BVK_FFT_MEMBER(fftRealInv4Scaled)(const double* s, double* d, double f) { inv4<true>(s, d, f); }
void BVK_FFT_MEMBER(fftRealFwd8)(const double* s, double* d) { fwd8<false>(s, d, 0.0); }
void BVK_FFT_MEMBER(fftRealFwd8Scaled)(const double* s, double* d, double f) { fwd8<true>(s, d, f); }
void BVK_FFT_MEMBER(fftRealInv8)(const double* s, double* d) { inv8<false>(s, d, 0.0); }
void BVK_FFT_MEMBER(fftRealInv8Scaled)(const double* s, double* d, double f) { inv8<true>(s, d, f); }
void BVK_FFT_MEMBER(fftRealFwd16)(const double* s, double* d) { fwd16<false>(s, d, 0.0); }
void BVK_FFT_MEMBER(fftRealFwd16Scaled)(const double* s, double* d, double f) {
    fwd16<true>(s, d, f);
}
void BVK_FFT_MEMBER(fftRealInv16)(const double* s, double* d) { inv16<false>(s, d, 0.0); }
void BVK_FFT_MEMBER(fftRealInv16Scaled)(const double* s, double* d, double f) {
    inv16<true>(s, d, f);
}
void BVK_FFT_MEMBER(fftRealFwd32)(const double* s, double* d) { fwd32<false>(s, d, 0.0); }
void BVK_FFT_MEMBER(fftRealFwd32Scaled)(const double* s, double* d, double f) {
    fwd32<true>(s, d, f);
}
void BVK_FFT_MEMBER(fftRealInv32)(const double* s, double* d) { inv32<false>(s, d, 0.0); }
void BVK_FFT_MEMBER(fftRealInv32Scaled)(const double* s, double* d, double f) {
    inv32<true>(s, d, f);
}
