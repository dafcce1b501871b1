// The batch and polyphase filter kernels of DCDAWBatch.h, compiled once per processor
// variant (Sources/CMakeLists.txt: BVK_DSP_VARIANT_NS, BVK_DSP_VARIANT_TABLE and the
// build's flags only). Everything but the table lives in the variant's namespace.
//
// A vector of four doubles holds two channels: {channel 0 branch A, channel 0 branch B,
// channel 1 branch A, channel 1 branch B} for the half-bands. An odd channel count
// leaves the upper half of the last vector on a copy of its lower half, whose results
// are never stored. With the SSE2 flags the compiler splits each operation in two.
#include <immintrin.h>

#include <cmath>
#include <cstdint>
#include <cstring>

#include "Audio/Blocks/LnOnePlus.h"
#include "Audio/Filters/DCDAWBatch.h"

#include "Audio/Filters/Variant/DspVariantBuild.h"
#if !defined(BVK_DSP_VARIANT_TABLE) || !defined(BVK_DSP_VARIANT_NAME)
#error "the batch kernels' variant build names its table"
#endif

namespace BVK_DSP_VARIANT_NS {
namespace {

using bvk::CDCDAWBatchChannel;

typedef double Vec4 __attribute__((vector_size(32)));
typedef long long Mask4 __attribute__((vector_size(32)));  // lane masks of comparisons

// ---- half-band -------------------------------------------------------------------------

// The polyphase state after the 2m coefficients: the previous branch-B output of each
// channel, then the bank: for the branch inputs and each section's output the value of
// the previous step, as {A, B} pairs.
template <int M>
struct PolyState {
  double coeffs[2 * M];
  double previousB;
  double bank[M + 1][2];
};

template <int M, int G>
struct HalfBandGroup {
  Vec4 a[G][M];          // coefficients {a_i, b_i, a_i, b_i} of both channels
  Vec4 bank[G][M + 1];   // previous step's values
  PolyState<M>* states[2 * G];
  int32_t realChannels;

  void load(const CDCDAWBatchChannel* ch, int32_t count) {
    realChannels = count;
    for (int32_t c = 0; c < 2 * G; ++c)
      states[c] = reinterpret_cast<PolyState<M>*>(ch[c < count ? c : count - 1].state);
    for (int g = 0; g < G; ++g) {
      const PolyState<M>& s0 = *states[2 * g];
      const PolyState<M>& s1 = *states[2 * g + 1];
      for (int i = 0; i < M; ++i) a[g][i] = Vec4{s0.coeffs[i], s0.coeffs[M + i], s1.coeffs[i], s1.coeffs[M + i]};
      for (int h = 0; h <= M; ++h) bank[g][h] = Vec4{s0.bank[h][0], s0.bank[h][1], s1.bank[h][0], s1.bank[h][1]};
    }
  }
  void store() {
    for (int g = 0; g < G; ++g)
      for (int lane = 0; lane < 2; ++lane) {
        const int32_t c = 2 * g + lane;
        if (c >= realChannels) break;
        PolyState<M>& s = *states[c];
        for (int h = 0; h <= M; ++h) {
          s.bank[h][0] = bank[g][h][2 * lane];
          s.bank[h][1] = bank[g][h][2 * lane + 1];
        }
      }
  }
  // One step of both branches of both channels of group g: each section
  // y = a·(u − y two samples back) + u two samples back, as the per-channel kernel.
  inline Vec4 step(int g, Vec4 u) {
    Vec4 olderIn = bank[g][0];
    bank[g][0] = u;
    for (int i = 0; i < M; ++i) {
      const Vec4 older = bank[g][i + 1];
      const Vec4 y = a[g][i] * (u - older) + olderIn;
      bank[g][i + 1] = y;
      olderIn = older;
      u = y;
    }
    return u;
  }
};

// Channel pointers of a call, the missing ones repeating the last real channel.
template <int G>
struct Pointers {
  const double* in[2 * G];
  double* out[2 * G];
  Pointers(const CDCDAWBatchChannel* ch, int32_t count) {
    for (int32_t c = 0; c < 2 * G; ++c) {
      in[c] = ch[c < count ? c : count - 1].in;
      out[c] = ch[c < count ? c : count - 1].out;
    }
  }
};

// Upsampling: y[2k] = 0.5·(A(x[2k]) + 0) and y[2k+1] = 0.5·(0 + B(x[2k])), the zeros
// being the silent phase of the other branch, as the per-channel kernel adds them.
template <int M, int G>
void halfBandUpG(const CDCDAWBatchChannel* ch, int32_t count, int32_t n) {
  HalfBandGroup<M, G> f;
  f.load(ch, count);
  const Pointers<G> p(ch, count);
  const Vec4 zero = {0.0, 0.0, 0.0, 0.0};
  const Vec4 half = {0.5, 0.5, 0.5, 0.5};
  const int32_t pairs = n >> 1;
  for (int32_t k = 0; k < pairs; ++k) {
    for (int g = 0; g < G; ++g) {
      const double x0 = p.in[2 * g][2 * k], x1 = p.in[2 * g + 1][2 * k];
      const Vec4 y = half * (f.step(g, Vec4{x0, x0, x1, x1}) + zero);
      double* o0 = p.out[2 * g] + 2 * k;
      double* o1 = p.out[2 * g + 1] + 2 * k;
      // The duplicate lane (odd count) writes what the real one wrote, in the same place.
      o1[0] = y[2];
      o1[1] = y[3];
      o0[0] = y[0];
      o0[1] = y[1];
    }
  }
  f.store();
}

// Downsampling, even outputs: step k takes {x[2k], x[2k+1]}: A of the even sample and
// B of the odd one; y[2k] = 0.5·(A(x[2k]) + B(x[2k−1])).
template <int M, int G>
void halfBandDownEvenG(const CDCDAWBatchChannel* ch, int32_t count, int32_t n) {
  HalfBandGroup<M, G> f;
  f.load(ch, count);
  const Pointers<G> p(ch, count);
  double previousB[2 * G];
  for (int32_t c = 0; c < 2 * G; ++c) previousB[c] = f.states[c]->previousB;
  const int32_t pairs = n >> 1;
  for (int32_t k = 0; k < pairs; ++k) {
    for (int g = 0; g < G; ++g) {
      const double* i0 = p.in[2 * g] + 2 * k;
      const double* i1 = p.in[2 * g + 1] + 2 * k;
      const Vec4 u = f.step(g, Vec4{i0[0], i0[1], i1[0], i1[1]});
      const double y0 = 0.5 * (u[0] + previousB[2 * g]);
      const double y1 = 0.5 * (u[2] + previousB[2 * g + 1]);
      previousB[2 * g] = u[1];
      previousB[2 * g + 1] = u[3];
      double* o0 = p.out[2 * g] + 2 * k;
      double* o1 = p.out[2 * g + 1] + 2 * k;
      o1[0] = y1;
      o1[1] = 0.0;
      o0[0] = y0;
      o0[1] = 0.0;
    }
  }
  for (int32_t c = 0; c < count; ++c) f.states[c]->previousB = previousB[c];
  f.store();
}

// Downsampling, odd outputs: step k takes {x[2k+1], x[2k]}: A of the odd sample and B
// of the even one; y[2k+1] = 0.5·(A(x[2k+1]) + B(x[2k])).
template <int M, int G>
void halfBandDownOddG(const CDCDAWBatchChannel* ch, int32_t count, int32_t n) {
  HalfBandGroup<M, G> f;
  f.load(ch, count);
  const Pointers<G> p(ch, count);
  const int32_t pairs = n >> 1;
  for (int32_t k = 0; k < pairs; ++k) {
    for (int g = 0; g < G; ++g) {
      const double* i0 = p.in[2 * g] + 2 * k;
      const double* i1 = p.in[2 * g + 1] + 2 * k;
      const Vec4 u = f.step(g, Vec4{i0[1], i0[0], i1[1], i1[0]});
      const double y0 = 0.5 * (u[0] + u[1]);
      const double y1 = 0.5 * (u[2] + u[3]);
      double* o0 = p.out[2 * g] + 2 * k;
      double* o1 = p.out[2 * g + 1] + 2 * k;
      o1[0] = 0.0;
      o1[1] = y1;
      o0[0] = 0.0;
      o0[1] = y0;
    }
  }
  f.store();
}

// The chain feeds even lengths; an odd one leaves its last output sample at 0.
inline void clearOddTail(const CDCDAWBatchChannel* ch, int32_t count, int32_t n) {
  if (n & 1)
    for (int32_t c = 0; c < count; ++c) ch[c].out[n - 1] = 0.0;
}

template <int M>
void halfBandUp(const CDCDAWBatchChannel* ch, int32_t count, int32_t n) {
  clearOddTail(ch, count, n);
  if (count > 2)
    halfBandUpG<M, 2>(ch, count, n);
  else
    halfBandUpG<M, 1>(ch, count, n);
}
template <int M>
void halfBandDownEven(const CDCDAWBatchChannel* ch, int32_t count, int32_t n) {
  clearOddTail(ch, count, n);
  if (count > 2)
    halfBandDownEvenG<M, 2>(ch, count, n);
  else
    halfBandDownEvenG<M, 1>(ch, count, n);
}
template <int M>
void halfBandDownOdd(const CDCDAWBatchChannel* ch, int32_t count, int32_t n) {
  clearOddTail(ch, count, n);
  if (count > 2)
    halfBandDownOddG<M, 2>(ch, count, n);
  else
    halfBandDownOddG<M, 1>(ch, count, n);
}

// ---- first order -----------------------------------------------------------------------

// The first-order state's leading fields: smoothing coefficient k, output gain g, memory z.
struct FirstOrderHead {
  double k, g, z;
};

struct OutLP {
  template <class V>
  static V y(V, V z, V) { return z; }
};
struct OutHP {
  template <class V>
  static V y(V x, V z, V) { return x - z; }
};
struct OutHPGain {
  template <class V>
  static V y(V x, V z, V g) { return g * (x - z); }
};

// Two channels (a single one twice) in the lanes of a pair {channel 0, channel 1}, two
// samples a step: z0 = a·z + w0 and z1 = a²·z + (a·w0 + w1), with each channel's
// operations those of the four-channel form. The pair z carries from one step to the
// next in place (no lanes moved on the recurrence's path: one product and one sum).
typedef double Pair __attribute__((vector_size(16)));

inline Pair pairAt(const double* in0, const double* in1, int32_t i) { return Pair{in0[i], in1[i]}; }
inline Pair load2(const double* p) {
  Pair v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline void store2(double* p, Pair v) { std::memcpy(p, &v, sizeof v); }
// Samples i and i + 1 of both channels as the pairs x0 (at i) and x1 (at i + 1): one load
// of two samples per channel, then the lanes swapped over.
inline void pairsAt(const double* in0, const double* in1, int32_t i, Pair& x0, Pair& x1) {
  const Pair a = load2(in0 + i), b = load2(in1 + i);
  x0 = __builtin_shufflevector(a, b, 0, 2);
  x1 = __builtin_shufflevector(a, b, 1, 3);
}
// The pairs y0 (at i) and y1 (at i + 1) back into the channels, two samples a store
// (channel 0 last, so that it wins where a single channel stands in for both).
inline void pairStore(double* out0, double* out1, int32_t i, Pair y0, Pair y1, bool both) {
  if (both) store2(out1 + i, __builtin_shufflevector(y0, y1, 1, 3));
  store2(out0 + i, __builtin_shufflevector(y0, y1, 0, 2));
}

template <class Out>
void firstOrderPair(const CDCDAWBatchChannel* ch, int32_t count, int32_t n) {
  const CDCDAWBatchChannel& c1 = ch[count > 1 ? 1 : 0];
  // The channels' blocks in locals: the stores cannot then be taken to reach them.
  const double* const in0 = ch[0].in;
  const double* const in1 = c1.in;
  double* const out0 = ch[0].out;
  double* const out1 = c1.out;
  FirstOrderHead* s0 = reinterpret_cast<FirstOrderHead*>(ch[0].state);
  FirstOrderHead* s1 = reinterpret_cast<FirstOrderHead*>(c1.state);
  const Pair k = {s0->k, s1->k};
  const Pair g = {s0->g, s1->g};
  const Pair one = {1.0, 1.0};
  const Pair a = one - k, a2 = a * a;
  Pair z = {s0->z, s1->z};
  int32_t i = 0;
  for (; i + 1 < n; i += 2) {
    Pair x0, x1;
    pairsAt(in0, in1, i, x0, x1);
    const Pair w0 = k * x0, w1 = k * x1;
    const Pair z0 = a * z + w0;
    z = a2 * z + (a * w0 + w1);
    pairStore(out0, out1, i, Out::y(x0, z0, g), Out::y(x1, z, g), count > 1);
  }
  for (; i < n; ++i) {
    const Pair x = pairAt(in0, in1, i);
    z = a * z + k * x;
    const Pair y = Out::y(x, z, g);
    if (count > 1) out1[i] = y[1];
    out0[i] = y[0];
  }
  s0->z = z[0];
  if (count > 1) s1->z = z[1];
}

// The per-channel kernel's steady loop, four channels in the lanes: z·(1 − k) + k·x,
// two samples a step from the start of the block.
template <class Out>
void firstOrder(const CDCDAWBatchChannel* ch, int32_t count, int32_t n) {
  if (count <= 2) return firstOrderPair<Out>(ch, count, n);
  FirstOrderHead* s[4];
  const double* in[4];
  double* out[4];
  for (int32_t c = 0; c < 4; ++c) {
    const CDCDAWBatchChannel& src = ch[c < count ? c : count - 1];
    s[c] = reinterpret_cast<FirstOrderHead*>(src.state);
    in[c] = src.in;
    out[c] = src.out;
  }
  const Vec4 k = {s[0]->k, s[1]->k, s[2]->k, s[3]->k};
  const Vec4 g = {s[0]->g, s[1]->g, s[2]->g, s[3]->g};
  const Vec4 one = {1.0, 1.0, 1.0, 1.0};
  const Vec4 a = one - k, a2 = a * a;
  Vec4 z = {s[0]->z, s[1]->z, s[2]->z, s[3]->z};
  int32_t i = 0;
  for (; i + 1 < n; i += 2) {
    const Vec4 x0 = {in[0][i], in[1][i], in[2][i], in[3][i]};
    const Vec4 x1 = {in[0][i + 1], in[1][i + 1], in[2][i + 1], in[3][i + 1]};
    const Vec4 w0 = k * x0, w1 = k * x1;
    const Vec4 z0 = a * z + w0;
    z = a2 * z + (a * w0 + w1);
    const Vec4 y0 = Out::y(x0, z0, g), y1 = Out::y(x1, z, g);
    for (int32_t c = 3; c >= 0; --c) {
      out[c][i] = y0[c];
      out[c][i + 1] = y1[c];
    }
  }
  for (; i < n; ++i) {
    const Vec4 x = {in[0][i], in[1][i], in[2][i], in[3][i]};
    z = a * z + k * x;
    const Vec4 y = Out::y(x, z, g);
    for (int32_t c = 3; c >= 0; --c) out[c][i] = y[c];
  }
  for (int32_t c = 0; c < count; ++c) s[c]->z = z[c];
}

// Two high-pass sections in series in one pass: each section's operations those of
// firstOrderPair / firstOrder<OutHP> on its own memory, the first one's outputs handed
// to the second in registers. The two memories are independent chains that overlap.
template <class V>
struct HighPassStage {
  V k, a, a2, z;
  // Two samples: x0, x1 in, y0, y1 out.
  inline void step2(V x0, V x1, V& y0, V& y1) {
    const V w0 = k * x0, w1 = k * x1;
    const V z0 = a * z + w0;
    z = a2 * z + (a * w0 + w1);
    y0 = x0 - z0;
    y1 = x1 - z;
  }
  inline V step1(V x) {
    z = a * z + k * x;
    return x - z;
  }
};

template <class V>
inline HighPassStage<V> highPassStage(V k, V z) {
  const V one = V{} + 1.0;
  const V a = one - k;
  return HighPassStage<V>{k, a, a * a, z};
}

void firstOrderHP2Pair(const bvk::CDCDAWSerialChannel* ch, int32_t count, int32_t n) {
  const bvk::CDCDAWSerialChannel& c1 = ch[count > 1 ? 1 : 0];
  // The channels' blocks in locals: the stores cannot then be taken to reach them.
  const double* const in0 = ch[0].in;
  const double* const in1 = c1.in;
  double* const out0 = ch[0].out;
  double* const out1 = c1.out;
  FirstOrderHead* f0 = reinterpret_cast<FirstOrderHead*>(ch[0].first);
  FirstOrderHead* f1 = reinterpret_cast<FirstOrderHead*>(c1.first);
  FirstOrderHead* s0 = reinterpret_cast<FirstOrderHead*>(ch[0].second);
  FirstOrderHead* s1 = reinterpret_cast<FirstOrderHead*>(c1.second);
  HighPassStage<Pair> p = highPassStage(Pair{f0->k, f1->k}, Pair{f0->z, f1->z});
  HighPassStage<Pair> q = highPassStage(Pair{s0->k, s1->k}, Pair{s0->z, s1->z});
  Pair m = {0.0, 0.0};
  int32_t i = 0;
  for (; i + 1 < n; i += 2) {
    Pair x0, x1, m0, y0, y1;
    pairsAt(in0, in1, i, x0, x1);
    p.step2(x0, x1, m0, m);
    q.step2(m0, m, y0, y1);
    pairStore(out0, out1, i, y0, y1, count > 1);
  }
  for (; i < n; ++i) {
    m = p.step1(pairAt(in0, in1, i));
    const Pair y = q.step1(m);
    if (count > 1) out1[i] = y[1];
    out0[i] = y[0];
  }
  f0->z = p.z[0];
  s0->z = q.z[0];
  if (n > 0) *ch[0].lastMiddle = m[0];
  if (count > 1) {
    f1->z = p.z[1];
    s1->z = q.z[1];
    if (n > 0) *c1.lastMiddle = m[1];
  }
}

// firstOrderHP2 for three or four channels, in the lanes of vectors of four.
BVK_APART void firstOrderHP2Lanes(const bvk::CDCDAWSerialChannel* ch, int32_t count, int32_t n) {
  FirstOrderHead* f[4];
  FirstOrderHead* s[4];
  const double* in[4];
  double* out[4];
  for (int32_t c = 0; c < 4; ++c) {
    const bvk::CDCDAWSerialChannel& src = ch[c < count ? c : count - 1];
    f[c] = reinterpret_cast<FirstOrderHead*>(src.first);
    s[c] = reinterpret_cast<FirstOrderHead*>(src.second);
    in[c] = src.in;
    out[c] = src.out;
  }
  HighPassStage<Vec4> p = highPassStage(Vec4{f[0]->k, f[1]->k, f[2]->k, f[3]->k}, Vec4{f[0]->z, f[1]->z, f[2]->z, f[3]->z});
  HighPassStage<Vec4> q = highPassStage(Vec4{s[0]->k, s[1]->k, s[2]->k, s[3]->k}, Vec4{s[0]->z, s[1]->z, s[2]->z, s[3]->z});
  Vec4 m = {0.0, 0.0, 0.0, 0.0};
  int32_t i = 0;
  for (; i + 1 < n; i += 2) {
    const Vec4 x0 = {in[0][i], in[1][i], in[2][i], in[3][i]};
    const Vec4 x1 = {in[0][i + 1], in[1][i + 1], in[2][i + 1], in[3][i + 1]};
    Vec4 m0, y0, y1;
    p.step2(x0, x1, m0, m);
    q.step2(m0, m, y0, y1);
    for (int32_t c = 3; c >= 0; --c) {
      out[c][i] = y0[c];
      out[c][i + 1] = y1[c];
    }
  }
  for (; i < n; ++i) {
    const Vec4 x = {in[0][i], in[1][i], in[2][i], in[3][i]};
    m = p.step1(x);
    const Vec4 y = q.step1(m);
    for (int32_t c = 3; c >= 0; --c) out[c][i] = y[c];
  }
  for (int32_t c = 0; c < count; ++c) {
    f[c]->z = p.z[c];
    s[c]->z = q.z[c];
    if (n > 0) *ch[c].lastMiddle = m[c];
  }
}

BVK_DSP_HOT void firstOrderHP2(const bvk::CDCDAWSerialChannel* ch, int32_t count, int32_t n) {
  if (count <= 2) return firstOrderHP2Pair(ch, count, n);
  firstOrderHP2Lanes(ch, count, n);
}

// ---- tube shaper ----------------------------------------------------------------------

// The tube shaper's curve (v + s·(k0 + p·p·k2))·scale with v = b·bg + u, s the sign of v
// (copysign(1.0, v), lane by lane) and p = v − 0.5·s; V a vector of doubles, M its
// comparison masks.
template <class V, class M>
struct TubeCurveOf {
  V bg, k0, k2, scale;
  V operator()(V b, V u) const {
    const V one = V{} + 1.0, half = V{} + 0.5;
    const M signBit = M{} + INT64_MIN;
    const V v = b * bg + u;
    const V s = (V)(((M)v & signBit) | (M)one);
    const V p = v - (V)(((M)v & signBit) | (M)half);  // half·s: ±0.5 exactly
    return (v + s * (k0 + p * p * k2)) * scale;
  }
};
typedef TubeCurveOf<Vec4, Mask4> TubeCurve;

// CModTubeAmpModule::shape for one or two channels in the pair form of the first-order
// kernel: the bias two samples a step in pairs, the curve of both samples in the lanes
// of one vector {channel 0 at i, channel 1 at i, channel 0 at i + 1, channel 1 at i + 1}.
BVK_APART void tubeShapePair(const bvk::CDSPTubeChannel* ch, int32_t count, int32_t n) {
  const bvk::CDSPTubeChannel& c1 = ch[count > 1 ? 1 : 0];
  // The channels' blocks in locals: the stores cannot then be taken to reach them.
  const double* const in0 = ch[0].in;
  const double* const in1 = c1.in;
  double* const out0 = ch[0].out;
  double* const out1 = c1.out;
  const double* k0s = ch[0].settings;
  const double* k1s = c1.settings;
  const auto pair = [&](int32_t j) { return Pair{k0s[j], k1s[j]}; };
  const auto lanes = [&](int32_t j) { return Vec4{k0s[j], k1s[j], k0s[j], k1s[j]}; };
  const Pair ig = pair(0), cB = pair(2);
  const TubeCurve curve = {lanes(1), lanes(3), lanes(4), lanes(5)};
  const Pair one = {1.0, 1.0};
  const Pair a = one - cB, a2 = a * a;
  Pair b = {*ch[0].bias, *c1.bias};
  // The bias of a run of steps first, then the curve of that run: the curves of one run
  // do not wait on the bias path of the next one, so that the two overlap.
  constexpr int32_t run = 16;
  Vec4 biases[run], inputs[run];
  const auto biasStep = [&](int32_t i, Vec4& bs, Vec4& us) {
    Pair x0, x1;
    pairsAt(in0, in1, i, x0, x1);
    const Pair u0 = ig * x0, u1 = ig * x1;
    const Pair w0 = cB * (u0 * u0), w1 = cB * (u1 * u1);
    const Pair b0 = a * b + w0;
    b = a2 * b + (a * w0 + w1);
    bs = __builtin_shufflevector(b0, b, 0, 1, 2, 3);
    us = __builtin_shufflevector(u0, u1, 0, 1, 2, 3);
  };
  const auto curveStep = [&](int32_t i, Vec4 bs, Vec4 us) {
    const Vec4 y = curve(bs, us);
    pairStore(out0, out1, i, Pair{y[0], y[1]}, Pair{y[2], y[3]}, count > 1);
  };
  int32_t i = 0;
  for (; i + 2 * run <= n; i += 2 * run) {
    for (int32_t s = 0; s < run; ++s) biasStep(i + 2 * s, biases[s], inputs[s]);
    for (int32_t s = 0; s < run; ++s) curveStep(i + 2 * s, biases[s], inputs[s]);
  }
  for (; i + 1 < n; i += 2) {
    Vec4 bs, us;
    biasStep(i, bs, us);
    curveStep(i, bs, us);
  }
  for (; i < n; ++i) {
    const Pair u = ig * pairAt(in0, in1, i);
    b = a * b + cB * (u * u);
    const Vec4 y = curve(__builtin_shufflevector(b, b, 0, 1, 0, 1), __builtin_shufflevector(u, u, 0, 1, 0, 1));
    if (count > 1) out1[i] = y[1];
    out0[i] = y[0];
  }
  *ch[0].bias = b[0];
  if (count > 1) *c1.bias = b[1];
}

// CModTubeAmpModule::shape for a single channel: the operations of the pair form's lane
// of channel 0, four samples a step. The inputs' products and squares of four samples in
// the lanes of one vector, the bias of two pairs of samples (the pair form's step, in
// scalars), then the curve of the four samples in the lanes of one vector.
inline void tubeShapeOne(const bvk::CDSPTubeChannel& ch, int32_t n) {
  const double* const in = ch.in;
  double* const out = ch.out;
  const double* k = ch.settings;
  const double ig = k[0], cB = k[2];
  const TubeCurve curve = {Vec4{} + k[1], Vec4{} + k[3], Vec4{} + k[4], Vec4{} + k[5]};
  const double a = 1.0 - cB, a2 = a * a;
  double b = *ch.bias;
  int32_t i = 0;
  for (; i + 4 <= n; i += 4) {
    Vec4 x;
    std::memcpy(&x, in + i, sizeof x);
    const Vec4 u = (Vec4{} + ig) * x;
    const Vec4 w = (Vec4{} + cB) * (u * u);
    const double b0 = a * b + w[0];
    const double b1 = a2 * b + (a * w[0] + w[1]);
    const double b2 = a * b1 + w[2];
    b = a2 * b1 + (a * w[2] + w[3]);
    const Vec4 y = curve(Vec4{b0, b1, b2, b}, u);
    std::memcpy(out + i, &y, sizeof y);
  }
  for (; i + 1 < n; i += 2) {
    const double u0 = ig * in[i], u1 = ig * in[i + 1];
    const double w0 = cB * (u0 * u0), w1 = cB * (u1 * u1);
    const double b0 = a * b + w0;
    b = a2 * b + (a * w0 + w1);
    const Vec4 y = curve(Vec4{b0, b, b0, b}, Vec4{u0, u1, u0, u1});
    out[i] = y[0];
    out[i + 1] = y[1];
  }
  if (i < n) {
    const double u = ig * in[i];
    b = a * b + cB * (u * u);
    out[i] = curve(Vec4{} + b, Vec4{} + u)[0];
  }
  *ch.bias = b;
}

// CModTubeAmpModule::shape with four channels in the lanes: the bias b·(1 − cB) + cB·u²
// two samples a step.
// CModTubeAmpModule::shape for three or four channels in the lanes of vectors of four.
BVK_APART void tubeShapeLanes(const bvk::CDSPTubeChannel* ch, int32_t count, int32_t n) {
  const double* in[4];
  double* out[4];
  const double* k[4];
  for (int32_t c = 0; c < 4; ++c) {
    const bvk::CDSPTubeChannel& src = ch[c < count ? c : count - 1];
    in[c] = src.in;
    out[c] = src.out;
    k[c] = src.settings;
  }
  const auto lanes = [&](int32_t j) { return Vec4{k[0][j], k[1][j], k[2][j], k[3][j]}; };
  const Vec4 ig = lanes(0), cB = lanes(2);
  const TubeCurve curve = {lanes(1), lanes(3), lanes(4), lanes(5)};
  const Vec4 one = {1.0, 1.0, 1.0, 1.0};
  const Vec4 a = one - cB, a2 = a * a;
  Vec4 b = {*ch[0].bias, *ch[count > 1 ? 1 : 0].bias, *ch[count > 2 ? 2 : 0].bias, *ch[count > 3 ? 3 : 0].bias};
  // Runs of bias steps, then their curves, as in the pair form.
  constexpr int32_t run = 8;
  Vec4 biases[2 * run], inputs[2 * run];
  const auto biasStep = [&](int32_t i, Vec4* bs, Vec4* us) {
    const Vec4 x0 = {in[0][i], in[1][i], in[2][i], in[3][i]};
    const Vec4 x1 = {in[0][i + 1], in[1][i + 1], in[2][i + 1], in[3][i + 1]};
    const Vec4 u0 = ig * x0, u1 = ig * x1;
    const Vec4 w0 = cB * (u0 * u0), w1 = cB * (u1 * u1);
    const Vec4 b0 = a * b + w0;
    b = a2 * b + (a * w0 + w1);
    bs[0] = b0;
    bs[1] = b;
    us[0] = u0;
    us[1] = u1;
  };
  const auto curveStep = [&](int32_t i, const Vec4* bs, const Vec4* us) {
    const Vec4 y0 = curve(bs[0], us[0]), y1 = curve(bs[1], us[1]);
    for (int32_t c = 3; c >= 0; --c) {
      out[c][i] = y0[c];
      out[c][i + 1] = y1[c];
    }
  };
  int32_t i = 0;
  for (; i + 2 * run <= n; i += 2 * run) {
    for (int32_t s = 0; s < run; ++s) biasStep(i + 2 * s, biases + 2 * s, inputs + 2 * s);
    for (int32_t s = 0; s < run; ++s) curveStep(i + 2 * s, biases + 2 * s, inputs + 2 * s);
  }
  for (; i + 1 < n; i += 2) {
    biasStep(i, biases, inputs);
    curveStep(i, biases, inputs);
  }
  for (; i < n; ++i) {
    const Vec4 x = {in[0][i], in[1][i], in[2][i], in[3][i]};
    const Vec4 u = ig * x;
    b = a * b + cB * (u * u);
    const Vec4 y = curve(b, u);
    for (int32_t c = 3; c >= 0; --c) out[c][i] = y[c];
  }
  for (int32_t c = 0; c < count; ++c) *ch[c].bias = b[c];
}

BVK_DSP_HOT void tubeShape(const bvk::CDSPTubeChannel* ch, int32_t count, int32_t n) {
  if (count == 1) return tubeShapeOne(ch[0], n);
  if (count <= 2) return tubeShapePair(ch, count, n);
  tubeShapeLanes(ch, count, n);
}

// Unaligned vector loads and stores.
inline Vec4 load4(const double* p) {
  Vec4 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline void store4(double* p, Vec4 v) { std::memcpy(p, &v, sizeof v); }

// ---- direct FIR ---------------------------------------------------------------------

inline void firStore(double* out, int32_t stride, int32_t k, Vec4 acc, bool add) {
  double* o = out + static_cast<intptr_t>(k) * stride;
  for (int32_t j = 0; j < 4; ++j) {
    double& y = o[static_cast<intptr_t>(j) * stride];
    y = add ? y + acc[j] : acc[j];
  }
}

// Sixteen outputs a step in four independent sums (so that the additions overlap), then
// four, then one; every output sums its taps in the same order.
void firSum(double* out, int32_t stride, const double* x, const double* h, int32_t taps, int32_t count, bool add) {
  int32_t k = 0;
  for (; k + 15 < count; k += 16) {
    Vec4 a0 = {0.0, 0.0, 0.0, 0.0}, a1 = a0, a2 = a0, a3 = a0;
    for (int32_t i = 0; i < taps; ++i) {
      Vec4 v0, v1, v2, v3;
      const double* p = x + k - i;
      std::memcpy(&v0, p, sizeof v0);
      std::memcpy(&v1, p + 4, sizeof v1);
      std::memcpy(&v2, p + 8, sizeof v2);
      std::memcpy(&v3, p + 12, sizeof v3);
      const Vec4 c = {h[i], h[i], h[i], h[i]};
      a0 = a0 + c * v0;
      a1 = a1 + c * v1;
      a2 = a2 + c * v2;
      a3 = a3 + c * v3;
    }
    firStore(out, stride, k, a0, add);
    firStore(out, stride, k + 4, a1, add);
    firStore(out, stride, k + 8, a2, add);
    firStore(out, stride, k + 12, a3, add);
  }
  for (; k + 3 < count; k += 4) {
    Vec4 acc = {0.0, 0.0, 0.0, 0.0};
    for (int32_t i = 0; i < taps; ++i) {
      Vec4 v;
      std::memcpy(&v, x + k - i, sizeof v);
      const Vec4 c = {h[i], h[i], h[i], h[i]};
      acc = acc + c * v;
    }
    firStore(out, stride, k, acc, add);
  }
  for (; k < count; ++k) {
    double acc = 0.0;
    for (int32_t i = 0; i < taps; ++i) acc = acc + h[i] * x[k - i];
    double& y = out[static_cast<intptr_t>(k) * stride];
    y = add ? y + acc : acc;
  }
}

// The pair's outputs of one vector of each sum at k.
inline void firPairStore(double* out, int32_t k, Vec4 a, Vec4 b, bool interleave, int32_t parity) {
  double* o = out + 2 * static_cast<intptr_t>(k);
  Vec4 lo, hi;
  if (interleave) {
    lo = __builtin_shufflevector(a, b, 0, 4, 1, 5);
    hi = __builtin_shufflevector(a, b, 2, 6, 3, 7);
  } else {
    const Vec4 y = a + b, zero = {0.0, 0.0, 0.0, 0.0};
    if (parity) {
      lo = __builtin_shufflevector(y, zero, 4, 0, 5, 1);
      hi = __builtin_shufflevector(y, zero, 6, 2, 7, 3);
    } else {
      lo = __builtin_shufflevector(y, zero, 0, 4, 1, 5);
      hi = __builtin_shufflevector(y, zero, 2, 6, 3, 7);
    }
  }
  std::memcpy(o, &lo, sizeof lo);
  std::memcpy(o + 4, &hi, sizeof hi);
}

// Four vectors of each sum a step: eight independent sums, so that the additions of
// both overlap (the interleaved form loads each input vector once for both). Every
// output sums its taps in firSum's order: the same bits.
template <bool Shared>
void firPairT(double* out, const double* xA, const double* hA, int32_t tapsA, const double* xB, const double* hB,
              int32_t tapsB, int32_t count, bool interleave, int32_t parity) {
  const Vec4 zero = {0.0, 0.0, 0.0, 0.0};
  const bool extra = tapsA > tapsB;  // A's last tap, which B lacks
  int32_t k = 0;
  for (; k + 15 < count; k += 16) {
    Vec4 a0 = zero, a1 = zero, a2 = zero, a3 = zero, b0 = zero, b1 = zero, b2 = zero, b3 = zero;
    for (int32_t i = 0; i < tapsB; ++i) {
      const double* p = xA + k - i;
      Vec4 v0 = load4(p), v1 = load4(p + 4), v2 = load4(p + 8), v3 = load4(p + 12);
#if defined(__AVX__)
      if (Shared) {
        // Held in registers for both sums (the compiler would load them again as
        // operands of the products, twice the loads).
        __asm__("" : "+x"(v0), "+x"(v1), "+x"(v2), "+x"(v3));
      }
#endif
      const Vec4 ca = {hA[i], hA[i], hA[i], hA[i]}, cb = {hB[i], hB[i], hB[i], hB[i]};
      a0 = a0 + ca * v0;
      a1 = a1 + ca * v1;
      a2 = a2 + ca * v2;
      a3 = a3 + ca * v3;
      if (Shared) {
        b0 = b0 + cb * v0;
        b1 = b1 + cb * v1;
        b2 = b2 + cb * v2;
        b3 = b3 + cb * v3;
      } else {
        const double* q = xB + k - i;
        b0 = b0 + cb * load4(q);
        b1 = b1 + cb * load4(q + 4);
        b2 = b2 + cb * load4(q + 8);
        b3 = b3 + cb * load4(q + 12);
      }
    }
    if (extra) {
      const int32_t i = tapsB;
      const double* p = xA + k - i;
      const Vec4 ca = {hA[i], hA[i], hA[i], hA[i]};
      a0 = a0 + ca * load4(p);
      a1 = a1 + ca * load4(p + 4);
      a2 = a2 + ca * load4(p + 8);
      a3 = a3 + ca * load4(p + 12);
    }
    firPairStore(out, k, a0, b0, interleave, parity);
    firPairStore(out, k + 4, a1, b1, interleave, parity);
    firPairStore(out, k + 8, a2, b2, interleave, parity);
    firPairStore(out, k + 12, a3, b3, interleave, parity);
  }
  for (; k + 3 < count; k += 4) {
    Vec4 a = zero, b = zero;
    for (int32_t i = 0; i < tapsB; ++i) {
      const Vec4 ca = {hA[i], hA[i], hA[i], hA[i]}, cb = {hB[i], hB[i], hB[i], hB[i]};
      a = a + ca * load4(xA + k - i);
      b = b + cb * load4(xB + k - i);
    }
    if (extra) {
      const Vec4 ca = {hA[tapsB], hA[tapsB], hA[tapsB], hA[tapsB]};
      a = a + ca * load4(xA + k - tapsB);
    }
    firPairStore(out, k, a, b, interleave, parity);
  }
  for (; k < count; ++k) {
    double a = 0.0, b = 0.0;
    for (int32_t i = 0; i < tapsA; ++i) a = a + hA[i] * xA[k - i];
    for (int32_t i = 0; i < tapsB; ++i) b = b + hB[i] * xB[k - i];
    double* o = out + 2 * static_cast<intptr_t>(k);
    if (interleave) {
      o[0] = a;
      o[1] = b;
    } else {
      o[parity] = a + b;
      o[1 - parity] = 0.0;
    }
  }
}

void firPair(double* out, const double* xA, const double* hA, int32_t tapsA, const double* xB, const double* hB,
             int32_t tapsB, int32_t count, bool interleave, int32_t parity) {
  if (xA == xB)
    firPairT<true>(out, xA, hA, tapsA, xB, hB, tapsB, count, interleave, parity);
  else
    firPairT<false>(out, xA, hA, tapsA, xB, hB, tapsB, count, interleave, parity);
}

// ---- phases -----------------------------------------------------------------------------

// The two phases of a run, four samples of each a step: a pair of vectors taken apart
// (under AVX two exchanges of halves and two unpacks). Without the odd phase the last
// step goes one sample at a time, so that nothing after the last even sample is read.
void phaseSplit(const double* in, double* even, double* odd, int32_t count) {
  const int32_t steps = odd ? count : count - 1;
  int32_t t = 0;
  for (; t + 4 <= steps; t += 4) {
    const Vec4 v0 = load4(in + 2 * t), v1 = load4(in + 2 * t + 4);
    store4(even + t, __builtin_shufflevector(v0, v1, 0, 2, 4, 6));
    if (odd) store4(odd + t, __builtin_shufflevector(v0, v1, 1, 3, 5, 7));
  }
  for (; t < count; ++t) {
    even[t] = in[2 * t];
    if (odd) odd[t] = in[2 * t + 1];
  }
}

// The delay phase of a half-rate pair woven into the full-rate run, four pairs a step:
// the scaled delay samples in the lanes that stay (with ds 2 the loaded pairs hold them
// in place already), the other phase's samples put between them.
template <int DS>
void delayWeaveT(double* out, int32_t at, const double* d, double g, const double* o, int32_t count) {
  const Vec4 gg = {g, g, g, g};
  int32_t k = 0;
  for (; k + 4 <= count; k += 4) {
    const Vec4 w = load4(o + k);
    Vec4 lo, hi;
    if (DS == 2) {
      const Vec4 v0 = gg * load4(d + 2 * k), v1 = gg * load4(d + 2 * k + 4);
      // {g·d0, ·, g·d1, ·} and {g·d2, ·, g·d3, ·}
      lo = at == 0 ? __builtin_shufflevector(v0, w, 0, 4, 2, 5) : __builtin_shufflevector(w, v0, 0, 4, 1, 6);
      hi = at == 0 ? __builtin_shufflevector(v1, w, 0, 6, 2, 7) : __builtin_shufflevector(w, v1, 2, 4, 3, 6);
    } else {
      const Vec4 v = gg * load4(d + k);
      lo = at == 0 ? __builtin_shufflevector(v, w, 0, 4, 1, 5) : __builtin_shufflevector(w, v, 0, 4, 1, 5);
      hi = at == 0 ? __builtin_shufflevector(v, w, 2, 6, 3, 7) : __builtin_shufflevector(w, v, 2, 6, 3, 7);
    }
    store4(out + 2 * k, lo);
    store4(out + 2 * k + 4, hi);
  }
  for (; k < count; ++k) {
    out[2 * k + at] = g * d[static_cast<intptr_t>(k) * DS];
    out[2 * k + 1 - at] = o[k];
  }
}

void delayWeave(double* out, int32_t at, const double* d, int32_t ds, double g, const double* o, int32_t count) {
  if (ds == 2)
    delayWeaveT<2>(out, at, d, g, o, count);
  else
    delayWeaveT<1>(out, at, d, g, o, count);
}

// ---- spectral products -------------------------------------------------------------

// A packed pair of vectors {r0 i0 r1 i1}, {r2 i2 r3 i3} as {r0 r2 r1 r3} and {i0 i2 i1 i3},
// and back.
inline void unpack(const double* p, Vec4& re, Vec4& im) {
  const Vec4 v0 = load4(p), v1 = load4(p + 4);
  re = __builtin_shufflevector(v0, v1, 0, 4, 2, 6);
  im = __builtin_shufflevector(v0, v1, 1, 5, 3, 7);
}
inline void pack(double* p, Vec4 re, Vec4 im) {
  store4(p, __builtin_shufflevector(re, im, 0, 4, 2, 6));
  store4(p + 4, __builtin_shufflevector(re, im, 1, 5, 3, 7));
}

// One product of a group of four slots; in the group of slot 0 (edge) its lane 0 takes
// the two real products {DC·DC, Nyquist·Nyquist}.
inline void product(Vec4 ar, Vec4 ai, Vec4 hr, Vec4 hi, Vec4& pr, Vec4& pi, bool edge) {
  const Vec4 t1 = ar * hr, t2 = ai * hi;
  pr = t1 - t2;
  pi = ar * hi + ai * hr;
  if (edge) {
    // Lane 0 taken over by a blend rather than an insertion.
    pr = __builtin_shufflevector(pr, t1, 4, 1, 2, 3);
    pi = __builtin_shufflevector(pi, t2, 4, 1, 2, 3);
  }
}

// Every partition's product of W groups of four slots from c on (the inputs' values stay
// in registers): partition 0 completes the accumulator at the ring's head, which goes to
// out and starts again from 0; the others go on round the ring.
template <bool Two, bool Edge, int W>
__attribute__((always_inline)) inline void macGroups(double* acc, intptr_t st, int32_t partitions, int32_t head,
                                                     const double* x, const double* h, const double* x2,
                                                     const double* h2, intptr_t im, intptr_t c, double* out) {
  Vec4 ar[W], ai[W], br[W] = {}, bi[W] = {};
  for (int w = 0; w < W; ++w) {
    unpack(x + 2 * (c + 4 * w), ar[w], ai[w]);
    if (Two) unpack(x2 + 2 * (c + 4 * w), br[w], bi[w]);
  }
  const auto sum = [&](const double* hk, const double* gk, int w, Vec4& pr, Vec4& pi) {
    const bool edge = Edge && w == 0;  // only the first group holds slot 0
    product(ar[w], ai[w], load4(hk + 4 * w), load4(hk + im + 4 * w), pr, pi, edge);
    if (Two) {
      Vec4 sr, si;
      product(br[w], bi[w], load4(gk + 4 * w), load4(gk + im + 4 * w), sr, si, edge);
      pr = pr + sr;
      pi = pi + si;
    }
  };
  const Vec4 zero = {0.0, 0.0, 0.0, 0.0};
  double* q = acc + head * st + c;
  const double* hk = h + c;
  const double* gk = Two ? h2 + c : nullptr;
  for (int w = 0; w < W; ++w) {
    Vec4 pr, pi;
    sum(hk, gk, w, pr, pi);
    pack(out + 2 * (c + 4 * w), load4(q + 4 * w) + pr, load4(q + im + 4 * w) + pi);
    store4(q + 4 * w, zero);
    store4(q + im + 4 * w, zero);
  }
  double* const first = acc + c;
  double* const end = acc + partitions * st + c;
  for (int32_t k = 1; k < partitions; ++k) {
    q += st;
    if (q == end) q = first;
    hk += st;
    if (Two) gk += st;
    for (int w = 0; w < W; ++w) {
      Vec4 pr, pi;
      sum(hk, gk, w, pr, pi);
      store4(q + 4 * w, load4(q + 4 * w) + pr);
      store4(q + im + 4 * w, load4(q + im + 4 * w) + pi);
    }
  }
}

// A call of its own for the steps with two inputs, which run slower inlined into the
// loop over the groups; those with one input run faster inlined.
template <bool Two, bool Edge, int W>
__attribute__((noinline)) void macGroupsCall(double* acc, intptr_t st, int32_t partitions, int32_t head,
                                             const double* x, const double* h, const double* x2, const double* h2,
                                             intptr_t im, intptr_t c, double* out) {
  macGroups<Two, Edge, W>(acc, st, partitions, head, x, h, x2, h2, im, c, out);
}

template <bool Two>
void spectrumMacT(double* acc, int32_t stride, int32_t partitions, int32_t head, const double* x, const double* h,
                  const double* x2, const double* h2, int32_t slots, double* out) {
  const intptr_t st = stride, im = slots;
  // Eight slots a step (the inputs' values in registers): with two inputs as well, where
  // the longer step pays for the loop and the ring's head once per eight slots.
  constexpr int W = 2;
  if (Two) {
    macGroupsCall<Two, true, W>(acc, st, partitions, head, x, h, x2, h2, im, 0, out);
    for (intptr_t c = 4 * W; c < slots; c += 4 * W)
      macGroupsCall<Two, false, W>(acc, st, partitions, head, x, h, x2, h2, im, c, out);
    return;
  }
  macGroups<Two, true, W>(acc, st, partitions, head, x, h, x2, h2, im, 0, out);
  for (intptr_t c = 4 * W; c < slots; c += 4 * W)
    macGroups<Two, false, W>(acc, st, partitions, head, x, h, x2, h2, im, c, out);
}

void spectrumMac(double* acc, int32_t stride, int32_t partitions, int32_t head, const double* x, const double* h,
                 const double* x2, const double* h2, int32_t slots, double* out) {
  if (x2)
    spectrumMacT<true>(acc, stride, partitions, head, x, h, x2, h2, slots, out);
  else
    spectrumMacT<false>(acc, stride, partitions, head, x, h, x2, h2, slots, out);
}

// ---- release curve --------------------------------------------------------------------

// Whether every lane of a comparison mask is set, from the lanes' sign bits in one step.
#if defined(__AVX__)
inline bool allLanes(Mask4 m) { return __builtin_ia32_movmskpd256((Vec4)m) == 15; }
#else
inline bool allLanes(long long __attribute__((vector_size(16))) m) {
  return __builtin_ia32_movmskpd((double __attribute__((vector_size(16))))m) == 3;
}
#endif

// The curve in vectors of lanes levels (V doubles, M the comparison masks, U the bits
// for the logarithm): four under AVX, two with the SSE2 flags, where the compiler would
// take a vector of four apart lane by lane for the comparisons. The levels go in groups
// of four vectors: a group whose driven levels all equal the last one computed (a
// steady level, or a stretch below the minimum) takes its curve, any other has the
// curve of every level computed without a test per vector (a test and a branch per
// vector would hold up the logarithms). Either way each output is the curve of its
// level.
// The driven level of lanes levels from at: drive x, at least the minimum (not a
// number counts as the minimum).
template <class V, class M>
inline V drivenLevels(const double* in, int32_t at, V d, V low) {
  V x;
  std::memcpy(&x, in + at, sizeof x);
  const V da = d * x;
  const M above = (M)(da > low);
  return (V)(((M)da & above) | ((M)low & ~above));
}

// The levels after the last whole group of releaseCurveLanes, from i on: a vector at a
// time, then one by one. A function apart from the groups' loop, which blocks of a
// multiple of sixteen samples run alone (see Platform/CodePlacement.h).
template <class V, class M, class U, int lanes>
BVK_APART void releaseCurveRest(double* out, const double* in, int32_t i, int32_t n, double drive, double minimum,
                                double norm, V lastA, V q) {
  const V d = V{} + drive, low = V{} + minimum, k = V{} + norm;
  for (; i + lanes <= n; i += lanes) {
    const V a = drivenLevels<V, M>(in, i, d, low);
    if (!allLanes((M)(a == lastA))) {
      const V curve = bvk::lnOnePlusLanes<V, U>(a) * k / a;
      lastA = V{} + a[lanes - 1];
      q = V{} + curve[lanes - 1];
      std::memcpy(out + i, &curve, sizeof curve);
    } else {
      std::memcpy(out + i, &q, sizeof q);
    }
  }
  for (; i < n; ++i) {
    const double da = drive * in[i];
    const double a = da > minimum ? da : minimum;
    out[i] = bvk::lnOnePlus(a) * norm / a;
  }
}

// The curve in vectors of lanes levels (V doubles, M the comparison masks, U the bits
// for the logarithm): four under AVX, two with the SSE2 flags, where the compiler would
// take a vector of four apart lane by lane for the comparisons. The levels go in groups
// of four vectors: a group whose driven levels all equal the last one computed (a
// steady level, or a stretch below the minimum) takes its curve, any other has the
// curve of every level computed without a test per vector (a test and a branch per
// vector would hold up the logarithms). Either way each output is the curve of its
// level.
template <class V, class M, class U, int lanes>
void releaseCurveLanes(double* out, const double* in, int32_t n, double drive, double minimum, double norm) {
  constexpr int group = 4;
  const V d = V{} + drive, low = V{} + minimum, k = V{} + norm;
  V lastA = V{} + __builtin_nan(""), q = {};
  int32_t i = 0;
  for (; i + group * lanes <= n; i += group * lanes) {
    V a[group];
    M same = ~M{};
    for (int g = 0; g < group; ++g) {
      a[g] = drivenLevels<V, M>(in, i + g * lanes, d, low);
      same &= (M)(a[g] == lastA);
    }
    if (!allLanes(same)) {
      V curve = {};
      // One logarithm's code for the group (the processor overlaps the steps all the same):
      // unrolled, the four would take a tenth of the instruction cache.
#pragma GCC unroll 1
      for (int g = 0; g < group; ++g) {
        curve = bvk::lnOnePlusLanes<V, U>(a[g]) * k / a[g];
        std::memcpy(out + i + g * lanes, &curve, sizeof curve);
      }
      lastA = V{} + a[group - 1][lanes - 1];
      q = V{} + curve[lanes - 1];
    } else {
      for (int g = 0; g < group; ++g) std::memcpy(out + i + g * lanes, &q, sizeof q);
    }
  }
  if (i < n) releaseCurveRest<V, M, U, lanes>(out, in, i, n, drive, minimum, norm, lastA, q);
}

BVK_DSP_HOT void releaseCurve(double* out, const double* in, int32_t n, double drive, double minimum, double norm) {
#if defined(__AVX__)
  typedef unsigned long long Bits4 __attribute__((vector_size(32)));
  releaseCurveLanes<Vec4, Mask4, Bits4, 4>(out, in, n, drive, minimum, norm);
#else
  typedef double Vec2 __attribute__((vector_size(16)));
  typedef long long Mask2 __attribute__((vector_size(16)));
  releaseCurveLanes<Vec2, Mask2, bvk::LnOnePlusBits2, 2>(out, in, n, drive, minimum, norm);
#endif
}

// ---- scaled reciprocals and quotients -----------------------------------------------

// The widest vector of doubles of this build's flags: four under AVX, two under SSE2.
#if defined(__AVX__)
typedef Vec4 Wide;
#else
typedef Pair Wide;
#endif
constexpr int32_t wideLanes = static_cast<int32_t>(sizeof(Wide) / sizeof(double));

// step(j) for the samples j from i to n, fewer than a vector's lanes, one at a time: a
// function apart from the vector loops, which blocks of the usual sizes run alone (see
// Platform/CodePlacement.h).
template <class Step>
BVK_APART void eachSample(int32_t i, int32_t n, Step step) {
  for (; i < n; ++i) step(i);
}

BVK_DSP_HOT void scaledReciprocals(double* out, const double* in, int32_t n, double scale) {
  const Wide s = Wide{} + scale, one = Wide{} + 1.0;
  int32_t i = 0;
  for (; i + wideLanes <= n; i += wideLanes) {
    Wide x;
    std::memcpy(&x, in + i, sizeof x);
    const Wide y = s * (one / x);
    std::memcpy(out + i, &y, sizeof y);
  }
  if (i < n) eachSample(i, n, [=](int32_t j) { out[j] = scale * (1.0 / in[j]); });
}

BVK_DSP_HOT void quotients(double* out, const double* a, const double* b, int32_t n) {
  int32_t i = 0;
  for (; i + wideLanes <= n; i += wideLanes) {
    Wide x, y;
    std::memcpy(&x, a + i, sizeof x);
    std::memcpy(&y, b + i, sizeof y);
    const Wide q = x / y;
    std::memcpy(out + i, &q, sizeof q);
  }
  if (i < n) eachSample(i, n, [=](int32_t j) { out[j] = a[j] / b[j]; });
}

BVK_DSP_HOT void products(double* out, const double* a, const double* b, int32_t n) {
  int32_t i = 0;
  for (; i + wideLanes <= n; i += wideLanes) {
    Wide x, y;
    std::memcpy(&x, a + i, sizeof x);
    std::memcpy(&y, b + i, sizeof y);
    const Wide p = y * x;
    std::memcpy(out + i, &p, sizeof p);
  }
  if (i < n) eachSample(i, n, [=](int32_t j) { out[j] = b[j] * a[j]; });
}

BVK_DSP_HOT void scaledValues(double* out, const double* in, int32_t n, double k) {
  const Wide s = Wide{} + k;
  int32_t i = 0;
  for (; i + wideLanes <= n; i += wideLanes) {
    Wide x;
    std::memcpy(&x, in + i, sizeof x);
    const Wide y = x * s;
    std::memcpy(out + i, &y, sizeof y);
  }
  if (i < n) eachSample(i, n, [=](int32_t j) { out[j] = in[j] * k; });
}

// maxpd(x, y) is x > y ? x : y, lane by lane (not a number included).
void maxMagnitudes(double* out, const double* a, const double* b, int32_t n) {
  int32_t i = 0;
#if defined(__AVX__)
  const __m256d magnitude = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7fffffffffffffffLL));
  for (; i + 4 <= n; i += 4) {
    const __m256d x = _mm256_and_pd(_mm256_loadu_pd(a + i), magnitude);
    const __m256d y = _mm256_and_pd(_mm256_loadu_pd(b + i), magnitude);
    _mm256_storeu_pd(out + i, _mm256_max_pd(x, y));
  }
#else
  const __m128d magnitude = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffffLL));
  for (; i + 2 <= n; i += 2) {
    const __m128d x = _mm_and_pd(_mm_loadu_pd(a + i), magnitude);
    const __m128d y = _mm_and_pd(_mm_loadu_pd(b + i), magnitude);
    _mm_storeu_pd(out + i, _mm_max_pd(x, y));
  }
#endif
  for (; i < n; ++i) {
    const double x = std::fabs(a[i]), y = std::fabs(b[i]);
    out[i] = x > y ? x : y;
  }
}

BVK_DSP_HOT void interpolations(double* out, const double* a, const double* b, const double* c, int32_t n) {
  int32_t i = 0;
  for (; i + wideLanes <= n; i += wideLanes) {
    Wide x, y, z;
    std::memcpy(&x, a + i, sizeof x);
    std::memcpy(&y, b + i, sizeof y);
    std::memcpy(&z, c + i, sizeof z);
    const Wide v = (x - y) * z + y;
    std::memcpy(out + i, &v, sizeof v);
  }
  if (i < n) eachSample(i, n, [=](int32_t j) { out[j] = (a[j] - b[j]) * c[j] + b[j]; });
}

}  // namespace
}  // namespace BVK_DSP_VARIANT_NS

namespace bvk {

#define BVK_DSP_ROW(f)                                                                                              \
  {                                                                                                                  \
    BVK_DSP_VARIANT_NS::f<1>, BVK_DSP_VARIANT_NS::f<2>, BVK_DSP_VARIANT_NS::f<3>, BVK_DSP_VARIANT_NS::f<4>,        \
        BVK_DSP_VARIANT_NS::f<5>, BVK_DSP_VARIANT_NS::f<6>, BVK_DSP_VARIANT_NS::f<7>, BVK_DSP_VARIANT_NS::f<8>     \
  }

const CDCDAWBatchKernels BVK_DSP_VARIANT_TABLE = {
    BVK_DSP_ROW(halfBandUp),
    BVK_DSP_ROW(halfBandDownEven),
    BVK_DSP_ROW(halfBandDownOdd),
    BVK_DSP_VARIANT_NS::firstOrder<BVK_DSP_VARIANT_NS::OutLP>,
    BVK_DSP_VARIANT_NS::firstOrder<BVK_DSP_VARIANT_NS::OutHP>,
    BVK_DSP_VARIANT_NS::firstOrder<BVK_DSP_VARIANT_NS::OutHPGain>,
    BVK_DSP_VARIANT_NS::firstOrderHP2,
    BVK_DSP_VARIANT_NS::tubeShape,
    BVK_DSP_VARIANT_NS::firSum,
    BVK_DSP_VARIANT_NS::firPair,
    BVK_DSP_VARIANT_NS::spectrumMac,
    BVK_DSP_VARIANT_NS::phaseSplit,
    BVK_DSP_VARIANT_NS::delayWeave,
    BVK_DSP_VARIANT_NS::releaseCurve,
    BVK_DSP_VARIANT_NS::scaledReciprocals,
    BVK_DSP_VARIANT_NS::quotients,
    BVK_DSP_VARIANT_NS::products,
    BVK_DSP_VARIANT_NS::interpolations,
    BVK_DSP_VARIANT_NS::scaledValues,
    BVK_DSP_VARIANT_NS::maxMagnitudes,
    BVK_DSP_VARIANT_NAME,
};

#undef BVK_DSP_ROW

}  // namespace bvk
