// Bit reversal and block transposition of the cache-blocked FFT: every reversal routine
// against the plain permutation (point i to position rev(i)), aligned and 8 bytes off,
// the block reversal by its swap list, the gather and scatter copies, and the blocked
// procedure (partner blocks through two block buffers) built from them with the set-up's
// blocked table.
#include "fft_large_reference.h"

#include <gtest/gtest.h>

namespace {

using fftlarge::LargeVariant;

int64_t rev(int64_t i, int bits) {
    int64_t r = 0;
    for (int b = 0; b < bits; ++b)
        if (i & (int64_t(1) << b)) r |= int64_t(1) << (bits - 1 - b);
    return r;
}

int log2Of(int64_t n) {
    int b = 0;
    while ((int64_t(1) << b) < n) ++b;
    return b;
}

// Distinct, recognisable points: point i = (i, -i - 0.5).
std::vector<double> indexPoints(int64_t n) {
    std::vector<double> v(2 * size_t(n));
    for (int64_t i = 0; i < n; ++i) {
        v[2 * i] = double(i);
        v[2 * i + 1] = -double(i) - 0.5;
    }
    return v;
}

// Position of the first point whose value is not that of the reversed index.
int64_t firstMisplaced(const double* d, int64_t n) {
    int bits = log2Of(n);
    for (int64_t i = 0; i < n; ++i) {
        int64_t s = rev(i, bits);
        if (d[2 * i] != double(s) || d[2 * i + 1] != -double(s) - 0.5) return i;
    }
    return -1;
}

// The set-up's index table for 2^m points.
std::vector<int32_t> indexTable(int m) {
    std::vector<int32_t> t((size_t(1) << m) / 4 + 1 + 16);
    fftInitBitRevTableSse2(m, reinterpret_cast<uint32_t*>(t.data()));
    return t;
}

TEST(FftLargeBitRev, InPlaceAndCopyGiveThePlainPermutation) {
    // 8: fixed moves; 16: one set that is its own partner; 65,536 and 131,072: the two
    // traversals of the copy.
    for (const LargeVariant& v : fftlarge::variants()) {
        if (!fftlarge::runnable(v)) continue;
        for (int m : {3, 4, 6, 10, 16, 17}) {
            const int64_t n = int64_t(1) << m;
            std::vector<int32_t> table = indexTable(m);
            std::vector<double> src = indexPoints(n);
            for (size_t offset : {size_t(0), size_t(8)}) {
                SCOPED_TRACE(v.name + " n " + std::to_string(n) + " offset " + std::to_string(offset));
                fftlarge::Bytes a(16 * size_t(n), offset), b(16 * size_t(n), offset);
                std::memcpy(a.data(), src.data(), 16 * size_t(n));
                v.bitRevInPlace(a.doubles(), n, table.data());
                EXPECT_EQ(firstMisplaced(a.doubles(), n), -1);

                std::memcpy(a.data(), src.data(), 16 * size_t(n));
                v.bitRevCopy(a.doubles(), b.doubles(), n, table.data());
                EXPECT_EQ(firstMisplaced(b.doubles(), n), -1);
                EXPECT_TRUE(fftref::sameBits(a.doubles(), src.data(), 2 * size_t(n)));
            }
        }
    }
}

TEST(FftLargeBitRev, BlockBySwapList) {
    for (const LargeVariant& v : fftlarge::variants()) {
        if (!fftlarge::runnable(v)) continue;
        // 10 and 12 bits: the 32 x 32 and 64 x 64 blocks; 2 bits: only index 0 (the
        // separating 0) exchanges points 1 and 2.
        for (int bits : {2, 4, 10, 12}) {
            SCOPED_TRACE(v.name + " bits " + std::to_string(bits));
            const int64_t n = int64_t(1) << bits;
            std::vector<int32_t> list((size_t(1) << (bits - 2)) + 1 + 16);
            fftInitBitRevSwapListSse2(bits, list.data());
            std::vector<double> src = indexPoints(n);
            for (size_t offset : {size_t(0), size_t(8)}) {
                fftlarge::Bytes a(16 * size_t(n), offset);
                std::memcpy(a.data(), src.data(), 16 * size_t(n));
                v.bitRevBlock(a.doubles(), n, list.data());
                EXPECT_EQ(firstMisplaced(a.doubles(), n), -1) << offset;
            }
        }
        // Fewer than 4 points: nothing happens.
        int32_t list[2] = {0, 0};
        std::vector<double> two = indexPoints(2), copy = two;
        v.bitRevBlock(two.data(), 2, list);
        EXPECT_TRUE(fftref::sameBits(two.data(), copy.data(), 4));
    }
}

TEST(FftLargeBitRev, GatherAndScatter) {
    for (const LargeVariant& v : fftlarge::variants()) {
        if (!fftlarge::runnable(v)) continue;
        SCOPED_TRACE(v.name);
        const int64_t stride = 200, rows = 5;
        const int32_t cols = 16;
        std::vector<double> arr = fftref::randomData(2 * size_t(stride * rows), 9);
        for (size_t offset : {size_t(0), size_t(8)}) {
            fftlarge::Bytes src(16 * size_t(stride * rows), offset), block(16 * size_t(rows * cols));
            std::memcpy(src.data(), arr.data(), arr.size() * 8);
            double* s = src.doubles() + 2 * 24;  // columns 24 .. 39
            v.gather(s, block.doubles(), stride, rows, cols);
            for (int64_t r = 0; r < rows; ++r)
                ASSERT_TRUE(fftref::sameBits(block.doubles() + 2 * r * cols, s + 2 * r * stride, 2 * cols));

            // Plain scatter back into a cleared array: the same bytes, nothing else written.
            fftlarge::Bytes dst(16 * size_t(stride * rows), offset);
            std::memset(dst.data(), 0, 16 * size_t(stride * rows));
            double* d = dst.doubles() + 2 * 24;
            v.scatter(d, block.doubles(), stride, rows, cols, 0);
            for (int64_t r = 0; r < rows; ++r) {
                ASSERT_TRUE(fftref::sameBits(d + 2 * r * stride, s + 2 * r * stride, 2 * cols));
                EXPECT_EQ(d[2 * r * stride - 1], 0.0);
                EXPECT_EQ(d[2 * r * stride + 2 * cols], 0.0);
            }

            // Interleaving scatter: each split group (re... then im...) becomes points.
            v.scatter(d, block.doubles(), stride, rows, cols, 1);
            const int lane = v.lane;
            for (int64_t r = 0; r < rows; ++r) {
                const double* b = block.doubles() + 2 * r * cols;
                for (int32_t c = 0; c < cols; ++c) {
                    int32_t g = c - c % lane;
                    ASSERT_EQ(d[2 * r * stride + 2 * c], b[2 * g + c % lane]);
                    ASSERT_EQ(d[2 * r * stride + 2 * c + 1], b[2 * g + lane + c % lane]);
                }
            }
        }
    }
}

// The blocked procedures of the drivers, composed here from the members and the set-up's
// blocked table: in place, partner blocks exchanged through the two block buffers (blocks
// with k = rev(k) reversed where they are); out of place, each destination block from its
// partner in the source.
TEST(FftLargeBitRev, BlockedReversalThroughTheWorkBuffer) {
    for (const LargeVariant& v : fftlarge::variants()) {
        if (!fftlarge::runnable(v)) continue;
        const int b = v.name == "Sse2" ? 6 : 5;
        for (int m : {2 * b, 2 * b + 3, 18}) {
            SCOPED_TRACE(v.name + " order " + std::to_string(m));
            const int64_t n = int64_t(1) << m, side = int64_t(1) << b, nb = n / (side * side);
            std::vector<int32_t> table(size_t(nb) + (size_t(1) << (2 * b - 2)) + 1 + 32);
            fftInitBitRevBlockTableSse2(m, b, table.data());
            const int32_t* swaps = table.data() + nb;
            std::vector<double> src = indexPoints(n);
            fftlarge::Bytes work(2 * 16 * size_t(side * side));
            double* w0 = work.doubles();
            double* w1 = w0 + 2 * side * side;

            fftlarge::Bytes a(16 * size_t(n), 8);
            std::memcpy(a.data(), src.data(), 16 * size_t(n));
            double* d = a.doubles();
            int selfs = 0;
            for (int64_t k = 0; k < nb; ++k) {
                int64_t own = k * side, partner = table[size_t(k)];
                if (partner < own) continue;
                v.gather(d + 2 * own, w0, n / side, side, int32_t(side));
                v.bitRevBlock(w0, side * side, swaps);
                if (partner == own) {
                    ++selfs;
                    v.scatter(d + 2 * own, w0, n / side, side, int32_t(side), 0);
                    continue;
                }
                v.gather(d + 2 * partner, w1, n / side, side, int32_t(side));
                v.bitRevBlock(w1, side * side, swaps);
                v.scatter(d + 2 * partner, w0, n / side, side, int32_t(side), 0);
                v.scatter(d + 2 * own, w1, n / side, side, int32_t(side), 0);
            }
            EXPECT_EQ(firstMisplaced(d, n), -1);
            EXPECT_GE(selfs, 1);

            fftlarge::Bytes c(16 * size_t(n), 8);
            for (int64_t k = 0; k < nb; ++k) {
                v.gather(src.data() + 2 * int64_t(table[size_t(k)]), w0, n / side, side, int32_t(side));
                v.bitRevBlock(w0, side * side, swaps);
                v.scatter(c.doubles() + 2 * k * side, w0, n / side, side, int32_t(side), 0);
            }
            EXPECT_EQ(firstMisplaced(c.doubles(), n), -1);
        }
    }
}

}  // namespace
