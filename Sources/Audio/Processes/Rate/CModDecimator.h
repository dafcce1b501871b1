// The rate-changing steps of the oversampling chain (see CModResampler.h). Neither
// filters: the resampler places anti-imaging and anti-aliasing filters around them.
//
// The interpolator ("audio:modInterpolator") doubles the rate of every channel by
// inserting a zero after each sample (out[2i] = 2 in[i], out[2i+1] = 0; the gain of 2
// makes up for the zeros) and reports the input latency doubled: the same delay
// counted at the doubled rate.
//
// The decimator ("audio:modDecimator") halves the rate by keeping every other sample
// (out[i] = in[2i]; with an odd block length the last sample is dropped) and reports
// the input latency L halved and rounded up. When L is odd every channel is first delayed by one sample
// (starting from zero: each channel carries its previous block's last sample), so that
// the signal lags by L + 1 samples, exactly ceil(L / 2) after decimation. The carries
// are made when the input layout changes, never while blocks are processed.
//
// Both take one pooled block per channel and block and nothing else on the audio
// thread.
#pragma once
#include <cstdint>

#include "Audio/Graph/CAudioProcessBase.h"
#include "Audio/Graph/CAudioProcessDefBase.h"
#include "Core/Memory/CArray.h"

namespace bvk {

class CModInterpolator : public CAudioProcessBase {
 public:
  void updateParams() override;
  void process() override;
};

class CModDecimator : public CAudioProcessBase {
 public:
  CArray<double> carries;  // one per channel while the input latency is odd: the last input sample

  CModDecimator() = default;
  ~CModDecimator() override = default;

  void reset() override;
  void updateParams() override;
  void process() override;

  // The output latency of an input latency: ceil(L / 2).
  static uint32_t halvedLatency(uint32_t latency) { return (latency >> 1) + (latency & 1u); }
};

class CModInterpolatorDef : public CAudioNodeDef<CModInterpolator> {};
class CModDecimatorDef : public CAudioNodeDef<CModDecimator> {};

}  // namespace bvk
