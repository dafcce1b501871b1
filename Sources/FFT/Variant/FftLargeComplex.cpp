// Cache-blocked complex FFT of the largest orders, one processor variant: the drivers
// (bit reversal of the whole input, then one level) and the level procedure.
//
// A level of order `order` views its 2^order bit-reversed points as K = 2^L rows of
// M = 2^(order - L) points (L from the split table). Each row, itself a bit-reversed
// sequence, is transformed in place by the medium kernel's core entry, or, when the row
// is too large for the cache, by the next level. The L stages that combine the rows then
// run column block by column block: K rows by `cols` columns are gathered into the work
// buffer, passed through the radix-8 and radix-4 column passes with the level's twiddle
// records, and scattered back; the outermost level's scatter restores interleaved points.
// The record's scale factor, when its flag for the direction is set, is applied once per
// point, to the innermost rows.
#include "FFT/FftComplexMedium.h"
#include "FFT/FftLarge.h"
#include "FFT/FftMemory.h"
#include "FFT/FftRealSetup.h"
#include "FFT/Variant/FftOrderPlan.h"
#include "FFT/Variant/FftVariant.h"

namespace BVK_FFT_VARIANT_NS {
namespace {

// An out-of-place call below kDirectBelow reverses by blocks straight from the source,
// from it on (SSE2: always) the source is first copied in chunks of kCopyChunk bytes.
#if BVK_FFT_IS_AVX || BVK_FFT_IS_SSE4
const int32_t kDirectBelow = 23;
const int64_t kCopyChunk = int64_t(128) << 20;
#elif BVK_FFT_IS_SSSE3
const int32_t kDirectBelow = 22;
const int64_t kCopyChunk = int64_t(64) << 20;
#else
const int32_t kDirectBelow = 0;
const int64_t kCopyChunk = int64_t(8) << 20;
#endif

// Copies n points in chunks whose byte counts fit the copy routine.
void copyPoints(const double* src, double* dst, int64_t n) {
    const uint8_t* s = reinterpret_cast<const uint8_t*>(src);
    uint8_t* d = reinterpret_cast<uint8_t*>(dst);
    int64_t left = 16 * n;
    while (left > 0) {
        int64_t c = left < kCopyChunk ? left : kCopyChunk;
        BVK_FFT_MEMBER(fftCopyBytes)(s, d, int32_t(c));
        s += c;
        d += c;
        left -= c;
    }
}

// Blocked bit reversal with the coarse table T (entry k: first point of block k's
// partner) and the swap list that follows it. In place, each pair of partner blocks is
// gathered into the two block buffers of the work area, reversed there and scattered to
// the other's place.
void blockedInPlace(double* data, int64_t n, const int32_t* table, double* work) {
    const int64_t side = int64_t(1) << kBlockBits;
    const int64_t blockPoints = side * side;
    const int64_t blocks = n / blockPoints;
    const int64_t stride = n / side;
    const int32_t* swapList = table + blocks;
    double* w0 = work;
    double* w1 = work + 2 * blockPoints;
    for (int64_t k = 0; k < blocks; ++k) {
        int64_t own = k * side, partner = table[k];
        if (partner < own) continue;
        BVK_FFT_MEMBER(fftBlockGather)(data + 2 * own, w0, stride, side, int32_t(side));
        BVK_FFT_MEMBER(fftBitRevBlock)(w0, blockPoints, swapList);
        if (partner == own) {
            BVK_FFT_MEMBER(fftBlockScatter)(data + 2 * own, w0, stride, side, int32_t(side), 0);
            continue;
        }
        BVK_FFT_MEMBER(fftBlockGather)(data + 2 * partner, w1, stride, side, int32_t(side));
        BVK_FFT_MEMBER(fftBitRevBlock)(w1, blockPoints, swapList);
        BVK_FFT_MEMBER(fftBlockScatter)(data + 2 * partner, w0, stride, side, int32_t(side), 0);
        BVK_FFT_MEMBER(fftBlockScatter)(data + 2 * own, w1, stride, side, int32_t(side), 0);
    }
}

// Out of place: every destination block is filled from its partner block of the source.
void blockedCopy(const double* src, double* dst, int64_t n, const int32_t* table, double* work) {
    const int64_t side = int64_t(1) << kBlockBits;
    const int64_t blockPoints = side * side;
    const int64_t blocks = n / blockPoints;
    const int64_t stride = n / side;
    const int32_t* swapList = table + blocks;
    for (int64_t k = 0; k < blocks; ++k) {
        BVK_FFT_MEMBER(fftBlockGather)(src + 2 * int64_t(table[k]), work, stride, side,
                                       int32_t(side));
        BVK_FFT_MEMBER(fftBitRevBlock)(work, blockPoints, swapList);
        BVK_FFT_MEMBER(fftBlockScatter)(dst + 2 * k * side, work, stride, side, int32_t(side), 0);
    }
}

// The input in bit-reversed order over all `order` bits, in dst.
void bitReverse(const FftRealSpec* spec, const double* src, double* dst, int32_t order,
                double* work) {
    const int64_t n = int64_t(1) << order;
    const int32_t* table = reinterpret_cast<const int32_t*>(spec->bitRev);
    if (order < kBlockedFrom) {
        if (src == dst) {
            BVK_FFT_MEMBER(fftBitRevInPlace)(dst, n, table);
#if BVK_FFT_IS_SSE2
        } else if (order >= 17) {
            copyPoints(src, dst, n);
            BVK_FFT_MEMBER(fftBitRevInPlace)(dst, n, table);
#endif
        } else {
            BVK_FFT_MEMBER(fftBitRevCopy)(src, dst, n, table);
        }
        return;
    }
    if (src == dst) {
        blockedInPlace(dst, n, table, work);
    } else if (order < kDirectBelow) {
        blockedCopy(src, dst, n, table, work);
    } else {
        copyPoints(src, dst, n);
        blockedInPlace(dst, n, table, work);
    }
}

typedef void (*PassFn)(double*, const double*, uint32_t, int32_t, const double*);

template <bool Fwd>
void level(const FftRealSpec* spec, double* data, int32_t order, int32_t lvl, uint8_t* workBytes) {
    double* work = reinterpret_cast<double*>(workBytes);
    const LargeSplit sp = largeSplit(order);
    const int32_t s = order - sp.outer;
    const int64_t rowLen = int64_t(1) << s;
    const int64_t rows = int64_t(1) << sp.outer;
    const int32_t cols = int32_t(1) << (sp.blockOrder - sp.outer);
    const bool scale = (Fwd ? spec->scaleForward : spec->scaleInverse) != 0;

    // Rows.
    for (int64_t k = 0; k < rows; ++k) {
        double* row = data + 2 * k * rowLen;
        if (s <= kRowsInCacheTop) {
            if (Fwd)
                BVK_FFT_MEMBER(fftComplexFwdCore)(row, rowLen, spec->twiddles, work, 0);
            else
                BVK_FFT_MEMBER(fftComplexInvCore)(row, rowLen, spec->twiddles, work, 0);
            if (scale) BVK_FFT_MEMBER(fftScaleInPlace)(row, int32_t(2 * rowLen), spec->factor);
        } else if (Fwd) {
            BVK_FFT_MEMBER(fftComplexFwdLargeBlock)(spec, row, s, lvl + 1, workBytes);
        } else {
            BVK_FFT_MEMBER(fftComplexInvLargeBlock)(spec, row, s, lvl + 1, workBytes);
        }
    }

    // Passes of the level: radix 4 while 2, 4 or 6 stages remain, else radix 8.
    int32_t radices[4];
    int32_t passes = 0;
    for (int32_t left = sp.outer; left > 0;) {
        int32_t r = (left == 2 || left == 4 || left == 6) ? 4 : 8;
        radices[passes++] = r;
        left -= r == 8 ? 3 : 2;
    }
    const PassFn radix8 = Fwd ? BVK_FFT_MEMBER(fftRadix8PassFwd) : BVK_FFT_MEMBER(fftRadix8PassInv);
    const PassFn radix4 = Fwd ? BVK_FFT_MEMBER(fftRadix4PassFwd) : BVK_FFT_MEMBER(fftRadix4PassInv);

    // Column blocks; the twiddle records of consecutive blocks follow one another.
    const double* t = spec->levelTables[lvl];
    const int32_t interleave = lvl == 0 ? 1 : 0;
    for (int64_t col0 = 0; col0 < rowLen; col0 += cols) {
        BVK_FFT_MEMBER(fftBlockGather)(data + 2 * col0, work, rowLen, rows, cols);
        int64_t count = cols;
        int64_t groups = rows;
        for (int32_t i = 0; i < passes; ++i) {
            const int32_t r = radices[i];
            groups /= r;
            if (r == 8) {
                radix8(work, work, uint32_t(count), int32_t(groups), t);
                t += 14 * count;
            } else {
                radix4(work, work, uint32_t(count), int32_t(groups), t);
                t += (groups > 1 ? 6 : 2) * count;
            }
            count *= r;
        }
        BVK_FFT_MEMBER(fftBlockScatter)(data + 2 * col0, work, rowLen, rows, cols, interleave);
    }
}

}  // namespace
}  // namespace BVK_FFT_VARIANT_NS

using namespace BVK_FFT_VARIANT_NS;

void BVK_FFT_MEMBER(fftComplexFwdLarge)(const FftRealSpec* spec, const double* src, double* dst,
                                        int32_t order, uint8_t* work) {
    bitReverse(spec, src, dst, order, reinterpret_cast<double*>(work));
    level<true>(spec, dst, order, 0, work);
}

void BVK_FFT_MEMBER(fftComplexInvLarge)(const FftRealSpec* spec, const double* src, double* dst,
                                        int32_t order, uint8_t* work) {
    bitReverse(spec, src, dst, order, reinterpret_cast<double*>(work));
    level<false>(spec, dst, order, 0, work);
}

void BVK_FFT_MEMBER(fftComplexFwdLargeBlock)(const FftRealSpec* spec, double* data, int32_t order,
                                             int32_t lvl, uint8_t* work) {
    level<true>(spec, data, order, lvl, work);
}

void BVK_FFT_MEMBER(fftComplexInvLargeBlock)(const FftRealSpec* spec, double* data, int32_t order,
                                             int32_t lvl, uint8_t* work) {
    level<false>(spec, data, order, lvl, work);
}
