// Processor detection, variant choice, cache size, aligned allocation and the dispatch of
// the public operations, on synthetic processors.
#include "fft/FftTestCpu.h"

#include "FFT/FftDispatch.h"
#include "FFT/FftProducts.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

class DspCpuTest : public ::testing::Test {
protected:
    void TearDown() override { FakeCpu::uninstall(); }
};

struct ChoiceCase {
    const char* name;
    FakeCpu (*make)();
    DspCpuFeatures detected;
    DspCpuVariant variant;
    DspCpuFeatures enabled;
    DspStatus status;
};

FakeCpu avxOsOff() { return avxLike(0x1); }
FakeCpu avxOsOn() { return avxLike(0x7); }
FakeCpu noSse3Intel() { return noSse3("GenuineIntel"); }
FakeCpu noSse3Other() { return noSse3("AuthenticAMD"); }
FakeCpu ssse3WithMovbe() {
    FakeCpu c = core2Like();
    c.leaf(1, 0x000106C2, 0, 0x0040E3BD, baseEdx);
    return c;
}

TEST_F(DspCpuTest, AutomaticChoiceFromProcessorRegisters) {
    const ChoiceCase cases[] = {
        {"core2", core2Like, 0x1F, dspVariantSsse3, 0x1F, dspStsOk},
        {"penryn", penrynLike, 0x5F, dspVariantSse41, 0x5F, dspStsOk},
        {"avx-os-state-off", avxOsOff, 0xDDF, dspVariantSse41, 0xCDF, dspStsOk},
        {"avx-os-state-on", avxOsOn, 0xFDF, dspVariantAvx, 0xFDF, dspStsOk},
        {"ssse3-movbe", ssse3WithMovbe, 0x3F, dspVariantSsse3, 0x1F, dspStsOk},
        {"no-sse3-intel", noSse3Intel, 0x7, dspVariantSse2, 0x7, dspStsCpuNotSupported},
        {"no-sse3-other-vendor", noSse3Other, 0x7, dspVariantSse2, 0x7, dspStsNotIntelCpu},
        {"other-vendor-avx2", otherVendorAvx2, 0xEFFF, dspVariantAvx, 0x6FDF, dspStsNotIntelCpu},
    };
    for (const ChoiceCase& c : cases) {
        SCOPED_TRACE(c.name);
        FakeCpu cpu = c.make();
        cpu.install();
        EXPECT_EQ(dspCurrentVariant(), dspVariantSse2);
        EXPECT_EQ(dspInit(), c.status);
        EXPECT_EQ(dspCurrentVariant(), c.variant);
        EXPECT_EQ(dspGetEnabledFeatures(), c.enabled);
        DspCpuFeatures f = 0;
        EXPECT_EQ(dspGetCpuFeatures(&f, nullptr), dspStsOk);
        EXPECT_EQ(f, c.detected);
    }
}

TEST_F(DspCpuTest, OsStateIsReadOnlyWhenOsxsaveAndAvxAreBothSet) {
    FakeCpu withBoth = avxLike(0x7);
    withBoth.install();
    EXPECT_EQ(dspOsSupportsAvx(), 1);
    dspInit();
    EXPECT_GT(withBoth.xgetbvCalls, 0);

    FakeCpu noOsxsave = avxLike(0x7);
    noOsxsave.leaf(1, 0x000206A7, 0, 0x1FBAE3FF & ~bit(27), baseEdx);
    noOsxsave.install();
    EXPECT_EQ(dspInit(), dspStsOk);
    EXPECT_EQ(noOsxsave.xgetbvCalls, 0);
    EXPECT_EQ(dspCurrentVariant(), dspVariantSse41);
    EXPECT_EQ(dspOsSupportsAvx(), 0);

    FakeCpu onlySse = avxLike(0x3);  // AVX state not saved
    onlySse.install();
    EXPECT_EQ(dspOsSupportsAvx(), 0);
}

TEST_F(DspCpuTest, FeatureBitsOfOtherLeaves) {
    // Family 0xB reads leaf 0x20000001; other families never do.
    FakeCpu famB = noSse3("GenuineIntel");
    famB.leaf(1, 0x00000B10, 0, 0, baseEdx).leaf(0x20000001, 0, 0, 0, bit(1));
    famB.install();
    DspCpuFeatures f = 0;
    ASSERT_EQ(dspGetCpuFeatures(&f, nullptr), dspStsOk);
    EXPECT_EQ(f, 0x1007u);

    FakeCpu famBWithout = famB;
    famBWithout.leaf(0x20000001, 0, 0, 0, bit(0));
    famBWithout.install();
    ASSERT_EQ(dspGetCpuFeatures(&f, nullptr), dspStsOk);
    EXPECT_EQ(f, 0x7u);

    FakeCpu core2 = core2Like();
    core2.install();
    ASSERT_EQ(dspGetCpuFeatures(&f, nullptr), dspStsOk);
    EXPECT_EQ(core2.count(0x20000001), 0);

    // The AVX2 group needs FMA and all three leaf-7 bits.
    FakeCpu partial = otherVendorAvx2();
    partial.leaf(7, 0, bit(3) | bit(5), 0, 0);
    partial.install();
    ASSERT_EQ(dspGetCpuFeatures(&f, nullptr), dspStsOk);
    EXPECT_EQ(f, 0x6FFFu);
}

TEST_F(DspCpuTest, DetectionIsCachedAndFailureFallsBackToSse2) {
    FakeCpu core2 = core2Like();
    core2.install();
    DspCpuFeatures f = 0;
    ASSERT_EQ(dspGetCpuFeatures(&f, nullptr), dspStsOk);
    const int leaf1 = core2.count(1);
    ASSERT_EQ(dspGetCpuFeatures(&f, nullptr), dspStsOk);
    EXPECT_EQ(core2.count(1), leaf1);
    EXPECT_EQ(dspGetCpuFeatures(nullptr, nullptr), dspStsNullPtrErr);

    FakeCpu mute;
    mute.vendor("GenuineIntel", 0);
    mute.install();
    EXPECT_EQ(dspGetCpuFeatures(&f, nullptr), dspStsCpuNotSupported);
    dspInitForCpu(70);  // leaves a forced variant behind
    dspResetCpuState();
    EXPECT_EQ(dspInitCpuDispatch(), dspStsCpuNotSupported);
    EXPECT_EQ(dspCurrentVariant(), dspVariantSse2);
    EXPECT_EQ(dspGetEnabledFeatures(), 0x7u);
}

TEST_F(DspCpuTest, RegistersOfLeafOneOrOfARequestedLeaf) {
    FakeCpu core2 = core2Like();
    core2.install();
    DspCpuFeatures f = 0;
    uint32_t regs[4] = {};
    ASSERT_EQ(dspGetCpuFeatures(&f, regs), dspStsOk);
    EXPECT_EQ(regs[0], 0x000006F6u);
    EXPECT_EQ(regs[2], 0x0000E3BDu);
    EXPECT_EQ(f, 0x1Fu);

    std::memcpy(&f, "getinfoa", 8);
    uint32_t leaf4[4] = {4, 0, 2, 0};
    ASSERT_EQ(dspGetCpuFeatures(&f, leaf4), dspStsOk);
    EXPECT_EQ(f, 0x1Fu);
    EXPECT_EQ(leaf4[0] & 0x1F, 3u);  // the unified cache record of subleaf 2
    EXPECT_EQ(leaf4[2], 4095u);

    // Without a register array the text is just a value to overwrite.
    std::memcpy(&f, "getinfoa", 8);
    ASSERT_EQ(dspGetCpuFeatures(&f, nullptr), dspStsOk);
    EXPECT_EQ(f, 0x1Fu);
}

struct ForcedCase {
    int32_t code;
    DspCpuVariant variant;
    DspCpuFeatures enabled;
    DspStatus status;
    bool published;
};

TEST_F(DspCpuTest, ForcedChoiceByProcessorCode) {
    const DspCpuVariant keep = dspVariantSse2;
    const DspCpuFeatures keepMask = 0x7;
    const ForcedCase cases[] = {
        {0, dspVariantSse3, 0xF, 0, true},     {32, dspVariantSse3, 0xF, 0, true},
        {66, dspVariantSse3, 0xF, 0, true},    {33, dspVariantSsse3, 0x1F, 0, true},
        {34, dspVariantSsse3, 0x1F, 0, true},  {36, dspVariantSsse3, 0x1F, 0, true},
        {67, dspVariantSsse3, 0x1F, 0, true},  {35, dspVariantSse41, 0x5F, 0, true},
        {68, dspVariantSse41, 0x5F, 0, true},  {37, dspVariantSse41, 0xDF, 0, true},
        {69, dspVariantSse41, 0xDF, 0, true},  {38, dspVariantSse41, 0xCDF, 0, true},
        {71, dspVariantSse41, 0xCDF, 0, true}, {70, dspVariantAvx, 0xFDF, 0, true},
        {73, dspVariantAvx, 0xFDF, 0, true},   {74, dspVariantAvx, 0xFDF, 0, true},
        {1, keep, keepMask, 36, true},         {5, keep, keepMask, 36, true},
        {11, keep, keepMask, 36, true},        {64, keep, keepMask, 36, true},
        {65, keep, keepMask, 36, true},        {96, keep, keepMask, 36, true},
        {12, keep, keepMask, 21, false},       {31, keep, keepMask, 21, false},
        {72, keep, keepMask, 21, false},       {97, keep, keepMask, 21, false},
        {200, keep, keepMask, 21, false},      {-2, keep, keepMask, 21, false},
    };
    FakeCpu core2 = core2Like();
    for (const ForcedCase& c : cases) {
        SCOPED_TRACE(c.code);
        core2.install();
        EXPECT_EQ(dspInitForCpu(c.code), c.status);
        EXPECT_EQ(dspCurrentVariant(), c.variant);
        EXPECT_EQ(dspGetEnabledFeatures(), c.enabled);
        DspCpuFeatures f = 0;
        ASSERT_EQ(dspGetCpuFeatures(&f, nullptr), dspStsOk);
        EXPECT_EQ(f, c.published ? c.enabled : 0x1Fu);
    }

    // A forced processor is what the automatic choice sees afterwards.
    core2.install();
    EXPECT_EQ(dspInitForCpu(70), dspStsOk);
    EXPECT_EQ(dspInitForCpu(12), dspStsUnknownCpuCode);
    EXPECT_EQ(dspCurrentVariant(), dspVariantAvx);
    EXPECT_EQ(dspInitForCpu(-1), dspStsOk);
    EXPECT_EQ(dspCurrentVariant(), dspVariantAvx);
    EXPECT_EQ(dspGetEnabledFeatures(), 0xFDFu);
}

TEST_F(DspCpuTest, EnabledFeatureMask) {
    EXPECT_EQ(dspGetEnabledFeatures(), 0x7u);
    EXPECT_EQ(dspSetEnabledFeatures(0x5F), 1);
    EXPECT_EQ(dspHasEnabledFeatures(0x44), 1);
    EXPECT_EQ(dspHasEnabledFeatures(0x84), 0);
    EXPECT_EQ(dspEnableFeatures(0xF), 0);
    EXPECT_EQ(dspGetEnabledFeatures(), 0xFu);
    FakeCpu core2 = core2Like();
    core2.install();
    dspSetEnabledFeatures(0x3);
    dspPublishEnabledFeatures();
    DspCpuFeatures f = 0;
    dspGetCpuFeatures(&f, nullptr);
    EXPECT_EQ(f, 0x3u);
    EXPECT_EQ(core2.count(1), 0);
}

struct CacheCase {
    const char* name;
    FakeCpu cpu;
    DspStatus status;
    uint32_t bytes;
};

FakeCpu withLeaf2(uint32_t maxLeaf, uint32_t eax, uint32_t ebx, uint32_t ecx, uint32_t edx) {
    FakeCpu c;
    c.vendor("GenuineIntel", maxLeaf).leaf(1, 0xF29, 0, 0, baseEdx).leaf(2, eax, ebx, ecx, edx);
    return c;
}

TEST_F(DspCpuTest, CacheSizeFromLeafFourOrDescriptors) {
    FakeCpu instructionOnly = core2Like();
    instructionOnly.cache(0, 2, 8, 64, 64).leaf(4, 0, 0, 0, 0, 1);
    FakeCpu overflowing = core2Like();  // 1024 x 64 x 4096 x 1024 wraps to 0 in 32 bits
    overflowing.cache(2, 3, 1024, 4096, 1024).leaf(4, 0, 0, 0, 0, 3);
    const CacheCase cases[] = {
        {"core2", core2Like(), dspStsOk, 4u << 20},
        {"penryn", penrynLike(), dspStsOk, 6u << 20},
        {"avx", avxLike(7), dspStsOk, 8u << 20},
        {"instruction-caches-only", instructionOnly, dspStsNoCacheSize, 0},
        {"wrapping-product-ignored", overflowing, dspStsOk, 32u << 10},
        {"leaf2-256k", withLeaf2(2, 0x665B5001, 0, 0, 0x007A7000), dspStsOk, 256u << 10},
        {"leaf2-largest-listed", withLeaf2(3, 0x00000001, 0x0000497D, 0, 0x3E000000), dspStsOk,
         4u << 20},
        {"leaf2-ebx", withLeaf2(2, 0x00000001, 0x0000EC00, 0, 0x00000022), dspStsOk, 24u << 20},
        {"leaf2-ebx-bit31-ignored", withLeaf2(2, 0x00000001, 0x8000EC00, 0, 0x00000022),
         dspStsOk, 512u << 10},
        {"leaf2-eax-bit31-ignored", withLeaf2(2, 0x80EC0001, 0, 0, 0x00000022), dspStsOk,
         512u << 10},
        {"leaf2-count-not-one", withLeaf2(2, 0x00EC0002, 0, 0, 0), dspStsNoCacheSize, 0},
        {"leaf2-nothing-listed", withLeaf2(2, 0x00B0B101, 0xF0, 0, 0), dspStsNoCacheSize, 0},
        {"max-leaf-1", withLeaf2(1, 0x00EC0001, 0, 0, 0), dspStsCpuNotSupported, 0},
        {"other-vendor", otherVendorAvx2(), dspStsCpuNotSupported, 0},
    };
    for (const CacheCase& c : cases) {
        SCOPED_TRACE(c.name);
        FakeCpu cpu = c.cpu;
        cpu.install();
        EXPECT_EQ(dspCacheSize(nullptr), dspStsNullPtrErr);
        uint32_t bytes = 12345;
        EXPECT_EQ(dspCacheSize(&bytes), c.status);
        EXPECT_EQ(bytes, c.bytes);
        // Later calls repeat the first result without asking the processor again.
        const int asked = cpu.count(0) + cpu.count(2) + cpu.count(4);
        FakeCpu other = penrynLike();
        fakeCpuCurrent() = &other;
        bytes = 12345;
        EXPECT_EQ(dspCacheSize(&bytes), c.status);
        EXPECT_EQ(bytes, c.bytes);
        EXPECT_EQ(other.queries.size(), 0u);
        fakeCpuCurrent() = &cpu;
        EXPECT_EQ(cpu.count(0) + cpu.count(2) + cpu.count(4), asked);
    }
}

TEST_F(DspCpuTest, KernelCacheTableIsTheLargeRowsOfTheCacheSizeTable) {
    int rows = 0;
    for (; dspCacheDescriptors.rows[rows][0] != 0; ++rows) {
        const uint8_t code = dspCacheDescriptors.rows[rows][1];
        EXPECT_EQ(dspCacheDescriptors.rows[rows][0], dspCacheSizeTable[rows].descriptor);
        EXPECT_EQ(static_cast<int64_t>(code >> 4) << ((code & 15) + 18),
                  dspCacheSizeTable[rows].bytes);
    }
    EXPECT_EQ(rows, 43);
    int all = 0;
    while (dspCacheSizeTable[all].descriptor != 0) {
        if (all > 0) {
            EXPECT_LE(dspCacheSizeTable[all].bytes, dspCacheSizeTable[all - 1].bytes);
        }
        ++all;
    }
    EXPECT_EQ(all, 55);
    EXPECT_LT(dspCacheSizeTable[43].bytes, 512 << 10);
}

TEST_F(DspCpuTest, KernelCacheSizeAndSharing) {
    FakeCpu core2 = core2Like();
    core2.install();
    EXPECT_EQ(dspKernelCacheSize(), 4u << 20);
    EXPECT_EQ(dspKernelCacheSize(), 4u << 20);
    EXPECT_EQ(core2.count(2), 2);  // asked afresh on every call
    EXPECT_EQ(dspKernelCacheSharing(), 2u);

    FakeCpu smallOnly = withLeaf2(3, 0x003D0001, 0, 0, 0);  // 384 KB is below the table
    smallOnly.install();
    EXPECT_EQ(dspKernelCacheSize(), 0u);
    EXPECT_EQ(dspKernelCacheSharing(), 1u);

    FakeCpu other = otherVendorAvx2();
    other.leaf(2, 0x00EC0001, 0, 0, 0);
    other.install();
    EXPECT_EQ(dspKernelCacheSize(), 0u);
    EXPECT_EQ(other.count(2), 0);
}

// ---------------------------------------------------------------------------------------
// Aligned allocation

int allocCalls = 0;
size_t lastRequest = 0;
void* lastRaw = nullptr;
void* lastFreed = nullptr;
bool failAlloc = false;

void* countingAlloc(size_t n) {
    ++allocCalls;
    lastRequest = n;
    lastRaw = failAlloc ? nullptr : std::malloc(n);
    return lastRaw;
}
void countingFree(void* p) {
    lastFreed = p;
    std::free(p);
}

TEST_F(DspCpuTest, MallocAlignsTo64AndFreesTheRawBlock) {
    dspSetAllocHooks(countingAlloc, countingFree);
    EXPECT_EQ(dspMalloc(0), nullptr);
    EXPECT_EQ(dspMalloc(-5), nullptr);
    EXPECT_EQ(allocCalls, 0);
    std::vector<void*> blocks;
    for (int32_t n : {1, 7, 8, 63, 64, 65, 100, 4096, 100000}) {
        void* p = dspMalloc(n);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 64, 0u) << n;
        EXPECT_EQ(lastRequest, static_cast<size_t>(n) + 72);
        const uintptr_t raw = reinterpret_cast<uintptr_t>(lastRaw);
        EXPECT_GE(reinterpret_cast<uintptr_t>(p), raw + 8);
        EXPECT_LE(reinterpret_cast<uintptr_t>(p) + n, raw + n + 72);
        std::memset(p, 0x5A, static_cast<size_t>(n));
        dspFree(p);
        EXPECT_EQ(lastFreed, lastRaw);
    }
    lastFreed = nullptr;
    dspFree(nullptr);
    EXPECT_EQ(lastFreed, nullptr);
    failAlloc = true;
    EXPECT_EQ(dspMalloc(10), nullptr);
    failAlloc = false;
    dspSetAllocHooks(nullptr, nullptr);
    void* p = dspMalloc(1);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 64, 0u);
    dspFree(p);
}

// ---------------------------------------------------------------------------------------
// Dispatch

TEST_F(DspCpuTest, RowsHoldTheMembersByVariant) {
    const DspAddProductFn addRow[] = {fftAddProductSse2, fftAddProductSse2, fftAddProductSsse3,
                                      fftAddProductSse4, fftAddProductAvx};
    const DspMulPackedFn mulRow[] = {fftMulPackedSse2, fftMulPackedSse2, fftMulPackedSsse3,
                                     fftMulPackedSse4, fftMulPackedAvx};
    for (int v = 0; v < 5; ++v) {
        EXPECT_EQ(dspRowFftAddProduct[v], addRow[v]) << v;
        EXPECT_EQ(dspRowFftMulPacked[v], mulRow[v]) << v;
    }
    EXPECT_EQ(dspDispatchTable.fftAddProduct, dspRowFftAddProduct);
    EXPECT_EQ(dspDispatchTable.fftMulPacked, dspRowFftMulPacked);
}

// Operands where the SSE and AVX accumulations round differently.
struct Operands {
    double a[2], b[2], d[2];
};

Operands roundingWitness() {
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (;;) {
        Operands o{{u(rng), u(rng)}, {u(rng), u(rng)}, {u(rng), u(rng)}};
        const double sse = (o.a[0] * o.b[0] + o.d[0]) - o.a[1] * o.b[1];
        const double avx = (o.a[0] * o.b[0] - o.a[1] * o.b[1]) + o.d[0];
        if (sse != avx)
            return o;
    }
}

double accumulateThroughStub(const Operands& o) {
    double d[2] = {o.d[0], o.d[1]};
    EXPECT_EQ(fftAddProduct(o.a, o.b, d, 1), dspStsOk);
    return d[0];
}

TEST_F(DspCpuTest, StubsReachTheMemberOfTheCurrentVariant) {
    const Operands o = roundingWitness();
    const double sse = (o.a[0] * o.b[0] + o.d[0]) - o.a[1] * o.b[1];
    const double avx = (o.a[0] * o.b[0] - o.a[1] * o.b[1]) + o.d[0];
    dspResetCpuState();
    EXPECT_EQ(accumulateThroughStub(o), sse);  // before the start: the Sse2 member
    if (!__builtin_cpu_supports("avx"))
        GTEST_SKIP() << "this processor has no AVX";
    FakeCpu other = otherVendorAvx2();
    other.install();
    EXPECT_EQ(dspInit(), dspStsNotIntelCpu);
    EXPECT_EQ(accumulateThroughStub(o), avx);
    EXPECT_EQ(dspInitForCpu(38), dspStsOk);
    EXPECT_EQ(accumulateThroughStub(o), sse);
    EXPECT_EQ(dspInitForCpu(74), dspStsOk);
    EXPECT_EQ(accumulateThroughStub(o), avx);
    double a[4] = {2, 3, 1, 1}, b[4] = {5, 7, 2, -1}, c[4];
    EXPECT_EQ(fftMulPacked(a, b, c, 4), dspStsOk);
    EXPECT_EQ(c[0], 10.0);
    EXPECT_EQ(c[1], 21.0);
}

TEST_F(DspCpuTest, ThisProcessorGetsAVariantItCanRun) {
    const DspStatus status = dspInit();
    EXPECT_TRUE(status == dspStsOk || status == dspStsNotIntelCpu || status == dspStsCpuNotSupported)
        << status;
    const DspCpuVariant v = dspCurrentVariant();
    EXPECT_TRUE(v < dspVariantAvx || __builtin_cpu_supports("avx"));
    EXPECT_TRUE(v < dspVariantSse41 || __builtin_cpu_supports("sse4.1"));
    EXPECT_TRUE(v < dspVariantSsse3 || __builtin_cpu_supports("ssse3"));
    EXPECT_EQ(status == dspStsNotIntelCpu, !__builtin_cpu_is("intel"));
}

}  // namespace
