// ln(1 + a) for a >= 0, several values at a time in the lanes of a vector: the library's
// log1p is a call per value that no loop can overlap with the next one, which on the
// release stage's curve (a logarithm for every sample of a moving level) would be most
// of the stage's time. Within one unit in the last place of the exact value (the
// library's own bound; the two agree on all but a few values in a thousand). Every
// lane runs the same operations in the same order, so a value gives the same result in
// any lane of any vector width and through the one-value form. +inf gives +inf, not a
// number gives not a number; the result for a below 0 is not defined.
//
// The method: u = 1 + a rounded, c = a - (u - 1) what the rounding lost (exact), u =
// 2^k m with m in [sqrt(1/2), sqrt(2)), f = m - 1, s = f / (2 + f); then
// ln(1 + f) = f - f^2/2 + s (f^2/2 + R) with R = sum of 2 s^2n / (2n + 1), n = 1..10
// (the series of 2 atanh(s) = ln((1 + s) / (1 - s)); |s| < 0.172, so the terms left
// out stay below 1e-18 of the result), ln(1 + a) = k ln 2 + ln(1 + f) + c / u.
#pragma once
#include <emmintrin.h>

namespace bvk {

// The functions are static: the processor variants' kernels include this header too, and
// each translation unit keeps its own copy compiled with its own instruction set (an
// inline function with external linkage would be merged into one copy for all).
//
// V is a vector of doubles (GCC vector extension, e.g. __m128d), U the vector of
// unsigned 64-bit integers of its size (its shifts are the processor's logical ones).
template <class V, class U>
static inline V lnOnePlusLanes(V a) {
  const auto splat = [](double x) { return V{} + x; };
  const auto splatBits = [](unsigned long long x) { return U{} + x; };
  const V one = splat(1.0);
  const V u = one + a;
  const V c = a - (u - one);
  // k and m from the bits of u: subtracting the bits of sqrt(1/2) leaves k in the
  // exponent field (u >= 1, so k >= 0), and the bits of u less k in the exponent are m.
  const U bits = (U)u;
  const U k = (bits - splatBits(0x3fe6a09e00000000ull)) >> 52;
  const V m = (V)(bits - (k << 52));
  const V dk = (V)(k | splatBits(0x4330000000000000ull)) - splat(4503599627370496.0);  // 2^52 + k - 2^52
  const V f = m - one;
  const V t = one / (splat(2.0) + f);
  const V s = f * t;
  const V z = s * s;
  // R = z P(z), P of degree 9 in pairs of terms (a shorter chain than one term after
  // the other).
  const V z2 = z * z;
  const V z4 = z2 * z2;
  const auto pair = [&](double lo, double hi) { return splat(lo) + splat(hi) * z; };
  const V p01 = pair(2.0 / 3.0, 2.0 / 5.0), p23 = pair(2.0 / 7.0, 2.0 / 9.0), p45 = pair(2.0 / 11.0, 2.0 / 13.0),
          p67 = pair(2.0 / 15.0, 2.0 / 17.0), p89 = pair(2.0 / 19.0, 2.0 / 21.0);
  const V lowHalf = p01 + p23 * z2;
  const V highHalf = p45 + p67 * z2;
  const V r = z * (lowHalf + z4 * (highHalf + z4 * p89));
  const V hfsq = splat(0.5) * f * f;
  // c / u without a division: 2^-k times 1 / m = 2 t / (1 + s), the latter to s^4
  // (c is within half a unit of u's last place, so this is far more than it needs).
  // k is below 128 wherever c is not 0.
  const V scale = (V)((splatBits(1023) - (k & splatBits(127))) << 52);
  const V inverseM = splat(2.0) * t * (one - s * (one - s * (one - s)));
  const V lost = c * scale * inverseM;
  // k ln 2 in two parts (the high part's low bits are 0, so k times it is exact).
  const V small = s * (hfsq + r) + (dk * splat(1.9082149292705877e-10) + lost);
  const V result = dk * splat(6.93147180369123816490e-01) - ((hfsq - small) - f);
  // +inf and not a number pass through.
  const U finite = (U)(a <= splat(1.7976931348623157e308));
  return (V)(((U)result & finite) | ((U)(a + a) & ~finite));
}

typedef unsigned long long LnOnePlusBits2 __attribute__((vector_size(16)));

static inline __m128d lnOnePlusPair(__m128d a) { return lnOnePlusLanes<__m128d, LnOnePlusBits2>(a); }

static inline double lnOnePlus(double a) { return _mm_cvtsd_f64(lnOnePlusPair(_mm_set1_pd(a))); }

}  // namespace bvk
