// Register helpers of the small complex kernels: one complex value per 128-bit register,
// two per 256-bit register (AVX build), products with -i and +i without multiplication,
// twiddle products and aligned or half-register loads and stores.
// Included by variant sources after FftVariant.h; everything lives in the variant namespace.
#pragma once

#include "FFT/Variant/FftVariant.h"

namespace BVK_FFT_VARIANT_NS {
namespace {

// ---- 128-bit: one complex value (re, im) per register ----

// Sign mask (-0.0, +0.0): an exclusive-or with it negates the real part.
inline __m128d cxSignMask() { return _mm_castsi128_pd(_mm_set_epi64x(0, int64_t(1) << 63)); }

// -i * (re, im) = (im, -re): negate the real part, then exchange the parts.
inline __m128d cxMulNegI(__m128d v) { return swapPd(_mm_xor_pd(v, cxSignMask())); }
// +i * (re, im) = (-im, re): exchange the parts, then negate the real part.
inline __m128d cxMulPosI(__m128d v) { return _mm_xor_pd(swapPd(v), cxSignMask()); }

// Multiplication by -i (forward) or +i (inverse) and by the opposite.
template <bool Fwd>
inline __m128d cxMulDirI(__m128d v) {
    return Fwd ? cxMulNegI(v) : cxMulPosI(v);
}
template <bool Fwd>
inline __m128d cxMulOppI(__m128d v) {
    return Fwd ? cxMulPosI(v) : cxMulNegI(v);
}

// Twiddle product with cv = (C, C) and sv = (S, -S): forward v * exp(-i t) as
// v*cv + swap(v)*sv, inverse v * exp(+i t) as v*cv - swap(v)*sv.
template <bool Fwd>
inline __m128d cxTwiddle(__m128d v, __m128d cv, __m128d sv) {
    __m128d a = _mm_mul_pd(v, cv);
    __m128d b = _mm_mul_pd(swapPd(v), sv);
    return Fwd ? _mm_add_pd(a, b) : _mm_sub_pd(a, b);
}

template <bool Aligned>
inline __m128d cxLoad(const double* p) {
    if (Aligned) return _mm_load_pd(p);
    return _mm_loadh_pd(_mm_load_sd(p), p + 1);
}
template <bool Aligned>
inline void cxStore(double* p, __m128d v) {
    if (Aligned) {
        _mm_store_pd(p, v);
    } else {
        _mm_storel_pd(p, v);
        _mm_storeh_pd(p + 1, v);
    }
}

inline bool cxBothAligned(const void* a, const void* b, uintptr_t n) {
    return bvk_fft_aligned(a, n) && bvk_fft_aligned(b, n);
}

// The 4-point network on registers: a = z0 + z2, b = z0 - z2, m = z1 + z3,
// t = (-/+ i)(z1 - z3); Z0 = a + m, Z1 = b + t, Z2 = a - m, Z3 = b - t.
template <bool Fwd>
inline void cxDft4(__m128d z0, __m128d z1, __m128d z2, __m128d z3, __m128d* out) {
    __m128d a = _mm_add_pd(z0, z2), b = _mm_sub_pd(z0, z2);
    __m128d m = _mm_add_pd(z1, z3), t = cxMulDirI<Fwd>(_mm_sub_pd(z1, z3));
    out[0] = _mm_add_pd(a, m);
    out[1] = _mm_add_pd(b, t);
    out[2] = _mm_sub_pd(a, m);
    out[3] = _mm_sub_pd(b, t);
}

// The 8-point network on registers z[0..7] into natural order out[0..7]:
// s_t = z_t + z_(t+4), d_t = z_t - z_(t+4); the only multiplications p = h d1 and
// q = h (z7 - z3), u = q + p, v = q - p.
template <bool Fwd>
inline void cxDft8(const __m128d* z, __m128d* out, __m128d h) {
    __m128d s0 = _mm_add_pd(z[0], z[4]), s1 = _mm_add_pd(z[1], z[5]);
    __m128d s2 = _mm_add_pd(z[2], z[6]), s3 = _mm_add_pd(z[3], z[7]);
    __m128d d0 = _mm_sub_pd(z[0], z[4]), d1 = _mm_sub_pd(z[1], z[5]);
    __m128d d2 = _mm_sub_pd(z[2], z[6]);
    __m128d e0 = _mm_add_pd(s0, s2), e1 = _mm_add_pd(s1, s3);
    __m128d f0 = _mm_sub_pd(s0, s2), f1 = cxMulDirI<Fwd>(_mm_sub_pd(s1, s3));
    out[0] = _mm_add_pd(e0, e1);
    out[4] = _mm_sub_pd(e0, e1);
    out[2] = _mm_add_pd(f0, f1);
    out[6] = _mm_sub_pd(f0, f1);
    __m128d p = _mm_mul_pd(h, d1);
    __m128d q = _mm_mul_pd(h, _mm_sub_pd(z[7], z[3]));
    __m128d u = _mm_add_pd(q, p), v = _mm_sub_pd(q, p);
    __m128d g0 = _mm_add_pd(d0, u), g1 = cxMulDirI<Fwd>(_mm_sub_pd(d2, v));
    __m128d k0 = _mm_sub_pd(d0, u), k1 = cxMulDirI<Fwd>(_mm_add_pd(d2, v));
    out[1] = _mm_add_pd(g0, g1);
    out[7] = _mm_sub_pd(g0, g1);
    out[3] = _mm_sub_pd(k0, k1);
    out[5] = _mm_add_pd(k0, k1);
}

#if BVK_FFT_IS_AVX
// ---- 256-bit: two complex values per register ----

inline __m256d cx2SignMask() {
    return _mm256_castsi256_pd(_mm256_set_epi64x(0, int64_t(1) << 63, 0, int64_t(1) << 63));
}
inline __m256d cx2Swap(__m256d v) { return _mm256_permute_pd(v, 5); }
inline __m256d cx2MulNegI(__m256d v) { return cx2Swap(_mm256_xor_pd(v, cx2SignMask())); }
inline __m256d cx2MulPosI(__m256d v) { return _mm256_xor_pd(cx2Swap(v), cx2SignMask()); }
template <bool Fwd>
inline __m256d cx2MulDirI(__m256d v) {
    return Fwd ? cx2MulNegI(v) : cx2MulPosI(v);
}

// Twiddle product of both values with a stored pair: cv = (Ca, Ca, Cb, Cb),
// sv = (Sa, -Sa, Sb, -Sb).
template <bool Fwd>
inline __m256d cx2Twiddle(__m256d v, const double* pair) {
    __m256d a = _mm256_mul_pd(v, _mm256_load_pd(pair));
    __m256d b = _mm256_mul_pd(cx2Swap(v), _mm256_load_pd(pair + 4));
    return Fwd ? _mm256_add_pd(a, b) : _mm256_sub_pd(a, b);
}

// Exchange of 128-bit halves: lo = (a.lo, b.lo), hi = (a.hi, b.hi).
inline void cx2Exchange(__m256d a, __m256d b, __m256d* lo, __m256d* hi) {
    *lo = _mm256_permute2f128_pd(a, b, 0x20);
    *hi = _mm256_permute2f128_pd(a, b, 0x31);
}

template <bool Aligned>
inline __m256d cx2Load(const double* p) {
    if (Aligned) return _mm256_load_pd(p);
    return _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(p)), _mm_loadu_pd(p + 2), 1);
}
template <bool Aligned>
inline void cx2Store(double* p, __m256d v) {
    if (Aligned) {
        _mm256_store_pd(p, v);
    } else {
        _mm_storeu_pd(p, _mm256_castpd256_pd128(v));
        _mm_storeu_pd(p + 2, _mm256_extractf128_pd(v, 1));
    }
}

template <bool Fwd>
inline void cx2Dft4(__m256d z0, __m256d z1, __m256d z2, __m256d z3, __m256d* out) {
    __m256d a = _mm256_add_pd(z0, z2), b = _mm256_sub_pd(z0, z2);
    __m256d m = _mm256_add_pd(z1, z3), t = cx2MulDirI<Fwd>(_mm256_sub_pd(z1, z3));
    out[0] = _mm256_add_pd(a, m);
    out[1] = _mm256_add_pd(b, t);
    out[2] = _mm256_sub_pd(a, m);
    out[3] = _mm256_sub_pd(b, t);
}

template <bool Fwd>
inline void cx2Dft8(const __m256d* z, __m256d* out, __m256d h) {
    __m256d s0 = _mm256_add_pd(z[0], z[4]), s1 = _mm256_add_pd(z[1], z[5]);
    __m256d s2 = _mm256_add_pd(z[2], z[6]), s3 = _mm256_add_pd(z[3], z[7]);
    __m256d d0 = _mm256_sub_pd(z[0], z[4]), d1 = _mm256_sub_pd(z[1], z[5]);
    __m256d d2 = _mm256_sub_pd(z[2], z[6]);
    __m256d e0 = _mm256_add_pd(s0, s2), e1 = _mm256_add_pd(s1, s3);
    __m256d f0 = _mm256_sub_pd(s0, s2), f1 = cx2MulDirI<Fwd>(_mm256_sub_pd(s1, s3));
    out[0] = _mm256_add_pd(e0, e1);
    out[4] = _mm256_sub_pd(e0, e1);
    out[2] = _mm256_add_pd(f0, f1);
    out[6] = _mm256_sub_pd(f0, f1);
    __m256d p = _mm256_mul_pd(h, d1);
    __m256d q = _mm256_mul_pd(h, _mm256_sub_pd(z[7], z[3]));
    __m256d u = _mm256_add_pd(q, p), v = _mm256_sub_pd(q, p);
    __m256d g0 = _mm256_add_pd(d0, u), g1 = cx2MulDirI<Fwd>(_mm256_sub_pd(d2, v));
    __m256d k0 = _mm256_sub_pd(d0, u), k1 = cx2MulDirI<Fwd>(_mm256_add_pd(d2, v));
    out[1] = _mm256_add_pd(g0, g1);
    out[7] = _mm256_sub_pd(g0, g1);
    out[3] = _mm256_sub_pd(k0, k1);
    out[5] = _mm256_add_pd(k0, k1);
}
#endif

}  // namespace
}  // namespace BVK_FFT_VARIANT_NS
