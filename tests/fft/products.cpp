// Products of packed spectra and accumulated complex products: bit-exact against the
// stated rounding for every variant, alignment, length and aliasing.
#include "FFT/FftProducts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

struct ProductVariant {
    const char* name;
    bool runs;
    bool avx;
    DspStatus (*mulPacked)(const double*, const double*, double*, int32_t);
    DspStatus (*mulPackedInPlace)(const double*, double*, int32_t);
    DspStatus (*addProduct)(const double*, const double*, double*, int32_t);
    void (*mulKernel)(const double*, const double*, double*, int32_t);
    void (*mulInPlaceKernel)(const double*, double*, int32_t);
    void (*sumProducts)(const double* const*, const double* const*, double*, int32_t, int32_t);
};

#define PRODUCT_VARIANT(S, runs, avx)                                                          \
    ProductVariant {                                                                           \
        #S, runs, avx, fftMulPacked##S, fftMulPackedInPlace##S, fftAddProduct##S,              \
            fftMulComplexKernel##S, fftMulComplexInPlaceKernel##S, fftSumProducts##S           \
    }

const std::vector<ProductVariant>& productVariants() {
    static const std::vector<ProductVariant> all = {
        PRODUCT_VARIANT(Sse2, true, false),
        PRODUCT_VARIANT(Ssse3, __builtin_cpu_supports("ssse3") != 0, false),
        PRODUCT_VARIANT(Sse4, __builtin_cpu_supports("sse4.1") != 0, false),
        PRODUCT_VARIANT(Avx, __builtin_cpu_supports("avx") != 0, true),
    };
    return all;
}

// Reference arithmetic, one rounding per written operation.
void mulRef(const double* a, const double* b, double* d) {
    const double re = a[0] * b[0] - a[1] * b[1];
    const double im = a[1] * b[0] + a[0] * b[1];
    d[0] = re, d[1] = im;
}

void addProductRef(const double* a, const double* b, double* d, bool avx) {
    if (avx) {
        const double re = a[0] * b[0] - a[1] * b[1];
        const double im = a[1] * b[0] + a[0] * b[1];
        d[0] = re + d[0], d[1] = im + d[1];
    } else {
        const double re = (a[0] * b[0] + d[0]) - a[1] * b[1];
        const double im = (a[1] * b[0] + d[1]) + a[0] * b[1];
        d[0] = re, d[1] = im;
    }
}

std::vector<double> mulPackedRef(const std::vector<double>& a, const std::vector<double>& b,
                                 size_t n) {
    std::vector<double> d(n);
    d[0] = a[0] * b[0];
    size_t first = 1;
    if (n % 2 == 0) {
        d[1] = a[1] * b[1];
        first = 2;
    }
    for (size_t k = first; k + 1 < n; k += 2)
        mulRef(&a[k], &b[k], &d[k]);
    return d;
}

std::vector<double> randomDoubles(size_t n, unsigned seed) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> u(-10.0, 10.0);
    std::vector<double> x(n);
    for (double& v : x)
        v = u(rng);
    return x;
}

// Doubles placed at an arbitrary byte offset, with a guard double on each side.
class Placed {
public:
    Placed(const std::vector<double>& values, size_t byteOffset)
        : raw(8 * values.size() + 64 + 16), n(values.size()) {
        // Offsets stay inside the 64 spare bytes; the front guard sits just before p.
        const size_t front = std::min<size_t>(byteOffset, 56);
        p = raw.data() + 8 + front;
        std::memcpy(raw.data() + front, &guard, 8);
        std::memcpy(p, values.data(), 8 * n);
        std::memcpy(raw.data() + 8 + front + 8 * n, &guard, 8);
    }
    double* ptr() { return reinterpret_cast<double*>(p); }
    std::vector<double> values() const {
        std::vector<double> v(n);
        std::memcpy(v.data(), p, 8 * n);
        return v;
    }
    bool guardsIntact() const {
        return std::memcmp(p - 8, &guard, 8) == 0 && std::memcmp(p + 8 * n, &guard, 8) == 0;
    }

private:
    static constexpr double guard = -12345.5;
    std::vector<uint8_t> raw;
    uint8_t* p;
    size_t n;
};

bool sameBits(const std::vector<double>& x, const std::vector<double>& y) {
    return x.size() == y.size() && std::memcmp(x.data(), y.data(), 8 * x.size()) == 0;
}

const size_t offsets[] = {0, 1, 8, 16, 24, 40};
const size_t packedLengths[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 16, 17, 32, 33, 64, 255, 1024, 1025};

TEST(FftProducts, MulPackedIsExactForEveryLengthAndAlignment) {
    const std::vector<double> a0 = randomDoubles(1025, 1), b0 = randomDoubles(1025, 2);
    for (const ProductVariant& v : productVariants()) {
        if (!v.runs)
            continue;
        SCOPED_TRACE(v.name);
        for (size_t n : packedLengths) {
            const std::vector<double> a(a0.begin(), a0.begin() + n), b(b0.begin(), b0.begin() + n);
            const std::vector<double> want = mulPackedRef(a, b, n);
            for (size_t oa : offsets)
                for (size_t ob : offsets)
                    for (size_t od : offsets) {
                        Placed pa(a, oa), pb(b, ob), pd(std::vector<double>(n, 7.0), od);
                        ASSERT_EQ(v.mulPacked(pa.ptr(), pb.ptr(), pd.ptr(), static_cast<int32_t>(n)),
                                  dspStsOk);
                        ASSERT_TRUE(sameBits(pd.values(), want))
                            << "n " << n << " offsets " << oa << " " << ob << " " << od;
                        ASSERT_TRUE(pd.guardsIntact());
                        ASSERT_TRUE(sameBits(pa.values(), a) && sameBits(pb.values(), b));
                    }
        }
    }
}

TEST(FftProducts, MulPackedSpecialElements) {
    // n = 1: DC only; n = 2: DC and Nyquist as real numbers; n = 3: DC and one complex value.
    const std::vector<double> a = {2, 3, 5, 7}, b = {11, 13, 17, 19};
    for (const ProductVariant& v : productVariants()) {
        if (!v.runs)
            continue;
        SCOPED_TRACE(v.name);
        double d[4] = {-1, -1, -1, -1};
        ASSERT_EQ(v.mulPacked(a.data(), b.data(), d, 1), dspStsOk);
        EXPECT_EQ(d[0], 22.0);
        EXPECT_EQ(d[1], -1.0);
        ASSERT_EQ(v.mulPacked(a.data(), b.data(), d, 2), dspStsOk);
        EXPECT_EQ(d[1], 39.0);
        EXPECT_EQ(d[2], -1.0);
        ASSERT_EQ(v.mulPacked(a.data(), b.data(), d, 3), dspStsOk);
        EXPECT_EQ(d[0], 22.0);
        EXPECT_EQ(d[1], 3.0 * 13 - 5.0 * 17);
        EXPECT_EQ(d[2], 5.0 * 13 + 3.0 * 17);
        EXPECT_EQ(d[3], -1.0);
        ASSERT_EQ(v.mulPacked(a.data(), b.data(), d, 4), dspStsOk);
        EXPECT_EQ(d[1], 39.0);
        EXPECT_EQ(d[2], 5.0 * 17 - 7.0 * 19);
        EXPECT_EQ(d[3], 7.0 * 17 + 5.0 * 19);
    }
}

TEST(FftProducts, MulPackedInPlaceAndAliasing) {
    const std::vector<double> a0 = randomDoubles(257, 3), b0 = randomDoubles(257, 4);
    for (const ProductVariant& v : productVariants()) {
        if (!v.runs)
            continue;
        SCOPED_TRACE(v.name);
        for (size_t n : {1, 2, 3, 8, 9, 64, 65, 256, 257}) {
            const std::vector<double> a(a0.begin(), a0.begin() + n), b(b0.begin(), b0.begin() + n);
            const std::vector<double> want = mulPackedRef(a, b, n);
            for (size_t o : {0, 1, 8, 16}) {
                Placed x(a, o), y(b, o);
                ASSERT_EQ(v.mulPacked(x.ptr(), y.ptr(), y.ptr(), static_cast<int32_t>(n)), dspStsOk);
                EXPECT_TRUE(sameBits(y.values(), want)) << "(a, b, b) n " << n << " o " << o;
                Placed x2(a, o + 8), y2(b, o);
                ASSERT_EQ(v.mulPacked(y2.ptr(), x2.ptr(), y2.ptr(), static_cast<int32_t>(n)), dspStsOk);
                EXPECT_TRUE(sameBits(y2.values(), want)) << "(b, a, b) n " << n << " o " << o;
                Placed x3(a, o), y3(b, o + 1);
                ASSERT_EQ(v.mulPackedInPlace(y3.ptr(), x3.ptr(), static_cast<int32_t>(n)), dspStsOk);
                EXPECT_TRUE(sameBits(x3.values(), want)) << "in place n " << n << " o " << o;
                Placed s(a, o);
                ASSERT_EQ(v.mulPacked(s.ptr(), s.ptr(), s.ptr(), static_cast<int32_t>(n)), dspStsOk);
                EXPECT_TRUE(sameBits(s.values(), mulPackedRef(a, a, n))) << "square n " << n;
                EXPECT_TRUE(x.guardsIntact() && y.guardsIntact() && y2.guardsIntact() &&
                            x3.guardsIntact() && s.guardsIntact());
            }
        }
    }
}

TEST(FftProducts, ComplexKernels) {
    const std::vector<double> a = randomDoubles(2 * 41, 5), b = randomDoubles(2 * 41, 6);
    for (const ProductVariant& v : productVariants()) {
        if (!v.runs)
            continue;
        SCOPED_TRACE(v.name);
        for (size_t count = 1; count <= 41; ++count)
            for (size_t o : offsets) {
                std::vector<double> want(2 * count);
                for (size_t k = 0; k < count; ++k)
                    mulRef(&a[2 * k], &b[2 * k], &want[2 * k]);
                const std::vector<double> ac(a.begin(), a.begin() + 2 * count);
                const std::vector<double> bc(b.begin(), b.begin() + 2 * count);
                Placed pa(ac, o), pb(bc, 8), pd(ac, (o + 8) % 48);
                v.mulKernel(pa.ptr(), pb.ptr(), pd.ptr(), static_cast<int32_t>(count));
                ASSERT_TRUE(sameBits(pd.values(), want)) << count << " " << o;
                Placed src(ac, o), srcdst(bc, (o * 3) % 48);
                v.mulInPlaceKernel(src.ptr(), srcdst.ptr(), static_cast<int32_t>(count));
                ASSERT_TRUE(sameBits(srcdst.values(), want)) << count << " " << o;
                ASSERT_TRUE(pd.guardsIntact() && srcdst.guardsIntact());
            }
    }
}

TEST(FftProducts, AddProductRoundsAsItsVariantStates) {
    // Lengths around the AVX prologue, its eight- and four-value steps and the prefetching
    // form (three runs together above 32 KB from 683 values on).
    const size_t counts[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13, 15, 16, 17, 31, 63,
                             255, 682, 683, 1000, 1001};
    const std::vector<double> a0 = randomDoubles(2002, 7), b0 = randomDoubles(2002, 8),
                              d0 = randomDoubles(2002, 9);
    for (const ProductVariant& v : productVariants()) {
        if (!v.runs)
            continue;
        SCOPED_TRACE(v.name);
        for (size_t n : counts) {
            const std::vector<double> a(a0.begin(), a0.begin() + 2 * n),
                b(b0.begin(), b0.begin() + 2 * n), d(d0.begin(), d0.begin() + 2 * n);
            std::vector<double> want = d;
            for (size_t k = 0; k < n; ++k)
                addProductRef(&a[2 * k], &b[2 * k], &want[2 * k], v.avx);
            for (size_t oa : offsets)
                for (size_t ob : offsets)
                    for (size_t od : {0, 1, 8, 16, 24, 32, 40, 48, 56}) {
                        Placed pa(a, oa), pb(b, ob), pd(d, od);
                        ASSERT_EQ(v.addProduct(pa.ptr(), pb.ptr(), pd.ptr(), static_cast<int32_t>(n)),
                                  dspStsOk);
                        ASSERT_TRUE(sameBits(pd.values(), want))
                            << "n " << n << " offsets " << oa << " " << ob << " " << od;
                        ASSERT_TRUE(pd.guardsIntact());
                    }
        }
    }
}

TEST(FftProducts, AccumulatingPackedSpectraLeavesDcAndNyquistToTheCaller) {
    const size_t N = 64;
    const std::vector<double> x = randomDoubles(N, 10), h = randomDoubles(N, 11);
    for (const ProductVariant& v : productVariants()) {
        if (!v.runs)
            continue;
        SCOPED_TRACE(v.name);
        std::vector<double> acc = randomDoubles(N, 12);
        const std::vector<double> before = acc;
        ASSERT_EQ(v.addProduct(x.data() + 2, h.data() + 2, acc.data() + 2,
                               static_cast<int32_t>(N / 2 - 1)),
                  dspStsOk);
        EXPECT_EQ(std::memcmp(acc.data(), before.data(), 16), 0);
        std::vector<double> want = before;
        for (size_t k = 2; k < N; k += 2)
            addProductRef(&x[k], &h[k], &want[k], v.avx);
        EXPECT_TRUE(sameBits(acc, want));
    }
}

TEST(FftProducts, AvxAndSseAccumulationsMayDifferInTheLastBit) {
    if (!productVariants()[3].runs)
        GTEST_SKIP() << "this processor has no AVX";
    const std::vector<double> a = randomDoubles(2000, 13), b = randomDoubles(2000, 14),
                              d = randomDoubles(2000, 15);
    std::vector<double> sse = d, avx = d;
    ASSERT_EQ(fftAddProductSse2(a.data(), b.data(), sse.data(), 1000), dspStsOk);
    ASSERT_EQ(fftAddProductAvx(a.data(), b.data(), avx.data(), 1000), dspStsOk);
    size_t differing = 0;
    for (size_t i = 0; i < sse.size(); ++i) {
        if (sse[i] != avx[i]) {
            ++differing;
            EXPECT_NEAR(sse[i], avx[i], 1e-13 * (std::abs(sse[i]) + 100));
        }
    }
    EXPECT_GT(differing, 0u);
}

// The convolver sums a whole ring of products in one pass; each value must keep the bits
// of the product followed by the variant's accumulations, term by term in order, with the
// runs sharing their place within 32 bytes (the spectra from their first complex bin) or
// not (each run elsewhere).
TEST(FftProducts, SumOfProductsHasTheBitsOfAProductAndItsAccumulations) {
    const size_t counts[] = {1, 2, 3, 4, 5, 7, 8, 9, 10, 16, 17, 31, 33, 255};
    const int32_t termCounts[] = {1, 2, 3, 5, 9};
    const size_t maxTerms = 9, maxCount = 255;
    std::vector<std::vector<double>> a0, b0;
    for (size_t j = 0; j < maxTerms; ++j) {
        a0.push_back(randomDoubles(2 * maxCount, unsigned(30 + j)));
        b0.push_back(randomDoubles(2 * maxCount, unsigned(50 + j)));
    }
    const std::vector<double> d0 = randomDoubles(2 * maxCount, 70);
    struct Layout {
        size_t a, b, d;  // byte offsets: run j of a at a + 32 j (mod 64), of b at b + 32 j
    } layouts[] = {{16, 16, 16}, {0, 0, 0}, {48, 16, 48}, {8, 16, 16}, {0, 16, 16}, {16, 0, 24}};
    for (const ProductVariant& v : productVariants()) {
        if (!v.runs)
            continue;
        SCOPED_TRACE(v.name);
        for (int32_t terms : termCounts)
            for (size_t n : counts)
                for (const Layout& l : layouts) {
                    std::vector<Placed> pa, pb;
                    std::vector<const double*> ap, bp;
                    pa.reserve(size_t(terms));
                    pb.reserve(size_t(terms));
                    for (int32_t j = 0; j < terms; ++j) {
                        pa.emplace_back(std::vector<double>(a0[size_t(j)].begin(), a0[size_t(j)].begin() + 2 * n),
                                        (l.a + 32 * size_t(j)) % 64);
                        pb.emplace_back(std::vector<double>(b0[size_t(j)].begin(), b0[size_t(j)].begin() + 2 * n),
                                        (l.b + 32 * size_t(j)) % 64);
                    }
                    for (int32_t j = 0; j < terms; ++j) {
                        ap.push_back(pa[size_t(j)].ptr());
                        bp.push_back(pb[size_t(j)].ptr());
                    }
                    // The old way: one product, then one accumulation per further term.
                    const std::vector<double> d(d0.begin(), d0.begin() + 2 * n);
                    Placed old(d, l.d), sum(d, l.d);
                    v.mulKernel(ap[0], bp[0], old.ptr(), int32_t(n));
                    for (int32_t j = 1; j < terms; ++j)
                        ASSERT_EQ(v.addProduct(ap[size_t(j)], bp[size_t(j)], old.ptr(), int32_t(n)), dspStsOk);
                    std::vector<double> want(2 * n);
                    for (size_t k = 0; k < n; ++k) {
                        mulRef(&ap[0][2 * k], &bp[0][2 * k], &want[2 * k]);
                        for (int32_t j = 1; j < terms; ++j)
                            addProductRef(&ap[size_t(j)][2 * k], &bp[size_t(j)][2 * k], &want[2 * k], v.avx);
                    }
                    ASSERT_TRUE(sameBits(old.values(), want));
                    v.sumProducts(ap.data(), bp.data(), sum.ptr(), terms, int32_t(n));
                    ASSERT_TRUE(sameBits(sum.values(), want))
                        << terms << " terms, " << n << " values, offsets " << l.a << " " << l.b << " " << l.d;
                    ASSERT_TRUE(sum.guardsIntact());
                }
        // No term or no value: the destination is left alone.
        std::vector<double> d = d0;
        const double* one[1] = {a0[0].data()};
        v.sumProducts(one, one, d.data(), 0, 4);
        v.sumProducts(one, one, d.data(), 1, 0);
        EXPECT_TRUE(sameBits(d, d0));
    }
}

TEST(FftProducts, StatusesComeFromTheChecksInOrder) {
    double a[8] = {1, 2, 3, 4, 5, 6, 7, 8}, b[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    double c[8] = {9, 9, 9, 9, 9, 9, 9, 9};
    for (const ProductVariant& v : productVariants()) {
        SCOPED_TRACE(v.name);
        EXPECT_EQ(v.mulPacked(a, nullptr, nullptr, 8), dspStsNullPtrErr);
        EXPECT_EQ(v.mulPacked(nullptr, b, b, 8), dspStsNullPtrErr);
        EXPECT_EQ(v.mulPacked(nullptr, nullptr, nullptr, 0), dspStsNullPtrErr);
        EXPECT_EQ(v.mulPacked(a, b, nullptr, 8), dspStsNullPtrErr);
        EXPECT_EQ(v.mulPacked(a, b, c, 0), dspStsSizeErr);
        EXPECT_EQ(v.mulPacked(a, b, b, -1), dspStsSizeErr);
        EXPECT_EQ(v.mulPackedInPlace(nullptr, c, 4), dspStsNullPtrErr);
        EXPECT_EQ(v.mulPackedInPlace(a, c, 0), dspStsSizeErr);
        EXPECT_EQ(v.addProduct(a, b, nullptr, 0), dspStsNullPtrErr);
        EXPECT_EQ(v.addProduct(nullptr, b, c, 1), dspStsNullPtrErr);
        EXPECT_EQ(v.addProduct(a, b, c, 0), dspStsSizeErr);
        EXPECT_EQ(v.addProduct(a, b, c, -4), dspStsSizeErr);
        for (double x : c)
            EXPECT_EQ(x, 9.0);
        for (double x : b)
            EXPECT_EQ(x, 1.0);
    }
}

// ---------------------------------------------------------------------------------------
// Single-precision accumulation (SSE variants; no operation of the library calls it).

struct FloatVariant {
    const char* name;
    bool runs;
    void (*kernel)(const float*, const float*, float*, int32_t);
};

void addFloatRef(const float* a, const float* b, float* d, bool destFirst) {
    float re, im;
    if (destFirst) {
        re = (a[0] * b[0] + d[0]) - a[1] * b[1];
        im = (a[1] * b[0] + d[1]) + a[0] * b[1];
    } else {
        re = (a[0] * b[0] - a[1] * b[1]) + d[0];
        im = (a[1] * b[0] + a[0] * b[1]) + d[1];
    }
    d[0] = re, d[1] = im;
}

TEST(FftProducts, FloatAccumulationRoundsByItsLoopForm) {
    const FloatVariant fv[] = {
        {"Sse2", true, fftAddProductFloatKernelSse2},
        {"Ssse3", __builtin_cpu_supports("ssse3") != 0, fftAddProductFloatKernelSsse3},
        {"Sse4", __builtin_cpu_supports("sse4.1") != 0, fftAddProductFloatKernelSse4},
    };
    std::mt19937 rng(16);
    std::uniform_real_distribution<float> u(-10.0f, 10.0f);
    std::vector<float> a(80), b(80), d(80);
    for (size_t i = 0; i < 80; ++i)
        a[i] = u(rng), b[i] = u(rng), d[i] = u(rng);
    alignas(16) uint8_t ra[400], rb[400], rd[400];
    for (const FloatVariant& v : fv) {
        if (!v.runs)
            continue;
        SCOPED_TRACE(v.name);
        for (size_t n = 1; n <= 40; ++n)
            for (size_t oa : {0, 4, 8, 16})
                for (size_t ob : {0, 8, 12})
                    for (size_t od : {0, 4, 8, 16}) {
                        std::memcpy(ra + oa, a.data(), 8 * n);
                        std::memcpy(rb + ob, b.data(), 8 * n);
                        std::memcpy(rd + od, d.data(), 8 * n);
                        // Expected: single values add the destination first; so does the
                        // four-value loop when all three runs are on 16-byte boundaries.
                        std::vector<float> want = d;
                        size_t first = 0;
                        if (n >= 5 && od % 16 == 8)
                            first = 1;
                        const size_t quads = n >= 5 ? (n - first) / 4 : 0;
                        const bool aligned = (oa + 8 * first) % 16 == 0 &&
                                             (ob + 8 * first) % 16 == 0 &&
                                             (od + 8 * first) % 16 == 0;
                        for (size_t k = 0; k < n; ++k) {
                            const bool inLoop = k >= first && k < first + 4 * quads;
                            addFloatRef(&a[2 * k], &b[2 * k], &want[2 * k], !inLoop || aligned);
                        }
                        v.kernel(reinterpret_cast<const float*>(ra + oa),
                                 reinterpret_cast<const float*>(rb + ob),
                                 reinterpret_cast<float*>(rd + od), static_cast<int32_t>(n));
                        ASSERT_EQ(std::memcmp(rd + od, want.data(), 8 * n), 0)
                            << n << " " << oa << " " << ob << " " << od;
                    }
    }
}

}  // namespace
