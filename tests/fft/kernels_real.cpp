// Direct real kernels of 1 to 32 samples in every variant: results against the long-double
// reference, exact properties, scaling, in-place and misaligned use, identical bits across
// the variants, and the slots of the small-kernel tables.
#include "FFT/FftSmallKernels.h"
#include "fft_kernel_variants.h"
#include "fft_reference.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using fftref::Real;

using fftkern::KernelVariant;
using fftkern::kVariants;
using fftkern::run;
using fftkern::runnable;

// One kernel call: table, order, direction, scaled or not.
struct RealCall {
    const KernelVariant* v;
    int order;
    bool forward;
    bool scaled;
    double factor;
    void operator()(const double* src, double* dst) const {
        const FftDirectKernelTable* t = forward ? v->fwd : v->inv;
        if (scaled)
            t->realScaled[order](src, dst, factor);
        else
            t->real[order](src, dst);
    }
};

TEST(FftRealKernels, AgreeWithTheReference) {
    for (const KernelVariant& v : kVariants) {
        if (!runnable(v)) continue;
        for (int order = 0; order <= 5; ++order) {
            int n = 1 << order;
            for (bool forward : {true, false}) {
                for (bool scaled : {false, true}) {
                    std::vector<double> x = fftref::randomData(size_t(n), uint64_t(100 + order));
                    double f = scaled ? 0.3 : 1.0;
                    std::vector<double> y = run(RealCall{&v, order, forward, scaled, f}, x);
                    std::vector<Real> ref =
                        forward ? fftref::realForward(x.data(), n) : fftref::realInverse(x.data(), n);
                    for (Real& r : ref) r *= f;
                    Real tol = fftref::tolerance(n, 2 * fftref::sumAbs(x.data(), size_t(n)));
                    EXPECT_LE(fftref::maxError(y.data(), ref), tol)
                        << v.name << " order " << order << (forward ? " fwd" : " inv")
                        << (scaled ? " scaled" : "");
                }
            }
        }
    }
}

TEST(FftRealKernels, ExactResults) {
    for (const KernelVariant& v : kVariants) {
        if (!runnable(v)) continue;
        for (int order = 0; order <= 5; ++order) {
            int n = 1 << order;
            SCOPED_TRACE(v.name + " order " + std::to_string(order));
            // A unit impulse: 1 in element 0, element 1 and every real part, zero imaginary parts.
            std::vector<double> x(size_t(n), 0.0);
            x[0] = 1.0;
            std::vector<double> y = run(RealCall{&v, order, true, false, 0}, x);
            for (int i = 0; i < n; ++i) {
                bool imag = i >= 2 && (i & 1);
                EXPECT_EQ(y[size_t(i)], imag ? 0.0 : 1.0) << i;
            }
            // Only the DC value: 1 at every sample; only the Nyquist value: +1, -1, ...
            std::vector<double> p(size_t(n), 0.0);
            p[0] = 1.0;
            y = run(RealCall{&v, order, false, false, 0}, p);
            for (int i = 0; i < n; ++i) EXPECT_EQ(y[size_t(i)], 1.0) << i;
            if (n >= 2) {
                p[0] = 0.0;
                p[1] = 1.0;
                y = run(RealCall{&v, order, false, false, 0}, p);
                for (int i = 0; i < n; ++i) EXPECT_EQ(y[size_t(i)], (i & 1) ? -1.0 : 1.0) << i;
            }
        }
    }
    // Length 1 copies the bits of its value, the scaled kernel multiplies.
    const double odd[1] = {-0.0};
    double out[1] = {5.0};
    fftRealFwdInv1Sse2(odd, out);
    EXPECT_TRUE(std::signbit(out[0]));
    const double three[1] = {3.0};
    fftRealFwdInv1ScaledSse4(three, out, 0.25);
    EXPECT_EQ(out[0], 0.75);
}

TEST(FftRealKernels, RoundTrips) {
    for (const KernelVariant& v : kVariants) {
        if (!runnable(v)) continue;
        for (int order = 0; order <= 5; ++order) {
            int n = 1 << order;
            std::vector<double> x = fftref::randomData(size_t(n), uint64_t(7 * order + 1));
            std::vector<double> spec = run(RealCall{&v, order, true, false, 0}, x);
            std::vector<double> back = run(RealCall{&v, order, false, false, 0}, spec);
            std::vector<double> scaled = run(RealCall{&v, order, false, true, 1.0 / n}, spec);
            for (int i = 0; i < n; ++i) {
                EXPECT_NEAR(back[size_t(i)], n * x[size_t(i)], 1e-13) << v.name << " " << order;
                EXPECT_NEAR(scaled[size_t(i)], x[size_t(i)], 1e-14) << v.name << " " << order;
            }
        }
    }
}

TEST(FftRealKernels, ScaleFactor) {
    for (const KernelVariant& v : kVariants) {
        if (!runnable(v)) continue;
        for (int order = 0; order <= 5; ++order) {
            int n = 1 << order;
            for (bool forward : {true, false}) {
                SCOPED_TRACE(v.name + " order " + std::to_string(order) + (forward ? " fwd" : " inv"));
                std::vector<double> x = fftref::randomData(size_t(n), uint64_t(31 + order));
                std::vector<double> plain = run(RealCall{&v, order, forward, false, 0}, x);
                // Factor 1 gives the unscaled bits; a power of two scales them exactly; 0 clears.
                EXPECT_TRUE(fftref::sameBits(run(RealCall{&v, order, forward, true, 1.0}, x).data(),
                                             plain.data(), size_t(n)));
                std::vector<double> quarter = run(RealCall{&v, order, forward, true, 0.25}, x);
                for (int i = 0; i < n; ++i) EXPECT_EQ(quarter[size_t(i)], 0.25 * plain[size_t(i)]);
                std::vector<double> zero = run(RealCall{&v, order, forward, true, 0.0}, x);
                for (int i = 0; i < n; ++i) EXPECT_EQ(zero[size_t(i)], 0.0);
            }
        }
    }
}

// In place, and with buffers only 8-byte aligned, every kernel gives the same bits as out of
// place with aligned buffers.
TEST(FftRealKernels, InPlaceAndMisalignedGiveTheSameBits) {
    for (const KernelVariant& v : kVariants) {
        if (!runnable(v)) continue;
        for (int order = 0; order <= 5; ++order) {
            int n = 1 << order;
            for (bool forward : {true, false}) {
                for (bool scaled : {false, true}) {
                    RealCall c{&v, order, forward, scaled, 0.37};
                    std::vector<double> x = fftref::randomData(size_t(n), uint64_t(55 + order));
                    std::vector<double> ref = run(c, x);
                    fftref::Buffer in(size_t(n), 8), out(size_t(n), 24), same(size_t(n), 8);
                    in.fill(x.data(), size_t(n));
                    c(in.data(), out.data());
                    EXPECT_TRUE(fftref::sameBits(out.data(), ref.data(), size_t(n)));
                    same.fill(x.data(), size_t(n));
                    c(same.data(), same.data());
                    EXPECT_TRUE(fftref::sameBits(same.data(), ref.data(), size_t(n)))
                        << v.name << " order " << order;
                }
            }
        }
    }
}

TEST(FftRealKernels, AllVariantsGiveIdenticalBits) {
    for (int order = 0; order <= 5; ++order) {
        int n = 1 << order;
        for (bool forward : {true, false}) {
            for (bool scaled : {false, true}) {
                std::vector<double> x = fftref::randomData(size_t(n), uint64_t(900 + order));
                std::vector<double> first = run(RealCall{&kVariants[0], order, forward, scaled, 0.61}, x);
                for (const KernelVariant& v : kVariants) {
                    if (!runnable(v)) continue;
                    EXPECT_TRUE(fftref::sameBits(run(RealCall{&v, order, forward, scaled, 0.61}, x).data(),
                                                 first.data(), size_t(n)))
                        << v.name << " order " << order;
                }
            }
        }
    }
}

TEST(FftRealKernels, TableSlots) {
    for (const KernelVariant& v : kVariants) {
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(v.fwd->real[i], v.inv->real[i]);
            EXPECT_EQ(v.fwd->realScaled[i], v.inv->realScaled[i]);
            EXPECT_EQ(v.fwd->complex[i], v.inv->complex[i]);
            EXPECT_EQ(v.fwd->complexScaled[i], v.inv->complexScaled[i]);
        }
        for (int i = 0; i < 6; ++i) {
            EXPECT_NE(v.fwd->real[i], nullptr);
            EXPECT_NE(v.inv->realScaled[i], nullptr);
            EXPECT_NE(v.fwd->complex[i], nullptr);
            EXPECT_NE(v.inv->complexScaled[i], nullptr);
        }
        for (int i = 2; i < 6; ++i) EXPECT_NE(v.fwd->real[i], v.inv->real[i]);
        EXPECT_EQ(v.fwd->complex[6] != nullptr, v.avx);
        EXPECT_EQ(v.inv->complexScaled[6] != nullptr, v.avx);
    }
    EXPECT_EQ(fftDirectKernelsFwdSse2.real[3], fftRealFwd8Sse2);
    EXPECT_EQ(fftDirectKernelsInvSse4.realScaled[2], fftRealInv4ScaledSse4);
    EXPECT_EQ(fftDirectKernelsFwdSse4.real[4], fftRealFwd16Sse4);
    EXPECT_EQ(fftDirectKernelsInvAvx.realScaled[5], fftRealInv32ScaledAvx);
    EXPECT_EQ(fftDirectKernelsFwdAvx.complex[4], fftComplexFwd16Avx);
    EXPECT_EQ(fftDirectKernelsInvAvx.complexScaled[4], fftComplexInv16ScaledAvx);
    EXPECT_EQ(fftDirectKernelsFwdSse2.complex[5], fftComplexFwd32Sse2);
    EXPECT_EQ(fftDirectKernelsInvSse4.complexScaled[5], fftComplexInv32ScaledSse4);
    EXPECT_EQ(fftDirectKernelsFwdAvx.complex[6], fftComplexFwd64Avx);
    EXPECT_EQ(fftDirectKernelsInvAvx.complexScaled[6], fftComplexInv64ScaledAvx);
}

}  // namespace
