// The largest orders of the cache-blocked path, which need buffers of up to 2 GiB each
// (label `large`, run serially and skipped by CI; `ctest -L large` runs them):
// - complex drivers at the orders with two levels (SSE2 from 23, SSSE3 and SSE4.1 from 25,
//   AVX from 26), at the change of the out-of-place reversal (SSE4.1 and AVX 22 and 23)
//   and at 27: bins against a long-double DFT, in place equal to out of place, the source
//   left alone, inverse after forward N times the input;
// - real transforms at each variant's first two-level order and at 28, whose records fit
//   the reported sizes: bins against a long-double DFT and the round trip.
#include "FFT/FftRealTransform.h"
#include "fft/fft_large_reference.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <random>

#include "tools/wait_limit/CWaitLimit.h"

namespace {

using fftlarge::LargeVariant;
using fftlarge::Real;

// exp(-2 pi i r / n) for any r below n from two tables of 2^14 and n / 2^14 roots.
class Roots {
public:
    explicit Roots(int order) {
        const int64_t n = int64_t(1) << order;
        lowBits_ = order < 14 ? order : 14;
        const int64_t lo = int64_t(1) << lowBits_, hi = n / lo;
        loC_.resize(size_t(lo));
        loS_.resize(size_t(lo));
        hiC_.resize(size_t(hi));
        hiS_.resize(size_t(hi));
        for (int64_t j = 0; j < lo; ++j) fftref::unitRoot(j, n, &loC_[j], &loS_[j]);
        for (int64_t j = 0; j < hi; ++j) fftref::unitRoot(j * lo, n, &hiC_[j], &hiS_[j]);
    }
    // cos and sin of 2 pi r / n.
    void at(int64_t r, Real* c, Real* s) const {
        int64_t h = r >> lowBits_, l = r & ((int64_t(1) << lowBits_) - 1);
        *c = hiC_[h] * loC_[l] - hiS_[h] * loS_[l];
        *s = hiS_[h] * loC_[l] + hiC_[h] * loS_[l];
    }

private:
    int lowBits_;
    std::vector<Real> loC_, loS_, hiC_, hiS_;
};

// Bin k of the DFT (sign -1) of n points given by point(j, &re, &im).
template <class Point>
void dftBin(const Roots& roots, int order, int64_t k, Point point, Real* re, Real* im) {
    const int64_t n = int64_t(1) << order, mask = n - 1;
    Real sr = 0, si = 0;
    int64_t r = 0;
    for (int64_t j = 0; j < n; ++j, r = (r + k) & mask) {
        Real xr, xi, c, s;
        point(j, &xr, &xi);
        roots.at(r, &c, &s);
        sr += xr * c + xi * s;
        si += xi * c - xr * s;
    }
    *re = sr;
    *im = si;
}

double norm2(const double* x, size_t count) {
    Real s = 0;
    for (size_t i = 0; i < count; ++i) s += Real(x[i]) * Real(x[i]);
    return double(std::sqrt(s));
}

// Values uniformly in [-1, 1), written straight into the buffer.
void fillRandom(double* p, size_t count, uint64_t seed) {
    std::mt19937_64 gen(seed);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    for (size_t i = 0; i < count; ++i) p[i] = dist(gen);
}

// A checksum of the bits (the buffers are too large to keep copies of).
uint64_t bitsHash(const double* p, size_t count) {
    uint64_t h = 1469598103934665603ull;
    for (size_t i = 0; i < count; ++i) {
        uint64_t b;
        std::memcpy(&b, p + i, 8);
        h = (h ^ b) * 1099511628211ull;
        h ^= h >> 29;
    }
    return h;
}

// Bytes the system can still give without swapping (MemAvailable), or -1.
int64_t availableBytes() {
    std::FILE* f = std::fopen("/proc/meminfo", "r");
    if (!f) return -1;
    char line[256];
    int64_t kb = -1;
    while (std::fgets(line, sizeof line, f))
        if (std::sscanf(line, "MemAvailable: %" SCNd64 " kB", &kb) == 1) break;
    std::fclose(f);
    return kb < 0 ? -1 : kb * 1024;
}

// The machine is shared: an order whose buffers (with a quarter more for the sanitizer's
// bookkeeping) do not fit in the memory still available is skipped, not run into the
// out-of-memory killer.
bool fits(int64_t bytes) {
    int64_t avail = availableBytes();
    return avail < 0 || bytes + bytes / 4 < avail;
}

const int64_t kBins[] = {0, 1, 12345, 3};  // the last entry is taken from the top: n - 3

class FftLargeOrders : public ::testing::TestWithParam<int> {
protected:
    const LargeVariant& variant() const { return fftlarge::variants()[size_t(GetParam())]; }
};

std::vector<int> complexOrders(const std::string& name) {
    if (name == "Sse2") return {23, 27};
    if (name == "Ssse3") return {25, 27};
    if (name == "Sse4") return {22, 23, 25, 27};
    return {22, 23, 26, 27};
}

TEST_P(FftLargeOrders, ComplexDrivers) {
    const LargeVariant& v = variant();
    if (!fftlarge::runnable(v)) GTEST_SKIP() << v.name;
    for (int order : complexOrders(v.name)) {
        SCOPED_TRACE(v.name + " order " + std::to_string(order));
        const bvk::host::CWaitLimit::Step step(v.name + " order " + std::to_string(order));
        const int64_t n = int64_t(1) << order;
        const size_t doubles = size_t(2 * n);
        int32_t specSize = 0, initSize = 0, workSize = 0;
        v.getSize(order + 1, FftFlagNoScale, 0, &specSize, &initSize, &workSize);
        if (!fits(int64_t(specSize) + initSize + 32 * n)) {
            ADD_FAILURE() << "not enough free memory for order " << order << ", skipped";
            continue;
        }
        fftlarge::Record r(v, order + 1, FftFlagNoScale);
        ASSERT_EQ(r.status, dspStsOk);
        fftlarge::Bytes src(doubles * 8), out(doubles * 8);
        fillRandom(src.doubles(), doubles, uint64_t(order));
        const uint64_t srcHash = bitsHash(src.doubles(), doubles);
        v.fwd(r.rec, src.doubles(), out.doubles(), order, r.work.data());
        EXPECT_EQ(bitsHash(src.doubles(), doubles), srcHash);
        const uint64_t outHash = bitsHash(out.doubles(), doubles);
        std::memcpy(out.data(), src.data(), doubles * 8);
        v.fwd(r.rec, out.doubles(), out.doubles(), order, r.work.data());
        EXPECT_EQ(bitsHash(out.doubles(), doubles), outHash);

        Roots roots(order);
        const double* s = src.doubles();
        const double bound = fftlarge::allowance(order) * norm2(s, doubles);
        for (int64_t k : kBins) {
            if (k == 3) k = n - 3;
            Real re, im;
            dftBin(roots, order, k, [s](int64_t j, Real* a, Real* b) {
                *a = s[2 * j];
                *b = s[2 * j + 1];
            }, &re, &im);
            EXPECT_LT(double(std::fabs(Real(out.doubles()[2 * k]) - re)), bound) << k;
            EXPECT_LT(double(std::fabs(Real(out.doubles()[2 * k + 1]) - im)), bound) << k;
        }

        v.inv(r.rec, out.doubles(), out.doubles(), order, r.work.data());
        double e = 0;
        for (size_t i = 0; i < doubles; ++i) e = std::fmax(e, std::fabs(out.doubles()[i] / double(n) - s[i]));
        EXPECT_LT(e, 1e-12);
    }
}

std::vector<int> realOrders(const std::string& name) {
    if (name == "Sse2") return {24, 28};
    if (name == "Ssse3" || name == "Sse4") return {26, 28};
    return {27, 28};
}

TEST_P(FftLargeOrders, RealTransforms) {
    const LargeVariant& v = variant();
    if (!fftlarge::runnable(v)) GTEST_SKIP() << v.name;
    DspRealTransformFn fwd = v.name == "Sse2"    ? fftRealForwardSse2
                             : v.name == "Ssse3" ? fftRealForwardSsse3
                             : v.name == "Sse4"  ? fftRealForwardSse4
                                                 : fftRealForwardAvx;
    DspRealTransformFn inv = v.name == "Sse2"    ? fftRealInverseSse2
                             : v.name == "Ssse3" ? fftRealInverseSsse3
                             : v.name == "Sse4"  ? fftRealInverseSse4
                                                 : fftRealInverseAvx;
    for (int order : realOrders(v.name)) {
        SCOPED_TRACE(v.name + " order " + std::to_string(order));
        const bvk::host::CWaitLimit::Step step(v.name + " order " + std::to_string(order));
        const int64_t n = int64_t(1) << order;
        int32_t specSize = 0, initSize = 0, workSize = 0;
        v.getSize(order, FftFlagScaleForward, 0, &specSize, &initSize, &workSize);
        if (!fits(int64_t(specSize) + initSize + 16 * n)) {
            ADD_FAILURE() << "not enough free memory for order " << order << ", skipped";
            continue;
        }
        fftlarge::Record r(v, order, FftFlagScaleForward);
        ASSERT_EQ(r.status, dspStsOk);
        // The tables end inside the reported spec size.
        const uint8_t* fwdTw = reinterpret_cast<const uint8_t*>(r.rec->realFwdTwiddles);
        const uint8_t* invTw = reinterpret_cast<const uint8_t*>(r.rec->realInvTwiddles);
        EXPECT_LE(invTw + (invTw - fwdTw), r.spec.data() + r.specSize);
        EXPECT_NE(r.rec->levelTables[1], nullptr);

        fftlarge::Bytes x(size_t(n) * 8), spectrum(size_t(n) * 8, 8);
        fillRandom(x.doubles(), size_t(n), uint64_t(order) + 100);
        ASSERT_EQ(fwd(x.doubles(), spectrum.doubles(), r.rec, r.work.data()), dspStsOk);

        Roots roots(order);
        const double* s = x.doubles();
        const double bound = fftlarge::allowance(order) * norm2(s, size_t(n)) / double(n);
        for (int64_t k : kBins) {
            if (k == 3) k = n / 2 - 3;
            Real re, im;
            dftBin(roots, order, k, [s](int64_t j, Real* a, Real* b) {
                *a = s[j];
                *b = 0;
            }, &re, &im);
            Real gotRe = k == 0 ? spectrum.doubles()[0] : spectrum.doubles()[2 * k];
            Real gotIm = k == 0 ? 0 : spectrum.doubles()[2 * k + 1];
            EXPECT_LT(double(std::fabs(gotRe - re / Real(n))), bound) << k;
            EXPECT_LT(double(std::fabs(gotIm - im / Real(n))), bound) << k;
        }

        ASSERT_EQ(inv(spectrum.doubles(), spectrum.doubles(), r.rec, r.work.data()), dspStsOk);
        double e = 0;
        for (int64_t i = 0; i < n; ++i) e = std::fmax(e, std::fabs(spectrum.doubles()[i] - s[i]));
        EXPECT_LT(e, 1e-12);
    }
}

INSTANTIATE_TEST_SUITE_P(Variants, FftLargeOrders, ::testing::Values(0, 1, 2, 3),
                         [](const ::testing::TestParamInfo<int>& i) {
                             return fftlarge::variants()[size_t(i.param)].name;
                         });

}  // namespace
