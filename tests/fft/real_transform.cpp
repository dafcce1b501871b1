// Real forward and inverse transforms of every variant up to its medium limit: packed
// spectra and signals against long-double FFTW for every scaling flag, placement and work
// buffer (all giving the same bits), inverse of forward, the work buffer's use and
// allocation, the statuses, and the dispatch rows.
#include "FFT/DspCpu.h"
#include "FFT/DspCpuReader.h"
#include "FFT/FftDispatch.h"
#include "FFT/FftRealSetup.h"
#include "FFT/FftRealTransform.h"
#include "fft_reference.h"

#include <fftw3.h>
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

typedef fftref::Real Real;

struct RealVariant {
    std::string name;
    DspRealGetSizeFn getSize;
    DspRealInitFn init;
    DspRealTransformFn fwd, inv;
    int mediumTop;
    bool avx;
};

const RealVariant kRealVariants[] = {
    {"Sse2", fftRealGetSizeSse2, fftRealInitSse2, fftRealForwardSse2, fftRealInverseSse2, 15, false},
    {"Ssse3", fftRealGetSizeSsse3, fftRealInitSsse3, fftRealForwardSsse3, fftRealInverseSsse3, 17,
     false},
    {"Sse4", fftRealGetSizeSse4, fftRealInitSse4, fftRealForwardSse4, fftRealInverseSse4, 17, false},
    {"Avx", fftRealGetSizeAvx, fftRealInitAvx, fftRealForwardAvx, fftRealInverseAvx, 18, true},
};

bool runnable(const RealVariant& v) { return !v.avx || __builtin_cpu_supports("avx"); }

const int32_t kFlags[] = {FftFlagScaleForward, FftFlagScaleInverse, FftFlagScaleSqrt, FftFlagNoScale};

// A record built in its own memory.
struct Record {
    std::vector<uint8_t> mem, init;
    FftRealSpec* rec = nullptr;
    int32_t workSize = 0;
    DspStatus status;
    Record(const RealVariant& v, int order, int32_t flag) {
        int32_t specSize = 0, initSize = 0;
        EXPECT_EQ(v.getSize(order, flag, 0, &specSize, &initSize, &workSize), dspStsOk);
        mem.resize(size_t(specSize));
        init.resize(size_t(initSize) + 1);
        status = v.init(&rec, order, flag, 0, mem.data(), init.data());
    }
    double forwardScale() const { return rec->scaleForward ? rec->factor : 1.0; }
    double inverseScale() const { return rec->scaleInverse ? rec->factor : 1.0; }
};

// ---- long-double FFTW references ----

std::vector<Real> fftwForward(const std::vector<double>& x) {
    const int n = int(x.size());
    std::vector<long double> in(x.begin(), x.end());
    std::vector<fftwl_complex> out(size_t(n) / 2 + 1);
    fftwl_plan p = fftwl_plan_dft_r2c_1d(n, in.data(), out.data(), FFTW_ESTIMATE);
    fftwl_execute(p);
    fftwl_destroy_plan(p);
    std::vector<Real> packed(static_cast<size_t>(n));
    packed[0] = out[0][0];
    if (n >= 2) packed[1] = out[size_t(n) / 2][0];
    for (int k = 1; k < n / 2; ++k) {
        packed[2 * k] = out[k][0];
        packed[2 * k + 1] = out[k][1];
    }
    return packed;
}

std::vector<Real> fftwInverse(const std::vector<double>& packed) {
    const int n = int(packed.size());
    std::vector<fftwl_complex> in(size_t(n) / 2 + 1);
    std::vector<long double> out(static_cast<size_t>(n));
    for (auto& c : in) c[0] = c[1] = 0;
    in[0][0] = packed[0];
    if (n >= 2) in[size_t(n) / 2][0] = packed[1];
    for (int k = 1; k < n / 2; ++k) {
        in[k][0] = packed[2 * k];
        in[k][1] = packed[2 * k + 1];
    }
    fftwl_plan p = fftwl_plan_dft_c2r_1d(n, in.data(), out.data(), FFTW_ESTIMATE);
    fftwl_execute(p);
    fftwl_destroy_plan(p);
    return std::vector<Real>(out.begin(), out.end());
}

std::vector<Real> scaled(std::vector<Real> v, double f) {
    for (Real& e : v) e *= Real(f);
    return v;
}

Real realRelativeL2(const double* got, const std::vector<Real>& ref) {
    Real e = 0, r = 0;
    for (size_t i = 0; i < ref.size(); ++i) {
        const Real d = Real(got[i]) - ref[i];
        e += d * d;
        r += ref[i] * ref[i];
    }
    return std::sqrt(e / (r > 0 ? r : 1));
}

// 5 eps log2(N).
double realBound(int order) { return 5.0 * DBL_EPSILON * order; }

// Caller memory viewed from a byte offset past a 64-byte boundary, with guard bytes before
// and after the usable range.
class Guarded {
public:
    Guarded(size_t bytes, size_t offset) : raw_(bytes + offset + 64 + 2 * kGuard, 0xC3), size_(bytes) {
        uintptr_t p = (reinterpret_cast<uintptr_t>(raw_.data()) + kGuard + 63) & ~uintptr_t(63);
        ptr_ = reinterpret_cast<uint8_t*>(p + offset);
    }
    uint8_t* data() { return ptr_; }
    double* doubles() { return reinterpret_cast<double*>(ptr_); }
    // Bytes outside [from, to) of the usable range that still hold the fill pattern.
    bool untouchedOutside(const uint8_t* from, const uint8_t* to) const {
        for (const uint8_t* p = raw_.data(); p < raw_.data() + raw_.size(); ++p)
            if ((p < from || p >= to) && *p != 0xC3) return false;
        return true;
    }
    size_t size() const { return size_; }

private:
    static const size_t kGuard = 128;
    std::vector<uint8_t> raw_;
    size_t size_;
    uint8_t* ptr_;
};

uint8_t* align64(uint8_t* p) {
    return reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(p) + 63) & ~uintptr_t(63));
}

// One way of calling a transform.
struct Placement {
    const char* what;
    bool inPlace, withWork;
    size_t srcOffset, dstOffset, workOffset;
};
const Placement kPlacements[] = {
    {"out of place, work", false, true, 0, 0, 0},
    {"in place, work", true, true, 0, 0, 0},
    {"out of place, no work", false, false, 0, 0, 0},
    {"in place, no work", true, false, 0, 0, 0},
    {"out of place, misaligned arrays and work", false, true, 8, 24, 8},
    {"in place, misaligned array", true, true, 8, 8, 40},
};

// Runs one transform as the placement says; returns the result (empty on a bad status)
// and checks that a caller's work buffer is used only from its first multiple of 64.
std::vector<double> call(DspRealTransformFn f, const Record& s, const std::vector<double>& in,
                         const Placement& p, DspStatus* status) {
    const size_t n = in.size();
    Guarded src(n * 8, p.srcOffset), dst(n * 8, p.dstOffset);
    Guarded work(size_t(s.workSize) + 1, p.workOffset);
    std::memcpy(src.data(), in.data(), n * 8);
    double* out = p.inPlace ? src.doubles() : dst.doubles();
    *status = f(src.doubles(), out, s.rec, p.withWork ? work.data() : nullptr);
    const int32_t used = s.rec->workSize;
    uint8_t* from = align64(work.data());
    EXPECT_TRUE(work.untouchedOutside(from, from + (used > 0 ? used : 0)))
        << "work buffer used outside its aligned range";
    if (*status != dspStsOk) return {};
    return std::vector<double>(out, out + n);
}

TEST(FftRealTransform, AgreeWithLongDoubleFftwInEveryPlacement) {
    for (const RealVariant& v : kRealVariants) {
        if (!runnable(v)) continue;
        for (int order = 0; order <= v.mediumTop; ++order) {
            const size_t n = size_t(1) << order;
            const std::vector<double> x = fftref::randomData(n, 1000 + order);
            const std::vector<double> spectrum = fftref::randomData(n, 2000 + order);
            const std::vector<Real> refFwd = fftwForward(x), refInv = fftwInverse(spectrum);
            for (int32_t flag : kFlags) {
                const Record s(v, order, flag);
                ASSERT_EQ(s.status, dspStsOk);
                for (bool forward : {true, false}) {
                    const std::vector<Real> ref = forward ? scaled(refFwd, s.forwardScale())
                                                          : scaled(refInv, s.inverseScale());
                    std::vector<double> first;
                    for (const Placement& p : kPlacements) {
                        DspStatus st;
                        const std::vector<double> got =
                            call(forward ? v.fwd : v.inv, s, forward ? x : spectrum, p, &st);
                        ASSERT_EQ(st, dspStsOk);
                        const std::string where = v.name + " order " + std::to_string(order) + " flag " +
                                                  std::to_string(flag) + (forward ? " forward, " : " inverse, ") +
                                                  p.what;
                        EXPECT_LE(double(realRelativeL2(got.data(), ref)), realBound(order)) << where;
                        if (first.empty())
                            first = got;
                        else
                            EXPECT_TRUE(fftref::sameBits(got.data(), first.data(), n)) << where;
                    }
                }
            }
        }
    }
}

// The real passes hold each bin pair's arithmetic whatever the vector width, so every
// variant's split and merge give the SSE2 passes' bits wherever both read the direct table
// (up to order 16 in every variant). The AVX inverse of orders 10 to 13 lays its table out
// for the merged first pass and is left out of the merge comparison.
TEST(FftRealTransform, RealPassesGiveTheSse2BitsOnTheDirectTable) {
    typedef void (*SplitFn)(double*, int32_t, const double*);
    typedef void (*MergeFn)(const double*, double*, int32_t, const double*);
    const SplitFn split[] = {fftRealSplitFwdSse2, fftRealSplitFwdSsse3, fftRealSplitFwdSse4, fftRealSplitFwdAvx};
    const MergeFn merge[] = {fftRealMergeInvSse2, fftRealMergeInvSsse3, fftRealMergeInvSse4, fftRealMergeInvAvx};
    for (int order = 6; order <= 16; ++order) {
        const int32_t m = int32_t(1) << (order - 1);
        const std::vector<double> x = fftref::randomData(size_t(2) * m, 3000 + order);
        std::vector<double> wantSplit, wantMerge;
        for (int i = 0; i < 4; ++i) {
            const RealVariant& v = kRealVariants[i];
            if (!runnable(v)) continue;
            const Record s(v, order, FftFlagNoScale);
            ASSERT_EQ(s.status, dspStsOk);
            std::vector<double> got = x;
            split[i](got.data(), m, s.rec->realFwdTwiddles);
            const std::string where = v.name + " order " + std::to_string(order);
            if (i == 0)
                wantSplit = got;
            else
                EXPECT_TRUE(fftref::sameBits(got.data(), wantSplit.data(), got.size())) << where << ", split";
            if (v.avx && order >= 10 && order <= 13) continue;
            got.assign(x.size(), 0.0);
            merge[i](x.data(), got.data(), m, s.rec->realInvTwiddles);
            if (i == 0)
                wantMerge = got;
            else
                EXPECT_TRUE(fftref::sameBits(got.data(), wantMerge.data(), got.size())) << where << ", merge";
        }
    }
}

TEST(FftRealTransform, InverseOfForwardIsNTimesTheInputUnlessScaled) {
    for (const RealVariant& v : kRealVariants) {
        if (!runnable(v)) continue;
        for (int order = 0; order <= v.mediumTop; ++order) {
            const size_t n = size_t(1) << order;
            const std::vector<double> x = fftref::randomData(n, 3000 + order);
            for (int32_t flag : kFlags) {
                const Record s(v, order, flag);
                std::vector<double> y(n);
                ASSERT_EQ(v.fwd(x.data(), y.data(), s.rec, nullptr), dspStsOk);
                ASSERT_EQ(v.inv(y.data(), y.data(), s.rec, nullptr), dspStsOk);
                const double gain = flag == FftFlagNoScale ? double(n) : 1.0;
                std::vector<Real> want(x.begin(), x.end());
                EXPECT_LE(double(realRelativeL2(y.data(), scaled(want, gain))), realBound(order))
                    << v.name << " order " << order << " flag " << flag;
            }
        }
    }
}

TEST(FftRealTransform, ImpulseGivesOnesExactly) {
    for (const RealVariant& v : kRealVariants) {
        if (!runnable(v)) continue;
        for (int order = 0; order <= v.mediumTop; ++order) {
            const size_t n = size_t(1) << order;
            const Record s(v, order, FftFlagNoScale);
            std::vector<double> x(n, 0.0), out(n, -1.0);
            x[0] = 1.0;
            ASSERT_EQ(v.fwd(x.data(), out.data(), s.rec, nullptr), dspStsOk);
            for (size_t k = 0; k < n; ++k)
                ASSERT_EQ(out[k], (k < 2 || k % 2 == 0) ? 1.0 : 0.0)
                    << v.name << " order " << order << " element " << k;
        }
    }
}

// ---- work buffers ----

int gAllocs = 0, gFrees = 0;
bool gFailAlloc = false;
void* realCountingAlloc(size_t n) {
    if (gFailAlloc) return nullptr;
    ++gAllocs;
    return std::malloc(n);
}
void realCountingFree(void* p) {
    ++gFrees;
    std::free(p);
}

class FftRealTransformWork : public ::testing::Test {
protected:
    void SetUp() override {
        gAllocs = gFrees = 0;
        gFailAlloc = false;
        dspSetAllocHooks(realCountingAlloc, realCountingFree);
    }
    void TearDown() override { dspSetAllocHooks(nullptr, nullptr); }
};

TEST_F(FftRealTransformWork, NullWorkAllocatesOnlyWhereNeededAndFreesWithinTheCall) {
    for (const RealVariant& v : kRealVariants) {
        if (!runnable(v)) continue;
        for (int order : {v.avx ? 7 : 6, v.avx ? 8 : 7, v.mediumTop}) {
            const Record s(v, order, FftFlagNoScale);
            const size_t n = size_t(1) << order;
            const std::vector<double> x = fftref::randomData(n, 4000 + order);
            std::vector<double> y(n);
            for (DspRealTransformFn f : {v.fwd, v.inv}) {
                gAllocs = gFrees = 0;
                ASSERT_EQ(f(x.data(), y.data(), s.rec, nullptr), dspStsOk);
                EXPECT_EQ(gAllocs, s.rec->workSize > 0 ? 1 : 0) << v.name << " order " << order;
                EXPECT_EQ(gFrees, gAllocs) << v.name << " order " << order;
            }
        }
    }
}

TEST_F(FftRealTransformWork, FailedAllocationGivesMinus9AndLeavesDstAlone) {
    for (const RealVariant& v : kRealVariants) {
        if (!runnable(v)) continue;
        const int order = v.avx ? 8 : 7;
        const Record s(v, order, FftFlagScaleSqrt);
        const size_t n = size_t(1) << order;
        const std::vector<double> x = fftref::randomData(n, 5000);
        gFailAlloc = true;
        for (DspRealTransformFn f : {v.fwd, v.inv}) {
            std::vector<double> y(n, 42.0);
            EXPECT_EQ(f(x.data(), y.data(), s.rec, nullptr), dspStsMemAllocErr) << v.name;
            EXPECT_EQ(y, std::vector<double>(n, 42.0)) << v.name;
            std::vector<uint8_t> work(size_t(s.workSize));
            EXPECT_EQ(f(x.data(), y.data(), s.rec, work.data()), dspStsOk) << v.name << ": a caller's buffer needs no allocation";
        }
    }
}

// ---- statuses ----

TEST(FftRealTransform, Statuses) {
    for (const RealVariant& v : kRealVariants) {
        if (!runnable(v)) continue;
        const Record good(v, 10, FftFlagNoScale);
        std::vector<uint8_t> rejectedMem(4096);
        FftRealSpec* rejected = nullptr;
        ASSERT_EQ(v.init(&rejected, 10, 3, 0, rejectedMem.data(), nullptr), dspStsFlagErr);
        const FftRealSpec* tagless = reinterpret_cast<const FftRealSpec*>(align64(rejectedMem.data()));
        std::vector<double> a(1024, 1.0), b(1024, 0.0);
        for (DspRealTransformFn f : {v.fwd, v.inv}) {
            EXPECT_EQ(f(a.data(), b.data(), nullptr, nullptr), dspStsNullPtrErr) << v.name;
            EXPECT_EQ(f(nullptr, nullptr, nullptr, nullptr), dspStsNullPtrErr) << v.name;
            EXPECT_EQ(f(a.data(), b.data(), tagless, nullptr), dspStsContextErr) << v.name;
            EXPECT_EQ(f(nullptr, nullptr, tagless, nullptr), dspStsContextErr) << v.name << ": tag before arrays";
            EXPECT_EQ(f(nullptr, b.data(), good.rec, nullptr), dspStsNullPtrErr) << v.name;
            EXPECT_EQ(f(a.data(), nullptr, good.rec, nullptr), dspStsNullPtrErr) << v.name;
        }
        EXPECT_EQ(b, std::vector<double>(1024, 0.0)) << v.name << ": refused calls wrote";
    }
}

TEST(FftRealTransform, DispatchRowsAndStubs) {
    const DspRealTransformFn fwd[] = {fftRealForwardSse2, fftRealForwardSse2, fftRealForwardSsse3,
                                      fftRealForwardSse4, fftRealForwardAvx};
    const DspRealTransformFn inv[] = {fftRealInverseSse2, fftRealInverseSse2, fftRealInverseSsse3,
                                      fftRealInverseSse4, fftRealInverseAvx};
    ASSERT_NE(dspDispatchTable.fftRealForward, nullptr);
    ASSERT_NE(dspDispatchTable.fftRealInverse, nullptr);
    for (int i = 0; i < int(dspVariantCount); ++i) {
        EXPECT_EQ(dspDispatchTable.fftRealForward[i], fwd[i]) << i;
        EXPECT_EQ(dspDispatchTable.fftRealInverse[i], inv[i]) << i;
    }
    // The stubs run the current variant's members: forced to SSE4.1, a round trip through
    // the public operations gives the SSE4.1 members' bits.
    ASSERT_GE(dspInitForCpu(35), 0);
    ASSERT_EQ(dspCurrentVariant(), DspCpuVariant(dspVariantSse41));
    const Record s(kRealVariants[2], 9, FftFlagScaleInverse);
    const std::vector<double> x = fftref::randomData(512, 6000);
    std::vector<double> viaStub(512), direct(512);
    EXPECT_EQ(fftRealForward(x.data(), viaStub.data(), s.rec, nullptr), dspStsOk);
    EXPECT_EQ(fftRealInverse(viaStub.data(), viaStub.data(), s.rec, nullptr), dspStsOk);
    fftRealForwardSse4(x.data(), direct.data(), s.rec, nullptr);
    fftRealInverseSse4(direct.data(), direct.data(), s.rec, nullptr);
    EXPECT_TRUE(fftref::sameBits(viaStub.data(), direct.data(), 512));
    dspResetCpuState();
}

}  // namespace
