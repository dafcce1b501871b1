#include "tools/host/CHostRender.h"

#include <algorithm>

#include "Core/System/CError.h"

namespace bvk::host {

namespace {

// One bus's block buffers in the set-up's sample format.
class CBlockBuffers {
 public:
  void prepare(int32_t channels, int32_t frames, CSampleFormat format) {
    m_format = format;
    m_frames = frames;
    m_f32.assign(static_cast<size_t>(channels) * static_cast<size_t>(frames), 0.0f);
    m_f64.assign(static_cast<size_t>(channels) * static_cast<size_t>(frames), 0.0);
    m_ptrs.resize(static_cast<size_t>(channels));
    for (int32_t c = 0; c < channels; ++c) {
      const size_t at = static_cast<size_t>(c) * static_cast<size_t>(frames);
      m_ptrs[static_cast<size_t>(c)] =
          format == CSampleFormat::float64 ? static_cast<void*>(&m_f64[at]) : static_cast<void*>(&m_f32[at]);
    }
  }
  void* const* pointers() const { return m_ptrs.data(); }
  int32_t channels() const { return static_cast<int32_t>(m_ptrs.size()); }

  // Fills every channel with n samples of the signal from position pos on (zeros past
  // its end or where it has no channel for it).
  void fill(const CAudioData* signal, int64_t pos, int32_t n) {
    for (int32_t c = 0; c < channels(); ++c) {
      const std::vector<double>* src = nullptr;
      if (signal && signal->channelCount() > 0)
        src = signal->channelCount() == 1 ? &signal->channels[0]
              : c < signal->channelCount() ? &signal->channels[static_cast<size_t>(c)]
                                           : nullptr;
      const int64_t length = src ? static_cast<int64_t>(src->size()) : 0;
      for (int32_t i = 0; i < n; ++i) {
        const int64_t t = pos + i;
        const double v = t < length ? (*src)[static_cast<size_t>(t)] : 0.0;
        set(c, i, v);
      }
    }
  }
  double get(int32_t c, int32_t i) const {
    const size_t at = static_cast<size_t>(c) * static_cast<size_t>(m_frames) + static_cast<size_t>(i);
    return m_format == CSampleFormat::float64 ? m_f64[at] : static_cast<double>(m_f32[at]);
  }

 private:
  void set(int32_t c, int32_t i, double v) {
    const size_t at = static_cast<size_t>(c) * static_cast<size_t>(m_frames) + static_cast<size_t>(i);
    if (m_format == CSampleFormat::float64)
      m_f64[at] = v;
    else
      m_f32[at] = static_cast<float>(v);
  }

  CSampleFormat m_format = CSampleFormat::float32;
  int32_t m_frames = 0;
  std::vector<float> m_f32;
  std::vector<double> m_f64;
  std::vector<void*> m_ptrs;
};

}  // namespace

CError* renderAudio(CPluginInstance& plugin, const CAudioData& input, const CRenderJob& job, CAudioData& output) {
  output = CAudioData();
  CProcessSetup setup = job.setup;
  setup.sampleRate = input.sampleRate;
  if (plugin.isActive()) plugin.deactivate();
  if (CError* err = plugin.setup(setup)) return BVK_PASS(err);
  if (CError* err = plugin.activate()) return BVK_PASS(err);

  const CBusLayout& layout = plugin.busLayout();
  const int64_t latency = job.compensateLatency ? static_cast<int64_t>(plugin.latencySamples()) : 0;
  const int64_t outFrames = input.frames() + std::max<int64_t>(job.tailFrames, 0);
  const int64_t total = outFrames + latency;

  std::vector<CAutomationPoint> automation = job.automation;
  std::stable_sort(automation.begin(), automation.end(),
                   [](const CAutomationPoint& a, const CAutomationPoint& b) { return a.position < b.position; });

  CBlockBuffers in, out, side;
  in.prepare(channelCount(layout.input), setup.maxBlockSize, setup.format);
  out.prepare(channelCount(layout.output), setup.maxBlockSize, setup.format);
  side.prepare(channelCount(layout.sidechain), setup.maxBlockSize, setup.format);
  output.sampleRate = input.sampleRate;
  output.resize(out.channels(), outFrames);

  std::vector<CParamEvent> events;
  size_t next = 0;
  CError* err = nullptr;
  for (int64_t pos = 0; pos < total; pos += setup.maxBlockSize) {
    const int32_t n = static_cast<int32_t>(std::min<int64_t>(setup.maxBlockSize, total - pos));
    in.fill(&input, pos, n);
    if (layout.sidechain) side.fill(job.sidechain, pos, n);
    // The block's points, at their offsets within it (points before the start, at 0).
    events.clear();
    while (next < automation.size() && automation[next].position < pos + n) {
      const CAutomationPoint& p = automation[next++];
      events.push_back({p.id, static_cast<int32_t>(std::max<int64_t>(p.position - pos, 0)), p.value});
    }
    CProcessBlock block;
    block.frames = n;
    block.input = in.pointers();
    block.output = out.pointers();
    block.sidechain = layout.sidechain ? side.pointers() : nullptr;
    block.events = events.data();
    block.eventCount = static_cast<int32_t>(events.size());
    block.tempo = job.tempo;
    block.position = pos;
    if ((err = plugin.process(block))) break;
    for (int32_t c = 0; c < out.channels(); ++c) {
      std::vector<double>& dst = output.channels[static_cast<size_t>(c)];
      for (int32_t i = 0; i < n; ++i) {
        const int64_t t = pos + i - latency;
        if (t >= 0 && t < outFrames) dst[static_cast<size_t>(t)] = out.get(c, i);
      }
    }
    if (job.progress) job.progress(std::min<int64_t>(pos + n, total), total);
  }
  plugin.deactivate();
  return err ? BVK_PASS(err) : nullptr;
}

}  // namespace bvk::host
