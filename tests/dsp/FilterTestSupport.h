// Kernel runners, frequency responses and generator fixtures shared by the filter
// tests.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "Audio/Filters/CAudioFilterGen.h"
#include "Audio/Filters/CDCDAWContext.h"
#include "Audio/Filters/DCDAWOps.h"
#include "Core/Objects/CObject.h"
#include "Core/System/CError.h"
#include "Core/Text/CString.h"
#include "support/TestStrings.h"

namespace flttest {

using bvk::CAudioFilterDesign;
using bvk::CAudioFilterGenParams;
using bvk::CAudioFilterGenValues;
using bvk::CAudioFilterSection;
using bvk::CDCDAWCall;
using bvk::CDCDAWFilterKernel;
using bvk::CDCDAWOp;
using Complex = std::complex<double>;

using tarnotest::str;

// Calls one op: init and update ops get (state, coefficients), process ops (output,
// state, input).
inline void callOp(const CDCDAWOp* op, int32_t count, double sampleRate, double* a0, double* a1, double* a2) {
  CDCDAWCall call;
  call.op = op;
  call.count = count;
  call.sampleRate = sampleRate;
  double* blocks[3] = {a0, a1, a2};
  for (int i = 0; i < 3; ++i) call.handles[i] = call.args[i] = blocks[i];
  op->function(&call);
}

// One running section: its kernel entry and state block.
class KernelRunner {
 public:
  KernelRunner(const CDCDAWFilterKernel& kernel, double sampleRate)
      : m_kernel(kernel), m_rate(sampleRate), m_state(kernel.stateSize / 8 + 2, -12345.0) {}
  KernelRunner(const CDCDAWFilterKernel* kernel, double sampleRate) : KernelRunner(*kernel, sampleRate) {}

  void init(std::vector<double> coeffs) { call(m_kernel.initOp, coeffs); }
  void update(std::vector<double> coeffs) { call(m_kernel.updateOp, coeffs); }
  void init(const CAudioFilterSection& s) { init(coeffsOf(s)); }
  void update(const CAudioFilterSection& s) { update(coeffsOf(s)); }
  std::vector<double> process(const std::vector<double>& in) {
    std::vector<double> out(in.size() + 1, 777.0);  // one guard sample past the end
    std::vector<double> input(in);
    callOp(m_kernel.processOp, static_cast<int32_t>(in.size()), 0.0, out.data(), m_state.data(), input.data());
    EXPECT_EQ(out.back(), 777.0) << "wrote past the block";
    out.pop_back();
    return out;
  }
  // Runs the input in blocks of the given sizes, cycling through them.
  std::vector<double> processBlocks(const std::vector<double>& in, std::initializer_list<size_t> sizes) {
    std::vector<double> out;
    size_t pos = 0;
    while (pos < in.size()) {
      for (size_t n : sizes) {
        const size_t take = std::min(n, in.size() - pos);
        std::vector<double> part(in.begin() + pos, in.begin() + pos + take);
        std::vector<double> y = process(part);
        out.insert(out.end(), y.begin(), y.end());
        pos += take;
        if (pos == in.size()) break;
      }
    }
    return out;
  }
  // The state must stay inside the entry's size.
  void checkStateGuard() const {
    EXPECT_EQ(m_state[m_kernel.stateSize / 8], -12345.0);
    EXPECT_EQ(m_state[m_kernel.stateSize / 8 + 1], -12345.0);
  }

  static std::vector<double> coeffsOf(const CAudioFilterSection& s) {
    std::vector<double> k(s.a.begin(), s.a.end());
    k.insert(k.end(), s.b.begin(), s.b.end());
    return k;
  }

 private:
  void call(const CDCDAWOp* op, std::vector<double>& coeffs) {
    callOp(op, static_cast<int32_t>(coeffs.size()), m_rate, m_state.data(), coeffs.data(), nullptr);
  }
  CDCDAWFilterKernel m_kernel;
  double m_rate;
  std::vector<double> m_state;
};

inline CDCDAWFilterKernel kernelOf(int32_t key) {
  CDCDAWFilterKernel k;
  EXPECT_TRUE(bvk::dcdawFilterKernelOf(key, k)) << key;
  return k;
}

// Frequency response of a recursive section (A over 1 + B) at w radians per sample.
inline Complex responseOf(const std::vector<double>& a, const std::vector<double>& b, double w) {
  const Complex z1 = std::polar(1.0, -w);
  Complex num = 0.0, den = 1.0, zk = 1.0;
  for (double v : a) {
    num += v * zk;
    zk *= z1;
  }
  zk = z1;
  for (double v : b) {
    den += v * zk;
    zk *= z1;
  }
  return num / den;
}
inline Complex responseOf(const CAudioFilterSection& s, double w) {
  return responseOf(std::vector<double>(s.a.begin(), s.a.end()), std::vector<double>(s.b.begin(), s.b.end()), w);
}
inline double dB(double magnitude) { return 20.0 * std::log10(magnitude); }

// Named values for a design.
class Values {
 public:
  Values(std::initializer_list<std::pair<const char*, double>> values) {
    for (auto& v : values) set(v.first, v.second);
  }
  void set(const char* name, double value) {
    if (int32_t* index = m_names.get(bvk::CString(name))) {
      m_values[static_cast<size_t>(*index)] = value;
      return;
    }
    m_names.insert(bvk::CString(name), static_cast<int32_t>(m_values.size()));
    m_values.push_back(value);
  }
  CAudioFilterGenParams params() {
    m_list.count = static_cast<int32_t>(m_values.size());
    m_list.values = m_values.data();
    return {&m_names, &m_list, nullptr};
  }
  bvk::CPoolStringMap<int32_t>& names() { return m_names; }

 private:
  bvk::CPoolStringMap<int32_t> m_names;
  std::vector<double> m_values;
  CAudioFilterGenValues m_list;
};

inline std::vector<double> impulse(size_t n) {
  std::vector<double> x(n, 0.0);
  x[0] = 1.0;
  return x;
}

// Deterministic noise in [−1, 1).
inline std::vector<double> noise(size_t n, uint64_t seed) {
  std::vector<double> x(n);
  uint64_t s = seed * 0x9E3779B97F4A7C15ull + 1;
  for (double& v : x) {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    v = static_cast<double>(s >> 11) / 4503599627370496.0 - 1.0;
  }
  return x;
}

// ---- the biquad transition ----------------------------------------------------------

// The transition weight of the new filter at sample k of n.
inline double newWeight(int k, int n) { return 0.5 - 0.5 * std::cos(k * M_PI / n); }

// A direct model of the two filters of a transition, with a cosine per sample.
// Coefficients in the kernels' form {b0, b1, b2, a1, a2}; n is the transition length.
struct BiquadModel {
  double cur[5], tgt[5], pend[5];
  double w1 = 0, w2 = 0, o1 = 0, o2 = 0;
  int n, left = 0;
  bool pending = false;
  int k = 0;

  BiquadModel(const std::vector<double>& c, int length) : n(length) { set(cur, c); }
  static void set(double* d, const std::vector<double>& c) {
    d[0] = c[0], d[1] = c[1], d[2] = c[2], d[3] = -c[3], d[4] = -c[4];
  }
  void update(const std::vector<double>& c) {
    if (left) {
      set(pend, c);
      pending = true;
      return;
    }
    set(tgt, c);
    o1 = w1, o2 = w2, left = n, k = 0;
  }
  static double run(const double* c, double x, double& m1, double& m2) {
    const double w = x + c[3] * m1 + c[4] * m2;
    const double y = c[0] * w + c[1] * m1 + c[2] * m2;
    m2 = m1, m1 = w;
    return y;
  }
  double step(double x) {
    if (!left) return run(cur, x, w1, w2);
    const double wn = newWeight(k, n), wo = 1.0 - wn;
    double moving[5];
    for (int i = 0; i < 5; ++i) moving[i] = wo * cur[i] + wn * tgt[i];
    const double y = wn * run(moving, x, w1, w2) + wo * run(cur, x, o1, o2);
    ++k;
    if (--left == 0) {
      std::copy(tgt, tgt + 5, cur);
      if (pending) {
        std::copy(pend, pend + 5, tgt);
        pending = false;
        o1 = w1, o2 = w2, left = n, k = 0;
      }
    }
    return y;
  }
};

}  // namespace flttest
