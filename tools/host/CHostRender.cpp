#include "tools/host/CHostRender.h"

#include <algorithm>
#include <memory>

#include "Core/System/CError.h"

namespace bvk::host {

namespace {

// A source's samples for the block being rendered: what it gives, zeros past its end.
class CSourceBlock {
 public:
  CSourceBlock(CAudioSource* source, int32_t frames) : m_source(source) {
    const int32_t channels = source ? source->channelCount() : 0;
    m_data.assign(static_cast<size_t>(channels) * static_cast<size_t>(frames), 0.0);
    for (int32_t c = 0; c < channels; ++c)
      m_ptrs.push_back(&m_data[static_cast<size_t>(c) * static_cast<size_t>(frames)]);
  }
  // Reads n frames; got: the frames the source gave (n until it ends).
  [[nodiscard]] CError* read(int32_t n, int32_t& got) {
    got = 0;
    if (m_source && !m_ended)
      if (CError* err = m_source->read(m_ptrs.data(), n, got)) return BVK_PASS(err);
    if (got < n) m_ended = true;
    for (double* p : m_ptrs) std::fill(p + got, p + n, 0.0);
    return nullptr;
  }
  // The samples for channel c of a bus: a mono source's one channel for every channel.
  const double* channel(int32_t c) const {
    if (m_ptrs.empty()) return nullptr;
    if (m_ptrs.size() == 1) return m_ptrs[0];
    return c < static_cast<int32_t>(m_ptrs.size()) ? m_ptrs[static_cast<size_t>(c)] : nullptr;
  }

 private:
  CAudioSource* m_source;
  std::vector<double> m_data;
  std::vector<double*> m_ptrs;
  bool m_ended = false;
};

// A signal in memory written from its start on.
class CAudioDataSink : public CAudioSink {
 public:
  explicit CAudioDataSink(CAudioData& data) : m_data(data) {}
  [[nodiscard]] CError* write(const double* const* channels, int32_t frames) override {
    const int64_t room = m_data.frames() - m_pos;
    if (frames > room)
      return BVK_ERR(nullptr, "@bvkstr_renderAudio_Overrun The render gave more than its %1 frames.",
                     CString::fromInt64(m_data.frames()));
    for (int32_t c = 0; c < m_data.channelCount(); ++c)
      std::copy_n(channels[c], frames, m_data.channels[static_cast<size_t>(c)].begin() + m_pos);
    m_pos += frames;
    return nullptr;
  }

 private:
  CAudioData& m_data;
  int64_t m_pos = 0;
};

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

  // Fills every channel with n samples of the block (a mono block feeds every channel;
  // a channel the block does not have, or no block, is silent).
  void fill(const CSourceBlock* block, int32_t n) {
    for (int32_t c = 0; c < channels(); ++c) {
      const double* src = block ? block->channel(c) : nullptr;
      for (int32_t i = 0; i < n; ++i) set(c, i, src ? src[i] : 0.0);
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

[[nodiscard]] CError* renderAudio(CPluginInstance& plugin, const CAudioData& input, const CRenderJob& job, CAudioData& output) {
  output = CAudioData();
  output.sampleRate = input.sampleRate;
  output.resize(channelCount(plugin.busLayout().output), input.frames() + std::max<int64_t>(job.tailFrames, 0));
  CAudioDataSource source(input);
  CAudioDataSink sink(output);
  CRenderJob streamed = job;
  std::unique_ptr<CAudioDataSource> side;
  if (job.sidechain) {
    side = std::make_unique<CAudioDataSource>(*job.sidechain);
    streamed.sidechainSource = side.get();
  }
  int64_t inFrames = 0, outFrames = 0;
  if (CError* err = renderStream(plugin, source, input.frames(), streamed, sink, inFrames, outFrames)) {
    output = CAudioData();
    return BVK_PASS(err);
  }
  return nullptr;
}

[[nodiscard]] CError* renderStream(CPluginInstance& plugin, CAudioSource& input, int64_t expectedFrames, const CRenderJob& job,
                     CAudioSink& output, int64_t& inputFrames, int64_t& outputFrames) {
  inputFrames = outputFrames = 0;
  CProcessSetup setup = job.setup;
  setup.sampleRate = input.sampleRate();
  if (plugin.isActive()) plugin.deactivate();
  if (CError* err = plugin.setup(setup)) return BVK_PASS(err);
  if (CError* err = plugin.activate()) return BVK_PASS(err);

  const CBusLayout& layout = plugin.busLayout();
  const int64_t latency = job.compensateLatency ? static_cast<int64_t>(plugin.latencySamples()) : 0;
  const int64_t tail = std::max<int64_t>(job.tailFrames, 0);

  std::vector<CAutomationPoint> automation = job.automation;
  std::stable_sort(automation.begin(), automation.end(),
                   [](const CAutomationPoint& a, const CAutomationPoint& b) { return a.position < b.position; });

  const int32_t block = setup.maxBlockSize;
  CBlockBuffers in, out, side;
  in.prepare(channelCount(layout.input), block, setup.format);
  out.prepare(channelCount(layout.output), block, setup.format);
  side.prepare(channelCount(layout.sidechain), block, setup.format);
  CSourceBlock inBlock(&input, block);
  CSourceBlock sideBlock(layout.sidechain ? job.sidechainSource : nullptr, block);
  std::vector<double> outData(static_cast<size_t>(out.channels()) * static_cast<size_t>(block));
  std::vector<double*> outPtrs;
  for (int32_t c = 0; c < out.channels(); ++c) outPtrs.push_back(&outData[static_cast<size_t>(c) * static_cast<size_t>(block)]);

  std::vector<CParamEvent> events;
  size_t next = 0;
  CError* err = nullptr;
  // The input's end is known once a read gives less than a block; the blocks then go
  // on through the tail and the latency (the last one cut to fit).
  int64_t inputEnd = -1;
  for (int64_t pos = 0;;) {
    int32_t got = 0;
    if ((err = inBlock.read(block, got))) break;
    if (inputEnd < 0 && got < block) inputEnd = pos + got;
    const int64_t total = (inputEnd >= 0 ? inputEnd : std::max(expectedFrames, pos + block)) + tail + latency;
    if (pos >= total) break;
    const int32_t n = static_cast<int32_t>(std::min<int64_t>(block, total - pos));
    in.fill(&inBlock, n);
    if (layout.sidechain) {
      if ((err = sideBlock.read(n, got))) break;
      side.fill(&sideBlock, n);
    }
    // The block's points, at their offsets within it (points before the start, at 0).
    events.clear();
    while (next < automation.size() && automation[next].position < pos + n) {
      const CAutomationPoint& p = automation[next++];
      events.push_back({p.id, static_cast<int32_t>(std::max<int64_t>(p.position - pos, 0)), p.value});
    }
    CProcessBlock pb;
    pb.frames = n;
    pb.input = in.pointers();
    pb.output = out.pointers();
    pb.sidechain = layout.sidechain ? side.pointers() : nullptr;
    pb.events = events.data();
    pb.eventCount = static_cast<int32_t>(events.size());
    pb.tempo = job.tempo;
    pb.position = pos;
    if ((err = plugin.process(pb))) break;
    // Output sample t is the block's sample t + latency; the first latency samples go.
    const int32_t from = static_cast<int32_t>(std::clamp<int64_t>(latency - pos, 0, n));
    if (from < n) {
      for (int32_t c = 0; c < out.channels(); ++c)
        for (int32_t i = from; i < n; ++i) outPtrs[static_cast<size_t>(c)][i - from] = out.get(c, i);
      if ((err = output.write(outPtrs.data(), n - from))) break;
      outputFrames += n - from;
    }
    pos += n;
    if (job.progress) job.progress(pos, std::max(total, pos));
  }
  inputFrames = std::max<int64_t>(inputEnd, 0);
  plugin.deactivate();
  return err ? BVK_PASS(err) : nullptr;
}

}  // namespace bvk::host
