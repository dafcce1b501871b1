#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "Audio/Blocks/CAudioVectorOps.h"
#include "Audio/Filters/DCDAWOps.h"

using bvk::CDCDAWCall;

namespace {

constexpr double qnan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// The plain-loop meaning of each primitive, written from its formula: y is the output's
// current value, x the four inputs at the same index, k the constant, s (= g0) and g1
// the scalar operands.
struct Ref {
  const char* name;
  int inputs;        // array inputs a, b, c, d in use
  int scalarSlot;    // data index of the scalar operand (0: none)
  double (*f)(double y, const double* x, double k, double s, double g1);
};

double mx(double p, double q) { return p > q ? p : q; }
double mn(double p, double q) { return p < q ? p : q; }

const Ref refs[bvk::audioVectorPrimitiveCount] = {
    {"copy", 1, 0, [](double, const double* x, double, double, double) { return x[0]; }},
    {"add-const", 1, 0, [](double, const double* x, double k, double, double) { return x[0] + k; }},
    {"add-scalar-in-place", 0, 1, [](double y, const double*, double, double s, double) { return y + s; }},
    {"add2", 2, 0, [](double, const double* x, double, double, double) { return x[1] + x[0]; }},
    {"accumulate", 1, 0, [](double y, const double* x, double, double, double) { return y + x[0]; }},
    {"add3", 3, 0, [](double, const double* x, double, double, double) { return x[1] + x[0] + x[2]; }},
    {"add4", 4, 0, [](double, const double* x, double, double, double) { return x[1] + x[0] + x[2] + x[3]; }},
    {"scale-add", 2, 0, [](double, const double* x, double k, double, double) { return x[0] * k + x[1]; }},
    {"accumulate-scaled", 1, 0, [](double y, const double* x, double k, double, double) { return x[0] * k + y; }},
    {"sub", 2, 0, [](double, const double* x, double, double, double) { return x[0] - x[1]; }},
    {"max2", 2, 0, [](double, const double* x, double, double, double) { return x[0] > x[1] ? x[0] : x[1]; }},
    {"max-in-place", 1, 0, [](double y, const double* x, double, double, double) { return x[0] > y ? x[0] : y; }},
    {"max3", 3, 0, [](double, const double* x, double, double, double) { return mx(mx(x[0], x[1]), x[2]); }},
    {"max4", 4, 0,
     [](double, const double* x, double, double, double) {
       const double w1 = x[0] > x[1] ? x[0] : x[1], w2 = x[2] > x[3] ? x[2] : x[3];
       return w1 > w2 ? w1 : w2;
     }},
    {"min2", 2, 0, [](double, const double* x, double, double, double) { return x[0] < x[1] ? x[0] : x[1]; }},
    {"min3", 3, 0, [](double, const double* x, double, double, double) { return mn(mn(x[0], x[1]), x[2]); }},
    {"min4", 4, 0,
     [](double, const double* x, double, double, double) {
       const double w1 = x[0] >= x[1] ? x[1] : x[0], w2 = x[2] >= x[3] ? x[3] : x[2];
       return w1 < w2 ? w1 : w2;
     }},
    {"interp-const", 2, 0, [](double, const double* x, double k, double, double) { return (x[0] - x[1]) * k + x[1]; }},
    {"weighted-sum2", 2, 3, [](double, const double* x, double, double g0, double g1) { return x[1] * g1 + x[0] * g0; }},
    {"interp", 3, 0, [](double, const double* x, double, double, double) { return (x[0] - x[1]) * x[2] + x[1]; }},
    {"interp-scale", 3, 0,
     [](double, const double* x, double k, double, double) { return ((x[0] - x[1]) * x[2] + x[1]) * k; }},
    {"add2-scale", 2, 0, [](double, const double* x, double k, double, double) { return (x[1] + x[0]) * k; }},
    {"add3-scale", 3, 0, [](double, const double* x, double k, double, double) { return (x[1] + x[0] + x[2]) * k; }},
    {"scale", 1, 0, [](double, const double* x, double k, double, double) { return x[0] * k; }},
    {"scale-in-place", 0, 0, [](double y, const double*, double k, double, double) { return y * k; }},
    {"mul", 2, 0, [](double, const double* x, double, double, double) { return x[1] * x[0]; }},
    {"mul-in-place", 1, 0, [](double y, const double* x, double, double, double) { return y * x[0]; }},
    {"mul-accumulate", 2, 0, [](double y, const double* x, double, double, double) { return y + x[1] * x[0]; }},
    {"div", 2, 0, [](double, const double* x, double, double, double) { return x[0] / x[1]; }},
    {"abs", 1, 0,
     [](double, const double* x, double, double, double) {
       uint64_t u;
       std::memcpy(&u, &x[0], 8);
       u &= ~(uint64_t(1) << 63);
       double r;
       std::memcpy(&r, &u, 8);
       return r;
     }},
    {"sqrt", 1, 0, [](double, const double* x, double, double, double) { return std::sqrt(x[0]); }},
    {"clear", 0, 0, [](double, const double*, double, double, double) { return 0.0; }},
    {"fill-const", 0, 0, [](double, const double*, double k, double, double) { return k; }},
    {"fill-scalar", 0, 1, [](double, const double*, double, double s, double) { return s; }},
    {"clamp", 1, 0,
     [](double, const double* x, double k, double, double) { return !(k >= x[0]) ? k : (x[0] >= -k ? x[0] : -k); }},
};

bool same(double p, double q) {
  if (std::isnan(p) && std::isnan(q)) return true;
  return std::memcmp(&p, &q, 8) == 0;
}

// Inputs with the values that tell the forms apart: NaN, signed zeros, infinities,
// equal pairs, negatives.
double valueAt(int buffer, int i) {
  static const double specials[] = {qnan, 0.0, -0.0, inf, -inf, 1.0, -1.0, 0.5, 2.0, -3.0, 1e-300, 7.25};
  uint32_t h = static_cast<uint32_t>(buffer * 7919 + i * 104729) * 2654435761u;
  if ((h >> 28) < 5) return specials[(h >> 8) % 12];
  return (static_cast<int32_t>(h >> 8) % 20000) / 977.0 - 10.0;
}

constexpr int bufferLen = 64;
constexpr int margin = 8;  // every layout keeps its arrays inside the buffers

// Memory of one run: buffer 0 holds the output (and an input aliased with it), buffers
// 1..4 the other inputs, buffer 5 the scalar operands.
struct Memory {
  double buf[6][bufferLen];
  Memory() {
    for (int b = 0; b < 6; ++b)
      for (int i = 0; i < bufferLen; ++i) buf[b][i] = valueAt(b, i);
    buf[5][0] = 0.75;
    buf[5][1] = -1.5;
  }
};

// Where the arrays lie: the output at buf[0] + margin, input `aliased` (or none, -1) at
// the output's position minus `shift` samples.
struct Layout {
  int aliased;
  int shift;
};

void setPointers(Memory& m, const Layout& l, int scalarSlot, double** data) {
  data[0] = m.buf[0] + margin;
  for (int j = 0; j < 4; ++j) data[1 + j] = m.buf[1 + j] + margin;
  if (l.aliased >= 0) data[1 + l.aliased] = data[0] - l.shift;
  if (scalarSlot) data[scalarSlot] = m.buf[5];
}

void runReference(const Ref& r, Memory& m, const Layout& l, int32_t n, double k) {
  double* data[5];
  setPointers(m, l, r.scalarSlot, data);
  const double s = r.scalarSlot ? data[r.scalarSlot][0] : 0.0;
  const double g1 = r.scalarSlot ? data[r.scalarSlot][1] : 0.0;
  for (int32_t i = 0; i < n; ++i) {
    double x[4] = {0, 0, 0, 0};
    for (int j = 0; j < r.inputs; ++j) x[j] = data[1 + j][i];
    data[0][i] = r.f(data[0][i], x, k, s, g1);
  }
}

void runPrimitive(bvk::CAudioVectorFn fn, const Ref& r, Memory& m, const Layout& l, int32_t n, double k) {
  CDCDAWCall call{};
  call.count = n;
  call.sampleRate = k;
  setPointers(m, l, r.scalarSlot, call.args);
  fn(&call);
}

}  // namespace

// Every primitive against its plain loop: lengths around the unrolling, constants with
// NaN and signed zero, and layouts where an input is the output or overlaps it.
TEST(VectorPrimitives, MatchThePlainLoopInEveryLayout) {
  const int32_t lengths[] = {0, -3, 1, 2, 3, 4, 5, 8, 13, 31};
  const double constants[] = {0.5, -2.0, 0.0, qnan, 1.0};
  for (int p = 0; p < bvk::audioVectorPrimitiveCount; ++p) {
    const Ref& r = refs[p];
    const bvk::CAudioVectorPrimitive& prim = bvk::audioVectorPrimitives[p];
    ASSERT_STREQ(prim.name, r.name);
    std::vector<Layout> layouts = {{-1, 0}};
    for (int j : {0, r.inputs - 1}) {
      if (j < 0) continue;
      for (int shift : {0, 1, 2, 3, 4, 5, -1, -4})  // in samples: output starts shift after the input
        layouts.push_back({j, shift});
    }
    for (const Layout& l : layouts)
      for (int32_t n : lengths)
        for (double k : constants) {
          SCOPED_TRACE(std::string(r.name) + " aliased " + std::to_string(l.aliased) + " shift " +
                       std::to_string(l.shift) + " n " + std::to_string(n) + " k " + std::to_string(k));
          Memory expected, actual;
          runReference(r, expected, l, n, k);
          runPrimitive(prim.fn, r, actual, l, n, k);
          int bad = 0;
          for (int b = 0; b < 6 && bad < 3; ++b)
            for (int i = 0; i < bufferLen && bad < 3; ++i)
              if (!same(expected.buf[b][i], actual.buf[b][i])) {
                ADD_FAILURE() << "buffer " << b << " index " << i << ": expected " << expected.buf[b][i]
                              << ", got " << actual.buf[b][i];
                ++bad;
              }
          if (bad) return;
        }
  }
}

// The cases the forms are known by, with their values spelled out.
TEST(VectorPrimitives, NotableValues) {
  struct Case {
    bvk::CAudioVectorFn fn;
    double k;
    std::vector<double> y, a, b;
    std::vector<double> expected;
  };
  const Case cases[] = {
      // The maximum of two takes b when either value is not a number.
      {bvk::vecMax2, 0, {0, 0, 0}, {qnan, 1, 3}, {2, qnan, 1}, {2, qnan, 3}},
      // In place, a NaN a leaves y.
      {bvk::vecMaxInPlace, 0, {5, 1, -1}, {qnan, 2, -2}, {}, {5, 2, -1}},
      {bvk::vecMin2, 0, {0, 0, 0}, {qnan, 1, 3}, {2, qnan, 1}, {2, qnan, 1}},
      // Clamp with k = 1.
      {bvk::vecClamp, 1, {0, 0, 0, 0, 0}, {2, -3, 0.5, qnan, -1}, {}, {1, -1, 0.5, 1, -1}},
      // Interpolation by 0 gives b, by 1 gives a.
      {bvk::vecInterpConst, 0, {0, 0}, {3, -8}, {1, 2}, {1, 2}},
      {bvk::vecInterpConst, 1, {0, 0}, {3, -8}, {1, 2}, {3, -8}},
      {bvk::vecAbs, 0, {0, 0, 0}, {-0.0, -inf, -2}, {}, {0.0, inf, 2}},
  };
  for (const Case& c : cases) {
    std::vector<double> y = c.y, a = c.a, b = c.b;
    CDCDAWCall call{};
    call.count = static_cast<int32_t>(y.size());
    call.sampleRate = c.k;
    call.args[0] = y.data();
    call.args[1] = a.data();
    call.args[2] = b.empty() ? nullptr : b.data();
    c.fn(&call);
    for (size_t i = 0; i < y.size(); ++i) EXPECT_TRUE(same(y[i], c.expected[i])) << i << ": " << y[i];
  }
  // A NaN a made the clamp's result 1, also in its sign: +1.
  double y = 0, a = qnan;
  CDCDAWCall call{};
  call.count = 1;
  call.sampleRate = 1;
  call.args[0] = &y;
  call.args[1] = &a;
  bvk::vecClamp(&call);
  EXPECT_FALSE(std::signbit(y));
}
