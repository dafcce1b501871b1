// A signal read in blocks at another sample rate: libsoxr resamples a source as it is
// read (at its high quality, linear phase, with its delay taken out, so that the output
// lines up with the input).
#pragma once
#include <vector>

#include "tools/host/CAudioData.h"

namespace bvk::host {

class CResampledSource : public CAudioSource {
 public:
  CResampledSource() = default;
  ~CResampledSource() override;
  CResampledSource(const CResampledSource&) = delete;
  CResampledSource& operator=(const CResampledSource&) = delete;

  // Reads source (which must outlive this) at sampleRate; an error when libsoxr cannot
  // resample between the two rates.
  [[nodiscard]] CError* open(CAudioSource& source, double sampleRate);
  int32_t channelCount() const override { return m_source ? m_source->channelCount() : 0; }
  double sampleRate() const override { return m_rate; }
  [[nodiscard]] CError* read(double* const* channels, int32_t frames, int32_t& got) override;

 private:
  static size_t supply(void* self, const void** data, size_t frames);
  void* m_soxr = nullptr;  // soxr_t
  CAudioSource* m_source = nullptr;
  double m_rate = 0.0;
  bool m_ended = false;
  CError* m_error = nullptr;  // the source's, kept until read() returns it
  // The source's block (planar) and the same interleaved for libsoxr; its output.
  std::vector<double> m_planar, m_in, m_out;
  std::vector<double*> m_planarPtrs;
};

}  // namespace bvk::host
