#include "tools/host/CVst3Host.h"

#include <dlfcn.h>
#include <limits.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <map>
#include <mutex>

#include "Audio/VST/ISettingsNotices.h"
#include "Core/System/CError.h"
#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivstmessage.h"
#include "pluginterfaces/vst/ivstprocesscontext.h"
#include "public.sdk/source/common/memorystream.h"
#include "tools/host/CHostSupport.h"
#include "tools/host/CVst3HostContext.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace bvk::host {

namespace {

#if defined(__x86_64__)
constexpr const char* moduleArch = "x86_64-linux";
#elif defined(__aarch64__)
constexpr const char* moduleArch = "aarch64-linux";
#elif defined(__i386__)
constexpr const char* moduleArch = "i386-linux";
#else
constexpr const char* moduleArch = "unknown-linux";
#endif

using ModuleEntryFunc = bool (*)(void*);
using ModuleExitFunc = bool (*)();
using GetFactoryFunc = IPluginFactory* (*)();

CString text(const std::string& s) { return CString::fromUtf8(s.c_str()); }
CString resultText(tresult r) { return CString::fromInt(static_cast<int32_t>(r)); }

bool succeeded(tresult r) { return r == kResultOk || r == kResultTrue; }

std::string classIdText(const TUID cid) {
  char8 buf[33] = {};
  FUID::fromTUID(cid).toString(buf);
  return std::string(buf);
}

// Releases an interface pointer and clears it.
template <class T>
void releaseAndClear(T*& p) {
  if (p) p->release();
  p = nullptr;
}

// ---- module ------------------------------------------------------------------------------

// One loaded module with its factory; shared by the instances made from it.
class CVst3Module {
 public:
  [[nodiscard]] static CError* load(const char* bundle, std::shared_ptr<CVst3Module>& out);
  ~CVst3Module();
  CVst3Module(const CVst3Module&) = delete;
  CVst3Module& operator=(const CVst3Module&) = delete;

  IPluginFactory* factory() const { return m_factory; }
  FUnknown* hostContext() { return &m_host; }
  std::vector<CVst3ClassInfo> classes() const;

 private:
  CVst3Module() = default;

  std::string m_path;
  void* m_handle = nullptr;
  ModuleExitFunc m_exit = nullptr;
  IPluginFactory* m_factory = nullptr;
  CHostApplicationVST m_host;  // the factory's host context
};

// Modules by resolved file path, while in use (expired entries are dropped by the next
// load).
std::mutex moduleRegistryMutex;
std::map<std::string, std::weak_ptr<CVst3Module>>& moduleRegistry() {
  static std::map<std::string, std::weak_ptr<CVst3Module>> registry;
  return registry;
}

CError* CVst3Module::load(const char* bundle, std::shared_ptr<CVst3Module>& out) {
  out.reset();
  if (!bundle || !*bundle) return BVK_ERR(nullptr, "@bvkstr_CVst3Module_load_NoPath No plug-in given.");
  // An absolute, resolved path: dlopen never searches the library folders for it.
  char resolved[PATH_MAX];
  const std::string module = vst3ModulePath(bundle);
  if (!realpath(module.c_str(), resolved))
    return BVK_ERR(nullptr, "@bvkstr_CVst3Module_load_Missing No plug-in module at %1.", text(module));
  struct stat st {};
  if (stat(resolved, &st) != 0 || !S_ISREG(st.st_mode))
    return BVK_ERR(nullptr, "@bvkstr_CVst3Module_load_NotFile The plug-in module %1 is not a file.", text(resolved));

  // The registry lock is held through the loading, so that one path is loaded once;
  // the module objects never take it (a failed load is destroyed under it).
  std::lock_guard<std::mutex> guard(moduleRegistryMutex);
  auto& registry = moduleRegistry();
  for (auto it = registry.begin(); it != registry.end();) it = it->second.expired() ? registry.erase(it) : std::next(it);
  auto found = registry.find(resolved);
  if (found != registry.end()) {
    out = found->second.lock();
    if (out) return nullptr;
  }

  std::shared_ptr<CVst3Module> m(new CVst3Module());
  m->m_path = resolved;
  dlerror();
  m->m_handle = dlopen(resolved, RTLD_NOW | RTLD_LOCAL);
  if (!m->m_handle) {
    const char* why = dlerror();
    return BVK_ERR(nullptr, "@bvkstr_CVst3Module_load_Open Cannot load %1: %2", text(resolved),
                   CString::fromUtf8(why ? why : "unknown error"));
  }
  auto entry = reinterpret_cast<ModuleEntryFunc>(dlsym(m->m_handle, "ModuleEntry"));
  auto getFactory = reinterpret_cast<GetFactoryFunc>(dlsym(m->m_handle, "GetPluginFactory"));
  m->m_exit = reinterpret_cast<ModuleExitFunc>(dlsym(m->m_handle, "ModuleExit"));
  if (!getFactory) {
    m->m_exit = nullptr;
    return BVK_ERR(nullptr, "@bvkstr_CVst3Module_load_NotVst3 %1 is not a VST 3 module (no GetPluginFactory).",
                   text(resolved));
  }
  if (entry && !entry(m->m_handle)) {
    m->m_exit = nullptr;
    return BVK_ERR(nullptr, "@bvkstr_CVst3Module_load_Entry The module %1 refused to start.", text(resolved));
  }
  m->m_factory = getFactory();
  if (!m->m_factory)
    return BVK_ERR(nullptr, "@bvkstr_CVst3Module_load_Factory The module %1 has no class factory.", text(resolved));
  FUnknownPtr<IPluginFactory3> f3(m->m_factory);
  if (f3) f3->setHostContext(&m->m_host);
  registry[resolved] = m;
  out = std::move(m);
  return nullptr;
}

CVst3Module::~CVst3Module() {
  releaseAndClear(m_factory);
  if (m_handle) {
    if (m_exit) m_exit();
    dlclose(m_handle);
  }
}

std::vector<CVst3ClassInfo> CVst3Module::classes() const {
  std::vector<CVst3ClassInfo> list;
  FUnknownPtr<IPluginFactory2> f2(m_factory);
  const int32 count = m_factory->countClasses();
  for (int32 i = 0; i < count; ++i) {
    CVst3ClassInfo info;
    PClassInfo2 ci2;
    PClassInfo ci;
    if (f2 && f2->getClassInfo2(i, &ci2) == kResultOk) {
      info.name = ci2.name;
      info.category = ci2.category;
      info.subCategories = ci2.subCategories;
      info.vendor = ci2.vendor;
      info.version = ci2.version;
      info.sdkVersion = ci2.sdkVersion;
      info.classId = classIdText(ci2.cid);
    } else if (m_factory->getClassInfo(i, &ci) == kResultOk) {
      info.name = ci.name;
      info.category = ci.category;
      info.classId = classIdText(ci.cid);
    } else {
      continue;
    }
    list.push_back(std::move(info));
  }
  return list;
}

// ---- instance ----------------------------------------------------------------------------

class CVst3Instance final : public CPluginInstance {
 public:
  CVst3Instance(std::shared_ptr<CVst3Module> module, const CVst3ClassInfo& info)
      : m_module(std::move(module)), m_name(info.name), m_classId(info.classId) {}
  ~CVst3Instance() override;

  [[nodiscard]] CError* create(const TUID cid);

  const std::string& name() const override { return m_name; }
  const std::string& classId() const override { return m_classId; }

  [[nodiscard]] CError* setBusLayout(CBusLayout& layout, bool* accepted) override;
  const CBusLayout& busLayout() const override { return m_layout; }
  bool hasSidechainInput() const override { return m_auxInput >= 0; }

  [[nodiscard]] CError* setup(const CProcessSetup& setup) override;
  const CProcessSetup& processSetup() const override { return m_setup; }
  [[nodiscard]] CError* activate() override;
  void deactivate() override;
  bool isActive() const override { return m_active; }
  [[nodiscard]] CError* process(const CProcessBlock& block) override;
  const std::vector<CParamEvent>& processOutputs() const override { return m_outputs; }
  const CProcessStats& processStats() const override { return m_stats; }
  void resetProcessStats() override { m_stats = CProcessStats(); }

  int32_t paramCount() const override { return m_controller ? m_controller->getParameterCount() : 0; }
  bool paramInfo(int32_t index, CParamInfo& info) const override;
  bool findParam(const char* name, uint32_t& id) const override;
  double paramValue(uint32_t id) const override { return m_controller ? m_controller->getParamNormalized(id) : 0.0; }
  [[nodiscard]] CError* setParam(uint32_t id, double normalised) override;
  bool paramText(uint32_t id, double normalised, std::string& text) const override;
  bool parseParamText(uint32_t id, const char* text, double& normalised) const override;

  [[nodiscard]] CError* saveState(CPluginState& state) override;
  [[nodiscard]] CError* loadState(const CPluginState& state) override;

  uint32_t latencySamples() override { return m_processor->getLatencySamples(); }
  uint32_t tailSamples() override { return m_processor->getTailSamples(); }
  bool takeLatencyChanged() override;
  std::vector<CHostEdit> takeEdits() override { return m_handler.takeEdits(); }
  std::vector<std::string> takeSettingsNotices() override {
    std::vector<std::string> out;
    void* obj = nullptr;
    if (!m_component || m_component->queryInterface(bvk::ISettingsNotices::iid, &obj) != kResultOk || !obj) return out;
    auto* notices = static_cast<bvk::ISettingsNotices*>(obj);
    std::vector<char8> text(16384);
    while (notices->takeSettingsNotice(text.data(), static_cast<int32>(text.size())) == kResultTrue)
      out.emplace_back(text.data());
    notices->release();
    return out;
  }
  std::vector<CProgramListChange> takeProgramListChanges() override { return m_handler.takeProgramListChanges(); }
  [[nodiscard]] CError* createEditorView(void*& view) override {
    IPlugView* plugView = m_controller ? m_controller->createView(ViewType::kEditor) : nullptr;
    view = plugView;
    if (!plugView)
      return BVK_ERR(nullptr, "@bvkstr_CVst3Instance_openEditor_NoView %1 has no editor.", text(m_name));
    return nullptr;
  }

  [[nodiscard]] CError* dawActivateBus(bool input, int32_t index, bool active) override;
  [[nodiscard]] CError* dawSetArrangements(const std::vector<uint64_t>& inputs, const std::vector<uint64_t>& outputs,
                             bool& accepted) override;
  [[nodiscard]] CError* dawArrangements(std::vector<uint64_t>& inputs, std::vector<uint64_t>& outputs) override;
  [[nodiscard]] CError* dawSetActive(bool active) override;
  [[nodiscard]] CError* dawSetProcessing(bool processing) override;
  [[nodiscard]] CError* dawSetup(const CProcessSetup& setup) override;
  [[nodiscard]] CError* dawProcess(const CDawBlock& block) override;

 private:
  struct CBus {
    SpeakerArrangement arrangement = 0;
    bool active = false;
    std::vector<void*> channels;  // the block's channel pointers
  };

  bool hasParam(uint32_t id) const;
  void readArrangements();
  void prepareBuses();
  // Channel pointers of a bus: the caller's, or silence / scratch memory.
  void bindBus(CBus& bus, AudioBusBuffers& buffers, const void* const* given, bool output, int32_t frames,
               size_t& scratchNext);
  // The block's events checked; false (with err) when one is out of order or outside it.
  [[nodiscard]] CError* checkBlock(const CProcessBlock& block) const;
  // The rest of a process call once data's buses are set: the parameter changes, the
  // context, the call itself and its statistics.
  [[nodiscard]] CError* runProcess(ProcessData& data, const CProcessBlock& block);

  // Declared first, destroyed last: the module outlives every interface of it.
  std::shared_ptr<CVst3Module> m_module;
  CHostApplicationVST m_host;
  CComponentHandlerVST m_handler;
  CParamChangesVST m_inputChanges;
  CParamChangesVST m_outputChanges;
  CEventListVST m_inputEvents;
  CEventListVST m_outputEvents;

  std::string m_name;
  std::string m_classId;
  IComponent* m_component = nullptr;
  IAudioProcessor* m_processor = nullptr;
  IEditController* m_controller = nullptr;
  bool m_separateController = false;
  bool m_componentInitialized = false;
  bool m_controllerInitialized = false;
  IConnectionPoint* m_componentPoint = nullptr;
  IConnectionPoint* m_controllerPoint = nullptr;

  std::vector<CBus> m_inputs;
  std::vector<CBus> m_outputsBuses;
  std::vector<AudioBusBuffers> m_inputBuffers;
  std::vector<AudioBusBuffers> m_outputBuffers;
  int32_t m_auxInput = -1;
  CBusLayout m_layout;

  CProcessSetup m_setup;
  bool m_setUp = false;
  bool m_active = false;      // the component is active
  bool m_processing = false;  // the processor processes
  std::vector<double> m_silence;  // zeros for inputs without caller buffers
  std::vector<double> m_scratch;  // outputs the caller does not take
  std::vector<CParamEvent> m_blockEvents;
  std::vector<CParamEvent> m_outputs;
  CProcessStats m_stats;
  int32 m_restartFlags = 0;
};

CError* CVst3Instance::create(const TUID cid) {
  IPluginFactory* factory = m_module->factory();
  void* obj = nullptr;
  tresult r = factory->createInstance(cid, IComponent::iid, &obj);
  if (!succeeded(r) || !obj)
    return BVK_ERR(nullptr, "@bvkstr_CVst3Instance_create_Component The plug-in could not create %1 (result %2).",
                   text(m_name), resultText(r));
  m_component = static_cast<IComponent*>(obj);
  r = m_component->initialize(&m_host);
  if (!succeeded(r))
    return BVK_ERR(nullptr, "@bvkstr_CVst3Instance_create_Init %1 failed to initialise (result %2).", text(m_name),
                   resultText(r));
  m_componentInitialized = true;
  obj = nullptr;
  if (m_component->queryInterface(IAudioProcessor::iid, &obj) != kResultOk || !obj)
    return BVK_ERR(nullptr, "@bvkstr_CVst3Instance_create_Processor %1 is not an audio processor.", text(m_name));
  m_processor = static_cast<IAudioProcessor*>(obj);

  // The edit controller: the component itself, or the class it names.
  obj = nullptr;
  if (m_component->queryInterface(IEditController::iid, &obj) == kResultOk && obj) {
    m_controller = static_cast<IEditController*>(obj);
  } else {
    TUID controllerId;
    if (m_component->getControllerClassId(controllerId) == kResultOk) {
      obj = nullptr;
      r = factory->createInstance(controllerId, IEditController::iid, &obj);
      if (!succeeded(r) || !obj)
        return BVK_ERR(nullptr, "@bvkstr_CVst3Instance_create_Controller %1 names a controller class %2 that cannot be created.",
                       text(m_name), text(classIdText(controllerId)));
      m_controller = static_cast<IEditController*>(obj);
      m_separateController = true;
      r = m_controller->initialize(&m_host);
      if (!succeeded(r))
        return BVK_ERR(nullptr, "@bvkstr_CVst3Instance_create_ControllerInit The controller of %1 failed to initialise (result %2).",
                       text(m_name), resultText(r));
      m_controllerInitialized = true;
      // Component and controller talk to each other through their connection points.
      obj = nullptr;
      if (m_component->queryInterface(IConnectionPoint::iid, &obj) == kResultOk) m_componentPoint = static_cast<IConnectionPoint*>(obj);
      obj = nullptr;
      if (m_controller->queryInterface(IConnectionPoint::iid, &obj) == kResultOk) m_controllerPoint = static_cast<IConnectionPoint*>(obj);
      if (m_componentPoint && m_controllerPoint) {
        m_componentPoint->connect(m_controllerPoint);
        m_controllerPoint->connect(m_componentPoint);
      }
    }
  }
  if (m_controller) m_controller->setComponentHandler(&m_handler);

  // The controller starts from the component's state.
  if (m_separateController) {
    MemoryStream state;
    if (m_component->getState(&state) == kResultOk) {
      state.seek(0, IBStream::kIBSeekSet, nullptr);
      m_controller->setComponentState(&state);
    }
  }

  // Buses as the plug-in declares them: main buses on, others as flagged.
  const int32 inCount = m_component->getBusCount(kAudio, kInput);
  const int32 outCount = m_component->getBusCount(kAudio, kOutput);
  m_inputs.resize(static_cast<size_t>(std::max<int32>(inCount, 0)));
  m_outputsBuses.resize(static_cast<size_t>(std::max<int32>(outCount, 0)));
  for (int32 i = 0; i < inCount; ++i) {
    BusInfo info{};
    if (m_component->getBusInfo(kAudio, kInput, i, info) != kResultOk) continue;
    if (info.busType == kAux && m_auxInput < 0) m_auxInput = i;
    const bool on = i == 0 || (info.flags & BusInfo::kDefaultActive) != 0;
    m_component->activateBus(kAudio, kInput, i, on);
    m_inputs[static_cast<size_t>(i)].active = on;
  }
  for (int32 i = 0; i < outCount; ++i) {
    BusInfo info{};
    if (m_component->getBusInfo(kAudio, kOutput, i, info) != kResultOk) continue;
    const bool on = i == 0 || (info.flags & BusInfo::kDefaultActive) != 0;
    m_component->activateBus(kAudio, kOutput, i, on);
    m_outputsBuses[static_cast<size_t>(i)].active = on;
  }
  const int32 eventInputs = m_component->getBusCount(kEvent, kInput);
  for (int32 i = 0; i < eventInputs; ++i) {
    BusInfo info{};
    if (m_component->getBusInfo(kEvent, kInput, i, info) == kResultOk && (info.flags & BusInfo::kDefaultActive))
      m_component->activateBus(kEvent, kInput, i, true);
  }
  readArrangements();
  return nullptr;
}

CVst3Instance::~CVst3Instance() {
  deactivate();
  if (m_componentPoint && m_controllerPoint) {
    m_componentPoint->disconnect(m_controllerPoint);
    m_controllerPoint->disconnect(m_componentPoint);
  }
  releaseAndClear(m_componentPoint);
  releaseAndClear(m_controllerPoint);
  if (m_controller) m_controller->setComponentHandler(nullptr);
  if (m_separateController && m_controllerInitialized) m_controller->terminate();
  if (m_componentInitialized) m_component->terminate();
  releaseAndClear(m_controller);
  releaseAndClear(m_processor);
  releaseAndClear(m_component);
}

void CVst3Instance::readArrangements() {
  for (size_t i = 0; i < m_inputs.size(); ++i)
    if (m_processor->getBusArrangement(kInput, static_cast<int32>(i), m_inputs[i].arrangement) != kResultOk)
      m_inputs[i].arrangement = 0;
  for (size_t i = 0; i < m_outputsBuses.size(); ++i)
    if (m_processor->getBusArrangement(kOutput, static_cast<int32>(i), m_outputsBuses[i].arrangement) != kResultOk)
      m_outputsBuses[i].arrangement = 0;
  m_layout.input = m_inputs.empty() ? 0 : m_inputs[0].arrangement;
  m_layout.output = m_outputsBuses.empty() ? 0 : m_outputsBuses[0].arrangement;
  m_layout.sidechain = m_auxInput >= 0 && m_inputs[static_cast<size_t>(m_auxInput)].active
                           ? m_inputs[static_cast<size_t>(m_auxInput)].arrangement
                           : 0;
  prepareBuses();
}

// Pointer arrays and bus records for the current arrangements (outside processing).
void CVst3Instance::prepareBuses() {
  m_inputBuffers.assign(m_inputs.size(), AudioBusBuffers());
  m_outputBuffers.assign(m_outputsBuses.size(), AudioBusBuffers());
  for (CBus& b : m_inputs) b.channels.assign(static_cast<size_t>(channelCount(b.arrangement)), nullptr);
  int32_t outChannels = 0;
  for (CBus& b : m_outputsBuses) {
    b.channels.assign(static_cast<size_t>(channelCount(b.arrangement)), nullptr);
    outChannels += channelCount(b.arrangement);
  }
  const size_t frames = static_cast<size_t>(m_setUp ? m_setup.maxBlockSize : 0);
  m_silence.assign(frames, 0.0);
  m_scratch.assign(frames * static_cast<size_t>(outChannels), 0.0);
}

CError* CVst3Instance::setBusLayout(CBusLayout& layout, bool* accepted) {
  if (accepted) *accepted = false;
  if (m_active)
    return BVK_ERR(nullptr, "@bvkstr_CVst3Instance_setBusLayout_Active Buses cannot change while %1 is active.",
                   text(m_name));
  const CBusLayout asked = layout;
  std::vector<SpeakerArrangement> ins(m_inputs.size()), outs(m_outputsBuses.size());
  for (size_t i = 0; i < ins.size(); ++i) ins[i] = m_inputs[i].arrangement;
  for (size_t i = 0; i < outs.size(); ++i) outs[i] = m_outputsBuses[i].arrangement;
  if (!ins.empty()) ins[0] = static_cast<SpeakerArrangement>(asked.input);
  if (!outs.empty()) outs[0] = static_cast<SpeakerArrangement>(asked.output);
  if (m_auxInput >= 0 && asked.sidechain) ins[static_cast<size_t>(m_auxInput)] = static_cast<SpeakerArrangement>(asked.sidechain);
  const tresult r = m_processor->setBusArrangements(ins.empty() ? nullptr : ins.data(), static_cast<int32>(ins.size()),
                                                    outs.empty() ? nullptr : outs.data(), static_cast<int32>(outs.size()));
  if (m_auxInput >= 0) {
    const bool on = asked.sidechain != 0;
    m_component->activateBus(kAudio, kInput, m_auxInput, on);
    m_inputs[static_cast<size_t>(m_auxInput)].active = on;
  }
  // What the plug-in holds now, whatever it answered.
  readArrangements();
  layout = m_layout;
  if (accepted)
    *accepted = r == kResultTrue && layout.input == asked.input && layout.output == asked.output &&
                layout.sidechain == asked.sidechain;
  return nullptr;
}

CError* CVst3Instance::setup(const CProcessSetup& setup) {
  if (m_active)
    return BVK_ERR(nullptr, "@bvkstr_CVst3Instance_setup_Active %1 cannot be set up while active.", text(m_name));
  return dawSetup(setup);
}

CError* CVst3Instance::dawSetup(const CProcessSetup& setup) {
  if (!(setup.sampleRate >= minHostSampleRate && setup.sampleRate <= maxHostSampleRate))
    return BVK_ERR(nullptr, "@bvkstr_CVst3Instance_setup_Rate Unsupported sample rate %1 Hz.",
                   CString::fromInt(static_cast<int32_t>(setup.sampleRate)));
  if (setup.maxBlockSize < 1 || setup.maxBlockSize > maxHostBlock)
    return BVK_ERR(nullptr, "@bvkstr_CVst3Instance_setup_Block Block size %1 is outside 1 to %2.",
                   CString::fromInt(setup.maxBlockSize), CString::fromInt(maxHostBlock));
  const int32 size = setup.format == CSampleFormat::float64 ? kSample64 : kSample32;
  if (m_processor->canProcessSampleSize(size) != kResultTrue)
    return BVK_ERR(nullptr, "@bvkstr_CVst3Instance_setup_Format %1 cannot process %2-bit samples.", text(m_name),
                   CString::fromInt(size == kSample64 ? 64 : 32));
  ProcessSetup ps{setup.offline ? kOffline : kRealtime, size, setup.maxBlockSize, setup.sampleRate};
  const tresult r = m_processor->setupProcessing(ps);
  if (!succeeded(r))
    return BVK_ERR(nullptr, "@bvkstr_CVst3Instance_setup_Refused %1 refused the processing set-up (result %2).",
                   text(m_name), resultText(r));
  m_setup = setup;
  m_setUp = true;
  prepareBuses();
  const int32_t params = std::max(paramCount(), 1);
  m_inputChanges.reserve(params + 8, 4 * setup.maxBlockSize + params);
  m_outputChanges.reserve(params + 8, 32 * (params + 8));
  m_blockEvents.reserve(static_cast<size_t>(4 * setup.maxBlockSize + params));
  m_outputs.reserve(static_cast<size_t>(32 * (params + 8)));
  m_handler.reserve(static_cast<size_t>(params) + 8);
  return nullptr;
}

CError* CVst3Instance::activate() {
  if (m_active) return nullptr;
  if (!m_setUp)
    return BVK_ERR(nullptr, "@bvkstr_CVst3Instance_activate_NoSetup %1 must be set up before it is activated.", text(m_name));
  tresult r = m_component->setActive(true);
  if (!succeeded(r) && r != kNotImplemented)
    return BVK_ERR(nullptr, "@bvkstr_CVst3Instance_activate_Refused %1 refused to activate (result %2).", text(m_name),
                   resultText(r));
  r = m_processor->setProcessing(true);
  if (!succeeded(r) && r != kNotImplemented) {
    m_component->setActive(false);
    return BVK_ERR(nullptr, "@bvkstr_CVst3Instance_activate_Processing %1 refused to start processing (result %2).",
                   text(m_name), resultText(r));
  }
  m_active = true;
  m_processing = true;
  return nullptr;
}

void CVst3Instance::deactivate() {
  if (m_processing) m_processor->setProcessing(false);
  if (m_active) m_component->setActive(false);
  m_processing = false;
  m_active = false;
}

void CVst3Instance::bindBus(CBus& bus, AudioBusBuffers& buffers, const void* const* given, bool output, int32_t frames,
                            size_t& scratchNext) {
  buffers = AudioBusBuffers();
  if (!bus.active) return;
  const int32_t channels = static_cast<int32_t>(bus.channels.size());
  buffers.numChannels = channels;
  for (int32_t c = 0; c < channels; ++c) {
    void* p = given ? const_cast<void*>(given[c]) : nullptr;
    if (!p) {
      if (output) {
        // A block of scratch memory of its own for each channel.
        p = m_scratch.data() + scratchNext;
        scratchNext += static_cast<size_t>(m_setup.maxBlockSize);
      } else {
        std::memset(m_silence.data(), 0, sizeof(double) * static_cast<size_t>(frames));
        p = m_silence.data();
      }
    }
    bus.channels[static_cast<size_t>(c)] = p;
  }
  if (m_setup.format == CSampleFormat::float64)
    buffers.channelBuffers64 = reinterpret_cast<Sample64**>(bus.channels.data());
  else
    buffers.channelBuffers32 = reinterpret_cast<Sample32**>(bus.channels.data());
}

CError* CVst3Instance::checkBlock(const CProcessBlock& block) const {
  if (!m_active) return BVK_ERR(nullptr, "@bvkstr_CVst3Instance_process_Inactive %1 is not active.", text(m_name));
  if (block.frames < 0 || block.frames > m_setup.maxBlockSize)
    return BVK_ERR(nullptr, "@bvkstr_CVst3Instance_process_Frames Block of %1 samples outside 0 to %2.",
                   CString::fromInt(block.frames), CString::fromInt(m_setup.maxBlockSize));
  for (int32_t i = 0; i < block.eventCount; ++i) {
    const CParamEvent& e = block.events[i];
    const bool inside = e.offset >= 0 && (e.offset < block.frames || (block.frames == 0 && e.offset == 0));
    if (!inside || (i > 0 && e.offset < block.events[i - 1].offset))
      return BVK_ERR(nullptr, "@bvkstr_CVst3Instance_process_Event Parameter event %1 at offset %2 is out of order or outside the block.",
                     CString::fromInt(i), CString::fromInt(e.offset));
  }
  return nullptr;
}

CError* CVst3Instance::process(const CProcessBlock& block) {
  if (CError* err = checkBlock(block)) return err;

  // Inputs: the main bus gets the caller's channels, the side-chain its own, others
  // silence. Outputs: the main bus the caller's, others scratch memory.
  size_t scratchNext = 0;
  for (size_t i = 0; i < m_inputs.size(); ++i) {
    const void* const* given = i == 0 ? block.input
                               : static_cast<int32_t>(i) == m_auxInput ? block.sidechain
                                                                        : nullptr;
    bindBus(m_inputs[i], m_inputBuffers[i], given, false, block.frames, scratchNext);
  }
  for (size_t i = 0; i < m_outputsBuses.size(); ++i)
    bindBus(m_outputsBuses[i], m_outputBuffers[i], i == 0 ? reinterpret_cast<const void* const*>(block.output) : nullptr,
            true, block.frames, scratchNext);

  ProcessData data;
  data.numInputs = static_cast<int32>(m_inputBuffers.size());
  data.numOutputs = static_cast<int32>(m_outputBuffers.size());
  data.inputs = m_inputBuffers.empty() ? nullptr : m_inputBuffers.data();
  data.outputs = m_outputBuffers.empty() ? nullptr : m_outputBuffers.data();
  return runProcess(data, block);
}

CError* CVst3Instance::dawProcess(const CDawBlock& daw) {
  if (CError* err = checkBlock(daw.block)) return err;
  if (daw.inputCount < 0 || daw.inputCount > CDawBlock::maxDawBuses || daw.outputCount < 0 ||
      daw.outputCount > CDawBlock::maxDawBuses)
    return BVK_ERR(nullptr, "@bvkstr_CVst3Instance_dawProcess_Buses At most %1 buses each way.",
                   CString::fromInt(CDawBlock::maxDawBuses));
  AudioBusBuffers ins[CDawBlock::maxDawBuses], outs[CDawBlock::maxDawBuses];
  const bool is64 = m_setup.format == CSampleFormat::float64;
  auto fill = [is64](const CDawBus& bus, AudioBusBuffers& buffers) {
    buffers = AudioBusBuffers();
    buffers.numChannels = bus.channels;
    buffers.silenceFlags = bus.silenceFlags;
    if (is64)
      buffers.channelBuffers64 = reinterpret_cast<Sample64**>(const_cast<void**>(bus.buffers));
    else
      buffers.channelBuffers32 = reinterpret_cast<Sample32**>(const_cast<void**>(bus.buffers));
  };
  for (int32_t i = 0; i < daw.inputCount; ++i) fill(daw.inputs[i], ins[i]);
  for (int32_t i = 0; i < daw.outputCount; ++i) fill(daw.outputs[i], outs[i]);
  ProcessData data;
  data.numInputs = daw.inputCount;
  data.numOutputs = daw.outputCount;
  data.inputs = daw.inputCount > 0 ? ins : nullptr;
  data.outputs = daw.outputCount > 0 ? outs : nullptr;
  return runProcess(data, daw.block);
}

CError* CVst3Instance::runProcess(ProcessData& data, const CProcessBlock& block) {
  // Changes set through setParam and the plug-in's edits (at offset 0), then the block's
  // own events.
  m_blockEvents.clear();
  m_handler.takeChangedValues(m_blockEvents);
  m_blockEvents.insert(m_blockEvents.end(), block.events, block.events + block.eventCount);
  m_inputChanges.assign(m_blockEvents.data(), static_cast<int32_t>(m_blockEvents.size()));
  m_outputChanges.clear();

  ProcessContext context{};
  context.state = ProcessContext::kTempoValid | ProcessContext::kTimeSigValid | ProcessContext::kProjectTimeMusicValid |
                  ProcessContext::kBarPositionValid | ProcessContext::kContTimeValid;
  if (block.playing) context.state |= ProcessContext::kPlaying;
  context.sampleRate = m_setup.sampleRate;
  context.projectTimeSamples = block.position;
  context.continousTimeSamples = block.position;
  context.tempo = block.tempo;
  context.projectTimeMusic = static_cast<double>(block.position) / m_setup.sampleRate * block.tempo / 60.0;
  context.barPositionMusic = std::floor(context.projectTimeMusic / 4.0) * 4.0;
  context.timeSigNumerator = 4;
  context.timeSigDenominator = 4;

  data.processMode = block.mode == CProcessBlock::Mode::asSetUp ? (m_setup.offline ? kOffline : kRealtime)
                     : block.mode == CProcessBlock::Mode::offline ? kOffline
                                                                  : kRealtime;
  data.symbolicSampleSize = m_setup.format == CSampleFormat::float64 ? kSample64 : kSample32;
  data.numSamples = block.frames;
  data.inputParameterChanges = &m_inputChanges;
  data.outputParameterChanges = &m_outputChanges;
  data.inputEvents = &m_inputEvents;
  data.outputEvents = &m_outputEvents;
  data.processContext = &context;

  tresult r;
  {
    CDenormalGuard denormals;
    r = m_processor->process(data);
  }
  ++m_stats.calls;
  m_stats.frames += static_cast<uint64_t>(block.frames);
  m_outputs.clear();
  m_outputChanges.collect(m_outputs);
  if (!succeeded(r))
    return BVK_ERR(nullptr, "@bvkstr_CVst3Instance_process_Failed %1 failed to process a block (result %2).",
                   text(m_name), resultText(r));
  return nullptr;
}

// ---- a DAW's own calls ------------------------------------------------------------------------

CError* CVst3Instance::dawActivateBus(bool input, int32_t index, bool active) {
  std::vector<CBus>& buses = input ? m_inputs : m_outputsBuses;
  if (index < 0 || static_cast<size_t>(index) >= buses.size())
    return BVK_ERR(nullptr, "@bvkstr_CVst3Instance_dawActivateBus_Index %1 has no audio bus %2 that way.", text(m_name),
                   CString::fromInt(index));
  const tresult r = m_component->activateBus(kAudio, input ? kInput : kOutput, index, active);
  if (!succeeded(r))
    return BVK_ERR(nullptr, "@bvkstr_CVst3Instance_dawActivateBus_Refused %1 refused to switch bus %2 (result %3).",
                   text(m_name), CString::fromInt(index), resultText(r));
  buses[static_cast<size_t>(index)].active = active;
  readArrangements();
  return nullptr;
}

CError* CVst3Instance::dawSetArrangements(const std::vector<uint64_t>& inputs, const std::vector<uint64_t>& outputs,
                                          bool& accepted) {
  std::vector<SpeakerArrangement> ins(inputs.begin(), inputs.end()), outs(outputs.begin(), outputs.end());
  const tresult r = m_processor->setBusArrangements(ins.empty() ? nullptr : ins.data(), static_cast<int32>(ins.size()),
                                                    outs.empty() ? nullptr : outs.data(), static_cast<int32>(outs.size()));
  accepted = r == kResultTrue;
  readArrangements();
  return nullptr;
}

CError* CVst3Instance::dawArrangements(std::vector<uint64_t>& inputs, std::vector<uint64_t>& outputs) {
  inputs.clear();
  outputs.clear();
  for (int32 dir = 0; dir < 2; ++dir) {
    const BusDirection d = dir == 0 ? kInput : kOutput;
    const int32 n = m_component->getBusCount(kAudio, d);
    for (int32 i = 0; i < n; ++i) {
      SpeakerArrangement a = 0;
      if (m_processor->getBusArrangement(d, i, a) != kResultOk) a = 0;
      (dir == 0 ? inputs : outputs).push_back(static_cast<uint64_t>(a));
    }
  }
  return nullptr;
}

CError* CVst3Instance::dawSetActive(bool active) {
  const tresult r = m_component->setActive(active);
  if (!succeeded(r) && r != kNotImplemented)
    return BVK_ERR(nullptr, "@bvkstr_CVst3Instance_dawSetActive_Refused %1 refused setActive (result %2).", text(m_name),
                   resultText(r));
  m_active = active;
  return nullptr;
}

CError* CVst3Instance::dawSetProcessing(bool processing) {
  const tresult r = m_processor->setProcessing(processing);
  if (!succeeded(r) && r != kNotImplemented)
    return BVK_ERR(nullptr, "@bvkstr_CVst3Instance_dawSetProcessing_Refused %1 refused setProcessing (result %2).",
                   text(m_name), resultText(r));
  m_processing = processing;
  return nullptr;
}

bool CVst3Instance::paramInfo(int32_t index, CParamInfo& info) const {
  // Some plug-ins do not check the index themselves.
  if (!m_controller || index < 0 || index >= paramCount()) return false;
  ParameterInfo pi{};
  if (m_controller->getParameterInfo(index, pi) != kResultOk) return false;
  info.id = pi.id;
  info.title = utf16ToUtf8(reinterpret_cast<const char16_t*>(pi.title), 128);
  info.units = utf16ToUtf8(reinterpret_cast<const char16_t*>(pi.units), 128);
  info.stepCount = pi.stepCount;
  info.defaultValue = pi.defaultNormalizedValue;
  info.automatable = (pi.flags & ParameterInfo::kCanAutomate) != 0;
  info.readOnly = (pi.flags & ParameterInfo::kIsReadOnly) != 0;
  info.bypass = (pi.flags & ParameterInfo::kIsBypass) != 0;
  info.programChange = (pi.flags & ParameterInfo::kIsProgramChange) != 0;
  info.hidden = (pi.flags & ParameterInfo::kIsHidden) != 0;
  return true;
}

bool CVst3Instance::findParam(const char* name, uint32_t& id) const {
  if (!name || !*name) return false;
  const int32_t count = paramCount();
  CParamInfo info;
  for (int32_t pass = 0; pass < 2; ++pass) {
    for (int32_t i = 0; i < count; ++i) {
      if (!paramInfo(i, info)) continue;
      const bool same = pass == 0 ? info.title == name : strcasecmp(info.title.c_str(), name) == 0;
      if (same) {
        id = info.id;
        return true;
      }
    }
  }
  // A decimal id.
  char* end = nullptr;
  const unsigned long long n = std::strtoull(name, &end, 10);
  if (end && *end == 0 && name[0] >= '0' && name[0] <= '9' && n <= 0xFFFFFFFFull && hasParam(static_cast<uint32_t>(n))) {
    id = static_cast<uint32_t>(n);
    return true;
  }
  return false;
}

bool CVst3Instance::hasParam(uint32_t id) const {
  const int32_t count = paramCount();
  ParameterInfo pi{};
  for (int32_t i = 0; i < count; ++i)
    if (m_controller->getParameterInfo(i, pi) == kResultOk && pi.id == id) return true;
  return false;
}

CError* CVst3Instance::setParam(uint32_t id, double normalised) {
  if (!m_controller || !hasParam(id))
    return BVK_ERR(nullptr, "@bvkstr_CVst3Instance_setParam_Unknown %1 has no parameter %2.", text(m_name),
                   CString::fromInt64(id));
  if (!(normalised >= 0.0)) normalised = 0.0;  // NaN too
  if (normalised > 1.0) normalised = 1.0;
  // The controller first: what it reports while it takes the value (a program's values,
  // say) goes to the processor with it. The host's value of this parameter is the newest
  // and takes the place of any the plug-in reported before. The processor's part goes
  // through the queue the audio thread takes under a lock: this may run on another
  // thread than process, as a DAW's user-interface thread sets values while its audio
  // thread plays.
  m_controller->setParamNormalized(id, normalised);
  m_handler.setHostValue(id, normalised);
  return nullptr;
}

bool CVst3Instance::paramText(uint32_t id, double normalised, std::string& out) const {
  if (!m_controller) return false;
  String128 s{};
  if (m_controller->getParamStringByValue(id, normalised, s) != kResultOk) return false;
  out = utf16ToUtf8(reinterpret_cast<const char16_t*>(s), 128);
  return true;
}

bool CVst3Instance::parseParamText(uint32_t id, const char* in, double& normalised) const {
  if (!m_controller || !in || !hasParam(id)) return false;
  String128 s{};
  utf8ToUtf16(in, reinterpret_cast<char16_t*>(s), 128);
  ParamValue v = 0.0;
  if (!succeeded(m_controller->getParamValueByString(id, s, v))) return false;
  normalised = v;
  return true;
}

CError* CVst3Instance::saveState(CPluginState& state) {
  state = CPluginState();
  MemoryStream component;
  tresult r = m_component->getState(&component);
  if (r != kResultOk)
    return BVK_ERR(nullptr, "@bvkstr_CVst3Instance_saveState_Component %1 could not save its state (result %2).",
                   text(m_name), resultText(r));
  const auto* bytes = reinterpret_cast<const uint8_t*>(component.getData());
  state.component.assign(bytes, bytes + component.getSize());
  if (m_separateController) {
    MemoryStream controller;
    r = m_controller->getState(&controller);
    if (r == kResultOk) {
      bytes = reinterpret_cast<const uint8_t*>(controller.getData());
      state.controller.assign(bytes, bytes + controller.getSize());
    } else if (r != kNotImplemented) {
      return BVK_ERR(nullptr, "@bvkstr_CVst3Instance_saveState_Controller The controller of %1 could not save its state (result %2).",
                     text(m_name), resultText(r));
    }
  }
  return nullptr;
}

CError* CVst3Instance::loadState(const CPluginState& state) {
  static char empty = 0;
  auto memory = [](const std::vector<uint8_t>& v) {
    return v.empty() ? static_cast<void*>(&empty) : const_cast<uint8_t*>(v.data());
  };
  MemoryStream component(memory(state.component), static_cast<TSize>(state.component.size()));
  tresult r = m_component->setState(&component);
  if (r != kResultOk)
    return BVK_ERR(nullptr, "@bvkstr_CVst3Instance_loadState_Component %1 refused the state (result %2).", text(m_name),
                   resultText(r));
  if (m_separateController) {
    component.seek(0, IBStream::kIBSeekSet, nullptr);
    m_controller->setComponentState(&component);
    if (!state.controller.empty()) {
      MemoryStream controller(memory(state.controller), static_cast<TSize>(state.controller.size()));
      r = m_controller->setState(&controller);
      if (r != kResultOk && r != kNotImplemented)
        return BVK_ERR(nullptr, "@bvkstr_CVst3Instance_loadState_Controller The controller of %1 refused its state (result %2).",
                       text(m_name), resultText(r));
    }
  }
  return nullptr;
}

bool CVst3Instance::takeLatencyChanged() {
  m_restartFlags |= m_handler.takeRestartFlags();
  const bool changed = (m_restartFlags & kLatencyChanged) != 0;
  m_restartFlags &= ~kLatencyChanged;
  return changed;
}

// Finds the class of a name (exactly, else ignoring case), or the first audio effect.
bool findClass(IPluginFactory* factory, const std::vector<CVst3ClassInfo>& classes, const char* name, TUID cid,
               CVst3ClassInfo& found) {
  const int32 count = factory->countClasses();
  for (int32_t pass = 0; pass < 2; ++pass) {
    for (int32 i = 0; i < count && static_cast<size_t>(i) < classes.size(); ++i) {
      const CVst3ClassInfo& c = classes[static_cast<size_t>(i)];
      bool match;
      if (!name || !*name)
        match = pass == 0 && c.category == kVstAudioEffectClass;
      else
        match = pass == 0 ? c.name == name : strcasecmp(c.name.c_str(), name) == 0;
      if (!match) continue;
      PClassInfo ci;
      if (factory->getClassInfo(i, &ci) != kResultOk) continue;
      std::memcpy(cid, ci.cid, sizeof(TUID));
      found = c;
      return true;
    }
  }
  return false;
}

}  // namespace

std::string defaultPluginBundle() {
  std::string home;
  if (const char* h = std::getenv("HOME"); h && *h) {
    home = h;
  } else {
    const passwd* pw = getpwuid(getuid());
    home = pw && pw->pw_dir ? pw->pw_dir : ".";
  }
  return home + "/.vst3/Tarnovelite.vst3";
}

std::string vst3ModulePath(const std::string& bundle) {
  struct stat st {};
  if (stat(bundle.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return bundle;
  std::string dir = bundle;
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  std::string stem = dir.substr(dir.find_last_of('/') == std::string::npos ? 0 : dir.find_last_of('/') + 1);
  if (stem.size() > 5 && stem.compare(stem.size() - 5, 5, ".vst3") == 0) stem.resize(stem.size() - 5);
  return dir + "/Contents/" + moduleArch + "/" + stem + ".so";
}

[[nodiscard]] CError* listVst3Classes(const char* bundle, std::vector<CVst3ClassInfo>& classes) {
  classes.clear();
  std::shared_ptr<CVst3Module> module;
  if (CError* err = CVst3Module::load(bundle, module)) return BVK_PASS(err);
  classes = module->classes();
  return nullptr;
}

[[nodiscard]] CError* openVst3Plugin(const char* bundle, const char* className, std::unique_ptr<CPluginInstance>& instance) {
  instance.reset();
  std::shared_ptr<CVst3Module> module;
  if (CError* err = CVst3Module::load(bundle, module)) return BVK_PASS(err);
  const std::vector<CVst3ClassInfo> classes = module->classes();
  TUID cid;
  CVst3ClassInfo info;
  if (!findClass(module->factory(), classes, className, cid, info)) {
    if (className && *className)
      return BVK_ERR(nullptr, "@bvkstr_openVst3Plugin_NoClass %1 has no class named %2.", text(bundle), text(className));
    return BVK_ERR(nullptr, "@bvkstr_openVst3Plugin_NoEffect %1 has no audio effect class.", text(bundle));
  }
  std::unique_ptr<CVst3Instance> made(new CVst3Instance(module, info));
  if (CError* err = made->create(cid)) return BVK_PASS(err);
  instance = std::move(made);
  return nullptr;
}

}  // namespace bvk::host
