// ln(1 + a) for a >= 0, two values at a time in the lanes of one vector: the library's
// log1p is a call per value that no loop can overlap with the next one, and on the
// release stage's curve (a logarithm for every sample of a moving level) it was most of
// the stage's time. Within one unit in the last place of the exact value (the
// library's own bound; the two agree on all but a few values in a thousand). Every
// lane runs the same operations in the same order, so a value is the same in either
// lane and through the one-value form. +inf gives +inf, not a number gives not a
// number; the result for a below 0 is not defined.
//
// The method: u = 1 + a rounded, c = a - (u - 1) what the rounding lost (exact), u =
// 2^k m with m in [sqrt(1/2), sqrt(2)), f = m - 1, s = f / (2 + f); then
// ln(1 + f) = f - f^2/2 + s (f^2/2 + R) with R = sum of 2 s^2n / (2n + 1), n = 1..10
// (the series of 2 atanh(s) = ln((1 + s) / (1 - s)); |s| < 0.172, so the terms left
// out stay below 1e-18 of the result), ln(1 + a) = k ln 2 + ln(1 + f) + c / u.
#pragma once
#include <emmintrin.h>

#include <cstdint>

namespace bvk {

inline __m128d lnOnePlusPair(__m128d a) {
  const __m128d one = _mm_set1_pd(1.0);
  const __m128d u = _mm_add_pd(one, a);
  const __m128d c = _mm_sub_pd(a, _mm_sub_pd(u, one));
  // k and m from the bits of u: subtracting the bits of sqrt(1/2) leaves k in the
  // exponent field (u >= 1, so k >= 0), and the bits of u less k in the exponent are m.
  const __m128i bits = _mm_castpd_si128(u);
  const __m128i k = _mm_srli_epi64(_mm_sub_epi64(bits, _mm_set1_epi64x(0x3fe6a09e00000000ll)), 52);
  const __m128d m = _mm_castsi128_pd(_mm_sub_epi64(bits, _mm_slli_epi64(k, 52)));
  const __m128d dk = _mm_sub_pd(_mm_castsi128_pd(_mm_or_si128(k, _mm_set1_epi64x(0x4330000000000000ll))),
                                _mm_set1_pd(4503599627370496.0));  // k as a double (2^52 + k - 2^52)
  const __m128d f = _mm_sub_pd(m, one);
  const __m128d t = _mm_div_pd(one, _mm_add_pd(_mm_set1_pd(2.0), f));
  const __m128d s = _mm_mul_pd(f, t);
  const __m128d z = _mm_mul_pd(s, s);
  // R = z P(z), P of degree 9 in pairs of terms (a shorter chain than one term after
  // the other).
  const __m128d z2 = _mm_mul_pd(z, z);
  const __m128d z4 = _mm_mul_pd(z2, z2);
  const auto pair = [z](double lo, double hi) { return _mm_add_pd(_mm_set1_pd(lo), _mm_mul_pd(_mm_set1_pd(hi), z)); };
  const __m128d p01 = pair(2.0 / 3.0, 2.0 / 5.0), p23 = pair(2.0 / 7.0, 2.0 / 9.0), p45 = pair(2.0 / 11.0, 2.0 / 13.0),
                p67 = pair(2.0 / 15.0, 2.0 / 17.0), p89 = pair(2.0 / 19.0, 2.0 / 21.0);
  const __m128d lowHalf = _mm_add_pd(p01, _mm_mul_pd(p23, z2));
  const __m128d highHalf = _mm_add_pd(p45, _mm_mul_pd(p67, z2));
  const __m128d r = _mm_mul_pd(z, _mm_add_pd(lowHalf, _mm_mul_pd(z4, _mm_add_pd(highHalf, _mm_mul_pd(z4, p89)))));
  const __m128d hfsq = _mm_mul_pd(_mm_mul_pd(_mm_set1_pd(0.5), f), f);
  // c / u without a division: 2^-k times 1 / m = 2 t / (1 + s), the latter to s^4
  // (c is within half a unit of u's last place, so this is far more than it needs).
  // k is below 128 wherever c is not 0.
  const __m128i scaleBits =
      _mm_slli_epi64(_mm_sub_epi64(_mm_set1_epi64x(1023), _mm_and_si128(k, _mm_set1_epi64x(127))), 52);
  const __m128d inverseM = _mm_mul_pd(
      _mm_mul_pd(_mm_set1_pd(2.0), t), _mm_sub_pd(one, _mm_mul_pd(s, _mm_sub_pd(one, _mm_mul_pd(s, _mm_sub_pd(one, s))))));
  const __m128d lost = _mm_mul_pd(_mm_mul_pd(c, _mm_castsi128_pd(scaleBits)), inverseM);
  // k ln 2 in two parts (the high part's low bits are 0, so k times it is exact).
  const __m128d ln2High = _mm_set1_pd(6.93147180369123816490e-01);
  const __m128d ln2Low = _mm_set1_pd(1.9082149292705877e-10);
  const __m128d small = _mm_add_pd(_mm_mul_pd(s, _mm_add_pd(hfsq, r)), _mm_add_pd(_mm_mul_pd(dk, ln2Low), lost));
  const __m128d result = _mm_sub_pd(_mm_mul_pd(dk, ln2High), _mm_sub_pd(_mm_sub_pd(hfsq, small), f));
  // +inf and not a number pass through.
  const __m128d finite = _mm_cmple_pd(a, _mm_set1_pd(1.7976931348623157e308));
  return _mm_or_pd(_mm_and_pd(finite, result), _mm_andnot_pd(finite, _mm_add_pd(a, a)));
}

inline double lnOnePlus(double a) { return _mm_cvtsd_f64(lnOnePlusPair(_mm_set1_pd(a))); }

}  // namespace bvk
