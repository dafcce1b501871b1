#include "Audio/Blocks/CAudioVectorOps.h"

#include <emmintrin.h>

#include <cmath>
#include <cstdint>

#include "Audio/Filters/DCDAWOps.h"

namespace bvk {

// Named rather than anonymous: the library is a unity build.
namespace {

// Every formula is written once over these lane operations, which exist for one sample
// (double) and for two (an SSE2 register) with the same results bit for bit, the
// comparisons included: maxpd(x, y) is x > y ? x : y and minpd(x, y) is x < y ? x : y.
struct V2 {
  __m128d v;
};

inline V2 load(const double* p) { return {_mm_loadu_pd(p)}; }
inline void store(double* p, V2 x) { _mm_storeu_pd(p, x.v); }
inline V2 splat(double x) { return {_mm_set1_pd(x)}; }

inline double add(double a, double b) { return a + b; }
inline V2 add(V2 a, V2 b) { return {_mm_add_pd(a.v, b.v)}; }
inline double sub(double a, double b) { return a - b; }
inline V2 sub(V2 a, V2 b) { return {_mm_sub_pd(a.v, b.v)}; }
inline double mul(double a, double b) { return a * b; }
inline V2 mul(V2 a, V2 b) { return {_mm_mul_pd(a.v, b.v)}; }
inline double div(double a, double b) { return a / b; }
inline V2 div(V2 a, V2 b) { return {_mm_div_pd(a.v, b.v)}; }
inline double max2(double a, double b) { return a > b ? a : b; }
inline V2 max2(V2 a, V2 b) { return {_mm_max_pd(a.v, b.v)}; }
inline double min2(double a, double b) { return a < b ? a : b; }
inline V2 min2(V2 a, V2 b) { return {_mm_min_pd(a.v, b.v)}; }
inline __m128d select(__m128d mask, __m128d t, __m128d f) {
  return _mm_or_pd(_mm_and_pd(mask, t), _mm_andnot_pd(mask, f));
}
// a >= b ? b : a
inline double minGe(double a, double b) { return a >= b ? b : a; }
inline V2 minGe(V2 a, V2 b) { return {select(_mm_cmpge_pd(a.v, b.v), b.v, a.v)}; }
inline double absv(double a) { return std::fabs(a); }
inline V2 absv(V2 a) { return {_mm_andnot_pd(_mm_set1_pd(-0.0), a.v)}; }
inline double sqrtv(double a) { return std::sqrt(a); }
inline V2 sqrtv(V2 a) { return {_mm_sqrt_pd(a.v)}; }
// !(k >= a) ? k : (a >= nk ? a : nk)
inline double clampv(double a, double k, double nk) { return !(k >= a) ? k : (a >= nk ? a : nk); }
inline V2 clampv(V2 a, V2 k, V2 nk) {
  return {select(_mm_cmpge_pd(k.v, a.v), select(_mm_cmpge_pd(a.v, nk.v), a.v, nk.v), k.v)};
}

template <class T>
struct Consts {
  T k, nk, s, g0, g1;
};

template <class T>
T zero();
template <>
inline double zero<double>() {
  return 0.0;
}
template <>
inline V2 zero<V2>() {
  return {_mm_setzero_pd()};
}

// Whether y may be computed several samples at a time: no input starts less than 32
// bytes before it (an input at y itself is read before it is written, sample by sample
// as in a plain loop).
inline bool vectorSafe(const double* y, const double* const* in, int n) {
  for (int j = 0; j < n; ++j) {
    const intptr_t d = reinterpret_cast<intptr_t>(y) - reinterpret_cast<intptr_t>(in[j]);
    if (d > 0 && d < 32) return false;
  }
  return true;
}

// Op: nIn array inputs a, b, c, d from data[1..]; readsY; scalarSlot (0: none, else
// the data index of the scalar operand; twoScalars: it holds g0, g1).
template <class Op>
void run(CDCDAWCall* call) {
  const int32_t n = call->count;
  if (n < 1) return;
  double* y = call->args[0];
  const double* in[4] = {nullptr, nullptr, nullptr, nullptr};
  for (int j = 0; j < Op::nIn; ++j) in[j] = call->args[1 + j];
  Consts<double> cs{call->sampleRate, -call->sampleRate, 0.0, 0.0, 0.0};
  if (Op::scalarSlot) {
    const double* p = call->args[Op::scalarSlot];
    cs.s = cs.g0 = p[0];
    if (Op::twoScalars) cs.g1 = p[1];
  }
  int32_t i = 0;
  if (vectorSafe(y, in, Op::nIn)) {
    const Consts<V2> cv{splat(cs.k), splat(cs.nk), splat(cs.s), splat(cs.g0), splat(cs.g1)};
    for (; i + 4 <= n; i += 4) {
      V2 x0[4], x1[4];
      for (int j = 0; j < Op::nIn; ++j) {
        x0[j] = load(in[j] + i);
        x1[j] = load(in[j] + i + 2);
      }
      const V2 y0 = Op::readsY ? load(y + i) : zero<V2>();
      const V2 y1 = Op::readsY ? load(y + i + 2) : zero<V2>();
      const V2 r0 = Op::f(y0, x0, cv);
      const V2 r1 = Op::f(y1, x1, cv);
      store(y + i, r0);
      store(y + i + 2, r1);
    }
  }
  for (; i < n; ++i) {
    double x[4];
    for (int j = 0; j < Op::nIn; ++j) x[j] = in[j][i];
    y[i] = Op::f(Op::readsY ? y[i] : 0.0, x, cs);
  }
}

template <int NIn, bool ReadsY = false, int ScalarSlot = 0, bool TwoScalars = false>
struct Shape {
  static constexpr int nIn = NIn;
  static constexpr bool readsY = ReadsY;
  static constexpr int scalarSlot = ScalarSlot;
  static constexpr bool twoScalars = TwoScalars;
};

// The primitives: function, short name, formula (y: the output's current value; x: a,
// b, c, d; c: the constants), then the shape arguments.
#define BVK_VECTOR_OPS(X)                                                                    \
  X(vecCopy, "copy", (x[0]), 1)                                                              \
  X(vecAddConst, "add-const", (add(x[0], c.k)), 1)                                           \
  X(vecAddScalarInPlace, "add-scalar-in-place", (add(y, c.s)), 0, true, 1)                   \
  X(vecAdd2, "add2", (add(x[1], x[0])), 2)                                                   \
  X(vecAccumulate, "accumulate", (add(y, x[0])), 1, true)                                    \
  X(vecAdd3, "add3", (add(add(x[1], x[0]), x[2])), 3)                                        \
  X(vecAdd4, "add4", (add(add(add(x[1], x[0]), x[2]), x[3])), 4)                             \
  X(vecScaleAdd, "scale-add", (add(mul(x[0], c.k), x[1])), 2)                                \
  X(vecAccumulateScaled, "accumulate-scaled", (add(mul(x[0], c.k), y)), 1, true)             \
  X(vecSub, "sub", (sub(x[0], x[1])), 2)                                                     \
  X(vecMax2, "max2", (max2(x[0], x[1])), 2)                                                  \
  X(vecMaxInPlace, "max-in-place", (max2(x[0], y)), 1, true)                                 \
  X(vecMax3, "max3", (max2(max2(x[0], x[1]), x[2])), 3)                                      \
  X(vecMax4, "max4", (max2(max2(x[0], x[1]), max2(x[2], x[3]))), 4)                          \
  X(vecMin2, "min2", (min2(x[0], x[1])), 2)                                                  \
  X(vecMin3, "min3", (min2(min2(x[0], x[1]), x[2])), 3)                                      \
  X(vecMin4, "min4", (min2(minGe(x[0], x[1]), minGe(x[2], x[3]))), 4)                        \
  X(vecInterpConst, "interp-const", (add(mul(sub(x[0], x[1]), c.k), x[1])), 2)               \
  X(vecWeightedSum2, "weighted-sum2", (add(mul(x[1], c.g1), mul(x[0], c.g0))), 2, false, 3, true) \
  X(vecInterp, "interp", (add(mul(sub(x[0], x[1]), x[2]), x[1])), 3)                         \
  X(vecInterpScale, "interp-scale", (mul(add(mul(sub(x[0], x[1]), x[2]), x[1]), c.k)), 3)    \
  X(vecAdd2Scale, "add2-scale", (mul(add(x[1], x[0]), c.k)), 2)                              \
  X(vecAdd3Scale, "add3-scale", (mul(add(add(x[1], x[0]), x[2]), c.k)), 3)                   \
  X(vecScale, "scale", (mul(x[0], c.k)), 1)                                                  \
  X(vecScaleInPlace, "scale-in-place", (mul(y, c.k)), 0, true)                               \
  X(vecMul, "mul", (mul(x[1], x[0])), 2)                                                     \
  X(vecMulInPlace, "mul-in-place", (mul(y, x[0])), 1, true)                                  \
  X(vecMulAccumulate, "mul-accumulate", (add(y, mul(x[1], x[0]))), 2, true)                  \
  X(vecDiv, "div", (div(x[0], x[1])), 2)                                                     \
  X(vecAbs, "abs", (absv(x[0])), 1)                                                          \
  X(vecSqrt, "sqrt", (sqrtv(x[0])), 1)                                                       \
  X(vecClear, "clear", (zero<T>()), 0)                                                       \
  X(vecFillConst, "fill-const", (c.k), 0)                                                    \
  X(vecFillScalar, "fill-scalar", (c.s), 0, false, 1)                                        \
  X(vecClamp, "clamp", (clampv(x[0], c.k, c.nk)), 1)

#define BVK_VECTOR_OP_STRUCT(fname, name, formula, ...)   \
  struct Op_##fname : Shape<__VA_ARGS__> {                \
    template <class T>                                    \
    static T f(T y, const T* x, const Consts<T>& c) {     \
      (void)y;                                            \
      (void)x;                                            \
      (void)c;                                            \
      return formula;                                     \
    }                                                     \
  };
BVK_VECTOR_OPS(BVK_VECTOR_OP_STRUCT)
#undef BVK_VECTOR_OP_STRUCT

}  // namespace

#define BVK_VECTOR_OP_FN(fname, name, formula, ...) \
  void fname(CDCDAWCall* call) { run<Op_##fname>(call); }
BVK_VECTOR_OPS(BVK_VECTOR_OP_FN)
#undef BVK_VECTOR_OP_FN

#define BVK_VECTOR_OP_ROW(fname, name, formula, ...) {name, fname},
const CAudioVectorPrimitive audioVectorPrimitives[audioVectorPrimitiveCount] = {BVK_VECTOR_OPS(BVK_VECTOR_OP_ROW)};
#undef BVK_VECTOR_OP_ROW
#undef BVK_VECTOR_OPS

void vecRun(CAudioVectorFn fn, double* y, uint32_t n, double k, const double* a, const double* b, const double* c,
            const double* d) {
  CDCDAWCall call;
  call.count = static_cast<int32_t>(n);
  call.sampleRate = k;
  call.args[0] = y;
  call.args[1] = const_cast<double*>(a);
  call.args[2] = const_cast<double*>(b);
  call.args[3] = const_cast<double*>(c);
  call.args[4] = const_cast<double*>(d);
  fn(&call);
}

}  // namespace bvk
