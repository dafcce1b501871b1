// The instance's life, its factory, and its component and audio-processor answers.
#include "Audio/VST/Adapter/CAudioWrapperVST3.h"

#include <cstring>
#include <mutex>

#include "Audio/Blocks/CAudioEnv.h"
#include "Audio/Params/CAudioExtParam.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Processes/CModNode.h"
#include "Audio/VST/Adapter/CAudioWrapperVST3Parameter.h"
#include "Audio/VST/Adapter/CVst3Layout.h"
#include "Audio/VST/CStreamVST.h"
#include "Audio/VST/CVst3Module.h"
#include "Audio/VST/Sdk/PluginFactory.h"
#include "Core/Objects/CObject.h"
#include "Core/System/CError.h"
#include "Core/System/CSystem.h"
#include "Platform/CMemPool.h"
#include "Platform/CSpinLock.h"
#include "Platform/CodePlacement.h"
#include "pluginterfaces/base/ustring.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"
#include "pluginterfaces/vst/ivstprocesscontext.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

// 8-bit text into a record's field of N bytes: cut to N - 1 bytes, zero-filled.
template <size_t N>
void copyField(char8 (&field)[N], const bvk::CString& text) {
  const bvk::CString narrow = bvk::CString::copyNarrow(text);
  const size_t n = static_cast<size_t>(narrow.length()) < N - 1 ? static_cast<size_t>(narrow.length()) : N - 1;
  std::memset(field, 0, N);
  std::memcpy(field, narrow.c_str(), n);
}

template <size_t N>
void copyField(char8 (&field)[N], const char* text) {
  copyField(field, bvk::CString(text));
}

// The records of the module's factory, filled once.
PFactoryInfo factoryInfo;
PClassInfo2 classInfo;
std::once_flag factoryInfoOnce;
std::once_flag classInfoOnce;

}  // namespace

// ---- factory ----------------------------------------------------------------------------------

CAudioWrapperVST3::CIdentity CAudioWrapperVST3::CIdentity::read(bvk::CObject* project) {
  CIdentity id;
  if (!project) return id;
  id.uuid = project->getAttrString("plugin-uuid");
  id.vendor = project->getAttrString("app-vendor");
  id.url = project->getAttrString("app-vendor-url");
  id.email = project->getAttrString("app-vendor-email");
  id.name = project->getAttrString("app-name");
  id.category = project->getAttrString("plugin-category-vst3");
  id.version = project->getAttrString("app-version");
  return id;
}

bool CAudioWrapperVST3::makeFactoryRecords(const CIdentity& identity, PFactoryInfo& factory, PClassInfo2& info) {
  uint8_t uuid[16];
  if (!bvk::CSystem::parseUuid(identity.uuid, uuid)) return false;
  factory = PFactoryInfo();
  copyField(factory.vendor, identity.vendor);
  copyField(factory.url, identity.url);
  copyField(factory.email, identity.email);
  factory.flags = PFactoryInfo::kUnicode;
  info = PClassInfo2();
  std::memcpy(info.cid, uuid, sizeof info.cid);
  info.cardinality = PClassInfo::kManyInstances;
  copyField(info.category, kVstAudioEffectClass);
  copyField(info.name, identity.name);
  info.classFlags = 0;
  copyField(info.subCategories, identity.category);
  copyField(info.vendor, "");
  copyField(info.version, identity.version);
  copyField(info.sdkVersion, kClassSdkVersionString);
  return true;
}

IPluginFactory* CAudioWrapperVST3::getPluginFactory() {
  if (gPluginFactory) {
    gPluginFactory->addRef();
    return gPluginFactory;
  }
  bvk::CObject* shared = bvk::CObject::sharedObject;
  bvk::CObject* project = shared ? shared->findObject(bvk::CString("shared::project")) : nullptr;
  if (!project) return nullptr;
  PFactoryInfo factory;
  PClassInfo2 info;
  if (!makeFactoryRecords(CIdentity::read(project), factory, info)) return nullptr;
  std::call_once(factoryInfoOnce, [&] { factoryInfo = factory; });
  gPluginFactory = new CPluginFactory(factoryInfo);
  std::call_once(classInfoOnce, [&] { classInfo = info; });
  gPluginFactory->registerClass(&classInfo, createInstance, nullptr);
  return gPluginFactory;
}

// ---- instance life ----------------------------------------------------------------------------

void* CAudioWrapperVST3::operator new(size_t size) noexcept { return bvk::memAlloc(size); }

void CAudioWrapperVST3::operator delete(void* block) noexcept {
  if (block) bvk::memFree(block);
}

CAudioWrapperVST3::CAudioWrapperVST3() { bvk::vst3ModuleInstanceMade(); }

CAudioWrapperVST3::~CAudioWrapperVST3() {
  detachHostRunLoop();
  bvk::vst3ModuleInstanceGone();
}

uint32 PLUGIN_API CAudioWrapperVST3::release() {
  if (bvk::vst3ModuleExited()) {
    const int32 left = FUnknownPrivate::atomicAdd(refCount, -1);
    return left > 0 ? static_cast<uint32>(left) : 0;
  }
  return SingleComponentEffect::release();
}

FUnknown* CAudioWrapperVST3::createInstance(void* /*context*/) {
  static_assert(alignof(CAudioWrapperVST3) <= 16, "pooled blocks are 16-byte aligned");
  CAudioWrapperVST3* instance = new CAudioWrapperVST3();
  if (!instance) return nullptr;
  return static_cast<IAudioProcessor*>(instance);
}

tresult PLUGIN_API CAudioWrapperVST3::queryInterface(const TUID iid, void** obj) {
  QUERY_INTERFACE(iid, obj, IUnitInfo::iid, IUnitInfo)
  QUERY_INTERFACE(iid, obj, ChannelContext::IInfoListener::iid, ChannelContext::IInfoListener)
  QUERY_INTERFACE(iid, obj, bvk::ISettingsNotices::iid, bvk::ISettingsNotices)
  return SingleComponentEffect::queryInterface(iid, obj);
}

tresult PLUGIN_API CAudioWrapperVST3::initialize(FUnknown* context) {
  const tresult result = SingleComponentEffect::initialize(context);
  if (result != kResultOk) return result;
  if (!m_initialised) {
    if (bvk::CError* err = init()) {
      bvk::CSystem::showErrorMessage(err);
      return kResultFalse;
    }
    postInit();
    m_programListId = programListIdValue;
    m_unitInfo.id = kRootUnitId;
    m_unitInfo.parentUnitId = kNoParentUnitId;
    CVst3Layout::toString128(bvk::CString("Root"), m_unitInfo.name);
    m_unitInfo.programListId = programListIdValue;
    m_initialised = true;
  }
  attachHostRunLoop(context);

  // What an earlier initialize without terminate declared goes first.
  removeAllBusses();
  parameters.removeAll();
  declareAudioBuses();
  addEventInput(USTRING("MIDI In"), 1);

  for (int32 i = 0; i < extParams->getCount(); ++i) parameters.addParameter(new CAudioWrapperVST3Parameter(extParams->getParam(i)));
  m_programParam = new CAudioWrapperVST3ProgramParameter(m_programListId, registry, this);
  parameters.addParameter(m_programParam);
  return kResultOk;
}

tresult PLUGIN_API CAudioWrapperVST3::terminate() {
  if (bvk::vst3ModuleExited()) return kResultOk;  // see release: nothing is torn down
  m_programParam = nullptr;
  detachHostRunLoop();
  return SingleComponentEffect::terminate();
}

// ---- buses ------------------------------------------------------------------------------------

void CAudioWrapperVST3::declareAudioBuses() {
  removeAudioBusses();
  addAudioInput(USTRING("Audio In"), CVst3Layout::stereo, kMain, BusInfo::kDefaultActive);
  addAudioOutput(USTRING("Audio Out"), CVst3Layout::stereo, kMain, BusInfo::kDefaultActive);
  if (useSidechain) addAudioInput(USTRING("Sidechain"), CVst3Layout::stereo, kAux, 0);
  noteAudioBuses();
}

void CAudioWrapperVST3::noteAudioBuses() {
  const AudioBus* in = getAudioBus(kInput, 0);
  const AudioBus* side = useSidechain ? getAudioBus(kInput, 1) : nullptr;
  m_mainInChannels.store(in ? static_cast<uint32_t>(CVst3Layout::channelCount(in->getArrangement())) : 0u,
                         std::memory_order_relaxed);
  m_sidechainChannels.store(side ? static_cast<uint32_t>(CVst3Layout::channelCount(side->getArrangement())) : 0u,
                            std::memory_order_relaxed);
  // The names that follow (setSpeakerNames) rewrite the routing for the side-chain as
  // the bus is now.
  std::lock_guard<std::recursive_mutex> channels(channelMutex);
  hostSidechainActive = side && side->isActive();
}

tresult PLUGIN_API CAudioWrapperVST3::activateBus(MediaType type, BusDirection dir, int32 index, TBool state) {
  const tresult result = SingleComponentEffect::activateBus(type, dir, index, state);
  if (result == kResultTrue && type == kAudio && dir == kInput && index == 1) setHostSidechainActive(state != 0);
  return result;
}

void CAudioWrapperVST3::setSpeakerNames(uint64 input, uint64 sidechain) {
  bvk::CStringArray inputs, sidechains;
  CVst3Layout::speakerNames(input, inputs);
  CVst3Layout::speakerNames(sidechain, sidechains);
  setHostChannelNames(inputs, sidechains);
}

tresult PLUGIN_API CAudioWrapperVST3::setBusArrangements(SpeakerArrangement* inputs, int32 numIns,
                                                         SpeakerArrangement* outputs, int32 numOuts) {
  // The buses declared by initialize stay for the instance's life (a host reads their
  // count once): each takes its new arrangement in place and keeps its activation, so
  // that no bus object a host thread may still be reading goes away. The side-chain
  // keeps its arrangement when the request has none for it, and an empty one leaves it
  // without channels until a host asks for some.
  AudioBus* in = getAudioBus(kInput, 0);
  AudioBus* side = useSidechain ? getAudioBus(kInput, 1) : nullptr;
  AudioBus* out = getAudioBus(kOutput, 0);
  CVst3Layout::CBusChoice choice;
  choice.sidechain = side ? side->getArrangement() : 0;
  if (!m_initialised || !in || !out ||
      !CVst3Layout::chooseBuses(inputs, numIns, outputs, numOuts, internalChannelCount, useSidechain, symmetricIO, choice))
    return kResultFalse;
  in->setArrangement(choice.input);
  out->setArrangement(choice.output);
  if (side) side->setArrangement(choice.sidechain);
  noteAudioBuses();
  setSpeakerNames(choice.input, choice.sidechain);
  return choice.accepted ? kResultTrue : kResultFalse;
}

tresult PLUGIN_API CAudioWrapperVST3::canProcessSampleSize(int32 symbolicSampleSize) {
  return symbolicSampleSize == kSample32 || symbolicSampleSize == kSample64 ? kResultTrue : kResultFalse;
}

// ---- processing -------------------------------------------------------------------------------

uint32 PLUGIN_API CAudioWrapperVST3::getLatencySamples() {
  if (!env) return 0;
  onLatencyQueried();
  return env->latency.load();
}

uint32 PLUGIN_API CAudioWrapperVST3::getTailSamples() { return env ? bvk::CAudioWrapper::getTailSamples() : 0; }

tresult PLUGIN_API CAudioWrapperVST3::setupProcessing(ProcessSetup& setup) {
  if (!m_initialised) return kResultFalse;
  if (canProcessSampleSize(setup.symbolicSampleSize) != kResultTrue) return kInvalidArgument;
  stopProcessing();
  setSampleRate(setup.sampleRate);
  setOffline(setup.processMode == kOffline);
  processSetup = setup;
  // Room for a full block of automation, so that the audio thread does not allocate.
  const int32 params = extParams ? extParams->getCount() : 0;
  reserveHostEvents((params < 128 ? params : 128) * CVst3Layout::maxQueuePoints);
  configureForBuses();
  startProcessing();
  m_busesWhenStopped = busState();
  return kResultOk;
}

tresult PLUGIN_API CAudioWrapperVST3::setActive(TBool state) {
  if (bvk::vst3ModuleExited()) return kResultOk;
  if (!state && m_initialised && isEngineProcessing()) m_busesWhenStopped = busState();
  if (state && m_initialised && isEngineProcessing()) {
    // Buses activated after the set-up, or values set since (a state the host restored,
    // a program it chose): the graph is rebuilt for them here, on this thread, not in
    // the first process call. Only a side-chain that came or went since the host
    // switched the instance off, with no values waiting, leaves the graph's state as it
    // is while the music goes on: the next block takes the new channels and routing at
    // its start, from memory made ready here (see keepsStateAcross).
    const bool keep = keepsStateAcross();
    const bool buses = configureForBuses();
    if (keep) {
      keepStateOnTrial();
    } else if (buses || (collector && collector->hasQueuedChanges())) {
      stopProcessing();
      startProcessing();
    }
  }
  return SingleComponentEffect::setActive(state);
}

CAudioWrapperVST3::CBusState CAudioWrapperVST3::busState() {
  const AudioBus* in = getAudioBus(kInput, 0);
  const AudioBus* side = useSidechain ? getAudioBus(kInput, 1) : nullptr;
  const AudioBus* out = getAudioBus(kOutput, 0);
  CBusState state;
  state.input = in ? static_cast<uint32_t>(CVst3Layout::channelCount(in->getArrangement())) : 0u;
  state.output = out ? static_cast<uint32_t>(CVst3Layout::channelCount(out->getArrangement())) : 0u;
  state.sidechain = side ? static_cast<uint32_t>(CVst3Layout::channelCount(side->getArrangement())) : 0u;
  state.sidechainActive = side && side->isActive();
  return state;
}

bool CAudioWrapperVST3::onlySidechainChanged() {
  const CBusState now = busState();
  const CBusState& then = m_busesWhenStopped;
  return now.input == then.input && now.output == then.output &&
         (now.sidechain != then.sidechain || now.sidechainActive != then.sidechainActive);
}

bool CAudioWrapperVST3::valuesQueued() {
  // The routing that the side-chain's change rewrote waits for the next block too: it
  // is what that block takes up.
  bvk::CAudioParam* const routing[] = {inChannelNamesParam, groupNamesParam, inRoutingParam, groupingParam,
                                       outRoutingParam,     msPairsParam,    sidechainParam, sidechainMuteParam};
  const int32_t count = static_cast<int32_t>(sizeof routing / sizeof routing[0]);
  return collector && collector->hasQueuedStoredValues(routing, count);
}

bool CAudioWrapperVST3::keepsStateAcross() { return onlySidechainChanged() && !valuesQueued(); }

bool CAudioWrapperVST3::configureForBuses() {
  const AudioBus* in = getAudioBus(kInput, 0);
  const AudioBus* side = getAudioBus(kInput, 1);
  const AudioBus* out = getAudioBus(kOutput, 0);
  const uint32_t nIn = in ? static_cast<uint32_t>(SpeakerArr::getChannelCount(in->getArrangement())) : 0u;
  const uint32_t nSc =
      side && side->isActive() ? static_cast<uint32_t>(SpeakerArr::getChannelCount(side->getArrangement())) : 0u;
  const uint32_t nOut = out ? static_cast<uint32_t>(SpeakerArr::getChannelCount(out->getArrangement())) : 0u;
  if (!setChannelCounts(nIn + nSc, nOut, nSc)) return false;
  // A host may call this on its process thread while another thread restores a state or
  // changes the program, whose routing is rewritten under the channel mutex too.
  std::lock_guard<std::recursive_mutex> channels(channelMutex);
  updateRoutingNames(true, bvk::CParamUpdateContext());
  return true;
}

tresult PLUGIN_API CAudioWrapperVST3::setProcessing(TBool state) {
  if (bvk::vst3ModuleExited()) return kResultOk;
  if (!m_initialised) return kResultFalse;
  if (!state) {
    // The reset that a stop brings waits for the start: a host that only adds or removes
    // the side-chain meanwhile (Ardour stops processing around it while the transport
    // rolls) finds the main path as it left it.
    if (isEngineProcessing()) m_busesWhenStopped = busState();
    pauseProcessing();
  } else if (keepsStateAcross()) {
    configureForBuses();
    resumeProcessing();
  } else {
    // A start as after a stop, here on the host's thread: the pause's reset, then the
    // values queued meanwhile (a state, a program) and the channels applied.
    startProcessing();
  }
  return kResultOk;
}

BVK_HOT void CAudioWrapperVST3::followTransport(const ProcessContext* context, int32 samples) {
  const bool playing = context && (context->state & ProcessContext::kPlaying) != 0;
  const int64 at = context ? context->projectTimeSamples : 0;
  if (isStateOnTrial()) settleKeptState(playing && m_transportPlaying && at == m_transportEnd);
  m_transportPlaying = playing;
  m_transportEnd = at + samples;
}

BVK_HOT void CAudioWrapperVST3::queueParamChanges(IParameterChanges* changes) {
  if (!changes || !extParams) return;
  const int32 queues = changes->getParameterCount();
  if (queues > 0) queueParamPoints(changes, queues);
}

BVK_APART void CAudioWrapperVST3::queueParamPoints(IParameterChanges* changes, int32 queues) {
  const int32 hostParams = extParams->getCount();
  for (int32 q = 0; q < queues; ++q) {
    IParamValueQueue* queue = changes->getParameterData(q);
    if (!queue) continue;
    const ParamID id = queue->getParameterId();
    if (id >= static_cast<ParamID>(hostParams)) continue;
    int32_t points[CVst3Layout::maxQueuePoints];
    const int32_t n = CVst3Layout::thinQueue(queue->getPointCount(), points);
    for (int32_t k = 0; k < n; ++k) {
      int32 offset = 0;
      ParamValue value = 0.0;
      if (queue->getPoint(points[k], offset, value) != kResultOk) continue;
      queueHostEvent(bvk::CAudioHostEvent{static_cast<uint32_t>(offset), bvk::CAudioHostEvent::kindParam,
                                          static_cast<int32_t>(id), value});
    }
  }
}

BVK_HOT tresult PLUGIN_API CAudioWrapperVST3::process(ProcessData& data) { return processData(data); }

BVK_HOT BVK_APART tresult CAudioWrapperVST3::processData(ProcessData& data) {
  // The buffers are read and written in the sample size of the set-up: a call that
  // claims another one is refused before any buffer is touched.
  if (data.symbolicSampleSize != processSetup.symbolicSampleSize) return kInvalidArgument;
  if (!m_initialised || !env) return kResultOk;
  // The offline flag is the set-up's (setupProcessing switches it, with the graph
  // changes that come with it, before processing starts): a host passes the same mode.
  if (data.processContext && useHostTempo) setHostTempo(data.processContext->tempo);
  queueParamChanges(data.inputParameterChanges);
  // A call without buses flushes the host's parameter changes: applied now, so that
  // they do not pile up in the queue (and grow it on this thread) until the next block.
  if (data.numInputs < 1 || data.numOutputs < 1 || !data.inputs || !data.outputs) {
    flushHostEvents();
    return kResultOk;
  }

  const bool is64 = data.symbolicSampleSize == kSample64;
  mainIn64 = out64 = is64;
  mainInInterleaved = outInterleaved = false;

  // A host may hand a bus more buffers than its arrangement has channels (Ardour gives a
  // mono input two, the second a silent buffer of its own): only the arrangement's
  // channels are read.
  const AudioBusBuffers& mainIn = data.inputs[0];
  const uint32_t nIn = busChannels(mainIn.numChannels, m_mainInChannels.load(std::memory_order_relaxed));
  uint32_t nSc = 0;
  sidechainBuffers = nullptr;
  const uint32_t scChannels =
      data.numInputs >= 2 ? busChannels(data.inputs[1].numChannels, m_sidechainChannels.load(std::memory_order_relaxed))
                          : 0u;
  if (scChannels > 0) {
    const AudioBusBuffers& sc = data.inputs[1];
    const void* const* buffers = is64 ? reinterpret_cast<const void* const*>(sc.channelBuffers64)
                                      : reinterpret_cast<const void* const*>(sc.channelBuffers32);
    if (buffers) {
      nSc = scChannels < maxSidechainChannels ? scChannels : maxSidechainChannels;
      sidechainBuffers = buffers;
      // The silence flags say what the block holds, not whether the bus is there: a
      // flagged channel is read as silence (the host need not have cleared its buffer),
      // and the counts, the layout and the routing stay as they are.
      const uint64 flags = sc.silenceFlags & ((uint64(1) << nSc) - 1);
      if (flags != 0) {
        for (uint32_t k = 0; k < nSc; ++k) m_sidechainRead[k] = (flags >> k) & 1 ? nullptr : buffers[k];
        sidechainBuffers = m_sidechainRead;
      }
    }
  }
  sidechain64 = nSc > 0 && is64;
  sidechainInterleaved = false;

  AudioBusBuffers& mainOut = data.outputs[0];
  const uint32_t nOut = mainOut.numChannels > 0 ? static_cast<uint32_t>(mainOut.numChannels) : 0;
  setChannelCounts(nIn + nSc, nOut, nSc);
  if (output) {
    output->is64BitOutput = is64 ? 1 : 0;
    output->isInterleavedOutput = 0;
    output->hostChannelCount = static_cast<int32_t>(nOut);
  }
  mainOut.silenceFlags = 0;

  // A state kept across a change of the side-chain is settled here, with this block's
  // channels, before the block runs.
  if (data.numSamples > 0) followTransport(data.processContext, data.numSamples);
  // Set under the environment's lock, read without it: applyChannelConfig takes the lock.
  // The routing follows the buses (their arrangements and activation, on the host's
  // other threads), not the buffers of a block: it is not rewritten here.
  if (channelConfigChanged.load(std::memory_order_acquire)) applyChannelConfig();
  if (data.numSamples > 0) {
    const void* const* in = is64 ? reinterpret_cast<const void* const*>(mainIn.channelBuffers64)
                                 : reinterpret_cast<const void* const*>(mainIn.channelBuffers32);
    void* const* out = is64 ? reinterpret_cast<void* const*>(mainOut.channelBuffers64)
                            : reinterpret_cast<void* const*>(mainOut.channelBuffers32);
    processBlock(in, out, data.numSamples);
  } else {
    flushHostEvents();
  }
  return kResultOk;
}

BVK_HOT uint32_t CAudioWrapperVST3::busChannels(int32 given, uint32_t arranged) {
  const uint32_t n = given > 0 ? static_cast<uint32_t>(given) : 0u;
  return n < arranged ? n : arranged;
}

// ---- state ------------------------------------------------------------------------------------

tresult CAudioWrapperVST3::saveComponentState(IBStream* state) {
  if (!m_initialised || !state) return kResultFalse;
  // Values the audio thread took from the host's automation reach the stored parameters
  // on the main loop's next flush: flushed now, so that the state holds them.
  if (collector) collector->flushDeferredWrites();
  COutputStreamVST stream(state);
  if (bvk::CError* err = writeState(stream)) {
    bvk::CError::destroy(err);
    return kResultFalse;
  }
  return kResultOk;
}

tresult CAudioWrapperVST3::loadComponentState(IBStream* state) { return readHostState(state, true); }

tresult PLUGIN_API CAudioWrapperVST3::setComponentState(IBStream* state) { return readHostState(state, false); }

tresult CAudioWrapperVST3::readHostState(IBStream* state, bool apply) {
  if (!m_initialised || !state) return kResultFalse;
  CInputStreamVST stream(state);
  if (bvk::CError* err = readState(stream, apply)) {
    bvk::CError::destroy(err);
    return kResultFalse;
  }
  return kResultOk;
}
