// What the Grumel stages share: the four-stage smoothing cascade of the attack and
// release stages (also the envelope's, with one coefficient), with the coefficient
// tables T1, T2, T3 (entry i standing for a time scaled by i / 127) and one step
//   s0 += (x - s0) T1;  s1 += (s0 - s1) T2;  s2 += (s1 - s2) T2;  s3 += (s2 - s3) T3
// (the second and third stages both use T2); and the ratio of two followers.
#pragma once
#include <emmintrin.h>

#include <cmath>
#include <cstdint>

namespace bvk {

// The smaller of x and e over the larger: x / e when e > x, else e / x, but 1 when x is
// 0 or not a number. One division of selected operands.
inline double grumelRatio(double x, double e) {
  const bool below = e > x;
  const double q = (below ? x : e) / (below ? e : x);
  return (below || (x != 0.0 && x == x)) ? q : 1.0;
}

// Entry i of the tables as a double (i = 0..127), for the confirmations.
struct CGrumelEntryValues {
  double v[128];
  constexpr CGrumelEntryValues() : v() {
    for (int32_t i = 0; i < 128; ++i) v[i] = i;
  }
};
inline constexpr CGrumelEntryValues grumelEntryValues{};

struct CGrumelTables {
  static constexpr int32_t size = 128;
  // How far from the ends of an entry's rounding interval an estimate of a ratio must lie
  // to stand for the ratio (estimates are within 1e-13 of it).
  static constexpr double estimateMargin = 1e-9;

  double t1[size];
  double t2[size];
  double t3[size];

  // Every entry 1: the cascade follows its input at once.
  void setImmediate();
  // Entry i for the angular frequency x: a(7.56 x), a(1.31 x), a(1.5 x).
  void setEntry(int32_t i, double x);
  // Entry i with one coefficient for all three stages.
  void setEntryUniform(int32_t i, double coefficient);
  // Entry 0 takes the values of entry 1.
  void copyEntry1To0();

  // The entry of a ratio scaled by 127: floor(scaled + 0.5) within 0..127 (not a
  // number gives 0); selects rather than branches.
  static int32_t entryOf(double scaled) {
    double v = scaled + 0.5;
    v = v > 0.0 ? v : 0.0;
    v = v < 127.0 ? v : 127.0;
    return static_cast<int32_t>(v);
  }

  // A guess at the entry of a scaled value for stepGuessed: entryOf(scaled) where
  // scaled + 0.5 lies in 0..127, some entry of the table for any other value (127 for
  // those beyond its ends, infinities and not a number: the conversion gives the most
  // negative integer, a huge unsigned one). Three instructions and no branch: the guess
  // only needs to be an entry, which the confirmation checks.
  static int32_t guessEntry(double scaled) {
    const auto n = static_cast<uint32_t>(_mm_cvttsd_si32(_mm_set_sd(scaled + 0.5)));
    return static_cast<int32_t>(n < 127u ? n : 127u);
  }

  // The entry of a scaled ratio (at most about 127) from an estimate of it that is
  // within 1e-13 of the ratio: the same as entryOf(exact()) bit for bit, but only where
  // the estimate plus 0.5 lies within 1e-9 of a whole number (or is not a number) is the
  // ratio itself computed. With the estimate a product by a reciprocal taken ahead,
  // a serial chain through the entry does without the ratio's division.
  template <class Exact>
  static int32_t entryOfEstimate(double estimate, Exact exact) {
    const int32_t n = entryOf(estimate);
    return confirms(estimate, n) ? n : entryOf(exact());
  }

  // One step towards x with the coefficients k1, k2, k3.
  static void step(double x, double& s0, double& s1, double& s2, double& s3, double k1, double k2, double k3) {
    s0 = s0 + (x - s0) * k1;
    s1 = s1 + (s0 - s1) * k2;
    s2 = s2 + (s1 - s2) * k2;
    s3 = s3 + (s2 - s3) * k3;
  }
  void step(double x, double& s0, double& s1, double& s2, double& s3, int32_t n) const {
    step(x, s0, s1, s2, s3, t1[n], t2[n], t3[n]);
  }

  // Whether entry e (0..127) is the entry of a scaled ratio, from an estimate of it
  // within 1e-13: the estimate lies within 0.5 - margin of e, inside e's rounding
  // interval by the margin (false near its ends: the caller then computes the entry).
  // The difference is exact (e is within a factor of 2 of an estimate that passes, or
  // 0), e comes from a table rather than a conversion, and one comparison decides; not
  // a number fails it.
  static bool confirms(double estimate, int32_t e) {
    return std::fabs(estimate - grumelEntryValues.v[e]) <= 0.5 - estimateMargin;
  }
  // The same for the ratio num / den (den > 0) without the division: num lies within
  // (0.5 - margin) den of e den (the rounding of the products and the difference is some
  // 1e-14 of den, far below the margin).
  static bool confirmsQuotient(double num, double den, int32_t e) {
    return (den > 0.0) & (std::fabs(num - grumelEntryValues.v[e] * den) <= (0.5 - estimateMargin) * den);
  }

  // One step with the entry of a scaled ratio, taken with a guessed entry. Where the
  // cascade's own output chooses the entry (a ratio against its last value), the look-up
  // (product, rounding, loads) lies on the serial chain from one sample to the next. The
  // cascade moves by far less than one entry's width in a few samples, so the entry from
  // its value a few samples back is almost always the right one: the step runs with that
  // guess, off the chain, while confirmed(guess) only confirms it (a branch the processor
  // predicts); elsewhere, a few in a thousand samples, the step takes entry(). The same
  // bits as the step with entry().
  template <class Confirmed, class Entry>
  void stepGuessed(double x, double& s0, double& s1, double& s2, double& s3, int32_t guess, Confirmed confirmed,
                   Entry entry) const {
    if (__builtin_expect(confirmed(guess), 1))
      step(x, s0, s1, s2, s3, guess);
    else
      step(x, s0, s1, s2, s3, entry());
  }
};

// The last values of a cascade's output, for the guessed entry of stepGuessed: push the
// value before each sample's step; ago(k) is the value pushed k pushes before the last.
// The guess comes from guessLag pushes before the last (five samples back): the longer
// the lag, the more of the look-up lies off the serial chain, at the cost of a few more
// wrong guesses where the value moves fast.
struct CGrumelHistory {
  static constexpr uint32_t size = 8;
  static constexpr uint32_t guessLag = 4;
  double v[size];
  uint32_t at = 0;

  CGrumelHistory() : CGrumelHistory(0.0) {}
  explicit CGrumelHistory(double value) {
    for (double& x : v) x = value;
  }
  void push(double x) { v[++at & (size - 1)] = x; }
  double ago(uint32_t k) const { return v[(at - k) & (size - 1)]; }
  double guessBase() const { return ago(guessLag); }
};

}  // namespace bvk
