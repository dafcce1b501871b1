// Polyphase half-band kernels: two branches of m allpass sections in z², each section
// y[n] = a·(x[n] − y[n−2]) + x[n−2], and the output 0.5·(A(z²)·x + z⁻¹·B(z²)·x).
// Init and update are one op: a coefficient change restarts the filter from silence.
//
// State: the 2m coefficients (branch A, then branch B), the previous branch-B output,
// 2m + 2 four-entry history rings (branch A's input and the output of each of its
// sections, then the same for branch B) and the ring position. Sample n is written at
// the position, n − 1 lies at position + 1 and n − 2 at position + 2 (mod 4); the
// position moves down by one per sample.
//
// The loop keeps the two newest values of each history in registers and runs both
// branches side by side in the two lanes of a vector: sample n reads and overwrites
// the bank of its parity, which holds the values of sample n − 2.
#include <cstring>

#include "Audio/Filters/CDCDAWContext.h"
#include "Audio/Filters/DCDAWOps.h"

namespace bvk {
namespace {

typedef double HalfBandPair __attribute__((vector_size(16)));  // {branch A, branch B}

template <int M>
struct HalfBandState {
  double coeffs[2 * M];
  double previousB;
  double history[2 * M + 2][4];
  uint32_t position;
};

template <int M>
void halfBandInit(CDCDAWCall* call) {
  static_assert(sizeof(HalfBandState<M>) <= dcdawHalfBandStateSize(M), "half-band state exceeds its entry's size");
  HalfBandState<M>& s = *reinterpret_cast<HalfBandState<M>*>(call->args[0]);
  std::memset(static_cast<void*>(&s), 0, sizeof s);
  std::memcpy(s.coeffs, call->args[1], sizeof s.coeffs);
  s.position = 3;
}

template <int M>
struct HalfBandBank {
  HalfBandPair v[M + 1];  // the branch inputs, then each section's output
};

// One sample through both branches; returns the branch outputs {A, B}.
template <int M>
inline HalfBandPair halfBandStep(HalfBandBank<M>& bank, const HalfBandPair (&a)[M], double x) {
  HalfBandPair u = {x, x};
  HalfBandPair olderIn = bank.v[0];
  bank.v[0] = u;
  for (int i = 0; i < M; ++i) {
    const HalfBandPair older = bank.v[i + 1];
    const HalfBandPair y = a[i] * (u - older) + olderIn;
    bank.v[i + 1] = y;
    olderIn = older;
    u = y;
  }
  return u;
}

template <int M>
void halfBandProcess(CDCDAWCall* call) {
  double* out = call->args[0];
  HalfBandState<M>& s = *reinterpret_cast<HalfBandState<M>*>(call->args[1]);
  const double* in = call->args[2];
  const int32_t n = call->count;
  if (n <= 0) return;

  HalfBandPair a[M];
  for (int i = 0; i < M; ++i) a[i] = HalfBandPair{s.coeffs[i], s.coeffs[M + i]};
  // bank0 holds sample n − 2 (read by the first sample of the block), bank1 sample n − 1.
  const uint32_t p = s.position;
  HalfBandBank<M> bank0, bank1;
  for (int h = 0; h <= M; ++h) {
    bank0.v[h] = HalfBandPair{s.history[h][(p + 2) & 3], s.history[M + 1 + h][(p + 2) & 3]};
    bank1.v[h] = HalfBandPair{s.history[h][(p + 1) & 3], s.history[M + 1 + h][(p + 1) & 3]};
  }
  double previousB = s.previousB;

  int32_t i = 0;
  for (; i + 1 < n; i += 2) {
    const HalfBandPair u0 = halfBandStep<M>(bank0, a, in[i]);
    out[i] = 0.5 * (u0[0] + previousB);
    const HalfBandPair u1 = halfBandStep<M>(bank1, a, in[i + 1]);
    out[i + 1] = 0.5 * (u1[0] + u0[1]);
    previousB = u1[1];
  }
  if (i < n) {
    const HalfBandPair u0 = halfBandStep<M>(bank0, a, in[i]);
    out[i] = 0.5 * (u0[0] + previousB);
    previousB = u0[1];
  }

  // Back into the rings: the newest sample (block index n − 1) used bank (n − 1) & 1.
  const uint32_t q = (p - static_cast<uint32_t>(n)) & 3;
  const HalfBandBank<M>& newest = (n & 1) ? bank0 : bank1;
  const HalfBandBank<M>& older = (n & 1) ? bank1 : bank0;
  for (int h = 0; h <= M; ++h) {
    s.history[h][(q + 1) & 3] = newest.v[h][0];
    s.history[M + 1 + h][(q + 1) & 3] = newest.v[h][1];
    s.history[h][(q + 2) & 3] = older.v[h][0];
    s.history[M + 1 + h][(q + 2) & 3] = older.v[h][1];
  }
  s.position = q;
  s.previousB = previousB;
}

}  // namespace

const CDCDAWOp dcdawFltHBFInit[dcdawHalfBandMaxPairs] = {
    {halfBandInit<1>, 2, 1, "DCDAW_flthbf2i"},  {halfBandInit<2>, 2, 1, "DCDAW_flthbf4i"},
    {halfBandInit<3>, 2, 1, "DCDAW_flthbf6i"},  {halfBandInit<4>, 2, 1, "DCDAW_flthbf8i"},
    {halfBandInit<5>, 2, 1, "DCDAW_flthbf10i"}, {halfBandInit<6>, 2, 1, "DCDAW_flthbf12i"},
    {halfBandInit<7>, 2, 1, "DCDAW_flthbf14i"}, {halfBandInit<8>, 2, 1, "DCDAW_flthbf16i"},
};
const CDCDAWOp dcdawFltHBF[dcdawHalfBandMaxPairs] = {
    {halfBandProcess<1>, 3, 3, "DCDAW_flthbf2"},  {halfBandProcess<2>, 3, 3, "DCDAW_flthbf4"},
    {halfBandProcess<3>, 3, 3, "DCDAW_flthbf6"},  {halfBandProcess<4>, 3, 3, "DCDAW_flthbf8"},
    {halfBandProcess<5>, 3, 3, "DCDAW_flthbf10"}, {halfBandProcess<6>, 3, 3, "DCDAW_flthbf12"},
    {halfBandProcess<7>, 3, 3, "DCDAW_flthbf14"}, {halfBandProcess<8>, 3, 3, "DCDAW_flthbf16"},
};

}  // namespace bvk
