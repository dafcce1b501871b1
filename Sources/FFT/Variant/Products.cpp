// Products of packed spectra and complex runs, one member per processor variant.
// Complex product of a and b: (ar*br - ai*bi, ai*br + ar*bi), both products first, then
// one subtraction or addition. The SSE accumulation rounds (ar*br + dr) - ai*bi and
// (ai*br + di) + ar*bi; the AVX accumulation completes the product before adding d.
#include "FFT/Variant/FftVariant.h"

#include "FFT/FftProducts.h"

namespace BVK_FFT_VARIANT_NS {
namespace {

typedef uint8_t u8;

template <bool Aligned>
inline __m128d load2(const u8* p) {
    return Aligned ? _mm_load_pd(reinterpret_cast<const double*>(p))
                   : _mm_loadu_pd(reinterpret_cast<const double*>(p));
}

template <bool Aligned>
inline void store2(u8* p, __m128d v) {
    if (Aligned)
        _mm_store_pd(reinterpret_cast<double*>(p), v);
    else
        _mm_storeu_pd(reinterpret_cast<double*>(p), v);
}

// One complex product of the vector operand va and the value at b (read by broadcasts).
inline __m128d mulOne(__m128d va, const u8* b) {
    return addsubPd(_mm_mul_pd(va, dupLo(b)), _mm_mul_pd(swapPd(va), dupLo(b + 8)));
}

// dst[k] = a[k] * b[k]: two values per step; the loop form follows the alignment of a and
// dst; the odd last value with scalar operations (the same bits).
template <bool AlignedA, bool AlignedD>
void mulLoop(const u8* a, const u8* b, u8* d, size_t pairs) {
    for (; pairs != 0; --pairs, a += 32, b += 32, d += 32) {
        const __m128d r0 = mulOne(load2<AlignedA>(a), b);
        const __m128d r1 = mulOne(load2<AlignedA>(a + 16), b + 16);
        store2<AlignedD>(d, r0);
        store2<AlignedD>(d + 16, r1);
    }
}

#if BVK_FFT_IS_AVX
// Two values in one 256-bit register, from runs on 32-byte boundaries: the arithmetic of
// mulOne, lane by lane.
inline void mul2AlignedAvx(const u8* a, const u8* b, u8* d) {
    const __m256d va = _mm256_load_pd(reinterpret_cast<const double*>(a));
    const __m256d vb = _mm256_load_pd(reinterpret_cast<const double*>(b));
    const __m256d t = _mm256_mul_pd(va, _mm256_movedup_pd(vb));
    const __m256d u = _mm256_mul_pd(_mm256_permute_pd(va, 5), _mm256_permute_pd(vb, 15));
    _mm256_store_pd(reinterpret_cast<double*>(d), _mm256_addsub_pd(t, u));
}
#endif

void mulComplex(const double* a0, const double* b0, double* d0, int32_t count) {
    const u8* a = reinterpret_cast<const u8*>(a0);
    const u8* b = reinterpret_cast<const u8*>(b0);
    u8* d = reinterpret_cast<u8*>(d0);
    size_t n = static_cast<size_t>(count);
#if BVK_FFT_IS_AVX
    // Runs that share their place within 32 bytes on a 16-byte boundary (the convolver's
    // spectra from their first complex bin): one value brings them to 32 bytes.
    const uintptr_t ua = reinterpret_cast<uintptr_t>(a), ub = reinterpret_cast<uintptr_t>(b),
                    ud = reinterpret_cast<uintptr_t>(d);
    if (n >= 4 && ((ua ^ ud) & 31) == 0 && ((ub ^ ud) & 31) == 0 && bvk_fft_aligned(d, 16)) {
        if (!bvk_fft_aligned(d, 32)) {
            store2<true>(d, mulOne(load2<true>(a), b));
            a += 16, b += 16, d += 16, --n;
        }
        for (; n >= 2; n -= 2, a += 32, b += 32, d += 32)
            mul2AlignedAvx(a, b, d);
        if (n)
            store2<true>(d, mulOne(load2<true>(a), b));
        return;
    }
#endif
    const size_t pairs = n / 2;
    if (!bvk_fft_aligned(d, 16))
        mulLoop<false, false>(a, b, d, pairs);
    else if (bvk_fft_aligned(a, 16))
        mulLoop<true, true>(a, b, d, pairs);
    else
        mulLoop<false, true>(a, b, d, pairs);
    if (n & 1) {
        const size_t o = 32 * pairs;
        const double ar = bvk_fft_loadD(a + o), ai = bvk_fft_loadD(a + o + 8);
        const double br = bvk_fft_loadD(b + o), bi = bvk_fft_loadD(b + o + 8);
        const double re = ar * br - ai * bi;
        const double im = ai * br + ar * bi;
        bvk_fft_storeD(d + o, re);
        bvk_fft_storeD(d + o + 8, im);
    }
}

#if !BVK_FFT_IS_AVX
// dst[k] += a[k] * b[k], two values per step; one loop form per alignment of dst, a, b.
template <bool AD, bool AA, bool AB>
void addProductLoop(const u8* a, const u8* b, u8* d, size_t pairs) {
    for (; pairs != 0; --pairs, a += 32, b += 32, d += 32) {
        for (int h = 0; h < 32; h += 16) {
            const __m128d va = load2<AA>(a + h), vb = load2<AB>(b + h), vd = load2<AD>(d + h);
            const __m128d t = _mm_add_pd(_mm_mul_pd(va, _mm_unpacklo_pd(vb, vb)), vd);
            const __m128d u = _mm_mul_pd(swapPd(va), _mm_unpackhi_pd(vb, vb));
            store2<AD>(d + h, addsubPd(t, u));
        }
    }
}

template <bool AD, bool AA>
void addProductLoopB(const u8* a, const u8* b, u8* d, size_t pairs) {
    if (bvk_fft_aligned(b, 16))
        addProductLoop<AD, AA, true>(a, b, d, pairs);
    else
        addProductLoop<AD, AA, false>(a, b, d, pairs);
}

template <bool AD>
void addProductLoopA(const u8* a, const u8* b, u8* d, size_t pairs) {
    if (bvk_fft_aligned(a, 16))
        addProductLoopB<AD, true>(a, b, d, pairs);
    else
        addProductLoopB<AD, false>(a, b, d, pairs);
}

void addProductSse(const double* a0, const double* b0, double* d0, int32_t count) {
    const u8* a = reinterpret_cast<const u8*>(a0);
    const u8* b = reinterpret_cast<const u8*>(b0);
    u8* d = reinterpret_cast<u8*>(d0);
    const size_t n = static_cast<size_t>(count);
    const size_t pairs = n / 2;
    if (pairs != 0) {
        if (bvk_fft_aligned(d, 16))
            addProductLoopA<true>(a, b, d, pairs);
        else
            addProductLoopA<false>(a, b, d, pairs);
    }
    if (n & 1) {
        const size_t o = 32 * pairs;
        const double ar = bvk_fft_loadD(a + o), ai = bvk_fft_loadD(a + o + 8);
        const double br = bvk_fft_loadD(b + o), bi = bvk_fft_loadD(b + o + 8);
        const double dr = bvk_fft_loadD(d + o), di = bvk_fft_loadD(d + o + 8);
        const double re = (ar * br + dr) - ai * bi;
        const double im = (ai * br + di) + ar * bi;
        bvk_fft_storeD(d + o, re);
        bvk_fft_storeD(d + o + 8, im);
    }
}

// ---------------------------------------------------------------------------------------
// Single precision: dst[k] += a[k] * b[k] over complex values of two floats.

inline __m128 loadF4(const u8* p, bool aligned) {
    return aligned ? _mm_load_ps(reinterpret_cast<const float*>(p))
                   : _mm_loadu_ps(reinterpret_cast<const float*>(p));
}

// Lanes 0 and 2: a - b; lanes 1 and 3: a + b (ADDSUBPS; merged by masks on SSE2).
inline __m128 addsubPs(__m128 a, __m128 b) {
#if BVK_FFT_IS_SSE2
    const __m128 odd = _mm_castsi128_ps(_mm_set_epi32(-1, 0, -1, 0));
    return _mm_or_ps(_mm_andnot_ps(odd, _mm_sub_ps(a, b)), _mm_and_ps(odd, _mm_add_ps(a, b)));
#else
    return _mm_addsub_ps(a, b);
#endif
}

// Real parts of two complex floats in both lanes of each value (MOVSLDUP), imaginary parts
// (MOVSHDUP).
inline __m128 dupReal(__m128 v) {
#if BVK_FFT_IS_SSE2
    return _mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 2, 0, 0));
#else
    return _mm_moveldup_ps(v);
#endif
}
inline __m128 dupImag(__m128 v) {
#if BVK_FFT_IS_SSE2
    return _mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 3, 1, 1));
#else
    return _mm_movehdup_ps(v);
#endif
}

// One value, the destination added before the second product.
inline void addProductFloatOne(const u8* a, const u8* b, u8* d) {
    const float ar = bvk_fft_loadF(a), ai = bvk_fft_loadF(a + 4);
    const float br = bvk_fft_loadF(b), bi = bvk_fft_loadF(b + 4);
    const float dr = bvk_fft_loadF(d), di = bvk_fft_loadF(d + 4);
    const float re = (ar * br + dr) - ai * bi;
    const float im = (ai * br + di) + ar * bi;
    bvk_fft_storeF(d, re);
    bvk_fft_storeF(d + 4, im);
}

// Four values per step. With all three runs on 16-byte boundaries the destination is
// added before the second product, otherwise last.
template <bool AD, bool AA, bool AB>
void addProductFloatLoop(const u8* a, const u8* b, u8* d, size_t quads) {
    constexpr bool destFirst = AD && AA && AB;
    for (; quads != 0; --quads, a += 32, b += 32, d += 32) {
        for (int h = 0; h < 32; h += 16) {
            const __m128 va = loadF4(a + h, AA), vb = loadF4(b + h, AB), vd = loadF4(d + h, AD);
            const __m128 p1 = _mm_mul_ps(va, dupReal(vb));
            const __m128 p2 = _mm_mul_ps(_mm_shuffle_ps(va, va, _MM_SHUFFLE(2, 3, 0, 1)), dupImag(vb));
            const __m128 r = destFirst ? addsubPs(_mm_add_ps(p1, vd), p2)
                                       : _mm_add_ps(addsubPs(p1, p2), vd);
            float* out = reinterpret_cast<float*>(d + h);
            if (AD)
                _mm_store_ps(out, r);
            else
                _mm_storeu_ps(out, r);
        }
    }
}

template <bool AD, bool AA>
void addProductFloatLoopB(const u8* a, const u8* b, u8* d, size_t quads) {
    if (bvk_fft_aligned(b, 16))
        addProductFloatLoop<AD, AA, true>(a, b, d, quads);
    else
        addProductFloatLoop<AD, AA, false>(a, b, d, quads);
}

template <bool AD>
void addProductFloatLoopA(const u8* a, const u8* b, u8* d, size_t quads) {
    if (bvk_fft_aligned(a, 16))
        addProductFloatLoopB<AD, true>(a, b, d, quads);
    else
        addProductFloatLoopB<AD, false>(a, b, d, quads);
}

void addProductFloat(const float* a0, const float* b0, float* d0, int32_t count) {
    const u8* a = reinterpret_cast<const u8*>(a0);
    const u8* b = reinterpret_cast<const u8*>(b0);
    u8* d = reinterpret_cast<u8*>(d0);
    size_t n = count > 0 ? static_cast<size_t>(count) : 0;
    if (n >= 5) {
        if (bvk_fft_aligned(d, 8) && !bvk_fft_aligned(d, 16)) {
            addProductFloatOne(a, b, d);
            a += 8, b += 8, d += 8, --n;
        }
        const size_t quads = n / 4;
        if (bvk_fft_aligned(d, 16))
            addProductFloatLoopA<true>(a, b, d, quads);
        else
            addProductFloatLoopA<false>(a, b, d, quads);
        a += 32 * quads, b += 32 * quads, d += 32 * quads;
        n -= 4 * quads;
    }
    for (; n != 0; --n, a += 8, b += 8, d += 8)
        addProductFloatOne(a, b, d);
}
#endif

#if BVK_FFT_IS_AVX
// Two values in one 256-bit register.
inline __m256d mulAdd2Avx(__m256d va, __m256d vb, __m256d vd) {
    const __m256d t = _mm256_mul_pd(va, _mm256_movedup_pd(vb));
    const __m256d u = _mm256_mul_pd(_mm256_permute_pd(va, 5), _mm256_permute_pd(vb, 15));
    return _mm256_add_pd(_mm256_addsub_pd(t, u), vd);
}

inline __m256d loadHalves(const u8* p) {
    const double* x = reinterpret_cast<const double*>(p);
    return _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(x)), _mm_loadu_pd(x + 2), 1);
}

inline void storeHalves(u8* p, __m256d v) {
    double* x = reinterpret_cast<double*>(p);
    _mm_storeu_pd(x, _mm256_castpd256_pd128(v));
    _mm_storeu_pd(x + 2, _mm256_extractf128_pd(v, 1));
}

inline void addProduct2Avx(const u8* a, const u8* b, u8* d) {
    storeHalves(d, mulAdd2Avx(loadHalves(a), loadHalves(b), loadHalves(d)));
}

// The same with all three runs on 32-byte boundaries: whole-register loads and stores.
inline void addProduct2AlignedAvx(const u8* a, const u8* b, u8* d) {
    double* x = reinterpret_cast<double*>(d);
    _mm256_store_pd(x, mulAdd2Avx(_mm256_load_pd(reinterpret_cast<const double*>(a)),
                                  _mm256_load_pd(reinterpret_cast<const double*>(b)),
                                  _mm256_load_pd(x)));
}

inline void addProduct1Avx(const u8* a, const u8* b, u8* d) {
    const __m128d va = _mm_loadu_pd(reinterpret_cast<const double*>(a));
    const __m128d vd = _mm_loadu_pd(reinterpret_cast<const double*>(d));
    _mm_storeu_pd(reinterpret_cast<double*>(d), _mm_add_pd(mulOne(va, b), vd));
}
#endif


#if BVK_FFT_IS_AVX
// The sum of products over runs on 32-byte boundaries, `vectors` pairs of values: eight
// values at a time in four registers, the terms in order (the first a product, every
// further one added to the sum by mulAdd2Avx), so that each value has the bits of the
// product followed by the accumulations of addProduct2AlignedAvx.
inline __m256d mulFirst2Avx(const double* a, const double* b) {
    const __m256d va = _mm256_load_pd(a), vb = _mm256_load_pd(b);
    const __m256d t = _mm256_mul_pd(va, _mm256_movedup_pd(vb));
    const __m256d u = _mm256_mul_pd(_mm256_permute_pd(va, 5), _mm256_permute_pd(vb, 15));
    return _mm256_addsub_pd(t, u);
}

inline __m256d mulNext2Avx(const double* a, const double* b, __m256d sum) {
    return mulAdd2Avx(_mm256_load_pd(a), _mm256_load_pd(b), sum);
}

void sumProductsAlignedAvx(const double* const* a, const double* const* b, double* d, int32_t terms,
                           size_t off, size_t vectors) {
    for (; vectors >= 4; vectors -= 4, off += 16) {
        __m256d s0 = mulFirst2Avx(a[0] + off, b[0] + off);
        __m256d s1 = mulFirst2Avx(a[0] + off + 4, b[0] + off + 4);
        __m256d s2 = mulFirst2Avx(a[0] + off + 8, b[0] + off + 8);
        __m256d s3 = mulFirst2Avx(a[0] + off + 12, b[0] + off + 12);
        for (int32_t j = 1; j < terms; ++j) {
            const double* x = a[j] + off;
            const double* y = b[j] + off;
            s0 = mulNext2Avx(x, y, s0);
            s1 = mulNext2Avx(x + 4, y + 4, s1);
            s2 = mulNext2Avx(x + 8, y + 8, s2);
            s3 = mulNext2Avx(x + 12, y + 12, s3);
        }
        _mm256_store_pd(d + off, s0);
        _mm256_store_pd(d + off + 4, s1);
        _mm256_store_pd(d + off + 8, s2);
        _mm256_store_pd(d + off + 12, s3);
    }
    for (; vectors != 0; --vectors, off += 4) {
        __m256d s = mulFirst2Avx(a[0] + off, b[0] + off);
        for (int32_t j = 1; j < terms; ++j) s = mulNext2Avx(a[j] + off, b[j] + off, s);
        _mm256_store_pd(d + off, s);
    }
}

// One value at doubles `off` of every run (any alignment), the same arithmetic.
inline void sumProductsOneAvx(const double* const* a, const double* const* b, double* d, int32_t terms,
                              size_t off) {
    __m128d s = mulOne(_mm_loadu_pd(a[0] + off), reinterpret_cast<const u8*>(b[0] + off));
    for (int32_t j = 1; j < terms; ++j)
        s = _mm_add_pd(mulOne(_mm_loadu_pd(a[j] + off), reinterpret_cast<const u8*>(b[j] + off)), s);
    _mm_storeu_pd(d + off, s);
}

// True when every run lies where dst lies within 32 bytes, on a 16-byte boundary.
inline bool runsShareAlignment(const double* const* a, const double* const* b, const double* d, int32_t terms) {
    const uintptr_t ud = reinterpret_cast<uintptr_t>(d);
    if ((ud & 15) != 0) return false;
    for (int32_t j = 0; j < terms; ++j)
        if (((reinterpret_cast<uintptr_t>(a[j]) ^ ud) & 31) != 0 || ((reinterpret_cast<uintptr_t>(b[j]) ^ ud) & 31) != 0)
            return false;
    return true;
}
#endif

}  // namespace
}  // namespace BVK_FFT_VARIANT_NS

using namespace BVK_FFT_VARIANT_NS;

void BVK_FFT_MEMBER(fftMulComplexKernel)(const double* a, const double* b, double* dst,
                                          int32_t count) {
    mulComplex(a, b, dst, count);
}

void BVK_FFT_MEMBER(fftMulComplexInPlaceKernel)(const double* src, double* srcdst, int32_t count) {
    mulComplex(src, srcdst, srcdst, count);
}

void BVK_FFT_MEMBER(fftSumProducts)(const double* const* a, const double* const* b, double* dst,
                                     int32_t terms, int32_t count) {
    if (terms < 1 || count < 1)
        return;
#if BVK_FFT_IS_AVX
    if (runsShareAlignment(a, b, dst, terms)) {
        size_t off = 0, n = static_cast<size_t>(count);
        if (!bvk_fft_aligned(dst, 32)) {
            sumProductsOneAvx(a, b, dst, terms, 0);
            off = 2, --n;
        }
        sumProductsAlignedAvx(a, b, dst, terms, off, n / 2);
        if (n & 1)
            sumProductsOneAvx(a, b, dst, terms, off + 2 * (n - 1));
        return;
    }
    mulComplex(a[0], b[0], dst, count);
    for (int32_t j = 1; j < terms; ++j)
        fftAddProductWrapAvx(a[j], b[j], dst, count);
#else
    mulComplex(a[0], b[0], dst, count);
    for (int32_t j = 1; j < terms; ++j)
        addProductSse(a[j], b[j], dst, count);
#endif
}

DspStatus BVK_FFT_MEMBER(fftMulPackedInPlace)(const double* src, double* srcdst, int32_t n) {
    if (!src || !srcdst)
        return dspStsNullPtrErr;
    if (n < 1)
        return dspStsSizeErr;
    bvk_fft_storeD(srcdst, bvk_fft_loadD(srcdst) * bvk_fft_loadD(src));
    int32_t first = 1;
    if ((n & 1) == 0) {
        bvk_fft_storeD(srcdst + 1, bvk_fft_loadD(srcdst + 1) * bvk_fft_loadD(src + 1));
        first = 2;
    }
    const int32_t count = (n - first) / 2;
    if (count != 0)
        BVK_FFT_MEMBER(fftMulComplexInPlaceKernel)(src + first, srcdst + first, count);
    return dspStsOk;
}

DspStatus BVK_FFT_MEMBER(fftMulPacked)(const double* a, const double* b, double* dst, int32_t n) {
    if (b == dst)
        return BVK_FFT_MEMBER(fftMulPackedInPlace)(a, dst, n);
    if (a == dst)
        return BVK_FFT_MEMBER(fftMulPackedInPlace)(b, dst, n);
    if (!a || !b || !dst)
        return dspStsNullPtrErr;
    if (n < 1)
        return dspStsSizeErr;
    bvk_fft_storeD(dst, bvk_fft_loadD(a) * bvk_fft_loadD(b));
    int32_t first = 1;
    if ((n & 1) == 0) {
        bvk_fft_storeD(dst + 1, bvk_fft_loadD(a + 1) * bvk_fft_loadD(b + 1));
        first = 2;
    }
    const int32_t count = (n - first) / 2;
    if (count != 0)
        BVK_FFT_MEMBER(fftMulComplexKernel)(a + first, b + first, dst + first, count);
    return dspStsOk;
}

#if BVK_FFT_IS_AVX

void fftAddProductKernelAvx(const double* a0, const double* b0, double* d0, int32_t count,
                            int32_t distA, int32_t distB, int32_t distDst) {
    const u8* a = reinterpret_cast<const u8*>(a0);
    const u8* b = reinterpret_cast<const u8*>(b0);
    u8* d = reinterpret_cast<u8*>(d0);
    size_t n = count > 0 ? static_cast<size_t>(count) : 0;
    // A destination on a 16-byte boundary is first brought to a 64-byte boundary.
    const size_t off64 = reinterpret_cast<uintptr_t>(d) & 63;
    if (bvk_fft_aligned(d, 16) && off64 != 0) {
        size_t p = 4 - off64 / 16;
        if (p > n)
            p = n;
        if (p >= 2) {
            addProduct2Avx(a, b, d);
            a += 32, b += 32, d += 32;
        }
        if (p & 1) {
            addProduct1Avx(a, b, d);
            a += 16, b += 16, d += 16;
        }
        n -= p;
    }
    if (bvk_fft_aligned(a, 32) && bvk_fft_aligned(b, 32) && bvk_fft_aligned(d, 32)) {
        // Runs that start on 32-byte boundaries together (the convolver's spectra from
        // their first complex bin) stay on them.
        if (distA == 0 && distDst == 0) {
            for (; n >= 4; n -= 4, a += 64, b += 64, d += 64) {
                addProduct2AlignedAvx(a, b, d);
                addProduct2AlignedAvx(a + 32, b + 32, d + 32);
            }
        } else {
            for (; n >= 4; n -= 4, a += 64, b += 64, d += 64) {
                _mm_prefetch(reinterpret_cast<const char*>(a) + distA, _MM_HINT_T0);
                _mm_prefetch(reinterpret_cast<const char*>(b) + distB, _MM_HINT_T0);
                _mm_prefetch(reinterpret_cast<const char*>(d) + distDst, _MM_HINT_T0);
                addProduct2AlignedAvx(a, b, d);
                addProduct2AlignedAvx(a + 32, b + 32, d + 32);
            }
        }
    } else if (distA == 0 && distDst == 0) {
        for (; n >= 8; n -= 8, a += 128, b += 128, d += 128) {
            addProduct2Avx(a, b, d);
            addProduct2Avx(a + 32, b + 32, d + 32);
            addProduct2Avx(a + 64, b + 64, d + 64);
            addProduct2Avx(a + 96, b + 96, d + 96);
        }
        if (n & 4) {
            addProduct2Avx(a, b, d);
            addProduct2Avx(a + 32, b + 32, d + 32);
            a += 64, b += 64, d += 64, n -= 4;
        }
    } else {
        for (; n >= 4; n -= 4, a += 64, b += 64, d += 64) {
            _mm_prefetch(reinterpret_cast<const char*>(a) + distA, _MM_HINT_T0);
            _mm_prefetch(reinterpret_cast<const char*>(b) + distB, _MM_HINT_T0);
            _mm_prefetch(reinterpret_cast<const char*>(d) + distDst, _MM_HINT_T0);
            addProduct2Avx(a, b, d);
            addProduct2Avx(a + 32, b + 32, d + 32);
        }
    }
    if (n >= 2) {
        addProduct2Avx(a, b, d);
        a += 32, b += 32, d += 32, n -= 2;
    }
    if (n & 1)
        addProduct1Avx(a, b, d);
}

void fftAddProductWrapAvx(const double* a, const double* b, double* dst, int32_t count) {
    // Prefetch 256 bytes ahead when the three runs together exceed 32 KB.
    const int32_t dist = 48 * static_cast<int64_t>(count) > 32768 ? 256 : 0;
    fftAddProductKernelAvx(a, b, dst, count, dist, dist, dist);
}

DspStatus fftAddProductAvx(const double* a, const double* b, double* dst, int32_t n) {
    if (!a || !b || !dst)
        return dspStsNullPtrErr;
    if (n < 1)
        return dspStsSizeErr;
    fftAddProductWrapAvx(a, b, dst, n);
    return dspStsOk;
}

#else

void BVK_FFT_MEMBER(fftAddProductKernel)(const double* a, const double* b, double* dst,
                                          int32_t count) {
    addProductSse(a, b, dst, count);
}

void BVK_FFT_MEMBER(fftAddProductFloatKernel)(const float* a, const float* b, float* dst,
                                               int32_t count) {
    addProductFloat(a, b, dst, count);
}

DspStatus BVK_FFT_MEMBER(fftAddProduct)(const double* a, const double* b, double* dst, int32_t n) {
    if (!a || !b || !dst)
        return dspStsNullPtrErr;
    if (n < 1)
        return dspStsSizeErr;
    addProductSse(a, b, dst, n);
    return dspStsOk;
}

#endif
