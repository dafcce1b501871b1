// Column radix passes of the cache-blocked FFT, one processor variant: one decimation-in-
// time stage of radix 8 or 4 across the rows of a gathered column block, in place, in the
// split layout (lanes of kLane adjacent columns: two in the SSE builds, four in the AVX
// build). A block holds `groups` groups of r * count points; within a group the inputs of
// position p lie at p, count + p, ..., (r - 1) * count + p and hold the sub-transforms in
// bit-reversed order, the outputs go back to the same places in natural order.
//
// Twiddle records, read in sequence and reused for every group: per kLane positions, the
// twiddles of powers 1 .. r - 1, each as kLane real parts then kLane imaginary parts. The
// last radix-4 pass of a level (groups = 1) reads the compact records: the first half of
// the positions only, powers 1 and 2; the second half derives its twiddles from them.
// The inverse passes use the conjugate twiddles and the conjugate roots.
#include "FFT/FftLarge.h"
#include "FFT/Variant/FftVariant.h"

namespace BVK_FFT_VARIANT_NS {
namespace {

#if BVK_FFT_IS_AVX
typedef __m256d LVec;
const int64_t kLane = 4;
inline LVec lvLoad(const double* p) { return _mm256_loadu_pd(p); }
inline void lvStore(double* p, LVec v) { _mm256_storeu_pd(p, v); }
inline LVec lvAdd(LVec a, LVec b) { return _mm256_add_pd(a, b); }
inline LVec lvSub(LVec a, LVec b) { return _mm256_sub_pd(a, b); }
inline LVec lvMul(LVec a, LVec b) { return _mm256_mul_pd(a, b); }
inline LVec lvSet(double v) { return _mm256_set1_pd(v); }
#else
typedef __m128d LVec;
const int64_t kLane = 2;
inline LVec lvLoad(const double* p) { return _mm_loadu_pd(p); }
inline void lvStore(double* p, LVec v) { _mm_storeu_pd(p, v); }
inline LVec lvAdd(LVec a, LVec b) { return _mm_add_pd(a, b); }
inline LVec lvSub(LVec a, LVec b) { return _mm_sub_pd(a, b); }
inline LVec lvMul(LVec a, LVec b) { return _mm_mul_pd(a, b); }
inline LVec lvSet(double v) { return _mm_set1_pd(v); }
#endif

// Real and imaginary parts of kLane points.
struct Cx {
    LVec re, im;
};

// kLane points starting at point i (a multiple of kLane) of a split-layout block; the
// same layout holds a twiddle block.
inline Cx cxLoad(const double* p) { return {lvLoad(p), lvLoad(p + kLane)}; }
inline void cxStore(double* p, Cx v) {
    lvStore(p, v.re);
    lvStore(p + kLane, v.im);
}
inline double* at(double* block, int64_t point) { return block + 2 * point; }

inline Cx cxAdd(Cx a, Cx b) { return {lvAdd(a.re, b.re), lvAdd(a.im, b.im)}; }
inline Cx cxSub(Cx a, Cx b) { return {lvSub(a.re, b.re), lvSub(a.im, b.im)}; }

// x * w (forward) or x * conj(w) (inverse).
template <bool Fwd>
inline Cx cxMul(Cx x, Cx w) {
    if (Fwd)
        return {lvSub(lvMul(x.re, w.re), lvMul(x.im, w.im)),
                lvAdd(lvMul(x.re, w.im), lvMul(x.im, w.re))};
    return {lvAdd(lvMul(x.re, w.re), lvMul(x.im, w.im)),
            lvSub(lvMul(x.im, w.re), lvMul(x.re, w.im))};
}

// -i * z (forward) or +i * z (inverse).
template <bool Fwd>
inline Cx cxRot(Cx z) {
    LVec zero = lvSet(0.0);
    if (Fwd) return {z.im, lvSub(zero, z.re)};
    return {lvSub(zero, z.im), z.re};
}

// a - rot(z) and a + rot(z) without forming rot(z) separately.
template <bool Fwd>
inline Cx cxSubRot(Cx a, Cx z) {
    if (Fwd) return {lvSub(a.re, z.im), lvAdd(a.im, z.re)};
    return {lvAdd(a.re, z.im), lvSub(a.im, z.re)};
}
template <bool Fwd>
inline Cx cxAddRot(Cx a, Cx z) {
    if (Fwd) return {lvAdd(a.re, z.im), lvSub(a.im, z.re)};
    return {lvSub(a.re, z.im), lvAdd(a.im, z.re)};
}

const double kSqrtHalf = 0.7071067811865476;

// z * exp(-i pi / 4) forward, z * exp(+i pi / 4) inverse.
template <bool Fwd>
inline Cx cxEighth(Cx z) {
    LVec s = lvSet(kSqrtHalf);
    if (Fwd) return {lvMul(lvAdd(z.re, z.im), s), lvMul(lvSub(z.im, z.re), s)};
    return {lvMul(lvSub(z.re, z.im), s), lvMul(lvAdd(z.re, z.im), s)};
}
// z * exp(-3i pi / 4) forward, z * exp(+3i pi / 4) inverse.
template <bool Fwd>
inline Cx cxThreeEighths(Cx z) {
    LVec s = lvSet(kSqrtHalf);
    if (Fwd) return {lvMul(lvSub(z.im, z.re), s), lvMul(lvSub(lvSet(0.0), lvAdd(z.re, z.im)), s)};
    return {lvMul(lvSub(lvSet(0.0), lvAdd(z.re, z.im)), s), lvMul(lvSub(z.re, z.im), s)};
}

// Radix-4 butterfly of the twiddled inputs a (residue 0), b (2), c (1), d (3).
template <bool Fwd>
inline void butterfly4(Cx a, Cx b, Cx c, Cx d, Cx* y0, Cx* y1, Cx* y2, Cx* y3) {
    Cx s0 = cxAdd(a, b), d0 = cxSub(a, b);
    Cx s1 = cxAdd(c, d), d1 = cxSub(c, d);
    *y0 = cxAdd(s0, s1);
    *y2 = cxSub(s0, s1);
    *y1 = cxAddRot<Fwd>(d0, d1);
    *y3 = cxSubRot<Fwd>(d0, d1);
}

template <bool Fwd>
void radix4General(double* block, int64_t count, int32_t groups, const double* tw) {
    for (int32_t g = 0; g < groups; ++g) {
        double* base = at(block, int64_t(g) * 4 * count);
        const double* t = tw;
        for (int64_t p = 0; p < count; p += kLane, t += 6 * kLane) {
            Cx w1 = cxLoad(t), w2 = cxLoad(t + 2 * kLane), w3 = cxLoad(t + 4 * kLane);
            double* p0 = base + 2 * p;
            double* p1 = p0 + 2 * count;
            double* p2 = p1 + 2 * count;
            double* p3 = p2 + 2 * count;
            Cx a = cxLoad(p0);
            Cx b = cxMul<Fwd>(cxLoad(p1), w2);
            Cx c = cxMul<Fwd>(cxLoad(p2), w1);
            Cx d = cxMul<Fwd>(cxLoad(p3), w3);
            Cx y0, y1, y2, y3;
            butterfly4<Fwd>(a, b, c, d, &y0, &y1, &y2, &y3);
            cxStore(p0, y0);
            cxStore(p1, y1);
            cxStore(p2, y2);
            cxStore(p3, y3);
        }
    }
}

// Last pass of a level: A, B = x0 +- w2 x1; C, D = x2 +- w2 x3; outputs A + w1 C,
// B - i w1 D, A - w1 C, B + i w1 D (forward).
template <bool Fwd>
inline void lastButterfly(double* p0, int64_t count, Cx w1, Cx w2) {
    double* p1 = p0 + 2 * count;
    double* p2 = p1 + 2 * count;
    double* p3 = p2 + 2 * count;
    Cx x0 = cxLoad(p0);
    Cx t1 = cxMul<Fwd>(cxLoad(p1), w2);
    Cx x2 = cxLoad(p2);
    Cx t3 = cxMul<Fwd>(cxLoad(p3), w2);
    Cx a = cxAdd(x0, t1), b = cxSub(x0, t1);
    Cx c = cxMul<Fwd>(cxAdd(x2, t3), w1);
    Cx d = cxMul<Fwd>(cxSub(x2, t3), w1);
    cxStore(p0, cxAdd(a, c));
    cxStore(p2, cxSub(a, c));
    cxStore(p1, cxAddRot<Fwd>(b, d));
    cxStore(p3, cxSubRot<Fwd>(b, d));
}

template <bool Fwd>
void radix4Last(double* block, int64_t count, const double* tw) {
    int64_t half = count / 2;
    const double* t = tw;
    for (int64_t p = 0; p < half; p += kLane, t += 4 * kLane)
        lastButterfly<Fwd>(at(block, p), count, cxLoad(t), cxLoad(t + 2 * kLane));
    // Positions an eighth of the level further on: w1 * exp(-i pi / 4) and w2 * (-i),
    // stored values (the conjugation of the inverse follows in the products).
    LVec s = lvSet(kSqrtHalf), zero = lvSet(0.0);
    t = tw;
    for (int64_t p = half; p < count; p += kLane, t += 4 * kLane) {
        Cx w1 = cxLoad(t), w2 = cxLoad(t + 2 * kLane);
        Cx v1 = {lvMul(lvAdd(w1.re, w1.im), s), lvMul(lvSub(w1.im, w1.re), s)};
        Cx v2 = {w2.im, lvSub(zero, w2.re)};
        lastButterfly<Fwd>(at(block, p), count, v1, v2);
    }
}

// Radix-8 pass: input j holds residue rev3(j); y_k = sum over q of X_q exp(-+2 pi i k q / 8)
// as two 4-point transforms of the even and odd residues.
template <bool Fwd>
void radix8Pass(double* block, int64_t count, int32_t groups, const double* tw) {
    for (int32_t g = 0; g < groups; ++g) {
        double* base = at(block, int64_t(g) * 8 * count);
        const double* t = tw;
        for (int64_t p = 0; p < count; p += kLane, t += 14 * kLane) {
            double* q[8];
            q[0] = base + 2 * p;
            for (int j = 1; j < 8; ++j) q[j] = q[j - 1] + 2 * count;
            // X_r = x_rev3(r) * w_r: inputs 0, 4, 2, 6, 1, 5, 3, 7 hold residues 0 .. 7.
            Cx x0 = cxLoad(q[0]);
            Cx x1 = cxMul<Fwd>(cxLoad(q[4]), cxLoad(t));
            Cx x2 = cxMul<Fwd>(cxLoad(q[2]), cxLoad(t + 2 * kLane));
            Cx x3 = cxMul<Fwd>(cxLoad(q[6]), cxLoad(t + 4 * kLane));
            Cx x4 = cxMul<Fwd>(cxLoad(q[1]), cxLoad(t + 6 * kLane));
            Cx x5 = cxMul<Fwd>(cxLoad(q[5]), cxLoad(t + 8 * kLane));
            Cx x6 = cxMul<Fwd>(cxLoad(q[3]), cxLoad(t + 10 * kLane));
            Cx x7 = cxMul<Fwd>(cxLoad(q[7]), cxLoad(t + 12 * kLane));
            // Even residues 0, 2, 4, 6 and odd residues 1, 3, 5, 7, each a 4-point DFT.
            Cx u = cxAdd(x0, x4), v = cxSub(x0, x4), w = cxAdd(x2, x6), z = cxSub(x2, x6);
            Cx a0 = cxAdd(u, w), a2 = cxSub(u, w);
            Cx a1 = cxAddRot<Fwd>(v, z), a3 = cxSubRot<Fwd>(v, z);
            u = cxAdd(x1, x5);
            v = cxSub(x1, x5);
            w = cxAdd(x3, x7);
            z = cxSub(x3, x7);
            Cx b0 = cxAdd(u, w), b2 = cxSub(u, w);
            Cx b1 = cxAddRot<Fwd>(v, z), b3 = cxSubRot<Fwd>(v, z);
            Cx t1 = cxEighth<Fwd>(b1);
            Cx t2 = cxRot<Fwd>(b2);
            Cx t3 = cxThreeEighths<Fwd>(b3);
            cxStore(q[0], cxAdd(a0, b0));
            cxStore(q[4], cxSub(a0, b0));
            cxStore(q[1], cxAdd(a1, t1));
            cxStore(q[5], cxSub(a1, t1));
            cxStore(q[2], cxAdd(a2, t2));
            cxStore(q[6], cxSub(a2, t2));
            cxStore(q[3], cxAdd(a3, t3));
            cxStore(q[7], cxSub(a3, t3));
        }
    }
}

}  // namespace
}  // namespace BVK_FFT_VARIANT_NS

using namespace BVK_FFT_VARIANT_NS;

void BVK_FFT_MEMBER(fftRadix8PassFwd)(double* block, const double* same, uint32_t count,
                                      int32_t groups, const double* twiddles) {
    if (groups < 1) return;
    radix8Pass<true>(block, int64_t(count), groups, twiddles);
}

void BVK_FFT_MEMBER(fftRadix8PassInv)(double* block, const double* same, uint32_t count,
                                      int32_t groups, const double* twiddles) {
    if (groups < 1) return;
    radix8Pass<false>(block, int64_t(count), groups, twiddles);
}

void BVK_FFT_MEMBER(fftRadix4PassFwd)(double* block, const double* same, uint32_t count,
                                      int32_t groups, const double* twiddles) {
    if (groups < 1) return;
    if (groups == 1)
        radix4Last<true>(block, int64_t(count), twiddles);
    else
        radix4General<true>(block, int64_t(count), groups, twiddles);
}

void BVK_FFT_MEMBER(fftRadix4PassInv)(double* block, const double* same, uint32_t count,
                                      int32_t groups, const double* twiddles) {
    if (groups < 1) return;
    if (groups == 1)
        radix4Last<false>(block, int64_t(count), twiddles);
    else
        radix4General<false>(block, int64_t(count), groups, twiddles);
}
