// The medium-size complex FFT kernel of every variant: results against long-double FFTW,
// the fixed arithmetic (modelled here operation by operation on the variant's stage plan),
// the same bits for every placement and alignment, the core entries on bit-reversed
// blocks, and the work buffer left alone where the destination serves.
#include "FFT/FftComplexMedium.h"
#include "FFT/FftRealSetup.h"
#include "fft_reference.h"

#include <fftw3.h>
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

typedef void (*FullFn)(const double*, double*, int64_t, const double*, const uint32_t*, double*);
typedef void (*CoreFn)(double*, int64_t, const double*, double*, int32_t);

enum PlanRule { kRuleSse2, kRuleSse4, kRuleAvx };

struct MediumVariant {
    std::string name;
    FullFn fwd, inv;
    CoreFn fwdCore, invCore;
    uint8_t* (*initTwiddles)(int32_t, const double*, int32_t, double*);      // core entries
    uint8_t* (*initFullTwiddles)(int32_t, const double*, int32_t, double*);  // natural-order entries
    uint8_t* (*initBitRev)(int32_t, uint32_t*);
    uint8_t* (*initSinCos)(int32_t, double*);
    int lanes;
    PlanRule rule;
    int topM;  // largest complex order its real transforms ask for
    bool avx;
};

const MediumVariant kMediumVariants[] = {
    {"Sse2", fftComplexFwdSse2, fftComplexInvSse2, fftComplexFwdCoreSse2, fftComplexInvCoreSse2,
     fftInitTwiddlesSse2, fftInitFullTwiddlesSse2,
     fftInitBitRevTableSse2, fftInitSinCosSse2, 2, kRuleSse2, 14, false},
    {"Ssse3", fftComplexFwdSsse3, fftComplexInvSsse3, fftComplexFwdCoreSsse3, fftComplexInvCoreSsse3,
     fftInitTwiddlesSsse3, fftInitFullTwiddlesSsse3,
     fftInitBitRevTableSsse3, fftInitSinCosSsse3, 2, kRuleSse4, 16, false},
    {"Sse4", fftComplexFwdSse4, fftComplexInvSse4, fftComplexFwdCoreSse4, fftComplexInvCoreSse4,
     fftInitTwiddlesSse4, fftInitFullTwiddlesSse4,
     fftInitBitRevTableSse4, fftInitSinCosSse4, 2, kRuleSse4, 16, false},
    {"Avx", fftComplexFwdAvx, fftComplexInvAvx, fftComplexFwdCoreAvx, fftComplexInvCoreAvx,
     fftInitTwiddlesAvx, fftInitFullTwiddlesAvx,
     fftInitBitRevTableAvx, fftInitSinCosAvx, 4, kRuleAvx, 17, true},
};

bool runnable(const MediumVariant& v) { return !v.avx || __builtin_cpu_supports("avx"); }

// Stage plans, first pass first, by complex order.
const std::map<int, std::vector<int>> kPlans[3] = {
    {{4, {4, 4}}, {5, {8, 4}}, {6, {4, 4, 4}}, {7, {8, 4, 4}}, {8, {8, 8, 4}}, {9, {8, 8, 8}},
     {10, {8, 8, 4, 4}}, {11, {8, 8, 8, 4}}, {12, {8, 8, 8, 8}}, {13, {8, 8, 8, 4, 4}},
     {14, {8, 8, 8, 8, 4}}},
    {{4, {4, 4}}, {5, {4, 8}}, {6, {8, 8}}, {7, {4, 4, 8}}, {8, {4, 8, 8}}, {9, {8, 8, 8}},
     {10, {4, 8, 4, 8}}, {11, {8, 8, 4, 8}}, {12, {8, 8, 8, 8}}, {13, {8, 8, 4, 4, 8}},
     {14, {8, 8, 8, 4, 8}}, {15, {8, 8, 8, 8, 8}}, {16, {8, 8, 8, 4, 4, 8}}},
    {{4, {4, 4}}, {5, {8, 4}}, {6, {8, 8}}, {7, {8, 4, 4}}, {8, {8, 8, 4}}, {9, {8, 8, 8}},
     {10, {8, 8, 4, 4}}, {11, {8, 8, 8, 4}}, {12, {8, 8, 8, 8}}, {13, {4, 8, 8, 8, 4}},
     {14, {4, 4, 4, 4, 4, 4, 4}}, {15, {4, 8, 8, 4, 8, 4}}, {16, {4, 4, 4, 4, 4, 4, 4, 4}},
     {17, {4, 8, 8, 4, 8, 4, 4}}},
};

// 64-byte aligned storage of doubles, viewed from a chosen byte offset.
class Aligned {
public:
    explicit Aligned(size_t doubles, size_t offsetBytes = 0) : buf_(doubles, offsetBytes), n_(doubles) {}
    double* data() { return buf_.data(); }
    double& operator[](size_t i) { return buf_.data()[i]; }
    std::vector<double> copy() { return std::vector<double>(buf_.data(), buf_.data() + n_); }
    void fill(const std::vector<double>& v) { buf_.fill(v.data(), v.size()); }

private:
    fftref::Buffer buf_;
    size_t n_;
};

// The tables the set-up builds for n = 2^m points.
struct Tables {
    std::vector<double> sineStore;
    Aligned bitRevStore;
    mutable Aligned twiddles;  // the core entries' records
    mutable Aligned full;      // the natural-order entries' records
    uint32_t* bitRev;
    Tables(const MediumVariant& v, int m)
        : sineStore((size_t(1) << (m > 10 ? m : 10)) / 4 + 16, 0.0),
          bitRevStore((size_t(1) << m) / 8 + 16),
          twiddles(size_t(2) << m),
          full(size_t(2) << m) {
        const double* sine = fftSineTable1024;
        int log2T = 10;
        if (m > 10) {
            double* s = reinterpret_cast<double*>(
                (reinterpret_cast<uintptr_t>(sineStore.data()) + 63) & ~uintptr_t(63));
            v.initSinCos(m, s);
            sine = s;
            log2T = m;
        }
        bitRev = reinterpret_cast<uint32_t*>(bitRevStore.data());
        if (m >= 2) v.initBitRev(m, bitRev);
        v.initTwiddles(m, sine, log2T, twiddles.data());
        v.initFullTwiddles(m, sine, log2T, full.data());
    }
};

int firstOrder(const MediumVariant& v) { return v.avx ? 4 : 3; }

std::vector<fftref::Real> fftwReference(const std::vector<double>& x, bool forward) {
    const int n = int(x.size() / 2);
    std::vector<fftwl_complex> in(n), out(n);
    fftwl_plan p = fftwl_plan_dft_1d(n, in.data(), out.data(), forward ? FFTW_FORWARD : FFTW_BACKWARD,
                                     FFTW_ESTIMATE);
    for (int i = 0; i < n; ++i) {
        in[i][0] = x[2 * i];
        in[i][1] = x[2 * i + 1];
    }
    fftwl_execute(p);
    fftwl_destroy_plan(p);
    std::vector<fftref::Real> r(2 * size_t(n));
    for (int i = 0; i < n; ++i) {
        r[2 * i] = out[i][0];
        r[2 * i + 1] = out[i][1];
    }
    return r;
}

fftref::Real mediumRelativeL2(const double* got, const std::vector<fftref::Real>& ref) {
    fftref::Real e = 0, r = 0;
    for (size_t i = 0; i < ref.size(); ++i) {
        const fftref::Real d = fftref::Real(got[i]) - ref[i];
        e += d * d;
        r += ref[i] * ref[i];
    }
    return std::sqrt(e / (r > 0 ? r : 1));
}

double mediumBound(int m) { return 5.0 * DBL_EPSILON * (m > 0 ? m : 1); }

uint32_t rev(uint32_t x, int bits) {
    uint32_t r = 0;
    for (int i = 0; i < bits; ++i) r |= ((x >> i) & 1u) << (bits - 1 - i);
    return r;
}

// The sequence in bit-reversed order.
std::vector<double> bitReversed(const std::vector<double>& x, int m) {
    std::vector<double> y(x.size());
    for (uint32_t p = 0; p < (uint32_t(1) << m); ++p) {
        y[2 * p] = x[2 * rev(p, m)];
        y[2 * p + 1] = x[2 * rev(p, m) + 1];
    }
    return y;
}

// Interleaved values in the lane layout of W points per group.
std::vector<double> toLanes(const std::vector<double>& x, int w) {
    std::vector<double> y(x.size());
    for (size_t g = 0; g < x.size() / (2 * w); ++g)
        for (int l = 0; l < w; ++l) {
            y[2 * w * g + l] = x[2 * (w * g + l)];
            y[2 * w * g + w + l] = x[2 * (w * g + l) + 1];
        }
    return y;
}

// ---- scalar model of the fixed arithmetic ----

struct MediumCx {
    double re, im;
};
MediumCx add(MediumCx a, MediumCx b) { return {a.re + b.re, a.im + b.im}; }
MediumCx sub(MediumCx a, MediumCx b) { return {a.re - b.re, a.im - b.im}; }
MediumCx scale(MediumCx a, double f) { return {a.re * f, a.im * f}; }
MediumCx rot(MediumCx z, bool fwd) { return fwd ? MediumCx{z.im, -z.re} : MediumCx{-z.im, z.re}; }

const double kS = 0.7071067811865475;

void model4(const MediumCx* y, MediumCx* x, bool fwd) {
    const MediumCx u = add(y[0], y[2]), v = sub(y[0], y[2]), w = add(y[1], y[3]);
    const MediumCx z = rot(sub(y[1], y[3]), fwd);
    x[0] = add(u, w);
    x[1] = add(v, z);
    x[2] = sub(u, w);
    x[3] = sub(v, z);
}

void model8(const MediumCx* y, MediumCx* x, bool fwd, bool firstForm) {
    const MediumCx ev[4] = {y[0], y[2], y[4], y[6]}, od[4] = {y[1], y[3], y[5], y[7]};
    MediumCx a[4], b[4];
    model4(ev, a, fwd);
    model4(od, b, fwd);
    MediumCx t1, t3;
    if (firstForm) {
        t1 = scale(add(b[1], rot(b[1], fwd)), kS);
        t3 = scale(sub(b[3], rot(b[3], fwd)), -kS);
    } else {
        const MediumCx e = scale(b[1], kS), g = scale(b[3], -kS);
        t1 = add(e, rot(e, fwd));
        t3 = sub(g, rot(g, fwd));
    }
    const MediumCx t[4] = {b[0], t1, rot(b[2], fwd), t3};
    for (int q = 0; q < 4; ++q) {
        x[q] = add(a[q], t[q]);
        x[q + 4] = sub(a[q], t[q]);
    }
}

// Lane of butterfly j .. j+W-1's record that serves butterfly j + g in the natural-order
// entries' table: the AVX build keeps (j, j+2, j+1, j+3).
int lane(const MediumVariant& v, int64_t g) {
    static const int kMixed[4] = {0, 2, 1, 3};
    return v.avx ? kMixed[g] : int(g);
}

// Decimation in time on the bit-reversed sequence: the first pass on consecutive blocks,
// then each stage with the twiddles read from the natural-order entries' table in its
// record layout.
std::vector<double> model(const MediumVariant& v, const std::vector<double>& x, int m, const double* tw,
                          bool fwd) {
    const int64_t n = int64_t(1) << m;
    std::vector<MediumCx> y(n);
    if (n == 8) {
        MediumCx in[8], out[8];
        for (int t = 0; t < 8; ++t) in[t] = {x[2 * t], x[2 * t + 1]};
        model8(in, out, fwd, true);
        std::vector<double> r(16);
        for (int q = 0; q < 8; ++q) {
            r[2 * q] = out[q].re;
            r[2 * q + 1] = out[q].im;
        }
        return r;
    }
    const std::vector<double> br = bitReversed(x, m);
    for (int64_t p = 0; p < n; ++p) y[p] = {br[2 * p], br[2 * p + 1]};
    const std::vector<int>& plan = kPlans[v.rule].at(m);
    const int first = plan[0], firstBits = first == 4 ? 2 : 3;
    for (int64_t k = 0; k < n; k += first) {
        MediumCx in[8], out[8];
        for (int t = 0; t < first; ++t) in[t] = y[k + rev(t, firstBits)];
        if (first == 4)
            model4(in, out, fwd);
        else
            model8(in, out, fwd, true);
        for (int q = 0; q < first; ++q) y[k + q] = out[q];
    }
    int64_t L = first, offset = 0;
    const int w = v.lanes;
    for (size_t s = 1; s < plan.size(); ++s) {
        const int r = plan[s], bits = r == 4 ? 2 : 3;
        for (int64_t g = 0; g < n; g += r * L)
            for (int64_t j = 0; j < L; ++j) {
                MediumCx in[8], out[8];
                for (int pos = 0; pos < r; ++pos) {
                    const int t = int(rev(pos, bits));
                    MediumCx z = y[g + pos * L + j];
                    if (t != 0) {
                        const int64_t base = offset + (j / w) * (r - 1) * 2 * w + (t - 1) * 2 * w + lane(v, j % w);
                        const double wr = tw[base], wi = tw[base + w];
                        z = fwd ? MediumCx{z.re * wr - z.im * wi, z.re * wi + z.im * wr}
                                : MediumCx{z.re * wr + z.im * wi, z.im * wr - z.re * wi};
                    }
                    in[t] = z;
                }
                if (r == 4)
                    model4(in, out, fwd);
                else
                    model8(in, out, fwd, false);
                for (int q = 0; q < r; ++q) y[g + q * L + j] = out[q];
            }
        offset += 2 * L * (r - 1);
        L *= r;
    }
    std::vector<double> out(2 * n);
    for (int64_t p = 0; p < n; ++p) {
        out[2 * p] = y[p].re;
        out[2 * p + 1] = y[p].im;
    }
    return out;
}

std::vector<double> runFull(const MediumVariant& v, const Tables& t, const std::vector<double>& x,
                            bool fwd) {
    Aligned src(x.size()), dst(x.size()), work(x.size());
    src.fill(x);
    (fwd ? v.fwd : v.inv)(src.data(), dst.data(), int64_t(x.size() / 2), t.full.data(), t.bitRev,
                          work.data());
    return dst.copy();
}

TEST(FftComplexMedium, AgreesWithLongDoubleFftw) {
    for (const MediumVariant& v : kMediumVariants) {
        if (!runnable(v)) continue;
        for (int m = firstOrder(v); m <= v.topM; ++m) {
            const Tables t(v, m);
            const std::vector<double> x = fftref::randomData(size_t(2) << m, 100 + m);
            for (bool fwd : {true, false}) {
                const std::vector<double> got = runFull(v, t, x, fwd);
                EXPECT_LE(double(mediumRelativeL2(got.data(), fftwReference(x, fwd))), mediumBound(m))
                    << v.name << " n=" << (1 << m) << (fwd ? " forward" : " inverse");
            }
        }
    }
}

TEST(FftComplexMedium, ComputesTheFixedArithmetic) {
    for (const MediumVariant& v : kMediumVariants) {
        if (!runnable(v)) continue;
        for (int m = firstOrder(v); m <= v.topM; ++m) {
            const Tables t(v, m);
            const std::vector<double> x = fftref::randomData(size_t(2) << m, 200 + m);
            for (bool fwd : {true, false}) {
                const std::vector<double> got = runFull(v, t, x, fwd);
                const std::vector<double> want = model(v, x, m, t.full.data(), fwd);
                EXPECT_TRUE(fftref::sameBits(got.data(), want.data(), got.size()))
                    << v.name << " n=" << (1 << m) << (fwd ? " forward" : " inverse");
            }
        }
    }
}

TEST(FftComplexMedium, InverseOfForwardIsNTimesTheInput) {
    for (const MediumVariant& v : kMediumVariants) {
        if (!runnable(v)) continue;
        for (int m = firstOrder(v); m <= v.topM; ++m) {
            const Tables t(v, m);
            const std::vector<double> x = fftref::randomData(size_t(2) << m, 300 + m);
            const std::vector<double> y = runFull(v, t, runFull(v, t, x, true), false);
            std::vector<fftref::Real> want(x.begin(), x.end());
            for (fftref::Real& e : want) e *= fftref::Real(1 << m);
            EXPECT_LE(double(mediumRelativeL2(y.data(), want)), mediumBound(m)) << v.name << " n=" << (1 << m);
        }
    }
}

// Out of place with an aligned destination (the work buffer untouched), in place, and with
// the source or the destination 8 bytes off their alignment: the same bits every time.
TEST(FftComplexMedium, EveryPlacementGivesTheSameBits) {
    const size_t poison = 0x7FF4DEADBEEF0001ull;
    for (const MediumVariant& v : kMediumVariants) {
        if (!runnable(v)) continue;
        for (int m = firstOrder(v); m <= v.topM; ++m) {
            const Tables t(v, m);
            const size_t d = size_t(2) << m;
            const int64_t n = int64_t(1) << m;
            const std::vector<double> x = fftref::randomData(d, 400 + m);
            for (bool fwd : {true, false}) {
                const FullFn f = fwd ? v.fwd : v.inv;
                Aligned work(d);
                for (size_t i = 0; i < d; ++i) std::memcpy(&work[i], &poison, 8);
                const std::vector<double> poisoned = work.copy();
                Aligned src(d), dst(d);
                src.fill(x);
                f(src.data(), dst.data(), n, t.full.data(), t.bitRev, work.data());
                const std::vector<double> first = dst.copy();
                EXPECT_TRUE(fftref::sameBits(work.data(), poisoned.data(), d))
                    << v.name << " n=" << n << ": work touched although the destination serves";

                struct Case {
                    const char* what;
                    size_t srcOff, dstOff;
                    bool inPlace;
                };
                const Case cases[] = {{"in place", 0, 0, true},
                                      {"in place, misaligned", 8, 8, true},
                                      {"source misaligned", 8, 0, false},
                                      {"destination misaligned", 0, 8, false},
                                      {"both misaligned", 8, 8, false}};
                for (const Case& c : cases) {
                    Aligned s(d, c.srcOff), o(d, c.dstOff);
                    s.fill(x);
                    double* out = c.inPlace ? s.data() : o.data();
                    f(s.data(), out, n, t.full.data(), t.bitRev, work.data());
                    EXPECT_TRUE(fftref::sameBits(out, first.data(), d))
                        << v.name << " n=" << n << " " << c.what << (fwd ? " forward" : " inverse");
                }
            }
        }
    }
}

// A core entry on the bit-reversed block gives the bits of the full entry on the
// sequence: interleaved with layout 1 (SSE builds), otherwise in the lane layout; the AVX
// build always leaves the lane layout. A misaligned block works through the work buffer.
TEST(FftComplexMedium, CoreEntriesOnBitReversedBlocks) {
    for (const MediumVariant& v : kMediumVariants) {
        if (!runnable(v)) continue;
        for (int m = 4; m <= v.topM; ++m) {
            const Tables t(v, m);
            const size_t d = size_t(2) << m;
            const int64_t n = int64_t(1) << m;
            const std::vector<double> x = fftref::randomData(d, 500 + m);
            for (bool fwd : {true, false}) {
                const std::vector<double> full = runFull(v, t, x, fwd);
                const std::vector<double> lanes = toLanes(full, v.lanes);
                const CoreFn core = fwd ? v.fwdCore : v.invCore;
                for (int layout : {1, 0}) {
                    for (size_t off : {size_t(0), size_t(8)}) {
                        Aligned data(d, off), work(d);
                        data.fill(bitReversed(x, m));
                        core(data.data(), n, t.twiddles.data(), work.data(), layout);
                        const std::vector<double>& want = (layout == 1 && !v.avx) ? full : lanes;
                        EXPECT_TRUE(fftref::sameBits(data.data(), want.data(), d))
                            << v.name << " n=" << n << " layout " << layout << " offset " << off
                            << (fwd ? " forward" : " inverse");
                    }
                }
            }
        }
    }
}

TEST(FftComplexMedium, EightPointsDirectly) {
    for (const MediumVariant& v : kMediumVariants) {
        if (v.avx) continue;
        const Tables t(v, 3);
        std::vector<double> impulse(16, 0.0);
        impulse[0] = 1.0;
        const std::vector<double> ones = runFull(v, t, impulse, true);
        for (int k = 0; k < 8; ++k) {
            EXPECT_EQ(ones[2 * k], 1.0) << v.name;
            EXPECT_EQ(ones[2 * k + 1], 0.0) << v.name;
        }
        Aligned inPlace(16);
        const std::vector<double> x = fftref::randomData(16, 7);
        inPlace.fill(x);
        v.fwd(inPlace.data(), inPlace.data(), 8, t.full.data(), t.bitRev, nullptr);
        const std::vector<double> outOfPlace = runFull(v, t, x, true);
        EXPECT_TRUE(fftref::sameBits(inPlace.data(), outOfPlace.data(), 16)) << v.name;
    }
}

TEST(FftComplexMedium, Ssse3AndSse4GiveTheSameBits) {
    for (int m = 3; m <= 16; ++m) {
        const Tables a(kMediumVariants[1], m), b(kMediumVariants[2], m);
        const std::vector<double> x = fftref::randomData(size_t(2) << m, 600 + m);
        for (bool fwd : {true, false})
            EXPECT_TRUE(fftref::sameBits(runFull(kMediumVariants[1], a, x, fwd).data(),
                                         runFull(kMediumVariants[2], b, x, fwd).data(), size_t(2) << m))
                << "n=" << (1 << m);
    }
}

}  // namespace
