// Medium-size complex FFT kernel: decimation in time with radix-4 and radix-8 stages.
//
// The first pass reads the input in bit-reversed order (or, in the core entries, the block
// in its stored order) and makes the twiddle-free butterflies; every later stage combines
// r blocks of L points into blocks of rL points with the twiddles of the record table,
// reread by every group of the stage. Between the passes the points are kept in the lane
// layout: each group of W consecutive points (W = 2 in the SSE builds, 4 in the AVX build)
// is stored as its W real parts, then its W imaginary parts, so that one vector holds one
// part of W neighbouring points and every vector instruction advances W butterflies. The
// last stage converts back to interleaved values. In the AVX build the natural-order
// entries keep the points j .. j+3 of a group in the lanes (j, j+2, j+1, j+3), with
// twiddle records to match (fftInitFullTwiddles), so that the last stage interleaves
// without lane-crossing shuffles; the core entries keep the lanes in order.
//
// Arithmetic (the same in every build, lane by lane):
//   4-point butterfly of (a, b, c, d): u = a + c, v = a - c, w = b + d, z = rot(b - d);
//     X0 = u + w, X1 = v + z, X2 = u - w, X3 = v - z; rot(z) = -i z forward, +i z inverse,
//     folded into the additions and subtractions.
//   8-point butterfly: two 4-point butterflies A (even inputs) and B (odd inputs);
//     T1 = B1 exp(-i pi/4), T3 = B3 exp(-3i pi/4) (conjugated in the inverse), formed in the
//     first pass as (B1 + rot B1) s and (B3 - rot B3)(-s), in the stages as E + rot E and
//     G - rot G with E = B1 s, G = B3 (-s); Xq = Aq + Tq, X(q+4) = Aq - Tq.
//   s = 0.7071067811865475, one unit in the last place below the nearest double to sqrt(1/2).
//   Twiddle product of x by w: (xr wr - xi wi, xr wi + xi wr); inverse with the conjugate.
//
// AVX build: blocks of more than 4,096 points run the passes whose groups fit into 1,024
// points block by block (first phase, in the first-level cache), then the remaining passes
// over the whole array (second phase); the twiddle table holds the passes in that order.
#include "FFT/Variant/FftVariant.h"

#include "FFT/FftComplexMedium.h"
#include "FFT/Variant/FftComplexSimd.h"

namespace BVK_FFT_VARIANT_NS {
namespace {

// ---------------------------------------------------------------------------------------
// Lane vectors

#if BVK_FFT_IS_AVX
typedef __m256d Vec;
constexpr int64_t kW = 4;
constexpr uintptr_t kLaneBytes = 32;
inline Vec vAdd(Vec a, Vec b) { return _mm256_add_pd(a, b); }
inline Vec vSub(Vec a, Vec b) { return _mm256_sub_pd(a, b); }
inline Vec vMul(Vec a, Vec b) { return _mm256_mul_pd(a, b); }
inline Vec vLoad(const double* p) { return _mm256_load_pd(p); }
inline void vStore(double* p, Vec v) { _mm256_store_pd(p, v); }
inline void vStoreU(double* p, Vec v) { _mm256_storeu_pd(p, v); }
#else
typedef __m128d Vec;
constexpr int64_t kW = 2;
constexpr uintptr_t kLaneBytes = 16;
inline Vec vAdd(Vec a, Vec b) { return _mm_add_pd(a, b); }
inline Vec vSub(Vec a, Vec b) { return _mm_sub_pd(a, b); }
inline Vec vMul(Vec a, Vec b) { return _mm_mul_pd(a, b); }
inline Vec vLoad(const double* p) { return _mm_load_pd(p); }
inline void vStore(double* p, Vec v) { _mm_store_pd(p, v); }
inline void vStoreU(double* p, Vec v) { _mm_storeu_pd(p, v); }
#endif

// s and -s of the 8-point butterfly (see the file comment).
constexpr double kS = 0x1.6a09e667f3bccp-1;
alignas(32) const double kSqrtHalf[4] = {kS, kS, kS, kS};
alignas(32) const double kNegSqrtHalf[4] = {-kS, -kS, -kS, -kS};

// The real and the imaginary parts of W points.
struct Cx {
    Vec re, im;
};

inline Cx cAdd(const Cx& a, const Cx& b) { return {vAdd(a.re, b.re), vAdd(a.im, b.im)}; }
inline Cx cSub(const Cx& a, const Cx& b) { return {vSub(a.re, b.re), vSub(a.im, b.im)}; }
inline Cx cScale(const Cx& a, Vec f) { return {vMul(a.re, f), vMul(a.im, f)}; }
// a + rot(z) and a - rot(z) without forming rot(z).
template <bool Fwd>
inline Cx cAddRot(const Cx& a, const Cx& z) {
    return Fwd ? Cx{vAdd(a.re, z.im), vSub(a.im, z.re)} : Cx{vSub(a.re, z.im), vAdd(a.im, z.re)};
}
template <bool Fwd>
inline Cx cSubRot(const Cx& a, const Cx& z) {
    return Fwd ? Cx{vSub(a.re, z.im), vAdd(a.im, z.re)} : Cx{vAdd(a.re, z.im), vSub(a.im, z.re)};
}
// Twiddle product with (wr, wi) = (cos, -sin); the inverse multiplies by the conjugate.
template <bool Fwd>
inline Cx cTwiddle(const Cx& x, Vec wr, Vec wi) {
    if (Fwd)
        return {vSub(vMul(x.re, wr), vMul(x.im, wi)), vAdd(vMul(x.re, wi), vMul(x.im, wr))};
    return {vAdd(vMul(x.re, wr), vMul(x.im, wi)), vSub(vMul(x.im, wr), vMul(x.re, wi))};
}

template <bool Fwd>
inline void bf4(const Cx& a, const Cx& b, const Cx& c, const Cx& d, Cx* x) {
    const Cx u = cAdd(a, c), v = cSub(a, c), w = cAdd(b, d), z = cSub(b, d);
    x[0] = cAdd(u, w);
    x[1] = cAddRot<Fwd>(v, z);
    x[2] = cSub(u, w);
    x[3] = cSubRot<Fwd>(v, z);
}

// y: the eight inputs ordered by decimation index; x: the outputs in natural order.
template <bool Fwd, bool FirstForm>
inline void bf8(const Cx* y, Cx* x, Vec s, Vec ns) {
    Cx a[4], b[4];
    bf4<Fwd>(y[0], y[2], y[4], y[6], a);
    bf4<Fwd>(y[1], y[3], y[5], y[7], b);
    Cx t1, t3;
    if (FirstForm) {
        t1 = cScale(cAddRot<Fwd>(b[1], b[1]), s);
        t3 = cScale(cSubRot<Fwd>(b[3], b[3]), ns);
    } else {
        const Cx e = cScale(b[1], s), g = cScale(b[3], ns);
        t1 = cAddRot<Fwd>(e, e);
        t3 = cSubRot<Fwd>(g, g);
    }
    x[0] = cAdd(a[0], b[0]);
    x[4] = cSub(a[0], b[0]);
    x[2] = cAddRot<Fwd>(a[2], b[2]);
    x[6] = cSubRot<Fwd>(a[2], b[2]);
    x[1] = cAdd(a[1], t1);
    x[5] = cSub(a[1], t1);
    x[3] = cAdd(a[3], t3);
    x[7] = cSub(a[3], t3);
}

// Decimation index of the input at position m of a radix-4 or radix-8 butterfly.
constexpr int kRev4[4] = {0, 2, 1, 3};
constexpr int kRev8[8] = {0, 4, 2, 6, 1, 5, 3, 7};
template <int R>
constexpr int revR(int m) {
    return R == 4 ? kRev4[m] : kRev8[m];
}

// ---------------------------------------------------------------------------------------
// Layout conversions

// A lane group of W points at doubles p (aligned): W real parts, then W imaginary parts.
inline Cx loadGroup(const double* p) { return {vLoad(p), vLoad(p + kW)}; }
inline void storeGroup(double* p, const Cx& v) {
    vStore(p, v.re);
    vStore(p + kW, v.im);
}
inline void storeGroupU(double* p, const Cx& v) {
    vStoreU(p, v.re);
    vStoreU(p + kW, v.im);
}

#if BVK_FFT_IS_AVX
// Four interleaved points at p (any alignment) to lanes (p0, p2, p1, p3).
inline Cx loadQuadMixed(const double* p) {
    const __m256d a = _mm256_loadu_pd(p), b = _mm256_loadu_pd(p + 4);
    return {_mm256_unpacklo_pd(a, b), _mm256_unpackhi_pd(a, b)};
}
// Four single interleaved points to lanes 0 .. 3.
inline Cx loadFour(const double* p0, const double* p1, const double* p2, const double* p3) {
    const __m256d a = _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(p0)), _mm_loadu_pd(p2), 1);
    const __m256d b = _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(p1)), _mm_loadu_pd(p3), 1);
    return {_mm256_unpacklo_pd(a, b), _mm256_unpackhi_pd(a, b)};
}
// Rows r0 .. r3 (one vector per butterfly output, lanes = butterflies) to columns
// (one vector per butterfly, lanes = outputs).
inline void transpose4(Vec r0, Vec r1, Vec r2, Vec r3, Vec* c) {
    const __m256d t0 = _mm256_unpacklo_pd(r0, r1), t1 = _mm256_unpackhi_pd(r0, r1);
    const __m256d t2 = _mm256_unpacklo_pd(r2, r3), t3 = _mm256_unpackhi_pd(r2, r3);
    c[0] = _mm256_permute2f128_pd(t0, t2, 0x20);
    c[1] = _mm256_permute2f128_pd(t1, t3, 0x20);
    c[2] = _mm256_permute2f128_pd(t0, t2, 0x31);
    c[3] = _mm256_permute2f128_pd(t1, t3, 0x31);
}
// Four outputs of four butterflies (lanes), in the lane order a, b, c, e, as one lane
// group per butterfly at d + l * stride (doubles, aligned).
inline void storeColumnsOf(const Cx& a, const Cx& b, const Cx& c, const Cx& e, double* d, int64_t stride) {
    Vec re[4], im[4];
    transpose4(a.re, b.re, c.re, e.re, re);
    transpose4(a.im, b.im, c.im, e.im, im);
    for (int l = 0; l < 4; ++l) {
        vStore(d + l * stride, re[l]);
        vStore(d + l * stride + 4, im[l]);
    }
}
// Four outputs x[0..3] of four butterflies as lane groups in their order.
inline void storeColumns4(const Cx* x, double* d, int64_t stride) { storeColumnsOf(x[0], x[1], x[2], x[3], d, stride); }
// The same in the mixed lane order of the natural-order entries (see storeInterleaved):
// lanes (x0, x2, x1, x3) of each butterfly.
inline void storeColumns4Mixed(const Cx* x, double* d, int64_t stride) {
    storeColumnsOf(x[0], x[2], x[1], x[3], d, stride);
}
// A lane group to four interleaved points at p (any alignment). The natural-order entries
// (and so every interleaving stage of this build) keep the points j .. j+3 of a group in
// the lanes (j, j+2, j+1, j+3), their first passes writing them so and their twiddle
// records (fftInitFullTwiddles) following: then the in-lane unpacking alone gives the
// interleaved points, with no lane-crossing shuffle.
inline void storeInterleaved(double* p, const Cx& v) {
    _mm256_storeu_pd(p, _mm256_unpacklo_pd(v.re, v.im));
    _mm256_storeu_pd(p + 4, _mm256_unpackhi_pd(v.re, v.im));
}
#else
// Two interleaved points to lanes 0 and 1.
inline Cx loadTwo(const double* p0, const double* p1) {
    const __m128d a = _mm_loadu_pd(p0), b = _mm_loadu_pd(p1);
    return {_mm_unpacklo_pd(a, b), _mm_unpackhi_pd(a, b)};
}
// Outputs x[q], x[q+1] of lane l as one lane group.
inline Cx pairOfLane0(const Cx& x0, const Cx& x1) {
    return {_mm_unpacklo_pd(x0.re, x1.re), _mm_unpacklo_pd(x0.im, x1.im)};
}
inline Cx pairOfLane1(const Cx& x0, const Cx& x1) {
    return {_mm_unpackhi_pd(x0.re, x1.re), _mm_unpackhi_pd(x0.im, x1.im)};
}
inline void storeInterleaved(double* p, const Cx& v) {
    _mm_storeu_pd(p, _mm_unpacklo_pd(v.re, v.im));
    _mm_storeu_pd(p + 2, _mm_unpackhi_pd(v.re, v.im));
}
#endif

// ---------------------------------------------------------------------------------------
// First pass

// From the natural-order source through the bit-reversal table e (entry k: twice the
// first input's point index of radix-4 butterfly k). Radix-4 butterfly k reads
// x[j + t n/4] and writes points 4k .. 4k+3; radix-8 butterfly k reads x[j + t n/8]
// (j = e[2k] / 2) and writes points 8k .. 8k+7. Butterflies whose first inputs are W
// neighbouring points run side by side.
template <bool Fwd>
void firstPass4(const double* src, double* w, int64_t n, const uint32_t* e) {
    const int64_t q = n / 4;
#if BVK_FFT_IS_AVX
    // Lanes (j, j+2, j+1, j+3) are butterflies k0 + l n/16, l = 0 .. 3.
    const int64_t step = n / 16;
    for (int64_t k0 = 0; k0 < step; ++k0) {
        const double* s = src + e[k0];
        const Cx a = loadQuadMixed(s), b = loadQuadMixed(s + 2 * q);
        const Cx c = loadQuadMixed(s + 4 * q), d = loadQuadMixed(s + 6 * q);
        Cx x[4];
        bf4<Fwd>(a, b, c, d, x);
        storeColumns4Mixed(x, w + 8 * k0, 8 * step);
    }
#else
    // Lanes (j, j+1) are butterflies k0 and k0 + n/8.
    const int64_t step = n / 8;
    for (int64_t k0 = 0; k0 < step; ++k0) {
        const double* s = src + e[k0];
        const Cx a = loadTwo(s, s + 2), b = loadTwo(s + 2 * q, s + 2 * q + 2);
        const Cx c = loadTwo(s + 4 * q, s + 4 * q + 2), d = loadTwo(s + 6 * q, s + 6 * q + 2);
        Cx x[4];
        bf4<Fwd>(a, b, c, d, x);
        double* o0 = w + 8 * k0;
        double* o1 = o0 + 8 * step;
        storeGroup(o0, pairOfLane0(x[0], x[1]));
        storeGroup(o0 + 4, pairOfLane0(x[2], x[3]));
        storeGroup(o1, pairOfLane1(x[0], x[1]));
        storeGroup(o1 + 4, pairOfLane1(x[2], x[3]));
    }
#endif
}

template <bool Fwd>
void firstPass8(const double* src, double* w, int64_t n, const uint32_t* e) {
    const int64_t q = n / 8;
    const Vec s = vLoad(kSqrtHalf), ns = vLoad(kNegSqrtHalf);
#if BVK_FFT_IS_AVX
    const int64_t step = n / 32;
    for (int64_t k0 = 0; k0 < step; ++k0) {
        const double* p = src + e[2 * k0];
        Cx y[8];
        for (int t = 0; t < 8; ++t) y[t] = loadQuadMixed(p + 2 * q * t);
        Cx x[8];
        bf8<Fwd, true>(y, x, s, ns);
        storeColumns4Mixed(x, w + 16 * k0, 16 * step);
        storeColumns4Mixed(x + 4, w + 16 * k0 + 8, 16 * step);
    }
#else
    const int64_t step = n / 16;
    for (int64_t k0 = 0; k0 < step; ++k0) {
        const double* p = src + e[2 * k0];
        Cx y[8];
        for (int t = 0; t < 8; ++t) y[t] = loadTwo(p + 2 * q * t, p + 2 * q * t + 2);
        Cx x[8];
        bf8<Fwd, true>(y, x, s, ns);
        double* o0 = w + 16 * k0;
        double* o1 = o0 + 16 * step;
        for (int g = 0; g < 4; ++g) {
            storeGroup(o0 + 4 * g, pairOfLane0(x[2 * g], x[2 * g + 1]));
            storeGroup(o1 + 4 * g, pairOfLane1(x[2 * g], x[2 * g + 1]));
        }
    }
#endif
}

// The core entries' first pass over the points [from, from + count) of a block in
// bit-reversed order: butterfly k takes its R consecutive points, the one at 4k + m
// (8k + m) being the input of decimation index rev(m). W neighbouring butterflies run
// side by side.
template <bool Fwd, int R>
void coreFirstPass(const double* data, double* w, int64_t from, int64_t count) {
    const Vec s = vLoad(kSqrtHalf), ns = vLoad(kNegSqrtHalf);
    for (int64_t p = from; p < from + count; p += R * kW) {
        const double* d = data + 2 * p;
        _mm_prefetch(reinterpret_cast<const char*>(d) + 512, _MM_HINT_T0);
        Cx y[R];
        for (int t = 0; t < R; ++t) {
            const int m = revR<R>(t);
#if BVK_FFT_IS_AVX
            y[t] = loadFour(d + 2 * m, d + 2 * (R + m), d + 2 * (2 * R + m), d + 2 * (3 * R + m));
#else
            y[t] = loadTwo(d + 2 * m, d + 2 * (R + m));
#endif
        }
        Cx x[R];
        if (R == 4)
            bf4<Fwd>(y[0], y[1], y[2], y[3], x);
        else
            bf8<Fwd, true>(y, x, s, ns);
        double* o = w + 2 * p;
#if BVK_FFT_IS_AVX
        storeColumns4(x, o, 2 * R);
        if (R == 8) storeColumns4(x + 4, o + 8, 2 * R);
#else
        for (int g = 0; g < R / 2; ++g) {
            storeGroup(o + 4 * g, pairOfLane0(x[2 * g], x[2 * g + 1]));
            storeGroup(o + 2 * R + 4 * g, pairOfLane1(x[2 * g], x[2 * g + 1]));
        }
#endif
    }
}

#if BVK_FFT_IS_AVX
// ---------------------------------------------------------------------------------------
// Merged first pass of the real inverse transform (AVX, 512 to 4,096 points)
//
// Reads a packed real spectrum and makes the radix-8 butterflies of the complex inverse
// transform from its combined half-size spectrum, bin k of which needs the packed bins k
// and n - k. With q = n/8, butterfly j reads bins j + t q and its mirror bins are those of
// butterfly q - j, read in the opposite order of t. So one step takes the butterflies
// j, j+1, q-j, q-j-1 (j odd, 1 .. q/2 - 1) as its lanes: the mirrors of input t are
// input 7 - t read into the lanes in the order q-j, q-j-1, j, j+1, and their results
// return to the step's lane order by an exchange of halves. The last step,
// j = q/2 - 1, runs butterfly q/2 in two lanes, which write the same values. Butterfly 0
// is its own mirror and runs on its own.

// Lanes (a, b, c, d) of the interleaved points at a, b, c, d: a and c share a 128-bit
// register load, as do b and d.
inline Cx loadLanes(const double* a, const double* b, const double* c, const double* d) {
    const __m256d x = _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(a)), _mm_loadu_pd(c), 1);
    const __m256d y = _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(b)), _mm_loadu_pd(d), 1);
    return {_mm256_unpacklo_pd(x, y), _mm256_unpackhi_pd(x, y)};
}
inline Cx swapHalves(const Cx& v) {
    return {_mm256_permute2f128_pd(v.re, v.re, 0x01), _mm256_permute2f128_pd(v.im, v.im, 0x01)};
}

// Bins f with their mirrors m and the twiddles (cos, -sin) of the bins f: the combined
// values of the bins f (*fo) and of the mirrors (*mo), u = tn(a-c) - tc(b+d),
// v = tc(a-c) + tn(b+d), fo = (a+c + u) + i(v + (b-d)), mo = (a+c - u) + i(v - (b-d)).
inline void mergeBins(const Cx& f, const Cx& m, Vec tc, Vec tn, Cx* fo, Cx* mo) {
    const Vec ac = vSub(f.re, m.re), bd = vAdd(f.im, m.im);
    const Vec u = vSub(vMul(tn, ac), vMul(tc, bd));
    const Vec v = vAdd(vMul(tc, ac), vMul(tn, bd));
    const Vec sum = vAdd(f.re, m.re), dif = vSub(f.im, m.im);
    *fo = {vAdd(sum, u), vAdd(v, dif)};
    *mo = {vSub(sum, u), vSub(v, dif)};
}

// Butterfly 0: bins t q, bin 0 from X0 and X(N/2), bin n/2 its own mirror (conjugated and
// doubled), bin t q paired with bin (8 - t) q, whose twiddle is that of t pi / 8; one
// point per 128-bit register.
void mergedButterflyZero(const double* src, double* w, int64_t q) {
    static const double kCos[4] = {1.0, 0x1.d906bcf328d46p-1, 0x1.6a09e667f3bcdp-1, 0x1.87de2a6aea963p-2};
    __m128d z[8], out[8];
    z[0] = _mm_set_pd(src[0] - src[1], src[0] + src[1]);
    z[4] = _mm_mul_pd(_mm_loadu_pd(src + 8 * q), _mm_set_pd(-2.0, 2.0));
    for (int t = 1; t < 4; ++t) {
        const double a = src[2 * t * q], b = src[2 * t * q + 1];
        const double c = src[2 * (8 - t) * q], d = src[2 * (8 - t) * q + 1];
        const double tc = kCos[t], tn = -kCos[4 - t];
        const double ac = a - c, bd = b + d;
        const double u = tn * ac - tc * bd, v = tc * ac + tn * bd;
        z[t] = _mm_set_pd(v + (b - d), (a + c) + u);
        z[8 - t] = _mm_set_pd(v - (b - d), (a + c) - u);
    }
    cxDft8<false>(z, out, _mm_set1_pd(kS));
    // Point r of the group r / 4 in its mixed lane (see storeInterleaved).
    static const int kLane[4] = {0, 2, 1, 3};
    for (int r = 0; r < 8; ++r) {
        _mm_storel_pd(w + 8 * (r / 4) + kLane[r % 4], out[r]);
        _mm_storeh_pd(w + 8 * (r / 4) + 4 + kLane[r % 4], out[r]);
    }
}

// src: the packed spectrum (bins 1 .. n-1 at their places, X0 and X(N/2) in place of bin
// 0); rt: the inverse real-pass table of the merged layout, 32 doubles per step; e: the
// bit-reversal table (the butterfly with first input j writes at doubles 8 e[2j]).
void mergedFirstPass(const double* src, double* w, int64_t n, const uint32_t* e, const double* rt) {
    const int64_t q = n / 8;
    const Vec s = vLoad(kSqrtHalf), ns = vLoad(kNegSqrtHalf);
    mergedButterflyZero(src, w, q);
    for (int64_t j = 1; j < q / 2; j += 2, rt += 32) {
        const double* lo = src + 2 * j;
        const double* hi = src + 2 * (q - j);
        Cx y[8];
        for (int t = 0; t < 4; ++t) {
            const int64_t f = 2 * t * q, m = 2 * (7 - t) * q;
            const Cx front = loadLanes(lo + f, lo + f + 2, hi + f, hi + f - 2);
            const Cx mirror = loadLanes(hi + m, hi + m - 2, lo + m, lo + m + 2);
            Cx mo;
            mergeBins(front, mirror, vLoad(rt + 8 * t), vLoad(rt + 8 * t + 4), &y[t], &mo);
            y[7 - t] = swapHalves(mo);
        }
        Cx x[8];
        bf8<false, true>(y, x, s, ns);
        double* const o[4] = {w + 8 * e[2 * j], w + 8 * e[2 * (j + 1)], w + 8 * e[2 * (q - j)],
                              w + 8 * e[2 * (q - j - 1)]};
        for (int h = 0; h < 2; ++h) {
            Vec re[4], im[4];
            transpose4(x[4 * h].re, x[4 * h + 2].re, x[4 * h + 1].re, x[4 * h + 3].re, re);
            transpose4(x[4 * h].im, x[4 * h + 2].im, x[4 * h + 1].im, x[4 * h + 3].im, im);
            for (int l = 0; l < 4; ++l) {
                vStore(o[l] + 8 * h, re[l]);
                vStore(o[l] + 8 * h + 4, im[l]);
            }
        }
    }
}
#endif

// ---------------------------------------------------------------------------------------
// Stages

// How a stage writes its outputs: in place in the lane layout, interleaved into another
// buffer (or in place, the butterflies writing exactly the places they read), or in the
// lane layout into another buffer of any alignment.
enum StageOut { kOutLanes, kOutInterleaved, kOutLanesUnaligned };

// One stage of radix R over the points [0, count) of the lane-layout buffer w, combining
// blocks of L points; record j / W of tw serves the butterflies j .. j+W-1 of every group.
template <bool Fwd, int R, int Out>
void stagePass(double* w, double* out, int64_t count, int64_t L, const double* tw) {
    const Vec s = vLoad(kSqrtHalf), ns = vLoad(kNegSqrtHalf);
    for (int64_t g = 0; g < count; g += R * L) {
        const double* t = tw;
        for (int64_t j = g; j < g + L; j += kW, t += 2 * kW * (R - 1)) {
            Cx in[R];
#pragma GCC unroll 8
            for (int m = 0; m < R; ++m) in[m] = loadGroup(w + 2 * (j + m * L));
            Cx y[R];
            y[0] = in[0];
#pragma GCC unroll 8
            for (int m = 1; m < R; ++m) {
                const int r = revR<R>(m);
                const double* tr = t + 2 * kW * (r - 1);
                y[r] = cTwiddle<Fwd>(in[m], vLoad(tr), vLoad(tr + kW));
            }
            Cx x[R];
            if (R == 4)
                bf4<Fwd>(y[0], y[1], y[2], y[3], x);
            else
                bf8<Fwd, false>(y, x, s, ns);
#pragma GCC unroll 8
            for (int q = 0; q < R; ++q) {
                double* o = (Out == kOutLanes ? w : out) + 2 * (j + q * L);
                if (Out == kOutLanes)
                    storeGroup(o, x[q]);
                else if (Out == kOutInterleaved)
                    storeInterleaved(o, x[q]);
                else
                    storeGroupU(o, x[q]);
            }
        }
    }
}

template <bool Fwd, int Out>
inline void stage(int radix, double* w, double* out, int64_t count, int64_t L, const double* tw) {
    if (radix == 4)
        stagePass<Fwd, 4, Out>(w, out, count, L, tw);
    else
        stagePass<Fwd, 8, Out>(w, out, count, L, tw);
}

// ---------------------------------------------------------------------------------------
// Stage plan: the radices in the order the passes run, with the block length L before
// each pass and where each pass's twiddle records start. The set-up's twiddle builder
// follows the same plan.

struct Plan {
    int count;        // passes, the first (twiddle-free) one included
    int phaseOne;     // AVX, above kBlockedAbove points: passes 1 .. phaseOne-1 run block by block
    int radix[16];
    int64_t len[16];  // L before the pass
    int64_t twAt[16];  // doubles from the start of the table to the pass's records
};

#if BVK_FFT_IS_AVX
// Up to 4,096 points (64 KiB) the AVX build runs every pass over the whole block, radix 8
// first; above, the passes that fit into 1,024 points run block by block.
constexpr int64_t kBlockedAbove = 4096;
#endif

// The plan of 2^m points. The arrays are left zero past `count`.
constexpr Plan planOf(int m) {
    const int64_t n = int64_t(1) << m;
    Plan p{};
#if BVK_FFT_IS_AVX
    const int first = (n < 32 || n > kBlockedAbove) ? 4 : 8;
#elif BVK_FFT_IS_SSE2
    const int first = (n == 16 || n == 64) ? 4 : 8;
#else
    const int first = (n == 16 || n == 32 || n == 128 || n == 256 || n == 1024) ? 4 : 8;
#endif
    p.radix[0] = first;
    p.len[0] = 1;
    p.count = 1;
    int64_t L = first;
    p.phaseOne = 1;
#if BVK_FFT_IS_AVX
    if (n > kBlockedAbove) {
        for (;;) {
            if (4 * L > 1024) break;
            int r = 4;
            if ((m & 1) == 0)
                r = 4;
            else if (L == 4)
                r = 8;
            else if (8 * L <= 1024)
                r = 8;
            else if (n == 8192)
                break;
            p.radix[p.count] = r;
            p.len[p.count] = L;
            ++p.count;
            L *= r;
        }
        p.phaseOne = p.count;
        while (L < n) {
            const int r = (n == 4 * L || (m & 1) == 0 || n == 16 * L) ? 4 : 8;
            p.radix[p.count] = r;
            p.len[p.count] = L;
            ++p.count;
            L *= r;
        }
    }
#endif
    while (L < n) {
#if BVK_FFT_IS_AVX || BVK_FFT_IS_SSE2
        const int r = (n == 4 * L || n == 16 * L) ? 4 : 8;
#else
        const int r = (n == 4 * L || n == 16 * L || n == 32 * L || n == 128 * L) ? 4 : 8;
#endif
        p.radix[p.count] = r;
        p.len[p.count] = L;
        ++p.count;
        L *= r;
    }
    int64_t at = 0;
    for (int i = 1; i < p.count; ++i) {
        p.twAt[i] = at;
        at += 2 * p.len[i] * (p.radix[i] - 1);
    }
    return p;
}

// The plans of every power of two up to 2^kPlanTop points, made by the compiler: a call
// only looks its plan up.
constexpr int kPlanTop = 24;
struct PlanTable {
    Plan byOrder[kPlanTop + 1];
    constexpr PlanTable() : byOrder() {
        for (int m = 0; m <= kPlanTop; ++m) byOrder[m] = planOf(m);
    }
};
constexpr PlanTable kPlans{};

inline const Plan& planFor(int64_t n) { return kPlans.byOrder[__builtin_ctzll(uint64_t(n))]; }

// Passes after the first up to (not including) the last, on the lane-layout buffer w.
template <bool Fwd>
void middlePasses(const Plan& p, const double* tw, double* w, int64_t n, int from) {
    for (int i = from; i < p.count - 1; ++i)
        stage<Fwd, kOutLanes>(p.radix[i], w, w, n, p.len[i], tw + p.twAt[i]);
}

#if BVK_FFT_IS_AVX
// First-phase passes on one block of 1,024 points.
template <bool Fwd>
void phaseOneBlock(const Plan& p, const double* tw, double* block) {
    for (int i = 1; i < p.phaseOne; ++i)
        stage<Fwd, kOutLanes>(p.radix[i], block, block, 1024, p.len[i], tw + p.twAt[i]);
}
#endif

// ---------------------------------------------------------------------------------------
// Entries

#if !BVK_FFT_IS_AVX
// The 8-point transform of the non-core entries: one butterfly in first-pass form, on
// one point per vector (both lanes alike).
template <bool Fwd>
void transform8(const double* src, double* dst) {
    Cx y[8];
    for (int t = 0; t < 8; ++t)
        y[t] = {_mm_set1_pd(bvk_fft_loadD(src + 2 * t)), _mm_set1_pd(bvk_fft_loadD(src + 2 * t + 1))};
    Cx x[8];
    bf8<Fwd, true>(y, x, vLoad(kSqrtHalf), vLoad(kNegSqrtHalf));
    for (int q = 0; q < 8; ++q) {
        bvk_fft_storeD(dst + 2 * q, _mm_cvtsd_f64(x[q].re));
        bvk_fft_storeD(dst + 2 * q + 1, _mm_cvtsd_f64(x[q].im));
    }
}
#endif

template <bool Fwd>
void transform(const double* src, double* dst, int64_t n, const double* tw, const uint32_t* e,
               double* work) {
#if !BVK_FFT_IS_AVX
    if (n == 8) {
        transform8<Fwd>(src, dst);
        return;
    }
#endif
    double* w = (src != dst && bvk_fft_aligned(dst, kLaneBytes)) ? dst : work;
    const Plan& p = planFor(n);
    if (p.radix[0] == 4)
        firstPass4<Fwd>(src, w, n, e);
    else
        firstPass8<Fwd>(src, w, n, e);
    int from = 1;
#if BVK_FFT_IS_AVX
    if (n > kBlockedAbove) {
        for (int64_t b = 0; b < n; b += 1024) phaseOneBlock<Fwd>(p, tw, w + 2 * b);
        from = p.phaseOne;
    }
#endif
    middlePasses<Fwd>(p, tw, w, n, from);
    const int last = p.count - 1;
    stage<Fwd, kOutInterleaved>(p.radix[last], w, dst, n, p.len[last], tw + p.twAt[last]);
}

template <bool Fwd>
void core(double* data, int64_t n, const double* tw, double* work, int32_t layout) {
    double* w = bvk_fft_aligned(data, kLaneBytes) ? data : work;
    const Plan& p = planFor(n);
    int from = 1;
#if BVK_FFT_IS_AVX
    layout = 0;
    if (n > kBlockedAbove) {
        for (int64_t b = 0; b < n; b += 1024) {
            coreFirstPass<Fwd, 4>(data, w, b, 1024);
            phaseOneBlock<Fwd>(p, tw, w + 2 * b);
        }
        from = p.phaseOne;
    } else
#endif
    {
        if (p.radix[0] == 4)
            coreFirstPass<Fwd, 4>(data, w, 0, n);
        else
            coreFirstPass<Fwd, 8>(data, w, 0, n);
    }
    middlePasses<Fwd>(p, tw, w, n, from);
    const int last = p.count - 1;
    if (layout == 1)
        stage<Fwd, kOutInterleaved>(p.radix[last], w, data, n, p.len[last], tw + p.twAt[last]);
    else if (w == data)
        stage<Fwd, kOutLanes>(p.radix[last], w, w, n, p.len[last], tw + p.twAt[last]);
    else
        stage<Fwd, kOutLanesUnaligned>(p.radix[last], w, data, n, p.len[last], tw + p.twAt[last]);
}

#if BVK_FFT_IS_AVX
void transformMerged(const double* src, double* dst, int64_t n, const double* tw, const uint32_t* e,
                     double* work, const double* realTw) {
    // The passes run in the work buffer, out of place too: with a destination a multiple of
    // 4,096 bytes away from the source, the first pass's loads would wait on its stores to
    // addresses that match them in their low twelve bits.
    double* w = work;
    const Plan& p = planFor(n);
    mergedFirstPass(src, w, n, e, realTw);
    middlePasses<false>(p, tw, w, n, 1);
    const int last = p.count - 1;
    stage<false, kOutInterleaved>(p.radix[last], w, dst, n, p.len[last], tw + p.twAt[last]);
}
#endif

}  // namespace
}  // namespace BVK_FFT_VARIANT_NS

using namespace BVK_FFT_VARIANT_NS;

#if BVK_FFT_IS_AVX
void fftComplexInvMergedAvx(const double* src, double* dst, int64_t n, const double* twiddles,
                            const uint32_t* bitRev, double* work, const double* realTwiddles) {
    transformMerged(src, dst, n, twiddles, bitRev, work, realTwiddles);
}
#endif

void BVK_FFT_MEMBER(fftComplexFwd)(const double* src, double* dst, int64_t n, const double* twiddles,
                                   const uint32_t* bitRev, double* work) {
    transform<true>(src, dst, n, twiddles, bitRev, work);
}

void BVK_FFT_MEMBER(fftComplexInv)(const double* src, double* dst, int64_t n, const double* twiddles,
                                   const uint32_t* bitRev, double* work) {
    transform<false>(src, dst, n, twiddles, bitRev, work);
}

void BVK_FFT_MEMBER(fftComplexFwdCore)(double* data, int64_t n, const double* twiddles, double* work,
                                       int32_t layout) {
    core<true>(data, n, twiddles, work, layout);
}

void BVK_FFT_MEMBER(fftComplexInvCore)(double* data, int64_t n, const double* twiddles, double* work,
                                       int32_t layout) {
    core<false>(data, n, twiddles, work, layout);
}
