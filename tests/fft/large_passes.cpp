// Column radix passes of the cache-blocked FFT: the radix-8 and radix-4 passes against a
// long-double evaluation of the twiddled butterflies (forward and inverse, several groups
// sharing one set of records), the compact last radix-4 pass against the full one, and
// passes that have no group to work on.
#include "fft_large_reference.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

using fftlarge::LargeVariant;
using fftref::Real;

// Point i of a split-layout block with `lane` points per group.
struct SplitBlock {
    int lane;
    double* d;
    double& re(int64_t i) { return d[2 * (i - i % lane) + i % lane]; }
    double& im(int64_t i) { return d[2 * (i - i % lane) + lane + i % lane]; }
};

// Twiddle records of a pass: per `lane` positions, powers 1 .. powers, each as `lane`
// real parts then `lane` imaginary parts; value of position p, power q: wr[p][q], wi[p][q].
std::vector<double> packRecords(int lane, int64_t positions, int powers,
                                const std::vector<std::vector<Real>>& wr,
                                const std::vector<std::vector<Real>>& wi) {
    std::vector<double> t;
    for (int64_t p0 = 0; p0 < positions; p0 += lane) {
        for (int q = 1; q <= powers; ++q) {
            for (int g = 0; g < lane; ++g) t.push_back(double(wr[p0 + g][q]));
            for (int g = 0; g < lane; ++g) t.push_back(double(wi[p0 + g][q]));
        }
    }
    return t;
}

int revBits(int j, int bits) {
    int r = 0;
    for (int b = 0; b < bits; ++b)
        if (j & (1 << b)) r |= 1 << (bits - 1 - b);
    return r;
}

// Expected output of a general pass: input j of position p holds residue rev(j) and is
// multiplied by its twiddle (conjugated for the inverse); output k = sum over residues r
// of X_r exp(-+2 pi i k r / radix).
std::vector<Real> expectPass(SplitBlock in, int radix, int64_t count, int groups, bool fwd,
                             const std::vector<double>& t) {
    int bits = radix == 8 ? 3 : 2;
    int lane = in.lane;
    std::vector<Real> out(2 * size_t(groups) * radix * count);
    for (int g = 0; g < groups; ++g) {
        for (int64_t p = 0; p < count; ++p) {
            std::vector<Real> xr(radix), xi(radix);
            for (int j = 0; j < radix; ++j) {
                int r = revBits(j, bits);
                int64_t idx = int64_t(g) * radix * count + j * count + p;
                Real a = in.re(idx), b = in.im(idx), c = 1, s = 0;
                if (r > 0) {
                    size_t rec = size_t(p / lane) * (radix - 1) * 2 * lane;
                    c = t[rec + size_t(r - 1) * 2 * lane + p % lane];
                    s = t[rec + size_t(r - 1) * 2 * lane + lane + p % lane];
                    if (!fwd) s = -s;
                }
                xr[r] = a * c - b * s;
                xi[r] = a * s + b * c;
            }
            for (int k = 0; k < radix; ++k) {
                Real yr = 0, yi = 0;
                for (int r = 0; r < radix; ++r) {
                    Real c, s;
                    fftref::unitRoot(int64_t(k) * r, radix, &c, &s);
                    if (fwd) s = -s;
                    yr += xr[r] * c - xi[r] * s;
                    yi += xr[r] * s + xi[r] * c;
                }
                int64_t idx = int64_t(g) * radix * count + k * count + p;
                out[2 * idx] = yr;
                out[2 * idx + 1] = yi;
            }
        }
    }
    return out;
}

double passError(SplitBlock got, const std::vector<Real>& want) {
    Real e = 0;
    for (size_t i = 0; i < want.size() / 2; ++i) {
        e = std::fmax(e, std::fabs(Real(got.re(int64_t(i))) - want[2 * i]));
        e = std::fmax(e, std::fabs(Real(got.im(int64_t(i))) - want[2 * i + 1]));
    }
    return double(e);
}

std::vector<double> randomTwiddles(int lane, int64_t positions, int powers, uint64_t seed) {
    std::mt19937_64 gen(seed);
    std::uniform_real_distribution<double> angle(0.0, 6.283185307179586);
    std::vector<std::vector<Real>> wr(size_t(positions), std::vector<Real>(powers + 1));
    std::vector<std::vector<Real>> wi = wr;
    for (int64_t p = 0; p < positions; ++p) {
        for (int q = 1; q <= powers; ++q) {
            double a = angle(gen);
            wr[p][q] = std::cos(a);
            wi[p][q] = -std::sin(a);
        }
    }
    return packRecords(lane, positions, powers, wr, wi);
}

TEST(FftLargePasses, GeneralPassesMatchTheTwiddledButterflies) {
    for (const LargeVariant& v : fftlarge::variants()) {
        if (!fftlarge::runnable(v)) continue;
        for (int radix : {8, 4}) {
            for (bool fwd : {true, false}) {
                SCOPED_TRACE(v.name + " radix " + std::to_string(radix) + (fwd ? " fwd" : " inv"));
                const int64_t count = 4 * v.lane;
                const int groups = radix == 8 ? 3 : 2;
                const size_t doubles = 2 * size_t(groups) * radix * count;
                std::vector<double> data = fftref::randomData(doubles, 11 + radix);
                std::vector<double> tw = randomTwiddles(v.lane, count, radix - 1, 5 + radix);
                fftlarge::Bytes block(doubles * 8);
                std::memcpy(block.data(), data.data(), doubles * 8);
                std::vector<Real> want =
                    expectPass(SplitBlock{v.lane, data.data()}, radix, count, groups, fwd, tw);
                auto pass = radix == 8 ? (fwd ? v.radix8Fwd : v.radix8Inv)
                                       : (fwd ? v.radix4Fwd : v.radix4Inv);
                pass(block.doubles(), block.doubles(), uint32_t(count), groups, tw.data());
                EXPECT_LT(passError(SplitBlock{v.lane, block.doubles()}, want), 2e-14);
            }
        }
    }
}

// The last radix-4 pass of a level stores powers 1 and 2 for the first half of its
// positions; it must equal the general pass with powers 1, 2 and 3 of every position.
// Twiddles of a level: w_q(p) = W^(q p), W = exp(-2 pi i / (4 count)), so position
// p + count/2 has w1 exp(-i pi/4) and w2 (-i).
TEST(FftLargePasses, CompactLastPassEqualsTheFullPass) {
    for (const LargeVariant& v : fftlarge::variants()) {
        if (!fftlarge::runnable(v)) continue;
        for (int64_t count : {int64_t(4 * v.lane), int64_t(64)}) {
            for (bool fwd : {true, false}) {
                SCOPED_TRACE(v.name + " count " + std::to_string(count) + (fwd ? " fwd" : " inv"));
                std::vector<std::vector<Real>> wr(size_t(count), std::vector<Real>(4));
                std::vector<std::vector<Real>> wi = wr;
                for (int64_t p = 0; p < count; ++p) {
                    for (int q = 1; q <= 3; ++q) {
                        Real c, s;
                        fftref::unitRoot(q * p, 4 * count, &c, &s);
                        wr[p][q] = c;
                        wi[p][q] = -s;
                    }
                }
                std::vector<double> compact = packRecords(v.lane, count / 2, 2, wr, wi);
                std::vector<double> full = packRecords(v.lane, count, 3, wr, wi);
                EXPECT_EQ(compact.size(), size_t(2 * count));  // 16 bytes per position
                EXPECT_EQ(full.size(), size_t(6 * count));     // 48 bytes per position

                const size_t one = 8 * size_t(count);  // doubles of one group
                std::vector<double> data = fftref::randomData(one, 77);
                fftlarge::Bytes a(one * 8), b(2 * one * 8);
                std::memcpy(a.data(), data.data(), one * 8);
                std::memcpy(b.data(), data.data(), one * 8);
                std::memcpy(b.data() + one * 8, data.data(), one * 8);
                auto pass = fwd ? v.radix4Fwd : v.radix4Inv;
                pass(a.doubles(), a.doubles(), uint32_t(count), 1, compact.data());
                pass(b.doubles(), b.doubles(), uint32_t(count), 2, full.data());
                std::vector<Real> want =
                    expectPass(SplitBlock{v.lane, data.data()}, 4, count, 1, fwd, full);
                double e = passError(SplitBlock{v.lane, a.doubles()}, want);
                EXPECT_LT(e, 2e-14);
                for (size_t i = 0; i < one; ++i) {
                    ASSERT_NEAR(a.doubles()[i], b.doubles()[i], 2e-14) << i;
                    // Both groups of the general pass got the same records.
                    ASSERT_EQ(b.doubles()[i], b.doubles()[one + i]) << i;
                }
            }
        }
    }
}

TEST(FftLargePasses, NoGroupLeavesTheBlockAlone) {
    for (const LargeVariant& v : fftlarge::variants()) {
        if (!fftlarge::runnable(v)) continue;
        std::vector<double> data = fftref::randomData(256, 3);
        std::vector<double> tw = randomTwiddles(v.lane, 16, 7, 4);
        fftlarge::Bytes block(256 * 8);
        for (auto pass : {v.radix8Fwd, v.radix8Inv, v.radix4Fwd, v.radix4Inv}) {
            for (int32_t groups : {0, -1}) {
                std::memcpy(block.data(), data.data(), 256 * 8);
                pass(block.doubles(), block.doubles(), 16, groups, tw.data());
                EXPECT_TRUE(fftref::sameBits(block.doubles(), data.data(), 256)) << v.name;
            }
        }
    }
}

}  // namespace
