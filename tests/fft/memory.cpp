// Zero-fill, copy and scaling primitives of every processor variant: the same bytes for
// every variant, alignment and size, nothing written outside the region, and the
// cache-bypassing paths forced through a synthetic cache size.
#include "fft/FftTestCpu.h"

#include "FFT/FftMemory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <random>
#include <vector>

namespace {

struct MemoryVariant {
    const char* name;
    bool runs;
    DspStatus (*zeroBytes)(uint8_t*, int32_t);
    DspStatus (*zeroDoubles)(double*, int32_t);
    DspStatus (*copyBytes)(const uint8_t*, uint8_t*, int32_t);
    DspStatus (*scaleInPlace)(double*, int32_t, double);
    uint8_t* (*zeroKernel)(uint8_t*, int32_t);
    void (*copyKernel)(const uint8_t*, uint8_t*, int32_t);
    void (*scaleKernel)(double*, int32_t, double);
};

#define MEMORY_VARIANT(S, runs, scaleKernel)                                                  \
    MemoryVariant {                                                                          \
        #S, runs, fftZeroBytes##S, fftZeroDoubles##S, fftCopyBytes##S, fftScaleInPlace##S,    \
            fftZeroBytesKernel##S, fftCopyBytesKernel##S, scaleKernel                         \
    }

const std::vector<MemoryVariant>& variants() {
    static const std::vector<MemoryVariant> all = {
        MEMORY_VARIANT(Sse2, true, fftScaleKernelSse2),
        MEMORY_VARIANT(Ssse3, __builtin_cpu_supports("ssse3") != 0, fftScaleKernelSsse3),
        MEMORY_VARIANT(Sse4, __builtin_cpu_supports("sse4.1") != 0, fftScaleKernelSse4),
        MEMORY_VARIANT(Avx, __builtin_cpu_supports("avx") != 0, nullptr),
    };
    return all;
}

bool avxRuns() { return __builtin_cpu_supports("avx") != 0; }

constexpr uint8_t guardByte = 0xA5;
constexpr size_t margin = 128;

// A 64-byte aligned arena filled with the guard byte; region(offset) is margin + offset
// bytes into it. use() hands out a region and restores the previous one.
struct Arena {
    explicit Arena(size_t bytes) : size(bytes + 2 * margin + 64), guards(size, guardByte) {
        mem = static_cast<uint8_t*>(std::aligned_alloc(64, (size + 63) / 64 * 64));
        std::memset(mem, guardByte, size);
    }
    ~Arena() { std::free(mem); }
    Arena(const Arena&) = delete;
    Arena& operator=(const Arena&) = delete;
    uint8_t* region(size_t offset) { return mem + margin + offset; }
    // Puts the guard bytes back where the last use wrote and hands out a new region.
    uint8_t* use(size_t offset, size_t n) {
        std::memset(mem + dirtyBegin, guardByte, dirtyEnd - dirtyBegin);
        dirtyBegin = margin + offset;
        dirtyEnd = dirtyBegin + n;
        return region(offset);
    }
    // Whether every byte outside [region(offset), +n) still holds the guard byte.
    bool guardsIntact(size_t offset, size_t n) const {
        const size_t begin = margin + offset, end = begin + n;
        return std::memcmp(mem, guards.data(), begin) == 0 &&
               std::memcmp(mem + end, guards.data(), size - end) == 0;
    }
    uint8_t* mem;
    size_t size;
    std::vector<uint8_t> guards;
    size_t dirtyBegin = 0, dirtyEnd = 0;
};

bool allZero(const uint8_t* p, size_t n) {
    static const uint8_t zeros[4096] = {};
    for (; n > 0;) {
        const size_t k = n < sizeof zeros ? n : sizeof zeros;
        if (std::memcmp(p, zeros, k) != 0)
            return false;
        p += k, n -= k;
    }
    return true;
}

std::vector<size_t> smallSizes() {
    std::vector<size_t> s;
    for (size_t n = 1; n <= 80; ++n)
        s.push_back(n);
    for (size_t n : {127, 128, 129, 255, 256, 257, 300, 1023, 1024, 1025})
        s.push_back(n);
    return s;
}

// ---------------------------------------------------------------------------------------

TEST(FftMemory, EntriesCheckPointersFirstThenCounts) {
    alignas(64) uint8_t buf[64];
    alignas(64) uint8_t src[64] = {1, 2, 3};
    std::memset(buf, guardByte, sizeof buf);
    double* d = reinterpret_cast<double*>(buf);
    for (const MemoryVariant& v : variants()) {
        SCOPED_TRACE(v.name);
        EXPECT_EQ(v.zeroBytes(nullptr, 0), dspStsNullPtrErr);
        EXPECT_EQ(v.zeroBytes(buf, 0), dspStsSizeErr);
        EXPECT_EQ(v.zeroBytes(buf, -3), dspStsSizeErr);
        EXPECT_EQ(v.zeroDoubles(nullptr, 5), dspStsNullPtrErr);
        EXPECT_EQ(v.zeroDoubles(d, 0), dspStsSizeErr);
        EXPECT_EQ(v.copyBytes(src, nullptr, 5), dspStsNullPtrErr);
        EXPECT_EQ(v.copyBytes(nullptr, buf, 5), dspStsNullPtrErr);
        EXPECT_EQ(v.copyBytes(src, buf, 0), dspStsSizeErr);
        EXPECT_EQ(v.scaleInPlace(nullptr, 0, 2.0), dspStsNullPtrErr);
        EXPECT_EQ(v.scaleInPlace(d, 0, 2.0), dspStsSizeErr);
        EXPECT_EQ(v.scaleInPlace(d, -1, 0.0), dspStsSizeErr);
        // A run of doubles whose byte count does not fit in 32 bits is refused, not
        // cleared in part (the count would wrap to a few bytes).
        EXPECT_EQ(v.zeroDoubles(d, 1 << 28), dspStsSizeErr);
        EXPECT_EQ(v.zeroDoubles(d, (1 << 29) + 1), dspStsSizeErr);
        EXPECT_EQ(v.zeroDoubles(d, INT32_MAX), dspStsSizeErr);
        EXPECT_EQ(v.scaleInPlace(d, (1 << 29) + 1, 0.0), dspStsSizeErr);
        for (uint8_t b : buf)
            ASSERT_EQ(b, guardByte);
    }
}

TEST(FftMemory, ZeroFillWritesExactlyTheRegionAtEveryAlignment) {
    Arena arena(1100);
    for (const MemoryVariant& v : variants()) {
        if (!v.runs)
            continue;
        SCOPED_TRACE(v.name);
        for (size_t n : smallSizes()) {
            for (size_t al = 0; al < 64; ++al) {
                for (int form = 0; form < 2; ++form) {
                    uint8_t* p = arena.use(al, n);
                    if (form == 0)
                        ASSERT_EQ(v.zeroBytes(p, static_cast<int32_t>(n)), dspStsOk);
                    else
                        ASSERT_EQ(v.zeroKernel(p, static_cast<int32_t>(n)), p);
                    ASSERT_TRUE(allZero(p, n)) << "n " << n << " align " << al;
                    ASSERT_TRUE(arena.guardsIntact(al, n)) << "n " << n << " align " << al;
                }
                if (n <= 130) {  // as doubles, at any byte offset
                    uint8_t* p = arena.use(al, 8 * n);
                    ASSERT_EQ(v.zeroDoubles(reinterpret_cast<double*>(p), static_cast<int32_t>(n)),
                              dspStsOk);
                    ASSERT_TRUE(allZero(p, 8 * n));
                    ASSERT_TRUE(arena.guardsIntact(al, 8 * n));
                }
            }
        }
    }
}

TEST(FftMemory, ZeroFillAroundTheLargeThresholds) {
    const size_t sizes[] = {16383, 16384, 32767, 32768, 32769, 32831, 65536 + 13,
                            524287, 524288, 524289, 2097152, 2097153, 2097152 + 77};
    Arena arena(2097152 + 200);
    for (const MemoryVariant& v : variants()) {
        if (!v.runs)
            continue;
        SCOPED_TRACE(v.name);
        for (size_t n : sizes)
            for (size_t al : {0, 1, 8, 15, 16, 17, 31, 32, 48, 63}) {
                uint8_t* p = arena.use(al, n);
                ASSERT_EQ(v.zeroBytes(p, static_cast<int32_t>(n)), dspStsOk);
                ASSERT_TRUE(allZero(p, n)) << n << " " << al;
                ASSERT_TRUE(arena.guardsIntact(al, n)) << n << " " << al;
            }
    }
}

// Copies n bytes from src offset to dst offset within separate arenas and checks the
// destination against the source and the guards of both.
void checkCopy(const MemoryVariant& v, bool kernel, Arena& from, Arena& to,
               const std::vector<uint8_t>& pattern, size_t sa, size_t da, size_t n) {
    uint8_t* s = from.use(sa, n);
    std::memcpy(s, pattern.data(), n);
    uint8_t* d = to.use(da, n);
    if (kernel)
        v.copyKernel(s, d, static_cast<int32_t>(n));
    else
        ASSERT_EQ(v.copyBytes(s, d, static_cast<int32_t>(n)), dspStsOk);
    ASSERT_EQ(std::memcmp(d, pattern.data(), n), 0) << "n " << n << " src " << sa << " dst " << da;
    ASSERT_TRUE(to.guardsIntact(da, n)) << "n " << n << " src " << sa << " dst " << da;
    ASSERT_EQ(std::memcmp(s, pattern.data(), n), 0);
}

std::vector<uint8_t> randomBytes(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> b(n);
    for (uint8_t& x : b)
        x = static_cast<uint8_t>(rng());
    return b;
}

// checkCopy in every variant that runs, for each size at each {source, destination} offset
// pair, from a pattern of patternBytes random bytes (seed).
template <size_t S, size_t O>
void checkCopyGrid(bool kernel, const size_t (&sizes)[S], const size_t (&offsets)[O][2],
                   size_t patternBytes, unsigned seed) {
    const std::vector<uint8_t> pattern = randomBytes(patternBytes, seed);
    Arena from(pattern.size()), to(pattern.size());
    for (const MemoryVariant& v : variants()) {
        if (!v.runs)
            continue;
        SCOPED_TRACE(v.name);
        for (size_t n : sizes)
            for (const auto& o : offsets)
                checkCopy(v, kernel, from, to, pattern, o[0], o[1], n);
    }
}

TEST(FftMemory, CopyIsExactForEveryPairOfAlignments) {
    const std::vector<uint8_t> pattern = randomBytes(1100, 1);
    Arena from(1100), to(1100);
    const size_t sizes[] = {1, 3, 7, 8, 9, 15, 16, 17, 31, 33, 63, 64, 65, 79, 80, 81, 100, 127,
                            128, 255, 256, 257, 300, 1025};
    for (const MemoryVariant& v : variants()) {
        if (!v.runs)
            continue;
        SCOPED_TRACE(v.name);
        for (size_t n : sizes)
            for (size_t sa = 0; sa < 64; ++sa)
                for (size_t da = 0; da < 64; ++da)
                    checkCopy(v, (sa + da) & 1, from, to, pattern, sa, da, n);
        for (size_t n = 1; n <= 96; ++n)
            for (size_t sa : {0, 4, 8, 12, 13})
                for (size_t da : {0, 1, 8, 16, 31})
                    checkCopy(v, false, from, to, pattern, sa, da, n);
    }
}

TEST(FftMemory, CopyAroundTheLargeThresholds) {
    const size_t sizes[] = {16383, 16384, 16385, 16447, 32767, 32768, 32769, 100003,
                            524288, 524289, 1048576 + 262144 + 77};
    const size_t offsets[][2] = {{0, 0},  {0, 1},   {1, 0},   {4, 0},  {8, 0},  {12, 4},
                                 {16, 0}, {32, 16}, {33, 63}, {3, 35}, {0, 32}, {40, 8}};
    checkCopyGrid(false, sizes, offsets, 1048576 + 262144 + 200, 2);
}

TEST(FftMemory, CopyDirectionsByPageDistance) {
    // With source and destination on 16-byte boundaries the SSSE3/SSE4.1 copy runs forward
    // or backward by (src mod 4096) - (dst mod 4096); every case gives the same bytes.
    const size_t n = 5000 + 63;
    const std::vector<uint8_t> pattern = randomBytes(n, 3);
    const size_t pairs[][2] = {{0, 0},    {16, 0},   {160, 0},   {176, 0},  {0, 16},
                               {0, 3936}, {0, 4000}, {48, 4080}, {4080, 0}, {2048, 2048}};
    for (const MemoryVariant& v : variants()) {
        if (!v.runs)
            continue;
        SCOPED_TRACE(v.name);
        for (const auto& pr : pairs) {
            for (size_t len : {n, size_t(4096), size_t(64 + 63), size_t(1000)}) {
                // One page-aligned block holds both: the destination a whole number of
                // pages after the source.
                const size_t span = (3 * 4096 + 2 * n + 4095) / 4096 * 4096;
                uint8_t* block = static_cast<uint8_t*>(std::aligned_alloc(4096, span));
                std::memset(block, guardByte, span);
                uint8_t* s = block + pr[0];
                uint8_t* d = block + 4096 * ((pr[0] + n) / 4096 + 1) + pr[1];
                std::memcpy(s, pattern.data(), len);
                ASSERT_EQ(v.copyBytes(s, d, static_cast<int32_t>(len)), dspStsOk);
                EXPECT_EQ(std::memcmp(d, pattern.data(), len), 0) << pr[0] << " " << pr[1];
                EXPECT_EQ(d[-1], guardByte);
                EXPECT_EQ(d[len], guardByte);
                std::free(block);
            }
        }
    }
}

// ---------------------------------------------------------------------------------------

uint64_t bitsOf(double x) {
    uint64_t u;
    std::memcpy(&u, &x, 8);
    return u;
}

double fromBits(uint64_t u) {
    double x;
    std::memcpy(&x, &u, 8);
    return x;
}

// Data with every kind of value: normal, subnormal, zeros, infinities and the default NaN.
std::vector<double> scaleData(size_t n) {
    std::mt19937_64 rng(11);
    std::uniform_real_distribution<double> u(-1e3, 1e3);
    std::vector<double> x(n);
    const double special[] = {0.0,
                              -0.0,
                              std::numeric_limits<double>::infinity(),
                              -std::numeric_limits<double>::infinity(),
                              std::numeric_limits<double>::quiet_NaN(),
                              std::numeric_limits<double>::denorm_min(),
                              1e308,
                              -2.5e-310};
    for (size_t i = 0; i < n; ++i)
        x[i] = i % 5 == 3 ? special[(i / 5) % 8] : u(rng);
    return x;
}

void storeDoubles(uint8_t* p, const std::vector<double>& x, size_t n) {
    std::memcpy(p, x.data(), 8 * n);
}

TEST(FftMemory, ScaleMultipliesEveryValueOnceAtEveryAlignment) {
    const double factors[] = {2.5, -1.0, 1e-300, 3.0e200, 0.1,
                              std::numeric_limits<double>::quiet_NaN(),
                              std::numeric_limits<double>::infinity()};
    std::vector<size_t> sizes;
    for (size_t n = 1; n <= 40; ++n)
        sizes.push_back(n);
    for (size_t n : {63, 64, 65, 127, 1000, 1001})
        sizes.push_back(n);
    const std::vector<double> data = scaleData(1100);
    Arena arena(8 * 1100);
    for (const MemoryVariant& v : variants()) {
        if (!v.runs)
            continue;
        SCOPED_TRACE(v.name);
        for (double f : factors)
            for (size_t n : sizes)
                for (size_t al = 0; al < 64; ++al)
                    for (int form = 0; form < (v.scaleKernel ? 2 : 1); ++form) {
                        uint8_t* p = arena.use(al, 8 * n);
                        storeDoubles(p, data, n);
                        double* d = reinterpret_cast<double*>(p);
                        if (form == 0)
                            ASSERT_EQ(v.scaleInPlace(d, static_cast<int32_t>(n), f), dspStsOk);
                        else
                            v.scaleKernel(d, static_cast<int32_t>(n), f);
                        for (size_t i = 0; i < n; ++i) {
                            double got;
                            std::memcpy(&got, p + 8 * i, 8);
                            const double want = data[i] * f;
                            ASSERT_EQ(bitsOf(got), bitsOf(want))
                                << "n " << n << " align " << al << " i " << i << " f " << f;
                        }
                        ASSERT_TRUE(arena.guardsIntact(al, 8 * n));
                    }
    }
}

TEST(FftMemory, ScaleByOneLeavesDataAndByZeroClearsIt) {
    std::vector<double> data = scaleData(300);
    data[7] = fromBits(0x7FF4000000000123ull);  // a signalling NaN with a payload
    data[8] = fromBits(0xFFF8000000000456ull);
    Arena arena(8 * 300);
    for (const MemoryVariant& v : variants()) {
        if (!v.runs)
            continue;
        SCOPED_TRACE(v.name);
        for (size_t n : {1, 9, 33, 300})
            for (size_t al : {0, 3, 8, 16, 24}) {
                uint8_t* p = arena.use(al, 8 * n);
                storeDoubles(p, data, n);
                double* d = reinterpret_cast<double*>(p);
                ASSERT_EQ(v.scaleInPlace(d, static_cast<int32_t>(n), 1.0), dspStsOk);
                ASSERT_EQ(std::memcmp(p, data.data(), 8 * n), 0);
                ASSERT_EQ(v.scaleInPlace(d, static_cast<int32_t>(n), -0.0), dspStsOk);
                ASSERT_TRUE(allZero(p, 8 * n));  // +0.0 everywhere, NaNs included
                storeDoubles(p, data, n);
                ASSERT_EQ(v.scaleInPlace(d, static_cast<int32_t>(n), 0.0), dspStsOk);
                ASSERT_TRUE(allZero(p, 8 * n));
                ASSERT_TRUE(arena.guardsIntact(al, 8 * n));
            }
    }
}

TEST(FftMemory, ScaleOfLargeRunsWithPrefetch) {
    const size_t n = 131072 + 4 * 1000 + 3;
    const std::vector<double> data = scaleData(n);
    Arena arena(8 * n);
    for (const MemoryVariant& v : variants()) {
        if (!v.runs)
            continue;
        SCOPED_TRACE(v.name);
        for (size_t al : {0, 4, 8, 24}) {
            uint8_t* p = arena.use(al, 8 * n);
            storeDoubles(p, data, n);
            ASSERT_EQ(v.scaleInPlace(reinterpret_cast<double*>(p), static_cast<int32_t>(n), 0.75),
                      dspStsOk);
            for (size_t i = 0; i < n; ++i) {
                double got;
                std::memcpy(&got, p + 8 * i, 8);
                ASSERT_EQ(bitsOf(got), bitsOf(data[i] * 0.75)) << i;
            }
            ASSERT_TRUE(arena.guardsIntact(al, 8 * n));
        }
    }
}

// ---------------------------------------------------------------------------------------
// Cache-bypassing paths, forced by a synthetic Intel processor with a small cache.

class FftMemoryStreaming : public ::testing::Test {
protected:
    void SetUp() override {
        // Leaf 2 lists a 512 KB cache (descriptor 0xD0) for the SSE kernels; leaf 4 a
        // 1 MB cache shared by two cores for dspCacheSize and the SSE2 copy.
        cpu.vendor("GenuineIntel", 0xB)
            .leaf(1, 0x000206A7, 0, 0x1FBAE3FF, baseEdx)
            .leaf(2, 0x00D00001, 0, 0, 0)
            .cache(0, 1, 8, 64, 64, 1)
            .cache(1, 3, 16, 64, 1024, 1)
            .leaf(4, 0, 0, 0, 0, 2);
        cpu.install();
    }
    void TearDown() override { FakeCpu::uninstall(); }
    FakeCpu cpu;
};

TEST_F(FftMemoryStreaming, ZeroFillAboveTheCacheSize) {
    const size_t sizes[] = {524288, 524289, 524288 + 16 + 15, 600000, 1048576 + 7,
                            2097152, 2097153, 2097152 + 64 + 32 + 16 + 15, 2500000 + 48};
    Arena arena(2500100);
    for (const MemoryVariant& v : variants()) {
        if (!v.runs)
            continue;
        SCOPED_TRACE(v.name);
        for (size_t n : sizes)
            for (size_t al : {0, 1, 8, 15, 16, 33, 63}) {
                cpu.queries.clear();
                uint8_t* p = arena.use(al, n);
                ASSERT_EQ(v.zeroBytes(p, static_cast<int32_t>(n)), dspStsOk);
                ASSERT_TRUE(allZero(p, n)) << n << " " << al;
                ASSERT_TRUE(arena.guardsIntact(al, n)) << n << " " << al;
                // The SSE kernels look the cache up for what is left above 512 KB after
                // the alignment prologue.
                const size_t left = n - (al % 16 ? 16 - al % 16 : 0);
                if (std::string(v.name) != "Avx") {
                    EXPECT_EQ(cpu.count(2) > 0, left > 524288) << n << " " << al;
                }
            }
    }
    uint32_t bytes = 0;
    EXPECT_EQ(dspCacheSize(&bytes), dspStsOk);
    EXPECT_EQ(bytes, 1u << 20);  // the AVX fill asked dspCacheSize
}

TEST_F(FftMemoryStreaming, ZeroDoublesAndScaleByZeroStreamToo) {
    const size_t n = 300000 + 5;  // 2.4 MB
    Arena arena(8 * n);
    for (const MemoryVariant& v : variants()) {
        if (!v.runs)
            continue;
        SCOPED_TRACE(v.name);
        for (size_t al : {0, 8, 12}) {
            uint8_t* p = arena.use(al, 8 * n);
            ASSERT_EQ(v.scaleInPlace(reinterpret_cast<double*>(p), static_cast<int32_t>(n), 0.0),
                      dspStsOk);
            ASSERT_TRUE(allZero(p, 8 * n));
            ASSERT_TRUE(arena.guardsIntact(al, 8 * n));
        }
    }
}

TEST_F(FftMemoryStreaming, CopyAboveHalfTheCacheShare) {
    const size_t chunk = 262144;
    const size_t sizes[] = {524288, 524288 + 15, 2 * chunk + 1000 + 7, 4 * chunk,
                            4 * chunk + 16 * 100 + 9, 5 * chunk + 127};
    const size_t offsets[][2] = {{0, 0}, {0, 8}, {1, 0}, {5, 3}, {4, 0}, {8, 0}, {12, 0}};
    checkCopyGrid(true, sizes, offsets, 5 * chunk + 200, 5);
}

TEST_F(FftMemoryStreaming, CopyDecisionIsMadeOnlyForAnAlignedDestinationOrUnalignedSource) {
    const size_t n = 4 * 262144 + 100;
    const std::vector<uint8_t> pattern = randomBytes(n, 6);
    Arena from(n), to(n);
    struct Case {
        size_t sa, da;
        bool decided;
    } const cases[] = {
        {0, 0, true},   // destination aligned on entry
        {3, 0, true},
        {3, 5, true},   // the source stays unaligned after the destination's prologue
        {5, 5, false},  // the prologue aligns both
        {8, 8, false},
    };
    for (const MemoryVariant& v : variants()) {
        if (!v.runs || std::string(v.name) == "Avx")
            continue;
        SCOPED_TRACE(v.name);
        for (const Case& c : cases) {
            cpu.queries.clear();
            checkCopy(v, false, from, to, pattern, c.sa, c.da, n);
            EXPECT_EQ(cpu.count(2) > 0, c.decided) << c.sa << " " << c.da;
        }
    }
}

TEST(FftMemory, OtherVendorsNeverBypassTheCache) {
    FakeCpu other = otherVendorAvx2();
    other.leaf(2, 0x00D00001, 0, 0, 0);
    other.install();
    Arena arena(1048576 + 100);
    for (const MemoryVariant& v : variants()) {
        if (!v.runs)
            continue;
        ASSERT_EQ(v.zeroBytes(arena.use(0, 1048576), 1048576), dspStsOk);
        ASSERT_TRUE(allZero(arena.region(0), 1048576));
    }
    EXPECT_EQ(other.count(2), 0);
    FakeCpu::uninstall();
}

// ---------------------------------------------------------------------------------------
// AVX-only members

TEST(FftMemory, AvxCopyUsesStringMovesFrom32KB) {
    if (!avxRuns())
        GTEST_SKIP() << "this processor has no AVX";
    const std::vector<uint8_t> pattern = randomBytes(70000, 7);
    Arena from(70000), to(70000);
    MemoryVariant rep = variants()[3];
    rep.copyKernel = fftCopyBytesRepAvx;
    for (size_t n : {1, 2, 3, 5, 7, 9, 100, 32767, 32768, 32769, 65536 + 7})
        for (size_t sa : {0, 1, 2, 3, 4, 6, 8, 13, 16})
            for (size_t da : {0, 1, 2, 4, 5, 8, 12}) {
                checkCopy(rep, true, from, to, pattern, sa, da, n);
                checkCopy(rep, false, from, to, pattern, sa, da, n);
            }
}

TEST(FftMemory, AvxFillOf32BitWords) {
    if (!avxRuns())
        GTEST_SKIP() << "this processor has no AVX";
    Arena arena(4 * 9000);
    const uint32_t value = 0x89ABCDEF;
    std::vector<size_t> counts;
    for (size_t c = 0; c <= 72; ++c)
        counts.push_back(c);
    for (size_t c : {100, 8191, 8192, 8193, 8999})
        counts.push_back(c);
    for (size_t c : counts)
        for (size_t al = 0; al < 64; ++al) {
            uint8_t* p = arena.use(al, 4 * c);
            fftFillInt32Avx(value, reinterpret_cast<uint32_t*>(p), static_cast<int32_t>(c));
            for (size_t i = 0; i < c; ++i) {
                uint32_t w;
                std::memcpy(&w, p + 4 * i, 4);
                ASSERT_EQ(w, value) << c << " " << al << " " << i;
            }
            ASSERT_TRUE(arena.guardsIntact(al, 4 * c)) << c << " " << al;
        }
}

TEST(FftMemory, WorkBuffers) {
    for (const auto& alloc : {fftAllocWorkSse2, fftAllocWorkSsse3, fftAllocWorkSse4, fftAllocWorkAvx}) {
        EXPECT_EQ(alloc(0), nullptr);
        EXPECT_EQ(alloc(-8), nullptr);
        uint8_t* w = alloc(1000);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(w) % 64, 0u);
        std::memset(w, 1, 1000);
        fftFreeWorkSse4(w);
    }
    fftFreeWorkSse2(nullptr);
    fftFreeWorkAvx(nullptr);
}

}  // namespace
