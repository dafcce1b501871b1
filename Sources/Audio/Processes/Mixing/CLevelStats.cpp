#include "Audio/Processes/Mixing/CLevelStats.h"

#include <cmath>

#include "Audio/Blocks/CAudioBlock.h"

namespace bvk {

namespace {

constexpr double statsPi = 3.14159265358979323846;
// Floor of the bias a gain is divided by: a bias that decayed to zero (flushed to zero
// on the audio thread) would otherwise turn the gain into 0/0.
constexpr double statsMinBias = 1e-300;

// A block of the pool holding at least count doubles: the given one when large enough.
void ensureStatsBlock(CAudioBlockPool& pool, double*& block, int32_t count) {
  const uint32_t bytes = static_cast<uint32_t>(count > 0 ? count : 1) * 8u;
  if (block && CAudioBlock::getCapacity(block) >= bytes) return;
  if (block) CAudioBlock::release(block);
  block = pool.allocBlock(bytes);
}

// Normalised coefficients b0, b1, b2, -a1, -a2.
void storeStatsBiquad(double* out, double b0, double b1, double b2, double a0, double a1, double a2) {
  out[0] = b0 / a0;
  out[1] = b1 / a0;
  out[2] = b2 / a0;
  out[3] = -a1 / a0;
  out[4] = -a2 / a0;
}

inline double statsDirectForm2(const double* k, double* w, double x) {
  const double w0 = x + k[3] * w[0] + k[4] * w[1];
  const double y = k[0] * w0 + k[1] * w[0] + k[2] * w[1];
  w[1] = w[0];
  w[0] = w0;
  return y;
}

}  // namespace

int32_t CLevelStats::roundCount(double x) {
  if (!(x > 0.0)) return 0;
  if (x >= maxEntries) return maxEntries;
  return static_cast<int32_t>(std::floor(x + 0.5));
}

double CLevelStats::onePoleCoefficient(double time, double sampleRate) {
  if (!(time >= minTime) || !(sampleRate > 0.0)) return 1.0;
  const double c = std::cos(2.0 * statsPi / (sampleRate * time * 1.362));
  return c - 1.0 + std::sqrt((2.0 - c) * (2.0 - c) - 1.0);
}

int32_t CLevelStats::frameLength(double sampleRate, double frameRate) {
  int32_t n = roundCount(sampleRate / frameRate);
  if (n & 1) ++n;
  return n < 33 ? 32 : n;
}

void CLevelStats::init(double* historyEntries, double* windowEntries, int32_t windowEntriesCount,
                       double sampleRate) {
  history = historyEntries;
  window = windowEntries;
  windowLength = windowEntriesCount;
  neutral = (isDiff || isCompression) ? 1.0 : 0.0;
  rmsCoef = onePoleCoefficient(rmsTime, sampleRate);
  releaseCoef = onePoleCoefficient(releaseTime, sampleRate);
  biasCoef = onePoleCoefficient(biasTime, sampleRate);
  if (isDiff)
    operation = processDiff;
  else if (isCompression)
    operation = processGain;
  else if (useLoudness)
    operation = processLoudness;
  else
    operation = processLevel;

  if (useLoudness) {
    // K-weighting: a high-pass near 38 Hz, then a +4 dB high shelf near 1.5 kHz.
    {
      const double w = 239.61223106957323 / sampleRate;
      const double alpha = std::sin(w) * std::sinh(211.07623108366076 / (sampleRate * std::sin(w)));
      const double cw = std::cos(w);
      storeStatsBiquad(hpCoef, (1.0 + cw) / 2.0, -(1.0 + cw), (1.0 + cw) / 2.0, 1.0 + alpha, -2.0 * cw, 1.0 - alpha);
    }
    {
      const double a = 1.2588999027632095;
      const double w = 9429.912441572329 / sampleRate;
      const double t = 2.244014173540987 * std::sin(w) * std::sinh(6168.293148788002 / (sampleRate * std::sin(w)));
      const double cw = std::cos(w);
      storeStatsBiquad(shelfCoef, a * ((a + 1.0) + (a - 1.0) * cw + t), -2.0 * a * ((a - 1.0) + (a + 1.0) * cw),
                  a * ((a + 1.0) + (a - 1.0) * cw - t), (a + 1.0) - (a - 1.0) * cw + t,
                  2.0 * ((a - 1.0) - (a + 1.0) * cw), (a + 1.0) - (a - 1.0) * cw - t);
    }
  }
}

void CLevelStats::reset(const CLevelStatsSettings& settings, double sampleRate, CAudioBlockPool& pool,
                        double*& historyBlock, double*& windowBlock) {
  subWindowLength = roundCount(0.025 * sampleRate);
  if (subWindowLength < 1) subWindowLength = 1;
  holdCount = roundCount(settings.peakTime * sampleRate / subWindowLength);
  if (holdCount < 2) holdCount = 1;
  rmsTime = settings.rmsTime;
  releaseTime = settings.releaseTime;
  biasTime = settings.biasTime;
  useBias = settings.useBias;
  useLoudness = settings.useLoudness;

  int32_t w = 0;
  if (useLoudness) {
    w = roundCount(rmsTime * sampleRate);
    if (w < 1) w = 1;  // a window of at least one sample
    ensureStatsBlock(pool, windowBlock, w);
  }
  ensureStatsBlock(pool, historyBlock, holdCount);
  init(historyBlock, useLoudness ? windowBlock : nullptr, w, sampleRate);

  meanSquareA = meanSquareB = value = bias = heldOutput = subExtreme = neutral;
  for (int32_t i = 0; i < holdCount; ++i) history[i] = neutral;
  heldExtreme = neutral;
  subRemaining = subWindowLength;
  holdRemaining = holdCount;
  writeIndex = lastIndex = holdCount - 1;
  if (useLoudness) {
    hpState[0] = hpState[1] = shelfState[0] = shelfState[1] = 0.0;
    ringIndex = 0;
    fillRemaining = w;
    resyncRemaining = w;
    resyncSum = 0.0;
  }
}

double CLevelStats::valueBound() const {
  if (isDiff) return HUGE_VAL;
  return useLoudness && windowLength > 1 ? powerBound * windowLength : powerBound;
}

namespace {

// v held within [-bound, bound]; not a number becomes the fallback.
inline void holdStat(double& v, double bound, double fallback) {
  if (std::fabs(v) <= bound) return;
  v = v == v ? std::copysign(bound, v) : fallback;
}

}  // namespace

void CLevelStats::holdWithinBound() {
  const double bound = valueBound();
  // Mean squares are powers in every mode; the filter states of the loudness weighting
  // are signals.
  const double power = useLoudness && windowLength > 1 ? powerBound * windowLength : powerBound;
  holdStat(meanSquareA, power, neutral);
  holdStat(meanSquareB, power, neutral);
  holdStat(value, bound, neutral);
  holdStat(bias, isDiff ? HUGE_VAL : power, neutral);
  holdStat(subExtreme, bound, neutral);
  holdStat(heldOutput, bound, neutral);
  holdStat(heldExtreme, bound, neutral);
  holdStat(resyncSum, power, 0.0);
  for (double* w : {&hpState[0], &hpState[1], &shelfState[0], &shelfState[1]}) holdStat(*w, powerBound, 0.0);
}

template <bool Maxima>
void CLevelStats::subWindowStep() {
  double entry = subExtreme;
  holdStat(entry, valueBound(), neutral);
  history[writeIndex] = entry;
  writeIndex = writeIndex == 0 ? lastIndex : writeIndex - 1;
  if (Maxima ? entry >= heldExtreme : entry <= heldExtreme) {
    heldExtreme = entry;
    holdRemaining = lastIndex;
  } else if (holdRemaining > 0) {
    --holdRemaining;
  } else {
    // From the oldest entry (the next one to be written) to the newest; the oldest of
    // equal entries wins. k is the number of steps that entry still stays.
    const int32_t p = holdCount;
    double best = history[writeIndex];
    int32_t bestK = 0;
    for (int32_t k = 1; k < p; ++k) {
      const int32_t j = writeIndex - k < 0 ? writeIndex - k + p : writeIndex - k;
      const double h = history[j];
      if (Maxima ? h > best : h < best) {
        best = h;
        bestK = k;
      }
    }
    heldExtreme = best;
    holdRemaining = bestK;
  }
  heldOutput = heldExtreme;
  subExtreme = useLoudness ? 0.0 : value;
  subRemaining = subWindowLength;
}

template <bool Maxima, class Sample>
inline void CLevelStats::runSubWindows(int32_t count, double& current, double& extreme, Sample&& sample) {
  int32_t i = 0;
  while (i < count) {
    const int32_t run = count - i < subRemaining ? count - i : subRemaining;
    for (const int32_t end = i + run; i < end; ++i) sample(i);
    subRemaining -= run;
    if (subRemaining == 0) {
      value = current;
      subExtreme = extreme;
      subWindowStep<Maxima>();
      extreme = subExtreme;
    }
  }
}

void CLevelStats::processLevel(CLevelStats* stats, const double* in0, const double*, int32_t count) {
  CLevelStats& s = *stats;
  const double rc = s.rmsCoef, lc = s.releaseCoef;
  double a = s.meanSquareA, v = s.value, ext = s.subExtreme;
  s.runSubWindows<true>(count, v, ext, [&](int32_t i) {
    const double q = in0[i] * in0[i];
    if (q > ext) ext = q;
    a += (q - a) * rc;
    if (a > v)
      v = a;
    else
      v += (a - v) * lc;
    if (v > ext) ext = v;
  });
  s.meanSquareA = a;
  s.value = v;
  s.subExtreme = ext;
}

void CLevelStats::processLoudness(CLevelStats* stats, const double* in0, const double*, int32_t count) {
  CLevelStats& s = *stats;
  const int32_t w = s.windowLength;
  double a = s.meanSquareA, ext = s.subExtreme, resync = s.resyncSum;
  int32_t ring = s.ringIndex, fill = s.fillRemaining, resyncLeft = s.resyncRemaining;
  s.runSubWindows<true>(count, a, ext, [&](int32_t i) {
    const double x = in0[i];
    const double m = std::fabs(x);
    if (m > ext) ext = m;
    const double y = statsDirectForm2(s.shelfCoef, s.shelfState, statsDirectForm2(s.hpCoef, s.hpState, x));
    const double e = y * y;
    a += e;
    if (fill == 0)
      a -= s.window[ring];
    else
      --fill;
    s.window[ring] = e;
    ring = ring == 0 ? w - 1 : ring - 1;
    // Once per window the running sum is replaced by an exact one.
    resync += e;
    if (--resyncLeft == 0) {
      a = resync;
      resync = 0.0;
      resyncLeft = w;
    }
  });
  s.meanSquareA = a;
  s.value = a;
  s.subExtreme = ext;
  s.resyncSum = resync;
  s.ringIndex = ring;
  s.fillRemaining = fill;
  s.resyncRemaining = resyncLeft;
}

void CLevelStats::processGain(CLevelStats* stats, const double* in0, const double*, int32_t count) {
  CLevelStats& s = *stats;
  const double rc = s.rmsCoef, lc = s.releaseCoef, bc = s.biasCoef;
  const bool withBias = s.useBias;
  double a = s.meanSquareA, v = s.value, ext = s.subExtreme, bias = s.bias;
  s.runSubWindows<false>(count, v, ext, [&](int32_t i) {
    const double g2 = in0[i] * in0[i];
    double q = g2;
    if (withBias) {
      q = g2 / (bias > statsMinBias ? bias : statsMinBias);
      bias += (g2 - bias) * bc;
    }
    if (q < ext) ext = q;
    a += (q - a) * rc;
    if (a >= v)
      v += (a - v) * lc;
    else
      v = a;
    if (v < ext) ext = v;
  });
  s.meanSquareA = a;
  s.value = v;
  s.subExtreme = ext;
  s.bias = bias;
}

void CLevelStats::processDiff(CLevelStats* stats, const double* in0, const double* in1, int32_t count) {
  CLevelStats& s = *stats;
  const double rc = s.rmsCoef, bc = s.biasCoef;
  double a = s.meanSquareA, b = s.meanSquareB;
  if (!s.useBias) {
    for (int32_t i = 0; i < count; ++i) {
      a += (in0[i] * in0[i] - a) * rc;
      b += (in1[i] * in1[i] - b) * rc;
    }
  } else {
    double v = s.value, ext = s.subExtreme, bias = s.bias;
    s.runSubWindows<false>(count, v, ext, [&](int32_t i) {
      a += (in0[i] * in0[i] - a) * rc;
      b += (in1[i] * in1[i] - b) * rc;
      const double r = (a + 1e-15) / (b + 1e-15);
      bias += (r - bias) * bc;
      v = r / bias;
      if (v < ext) ext = v;
    });
    s.value = v;
    s.subExtreme = ext;
    s.bias = bias;
  }
  s.meanSquareA = a;
  s.meanSquareB = b;
}

void CLevelStats::getLevels(double& level, double& peak) const {
  if (isDiff && !useBias) {
    level = std::sqrt((meanSquareA + 1e-15) / (meanSquareB + 1e-15)) * gain;
    peak = level * peakGain;
  } else if (isDiff || isCompression) {
    level = std::sqrt(std::fabs(value)) * gain;
    peak = std::sqrt(subExtreme < heldOutput ? subExtreme : heldOutput) * gain * peakGain;
  } else if (useLoudness) {
    level = std::sqrt(std::fabs(value / windowLength)) * gain * loudnessFactor;
    peak = (subExtreme > heldOutput ? subExtreme : heldOutput) * gain * peakGain;
  } else {
    level = std::sqrt(std::fabs(value)) * gain;
    peak = std::sqrt(subExtreme > heldOutput ? subExtreme : heldOutput) * gain * peakGain;
  }
  if (isInverted) {
    level = 1.0 / level;
    peak = 1.0 / peak;
  }
}

}  // namespace bvk
