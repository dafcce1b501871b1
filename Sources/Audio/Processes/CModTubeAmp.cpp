#include "Audio/Processes/CModTubeAmp.h"

#include <cmath>

namespace bvk {

void CModTubeAmpModule::shape(Core& c, double* out, const double* in, uint32_t count) {
  const double ig = c.inputGain, bg = c.biasGain, cB = c.biasCoef, k0 = c.k0, k2 = c.k2, scale = c.outputScale;
  double b = c.bias;
  for (uint32_t i = 0; i < count; ++i) {
    const double u = ig * in[i];
    b = b + (u * u - b) * cB;
    const double v = b * bg + u;
    const double p = v - 0.5, n = -0.5 - v;
    const double y = v >= 0.0 ? v + k0 + p * p * k2 : v - n * n * k2 - k0;
    out[i] = y * scale;
  }
  c.bias = b;
}

void CModTubeAmpModule::reset() { core.bias = 0.0; }

double CModTubeAmpModule::calibrate() {
  const double r = calibrationRate;
  const struct {
    uint32_t count;
    double step;
  } tones[2] = {{static_cast<uint32_t>(std::floor(0.002 * r + 0.5)), 1000.0 * pi / r},
                {static_cast<uint32_t>(std::floor(0.0005 * r + 0.5)), 4000.0 * pi / r}};
  double tone[128], shaped[128];
  double sum = 0.0;
  for (const auto& t : tones) {
    // v(n + 1) = 2 cos(x) v(n) - v(n - 1), v(0) = 0, v(-1) = -sin x.
    const double s = std::sin(t.step), c2 = 2.0 * std::cos(t.step);
    double prev = -s, cur = 0.0;
    for (uint32_t i = 0; i < t.count; ++i) {
      tone[i] = cur;
      const double next = c2 * cur - prev;
      prev = cur;
      cur = next;
    }
    Core probe = core;
    probe.bias = 0.0;
    shape(probe, shaped, tone, t.count);
    double pos = 0.0, neg = 0.0;
    uint32_t posCount = 0, negCount = 0;
    for (uint32_t i = 0; i < t.count; ++i) {
      const double y = shaped[i];
      if (y >= 0.0) {
        pos += y * y;
        ++posCount;
      } else {
        neg += y * y;
        ++negCount;
      }
    }
    if (posCount) sum += std::sqrt(pos / posCount);
    if (negCount) sum += std::sqrt(neg / negCount);
  }
  core.outputScale = core.outputGain * 2.8284 / sum;
  return sum;
}

void CModTubeAmpModule::updateParams() {
  core.biasFrequency = readParam(params[0], 5.65);
  core.biasGain = readParam(params[1], 1.0);
  core.curvature = readParam(params[2], 0.1);
  core.inputGain = readParam(params[3], 1.0);
  core.outputGain = readParam(params[4], 1.0);
  core.biasCoef = onePoleCoefficient(core.biasFrequency * 0.00014247585730565955);  // 2 pi / 44,100
  const double c2 = core.curvature * core.curvature;
  core.k2 = -c2;
  core.k0 = c2 * 0.25;
  core.outputScale = 1.0;
  calibrate();
  core.biasCoef = frequencyCoefficient(core.biasFrequency, sampleRate);
  core.bias = 0.0;
}

double* CModTubeAmpModule::process() {
  return processInput0([this](double* out, const double* in, uint32_t n) { shape(core, out, in, n); });
}

void CModTubeAmpModule::regParams() {
  regParamSlots(params, 5);
}

}  // namespace bvk
