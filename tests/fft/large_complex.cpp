// Cache-blocked complex FFT drivers of every variant on the complex orders of the large
// path up to 21 (22 for the change of the SSSE3 out-of-place reversal): forward and inverse
// against the long-double reference, in place, out of place and on a destination 8 bytes
// off 16-byte alignment with identical results, the source left alone, and the record's
// scaling applied once and only in its own direction. Two-level orders (23 and up) run
// under the `large` label (tests/fft_large).
#include "fft_large_reference.h"

#include <gtest/gtest.h>

#include <map>

namespace {

using fftlarge::LargeVariant;
using fftlarge::Real;

// Input and forward reference of a complex order, computed once for all variants.
struct Case {
    std::vector<double> x;
    std::vector<Real> ref;
};

const Case& caseFor(int order) {
    static std::map<int, Case> cache;
    auto it = cache.find(order);
    if (it != cache.end()) return it->second;
    Case& c = cache[order];
    c.x = fftref::randomData(size_t(2) << order, 1000 + order);
    c.ref = fftlarge::complexFft(c.x.data(), order, -1);
    return c;
}

// The inverse DFT from the forward one: IDFT(x)[k] = DFT(x)[(N - k) mod N].
std::vector<Real> inverseFromForward(const std::vector<Real>& f) {
    const size_t n = f.size() / 2;
    std::vector<Real> r(f.size());
    for (size_t k = 0; k < n; ++k) {
        size_t j = (n - k) % n;
        r[2 * k] = f[2 * j];
        r[2 * k + 1] = f[2 * j + 1];
    }
    return r;
}

// Orders per variant: the first of the path, the changes of the bit reversal (copy then
// in place, blocked) and of the split (outer stages 4, 6, 7, 8), and 21.
std::vector<int> ordersOf(const std::string& name) {
    if (name == "Sse2") return {15, 17, 19, 21};
    if (name == "Ssse3") return {17, 18, 20, 21};
    if (name == "Sse4") return {17, 18, 19, 21};
    return {18, 21};
}

class FftLargeComplexDrivers : public ::testing::TestWithParam<int> {};

TEST_P(FftLargeComplexDrivers, MatchTheReferenceInAndOutOfPlace) {
    const LargeVariant& v = fftlarge::variants()[size_t(GetParam())];
    if (!fftlarge::runnable(v)) GTEST_SKIP() << v.name;
    for (int order : ordersOf(v.name)) {
        const Case& c = caseFor(order);
        const size_t doubles = size_t(2) << order;
        std::vector<Real> invRef = inverseFromForward(c.ref);
        SCOPED_TRACE(v.name + " order " + std::to_string(order));
        fftlarge::Record r(v, order + 1, FftFlagNoScale);
        ASSERT_EQ(r.status, dspStsOk);
        fftlarge::Bytes src(doubles * 8), out(doubles * 8), in(doubles * 8), odd(doubles * 8, 8);
        std::memcpy(src.data(), c.x.data(), doubles * 8);

        v.fwd(r.rec, src.doubles(), out.doubles(), order, r.work.data());
        EXPECT_LT(fftlarge::relError(out.doubles(), c.ref), fftlarge::allowance(order));
        EXPECT_TRUE(fftref::sameBits(src.doubles(), c.x.data(), doubles));

        std::memcpy(in.data(), c.x.data(), doubles * 8);
        v.fwd(r.rec, in.doubles(), in.doubles(), order, r.work.data());
        EXPECT_TRUE(fftref::sameBits(in.doubles(), out.doubles(), doubles));

        // A destination 8 bytes off: the rows go through the work buffer.
        v.fwd(r.rec, src.doubles(), odd.doubles(), order, r.work.data());
        EXPECT_TRUE(fftref::sameBits(odd.doubles(), out.doubles(), doubles));

        v.inv(r.rec, src.doubles(), out.doubles(), order, r.work.data());
        EXPECT_LT(fftlarge::relError(out.doubles(), invRef), fftlarge::allowance(order));
        std::memcpy(in.data(), c.x.data(), doubles * 8);
        v.inv(r.rec, in.doubles(), in.doubles(), order, r.work.data());
        EXPECT_TRUE(fftref::sameBits(in.doubles(), out.doubles(), doubles));
    }
}

INSTANTIATE_TEST_SUITE_P(Variants, FftLargeComplexDrivers, ::testing::Values(0, 1, 2, 3),
                         [](const ::testing::TestParamInfo<int>& i) {
                             return fftlarge::variants()[size_t(i.param)].name;
                         });

// SSSE3 order 22 copies first and reverses in place, order 21 reverses straight from the
// source; both agree with the in-place call. (The other variants change at 23.)
TEST(FftLargeComplex, OutOfPlaceByCopyAgreesWithInPlace) {
    for (const LargeVariant& v : fftlarge::variants()) {
        if (!fftlarge::runnable(v) || v.name != "Ssse3") continue;
        const int order = 22;
        const size_t doubles = size_t(2) << order;
        std::vector<double> x = fftref::randomData(doubles, 22);
        fftlarge::Record r(v, order + 1, FftFlagNoScale);
        ASSERT_EQ(r.status, dspStsOk);
        fftlarge::Bytes src(doubles * 8), out(doubles * 8), in(doubles * 8);
        std::memcpy(src.data(), x.data(), doubles * 8);
        std::memcpy(in.data(), x.data(), doubles * 8);
        v.fwd(r.rec, src.doubles(), out.doubles(), order, r.work.data());
        v.fwd(r.rec, in.doubles(), in.doubles(), order, r.work.data());
        EXPECT_TRUE(fftref::sameBits(in.doubles(), out.doubles(), doubles));
        EXPECT_TRUE(fftref::sameBits(src.doubles(), x.data(), doubles));
        v.inv(r.rec, src.doubles(), out.doubles(), order, r.work.data());
        v.inv(r.rec, out.doubles(), out.doubles(), order, r.work.data());
        // Inverse twice: N times the point reversal x[-k].
        const double n = double(int64_t(1) << order);
        double e = 0;
        for (int64_t k = 0; k < (int64_t(1) << order); ++k) {
            int64_t j = ((int64_t(1) << order) - k) % (int64_t(1) << order);
            e = std::fmax(e, std::fabs(out.doubles()[2 * k] / n - x[2 * j]));
            e = std::fmax(e, std::fabs(out.doubles()[2 * k + 1] / n - x[2 * j + 1]));
        }
        EXPECT_LT(e, 1e-12);
    }
}

// Flag 1 scales the forward result by 1/N (a power of two: exactly), flag 2 only the
// inverse, flag 4 both directions by 1/sqrt(N).
TEST(FftLargeComplex, ScalingOnceAndInItsDirection) {
    for (const LargeVariant& v : fftlarge::variants()) {
        if (!fftlarge::runnable(v)) continue;
        for (int order : {v.firstOrder, v.blockedFrom}) {
            SCOPED_TRACE(v.name + " order " + std::to_string(order));
            const size_t doubles = size_t(2) << order;
            const Case& c = caseFor(order);
            fftlarge::Record plain(v, order + 1, FftFlagNoScale);
            fftlarge::Bytes ref(doubles * 8), out(doubles * 8);
            v.fwd(plain.rec, c.x.data(), ref.doubles(), order, plain.work.data());
            const double n = double(int64_t(1) << order);

            struct Expect {
                int32_t flag;
                double fwd, inv;  // factor relative to the unscaled transform
            };
            for (Expect e : {Expect{FftFlagScaleForward, 1 / (2 * n), 1},
                             Expect{FftFlagScaleInverse, 1, 1 / (2 * n)},
                             Expect{FftFlagScaleSqrt, 1 / std::sqrt(2 * n), 1 / std::sqrt(2 * n)}}) {
                fftlarge::Record r(v, order + 1, e.flag);
                ASSERT_EQ(r.status, dspStsOk);
                v.fwd(r.rec, c.x.data(), out.doubles(), order, r.work.data());
                double worst = 0;
                for (size_t i = 0; i < doubles; ++i)
                    worst = std::fmax(worst, std::fabs(out.doubles()[i] - ref.doubles()[i] * e.fwd));
                if (e.flag == FftFlagScaleSqrt)
                    EXPECT_LT(worst, 1e-13 * e.fwd * std::sqrt(n));
                else
                    EXPECT_EQ(worst, 0.0) << e.flag;
                // Inverse of the forward result: x times N times both factors.
                v.inv(r.rec, out.doubles(), out.doubles(), order, r.work.data());
                double k = n * e.fwd * e.inv, err = 0;
                for (size_t i = 0; i < doubles; ++i) err = std::fmax(err, std::fabs(out.doubles()[i] - c.x[i] * k));
                EXPECT_LT(err, 1e-12 * k) << e.flag;
            }
        }
    }
}

}  // namespace
