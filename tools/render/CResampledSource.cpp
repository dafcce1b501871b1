#include "tools/render/CResampledSource.h"

#include <soxr.h>

#include <algorithm>
#include <cmath>

#include "Core/System/CError.h"

namespace bvk::host {

namespace {

// The source's frames per call of the input function.
constexpr size_t supplyFrames = 4096;

soxr_t resampler(void* p) { return static_cast<soxr_t>(p); }

}  // namespace

CResampledSource::~CResampledSource() {
  if (m_soxr) soxr_delete(resampler(m_soxr));
  if (m_error) CError::destroy(m_error);
}

CError* CResampledSource::open(CAudioSource& source, double sampleRate) {
  m_source = &source;
  m_rate = sampleRate;
  const auto channels = static_cast<unsigned>(source.channelCount());
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT64_I, SOXR_FLOAT64_I);
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
  const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
  soxr_error_t error = nullptr;
  soxr_t s = soxr_create(source.sampleRate(), sampleRate, channels, &error, &io, &quality, &runtime);
  if (!s || error) {
    if (s) soxr_delete(s);
    return BVK_ERR(nullptr, "@bvkstr_CResampledSource_open Cannot resample from %1 Hz to %2 Hz: %3",
                   CString::fromInt64(std::llround(source.sampleRate())), CString::fromInt64(std::llround(sampleRate)),
                   CString::fromUtf8(error ? error : "no resampler"));
  }
  m_soxr = s;
  m_planar.assign(supplyFrames * channels, 0.0);
  m_in.assign(supplyFrames * channels, 0.0);
  m_planarPtrs.clear();
  for (unsigned c = 0; c < channels; ++c) m_planarPtrs.push_back(&m_planar[c * supplyFrames]);
  error = soxr_set_input_fn(s, &CResampledSource::supply, this, supplyFrames);
  if (error)
    return BVK_ERR(nullptr, "@bvkstr_CResampledSource_input Cannot resample from %1 Hz to %2 Hz: %3",
                   CString::fromInt64(std::llround(source.sampleRate())), CString::fromInt64(std::llround(sampleRate)),
                   CString::fromUtf8(error));
  return nullptr;
}

// libsoxr's input function: the source's next frames, interleaved; 0 frames at its end;
// no data on a failure (the error is kept for read()).
size_t CResampledSource::supply(void* self, const void** data, size_t frames) {
  auto* me = static_cast<CResampledSource*>(self);
  *data = me->m_in.data();
  if (me->m_ended) return 0;
  int32_t got = 0;
  if (CError* err = me->m_source->read(me->m_planarPtrs.data(),
                                       static_cast<int32_t>(std::min(frames, supplyFrames)), got)) {
    me->m_error = err;
    me->m_ended = true;
    *data = nullptr;
    return 0;
  }
  if (got < static_cast<int32_t>(std::min(frames, supplyFrames))) me->m_ended = true;
  const size_t channels = me->m_planarPtrs.size();
  for (size_t c = 0; c < channels; ++c)
    for (int32_t i = 0; i < got; ++i) me->m_in[static_cast<size_t>(i) * channels + c] = me->m_planarPtrs[c][i];
  return static_cast<size_t>(got);
}

CError* CResampledSource::read(double* const* channels, int32_t frames, int32_t& got) {
  got = 0;
  if (!m_soxr || frames <= 0) return nullptr;
  const size_t count = m_planarPtrs.size();
  if (m_out.size() < static_cast<size_t>(frames) * count) m_out.resize(static_cast<size_t>(frames) * count);
  const size_t done = soxr_output(resampler(m_soxr), m_out.data(), static_cast<size_t>(frames));
  if (m_error) {
    CError* err = m_error;
    m_error = nullptr;
    return BVK_PASS(err);
  }
  if (const soxr_error_t error = soxr_error(resampler(m_soxr)))
    return BVK_ERR(nullptr, "@bvkstr_CResampledSource_read Resampling failed: %1", CString::fromUtf8(error));
  for (size_t c = 0; c < count; ++c)
    for (size_t i = 0; i < done; ++i) channels[c][i] = m_out[i * count + c];
  got = static_cast<int32_t>(done);
  return nullptr;
}

}  // namespace bvk::host
