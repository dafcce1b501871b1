// Real transform set-up members of one processor variant: sizes, the set-up record
// and its tables (sine base, bit reversal, complex twiddles, real-pass twiddles and the
// tables of the cache-blocked path). The variants differ only in their order thresholds,
// their stage plans and the group width of their twiddle records.
#include "FFT/FftMemory.h"
#include "FFT/FftRealSetup.h"
#include "FFT/Variant/FftOrderPlan.h"
#include "FFT/Variant/FftVariant.h"

#include <cmath>
#include <cstddef>
#include <cstring>

namespace BVK_FFT_VARIANT_NS {
namespace {

// Order ranges and cache-blocked thresholds: FftOrderPlan.h. The blocked bit reversal's
// work-size floor kWorkFloor; kSwapListBytes is the swap list's share of its table.
#if BVK_FFT_IS_SSE2
const int32_t kWorkFloor = 131072, kSwapListBytes = 4160;
#else
const int32_t kWorkFloor = 32768, kSwapListBytes = 1088;
#endif

// Positions per twiddle record group (pair-split or quad-split layout).
#if BVK_FFT_IS_AVX
const int32_t kGroup = 4;
#else
const int32_t kGroup = 2;
#endif

inline uint8_t* align64(uint8_t* p) {
    return reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(p) + 63) & ~uintptr_t(63));
}
inline int32_t align64(int32_t n) { return (n + 63) & ~63; }
inline int32_t maxI(int32_t a, int32_t b) { return a > b ? a : b; }

// Cosine and negated sine of the angle 2 pi e / L (e below L, L a power of two not above
// the table's resolution T = 2^log2T), read from the quarter-wave table by symmetry. The
// lower quadrant's rule holds on a boundary; a negated sine is the negated table value.
struct CosNegSin {
    double c;
    double ns;
};

CosNegSin cosNegSin(const double* sine, int32_t log2T, int64_t e, int64_t L) {
    int64_t st = (int64_t(1) << log2T) / L;
    int64_t q = L / 4;
    double c, s;
    if (e <= q) {
        c = sine[(q - e) * st];
        s = sine[e * st];
    } else if (e <= 2 * q) {
        c = -sine[(e - q) * st];
        s = sine[(2 * q - e) * st];
    } else if (e <= 3 * q) {
        c = -sine[(3 * q - e) * st];
        s = -sine[(e - 2 * q) * st];
    } else {
        c = sine[(e - 3 * q) * st];
        s = -sine[(L - e) * st];
    }
    return {c, -s};
}

// Bits of the first (twiddle-free) stage of the medium complex FFT of 2^m points.
int32_t firstStageBits(int32_t m) {
#if BVK_FFT_IS_AVX
    return (m == 4 || m >= 13) ? 2 : 3;
#elif BVK_FFT_IS_SSE2
    return (m == 4 || m == 6) ? 2 : 3;
#else
    return (m == 4 || m == 5 || m == 7 || m == 8 || m == 10) ? 2 : 3;
#endif
}

// Radix (4 or 8) of the next stage with `done` bits covered by the stages before.
int32_t nextRadix(int32_t m, int32_t done) {
    int32_t rem = m - done;
#if BVK_FFT_IS_AVX
    if (rem == 2 || rem == 4) return 4;
    if (m < 13) return 8;
    if ((m & 1) == 0) return 4;
    return (done == 8 && m >= 15) ? 4 : 8;
#elif BVK_FFT_IS_SSE2
    return (rem == 2 || rem == 4) ? 4 : 8;
#else
    return (rem == 2 || rem == 4 || rem == 5 || rem == 7) ? 4 : 8;
#endif
}

// Real-pass twiddles of one direction: the direct form below the two-level threshold
// (the forward table holds 0.5 cos and 0.5 - 0.5 sin), the two-level form from it on.
uint8_t* initRealTwiddles(int32_t order, const double* sine, int32_t log2T, double* dst,
                          bool forward) {
    int64_t n = int64_t(1) << order;
    if (order < kTwoLevelFrom) {
        int64_t quarter = n / 4;
        double* p = dst;
#if BVK_FFT_IS_AVX
        // Bins k .. k+3 in the lane order of the passes, (k, k+2, k+1, k+3): their four
        // cosine-like values, then their four sine-like values.
        for (int64_t k = 1; k <= quarter; k += 4) {
            const int32_t lane[4] = {0, 2, 1, 3};
            for (int32_t b = 0; b < 4; ++b) {
                CosNegSin w = cosNegSin(sine, log2T, k + b, n);
                double& c = p[lane[b]];
                double& s = p[4 + lane[b]];
                if (forward) {
                    c = 0.5 * w.c;
                    s = 0.5 - 0.5 * -w.ns;
                } else {
                    c = w.c;
                    s = w.ns;
                }
            }
            p += 8;
        }
#else
        for (int64_t k = 1; k <= quarter; k += 2) {
            CosNegSin a = cosNegSin(sine, log2T, k, n);
            CosNegSin b = cosNegSin(sine, log2T, k + 1, n);
            if (forward) {
                double sa = -a.ns, sb = -b.ns;
                p[0] = 0.5 * a.c;
                p[1] = 0.5 * b.c;
                p[2] = 0.5 - 0.5 * sa;
                p[3] = 0.5 - 0.5 * sb;
            } else {
                p[0] = a.c;
                p[1] = b.c;
                p[2] = a.ns;
                p[3] = b.ns;
            }
            p += 4;
        }
#endif
        return align64(reinterpret_cast<uint8_t*>(dst + 4 * (quarter / 2)));
    }
    double* p = dst;
    for (int64_t t = 0; t < 512; t += 2) {
        CosNegSin a = cosNegSin(sine, log2T, t + 1, n);
        CosNegSin b = cosNegSin(sine, log2T, t + 2, n);
        p[0] = a.c;
        p[1] = b.c;
        p[2] = a.ns;
        p[3] = b.ns;
        p += 4;
    }
    int64_t coarse = n / 2048;
    for (int64_t b = 0; b < coarse; ++b) {
        CosNegSin w = cosNegSin(sine, log2T, 512 * b, n);
        p[0] = w.c;
        p[1] = w.ns;
        p += 2;
    }
    return align64(reinterpret_cast<uint8_t*>(dst + 2 * (512 + coarse)));
}

#if BVK_FFT_IS_AVX
// The inverse real-pass table of the orders whose spectrum is combined in the first pass
// of the complex transform (M = N/2 points, q = M/8): for j = 1, 3, .. q/2 - 1 and
// t = 0 .. 3, the cosines, then the negated sines, of the bins j, j+1, q-j, q-j-1 (each
// plus t q), the lanes of one step of that pass. Same size as the direct table.
uint8_t* initMergedTwiddles(int32_t order, const double* sine, int32_t log2T, double* dst) {
    const int64_t n = int64_t(1) << order, q = n / 16;
    double* p = dst;
    for (int64_t j = 1; j < q / 2; j += 2) {
        const int64_t lane[4] = {j, j + 1, q - j, q - j - 1};
        for (int64_t t = 0; t < 4; ++t) {
            for (int32_t l = 0; l < 4; ++l) {
                const CosNegSin w = cosNegSin(sine, log2T, lane[l] + t * q, n);
                p[l] = w.c;
                p[4 + l] = w.ns;
            }
            p += 8;
        }
    }
    return align64(reinterpret_cast<uint8_t*>(dst + n / 2));
}
#endif

// Sizes of the cache-blocked tables for a complex order; `top` adds the bit-reversal
// table, which only the outermost level has.
void largeSizes(int32_t order, bool top, int32_t* table, int32_t* work) {
    LargeSplit sp = largeSplit(order);
    int32_t s = order - sp.outer;
    int32_t t, w;
    if (s <= kRowsInCacheTop) {
        t = ((16 << s) + 79) & ~63;
        w = ((16 << s) + 63) & ~63;
    } else {
        largeSizes(s, false, &t, &w);
    }
    t += 16 << (order - 1);
    w = maxI(w, 16 << sp.blockOrder);
    if (top) {
        int32_t n = 1 << order;
        if (order < kBlockedFrom) {
            t += ((n & ~3) + 67) & ~63;
        } else {
            t += 4 * (n >> (2 * kBlockBits)) + kSwapListBytes;
            w = maxI(w, kWorkFloor);
        }
    }
    *table = t;
    *work = w;
}

// Writes the swap-pair list of a 2^bits-point block.
uint8_t* initSwapList(int32_t bits, int32_t* mem) {
    if (bits < 2) return reinterpret_cast<uint8_t*>(mem);
    int32_t c = 1 << (bits - 2);
    int32_t front = 0, back = c - 1;
    int32_t j = 0;
    for (int32_t i = 1; i < c; ++i) {
        int32_t h = c / 2;
        while (h <= j) {
            j -= h;
            h /= 2;
        }
        j += h;
        if (i < j) {
            mem[front++] = 4 * i;
            mem[front++] = 4 * j;
        } else if (i == j) {
            mem[back--] = 4 * i;
        }
    }
    mem[front] = 0;
    mem[c] = 0;
    return align64(reinterpret_cast<uint8_t*>(mem + c + 1));
}

}  // namespace
}  // namespace BVK_FFT_VARIANT_NS

using namespace BVK_FFT_VARIANT_NS;

static_assert(sizeof(FftRealSpec) == fftRealSpecHeaderBytes, "record header is 136 bytes");
static_assert(offsetof(FftRealSpec, bitRev) == 40 && offsetof(FftRealSpec, realFwdTwiddles) == 72 &&
                  offsetof(FftRealSpec, levelTables) == 112,
              "record header layout");

DspStatus BVK_FFT_MEMBER(fftRealGetSize)(int32_t order, int32_t flag, int32_t hint,
                                         int32_t* specSize, int32_t* initSize,
                                         int32_t* workSize) {
    if (uint32_t(order) > 30) return dspStsOrderErr;
    if (!specSize || !initSize || !workSize) return dspStsNullPtrErr;
    if (flag != FftFlagScaleForward && flag != FftFlagScaleInverse && flag != FftFlagScaleSqrt &&
        flag != FftFlagNoScale)
        return dspStsFlagErr;
    if (order > 28) return dspStsOrderErr;

    if (order <= kDirectTop) {
        *specSize = 200;
        *initSize = 0;
        *workSize = 0;
        return dspStsOk;
    }
    int32_t n = 1 << order;
    int32_t half = n / 2;
    int32_t real = order < kTwoLevelFrom ? 4 * n : 8192 + n / 128;
    int32_t sine = order >= 11 ? align64(2 * n + 8) + 64 : 0;
    if (order <= kSmallTop) {
        *specSize = 2 * real + 256;
        *initSize = 0;
        *workSize = 0;
    } else if (order <= kMediumTop) {
        *specSize = align64(16 * half + 16) + align64(half + 4) + 2 * real + 256;
        *initSize = sine;
        *workSize = 16 * half + 64;
    } else {
        int32_t t = 0, i = 0, w = 0;
        BVK_FFT_MEMBER(fftGetSizeLarge)(order - 1, &t, &i, &w);
        *specSize = t + 2 * real + 256;
        *initSize = sine + i;
        *workSize = w > 0 ? w + 64 : w;
    }
    return dspStsOk;
}

// The record's tag is written last, once every table exists: a set-up that fails on the
// way (a missing init buffer) leaves a header without the tag, which no transform accepts.
DspStatus BVK_FFT_MEMBER(fftRealInit)(FftRealSpec** spec, int32_t order, int32_t flag,
                                      int32_t hint, uint8_t* specMem, uint8_t* initBuf) {
    if (!spec) return dspStsNullPtrErr;
    if (order < 0 || order > 28) return dspStsOrderErr;
    if (!specMem) return dspStsNullPtrErr;

    uint8_t* base = align64(specMem);
    FftRealSpec* rec = reinterpret_cast<FftRealSpec*>(base);
    BVK_FFT_MEMBER(fftZeroBytes)(base, fftRealSpecHeaderBytes);
    rec->hint = uint32_t(hint);
    rec->order = order;

    int32_t n = 1 << order;
    switch (flag) {
        case FftFlagNoScale:
            break;
        case FftFlagScaleSqrt:
            rec->scaleForward = 1;
            rec->scaleInverse = 1;
            rec->factor = 1.0 / std::sqrt(double(n));
            break;
        case FftFlagScaleForward:
            rec->scaleForward = 1;
            rec->factor = 1.0 / double(n);
            break;
        case FftFlagScaleInverse:
            rec->scaleInverse = 1;
            rec->factor = 1.0 / double(n);
            break;
        default:
            return dspStsFlagErr;
    }

    if (order <= kDirectTop) {
        rec->workSize = 0;
        rec->tag = fftRealSpecTag;
        *spec = rec;
        return dspStsOk;
    }

    const double* sine = fftSineTable1024;
    int32_t log2T = 10;
    uint8_t* scratch = initBuf;
    if (order >= 11) {
        if (!initBuf) return dspStsNullPtrErr;
        double* table = reinterpret_cast<double*>(align64(initBuf));
        scratch = BVK_FFT_MEMBER(fftInitSinCos)(order, table);
        sine = table;
        log2T = order;
    }

    int32_t m = order - 1;
    uint8_t* next;
    if (order <= kSmallTop) {
        rec->workSize = 0;
        next = base + 192;
    } else if (order <= kMediumTop) {
        rec->bitRev = reinterpret_cast<uint32_t*>(base + fftRealSpecHeaderBytes);
        uint8_t* tw = BVK_FFT_MEMBER(fftInitBitRevTable)(m, rec->bitRev);
        rec->twiddles = reinterpret_cast<double*>(tw);
        next = BVK_FFT_MEMBER(fftInitFullTwiddles)(m, sine, log2T, rec->twiddles);
        rec->workSize = align64(16 << m);
    } else {
        rec->bitRev = reinterpret_cast<uint32_t*>(base + fftRealSpecHeaderBytes);
        next = BVK_FFT_MEMBER(fftInitLarge)(rec, m, sine, log2T, base + fftRealSpecHeaderBytes,
                                            scratch);
    }

    rec->realFwdTwiddles = reinterpret_cast<double*>(next);
    next = BVK_FFT_MEMBER(fftInitRealFwdTwiddles)(order, sine, log2T, rec->realFwdTwiddles);
    rec->realInvTwiddles = reinterpret_cast<double*>(next);
    BVK_FFT_MEMBER(fftInitRealInvTwiddles)(order, sine, log2T, rec->realInvTwiddles);

    rec->tag = fftRealSpecTag;
    *spec = rec;
    return dspStsOk;
}

uint8_t* BVK_FFT_MEMBER(fftInitSinCos)(int32_t order, double* dst) {
    const double twoPi = 6.283185307179586;
    int64_t n = int64_t(1) << order;
    int64_t quarter = n / 4;
    double step = twoPi / double(n);
    for (int64_t k = 0; k <= n / 8; ++k) dst[k] = std::sin(double(k) * step);
    for (int64_t k = n / 8 + 1; k <= quarter; ++k) dst[k] = std::cos(double(quarter - k) * step);
    return align64(reinterpret_cast<uint8_t*>(dst + quarter + 1));
}

uint8_t* BVK_FFT_MEMBER(fftInitBitRevTable)(int32_t m, uint32_t* dst) {
    if (m < 2) return reinterpret_cast<uint8_t*>(dst);
    uint32_t k = uint32_t(1) << (m - 2);
    if (k >= 2) {
        uint32_t j = 0;
        for (uint32_t i = 1; i < k; ++i) {
            uint32_t h = k / 2;
            while (h <= j) {
                j -= h;
                h /= 2;
            }
            j += h;
            dst[i] = 2 * j;
        }
    }
    dst[0] = 0;
    dst[k] = 0;
    return align64(reinterpret_cast<uint8_t*>(dst + k + 1));
}

namespace BVK_FFT_VARIANT_NS {
namespace {

// Records of the medium kernel's stages; lane g of a record serves butterfly k + lane[g].
uint8_t* initTwiddleRecords(int32_t m, const double* sine, int32_t log2T, double* dst, const int32_t* lane) {
    int64_t points = int64_t(1) << m;
    if (points < 9) return reinterpret_cast<uint8_t*>(dst);
    uint8_t* end = align64(reinterpret_cast<uint8_t*>(dst) + 16 * points);
    int32_t done = firstStageBits(m);
    if (done >= m) return end;
    double* p = dst;
    while (done < m) {
        int32_t radix = nextRadix(m, done);
        int32_t bits = radix == 8 ? 3 : 2;
        int64_t len = int64_t(1) << (done + bits);
        int64_t butterflies = len / radix;
        for (int64_t k = 0; k < butterflies; k += kGroup) {
            for (int32_t pw = 1; pw < radix; ++pw) {
                for (int32_t g = 0; g < kGroup; ++g)
                    p[g] = cosNegSin(sine, log2T, pw * (k + lane[g]), len).c;
                for (int32_t g = 0; g < kGroup; ++g)
                    p[kGroup + g] = cosNegSin(sine, log2T, pw * (k + lane[g]), len).ns;
                p += 2 * kGroup;
            }
        }
        done += bits;
    }
    return end;
}

const int32_t kNaturalLanes[4] = {0, 1, 2, 3};
#if BVK_FFT_IS_AVX
// The natural-order entries keep the points of a lane group in the lanes (j, j+2, j+1, j+3),
// which their last pass interleaves without a lane-crossing shuffle.
const int32_t kFullLanes[4] = {0, 2, 1, 3};
#else
const int32_t* const kFullLanes = kNaturalLanes;
#endif

}  // namespace
}  // namespace BVK_FFT_VARIANT_NS

uint8_t* BVK_FFT_MEMBER(fftInitTwiddles)(int32_t m, const double* sine, int32_t log2T,
                                         double* dst) {
    return initTwiddleRecords(m, sine, log2T, dst, kNaturalLanes);
}

uint8_t* BVK_FFT_MEMBER(fftInitFullTwiddles)(int32_t m, const double* sine, int32_t log2T,
                                             double* dst) {
    return initTwiddleRecords(m, sine, log2T, dst, kFullLanes);
}

uint8_t* BVK_FFT_MEMBER(fftInitRealFwdTwiddles)(int32_t order, const double* sine, int32_t log2T,
                                                double* dst) {
    return initRealTwiddles(order, sine, log2T, dst, true);
}

uint8_t* BVK_FFT_MEMBER(fftInitRealInvTwiddles)(int32_t order, const double* sine, int32_t log2T,
                                                double* dst) {
#if BVK_FFT_IS_AVX
    if (order >= kMergedFrom && order <= kMergedTop) return initMergedTwiddles(order, sine, log2T, dst);
#endif
    return initRealTwiddles(order, sine, log2T, dst, false);
}

void BVK_FFT_MEMBER(fftGetSizeLarge)(int32_t order, int32_t* tableBytes, int32_t* initBytes,
                                     int32_t* workBytes) {
    largeSizes(order, true, tableBytes, workBytes);
    *initBytes = 0;
}

void BVK_FFT_MEMBER(fftGetSizeLargeLevel)(int32_t order, int32_t level, int32_t* tableBytes,
                                          int32_t* initBytes, int32_t* workBytes) {
    largeSizes(order, false, tableBytes, workBytes);
    *initBytes = 0;
}

uint8_t* BVK_FFT_MEMBER(fftInitLarge)(FftRealSpec* spec, int32_t order, const double* sine,
                                      int32_t sineOrder, uint8_t* mem, uint8_t* scratch) {
    uint8_t* a;
    if (order < kBlockedFrom)
        a = BVK_FFT_MEMBER(fftInitBitRevTable)(order, reinterpret_cast<uint32_t*>(mem));
    else
        a = BVK_FFT_MEMBER(fftInitBitRevBlockTable)(order, kBlockBits,
                                                    reinterpret_cast<int32_t*>(mem));
    uint8_t* next = BVK_FFT_MEMBER(fftInitLargeTwiddles)(spec, order, sine, sineOrder, 0, a, scratch);
    if (order >= kBlockedFrom) spec->workSize = maxI(spec->workSize, kWorkFloor);
    return next;
}

uint8_t* BVK_FFT_MEMBER(fftInitLargeTwiddles)(FftRealSpec* spec, int32_t order,
                                              const double* sine, int32_t sineOrder,
                                              int32_t level, uint8_t* mem, uint8_t* scratch) {
    LargeSplit sp = largeSplit(order);
    int32_t s = order - sp.outer;
    uint8_t* t;
    if (s <= kRowsInCacheTop) {
        spec->twiddles = reinterpret_cast<double*>(mem);
        t = BVK_FFT_MEMBER(fftInitTwiddles)(s, sine, sineOrder, spec->twiddles);
        spec->workSize = align64(16 << s);
    } else {
        t = BVK_FFT_MEMBER(fftInitLargeTwiddles)(spec, s, sine, sineOrder, level + 1, mem, scratch);
    }
    spec->levelTables[level] = reinterpret_cast<double*>(t);

    // Records in the order the column passes read them: column block, pass, row-in-group
    // index, group of kGroup columns, power.
    int64_t rowLen = int64_t(1) << s;
    int64_t cols = int64_t(1) << (sp.blockOrder - sp.outer);
    double* p = reinterpret_cast<double*>(t);
    for (int64_t col0 = 0; col0 < rowLen; col0 += cols) {
        int32_t done = 0;
        int64_t prior = 1;
        while (done < sp.outer) {
            int32_t remain = sp.outer - done;
            int32_t radix = (remain == 2 || remain == 4 || remain == 6) ? 4 : 8;
            bool last = remain == 2;
            int64_t circle = radix * prior * rowLen;
            int64_t rhoEnd = last ? prior / 2 : prior;
            int32_t powers = last ? 2 : radix - 1;
            for (int64_t rho = 0; rho < rhoEnd; ++rho) {
                for (int64_t j = col0; j < col0 + cols; j += kGroup) {
                    for (int32_t q = 1; q <= powers; ++q) {
                        for (int32_t g = 0; g < kGroup; ++g)
                            p[g] = cosNegSin(sine, sineOrder, q * (j + g + rowLen * rho), circle).c;
                        for (int32_t g = 0; g < kGroup; ++g)
                            p[kGroup + g] =
                                cosNegSin(sine, sineOrder, q * (j + g + rowLen * rho), circle).ns;
                        p += 2 * kGroup;
                    }
                }
            }
            done += radix == 8 ? 3 : 2;
            prior *= radix;
        }
    }
    spec->workSize = maxI(spec->workSize, 16 << sp.blockOrder);
    return t + (int64_t(16) << (order - 1));
}

uint8_t* BVK_FFT_MEMBER(fftInitBitRevBlockTable)(int32_t order, int32_t b, int32_t* mem) {
    int32_t nb = 1 << (order - 2 * b);
    mem[0] = 0;
    int32_t j = 0;
    for (int32_t k = 1; k < nb; ++k) {
        int32_t h = nb / 2;
        while (h <= j) {
            j -= h;
            h /= 2;
        }
        j += h;
        mem[k] = j << b;
    }
#if BVK_FFT_IS_SSSE3
    return fftInitBitRevBlockTableTailSsse3(2 * b, mem + nb);
#else
    return BVK_FFT_MEMBER(fftInitBitRevSwapList)(2 * b, mem + nb);
#endif
}

#if BVK_FFT_IS_SSSE3
uint8_t* fftInitBitRevBlockTableTailSsse3(int32_t bits, int32_t* mem) {
    return initSwapList(bits, mem);
}
#else
uint8_t* BVK_FFT_MEMBER(fftInitBitRevSwapList)(int32_t bits, int32_t* mem) {
    return initSwapList(bits, mem);
}
#endif
