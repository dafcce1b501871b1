// Real forward and inverse transforms of one processor variant, and their real passes.
//
// N = 2^order real values. The smallest orders run one direct real kernel from the
// variant's small-kernel tables. Above them the N values are read as M = N/2 complex
// values z[n] = x[2n] + i x[2n+1] and transformed by a complex transform of M points (a
// small complex kernel, the medium kernel or the large path, by order); the forward entry
// then folds Z0 into X0 and X(N/2) and separates the two interleaved spectra in the split
// pass, the inverse entry combines them in the merge pass before its complex transform
// (in the AVX build from order 10 to 13, inside the first pass of the complex transform).
//
// Order ranges (inclusive) and the first order whose real passes use the two-level
// twiddle table, which is where this variant's set-up starts to write that table:
//
//   variant     direct   small complex   medium   large   two-level passes
//   SSE2/SSE3   0-5      6               7-15     16-28   18
//   SSSE3       0-5      6               7-17     18-28   17
//   SSE4.1      0-5      6               7-17     18-28   19
//   AVX         0-4      5-7             8-18     19-28   17
//
// Real passes, bin pairs (k, M-k) for k = 1 .. M/2, with Z[k] = a + ib and Z[M-k] = c + id
// read before either bin is written:
//   split, direct table (tc = cos/2, ts = (1 - sin)/2): g = tc(b+d) + ts(a-c),
//     h = ts(b+d) - tc(a-c); X[k] = (c + g) + i(h - d), X[M-k] = (a - g) + i(h - b).
//   split, two-level table (p + iq = coarse x fine = exp(-i theta)): halved inputs
//     a', b', c', d'; u = (b'+d')p + (a'-c')q, v = (b'+d')q - (a'-c')p;
//     X[k] = (a'+c' + u) + i(v + (b'-d')), X[M-k] = (a'+c' - u) + i(v - (b'-d')).
//   merge, direct table (tc = cos, tn = -sin): u = tn(a-c) - tc(b+d), v = tc(a-c) + tn(b+d);
//   merge, two-level table: v = (a-c)p + (b+d)q, u = (a-c)q - (b+d)p;
//     both: out[k] = (a+c + u) + i(v + (b-d)), out[M-k] = (a+c - u) + i(v - (b-d)).
// Bin M/2 is its own mirror; both of its results are conj Z[M/2].
#include "FFT/Variant/FftOrderPlan.h"
#include "FFT/Variant/FftVariant.h"

#include "FFT/FftComplexMedium.h"
#include "FFT/FftLarge.h"
#include "FFT/FftMemory.h"
#include "FFT/FftRealSetup.h"
#include "FFT/FftRealTransform.h"
#include "FFT/FftSmallKernels.h"


namespace BVK_FFT_VARIANT_NS {
namespace {

// The passes use the two-level table from this M on.
const int32_t kBlockedFromM = int32_t(1) << (kTwoLevelFrom - 1);

#if BVK_FFT_IS_AVX
typedef __m256d Vec;
inline Vec vAdd(Vec a, Vec b) { return _mm256_add_pd(a, b); }
inline Vec vSub(Vec a, Vec b) { return _mm256_sub_pd(a, b); }
inline Vec vMul(Vec a, Vec b) { return _mm256_mul_pd(a, b); }
inline Vec vSet1(double v) { return _mm256_set1_pd(v); }
#else
typedef __m128d Vec;
inline Vec vAdd(Vec a, Vec b) { return _mm_add_pd(a, b); }
inline Vec vSub(Vec a, Vec b) { return _mm_sub_pd(a, b); }
inline Vec vMul(Vec a, Vec b) { return _mm_mul_pd(a, b); }
inline Vec vSet1(double v) { return _mm_set1_pd(v); }
#endif

// Front bins (lanes in the order of `Bins`) and their mirrors, as real and imaginary parts.
struct BinPair {
    Vec a, b, c, d;  // Z[k] = a + ib, Z[M-k] = c + id
};
struct BinOut {
    Vec kr, ki, mr, mi;  // X[k], X[M-k]
};

// Twiddle lanes (cos-like, sin-like) of the bins of one step.
struct Tw {
    Vec c, s;
};

#if BVK_FFT_IS_AVX
// Four front bins k .. k+3 in lanes (k, k+2, k+1, k+3) and their mirrors M-k .. M-k-3 in
// the matching lanes.
constexpr int32_t kStep = 4;

inline BinPair loadBins(const double* src, int32_t k, int32_t m) {
    const __m256d f0 = _mm256_loadu_pd(src + 2 * k), f1 = _mm256_loadu_pd(src + 2 * k + 4);
    // The mirrors are read point by point into the halves that reverse their order, which
    // leaves no lane-crossing shuffle to do.
    const double* b = src + 2 * (m - k);
    const __m256d b0 = _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(b)), _mm_loadu_pd(b - 2), 1);
    const __m256d b1 = _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(b - 4)), _mm_loadu_pd(b - 6), 1);
    return {_mm256_unpacklo_pd(f0, f1), _mm256_unpackhi_pd(f0, f1), _mm256_unpacklo_pd(b0, b1),
            _mm256_unpackhi_pd(b0, b1)};
}

inline void storeBins(double* dst, int32_t k, int32_t m, const BinOut& o) {
    _mm256_storeu_pd(dst + 2 * k, _mm256_unpacklo_pd(o.kr, o.ki));
    _mm256_storeu_pd(dst + 2 * k + 4, _mm256_unpackhi_pd(o.kr, o.ki));
    // The mirrors go out as two whole registers with their halves exchanged: cheaper than
    // four half stores, two of which would extract.
    const __m256d lo = _mm256_unpacklo_pd(o.mr, o.mi), hi = _mm256_unpackhi_pd(o.mr, o.mi);
    double* b = dst + 2 * (m - k);
    _mm256_storeu_pd(b - 2, _mm256_permute2f128_pd(lo, lo, 0x01));
    _mm256_storeu_pd(b - 6, _mm256_permute2f128_pd(hi, hi, 0x01));
}

// The direct table's group of bins k .. k+3 at p (aligned), stored in the lanes' order.
inline Tw loadTw(const double* p) { return {_mm256_load_pd(p), _mm256_load_pd(p + 4)}; }

// Two pair groups (c_k, c_k+1, s_k, s_k+1), (c_k+2, c_k+3, s_k+2, s_k+3) of the two-level
// table's fine part at p (aligned).
inline Tw loadTwPairs(const double* p) {
    const __m256d g0 = _mm256_load_pd(p), g1 = _mm256_load_pd(p + 4);
    const __m256d lo = _mm256_unpacklo_pd(g0, g1), hi = _mm256_unpackhi_pd(g0, g1);
    return {_mm256_permute2f128_pd(lo, hi, 0x20), _mm256_permute2f128_pd(lo, hi, 0x31)};
}
#else
// Two front bins k, k+1 and their mirrors M-k, M-k-1.
constexpr int32_t kStep = 2;

inline BinPair loadBins(const double* src, int32_t k, int32_t m) {
    const __m128d f0 = _mm_loadu_pd(src + 2 * k), f1 = _mm_loadu_pd(src + 2 * k + 2);
    const __m128d b0 = _mm_loadu_pd(src + 2 * (m - k)), b1 = _mm_loadu_pd(src + 2 * (m - k - 1));
    return {_mm_unpacklo_pd(f0, f1), _mm_unpackhi_pd(f0, f1), _mm_unpacklo_pd(b0, b1),
            _mm_unpackhi_pd(b0, b1)};
}

inline void storeBins(double* dst, int32_t k, int32_t m, const BinOut& o) {
    _mm_storeu_pd(dst + 2 * k, _mm_unpacklo_pd(o.kr, o.ki));
    _mm_storeu_pd(dst + 2 * k + 2, _mm_unpackhi_pd(o.kr, o.ki));
    _mm_storeu_pd(dst + 2 * (m - k), _mm_unpacklo_pd(o.mr, o.mi));
    _mm_storeu_pd(dst + 2 * (m - k - 1), _mm_unpackhi_pd(o.mr, o.mi));
}

// One table group (c_k, c_k+1, s_k, s_k+1) at p (aligned), in the direct and in the
// two-level table alike.
inline Tw loadTw(const double* p) { return {_mm_load_pd(p), _mm_load_pd(p + 2)}; }
inline Tw loadTwPairs(const double* p) { return loadTw(p); }
#endif

// The twiddle exp(-i theta) = p + iq of the bins of one step from the coarse entry (g1, g2)
// of their block and their fine entries (f1, f2).
inline Tw twoLevel(Vec g1, Vec g2, const Tw& f) {
    return {vSub(vMul(g1, f.c), vMul(g2, f.s)), vAdd(vMul(g1, f.s), vMul(g2, f.c))};
}

inline BinOut splitDirect(const BinPair& z, const Tw& t) {
    const Vec bd = vAdd(z.b, z.d), ac = vSub(z.a, z.c);
    const Vec g = vAdd(vMul(t.c, bd), vMul(t.s, ac));
    const Vec h = vSub(vMul(t.s, bd), vMul(t.c, ac));
    return {vAdd(z.c, g), vSub(h, z.d), vSub(z.a, g), vSub(h, z.b)};
}

inline BinOut splitTwoLevel(const BinPair& z, const Tw& w, Vec half) {
    const Vec a = vMul(half, z.a), b = vMul(half, z.b), c = vMul(half, z.c), d = vMul(half, z.d);
    const Vec bd = vAdd(b, d), ac = vSub(a, c);
    const Vec u = vAdd(vMul(bd, w.c), vMul(ac, w.s));
    const Vec v = vSub(vMul(bd, w.s), vMul(ac, w.c));
    const Vec sum = vAdd(a, c), dif = vSub(b, d);
    return {vAdd(sum, u), vAdd(v, dif), vSub(sum, u), vSub(v, dif)};
}

inline BinOut mergeFinish(const BinPair& z, Vec u, Vec v) {
    const Vec sum = vAdd(z.a, z.c), dif = vSub(z.b, z.d);
    return {vAdd(sum, u), vAdd(v, dif), vSub(sum, u), vSub(v, dif)};
}

inline BinOut mergeDirect(const BinPair& z, const Tw& t) {
    const Vec ac = vSub(z.a, z.c), bd = vAdd(z.b, z.d);
    const Vec u = vSub(vMul(t.s, ac), vMul(t.c, bd));
    const Vec v = vAdd(vMul(t.c, ac), vMul(t.s, bd));
    return mergeFinish(z, u, v);
}

inline BinOut mergeTwoLevel(const BinPair& z, const Tw& w) {
    const Vec ac = vSub(z.a, z.c), bd = vAdd(z.b, z.d);
    const Vec v = vAdd(vMul(ac, w.c), vMul(bd, w.s));
    const Vec u = vSub(vMul(ac, w.s), vMul(bd, w.c));
    return mergeFinish(z, u, v);
}

// Walks the bins k = 1 .. M/2 from the front (their mirrors from the back), kStep at a
// time; the direct table holds two doubles per bin, kStep bins to a group (the AVX build
// stores a group in the order of its lanes).
template <bool Forward>
void passDirect(const double* src, double* dst, int32_t m, const double* table) {
    for (int32_t k = 1; k <= m / 2; k += kStep) {
        const BinPair z = loadBins(src, k, m);
        const Tw t = loadTw(table + 2 * (k - 1));
        storeBins(dst, k, m, Forward ? splitDirect(z, t) : mergeDirect(z, t));
    }
}

// Blocks of 512 front bins (and their mirrors) share one coarse entry, which lies 8,192
// bytes after the fine part.
template <bool Forward>
void passTwoLevel(const double* src, double* dst, int32_t m, const double* table) {
    const double* coarse = table + 1024;
    const Vec half = vSet1(0.5);
    for (int32_t j = 0; j < m / 1024; ++j) {
        const Vec g1 = vSet1(coarse[2 * j]), g2 = vSet1(coarse[2 * j + 1]);
        for (int32_t t = 0; t < 512; t += kStep) {
            const int32_t k = 512 * j + t + 1;
            const BinPair z = loadBins(src, k, m);
            const Tw w = twoLevel(g1, g2, loadTwPairs(table + 2 * t));
            storeBins(dst, k, m, Forward ? splitTwoLevel(z, w, half) : mergeTwoLevel(z, w));
        }
    }
}

inline uint8_t* align64(uint8_t* p) {
    return reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(p) + 63) & ~uintptr_t(63));
}

// The work buffer of a medium or large transform: the caller's from its first multiple of
// 64, or one allocated for the call (`owned`, freed by the caller of this helper).
inline bool workBuffer(const FftRealSpec* spec, uint8_t* work, uint8_t** buf, uint8_t** owned) {
    *buf = nullptr;
    *owned = nullptr;
    if (spec->workSize <= 0) return true;
    if (work) {
        *buf = align64(work);
        return true;
    }
    *owned = BVK_FFT_MEMBER(fftAllocWork)(spec->workSize);
    *buf = *owned;
    return *owned != nullptr;
}

// Checks shared by both directions: the record first, then the buffers.
inline DspStatus checkCall(const double* src, const double* dst, const FftRealSpec* spec) {
    if (!spec) return dspStsNullPtrErr;
    if (spec->tag != fftRealSpecTag) return dspStsContextErr;
    if (!src || !dst) return dspStsNullPtrErr;
    return dspStsOk;
}

// Runs entry `index` of a direct kernel family (`plain` or `withScale`), scaled or not.
inline void runDirect(const FftDirectKernel* plain, const FftDirectKernelScaled* withScale,
                      int32_t index, bool scaled, const double* src, double* dst, double factor) {
    if (scaled)
        withScale[index](src, dst, factor);
    else
        plain[index](src, dst);
}

}  // namespace
}  // namespace BVK_FFT_VARIANT_NS

using namespace BVK_FFT_VARIANT_NS;

void BVK_FFT_MEMBER(fftRealSplitFwd)(double* data, int32_t m, const double* twiddles) {
    if (m >= kBlockedFromM)
        passTwoLevel<true>(data, data, m, twiddles);
    else
        passDirect<true>(data, data, m, twiddles);
}

void BVK_FFT_MEMBER(fftRealMergeInv)(const double* src, double* dst, int32_t m, const double* twiddles) {
    if (m >= kBlockedFromM)
        passTwoLevel<false>(src, dst, m, twiddles);
    else
        passDirect<false>(src, dst, m, twiddles);
}

DspStatus BVK_FFT_MEMBER(fftRealForward)(const double* src, double* dst, const FftRealSpec* spec,
                                         uint8_t* work) {
    if (const DspStatus st = checkCall(src, dst, spec)) return st;

    const int32_t order = spec->order;
    const bool scaled = spec->scaleForward != 0;
    const FftDirectKernelTable& kernels = BVK_FFT_MEMBER(fftDirectKernelsFwd);
    if (order <= kDirectTop) {
        runDirect(kernels.real, kernels.realScaled, order, scaled, src, dst, spec->factor);
        return dspStsOk;
    }
    uint8_t *buf, *owned;
    if (!workBuffer(spec, work, &buf, &owned)) return dspStsMemAllocErr;

    const int32_t m = int32_t(1) << (order - 1);
    if (order <= kSmallTop) {
        runDirect(kernels.complex, kernels.complexScaled, order - 1, scaled, src, dst, spec->factor);
    } else if (order <= kMediumTop) {
        BVK_FFT_MEMBER(fftComplexFwd)(src, dst, m, spec->twiddles, spec->bitRev,
                                      reinterpret_cast<double*>(buf));
        if (scaled) BVK_FFT_MEMBER(fftScaleInPlace)(dst, 2 * m, spec->factor);
    } else {
        BVK_FFT_MEMBER(fftComplexFwdLarge)(spec, src, dst, order - 1, buf);
    }

    const double a = dst[0], b = dst[1];
    dst[0] = a + b;
    dst[1] = a - b;
    BVK_FFT_MEMBER(fftRealSplitFwd)(dst, m, spec->realFwdTwiddles);

    if (owned) BVK_FFT_MEMBER(fftFreeWork)(owned);
    return dspStsOk;
}

DspStatus BVK_FFT_MEMBER(fftRealInverse)(const double* src, double* dst, const FftRealSpec* spec,
                                         uint8_t* work) {
    if (const DspStatus st = checkCall(src, dst, spec)) return st;

    const int32_t order = spec->order;
    const bool scaled = spec->scaleInverse != 0;
    const FftDirectKernelTable& kernels = BVK_FFT_MEMBER(fftDirectKernelsInv);
    if (order <= kDirectTop) {
        runDirect(kernels.real, kernels.realScaled, order, scaled, src, dst, spec->factor);
        return dspStsOk;
    }
    uint8_t *buf, *owned;
    if (!workBuffer(spec, work, &buf, &owned)) return dspStsMemAllocErr;

    const int32_t m = int32_t(1) << (order - 1);
#if BVK_FFT_IS_AVX
    if (order >= kMergedFrom && order <= kMergedTop) {
        fftComplexInvMergedAvx(src, dst, m, spec->twiddles, spec->bitRev, reinterpret_cast<double*>(buf),
                               spec->realInvTwiddles);
        if (scaled) BVK_FFT_MEMBER(fftScaleInPlace)(dst, 2 * m, spec->factor);
        if (owned) BVK_FFT_MEMBER(fftFreeWork)(owned);
        return dspStsOk;
    }
#endif
    const double a = src[0], b = src[1];
    dst[0] = a + b;
    dst[1] = a - b;
    BVK_FFT_MEMBER(fftRealMergeInv)(src, dst, m, spec->realInvTwiddles);

    if (order <= kSmallTop) {
        runDirect(kernels.complex, kernels.complexScaled, order - 1, scaled, dst, dst, spec->factor);
    } else if (order <= kMediumTop) {
        BVK_FFT_MEMBER(fftComplexInv)(dst, dst, m, spec->twiddles, spec->bitRev,
                                      reinterpret_cast<double*>(buf));
        if (scaled) BVK_FFT_MEMBER(fftScaleInPlace)(dst, 2 * m, spec->factor);
    } else {
        BVK_FFT_MEMBER(fftComplexInvLarge)(spec, dst, dst, order - 1, buf);
    }

    if (owned) BVK_FFT_MEMBER(fftFreeWork)(owned);
    return dspStsOk;
}
