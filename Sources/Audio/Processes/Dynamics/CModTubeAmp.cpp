#include "Audio/Processes/Dynamics/CModTubeAmp.h"

#include <cmath>

#include "Audio/Blocks/CAudioBlock.h"
#include "Audio/Filters/DCDAWBatch.h"
#include "Platform/CodePlacement.h"

namespace bvk {

void CModTubeAmpModule::shape(Core& c, double* out, const double* in, uint32_t count) {
  const double ig = c.inputGain, bg = c.biasGain, cB = c.biasCoef, k0 = c.k0, k2 = c.k2, scale = c.outputScale;
  // The two halves of the curve as one expression with the sign of v (no branch: the
  // sign of a noisy signal cannot be predicted). The curve is continuous at 0
  // (k0 = -k2 / 4), so the sign of -0 does not matter.
  auto curve = [&](double b, double u) {
    const double v = b * bg + u;
    const double s = std::copysign(1.0, v);
    const double p = v - 0.5 * s;
    return (v + s * (k0 + p * p * k2)) * scale;
  };
  // The bias follows u² through a one-pole low-pass, b·(1 − cB) + cB·u², two samples a
  // step, so that one multiply and one add lie on the path from one bias to the next.
  const double a = 1.0 - cB, a2 = a * a;
  double b = c.bias;
  uint32_t i = 0;
  for (; i + 1 < count; i += 2) {
    const double u0 = ig * in[i], u1 = ig * in[i + 1];
    const double w0 = cB * (u0 * u0), w1 = cB * (u1 * u1);
    const double b0 = a * b + w0;
    b = a2 * b + (a * w0 + w1);
    out[i] = curve(b0, u0);
    out[i + 1] = curve(b, u1);
  }
  for (; i < count; ++i) {
    const double u = ig * in[i];
    b = a * b + cB * (u * u);
    out[i] = curve(b, u);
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
  const double u = core.inputGain * levelBound;
  core.biasBound = u * u;
}

double* CModTubeAmpModule::process() {
  return processInput0([this](double* out, const double* in, uint32_t n) {
    const double bias = core.bias;
    shape(core, out, in, n);
    if (!(core.bias <= core.biasBound)) shapeHeld(out, in, n, bias);
  });
}

void CModTubeAmpModule::shapeHeld(double* out, const double* in, uint32_t n, double bias) {
  double* held = blockPool->allocBlock(n * 8u);
  for (uint32_t i = 0; i < n; ++i) {
    const double a = std::fabs(in[i]);
    held[i] = a <= levelBound ? in[i] : (a > levelBound ? std::copysign(levelBound, in[i]) : 0.0);
  }
  core.bias = bias <= core.biasBound ? bias : 0.0;
  shape(core, out, held, n);
  CAudioBlock::release(held);
}

namespace {

// A module's channel of the batch kernel, its settings in row.
CDSPTubeChannel tubeChannel(CModTubeAmpModule& m, double* row) {
  const CModTubeAmpModule::Core& k = m.core;
  row[0] = k.inputGain;
  row[1] = k.biasGain;
  row[2] = k.biasCoef;
  row[3] = k.k0;
  row[4] = k.k2;
  row[5] = k.outputScale;
  return CDSPTubeChannel{m.newOutputBlock(0), m.getInputBlock(0), row, &m.core.bias};
}

// processGroup for a list of two or more modules: a function apart from the list of
// one, a mono node's (see Platform/CodePlacement.h).
BVK_APART uint32_t processTubeList(CModTubeAmpModule* self, CAudioModule* const* list, uint32_t count) {
  CModTubeAmpModule* members[dcdawBatchMaxChannels];
  members[0] = self;
  int32_t n = 1;
  uint32_t used = 1;
  const uint32_t length = self->blockLength;
  // The node's modules are all of this class.
  for (; used < count && n < dcdawBatchMaxChannels; ++used) {
    auto* other = static_cast<CModTubeAmpModule*>(list[used]);
    if (other->blockLength != length || !other->getInputBlock(0)) break;
    members[n++] = other;
  }
  double settings[dcdawBatchMaxChannels][6];
  double biasBefore[dcdawBatchMaxChannels];
  CDSPTubeChannel channels[dcdawBatchMaxChannels];
  for (int32_t c = 0; c < n; ++c) {
    biasBefore[c] = members[c]->core.bias;
    channels[c] = tubeChannel(*members[c], settings[c]);
  }
  dcdawBatchKernels().tubeShape(channels, n, static_cast<int32_t>(length));
  for (int32_t c = 0; c < n; ++c) {
    CModTubeAmpModule& m = *members[c];
    if (!(m.core.bias <= m.core.biasBound)) m.shapeHeld(channels[c].out, channels[c].in, length, biasBefore[c]);
  }
  return used;
}

}  // namespace

BVK_HOT uint32_t CModTubeAmpModule::processGroup(CAudioModule* const* list, uint32_t count) {
  if (!dcdawBatchKernelsEnabled() || blockLength == 0 || !getInputBlock(0)) {
    process();
    return 1;
  }
  if (count > 1) return processTubeList(this, list, count);
  double settings[6];
  const double biasBefore = core.bias;
  const CDSPTubeChannel channel = tubeChannel(*this, settings);
  dcdawBatchKernels().tubeShape(&channel, 1, static_cast<int32_t>(blockLength));
  if (!(core.bias <= core.biasBound)) shapeHeld(channel.out, channel.in, blockLength, biasBefore);
  return 1;
}

void CModTubeAmpModule::regParams() {
  regParamSlots(params, 5);
}

}  // namespace bvk
