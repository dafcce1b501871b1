// FFT block convolver: the partition chains, exact delay, independence of the caller's
// block cutting, agreement with a long-double direct convolution, priming and reset,
// plan reuse, no allocation in steady state, and the failure paths (released, reported,
// input passed through).
#include "AllocCounter.h"
#include "Audio/Blocks/CAudioBlock.h"
#include "Audio/Processes/Filters/CFftBlockConvolver.h"
#include "Core/System/CError.h"
#include "DspAllocLimit.h"
#include "DspVariants.h"
#include "FFT/DspCpu.h"
#include "FFT/DspCpuReader.h"
#include "FFT/FftRealSetup.h"
#include "Platform/CMemPool.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

using bvk::CAudioBlockPool;
using bvk::CError;
using bvk::CFftBlockConvolver;
using Link = CFftBlockConvolver::Link;

class Env : public ::testing::Environment {
 public:
    void SetUp() override { dspInit(); }
};
const ::testing::Environment* gEnv = ::testing::AddGlobalTestEnvironment(new Env);

std::vector<double> randomSignal(size_t n, unsigned seed, double lo = -1.0, double hi = 1.0) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> u(lo, hi);
    std::vector<double> v(n);
    for (double& x : v) x = u(rng);
    return v;
}

// Decaying noise, like a room response.
std::vector<double> randomKernel(size_t n, unsigned seed) {
    std::vector<double> h = randomSignal(n, seed);
    for (size_t i = 0; i < n; ++i) h[i] *= std::exp(-3.0 * double(i) / double(n));
    return h;
}

std::string chainText(const CFftBlockConvolver& c) {
    std::string s;
    for (int32_t i = 0; i < c.stageCount(); ++i) {
        if (i) s += ", ";
        s += std::to_string(c.stage(i)->blockSize()) + " x " + std::to_string(c.stage(i)->partitionCount());
    }
    return s;
}

std::string chainText(const Link* chain, int32_t n) {
    std::string s;
    for (int32_t i = 0; i < n; ++i) {
        if (i) s += ", ";
        s += std::to_string(16 << chain[i].level) + " x " + std::to_string(chain[i].partitions);
    }
    return s;
}

std::string takeText(CError* err) {
    bvk::CString text;
    bvk::CError::takeText(err, text, true);
    return std::string(text.c_str());
}

// Runs the convolver over the input in calls of the given sizes (cycled).
std::vector<double> run(CFftBlockConvolver& c, const std::vector<double>& x, const std::vector<int>& cuts) {
    std::vector<double> y(x.size(), -777.0);
    size_t pos = 0, k = 0;
    while (pos < x.size()) {
        const size_t n = std::min(size_t(cuts[k++ % cuts.size()]), x.size() - pos);
        EXPECT_TRUE(c.process(x.data() + pos, y.data() + pos, int32_t(n)));
        pos += n;
    }
    return y;
}

// y[t] = sum_k h[k] x[t - delay - k] in long double, with x[s] = x[0] for s < 0.
long double directAt(const std::vector<double>& h, const std::vector<double>& x, long t, long delay) {
    long double acc = 0.0L;
    for (long k = 0; k < long(h.size()); ++k) {
        const long s = t - delay - k;
        acc += (long double)h[size_t(k)] * (long double)x[size_t(s < 0 ? 0 : s)];
    }
    return acc;
}

// ---------------------------------------------------------------------------------------

struct ChainCase {
    uint32_t firstBlock;
    uint32_t length;
    const char* chain;
};

const ChainCase kReferenceChains[] = {
    {64, 64, "64 x 1"},
    {64, 129, "64 x 3"},
    {64, 1000, "64 x 3, 256 x 4"},
    {64, 4096, "64 x 3, 256 x 3, 1024 x 4"},
    {64, 48000, "64 x 3, 256 x 3, 1024 x 15, 16384 x 2"},
    {128, 1000, "128 x 8"},
    {128, 4096, "128 x 3, 512 x 8"},
    {128, 8192, "128 x 7, 1024 x 8"},
    {128, 48000, "128 x 3, 512 x 3, 2048 x 7, 16384 x 2"},
    {256, 1000, "256 x 4"},
    {256, 1000000, "256 x 3, 1024 x 15, 16384 x 61"},
};

// The chains the convolver builds: long kernels end in stages of 32,768 or 65,536
// samples, whose few partitions cost less than many of 16,384; short ones keep the
// reference chains.
const ChainCase kBuiltChains[] = {
    {64, 64, "64 x 1"},
    {64, 1000, "64 x 3, 256 x 4"},
    {64, 4096, "64 x 3, 256 x 3, 1024 x 4"},
    {128, 4096, "128 x 3, 512 x 8"},
    {512, 4096, "512 x 8"},
    {64, 48000, "64 x 7, 512 x 7, 4096 x 11"},
    {256, 48000, "256 x 3, 1024 x 7, 8192 x 5"},
    {64, 100000, "64 x 3, 256 x 3, 1024 x 7, 8192 x 7, 65536 x 1"},
    {512, 150000, "512 x 7, 4096 x 15, 65536 x 2"},
    {512, 480000, "512 x 7, 4096 x 15, 65536 x 7"},
    {256, 1000000, "256 x 3, 1024 x 7, 8192 x 7, 65536 x 15"},
};

TEST(FftBlockConvolver, ReferenceChainsRowForRow) {
    for (const ChainCase& c : kReferenceChains) {
        Link chain[11];
        const int32_t n = CFftBlockConvolver::searchChain(c.firstBlock, c.length, chain);
        EXPECT_EQ(chainText(chain, n), c.chain) << "B0 " << c.firstBlock << ", length " << c.length;
    }
    for (const ChainCase& c : kBuiltChains) {
        Link chain[CFftBlockConvolver::maxChainLinks];
        const int32_t n = CFftBlockConvolver::planChain(c.firstBlock, c.length, chain);
        EXPECT_EQ(chainText(chain, n), c.chain) << "B0 " << c.firstBlock << ", length " << c.length;
    }
    // The built stages follow the wide search (the longest rows are left to the search).
    CAudioBlockPool pool;
    for (const ChainCase& c : kBuiltChains) {
        if (c.length > 200000) continue;
        const std::vector<double> h = randomKernel(c.length, c.length);
        CFftBlockConvolver conv;
        ASSERT_EQ(conv.init(&pool, c.firstBlock, h.data(), c.length), nullptr);
        EXPECT_EQ(chainText(conv), c.chain);
        EXPECT_EQ(conv.latency(), int32_t(c.firstBlock));
    }
}

TEST(FftBlockConvolver, ChainsCoverEveryTapOnceFromTheirOffsets) {
    std::mt19937 rng(7);
    for (bool wide : {false, true})
    for (uint32_t firstBlock : {9u, 16u, 17u, 64u, 100u, 512u, 4096u, 16384u}) {
        for (int i = 0; i < 60; ++i) {
            const uint32_t length = 1 + rng() % (i < 30 ? 5000u : 3000000u);
            Link chain[CFftBlockConvolver::maxChainLinks];
            const int32_t n = wide ? CFftBlockConvolver::planChain(firstBlock, length, chain)
                                   : CFftBlockConvolver::searchChain(firstBlock, length, chain);
            ASSERT_GE(n, 1);
            ASSERT_LE(n, wide ? CFftBlockConvolver::maxChainLinks : 11);
            EXPECT_LE(chain[n - 1].level, wide ? 12 : 10);
            const uint64_t b0 = uint64_t(16) << chain[0].level;
            EXPECT_GE(b0, firstBlock);
            EXPECT_LT(b0 / 2, std::max(firstBlock, 16u));
            uint64_t offset = 0;
            for (int32_t s = 0; s < n; ++s) {
                const uint64_t bs = uint64_t(16) << chain[s].level;
                if (s > 0) {
                    EXPECT_GT(chain[s].level, chain[s - 1].level);
                }
                EXPECT_EQ(offset, bs - b0) << "stage " << s;
                EXPECT_GE(chain[s].partitions, 1);
                if (s + 1 < n) {
                    EXPECT_EQ(offset + bs * uint64_t(chain[s].partitions), (uint64_t(16) << chain[s + 1].level) - b0);
                    EXPECT_LT(offset + bs * uint64_t(chain[s].partitions), length);
                } else {
                    // The last stage takes the rest, with no partition left empty.
                    EXPECT_GE(offset + bs * uint64_t(chain[s].partitions), length);
                    EXPECT_LT(offset + bs * uint64_t(chain[s].partitions - 1), length);
                }
                offset += bs * uint64_t(chain[s].partitions);
            }
        }
    }
    Link chain[CFftBlockConvolver::maxChainLinks];
    EXPECT_EQ(CFftBlockConvolver::searchChain(64, 0, chain), 0);
    EXPECT_EQ(CFftBlockConvolver::searchChain(8, 100, chain), 0);
    EXPECT_EQ(CFftBlockConvolver::searchChain(16385, 100, chain), 0);
    EXPECT_EQ(CFftBlockConvolver::planChain(64, 0, chain), 0);
    EXPECT_EQ(CFftBlockConvolver::planChain(8, 100, chain), 0);
    EXPECT_EQ(CFftBlockConvolver::planChain(16385, 100, chain), 0);
}

TEST(FftBlockConvolver, ImpulseComesOutDelayedByExactlyTheFirstBlock) {
    CAudioBlockPool pool;
    const struct {
        uint32_t firstBlock, length;
    } cases[] = {{64, 64}, {64, 50}, {128, 1000}, {64, 4096}, {16, 700}, {64, 100000}};
    for (const auto& c : cases) {
        const std::vector<double> h = randomKernel(c.length, 11);
        CFftBlockConvolver conv;
        ASSERT_EQ(conv.init(&pool, c.firstBlock, h.data(), c.length), nullptr);
        const size_t at = 3 * c.firstBlock + 5;
        std::vector<double> x(at + c.firstBlock + c.length + 5000, 0.0);
        x[at] = 1.0;
        const std::vector<double> y = run(conv, x, {int(c.firstBlock)});
        double worst = 0.0;
        for (size_t t = 0; t < y.size(); ++t) {
            const long k = long(t) - long(at) - long(c.firstBlock);
            const double want = (k >= 0 && k < long(c.length)) ? h[size_t(k)] : 0.0;
            worst = std::max(worst, std::fabs(y[t] - want));
        }
        EXPECT_LT(worst, 1e-14) << "B0 " << c.firstBlock << ", " << c.length << " taps: " << chainText(conv);
    }
}

TEST(FftBlockConvolver, OutputDoesNotDependOnHowTheCallerCutsItsBlocks) {
    CAudioBlockPool pool;
    const std::vector<double> h = randomKernel(5000, 3);
    const std::vector<double> x = randomSignal(40000, 4);
    CFftBlockConvolver ref;
    ASSERT_EQ(ref.init(&pool, 64, h.data(), uint32_t(h.size())), nullptr);
    ASSERT_GE(ref.stageCount(), 3);
    const std::vector<double> want = run(ref, x, {64});
    const std::vector<std::vector<int>> cuttings = {
        {1}, {63}, {65}, {64 * 5}, {1024}, {4096 + 3}, {1, 2, 3, 500, 64, 7, 128, 2000}, {31, 33}};
    for (const std::vector<int>& cuts : cuttings) {
        CFftBlockConvolver conv;
        ASSERT_EQ(conv.init(&pool, 64, h.data(), uint32_t(h.size())), nullptr);
        const std::vector<double> got = run(conv, x, cuts);
        EXPECT_EQ(std::memcmp(got.data(), want.data(), x.size() * sizeof(double)), 0) << "first cut " << cuts[0];
    }
}

// Agreement with the direct convolution (the signal held at its first value before the
// start) for every processor variant this machine runs.
TEST(FftBlockConvolver, AgreesWithLongDoubleDirectConvolution) {
    const struct {
        uint32_t firstBlock, length;
        size_t signal;
        size_t stride;  // every stride-th output sample is checked
    } cases[] = {{64, 1000, 6000, 1},
                 {128, 8192, 30000, 3},
                 {64, 48000, 82000, 41},
                 {16384, 20000, 70000, 37},
                 {512, 150000, 140000, 997}};
    CAudioBlockPool pool;
    for (const tarnotest::DspVariant& v : tarnotest::dspVariants()) {
        if (!v.runs) continue;
        dspInitForCpu(v.code);
        for (const auto& c : cases) {
            const std::vector<double> h = randomKernel(c.length, c.length + 1);
            std::vector<double> x = randomSignal(c.signal, 5);
            x[0] = 0.75;  // a start away from zero: the priming is part of the check
            CFftBlockConvolver conv;
            ASSERT_EQ(conv.init(&pool, c.firstBlock, h.data(), c.length), nullptr);
            const std::vector<double> y = run(conv, x, {int(c.firstBlock), 100, 1});
            long double worst = 0.0L, peak = 0.0L;
            for (size_t t = 0; t < y.size(); t += c.stride) {
                const long double want = directAt(h, x, long(t), long(c.firstBlock));
                worst = std::max(worst, std::fabs((long double)y[t] - want));
                peak = std::max(peak, std::fabs(want));
            }
            EXPECT_LT(double(worst / peak), 1e-12) << v.name << ": B0 " << c.firstBlock << ", " << c.length
                                                   << " taps (" << chainText(conv) << ")";
        }
    }
    dspInitForCpu(-1);
}

TEST(FftBlockConvolver, ConstantInputStartsInSteadyStateAndResetRestartsThere) {
    CAudioBlockPool pool;
    const std::vector<double> h = randomKernel(3000, 9);
    long double sum = 0.0L;
    for (double v : h) sum += v;
    CFftBlockConvolver conv;
    ASSERT_EQ(conv.init(&pool, 64, h.data(), uint32_t(h.size())), nullptr);
    ASSERT_GE(conv.stageCount(), 2);
    std::vector<double> x(9000, 0.5);
    std::vector<double> y = run(conv, x, {100});
    for (size_t t = 0; t < y.size(); ++t) ASSERT_NEAR(y[t], double(0.5L * sum), 1e-13) << t;

    // After a reset, the next first sample sets the new steady state at once.
    conv.reset();
    std::fill(x.begin(), x.end(), -2.0);
    y = run(conv, x, {37});
    for (size_t t = 0; t < y.size(); ++t) ASSERT_NEAR(y[t], double(-2.0L * sum), 1e-12) << t;

    // A reset convolver continues exactly like a fresh one fed the same input.
    const std::vector<double> noise = randomSignal(20000, 8);
    conv.reset();
    const std::vector<double> again = run(conv, noise, {64});
    CFftBlockConvolver fresh;
    ASSERT_EQ(fresh.init(&pool, 64, h.data(), uint32_t(h.size())), nullptr);
    const std::vector<double> want = run(fresh, noise, {64});
    EXPECT_EQ(std::memcmp(again.data(), want.data(), want.size() * sizeof(double)), 0);

    // A stage primed by hand starts from the given value.
    CFftBlockConvolver one;
    ASSERT_EQ(one.init(&pool, 64, h.data(), 64), nullptr);
    one.stage(0)->prime(3.0);
    double out[64];
    const double zeros[64] = {};
    ASSERT_TRUE(one.process(zeros, out, 64));
    long double part = 0.0L;
    for (int i = 0; i < 64; ++i) part += h[size_t(i)];
    for (double v : out) EXPECT_NEAR(v, double(3.0L * part), 1e-13);
}

TEST(FftBlockConvolver, EmptyKernelAndOutOfRangeFirstBlocks) {
    CAudioBlockPool pool;
    const double h[3] = {1.0, 2.0, 3.0};
    CFftBlockConvolver conv;
    EXPECT_EQ(conv.init(&pool, 64, h, 0), nullptr);
    EXPECT_EQ(conv.stageCount(), 0);
    EXPECT_EQ(conv.latency(), 0);
    EXPECT_FALSE(conv.failed());

    for (uint32_t bad : {0u, 8u, 16385u, 1u << 20}) {
        CError* err = conv.init(&pool, bad, h, 3);
        ASSERT_NE(err, nullptr);
        EXPECT_NE(takeText(err).find("lies outside 9 to 16384"), std::string::npos);
        EXPECT_EQ(conv.stageCount(), 0);
    }
    // Sizes that are not powers of two are rounded up; 9 is the smallest.
    for (uint32_t b0 : {9u, 100u, 16384u}) {
        ASSERT_EQ(conv.init(&pool, b0, h, 3), nullptr);
        EXPECT_EQ(conv.latency(), b0 == 9 ? 16 : b0 == 100 ? 128 : 16384);
    }

    bvk::CError* note = nullptr;
    EXPECT_EQ(CFftBlockConvolver::clampBlockExponent(7, &note), 7);
    EXPECT_EQ(note, nullptr);
    EXPECT_EQ(CFftBlockConvolver::clampBlockExponent(14, &note), 14);
    EXPECT_EQ(CFftBlockConvolver::clampBlockExponent(4, &note), 4);
    EXPECT_EQ(note, nullptr);
    EXPECT_EQ(CFftBlockConvolver::clampBlockExponent(20, &note), 14);
    ASSERT_NE(note, nullptr);
    EXPECT_NE(takeText(note).find("exponent 20 lies outside 4 to 14; 14 is used"), std::string::npos);
    note = nullptr;
    EXPECT_EQ(CFftBlockConvolver::clampBlockExponent(-3, &note), 4);
    ASSERT_NE(note, nullptr);
    bvk::CError::destroy(note);
    EXPECT_EQ(CFftBlockConvolver::clampBlockExponent(3, nullptr), 4);
}

TEST(FftBlockConvolver, PlansAreReusedAcrossConvolvers) {
    CAudioBlockPool pool;
    const std::vector<double> h = randomKernel(4096, 1);
    CFftBlockConvolver a;
    ASSERT_EQ(a.init(&pool, 64, h.data(), 4096), nullptr);
    const int32_t built = bvk::CFftPlan::createdCount();
    a.release();
    CFftBlockConvolver b;
    ASSERT_EQ(b.init(&pool, 64, h.data(), 4096), nullptr);
    EXPECT_EQ(bvk::CFftPlan::createdCount(), built);
}

TEST(FftBlockConvolver, FreeAllFreesThePooledPlansOnly) {
    CError* err = nullptr;
    bvk::CFftPlan* held = bvk::CFftPlan::acquire(10, &err);
    bvk::CFftPlan* pooled = bvk::CFftPlan::acquire(10, &err);
    ASSERT_TRUE(held && pooled);
    bvk::CFftPlan::release(pooled);
    const int32_t before = bvk::CFftPlan::createdCount();
    bvk::CFftPlan::freeAll();
    EXPECT_LT(bvk::CFftPlan::createdCount(), before);
    EXPECT_EQ(held->order, 10u);  // a plan in use stays whole
    ASSERT_NE(held->spec, nullptr);
    // The next plan is a new one.
    const int32_t after = bvk::CFftPlan::createdCount();
    bvk::CFftPlan* fresh = bvk::CFftPlan::acquire(10, &err);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(bvk::CFftPlan::createdCount(), after + 1);
    bvk::CFftPlan::release(fresh);
    bvk::CFftPlan::release(held);
    bvk::CFftPlan::freeAll();
    EXPECT_EQ(bvk::CFftPlan::createdCount(), after - 1);  // the pool was empty but for these two
}

TEST(FftBlockConvolver, NoAllocationInSteadyState) {
    CAudioBlockPool pool;
    // The chain ends in a stage of 65,536 samples, which completes a block on the way.
    const std::vector<double> h = randomKernel(100000, 2);
    const std::vector<double> x = randomSignal(16384 * 6, 3);
    for (int blockSize : {64, 100, 512}) {
        CFftBlockConvolver conv;
        ASSERT_EQ(conv.init(&pool, 64, h.data(), uint32_t(h.size())), nullptr);
        std::vector<double> y(x.size());
        const uint32_t poolFree = pool.countFreeAll();
        tarnotest::AllocScope scope;
        for (size_t pos = 0; pos + size_t(blockSize) <= x.size(); pos += size_t(blockSize))
            conv.process(x.data() + pos, y.data() + pos, blockSize);
        conv.reset();
        for (size_t pos = 0; pos + size_t(blockSize) <= x.size(); pos += size_t(blockSize))
            conv.process(x.data() + pos, y.data() + pos, blockSize);
        EXPECT_EQ(scope.allocations(), 0u) << "blocks of " << blockSize;
        EXPECT_EQ(scope.frees(), 0u) << "blocks of " << blockSize;
        EXPECT_EQ(pool.countFreeAll(), poolFree);
    }
}

long minorFaults() {
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// The buffers of a fresh set-up are mapped by the set-up: the first block boundary of a
// stage of 65,536 samples (megabytes of spectra) takes no page faults on the audio
// thread. A few pages of code the first inverse transform runs may still fault in.
TEST(FftBlockConvolver, FirstBlockBoundariesTouchNoFreshPages) {
    CAudioBlockPool pool;
    const std::vector<double> h = randomKernel(150000, 4);
    const std::vector<double> x = randomSignal(70000, 5);
    std::vector<double> y(x.size(), 0.0);
    CFftBlockConvolver conv;
    ASSERT_EQ(conv.init(&pool, 512, h.data(), uint32_t(h.size())), nullptr);
    ASSERT_EQ(chainText(conv), "512 x 7, 4096 x 15, 65536 x 2");
    const long before = minorFaults();
    for (size_t pos = 0; pos + 512 <= x.size(); pos += 512) conv.process(x.data() + pos, y.data() + pos, 512);
    // The stage of 65,536 alone holds 3 MB of output and queue spectra: 768 pages.
    EXPECT_LT(minorFaults() - before, 64);
}

// ---------------------------------------------------------------------------------------
// Failures: everything built is released, the error is returned, the input passes through.

void expectPassThrough(CFftBlockConvolver& conv) {
    const std::vector<double> x = randomSignal(300, 12);
    std::vector<double> y(x.size(), 5.0);
    EXPECT_FALSE(conv.process(x.data(), y.data(), int32_t(x.size())));
    EXPECT_EQ(y, x);
}

// Holds every pooled plan of the order, so that the next set-up has to make one.
void drainPlans(int32_t order, std::vector<bvk::CFftPlan*>& held) {
    for (;;) {
        const int32_t before = bvk::CFftPlan::createdCount();
        CError* err = nullptr;
        held.push_back(bvk::CFftPlan::acquire(order, &err));
        ASSERT_NE(held.back(), nullptr);
        if (bvk::CFftPlan::createdCount() != before) return;
    }
}

TEST(FftBlockConvolver, FailedPlanMemoryReleasesEverythingAndPassesThrough) {
    // Stages of 16,384 x 3 and 65,536 x 1: transforms of orders 15 and 17. The plans of
    // those orders that exist already are held, so that the set-up has to make new ones;
    // every memory request of the library fails in turn.
    const std::vector<double> h = randomKernel(60000, 5);
    std::vector<bvk::CFftPlan*> held;
    drainPlans(15, held);
    drainPlans(17, held);
    const int32_t before = bvk::CFftPlan::createdCount();
    int failures[2] = {0, 0};
    for (int32_t allowed = 0;; ++allowed) {
        CAudioBlockPool pool;
        CFftBlockConvolver conv;
        tarnotest::dspAllocBudget() = allowed;
        dspSetAllocHooks(tarnotest::limitedDspAlloc, tarnotest::plainDspFree);
        CError* err = conv.init(&pool, 16384, h.data(), uint32_t(h.size()));
        dspSetAllocHooks(nullptr, nullptr);
        if (!err) {
            EXPECT_EQ(chainText(conv), "16384 x 3, 65536 x 1");
            break;
        }
        const std::string text = takeText(err);
        EXPECT_EQ(conv.stageCount(), 0);
        expectPassThrough(conv);
        // The first stage's plan failed, or the second's after the first stage had been
        // built: then the first stage's eight blocks (transform buffer, output node, three
        // partitions, three input spectra) are back in the pool.
        if (text.find("No memory for the real transform of order 15") != std::string::npos) {
            ++failures[0];
            EXPECT_EQ(pool.countFreeAll(), 0u);
        } else {
            EXPECT_NE(text.find("No memory for the real transform of order 17"), std::string::npos) << text;
            ++failures[1];
            EXPECT_EQ(pool.countFreeAll(), 8u);
        }
    }
    // Every memory request of the first plan failed once; the second plan's first one did
    // (the completed first plan went back to the pool and is reused by the next attempt).
    EXPECT_GE(failures[0], 2);
    EXPECT_EQ(failures[1], 1);
    // Plans that could not be completed were not kept.
    EXPECT_EQ(bvk::CFftPlan::createdCount(), before + 2);
    for (bvk::CFftPlan* plan : held) bvk::CFftPlan::release(plan);
}

TEST(FftBlockConvolver, FailedTransformWhileProcessingPassesThroughFromThenOn) {
    CAudioBlockPool pool;
    const std::vector<double> h = randomKernel(1000, 6);
    CFftBlockConvolver conv;
    ASSERT_EQ(conv.init(&pool, 64, h.data(), 1000), nullptr);
    const std::vector<double> x = randomSignal(640, 13);
    std::vector<double> y(x.size());
    ASSERT_TRUE(conv.process(x.data(), y.data(), 100));
    // A set-up record that no longer carries its tag makes the next transform fail.
    FftRealSpec* spec = conv.stage(1)->plan()->spec;
    const uint32_t tag = spec->tag;
    spec->tag = 0;
    ASSERT_FALSE(conv.process(x.data() + 100, y.data() + 100, 540));
    spec->tag = tag;
    EXPECT_TRUE(std::equal(x.begin() + 100, x.end(), y.begin() + 100));
    EXPECT_TRUE(conv.failed());
    expectPassThrough(conv);
    const std::string text = takeText(conv.takeFailure());
    EXPECT_NE(text.find("stage of 256 samples failed (status -17)"), std::string::npos) << text;
    EXPECT_EQ(conv.takeFailure(), nullptr);
    conv.release();
    EXPECT_FALSE(conv.failed());
}

}  // namespace
