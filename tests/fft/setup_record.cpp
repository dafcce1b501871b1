// Real transform set-up: the set-up record (header, scaling, failures), where its
// tables lie and that they fit the reported sizes, and the tables' contents: the sine base
// table, bit reversal, complex and real-pass twiddles (every twiddle a sine-table entry),
// and the tables of the cache-blocked path.
#include "FFT/FftDispatch.h"
#include "FFT/FftRealSetup.h"
#include "fft_reference.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <algorithm>
#include <string>
#include <vector>

namespace {

using fftref::Real;

struct SetupVariant {
    std::string name;
    DspRealGetSizeFn getSize;
    DspRealInitFn init;
    bool avx;
    int headerTop, realPassTop, mediumTop, twoLevelFrom;
    uint8_t* (*initTwiddles)(int32_t, const double*, int32_t, double*);
    uint8_t* (*initBitRev)(int32_t, uint32_t*);
    uint8_t* (*initFullTwiddles)(int32_t, const double*, int32_t, double*);
};

const SetupVariant kSetupVariants[] = {
    {"Sse2", fftRealGetSizeSse2, fftRealInitSse2, false, 5, 6, 15, 18, fftInitTwiddlesSse2,
     fftInitBitRevTableSse2, fftInitFullTwiddlesSse2},
    {"Ssse3", fftRealGetSizeSsse3, fftRealInitSsse3, false, 5, 6, 17, 17, fftInitTwiddlesSsse3,
     fftInitBitRevTableSsse3, fftInitFullTwiddlesSsse3},
    {"Sse4", fftRealGetSizeSse4, fftRealInitSse4, false, 5, 6, 17, 19, fftInitTwiddlesSse4,
     fftInitBitRevTableSse4, fftInitFullTwiddlesSse4},
    {"Avx", fftRealGetSizeAvx, fftRealInitAvx, true, 4, 7, 18, 17, fftInitTwiddlesAvx,
     fftInitBitRevTableAvx, fftInitFullTwiddlesAvx},
};

bool runnable(const SetupVariant& v) { return !v.avx || __builtin_cpu_supports("avx"); }

// Caller memory of exactly `size` usable bytes starting `offset` bytes past a 64-byte
// boundary, followed by guard bytes that the set-up must leave alone.
class GuardedBlock {
public:
    GuardedBlock(size_t size, size_t offset) : size_(size), raw_(size + offset + 64 + kGuard, 0) {
        uintptr_t p = (reinterpret_cast<uintptr_t>(raw_.data()) + 63) & ~uintptr_t(63);
        ptr_ = reinterpret_cast<uint8_t*>(p + offset);
        std::memset(ptr_ + size_, 0xA5, kGuard);
    }
    uint8_t* data() { return size_ ? ptr_ : nullptr; }
    uint8_t* begin() { return ptr_; }
    uint8_t* end() { return ptr_ + size_; }
    bool guardIntact() const {
        for (size_t i = 0; i < kGuard; ++i)
            if (ptr_[size_ + i] != 0xA5) return false;
        return true;
    }

private:
    static const size_t kGuard = 256;
    size_t size_;
    std::vector<uint8_t> raw_;
    uint8_t* ptr_;
};

bool aligned64(const void* p) { return (reinterpret_cast<uintptr_t>(p) & 63) == 0; }

// A built record with its memory.
struct Built {
    GuardedBlock spec, init;
    FftRealSpec* rec = nullptr;
    DspStatus status = 0;
    int32_t specSize = 0, initSize = 0, workSize = 0;
    Built(const SetupVariant& v, int order, int32_t flag, size_t offset)
        : spec(size(v, order, flag, 0), offset), init(size(v, order, flag, 1), offset) {
        v.getSize(order, flag, 1, &specSize, &initSize, &workSize);
        status = v.init(&rec, order, flag, 1, spec.data(), init.data());
    }
    static size_t size(const SetupVariant& v, int order, int32_t flag, int which) {
        int32_t s = 0, i = 0, w = 0;
        v.getSize(order, flag, 1, &s, &i, &w);
        return size_t(which == 0 ? s : i);
    }
};

// Bit patterns of the magnitudes a sine table holds.
typedef std::vector<uint64_t> MagnitudeSet;

MagnitudeSet magnitudes(const double* table, int64_t count) {
    MagnitudeSet s;
    for (int64_t i = 0; i < count; ++i) {
        double v = std::fabs(table[i]);
        uint64_t b;
        std::memcpy(&b, &v, 8);
        s.push_back(b);
    }
    std::sort(s.begin(), s.end());
    return s;
}

bool isMagnitude(const MagnitudeSet& set, double v) {
    v = std::fabs(v);
    uint64_t b;
    std::memcpy(&b, &v, 8);
    return std::binary_search(set.begin(), set.end(), b);
}

// The sine table a record of this order is built from.
std::vector<double> sineTableFor(int order) {
    if (order <= 10) return std::vector<double>(fftSineTable1024, fftSineTable1024 + 257);
    std::vector<double> t((size_t(1) << order) / 4 + 1 + 8);
    fftInitSinCosSse2(order, t.data());
    t.resize((size_t(1) << order) / 4 + 1);
    return t;
}

const double kUlpOne = 1.1102230246251565e-16;  // half an ulp of values near 1
// Allowance of a twiddle against the exact value: computed sine tables take the sine of a
// rounded angle, so their entries may be off by a little more than half an ulp.
const double kTwiddleTol = 4 * kUlpOne;

// ---------------------------------------------------------------------------------------

TEST(FftSetupRecord, HeaderForEveryFlag) {
    struct Case {
        int32_t flag;
        uint32_t fwd, inv;
        double factor;
    };
    const Case cases[] = {
        {FftFlagNoScale, 0, 0, 0.0},
        {FftFlagScaleForward, 1, 0, 1.0 / 1024},
        {FftFlagScaleInverse, 0, 1, 1.0 / 1024},
        {FftFlagScaleSqrt, 1, 1, 1.0 / 32},
    };
    for (const SetupVariant& v : kSetupVariants) {
        if (!runnable(v)) continue;
        for (const Case& c : cases) {
            Built b(v, 10, c.flag, 0);
            ASSERT_EQ(b.status, dspStsOk);
            EXPECT_EQ(b.rec->tag, 9u);
            EXPECT_EQ(b.rec->order, 10);
            EXPECT_EQ(b.rec->scaleForward, c.fwd);
            EXPECT_EQ(b.rec->scaleInverse, c.inv);
            EXPECT_EQ(b.rec->factor, c.factor) << v.name << " flag " << c.flag;
            EXPECT_EQ(b.rec->hint, 1u);
            EXPECT_EQ(b.rec->workSize, v.mediumTop >= 10 && v.realPassTop < 10 ? 16 * 512 : 0);
            EXPECT_EQ(b.rec->largeSpare[0], nullptr);
            EXPECT_EQ(b.rec->largeSpare[1], nullptr);
            EXPECT_EQ(b.rec->levelTables[0], nullptr);
        }
        // 1/sqrt(N) for an odd order, computed as 1.0 / sqrt(N).
        Built odd(v, 9, FftFlagScaleSqrt, 0);
        EXPECT_EQ(odd.rec->factor, 1.0 / std::sqrt(512.0));
    }
}

TEST(FftSetupRecord, ArgumentChecks) {
    for (const SetupVariant& v : kSetupVariants) {
        if (!runnable(v)) continue;
        alignas(64) static uint8_t mem[4096];
        FftRealSpec* spec = reinterpret_cast<FftRealSpec*>(0x1);
        EXPECT_EQ(v.init(nullptr, 5, FftFlagNoScale, 0, mem, nullptr), dspStsNullPtrErr);
        EXPECT_EQ(v.init(nullptr, 40, FftFlagNoScale, 0, nullptr, nullptr), dspStsNullPtrErr);
        EXPECT_EQ(v.init(&spec, 29, FftFlagNoScale, 0, nullptr, nullptr), dspStsOrderErr);
        EXPECT_EQ(v.init(&spec, -1, FftFlagNoScale, 0, mem, nullptr), dspStsOrderErr);
        EXPECT_EQ(v.init(&spec, 5, FftFlagNoScale, 0, nullptr, nullptr), dspStsNullPtrErr);
        EXPECT_EQ(spec, reinterpret_cast<FftRealSpec*>(0x1));

        // A rejected flag leaves a cleared header with tag 0 and stores nothing through spec.
        std::memset(mem, 0x5C, sizeof mem);
        EXPECT_EQ(v.init(&spec, 5, 3, 77, mem, nullptr), dspStsFlagErr);
        EXPECT_EQ(spec, reinterpret_cast<FftRealSpec*>(0x1));
        const FftRealSpec* h = reinterpret_cast<const FftRealSpec*>(mem);
        EXPECT_EQ(h->tag, 0u);
        EXPECT_EQ(h->order, 5);
        EXPECT_EQ(h->hint, 77u);
        EXPECT_EQ(h->factor, 0.0);
        EXPECT_EQ(h->bitRev, nullptr);
    }
}

// A set-up that fails for want of its init buffer must not leave anything that looks like
// a usable record: the tag is only written once every table exists.
TEST(FftSetupRecord, MissingInitBufferLeavesNoValidRecord) {
    for (const SetupVariant& v : kSetupVariants) {
        if (!runnable(v)) continue;
        int32_t s, i, w;
        v.getSize(11, FftFlagScaleInverse, 1, &s, &i, &w);
        EXPECT_GT(i, 0);
        ASSERT_GT(s, 0);
        const size_t bytes = size_t(uint32_t(s));
        GuardedBlock mem(bytes, 0);
        std::memset(mem.begin(), 0x5C, bytes);
        FftRealSpec* spec = reinterpret_cast<FftRealSpec*>(0x1);
        EXPECT_EQ(v.init(&spec, 11, FftFlagScaleInverse, 1, mem.data(), nullptr), dspStsNullPtrErr);
        EXPECT_EQ(spec, reinterpret_cast<FftRealSpec*>(0x1));
        const FftRealSpec* h = reinterpret_cast<const FftRealSpec*>(mem.begin());
        EXPECT_NE(h->tag, 9u) << v.name;
        EXPECT_EQ(h->realFwdTwiddles, nullptr);

        // Order 10 needs no init buffer.
        Built b10(v, 10, FftFlagNoScale, 0);
        FftRealSpec* s10 = nullptr;
        GuardedBlock m10(size_t(b10.specSize), 0);
        EXPECT_EQ(v.init(&s10, 10, FftFlagNoScale, 1, m10.data(), nullptr), dspStsOk);
        EXPECT_EQ(s10->tag, 9u);
    }
}

// Every order up to 21 of every variant, with the caller's memory 1 or 40 bytes past a
// 64-byte boundary: the record starts at the next boundary, every table lies 64-aligned in
// the range's order inside the reported sizes, and nothing beyond them is touched.
TEST(FftSetupRecord, TablesFitTheReportedSizes) {
    for (const SetupVariant& v : kSetupVariants) {
        if (!runnable(v)) continue;
        for (int order = 0; order <= 21; ++order) {
            for (size_t offset : {size_t(1), size_t(40)}) {
                Built b(v, order, order % 2 ? FftFlagNoScale : FftFlagScaleSqrt, offset);
                SCOPED_TRACE(v.name + " order " + std::to_string(order));
                ASSERT_EQ(b.status, dspStsOk);
                uint8_t* base = reinterpret_cast<uint8_t*>(b.rec);
                EXPECT_TRUE(aligned64(base));
                EXPECT_EQ(base - b.spec.begin(), int64_t(64 - offset));
                EXPECT_TRUE(b.spec.guardIntact());
                EXPECT_TRUE(b.init.guardIntact());
                EXPECT_EQ(b.rec->tag, 9u);
                EXPECT_LE(b.rec->workSize + (b.rec->workSize ? 64 : 0), b.workSize);
                if (order <= v.headerTop) {
                    EXPECT_EQ(b.specSize, 200);
                    EXPECT_EQ(b.rec->realFwdTwiddles, nullptr);
                    EXPECT_EQ(b.rec->workSize, 0);
                    continue;
                }
                uint8_t* fwd = reinterpret_cast<uint8_t*>(b.rec->realFwdTwiddles);
                uint8_t* inv = reinterpret_cast<uint8_t*>(b.rec->realInvTwiddles);
                EXPECT_TRUE(aligned64(fwd));
                EXPECT_TRUE(aligned64(inv));
                EXPECT_LT(fwd, inv);
                EXPECT_LE(inv + (inv - fwd), b.spec.end());
                if (order <= v.realPassTop) {
                    EXPECT_EQ(fwd, base + 192);
                    EXPECT_EQ(b.rec->bitRev, nullptr);
                    EXPECT_EQ(b.rec->twiddles, nullptr);
                    EXPECT_EQ(b.rec->workSize, 0);
                    continue;
                }
                EXPECT_EQ(reinterpret_cast<uint8_t*>(b.rec->bitRev), base + 136);
                uint8_t* tw = reinterpret_cast<uint8_t*>(b.rec->twiddles);
                EXPECT_TRUE(aligned64(tw));
                EXPECT_LT(reinterpret_cast<uint8_t*>(b.rec->bitRev), tw);
                EXPECT_LT(tw, fwd);
                if (order <= v.mediumTop) {
                    EXPECT_EQ(b.rec->workSize, 8 << order);
                    EXPECT_EQ(b.rec->levelTables[0], nullptr);
                } else {
                    uint8_t* level0 = reinterpret_cast<uint8_t*>(b.rec->levelTables[0]);
                    EXPECT_TRUE(aligned64(level0));
                    EXPECT_LT(tw, level0);
                    EXPECT_EQ(level0 + (int64_t(4) << order), fwd);
                }
            }
        }
    }
}

TEST(FftSetupTables, SineBaseTables) {
    // The constant table: 257 values from 0 to 1, each the nearest double.
    EXPECT_EQ(fftSineTable1024[0], 0.0);
    EXPECT_EQ(fftSineTable1024[256], 1.0);
    EXPECT_EQ(fftSineTable1024[128], 0.7071067811865476);
    EXPECT_EQ(fftSineTable1024[64], 0.3826834323650898);
    for (int k = 0; k <= 256; ++k) {
        Real c, s;
        fftref::unitRoot(k, 1024, &c, &s);
        double v = fftSineTable1024[k];
        Real halfUlp = Real(std::nextafter(v, 2.0) - v) / 2;
        EXPECT_LE(std::fabs(Real(v) - s), halfUlp + 1e-19L) << k;
    }
    // A computed table for order 11 and 14: N/4 + 1 entries from 0 to 1, the end returned
    // 64-aligned.
    for (int order : {11, 14}) {
        int64_t quarter = (int64_t(1) << order) / 4;
        std::vector<double> t(size_t(quarter) + 64, -7.0);
        double* d = reinterpret_cast<double*>(
            (reinterpret_cast<uintptr_t>(t.data()) + 63) & ~uintptr_t(63));
        uint8_t* end = fftInitSinCosSse4(order, d);
        EXPECT_EQ(end, reinterpret_cast<uint8_t*>(
                           (reinterpret_cast<uintptr_t>(d + quarter + 1) + 63) & ~uintptr_t(63)));
        EXPECT_EQ(d[0], 0.0);
        EXPECT_EQ(d[quarter], 1.0);
        for (int64_t k = 0; k <= quarter; ++k) {
            Real c, s;
            fftref::unitRoot(k, int64_t(1) << order, &c, &s);
            EXPECT_LE(std::fabs(Real(d[k]) - s), 2 * kUlpOne) << k;
        }
    }
}

TEST(FftSetupTables, BitReversal) {
    uint32_t t[64];
    std::memset(t, 0xFF, sizeof t);
    uint8_t* end = fftInitBitRevTableSse2(6, t);
    const uint32_t head[] = {0, 16, 8, 24, 4, 20, 12, 28, 2, 18};
    for (int i = 0; i < 10; ++i) EXPECT_EQ(t[i], head[i]) << i;
    EXPECT_EQ(t[15], 30u);
    EXPECT_EQ(t[16], 0u);
    EXPECT_EQ(t[17], 0xFFFFFFFFu);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(end),
              (reinterpret_cast<uintptr_t>(t + 17) + 63) & ~uintptr_t(63));
    // m below 2 writes nothing.
    EXPECT_EQ(fftInitBitRevTableAvx(1, t), reinterpret_cast<uint8_t*>(t));
    // Every entry is twice the reversal of its index over m - 2 bits.
    for (const SetupVariant& v : kSetupVariants) {
        if (!runnable(v)) continue;
        for (int m = 3; m <= 14; ++m) {
            std::vector<uint32_t> b((size_t(1) << (m - 2)) + 17, 0xFFFFFFFFu);
            v.initBitRev(m, b.data());
            uint32_t k = uint32_t(1) << (m - 2);
            for (uint32_t i = 0; i < k; ++i) {
                uint32_t r = 0;
                for (int bit = 0; bit < m - 2; ++bit)
                    if (i & (1u << bit)) r |= 1u << (m - 3 - bit);
                ASSERT_EQ(b[i], 2 * r) << v.name << " m " << m << " i " << i;
            }
            EXPECT_EQ(b[k], 0u);
        }
    }
}

// Stage plans of the medium complex FFT, first (twiddle-free) stage first, by variant.
std::vector<int> stagePlan(const std::string& v, int m) {
    static const char* sse2[] = {"44", "84", "444", "844", "884", "888", "8844", "8884", "8888",
                                 "88844", "88884"};
    static const char* ssse3[] = {"44", "48", "88", "448", "488", "888", "4848", "8848", "8888",
                                  "88448", "88848", "88888", "888448"};
    static const char* avx[] = {"44", "84", "88", "844", "884", "888", "8844", "8884", "8888",
                                "48884", "4444444", "488484", "44444444", "4884844"};
    const char* s = v == "Sse2" ? sse2[m - 4] : (v == "Avx" ? avx[m - 4] : ssse3[m - 4]);
    std::vector<int> r;
    for (const char* p = s; *p; ++p) r.push_back(*p - '0');
    return r;
}

TEST(FftSetupTables, ComplexTwiddlesFollowTheStagePlan) {
    for (const SetupVariant& v : kSetupVariants) {
        if (!runnable(v)) continue;
        int group = v.avx ? 4 : 2;
        int lastM = v.mediumTop - 1;
        for (int m = 4; m <= lastM; ++m) {
            int log2T = std::max(10, m + 1);
            std::vector<double> sine = sineTableFor(log2T);
            MagnitudeSet mags = magnitudes(sine.data(), int64_t(sine.size()));
            int64_t points = int64_t(1) << m;
            std::vector<double> buf(size_t(2 * points) + 16, 99.0);
            double* d = reinterpret_cast<double*>(
                (reinterpret_cast<uintptr_t>(buf.data()) + 63) & ~uintptr_t(63));
            uint8_t* end = v.initTwiddles(m, sine.data(), log2T, d);
            EXPECT_EQ(end, reinterpret_cast<uint8_t*>(d + 2 * points));
            std::vector<int> plan = stagePlan(v.name, m);
            int done = plan[0] == 8 ? 3 : 2;
            const double* p = d;
            for (size_t st = 1; st < plan.size(); ++st) {
                int r = plan[st];
                done += r == 8 ? 3 : 2;
                int64_t len = int64_t(1) << done;
                for (int64_t k = 0; k < len / r; k += group) {
                    for (int pw = 1; pw < r; ++pw) {
                        for (int g = 0; g < group; ++g) {
                            Real c, s;
                            fftref::unitRoot(pw * (k + g), len, &c, &s);
                            double cv = p[g], nsv = p[group + g];
                            ASSERT_LE(std::fabs(Real(cv) - c), kTwiddleTol)
                                << v.name << " m " << m << " L " << len << " k " << k + g;
                            ASSERT_LE(std::fabs(Real(nsv) + s), kTwiddleTol);
                            ASSERT_TRUE(isMagnitude(mags, cv));
                            ASSERT_TRUE(isMagnitude(mags, nsv));
                        }
                        p += 2 * group;
                    }
                }
            }
            EXPECT_EQ(done, m) << v.name << " m " << m;
            EXPECT_LE(reinterpret_cast<const uint8_t*>(p), end);
            // Zero sines are stored negated: -0.0 for k = 0.
            if (plan.size() > 1) {
                EXPECT_TRUE(std::signbit(d[group]));
            }
        }
        // Nothing for 8 points or fewer.
        double small[4] = {5, 5, 5, 5};
        EXPECT_EQ(v.initTwiddles(3, fftSineTable1024, 10, small), reinterpret_cast<uint8_t*>(small));
        EXPECT_EQ(small[0], 5.0);
    }
}

// The natural-order entries' records hold the core entries' values, lane g of a record
// serving butterfly k + (0, 2, 1, 3)[g] in the AVX build and k + g elsewhere.
TEST(FftSetupTables, FullTwiddlesAreTheRecordsInTheEntriesLaneOrder) {
    const int mixed[4] = {0, 2, 1, 3};
    for (const SetupVariant& v : kSetupVariants) {
        if (!runnable(v)) continue;
        const int group = v.avx ? 4 : 2;
        for (int m = 4; m < v.mediumTop; ++m) {
            const int log2T = std::max(10, m + 1);
            const std::vector<double> sine = sineTableFor(log2T);
            const size_t d = size_t(2) << m;
            std::vector<double> natural(d + 8, 0.0), full(d + 8, 0.0);
            double* a = reinterpret_cast<double*>((reinterpret_cast<uintptr_t>(natural.data()) + 63) & ~uintptr_t(63));
            double* b = reinterpret_cast<double*>((reinterpret_cast<uintptr_t>(full.data()) + 63) & ~uintptr_t(63));
            EXPECT_EQ(v.initFullTwiddles(m, sine.data(), log2T, b) - reinterpret_cast<uint8_t*>(b),
                      v.initTwiddles(m, sine.data(), log2T, a) - reinterpret_cast<uint8_t*>(a));
            for (size_t r = 0; r + 2 * group <= d; r += 2 * group)
                for (int g = 0; g < group; ++g) {
                    const int from = v.avx ? mixed[g] : g;
                    ASSERT_EQ(std::memcmp(&b[r + g], &a[r + from], 8), 0) << v.name << " m " << m << " at " << r + g;
                    ASSERT_EQ(std::memcmp(&b[r + group + g], &a[r + group + from], 8), 0) << v.name << " m " << m;
                }
        }
    }
}

TEST(FftSetupTables, RealPassTwiddles) {
    for (const SetupVariant& v : kSetupVariants) {
        if (!runnable(v)) continue;
        for (int order : {5, 6, 8, 9, 10, 12, 13, 14, 16, 17, 18, 19}) {
            if (order <= v.headerTop) continue;
            Built b(v, order, FftFlagNoScale, 0);
            ASSERT_EQ(b.status, dspStsOk);
            SCOPED_TRACE(v.name + " order " + std::to_string(order));
            std::vector<double> sine = sineTableFor(order);
            MagnitudeSet mags = magnitudes(sine.data(), int64_t(sine.size()));
            int64_t n = int64_t(1) << order;
            const double* f = b.rec->realFwdTwiddles;
            const double* iv = b.rec->realInvTwiddles;
            if (order < v.twoLevelFrom) {
                int64_t q = n / 4;
                EXPECT_EQ(reinterpret_cast<const uint8_t*>(iv) - reinterpret_cast<const uint8_t*>(f),
                          4 * n);
                // Groups of two bins (k, k+1), or in the AVX build of four bins in the lane
                // order (k, k+2, k+1, k+3): the cosine-like values, then the sine-like ones.
                const int64_t width = v.avx ? 4 : 2;
                auto cosAt = [&](int64_t k) {
                    const int64_t i = (k - 1) % width;
                    return 2 * width * ((k - 1) / width) + (width == 4 ? (i == 1 ? 2 : i == 2 ? 1 : i) : i);
                };
                // AVX orders 10 to 13 lay the inverse table out for the complex transform's
                // first pass, which combines the spectrum there (checked below).
                const bool merged = v.avx && order >= 10 && order <= 13;
                for (int64_t k = 1; k <= q; ++k) {
                    const int64_t at = cosAt(k);
                    double fc = f[at], fs = f[at + width];
                    Real c, s;
                    fftref::unitRoot(k, n, &c, &s);
                    if (merged) {
                        ASSERT_LE(std::fabs(Real(fc) - 0.5 * c), kTwiddleTol) << k;
                        ASSERT_LE(std::fabs(Real(fs) - (0.5 - 0.5 * s)), kTwiddleTol) << k;
                        continue;
                    }
                    double ic = iv[at], is = iv[at + width];
                    ASSERT_LE(std::fabs(Real(ic) - c), kTwiddleTol) << k;
                    ASSERT_LE(std::fabs(Real(is) + s), kTwiddleTol) << k;
                    ASSERT_TRUE(isMagnitude(mags, ic));
                    ASSERT_TRUE(isMagnitude(mags, is));
                    // Forward: 0.5 cos and 0.5 - 0.5 sin of the same table entries.
                    ASSERT_EQ(fc, 0.5 * ic);
                    ASSERT_EQ(fs, 0.5 - 0.5 * -is);
                }
                if (merged) {
                    // Steps j = 1, 3, .. q'/2 - 1 (q' = n/16), inputs t = 0 .. 3: the cosines,
                    // then the negated sines, of the bins j, j+1, q'-j, q'-j-1 (plus t q').
                    const int64_t qq = n / 16;
                    const double* p = iv;
                    for (int64_t j = 1; j < qq / 2; j += 2) {
                        for (int64_t t = 0; t < 4; ++t, p += 8) {
                            const int64_t bins[4] = {j, j + 1, qq - j, qq - j - 1};
                            for (int l = 0; l < 4; ++l) {
                                Real c, s;
                                fftref::unitRoot(bins[l] + t * qq, n, &c, &s);
                                ASSERT_LE(std::fabs(Real(p[l]) - c), kTwiddleTol) << j << " " << t;
                                ASSERT_LE(std::fabs(Real(p[4 + l]) + s), kTwiddleTol) << j << " " << t;
                                ASSERT_TRUE(isMagnitude(mags, p[l]) && isMagnitude(mags, p[4 + l]));
                            }
                        }
                    }
                    EXPECT_EQ(p, iv + n / 2);
                } else {
                    // The last bin: 0 and -1 inverse.
                    EXPECT_EQ(iv[cosAt(q)], 0.0);
                    EXPECT_EQ(iv[cosAt(q) + width], -1.0);
                }
                // The last bin forward: 0 and 0.
                EXPECT_EQ(f[cosAt(q)], 0.0);
                EXPECT_EQ(f[cosAt(q) + width], 0.0);
                if (order == 6) {
                    EXPECT_EQ(f[0], 0.5 * fftSineTable1024[240]);
                    EXPECT_EQ(f[width], 0.5 - 0.5 * fftSineTable1024[16]);
                }
            } else {
                // Two-level form, identical in both directions.
                int64_t coarse = n / 2048;
                EXPECT_EQ(reinterpret_cast<const uint8_t*>(iv) - reinterpret_cast<const uint8_t*>(f),
                          8192 + n / 128);
                EXPECT_EQ(std::memcmp(f, iv, size_t(8192 + 16 * coarse)), 0);
                for (int64_t t = 0; t < 512; ++t) {
                    double c = f[4 * (t / 2) + t % 2], ns = f[4 * (t / 2) + 2 + t % 2];
                    Real rc, rs;
                    fftref::unitRoot(t + 1, n, &rc, &rs);
                    ASSERT_LE(std::fabs(Real(c) - rc), kTwiddleTol) << t;
                    ASSERT_LE(std::fabs(Real(ns) + rs), kTwiddleTol) << t;
                    ASSERT_TRUE(isMagnitude(mags, c) && isMagnitude(mags, ns));
                }
                const double* cp = f + 1024;
                for (int64_t bb = 0; bb < coarse; ++bb) {
                    Real rc, rs;
                    fftref::unitRoot(512 * bb, n, &rc, &rs);
                    ASSERT_LE(std::fabs(Real(cp[2 * bb]) - rc), kTwiddleTol) << bb;
                    ASSERT_LE(std::fabs(Real(cp[2 * bb + 1]) + rs), kTwiddleTol) << bb;
                    ASSERT_TRUE(isMagnitude(mags, cp[2 * bb]) && isMagnitude(mags, cp[2 * bb + 1]));
                }
                // Bin 512 b + t + 1 is coarse_b times fine_t.
                int64_t bb = coarse - 1, t = 300;
                Real cr = cp[2 * bb], ci = cp[2 * bb + 1];
                Real fr = f[4 * (t / 2) + t % 2], fi = f[4 * (t / 2) + 2 + t % 2];
                Real rc, rs;
                fftref::unitRoot(512 * bb + t + 1, n, &rc, &rs);
                EXPECT_LE(std::fabs(cr * fr - ci * fi - rc), 4 * kUlpOne);
                EXPECT_LE(std::fabs(cr * fi + ci * fr + rs), 4 * kUlpOne);
            }
        }
    }
}

TEST(FftSetupTables, BlockedBitReversalSwapLists) {
    struct Case {
        int bits, pairs, selfs;
    };
    for (const Case& c : {Case{10, 120, 15}, Case{12, 496, 31}}) {
        int32_t entries = (1 << (c.bits - 2)) + 1;
        for (auto fn : {fftInitBitRevSwapListSse2, fftInitBitRevBlockTableTailSsse3,
                        fftInitBitRevSwapListSse4}) {
            std::vector<int32_t> t(size_t(entries) + 32, -5);
            uint8_t* end = fn(c.bits, t.data());
            EXPECT_LE(reinterpret_cast<uint8_t*>(t.data() + entries), end);
            int bits = c.bits - 2;
            auto rev = [bits](int32_t i) {
                int32_t r = 0;
                for (int b = 0; b < bits; ++b)
                    if (i & (1 << b)) r |= 1 << (bits - 1 - b);
                return r;
            };
            int idx = 0;
            for (int32_t i = 1; i < entries - 1; ++i) {
                if (i < rev(i)) {
                    ASSERT_EQ(t[idx], 4 * i);
                    ASSERT_EQ(t[idx + 1], 4 * rev(i));
                    idx += 2;
                }
            }
            EXPECT_EQ(idx, 2 * c.pairs);
            EXPECT_EQ(t[idx], 0);
            EXPECT_EQ(entries - 2 - idx, c.selfs);
            for (int32_t k = idx + 1; k < entries - 1; ++k) EXPECT_EQ(rev(t[k] / 4), t[k] / 4);
            EXPECT_EQ(t[entries - 1], 0);
            EXPECT_EQ(t[entries], -5);
        }
        int32_t one = 9;
        EXPECT_EQ(fftInitBitRevSwapListSse2(1, &one), reinterpret_cast<uint8_t*>(&one));
    }
}

// The cache-blocked path with two levels (SSE2 order 24: 256 rows of order 15, each of
// 16 rows of order 11): both level tables set, the inner one first in memory, every level twiddle
// a sine-table value.
TEST(FftSetupTables, TwoLevelLargeRecord) {
    const SetupVariant& v = kSetupVariants[0];
    Built b(v, 24, FftFlagNoScale, 8);
    ASSERT_EQ(b.status, dspStsOk);
    EXPECT_TRUE(b.spec.guardIntact());
    EXPECT_TRUE(b.init.guardIntact());
    ASSERT_NE(b.rec->levelTables[0], nullptr);
    ASSERT_NE(b.rec->levelTables[1], nullptr);
    EXPECT_EQ(b.rec->levelTables[2], nullptr);
    EXPECT_LT(b.rec->levelTables[1], b.rec->levelTables[0]);
    EXPECT_LT(b.rec->twiddles, b.rec->levelTables[1]);
    // Work: the SSE2 floor and the column blocks of 2^14 points.
    EXPECT_EQ(b.rec->workSize, 16 << 14);
    std::vector<double> sine = sineTableFor(24);
    MagnitudeSet mags = magnitudes(sine.data(), int64_t(sine.size()));
    // Level 1 (order 15, 4 outer stages: passes 4, 4; 16 columns a block): its first record
    // holds W^(q j), W = exp(-2 pi i / (4 * 2048)), for j = 0, 1 and q = 1, 2, 3.
    const double* l1 = b.rec->levelTables[1];
    for (int q = 1; q <= 3; ++q) {
        for (int j = 0; j < 2; ++j) {
            Real c, s;
            fftref::unitRoot(q * j, 4 * 2048, &c, &s);
            EXPECT_LE(std::fabs(Real(l1[4 * (q - 1) + j]) - c), kTwiddleTol);
            EXPECT_LE(std::fabs(Real(l1[4 * (q - 1) + 2 + j]) + s), kTwiddleTol);
        }
    }
    for (int level = 0; level < 2; ++level) {
        const double* t = b.rec->levelTables[level];
        int order = level == 0 ? 23 : 15;
        int outer = level == 0 ? 8 : 4;
        size_t used = (size_t(8) << order) - (size_t(16) << (order - outer));
        for (size_t i = 0; i < used / 8; ++i) ASSERT_TRUE(isMagnitude(mags, t[i])) << level << " " << i;
    }
}

}  // namespace
