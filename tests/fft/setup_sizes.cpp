// Real transform set-up: reported sizes for every order and variant, argument checks and
// their order, and the dispatched entries.
#include "FFT/FftDispatch.h"
#include "FFT/FftRealSetup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

struct SizeVariant {
    const char* name;
    DspRealGetSizeFn getSize;
    bool avx;
    // Thresholds: largest order of the real and of the complex direct kernels, largest
    // order of the in-cache complex transform, blocking size of the split tables.
    int D, C, L, B;
};

const SizeVariant kSizeVariants[] = {
    {"Sse2", fftRealGetSizeSse2, false, 5, 6, 15, 18},
    {"Ssse3", fftRealGetSizeSsse3, false, 5, 6, 17, 17},
    {"Sse4", fftRealGetSizeSse4, false, 5, 6, 17, 19},
    {"Avx", fftRealGetSizeAvx, true, 4, 7, 18, 17},
};

bool runnable(const SizeVariant& v) { return !v.avx || __builtin_cpu_supports("avx"); }

int64_t floor64(int64_t x) { return x & ~int64_t(63); }

// Column bits K and group order Cg of a level of complex order m.
void levelParams(const std::string& v, int m, int* K, int* Cg) {
    if (v == "Sse2") {
        *K = m <= 18 ? 4 : (m <= 20 ? 6 : 8);
        *Cg = m == 15 ? 8 : (m <= 18 ? 10 : (m <= 20 ? 13 : 14));
    } else if (v == "Ssse3") {
        *K = m <= 19 ? 6 : (m == 20 ? 7 : 8);
        *Cg = m <= 19 ? 10 : (m == 20 ? 11 : 13);
    } else if (v == "Sse4") {
        *K = m <= 18 ? 6 : 8;
        *Cg = m <= 18 ? 10 : 13;
    } else {
        *K = m <= 21 ? 4 : 8;
        *Cg = m <= 21 ? 9 : 13;
    }
}

// Cache-blocked part of the record (c) and work (w) for complex order m, without the
// bit-reversal table.
void blockedLevels(const std::string& v, int m, int64_t* c, int64_t* w) {
    int core = v == "Sse2" ? 15 : (v == "Avx" ? 18 : 17);
    int K, Cg;
    levelParams(v, m, &K, &Cg);
    int inner = m - K;
    if (inner < core) {
        *c = floor64(16 * (int64_t(1) << inner) + 79);
        *w = floor64(16 * (int64_t(1) << inner) + 63);
    } else {
        blockedLevels(v, inner, c, w);
    }
    *c += 16 * (int64_t(1) << (m - 1));
    *w = std::max<int64_t>(*w, 16 * (int64_t(1) << Cg));
}

// The three sizes as the transform-size rules state them.
void expectedSizes(const SizeVariant& v, int order, int64_t* spec, int64_t* init, int64_t* work) {
    if (order <= v.D) {
        *spec = 200;
        *init = 0;
        *work = 0;
        return;
    }
    int64_t n = int64_t(1) << order;
    int m = order - 1;
    int64_t c = 0, w = 0;
    if (order <= v.C) {
    } else if (order <= v.L) {
        c = floor64(16 * (int64_t(1) << m) + 79) + floor64(((int64_t(1) << m) & ~3) + 67);
        w = floor64(16 * (int64_t(1) << m) + 63);
    } else {
        blockedLevels(v.name, m, &c, &w);
        int blockFrom = std::string(v.name) == "Sse2" ? 19 : 18;
        int b = std::string(v.name) == "Sse2" ? 6 : 5;
        if (m < blockFrom) {
            c += floor64(((int64_t(1) << m) & ~3) + 67);
        } else {
            c += 4 * (int64_t(1) << (m - 2 * b)) + (b == 6 ? 4160 : 1088);
            w = std::max<int64_t>(w, b == 6 ? 131072 : 32768);
        }
    }
    int64_t s = order < v.B ? floor64(4 * n + 63) : floor64((int64_t(1) << (order - 7)) + 8255);
    *spec = c + 2 * s + 256;
    *init = order >= 11 ? floor64(2 * n + 71) + 64 : 0;
    *work = w > 0 ? w + 64 : 0;
}

TEST(FftSetupSizes, EveryOrderAndFlagOfEveryVariant) {
    const int32_t flags[] = {FftFlagScaleForward, FftFlagScaleInverse, FftFlagScaleSqrt,
                             FftFlagNoScale};
    for (const SizeVariant& v : kSizeVariants) {
        if (!runnable(v)) continue;
        for (int order = 0; order <= 28; ++order) {
            int64_t es, ei, ew;
            expectedSizes(v, order, &es, &ei, &ew);
            for (int32_t flag : flags) {
                int32_t s = -1, i = -1, w = -1;
                ASSERT_EQ(v.getSize(order, flag, 0, &s, &i, &w), dspStsOk) << v.name << " " << order;
                EXPECT_EQ(s, es) << v.name << " order " << order;
                EXPECT_EQ(i, ei) << v.name << " order " << order;
                EXPECT_EQ(w, ew) << v.name << " order " << order;
            }
        }
    }
}

TEST(FftSetupSizes, WorkedExamples) {
    struct Case {
        DspRealGetSizeFn fn;
        bool avx;
        int order;
        int32_t spec, init, work;
    };
    const Case cases[] = {
        {fftRealGetSizeSse2, false, 5, 200, 0, 0},
        {fftRealGetSizeSse2, false, 6, 768, 0, 0},
        {fftRealGetSizeSsse3, false, 6, 768, 0, 0},
        {fftRealGetSizeSse4, false, 6, 768, 0, 0},
        {fftRealGetSizeAvx, true, 6, 768, 0, 0},
        {fftRealGetSizeAvx, true, 4, 200, 0, 0},
        {fftRealGetSizeAvx, true, 5, 512, 0, 0},
        {fftRealGetSizeAvx, true, 7, 1280, 0, 0},
        {fftRealGetSizeSse2, false, 7, 2496, 0, 1088},
        {fftRealGetSizeSse2, false, 11, 34176, 4224, 16448},
        {fftRealGetSizeSsse3, false, 11, 34176, 4224, 16448},
        {fftRealGetSizeSse4, false, 11, 34176, 4224, 16448},
        {fftRealGetSizeAvx, true, 11, 34176, 4224, 16448},
        {fftRealGetSizeSsse3, false, 17, 1132928, 262272, 16 * 65536 + 64},
        {fftRealGetSizeAvx, true, 17, 1132928, 262272, 16 * 65536 + 64},
        {fftRealGetSizeSse4, false, 17, 2163072, 262272, 16 * 65536 + 64},
    };
    for (const Case& c : cases) {
        if (c.avx && !__builtin_cpu_supports("avx")) continue;
        int32_t s = -1, i = -1, w = -1;
        ASSERT_EQ(c.fn(c.order, FftFlagNoScale, 1, &s, &i, &w), dspStsOk);
        EXPECT_EQ(s, c.spec) << "order " << c.order;
        EXPECT_EQ(i, c.init) << "order " << c.order;
        EXPECT_EQ(w, c.work) << "order " << c.order;
    }
    // The AVX variant's first order with a work buffer is 8.
    if (__builtin_cpu_supports("avx")) {
        int32_t s, i, w;
        fftRealGetSizeAvx(7, FftFlagNoScale, 1, &s, &i, &w);
        EXPECT_EQ(w, 0);
        fftRealGetSizeAvx(8, FftFlagNoScale, 1, &s, &i, &w);
        EXPECT_GT(w, 0);
    }
}

TEST(FftSetupSizes, ChecksRunInTheirOrderAndLeaveResultsAlone) {
    for (const SizeVariant& v : kSizeVariants) {
        if (!runnable(v)) continue;
        int32_t s = 7, i = 7, w = 7;
        // Order beyond 30 first, even with null results.
        EXPECT_EQ(v.getSize(31, FftFlagNoScale, 0, nullptr, nullptr, nullptr), dspStsOrderErr);
        EXPECT_EQ(v.getSize(-1, FftFlagNoScale, 0, &s, &i, &w), dspStsOrderErr);
        // Then the result pointers, before the flag and the order limit of 28.
        EXPECT_EQ(v.getSize(29, FftFlagNoScale, 0, nullptr, &i, &w), dspStsNullPtrErr);
        EXPECT_EQ(v.getSize(10, 3, 0, &s, nullptr, &w), dspStsNullPtrErr);
        EXPECT_EQ(v.getSize(10, FftFlagNoScale, 0, &s, &i, nullptr), dspStsNullPtrErr);
        // Then the flag, before the order limit of 28.
        for (int32_t flag : {0, 3, 16, -1})
            EXPECT_EQ(v.getSize(10, flag, 0, &s, &i, &w), dspStsFlagErr) << flag;
        EXPECT_EQ(v.getSize(29, 3, 0, &s, &i, &w), dspStsFlagErr);
        EXPECT_EQ(v.getSize(29, FftFlagNoScale, 0, &s, &i, &w), dspStsOrderErr);
        EXPECT_EQ(v.getSize(30, FftFlagNoScale, 0, &s, &i, &w), dspStsOrderErr);
        EXPECT_EQ(s, 7);
        EXPECT_EQ(i, 7);
        EXPECT_EQ(w, 7);
        // The hint does not matter.
        int32_t s2, i2, w2;
        v.getSize(12, FftFlagNoScale, 0, &s, &i, &w);
        v.getSize(12, FftFlagNoScale, 12345, &s2, &i2, &w2);
        EXPECT_EQ(s, s2);
        EXPECT_EQ(i, i2);
        EXPECT_EQ(w, w2);
    }
}

TEST(FftSetupSizes, LargePathSizes) {
    int32_t t = -1, i = -1, w = -1;
    fftGetSizeLargeSse2(15, &t, &i, &w);
    EXPECT_EQ(t, 32832 + 262144 + 32832);
    EXPECT_EQ(i, 0);
    EXPECT_EQ(w, 32768);
    // Order 16: plain bit-reversal table; order 19: the blocked one (128 coarse entries and
    // the swap list of a 64 x 64 block), work at the floor of 131,072 bytes.
    fftGetSizeLargeSse2(16, &t, &i, &w);
    EXPECT_EQ(t, 65600 + 524288 + 65600);
    EXPECT_EQ(w, 65536);
    fftGetSizeLargeSse2(19, &t, &i, &w);
    EXPECT_EQ(t, 131136 + 4194304 + 512 + 4160);
    EXPECT_EQ(w, 131072);
}

TEST(FftSetupDispatch, RowsHoldTheMembersAndTheStubsFollowTheVariant) {
    EXPECT_EQ(dspRowFftRealGetSize[0], fftRealGetSizeSse2);
    EXPECT_EQ(dspRowFftRealGetSize[1], fftRealGetSizeSse2);
    EXPECT_EQ(dspRowFftRealGetSize[2], fftRealGetSizeSsse3);
    EXPECT_EQ(dspRowFftRealGetSize[3], fftRealGetSizeSse4);
    EXPECT_EQ(dspRowFftRealGetSize[4], fftRealGetSizeAvx);
    EXPECT_EQ(dspRowFftRealInit[0], fftRealInitSse2);
    EXPECT_EQ(dspRowFftRealInit[2], fftRealInitSsse3);
    EXPECT_EQ(dspRowFftRealInit[3], fftRealInitSse4);
    EXPECT_EQ(dspRowFftRealInit[4], fftRealInitAvx);
    EXPECT_EQ(dspDispatchTable.fftRealGetSize, dspRowFftRealGetSize);
    EXPECT_EQ(dspDispatchTable.fftRealInit, dspRowFftRealInit);
    // Before any variant is chosen the SSE2 members answer (order 7: 2,496 bytes there).
    int32_t s, i, w;
    ASSERT_EQ(fftRealGetSize(7, FftFlagNoScale, 1, &s, &i, &w), dspStsOk);
    EXPECT_EQ(s, 2496);
    alignas(64) static uint8_t mem[2496];
    FftRealSpec* spec = nullptr;
    ASSERT_EQ(fftRealInit(&spec, 7, FftFlagNoScale, 1, mem, nullptr), dspStsOk);
    EXPECT_EQ(spec->order, 7);
}

}  // namespace
