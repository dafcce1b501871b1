// Long-double reference for the large FFT tests: an iterative radix-2 transform of 2^order
// complex points whose roots are taken with exactly reduced angles, relative error
// measures, and the variants' large-path members gathered in one table.
#pragma once

#include "FFT/FftComplexMedium.h"
#include "FFT/FftDispatch.h"
#include "FFT/FftLarge.h"
#include "FFT/FftRealSetup.h"
#include "fft_reference.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace fftlarge {

using fftref::Real;

// Complex DFT of the 2^order interleaved values of `in` (sign -1 forward, +1 inverse, no
// division), computed in long double.
inline std::vector<Real> complexFft(const double* in, int order, int sign) {
    const int64_t n = int64_t(1) << order;
    std::vector<Real> a(2 * size_t(n));
    for (int64_t i = 0; i < n; ++i) {
        int64_t r = 0;
        for (int b = 0; b < order; ++b)
            if (i & (int64_t(1) << b)) r |= int64_t(1) << (order - 1 - b);
        a[2 * r] = in[2 * i];
        a[2 * r + 1] = in[2 * i + 1];
    }
    std::vector<Real> wr(size_t(n / 2 + 1)), wi(size_t(n / 2 + 1));
    for (int64_t j = 0; j < n / 2; ++j) {
        Real c, s;
        fftref::unitRoot(j, n, &c, &s);
        wr[j] = c;
        wi[j] = sign * s;
    }
    for (int64_t len = 2; len <= n; len *= 2) {
        const int64_t half = len / 2, step = n / len;
        for (int64_t base = 0; base < n; base += len) {
            for (int64_t j = 0; j < half; ++j) {
                Real c = wr[j * step], s = wi[j * step];
                Real* x = &a[2 * (base + j)];
                Real* y = &a[2 * (base + j + half)];
                Real tr = y[0] * c - y[1] * s, ti = y[0] * s + y[1] * c;
                y[0] = x[0] - tr;
                y[1] = x[1] - ti;
                x[0] += tr;
                x[1] += ti;
            }
        }
    }
    return a;
}

// Packed spectrum of 2^order real values (X0, X(N/2), then re, im of X1 .. X(N/2 - 1)),
// from the half-size transform of z_n = x_2n + i x_2n+1: with E_k = (Z_k + conj Z_(M-k)) / 2
// and O_k = (Z_k - conj Z_(M-k)) / 2i, X_k = E_k + exp(-2 pi i k / N) O_k.
inline std::vector<Real> realFft(const double* x, int order) {
    const int64_t n = int64_t(1) << order, m = n / 2;
    std::vector<Real> z = complexFft(x, order - 1, -1);
    std::vector<Real> p(static_cast<size_t>(n));
    p[0] = z[0] + z[1];
    p[1] = z[0] - z[1];
    for (int64_t k = 1; k < m; ++k) {
        Real ar = z[2 * k], ai = z[2 * k + 1];
        Real br = z[2 * (m - k)], bi = -z[2 * (m - k) + 1];  // conj Z_(M-k)
        Real er = (ar + br) / 2, ei = (ai + bi) / 2;
        Real orr = (ai - bi) / 2, oi = -(ar - br) / 2;
        Real c, s;
        fftref::unitRoot(k, n, &c, &s);
        p[2 * k] = er + orr * c + oi * s;
        p[2 * k + 1] = ei + oi * c - orr * s;
    }
    return p;
}

// sqrt(sum (got - ref)^2 / sum ref^2).
inline double relError(const double* got, const std::vector<Real>& ref, Real scale = 1) {
    Real num = 0, den = 0;
    for (size_t i = 0; i < ref.size(); ++i) {
        Real r = ref[i] * scale, d = Real(got[i]) - r;
        num += d * d;
        den += r * r;
    }
    return double(std::sqrt(num / (den > 0 ? den : 1)));
}

// Allowance of a transform of 2^order points: 5 eps log2(N).
inline double allowance(int order) { return 5 * 2.220446049250313e-16 * order; }

// The large-path members and parameters of one variant.
struct LargeVariant {
    std::string name;
    bool avx;
    int firstOrder;  // first complex order on the large path
    int blockedFrom;
    int directBelow;  // out-of-place blocked reversal straight from the source below this
    DspRealGetSizeFn getSize;
    DspRealInitFn init;
    void (*fwd)(const FftRealSpec*, const double*, double*, int32_t, uint8_t*);
    void (*inv)(const FftRealSpec*, const double*, double*, int32_t, uint8_t*);
    void (*bitRevInPlace)(double*, int64_t, const int32_t*);
    void (*bitRevCopy)(const double*, double*, int64_t, const int32_t*);
    void (*bitRevBlock)(double*, int64_t, const int32_t*);
    void (*gather)(const double*, double*, int64_t, int64_t, int32_t);
    void (*scatter)(double*, const double*, int64_t, int64_t, int32_t, int32_t);
    void (*radix8Fwd)(double*, const double*, uint32_t, int32_t, const double*);
    void (*radix8Inv)(double*, const double*, uint32_t, int32_t, const double*);
    void (*radix4Fwd)(double*, const double*, uint32_t, int32_t, const double*);
    void (*radix4Inv)(double*, const double*, uint32_t, int32_t, const double*);
    int lane;  // points per split group
};

#define FFTLARGE_VARIANT(S, avx, first, blocked, direct, lane)                               \
    LargeVariant {                                                                          \
        #S, avx, first, blocked, direct, fftRealGetSize##S, fftRealInit##S,                  \
            fftComplexFwdLarge##S, fftComplexInvLarge##S, fftBitRevInPlace##S,              \
            fftBitRevCopy##S, fftBitRevBlock##S, fftBlockGather##S, fftBlockScatter##S,     \
            fftRadix8PassFwd##S, fftRadix8PassInv##S, fftRadix4PassFwd##S,                  \
            fftRadix4PassInv##S, lane                                                       \
    }

inline const std::vector<LargeVariant>& variants() {
    static const std::vector<LargeVariant> v = {
        FFTLARGE_VARIANT(Sse2, false, 15, 19, 0, 2),
        FFTLARGE_VARIANT(Ssse3, false, 17, 18, 22, 2),
        FFTLARGE_VARIANT(Sse4, false, 17, 18, 23, 2),
        FFTLARGE_VARIANT(Avx, true, 18, 18, 23, 4),
    };
    return v;
}

inline bool runnable(const LargeVariant& v) {
    if (v.name == "Ssse3") return __builtin_cpu_supports("ssse3");
    if (v.name == "Sse4") return __builtin_cpu_supports("sse4.1");
    if (v.avx) return __builtin_cpu_supports("avx");
    return true;
}

// 64-byte aligned memory of a byte count, optionally starting `offset` bytes later.
class Bytes {
public:
    explicit Bytes(size_t size, size_t offset = 0) : raw_(size + offset + 64) {
        uintptr_t p = (reinterpret_cast<uintptr_t>(raw_.data()) + 63) & ~uintptr_t(63);
        ptr_ = reinterpret_cast<uint8_t*>(p + offset);
    }
    uint8_t* data() { return ptr_; }
    double* doubles() { return reinterpret_cast<double*>(ptr_); }

private:
    std::vector<uint8_t> raw_;
    uint8_t* ptr_;
};

// A record of a real order with its work buffer (the record's work size, 64-aligned).
struct Record {
    Bytes spec, init, work;
    FftRealSpec* rec = nullptr;
    DspStatus status = -1;
    int32_t specSize = 0, initSize = 0, workSize = 0;

    Record(const LargeVariant& v, int order, int32_t flag)
        : spec(sizeOf(v, order, flag, 0)), init(sizeOf(v, order, flag, 1)),
          work(sizeOf(v, order, flag, 2)) {
        v.getSize(order, flag, 0, &specSize, &initSize, &workSize);
        status = v.init(&rec, order, flag, 0, spec.data(), init.data());
    }
    static size_t sizeOf(const LargeVariant& v, int order, int32_t flag, int which) {
        int32_t s = 0, i = 0, w = 0;
        v.getSize(order, flag, 0, &s, &i, &w);
        return size_t(which == 0 ? s : which == 1 ? i : w);
    }
};

}  // namespace fftlarge
