// Long-double reference transforms for the FFT tests: a direct DFT whose angles are reduced
// exactly (k * n mod N) before the cosine and sine are taken, the packed real spectrum and
// its inverse, and error measures.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace fftref {

typedef long double Real;

const Real kPi = 3.141592653589793238462643383279502884L;

// cos and sin of 2 pi j / n for 0 <= j < n, reduced to the first octant so that the
// quarter-wave points are exact (0, 1, 1/sqrt 2 come out as such).
inline void unitRoot(int64_t j, int64_t n, Real* c, Real* s) {
    j %= n;
    if (j < 0) j += n;
    // Work in units of n/8 so that the symmetric angles give identical magnitudes.
    int64_t q = (4 * j) / n;  // quadrant 0..3
    int64_t r = 4 * j - q * n;  // 0 <= r < n, angle within the quadrant is (pi/2) r / n
    Real a = (kPi / 2) * Real(r) / Real(n);
    Real cr, sr;
    if (2 * r <= n) {
        cr = std::cos(a);
        sr = std::sin(a);
    } else {
        Real b = (kPi / 2) * Real(n - r) / Real(n);
        cr = std::sin(b);
        sr = std::cos(b);
    }
    if (r == 0) {
        cr = 1;
        sr = 0;
    }
    switch (q) {
        case 0: *c = cr; *s = sr; break;
        case 1: *c = -sr; *s = cr; break;
        case 2: *c = -cr; *s = -sr; break;
        default: *c = sr; *s = -cr; break;
    }
}

// Complex DFT of n interleaved values; sign -1 forward, +1 inverse (no division by n).
inline std::vector<Real> complexDft(const double* in, int n, int sign) {
    std::vector<Real> out(2 * size_t(n), 0);
    for (int k = 0; k < n; ++k) {
        Real re = 0, im = 0;
        for (int j = 0; j < n; ++j) {
            Real c, s;
            unitRoot(int64_t(k) * j, n, &c, &s);
            s *= sign;
            Real xr = in[2 * j], xi = in[2 * j + 1];
            re += xr * c - xi * s;
            im += xr * s + xi * c;
        }
        out[2 * k] = re;
        out[2 * k + 1] = im;
    }
    return out;
}

// Packed spectrum of n real samples: X0, X(n/2), then re/im of X1 .. X(n/2 - 1).
inline std::vector<Real> realForward(const double* x, int n) {
    std::vector<double> c(2 * size_t(n), 0.0);
    for (int i = 0; i < n; ++i) c[2 * i] = x[i];
    std::vector<Real> full = complexDft(c.data(), n, -1);
    std::vector<Real> p(size_t(n), 0);
    p[0] = full[0];
    if (n >= 2) p[1] = full[2 * (n / 2)];
    for (int k = 1; k < n / 2; ++k) {
        p[2 * k] = full[2 * k];
        p[2 * k + 1] = full[2 * k + 1];
    }
    return p;
}

// Real samples of a packed spectrum: y[j] = sum over all n bins of X_k e^(+2 pi i k j / n),
// the upper bins the conjugates of the lower ones (no division by n).
inline std::vector<Real> realInverse(const double* p, int n) {
    std::vector<Real> y(size_t(n), 0);
    if (n == 1) {
        y[0] = p[0];
        return y;
    }
    for (int j = 0; j < n; ++j) {
        Real v = Real(p[0]) + ((j & 1) ? -Real(p[1]) : Real(p[1]));
        for (int k = 1; k < n / 2; ++k) {
            Real c, s;
            unitRoot(int64_t(k) * j, n, &c, &s);
            v += 2 * (Real(p[2 * k]) * c - Real(p[2 * k + 1]) * s);
        }
        y[j] = v;
    }
    return y;
}

// Largest absolute difference between a result and a reference.
inline Real maxError(const double* got, const std::vector<Real>& ref) {
    Real e = 0;
    for (size_t i = 0; i < ref.size(); ++i) e = std::fmax(e, std::fabs(Real(got[i]) - ref[i]));
    return e;
}

inline Real sumAbs(const double* x, size_t n) {
    Real s = 0;
    for (size_t i = 0; i < n; ++i) s += std::fabs(Real(x[i]));
    return s;
}

// Error allowance of a transform of n points on data of L1 norm `norm`.
inline Real tolerance(int n, Real norm) {
    int bits = 0;
    while ((1 << bits) < n) ++bits;
    return Real(4 * (bits + 1)) * Real(2.220446049250313e-16) * (norm > 0 ? norm : 1);
}

// Reproducible values uniformly in [-1, 1).
inline std::vector<double> randomData(size_t n, uint64_t seed) {
    std::mt19937_64 gen(seed);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    std::vector<double> v(n);
    for (double& d : v) d = dist(gen);
    return v;
}

inline bool sameBits(const double* a, const double* b, size_t n) {
    return std::memcmp(a, b, n * sizeof(double)) == 0;
}

// Equal values (+0 and -0 count as equal; no NaNs expected).
inline bool sameValues(const double* a, const double* b, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (!(a[i] == b[i])) return false;
    return true;
}

// Aligned scratch with a chosen offset from a 64-byte boundary.
class Buffer {
public:
    Buffer(size_t doubles, size_t offsetBytes) : raw_(doubles * 8 + 128) {
        uintptr_t p = reinterpret_cast<uintptr_t>(raw_.data());
        p = (p + 63) & ~uintptr_t(63);
        ptr_ = reinterpret_cast<double*>(p + offsetBytes);
    }
    double* data() { return ptr_; }
    void fill(const double* src, size_t n) { std::memcpy(ptr_, src, n * sizeof(double)); }

private:
    std::vector<uint8_t> raw_;
    double* ptr_;
};

}  // namespace fftref
