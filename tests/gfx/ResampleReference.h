// Double-precision reference of the separable Lanczos resampler: exact phases, edge
// pixels replicated, weights normalised per sample. Shared by the resampler tests and
// the resampler benchmark.
#pragma once
#include <cmath>
#include <cstdint>
#include <vector>

namespace gfxref {

// One axis: for every destination sample the first source index and its weights.
struct LanczosAxis {
  std::vector<int> first;
  std::vector<std::vector<double>> weights;
};

// Destination sample i reads the source at offset + i x step (step > 0).
inline LanczosAxis lanczosAxis(int n, int m, double step, double offset, double lobes) {
  const double pi = 3.14159265358979323846;
  const double c = step > 1.0 ? 1.0 / step : 1.0;
  const double W = lobes / c;
  const int h = static_cast<int>(std::ceil(W));
  LanczosAxis a;
  for (int i = 0; i < m; ++i) {
    const double p = offset + i * step;
    const int k0 = static_cast<int>(std::floor(p)) - h + 1;
    std::vector<double> w(2 * static_cast<size_t>(h));
    double sum = 0.0;
    for (int k = 0; k < 2 * h; ++k) {
      const double t = (k0 + k) - p;
      double v;
      if (std::fabs(t) > W)
        v = 0.0;
      else if (t == 0.0)
        v = 1.0;
      else
        v = std::sin(pi * c * t) / (pi * c * t) * std::sin(pi * c * t / lobes) / (pi * c * t / lobes);
      w[size_t(k)] = v;
      sum += v;
    }
    for (double& v : w) v /= sum;
    a.first.push_back(k0);
    a.weights.push_back(w);
  }
  (void)n;
  return a;
}

// The unrounded result, dw x dh x ch doubles (not clamped).
inline std::vector<double> lanczosReference(const uint8_t* src, int sw, int sh, int dw, int dh, int ch, double stepX,
                                            double stepY, double offX, double offY, double lobes = 3.0) {
  const LanczosAxis ax = lanczosAxis(sw, dw, stepX, offX, lobes);
  const LanczosAxis ay = lanczosAxis(sh, dh, stepY, offY, lobes);
  auto clampi = [](int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; };
  // Vertical first: dh x sw x ch.
  std::vector<double> mid(static_cast<size_t>(dh) * sw * ch);
  for (int j = 0; j < dh; ++j)
    for (int x = 0; x < sw; ++x)
      for (int c = 0; c < ch; ++c) {
        double s = 0.0;
        for (size_t k = 0; k < ay.weights[size_t(j)].size(); ++k) {
          const int r = clampi(ay.first[size_t(j)] + int(k), 0, sh - 1);
          s += ay.weights[size_t(j)][k] * src[(size_t(r) * sw + x) * ch + c];
        }
        mid[(size_t(j) * sw + x) * ch + c] = s;
      }
  std::vector<double> out(static_cast<size_t>(dw) * dh * ch);
  for (int j = 0; j < dh; ++j)
    for (int i = 0; i < dw; ++i)
      for (int c = 0; c < ch; ++c) {
        double s = 0.0;
        for (size_t k = 0; k < ax.weights[size_t(i)].size(); ++k) {
          const int x = clampi(ax.first[size_t(i)] + int(k), 0, sw - 1);
          s += ax.weights[size_t(i)][k] * mid[(size_t(j) * sw + x) * ch + c];
        }
        out[(size_t(j) * dw + i) * ch + c] = s;
      }
  return out;
}

// Largest difference between bytes and the reference clamped to 0..255.
inline double lanczosMaxError(const std::vector<double>& ref, const uint8_t* bytes) {
  double worst = 0.0;
  for (size_t i = 0; i < ref.size(); ++i) {
    const double r = ref[i] < 0.0 ? 0.0 : ref[i] > 255.0 ? 255.0 : ref[i];
    const double e = std::fabs(r - bytes[i]);
    if (e > worst) worst = e;
  }
  return worst;
}

}  // namespace gfxref
