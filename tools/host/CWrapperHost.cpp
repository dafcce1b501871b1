#include "tools/host/CWrapperHost.h"

#include <strings.h>

#include <algorithm>
#include <mutex>

#include "Audio/Blocks/CAudioEnv.h"
#include "Audio/Params/CAudioExtParam.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Plugin/CAudioWrapper.h"
#include "Audio/Processes/CModNode.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/CWriteSeqBuffer.h"
#include "Core/System/CError.h"
#include "Platform/CSpinLock.h"
#include "tools/host/CHostSupport.h"

namespace bvk::host {

namespace {

// The wrapper with the host adapter's side: what it reports goes into the instance's
// records (edits under a mutex, as the plug-in may report from any thread).
class CHostedWrapper : public CAudioWrapper {
 public:
  void onExtParamChanged(uint32_t hostIndex, double normalized) override {
    std::lock_guard<std::mutex> guard(mutex);
    edits.push_back(CHostEdit{CHostEdit::perform, hostIndex, normalized});
  }
  void onProgramChange(const CUpdateInfo*) override { ++notices.programChanges; }
  void beginHostEdit(uint32_t hostIndex) override {
    std::lock_guard<std::mutex> guard(mutex);
    edits.push_back(CHostEdit{CHostEdit::begin, hostIndex, 0.0});
  }
  void endHostEdit(uint32_t hostIndex) override {
    std::lock_guard<std::mutex> guard(mutex);
    edits.push_back(CHostEdit{CHostEdit::end, hostIndex, 0.0});
  }
  bool requestWindowResize(int32_t, int32_t) override {
    ++notices.resizeRequests;
    return true;
  }
  // Recorded, then passed on to the instance's editors as a host adapter does (so that
  // an editor's edit gestures reach the host).
  void notifyEditors(CEditorNotice notice) override {
    if (notices.editorNotices.size() < notices.editorNotices.capacity())
      notices.editorNotices.push_back(static_cast<int32_t>(notice));
    CAudioWrapper::notifyEditors(notice);
  }
  void onLatencyChanged() override {
    CAudioWrapper::onLatencyChanged();
    ++notices.latencyChanges;
    latencyChanged = true;
  }

  std::mutex mutex;
  std::vector<CHostEdit> edits;
  CWrapperInstance::CNotices notices;
  bool latencyChanged = false;
};

class CWrapperInstanceImpl final : public CWrapperInstance {
 public:
  CWrapperInstanceImpl() { m_wrapper.notices.editorNotices.reserve(4096); }
  ~CWrapperInstanceImpl() override { deactivate(); }

  [[nodiscard]] CError* open() {
    if (CError* err = m_wrapper.init()) return BVK_PASS(err);
    m_wrapper.postInit();
    m_name = utf8String(m_wrapper.appName);
    char id[9];
    for (int i = 0; i < 8; ++i) id[i] = "0123456789ABCDEF"[(m_wrapper.pluginCode >> (28 - 4 * i)) & 15];
    id[8] = 0;
    m_classId = std::string(24, '0') + id;
    m_layout.sidechain = 0;
    m_wrapper.setHostSidechainActive(false);
    return nullptr;
  }

  const std::string& name() const override { return m_name; }
  const std::string& classId() const override { return m_classId; }

  [[nodiscard]] CError* setBusLayout(CBusLayout& layout, bool* accepted) override {
    if (m_active) return BVK_ERR(nullptr, "@bvkstr_CWrapperInstance_setBusLayout_Active The bus layout cannot change while active.");
    const CBusLayout asked = layout;
    const auto fits = [](uint64_t a) { return channelCount(a) >= 1 && channelCount(a) <= 16; };
    if (fits(layout.input)) m_layout.input = layout.input;
    if (fits(layout.output)) m_layout.output = layout.output;
    m_layout.sidechain = m_wrapper.useSidechain && fits(layout.sidechain) ? layout.sidechain : 0;
    // A side-chain bus in the layout is one the host feeds.
    m_wrapper.setHostSidechainActive(m_layout.sidechain != 0);
    layout = m_layout;
    // As a VST 3 host's bus arrangement does: the speakers' names reach the wrapper,
    // which rewrites the default routing for them (the description's own routes two
    // channels: without the names the others of a wider layout stay silent). The
    // stereo default keeps the description's routing as it is.
    if (m_layout.input != speakers::stereo)
      setChannelNames(speakerNames(m_layout.input), speakerNames(m_layout.sidechain));
    if (accepted)
      *accepted = asked.input == layout.input && asked.output == layout.output && asked.sidechain == layout.sidechain;
    return nullptr;
  }
  const CBusLayout& busLayout() const override { return m_layout; }
  bool hasSidechainInput() const override { return m_wrapper.useSidechain; }

  [[nodiscard]] CError* setup(const CProcessSetup& setup) override {
    if (m_active) return BVK_ERR(nullptr, "@bvkstr_CWrapperInstance_setup_Active The instance cannot be set up while active.");
    if (!(setup.sampleRate >= minHostSampleRate && setup.sampleRate <= maxHostSampleRate))
      return BVK_ERR(nullptr, "@bvkstr_CWrapperInstance_setup_Rate Unsupported sample rate %1 Hz.",
                     CString::fromInt(static_cast<int32_t>(setup.sampleRate)));
    if (setup.maxBlockSize < 1 || setup.maxBlockSize > maxHostBlock)
      return BVK_ERR(nullptr, "@bvkstr_CWrapperInstance_setup_Block Block size %1 is outside 1 to %2.",
                     CString::fromInt(setup.maxBlockSize), CString::fromInt(maxHostBlock));
    m_setup = setup;
    // The set-up sequence of a host adapter.
    m_wrapper.stopProcessing();
    m_wrapper.setSampleRate(setup.sampleRate);
    m_wrapper.setOffline(setup.offline);
    // The graph is built for the bus layout by the activation, not in the first block.
    const uint32_t sides = static_cast<uint32_t>(channelCount(m_layout.sidechain));
    if (m_wrapper.setChannelCounts(static_cast<uint32_t>(channelCount(m_layout.input)) + sides,
                                   static_cast<uint32_t>(channelCount(m_layout.output)), sides))
      m_wrapper.updateRoutingNames(true, CParamUpdateContext());
    const int32_t params = std::max(paramCount(), 1);
    m_wrapper.reserveHostEvents(4 * setup.maxBlockSize + params + 8);
    m_pending.reserve(static_cast<size_t>(params) + 8);
    return nullptr;
  }
  const CProcessSetup& processSetup() const override { return m_setup; }

  [[nodiscard]] CError* activate() override {
    if (m_active) return nullptr;
    m_wrapper.startProcessing();
    m_active = true;
    return nullptr;
  }
  void deactivate() override {
    if (!m_active) return;
    m_wrapper.stopProcessing();
    m_active = false;
  }
  bool isActive() const override { return m_active; }

  [[nodiscard]] CError* process(const CProcessBlock& block) override {
    if (!m_active) return BVK_ERR(nullptr, "@bvkstr_CWrapperInstance_process_Inactive The instance is not active.");
    if (block.frames < 0 || block.frames > m_setup.maxBlockSize)
      return BVK_ERR(nullptr, "@bvkstr_CWrapperInstance_process_Frames Block of %1 samples outside 0 to %2.",
                     CString::fromInt(block.frames), CString::fromInt(m_setup.maxBlockSize));
    for (int32_t i = 0; i < block.eventCount; ++i) {
      const CParamEvent& e = block.events[i];
      if (e.offset < 0 || (e.offset >= block.frames && !(block.frames == 0 && e.offset == 0)))
        return BVK_ERR(nullptr, "@bvkstr_CWrapperInstance_process_Event Parameter event %1 at offset %2 is outside the block.",
                       CString::fromInt(i), CString::fromInt(e.offset));
    }
    CAudioWrapper& w = m_wrapper;
    // Host facts of the block.
    w.setOffline(m_setup.offline);
    w.setHostTempo(block.tempo);
    w.setHostRecording(false);
    for (const CParamEvent& e : m_pending)
      w.queueHostEvent(CAudioHostEvent{0, CAudioHostEvent::kindParam, static_cast<int32_t>(e.id), e.value});
    m_pending.clear();
    for (int32_t i = 0; i < block.eventCount; ++i) {
      const CParamEvent& e = block.events[i];
      w.queueHostEvent(CAudioHostEvent{static_cast<uint32_t>(e.offset), CAudioHostEvent::kindParam,
                                       static_cast<int32_t>(e.id), e.value});
    }
    // Channel counts and formats.
    const uint32_t inputs = static_cast<uint32_t>(channelCount(m_layout.input));
    const uint32_t sides = static_cast<uint32_t>(channelCount(m_layout.sidechain));
    const uint32_t outputs = static_cast<uint32_t>(channelCount(m_layout.output));
    w.setChannelCounts(inputs + sides, outputs, sides);
    const bool is64 = m_setup.format == CSampleFormat::float64;
    w.mainIn64 = w.out64 = w.sidechain64 = is64;
    w.mainInInterleaved = w.outInterleaved = w.sidechainInterleaved = false;
    w.sidechainBuffers = block.sidechain;
    if (w.output) {
      w.output->is64BitOutput = is64 ? 1 : 0;
      w.output->isInterleavedOutput = 0;
      w.output->hostChannelCount = static_cast<int32_t>(outputs);
    }
    bool changed = false;
    {
      CSpinLockGuard guard(w.env->spinLock);
      changed = w.channelConfigChanged;
    }
    if (changed) {
      w.applyChannelConfig();
      w.updateRoutingNames(true, CParamUpdateContext());
    }
    w.processBlock(block.input, block.output, block.frames);
    ++m_stats.calls;
    m_stats.frames += static_cast<uint64_t>(block.frames);
    if (m_mainLoopAfterProcess) runMainLoop();
    return nullptr;
  }
  const std::vector<CParamEvent>& processOutputs() const override { return m_outputs; }
  const CProcessStats& processStats() const override { return m_stats; }
  void resetProcessStats() override { m_stats = CProcessStats(); }

  int32_t paramCount() const override { return m_wrapper.extParams ? m_wrapper.extParams->getCount() : 0; }
  bool paramInfo(int32_t index, CParamInfo& info) const override {
    CAudioExtParam* ext = extParam(static_cast<uint32_t>(index));
    if (!ext || index < 0) return false;
    info = CParamInfo();
    info.id = static_cast<uint32_t>(index);
    info.title = utf8String(ext->name);
    info.units = utf8String(ext->getLabel());
    info.defaultValue = ext->getDefaultNormalized();
    info.automatable = true;
    return true;
  }
  bool findParam(const char* name, uint32_t& id) const override {
    const std::string wanted(name ? name : "");
    for (int32_t i = 0; i < paramCount(); ++i)
      if (utf8String(extParam(static_cast<uint32_t>(i))->name) == wanted) return id = static_cast<uint32_t>(i), true;
    for (int32_t i = 0; i < paramCount(); ++i)
      if (strcasecmp(utf8String(extParam(static_cast<uint32_t>(i))->name).c_str(), wanted.c_str()) == 0)
        return id = static_cast<uint32_t>(i), true;
    bool ok = false;
    const int32_t n = CString::toInt(CString::fromUtf8(wanted.c_str()), 0, &ok);
    if (ok && n >= 0 && n < paramCount()) return id = static_cast<uint32_t>(n), true;
    return false;
  }
  double paramValue(uint32_t id) const override {
    for (auto it = m_pending.rbegin(); it != m_pending.rend(); ++it)
      if (it->id == id) return it->value;
    CAudioExtParam* ext = extParam(id);
    return ext ? ext->getNormalized() : 0.0;
  }
  [[nodiscard]] CError* setParam(uint32_t id, double normalised) override {
    if (!extParam(id))
      return BVK_ERR(nullptr, "@bvkstr_CWrapperInstance_setParam_Id No parameter has the id %1.",
                     CString::fromInt64(id));
    m_pending.push_back(CParamEvent{id, 0, std::min(1.0, std::max(0.0, normalised))});
    return nullptr;
  }
  bool paramText(uint32_t id, double normalised, std::string& text) const override {
    CAudioExtParam* ext = extParam(id);
    if (!ext) return false;
    text = utf8String(ext->getValueTextOf(normalised));
    return true;
  }
  bool parseParamText(uint32_t id, const char* text, double& normalised) const override {
    CAudioExtParam* ext = extParam(id);
    if (!ext || !text) return false;
    bool read = false;
    const double v = ext->parseValueText(CString::fromUtf8(text), &read);
    if (read) normalised = v;
    return read;
  }

  [[nodiscard]] CError* saveState(CPluginState& state) override {
    CWriteSeqBuffer buffer;
    if (CError* err = m_wrapper.writeState(buffer)) return BVK_PASS(err);
    CByteArray bytes;
    buffer.moveTo(bytes);
    state.component.assign(bytes.data, bytes.data + bytes.size);
    state.controller.clear();
    return nullptr;
  }
  [[nodiscard]] CError* loadState(const CPluginState& state) override {
    CMemoryReader reader(state.component.data(), static_cast<int32_t>(state.component.size()));
    if (CError* err = m_wrapper.readState(reader)) return BVK_PASS(err);
    return nullptr;
  }

  uint32_t latencySamples() override {
    m_wrapper.onLatencyQueried();
    return m_wrapper.env ? m_wrapper.env->latency.load() : 0;
  }
  uint32_t tailSamples() override { return m_wrapper.getTailSamples(); }
  bool takeLatencyChanged() override {
    const bool changed = m_wrapper.latencyChanged;
    m_wrapper.latencyChanged = false;
    return changed;
  }
  std::vector<CHostEdit> takeEdits() override {
    std::lock_guard<std::mutex> guard(m_wrapper.mutex);
    std::vector<CHostEdit> out;
    out.swap(m_wrapper.edits);
    return out;
  }

  CAudioWrapper& wrapper() override { return m_wrapper; }
  const CNotices& notices() const override { return m_wrapper.notices; }
  void setChannelNames(const std::vector<std::string>& inputs, const std::vector<std::string>& sidechains) override {
    CStringArray in, sc;
    for (const std::string& s : inputs) in.addCopy(CString::fromUtf8(s.c_str()));
    for (const std::string& s : sidechains) sc.addCopy(CString::fromUtf8(s.c_str()));
    m_wrapper.setHostChannelNames(in, sc);
  }
  void setTrackName(const std::string& name) override { m_wrapper.setHostChannelName(CString::fromUtf8(name.c_str())); }
  void setMainLoopAfterProcess(bool on) override { m_mainLoopAfterProcess = on; }
  // The main loop's share: values the audio thread wrote reach the editor side.
  void runMainLoop() override {
    if (m_wrapper.collector) m_wrapper.collector->flushDeferredWrites();
  }

 private:
  CAudioExtParam* extParam(uint32_t id) const {
    return m_wrapper.extParams ? m_wrapper.extParams->getParam(static_cast<int32_t>(id)) : nullptr;
  }

  CHostedWrapper m_wrapper;
  std::string m_name;
  std::string m_classId;
  CBusLayout m_layout;
  CProcessSetup m_setup;
  bool m_active = false;
  bool m_mainLoopAfterProcess = true;
  std::vector<CParamEvent> m_pending;
  std::vector<CParamEvent> m_outputs;
  CProcessStats m_stats;
};

}  // namespace

[[nodiscard]] CError* openWrapperPlugin(std::unique_ptr<CWrapperInstance>& instance) {
  auto made = std::make_unique<CWrapperInstanceImpl>();
  if (CError* err = made->open()) return BVK_PASS(err);
  instance = std::move(made);
  return nullptr;
}

}  // namespace bvk::host
