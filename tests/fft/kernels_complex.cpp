// Direct complex kernels of 1 to 64 points in every variant: results against the long-double
// reference, exact properties, the arithmetic each variant fixes (modelled here operation
// by operation), scaling, in-place and misaligned use, and identity across the variants.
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
bool hasAvx() { return __builtin_cpu_supports("avx") != 0; }

// Complex orders of a variant's kernels (slot 6, 64 points, only in the AVX tables).
int topSlot(const KernelVariant& v) { return v.avx ? 6 : 5; }

struct Call {
    const KernelVariant* v;
    int slot;
    bool forward;
    bool scaled;
    double factor;
    void operator()(const double* src, double* dst) const {
        const FftDirectKernelTable* t = forward ? v->fwd : v->inv;
        if (scaled)
            t->complexScaled[slot](src, dst, factor);
        else
            t->complex[slot](src, dst);
    }
};

std::vector<double> conj(std::vector<double> v) {
    for (size_t i = 1; i < v.size(); i += 2) v[i] = -v[i];
    return v;
}

// ---- scalar models of the fixed arithmetic ----

struct Cx {
    double re, im;
};
Cx add(Cx a, Cx b) { return {a.re + b.re, a.im + b.im}; }
Cx sub(Cx a, Cx b) { return {a.re - b.re, a.im - b.im}; }
Cx mulI(Cx a, bool fwd) { return fwd ? Cx{a.im, -a.re} : Cx{-a.im, a.re}; }  // -i or +i
Cx mulR(double h, Cx a) { return {h * a.re, h * a.im}; }
// Twiddle product with cosine C and sine S: value * (C, C) +/- swapped value * (S, -S).
Cx twiddle(Cx z, double c, double s, bool fwd) {
    Cx a = {z.re * c, z.im * c}, b = {z.im * s, z.re * -s};
    return fwd ? add(a, b) : sub(a, b);
}

const double kH = 0.7071067811865476;
const double kC8 = 0.9238795325112867, kS8 = 0.3826834323650898;

void dft4(const Cx* z, Cx* o, bool fwd) {
    Cx a = add(z[0], z[2]), b = sub(z[0], z[2]), m = add(z[1], z[3]);
    Cx t = mulI(sub(z[1], z[3]), fwd);
    o[0] = add(a, m);
    o[1] = add(b, t);
    o[2] = sub(a, m);
    o[3] = sub(b, t);
}

void dft8(const Cx* z, Cx* o, bool fwd) {
    Cx s[4], d[4];
    for (int t = 0; t < 4; ++t) {
        s[t] = add(z[t], z[t + 4]);
        d[t] = sub(z[t], z[t + 4]);
    }
    o[0] = add(add(s[0], s[2]), add(s[1], s[3]));
    o[4] = sub(add(s[0], s[2]), add(s[1], s[3]));
    o[2] = add(sub(s[0], s[2]), mulI(sub(s[1], s[3]), fwd));
    o[6] = sub(sub(s[0], s[2]), mulI(sub(s[1], s[3]), fwd));
    Cx p = mulR(kH, d[1]), q = mulR(kH, sub(z[7], z[3]));
    Cx u = add(q, p), v = sub(q, p);
    o[1] = add(add(d[0], u), mulI(sub(d[2], v), fwd));
    o[7] = sub(add(d[0], u), mulI(sub(d[2], v), fwd));
    o[3] = sub(sub(d[0], u), mulI(add(d[2], v), fwd));
    o[5] = add(sub(d[0], u), mulI(add(d[2], v), fwd));
}

std::vector<Cx> load(const std::vector<double>& x) {
    std::vector<Cx> z(x.size() / 2);
    for (size_t i = 0; i < z.size(); ++i) z[i] = {x[2 * i], x[2 * i + 1]};
    return z;
}
std::vector<double> flat(const std::vector<Cx>& z) {
    std::vector<double> x(2 * z.size());
    for (size_t i = 0; i < z.size(); ++i) {
        x[2 * i] = z[i].re;
        x[2 * i + 1] = z[i].im;
    }
    return x;
}

// 4 and 8 points, one value per register.
std::vector<double> model4(const std::vector<double>& x, bool fwd) {
    std::vector<Cx> z = load(x), o(4);
    dft4(z.data(), o.data(), fwd);
    return flat(o);
}
std::vector<double> model8(const std::vector<double>& x, bool fwd) {
    std::vector<Cx> z = load(x), o(8);
    dft8(z.data(), o.data(), fwd);
    return flat(o);
}

// cos and sin of 2 pi e / 16 as the AVX kernels store them.
void stored16(int e, double* c, double* s) {
    switch (e % 16) {
        case 0: *c = 1; *s = 0; break;
        case 1: *c = kC8; *s = kS8; break;
        case 2: *c = kH; *s = kH; break;
        case 3: *c = kS8; *s = kC8; break;
        case 4: *c = 0; *s = 1; break;
        case 6: *c = -kH; *s = kH; break;
        case 9: *c = -kC8; *s = -kS8; break;
        default: FAIL() << "exponent " << e;
    }
}

// AVX 8 points: 4-point pass over n1 (n = 2 n1 + n2), W8^k1 on column 1, radix-2 pass.
std::vector<double> modelAvx8(const std::vector<double>& x, bool fwd) {
    std::vector<Cx> z = load(x), o(8);
    Cx col[2][4], y[2][4];
    for (int n2 = 0; n2 < 2; ++n2) {
        for (int n1 = 0; n1 < 4; ++n1) col[n2][n1] = z[size_t(2 * n1 + n2)];
        dft4(col[n2], y[n2], fwd);
    }
    for (int k1 = 0; k1 < 4; ++k1) {
        double c, s;
        stored16(2 * k1, &c, &s);
        Cx t = twiddle(y[1][k1], c, s, fwd);
        o[size_t(k1)] = add(y[0][k1], t);
        o[size_t(k1 + 4)] = sub(y[0][k1], t);
    }
    return flat(o);
}

// AVX 16 points: 4-point pass over n1 (n = 4 n1 + n2), W16^(k1 n2), 4-point pass over n2.
std::vector<double> modelAvx16(const std::vector<double>& x, bool fwd) {
    std::vector<Cx> z = load(x), o(16);
    Cx y[4][4];  // y[n2][k1]
    for (int n2 = 0; n2 < 4; ++n2) {
        Cx col[4];
        for (int n1 = 0; n1 < 4; ++n1) col[n1] = z[size_t(4 * n1 + n2)];
        dft4(col, y[n2], fwd);
    }
    for (int k1 = 0; k1 < 4; ++k1) {
        Cx row[4], out[4];
        for (int n2 = 0; n2 < 4; ++n2) {
            row[n2] = y[n2][k1];
            if (k1 >= 1 && n2 >= 1) {
                double c, s;
                stored16(k1 * n2, &c, &s);
                row[n2] = twiddle(row[n2], c, s, fwd);
            }
        }
        dft4(row, out, fwd);
        for (int k2 = 0; k2 < 4; ++k2) o[size_t(k1 + 4 * k2)] = out[k2];
    }
    return flat(o);
}

// 32 points: radix-4 stage across stride 8, twiddles from the magnitudes M0..M8 (M7 kept
// one unit in the last place low), four 8-point transforms into X[q + 4u].
std::vector<double> model32(const std::vector<double>& x, bool fwd) {
    static const double M[9] = {1.0,
                                0.9807852804032304,
                                0.9238795325112867,
                                0.8314696123025452,
                                0.7071067811865476,
                                0.5555702330196022,
                                0.3826834323650898,
                                0.19509032201612825,
                                0.0};
    std::vector<Cx> z = load(x), o(32);
    Cx y[4][8];
    for (int k = 0; k < 8; ++k) {
        Cx t0 = add(z[size_t(k)], z[size_t(k + 16)]), t1 = sub(z[size_t(k)], z[size_t(k + 16)]);
        Cx t2 = add(z[size_t(k + 8)], z[size_t(k + 24)]);
        Cx t3 = mulI(sub(z[size_t(k + 8)], z[size_t(k + 24)]), fwd);
        y[0][k] = add(t0, t2);
        y[2][k] = sub(t0, t2);
        y[1][k] = add(t1, t3);
        y[3][k] = sub(t1, t3);
    }
    for (int q = 1; q < 4; ++q) {
        for (int k = 1; k < 8; ++k) {
            int j = q * k;
            if (j == 8) {
                y[q][k] = mulI(y[q][k], fwd);
                continue;
            }
            int m = j <= 8 ? j : (j <= 16 ? 16 - j : j - 16);
            double c = (j >= 9 && j <= 21) ? -M[m] : M[m];
            double s = j > 16 ? -M[8 - m] : M[8 - m];
            y[q][k] = twiddle(y[q][k], c, s, fwd);
        }
    }
    for (int q = 0; q < 4; ++q) {
        Cx out[8];
        dft8(y[q], out, fwd);
        for (int u = 0; u < 8; ++u) o[size_t(q + 4 * u)] = out[u];
    }
    return flat(o);
}

// 64 points: 8 x 8, W64^(h b) from the magnitudes M0..M16 (M13, M14 kept low).
std::vector<double> model64(const std::vector<double>& x, bool fwd) {
    static const double M[17] = {1.0,
                                 0.9951847266721969,
                                 0.9807852804032304,
                                 0.9569403357322088,
                                 0.9238795325112867,
                                 0.881921264348355,
                                 0.8314696123025452,
                                 0.773010453362737,
                                 0.7071067811865476,
                                 0.6343932841636455,
                                 0.5555702330196022,
                                 0.47139673682599764,
                                 0.3826834323650898,
                                 0.29028467725446233,
                                 0.19509032201612825,
                                 0.0980171403295606,
                                 0.0};
    std::vector<Cx> z = load(x), o(64);
    Cx y[8][8];  // y[b][h]
    for (int b = 0; b < 8; ++b) {
        Cx col[8];
        for (int a = 0; a < 8; ++a) col[a] = z[size_t(8 * a + b)];
        dft8(col, y[b], fwd);
    }
    for (int h = 0; h < 8; ++h) {
        Cx row[8], out[8];
        for (int b = 0; b < 8; ++b) {
            row[b] = y[b][h];
            int e = h * b;
            if (h >= 1 && b >= 1) {
                int r = e % 32, m = r <= 16 ? r : 32 - r;
                double c = (e > 16 && e < 48) ? -M[m] : M[m];
                double s = e > 32 ? -M[16 - m] : M[16 - m];
                row[b] = twiddle(row[b], c, s, fwd);
            }
        }
        dft8(row, out, fwd);
        for (int g = 0; g < 8; ++g) o[size_t(h + 8 * g)] = out[g];
    }
    return flat(o);
}

// ---------------------------------------------------------------------------------------

TEST(FftComplexKernels, AgreeWithTheReference) {
    for (const KernelVariant& v : kVariants) {
        if (!runnable(v)) continue;
        for (int slot = 0; slot <= topSlot(v); ++slot) {
            int n = 1 << slot;
            for (bool forward : {true, false}) {
                for (bool scaled : {false, true}) {
                    std::vector<double> x = fftref::randomData(size_t(2 * n), uint64_t(300 + slot));
                    double f = scaled ? 0.3 : 1.0;
                    std::vector<double> y = run(Call{&v, slot, forward, scaled, f}, x);
                    std::vector<Real> ref = fftref::complexDft(x.data(), n, forward ? -1 : 1);
                    for (Real& r : ref) r *= f;
                    Real tol = fftref::tolerance(n, fftref::sumAbs(x.data(), size_t(2 * n)));
                    EXPECT_LE(fftref::maxError(y.data(), ref), tol)
                        << v.name << " " << n << (forward ? " fwd" : " inv") << (scaled ? " scaled" : "");
                }
            }
        }
    }
}

TEST(FftComplexKernels, ExactResults) {
    for (const KernelVariant& v : kVariants) {
        if (!runnable(v)) continue;
        for (int slot = 0; slot <= topSlot(v); ++slot) {
            int n = 1 << slot;
            for (bool forward : {true, false}) {
                SCOPED_TRACE(v.name + " " + std::to_string(n) + (forward ? " fwd" : " inv"));
                Call c{&v, slot, forward, false, 0};
                // An impulse at 0: exactly 1 + 0i everywhere.
                std::vector<double> x(size_t(2 * n), 0.0);
                x[0] = 1.0;
                std::vector<double> y = run(c, x);
                for (int k = 0; k < n; ++k) {
                    EXPECT_EQ(y[size_t(2 * k)], 1.0) << k;
                    EXPECT_EQ(y[size_t(2 * k + 1)], 0.0) << k;
                }
                // A constant 1 + 0i: n at 0 and +0 in both parts elsewhere.
                for (int k = 0; k < n; ++k) x[size_t(2 * k)] = 1.0;
                y = run(c, x);
                EXPECT_EQ(y[0], double(n));
                EXPECT_EQ(y[1], 0.0);
                for (int k = 1; k < n; ++k) {
                    EXPECT_EQ(y[size_t(2 * k)], 0.0) << k;
                    EXPECT_EQ(y[size_t(2 * k + 1)], 0.0) << k;
                }
                // Alternating +1, -1: n at n/2, zero elsewhere.
                if (n >= 2) {
                    for (int k = 0; k < n; ++k) x[size_t(2 * k)] = (k & 1) ? -1.0 : 1.0;
                    y = run(c, x);
                    for (int k = 0; k < n; ++k) {
                        EXPECT_EQ(y[size_t(2 * k)], k == n / 2 ? double(n) : 0.0) << k;
                        EXPECT_EQ(y[size_t(2 * k + 1)], 0.0) << k;
                    }
                }
            }
        }
    }
}

TEST(FftComplexKernels, RoundTripAndConjugateSymmetry) {
    for (const KernelVariant& v : kVariants) {
        if (!runnable(v)) continue;
        for (int slot = 0; slot <= topSlot(v); ++slot) {
            int n = 1 << slot;
            SCOPED_TRACE(v.name + " " + std::to_string(n));
            std::vector<double> x = fftref::randomData(size_t(2 * n), uint64_t(500 + slot));
            std::vector<double> spec = run(Call{&v, slot, true, false, 0}, x);
            std::vector<double> back = run(Call{&v, slot, false, false, 0}, spec);
            std::vector<double> unit = run(Call{&v, slot, false, true, 1.0 / n}, spec);
            for (size_t i = 0; i < x.size(); ++i) {
                EXPECT_NEAR(back[i], n * x[i], 1e-13);
                EXPECT_NEAR(unit[i], x[i], 1e-15);
            }
            // The inverse is the conjugate of the forward on the conjugated input.
            for (bool scaled : {false, true}) {
                std::vector<double> inv = run(Call{&v, slot, false, scaled, 0.7}, x);
                std::vector<double> mirror = conj(run(Call{&v, slot, true, scaled, 0.7}, conj(x)));
                EXPECT_TRUE(fftref::sameValues(inv.data(), mirror.data(), x.size()));
            }
        }
    }
}

// Each variant's fixed arithmetic, operation by operation: the 4- and 8-point networks of
// the SSE builds, the two-pass AVX 8- and 16-point kernels, and the 32- and 64-point
// kernels (whose AVX and SSE members agree in value).
TEST(FftComplexKernels, FixedArithmetic) {
    // The kept constants: sin(pi/16) and cos(13 pi/32) one unit in the last place low.
    EXPECT_EQ(std::nextafter(0.19509032201612828, 0.0), 0.19509032201612825);
    EXPECT_EQ(std::nextafter(0.2902846772544624, 0.0), 0.29028467725446233);
    typedef std::vector<double> (*Model)(const std::vector<double>&, bool);
    for (const KernelVariant& v : kVariants) {
        if (!runnable(v)) continue;
        struct Case {
            int slot;
            Model model;
        };
        std::vector<Case> cases = {{2, model4}, {5, model32}};
        if (v.avx) {
            cases.push_back({3, modelAvx8});
            cases.push_back({4, modelAvx16});
            cases.push_back({6, model64});
        } else {
            cases.push_back({3, model8});
        }
        for (const Case& c : cases) {
            int n = 1 << c.slot;
            for (uint64_t seed : {1u, 2u, 3u}) {
                std::vector<double> x = fftref::randomData(size_t(2 * n), seed * 1000 + uint64_t(n));
                for (bool forward : {true, false}) {
                    std::vector<double> got = run(Call{&v, c.slot, forward, false, 0}, x);
                    std::vector<double> want = c.model(x, forward);
                    EXPECT_TRUE(fftref::sameValues(got.data(), want.data(), x.size()))
                        << v.name << " " << n << (forward ? " fwd" : " inv");
                }
            }
        }
    }
}

// SSE builds (and the AVX kernels up to 4 points) scale the outputs; the AVX kernels from
// 8 points scale the inputs. Factor 1 gives the unscaled bits, factor 0 zeros.
TEST(FftComplexKernels, ScaleFactor) {
    for (const KernelVariant& v : kVariants) {
        if (!runnable(v)) continue;
        for (int slot = 0; slot <= topSlot(v); ++slot) {
            int n = 1 << slot;
            for (bool forward : {true, false}) {
                SCOPED_TRACE(v.name + " " + std::to_string(n) + (forward ? " fwd" : " inv"));
                std::vector<double> x = fftref::randomData(size_t(2 * n), uint64_t(700 + slot));
                const double f = 0.3;
                std::vector<double> scaled = run(Call{&v, slot, forward, true, f}, x);
                std::vector<double> want;
                if (v.avx && slot >= 3) {
                    std::vector<double> pre = x;
                    for (double& d : pre) d *= f;
                    want = run(Call{&v, slot, forward, false, 0}, pre);
                } else {
                    want = run(Call{&v, slot, forward, false, 0}, x);
                    for (double& d : want) d *= f;
                }
                EXPECT_TRUE(fftref::sameBits(scaled.data(), want.data(), x.size()));
                std::vector<double> plain = run(Call{&v, slot, forward, false, 0}, x);
                EXPECT_TRUE(fftref::sameBits(run(Call{&v, slot, forward, true, 1.0}, x).data(),
                                             plain.data(), x.size()));
                for (double d : run(Call{&v, slot, forward, true, 0.0}, x)) EXPECT_EQ(d, 0.0);
            }
        }
    }
}

// In place, with buffers aligned only to 8 bytes, only one of the two aligned, or (AVX)
// aligned to 16 but not 32 bytes, every kernel gives the bits of the aligned call.
TEST(FftComplexKernels, InPlaceAndMisalignedGiveTheSameBits) {
    struct Offsets {
        size_t in, out;
    };
    const Offsets offsets[] = {{8, 8}, {8, 0}, {0, 24}, {16, 16}, {16, 48}, {32, 0}};
    for (const KernelVariant& v : kVariants) {
        if (!runnable(v)) continue;
        for (int slot = 0; slot <= topSlot(v); ++slot) {
            size_t count = size_t(2) << slot;
            for (bool forward : {true, false}) {
                for (bool scaled : {false, true}) {
                    Call c{&v, slot, forward, scaled, 0.37};
                    std::vector<double> x = fftref::randomData(count, uint64_t(800 + slot));
                    fftref::Buffer ain(count, 0), aout(count, 0);
                    ain.fill(x.data(), count);
                    c(ain.data(), aout.data());
                    for (const Offsets& o : offsets) {
                        fftref::Buffer in(count, o.in), out(count, o.out);
                        in.fill(x.data(), count);
                        c(in.data(), out.data());
                        EXPECT_TRUE(fftref::sameBits(out.data(), aout.data(), count))
                            << v.name << " " << (count / 2) << " offsets " << o.in << "/" << o.out;
                        in.fill(x.data(), count);
                        c(in.data(), in.data());
                        EXPECT_TRUE(fftref::sameBits(in.data(), aout.data(), count))
                            << v.name << " " << (count / 2) << " in place at " << o.in;
                    }
                }
            }
        }
    }
}

// The three SSE builds run the same code: identical bits for every kernel. The AVX kernels
// of 1, 2 and 4 points run the same networks; its 32-point kernels give the same values.
TEST(FftComplexKernels, IdentityAcrossVariants) {
    for (int slot = 0; slot <= 5; ++slot) {
        size_t count = size_t(2) << slot;
        for (bool forward : {true, false}) {
            for (bool scaled : {false, true}) {
                std::vector<double> x = fftref::randomData(count, uint64_t(1200 + slot));
                std::vector<double> first = run(Call{&kVariants[0], slot, forward, scaled, 0.45}, x);
                for (int i = 1; i < 3; ++i)
                    EXPECT_TRUE(fftref::sameBits(
                        run(Call{&kVariants[i], slot, forward, scaled, 0.45}, x).data(), first.data(), count))
                        << kVariants[i].name << " " << (count / 2);
                if (!hasAvx()) continue;
                std::vector<double> avx = run(Call{&kVariants[3], slot, forward, scaled, 0.45}, x);
                if (slot <= 2) {
                    EXPECT_TRUE(fftref::sameBits(avx.data(), first.data(), count)) << count / 2;
                }
                if (slot == 5 && !scaled) {
                    EXPECT_TRUE(fftref::sameValues(avx.data(), first.data(), count));
                }
            }
        }
    }
}

}  // namespace
