// The plug-in wrapper's construction, initialisation, start and destruction.
#include "Audio/Plugin/CAudioWrapper.h"

#include <cstdio>

#include "Audio/Blocks/CAudioBlock.h"
#include "Audio/Blocks/CAudioEnv.h"
#include "Audio/Graph/CAudioProcessDefBase.h"
#include "Audio/Link/CParamLinkMessage.h"
#include "Audio/Meters/CAudioVizCollector.h"
#include "Audio/Params/CAudioCCTable.h"
#include "Audio/Params/CAudioParam.h"
#include "Audio/Presets/CAudioParamUndo.h"
#include "Audio/Processes/CModNode.h"
#include "Core/Objects/CObject.h"
#include "Core/Startup/CApplication.h"
#include "Core/Startup/ProcessGlobals.h"
#include "Core/System/CError.h"
#include "Core/System/CLog.h"
#include "Platform/CPlatform.h"

namespace bvk {

namespace {

// The path of a node or parameter below "plugin.modMain.".
CString mainPath(const char* name) {
  CString path("plugin.modMain.");
  path.append(name);
  return path;
}

}  // namespace

// ---- construction and destruction -----------------------------------------------------------

CAudioWrapper::CAudioWrapper() {
  noise.seed();
  CError::logAndDestroy(appInitHook());
}

CAudioWrapper::~CAudioWrapper() {
  if (editorLink) editorLink->setDataProvider(nullptr);
  programListener.setNotifier(nullptr, 0);
  delete winSizeListener;
  winSizeListener = nullptr;
  if (collector) {
    collector->removeQueueHooks(this);
    CHostFact* facts[] = {&factOversampling, &factOffline, &factLatencyChange, &factBpm, &factRec};
    for (CHostFact* f : facts)
      if (f->writer.registeredWith) collector->unregisterAudioWriter(&f->writer);
  }
  // Links into a node go before it: the main node feeds the output node.
  if (mainNode) mainNode->unlinkOutputs();
  delete mainNode;
  mainNode = nullptr;
  inputTap = nullptr;
  delete outputNode;
  outputNode = nullptr;
  output = nullptr;
  if (root) CObject::destroyTree(root);
  root = nullptr;
  appFinalHook();
  if (poolSet) {
    poolSet->freeAll();
    delete poolSet;
    poolSet = nullptr;
  }
}

// ---- init ------------------------------------------------------------------------------------

void CAudioWrapper::resolveHostFact(CHostFact& fact, const char* path) {
  fact.param = collector->getParam(mainPath(path));
  fact.writer.param = fact.param;
  fact.writer.group = 0;
  fact.writer.element = 0;
  collector->registerAudioWriter(&fact.writer);
}

CError* CAudioWrapper::init() {
  const uint64_t startNs = CPlatform::monotonicRawNs();
  if (!application) return BVK_ERR(nullptr, "@bvkstr_CAudioWrapper_init_NoApp No application object created.");

  if (CError* err = createPluginObject()) return BVK_PASS(err);
  if (CError* err = readProjectFacts()) return BVK_PASS(err);
  if (CError* err = findPluginParts()) return BVK_PASS(err);
  makeProcessContext();
  bindHostFacts();
  if (CError* err = makeGraphNodes()) return BVK_PASS(err);
  bindWindowSize();
  bindIoParams();
  linkGraphAndHostIndices();

  {
    CSpinLockGuard guard(env->spinLock);
    inputChannelCount = 1;
    outputChannelCount = 1;
    sidechainChannelCount = 0;
    channelCountsKey.store(~uint64_t(0), std::memory_order_release);
    channelConfigChanged = true;
  }
  updateOversamplingMode(false);

  char line[128];
  const uint64_t nowNs = CPlatform::monotonicRawNs();
  std::snprintf(line, sizeof line, "CAudioWrapper init time: %.4f s @ %.4f s", static_cast<double>(nowNs - startNs) * 1e-9,
                static_cast<double>(nowNs - startTimeNs) * 1e-9);
  logText(line, true);
  return nullptr;
}

CError* CAudioWrapper::createPluginObject() {
  if (root) {
    CObject::destroyTree(root);
    root = nullptr;
  }
  if (CError* err = application->initRootObject(root, CString())) return BVK_PASS(err);

  CObject* audio = nullptr;
  if (CError* err = root->findObjectChecked(audio, CString("shared::audio"))) return BVK_PASS(err);
  const CString pluginTag(audio->getAttrString("plugin-tag"));
  CObject* made = nullptr;
  if (CError* err = root->createChild(made, pluginTag, CString("plugin"), true, nullptr, nullptr)) return BVK_PASS(err);
  if (CError* err = root->findObjectChecked(plugin, CString("plugin"))) return BVK_PASS(err);
  return nullptr;
}

CError* CAudioWrapper::readProjectFacts() {
  if (CError* err = root->findObjectChecked(project, CString("shared::project"))) return BVK_PASS(err);
  appName = project->getAttrString("app-name");
  vendorName = project->getAttrString("app-vendor");
  if (appName.isEmpty()) return BVK_ERR(nullptr, "@bvkstr_CAudioWrapper_init_PluginNameEmpty Plug-in name is empty.");
  if (vendorName.isEmpty()) return BVK_ERR(nullptr, "@bvkstr_CAudioWrapper_init_VendorNameEmpty Vendor name is empty.");

  internalChannelCount = project->getAttrInt("plugin-intchannel-count");
  if (internalChannelCount < 1 || internalChannelCount > 16)
    return BVK_ERR(nullptr,
                   "@bvkstr_CAudioWrapper_init_InvalidIntChannelCount Invalid 'plugin-intchannel-count' attribute value.");
  groupCount = project->getAttrInt("plugin-group-count");
  if (groupCount < 1 || groupCount > 8)
    return BVK_ERR(nullptr, "@bvkstr_CAudioWrapper_init_InvalidGroupCount Invalid 'plugin-group-count' attribute value.");
  if (CError* err = acquirePluginCode()) return BVK_PASS(err);
  if (CError* err = parseVersion()) return BVK_PASS(err);

  const CString& tail = project->getAttrString("plugin-tail");
  hasTail = !tail.isEmpty();
  tailSeconds = 0.0;
  if (hasTail) {
    bool ok = false;
    const double seconds = parseDouble(tail, &ok);
    tailSeconds = ok ? seconds : 0.4;
  }
  return nullptr;
}

CError* CAudioWrapper::findPluginParts() {
  if (CError* err = root->findObjectChecked(env, CString("plugin.audio-env"))) return BVK_PASS(err);
  if (CError* err = root->findObjectChecked(collector, CString("plugin.param-collector"))) return BVK_PASS(err);
  if (CError* err = root->findObjectChecked(vizCollector, CString("plugin.viz-collector"))) return BVK_PASS(err);
  if (CError* err = root->findObjectChecked(interfaceBase, CString("plugin.interface-base"))) return BVK_PASS(err);
  editorLink = dynamic_cast<CAudioInterfaceBase*>(interfaceBase);
  if (CError* err = root->findObjectChecked(extParams, CString("plugin.ext-param-list"))) return BVK_PASS(err);
  if (CError* err = root->findObjectChecked(ccTable, CString("plugin.cctable"))) return BVK_PASS(err);
  if (CError* err = root->findObjectChecked(registry, CString("plugin.param-registry"))) return BVK_PASS(err);
  return nullptr;
}

void CAudioWrapper::makeProcessContext() {
  if (poolSet) {
    poolSet->freeAll();
    delete poolSet;
  }
  poolSet = new CAudioBlockPoolSet();
  poolSet->init();
  context.env = env;
  context.poolSet = poolSet;
  context.collector = collector;
  context.vizCollector = vizCollector;
  context.pool0 = poolSet->getPool(0);
}

void CAudioWrapper::bindHostFacts() {
  resolveHostFact(factOversampling, "host-oversampling-mode");
  resolveHostFact(factOffline, "host-offline");
  resolveHostFact(factLatencyChange, "host-latency-change");
  trackNameParam = collector->getParam(mainPath("host-track-name"));

  rtOversamplingMode = project->getAttrInt("auto-oversampling-rtmode");
  vizAlwaysActive = project->getAttrBool("is-viz-always-active");
  symmetricIO = project->getAttrBool("is-symmetric-io");
  useHostTempo = project->getAttrBool("use-host-bpm");
  if (useHostTempo) {
    lastHostTempo = -1.0;
    resolveHostFact(factBpm, "host-bpm");
  }
  useHostRecording = project->getAttrBool("use-host-recording");
  if (useHostRecording) {
    hostRecording = false;
    resolveHostFact(factRec, "host-rec");
  }
}

CError* CAudioWrapper::makeGraphNodes() {
  CAudioProcessDefBase* mainDef = nullptr;
  if (CError* err = root->findObjectChecked(mainDef, CString("shared::audio.modMain"))) return BVK_PASS(err);
  mainNodeName = "plugin.modMain";
  if (CError* err = mainDef->instantiate(&mainNode, &mainNodeName, &context, 0, 0, context.pool0, false, false))
    return BVK_PASS(err);
  CAudioProcessDefBase* outputDef = nullptr;
  if (CError* err = root->findObjectChecked(outputDef, CString("shared::audio.modOutput"))) return BVK_PASS(err);
  outputNodeName = "plugin.modOutput";
  if (CError* err = outputDef->instantiate(&outputNode, &outputNodeName, &context, 0, 0, context.pool0, false, false))
    return BVK_PASS(err);
  output = dynamic_cast<CModOutput*>(outputNode);
  if (!output)
    return BVK_ERR(nullptr,
                   "@bvkstr_CAudioWrapper_init_InvalidOutProcessType Output process object 'shared::audio.modOutput' is "
                   "not of required 'CModOutput' type.");
  return nullptr;
}

void CAudioWrapper::bindWindowSize() {
  windowSizeParam = collector->getParam(mainPath("main-window-size"));
  updateWindowSize();
  useWindowResizing = project->getAttrBool("use-window-resizing");
  if (useWindowResizing) {
    onWindowSizeParamChanged();
    delete winSizeListener;
    winSizeListener = new CWinSizeParamListener(this);
    winSizeListener->setNotifier(collector, CAudioParamCollector::listenKeyOf(windowSizeParam));
  }
}

void CAudioWrapper::bindIoParams() {
  useSidechain = project->getAttrBool("use-sidechain");
  if (useSidechain) {
    sidechainParam = collector->getParam(mainPath("io-params.sidechain"));
    sidechainMuteParam = collector->getParam(mainPath("io-params.sidechain-mute"));
  }
  useRouting = project->getAttrBool("use-routing");
  if (useRouting) {
    useMidSide = project->getAttrBool("use-mid-side");
    inChannelNamesParam = collector->getParam(mainPath("io-params.in-channel-names"));
    groupNamesParam = collector->getParam(mainPath("io-params.group-names"));
    inRoutingParam = collector->getParam(mainPath("io-params.in-routing"));
    groupingParam = collector->getParam(mainPath("io-params.grouping"));
    outRoutingParam = collector->getParam(mainPath("io-params.out-routing"));
    if (useMidSide) msPairsParam = collector->getParam(mainPath("io-params.ms-pairs"));
  } else {
    useMidSide = false;
  }
}

void CAudioWrapper::linkGraphAndHostIndices() {
  useDenorm = project->getAttrBool("use-denorm");
  registry->routingListener = this;

  inputTap = mainNode->addInputTap(0, 0);
  mainNode->addOutputLink(outputNode, 0, 0);

  hostIndexMap.destroy();
  for (int32_t i = 0; i < extParams->getCount(); ++i) {
    CAudioExtParam* ext = extParams->getParam(i);
    ext->setHostBridge(this, static_cast<uint32_t>(i));
    if (!ext->param) continue;
    CPoolMap<uint64_t, CPoolIntMap<uint32_t>>::Node* node =
        hostIndexMap.findOrInsert(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(ext->param)));
    if (node) node->value.insert(ext->elementIndex * 256 + ext->group, static_cast<uint32_t>(i));
  }
}

CError* CAudioWrapper::acquirePluginCode() {
  const CString& code = project->getAttrString("plugin-code");
  if (code.length() != 4)
    return BVK_ERR(nullptr, "@bvkstr_CAudioWrapper_acquirePluginCode_PluginCodeError Invalid plug-in code in string '%1'.",
                   code);
  pluginCode = (code.charAt(0) << 24) + (code.charAt(1) << 16) + (code.charAt(2) << 8) + code.charAt(3);
  return nullptr;
}

CError* CAudioWrapper::parseVersion() {
  const CString& text = project->getAttrString("app-version");
  CStringArray parts;
  text.split('.', parts, true, true);
  if (parts.count < 2 || parts.count > 3)
    return BVK_ERR(nullptr, "@bvkstr_CAudioWrapper_parseVersion_InvalidVersion Invalid version specification in string '%1'.",
                   text);
  int32_t numbers[3] = {0, 0, 0};
  for (int32_t i = 0; i < parts.count; ++i) {
    bool ok = false;
    numbers[i] = CString::toInt(*parts[i], 0, &ok);
    if (!ok || numbers[i] < 0)
      return BVK_ERR(nullptr,
                     "@bvkstr_CAudioWrapper_parseVersion_InvalidVersion Invalid version specification in string '%1'.",
                     text);
  }
  versionMajor = numbers[0];
  versionMinor = numbers[1];
  versionPatch = numbers[2];
  return nullptr;
}

void CAudioWrapper::postInit() {
  notifyEditors(CEditorNotice::attach);
  if (registry) programListener.setNotifier(registry, 0);
  if (collector) collector->bindParams();
  startProcessing();
  stopProcessing();
  started.store(true);
}

void CAudioWrapper::onRegistryProgramUpdate(const CUpdateInfo* info) {
  if ((info && info->payload == static_cast<void*>(this)) || !started.load()) return;
  onProgramChange(info);
}

void CAudioWrapper::notifyEditors(CEditorNotice notice) {
  if (!editorLink) return;
  const uint32_t everyClient = paramLink::allClients;
  switch (notice) {
    case CEditorNotice::attach: editorLink->setDataProvider(this); break;
    case CEditorNotice::startViz: editorLink->sendStartViz(everyClient); break;
    case CEditorNotice::stopViz: editorLink->sendStopViz(everyClient); break;
    case CEditorNotice::clearClient: editorLink->sendClearClient(); break;
    case CEditorNotice::ioChannelCounts: editorLink->sendIOChannelCounts(everyClient); break;
    case CEditorNotice::sampleRate: editorLink->sendSampleRate(everyClient); break;
  }
}

}  // namespace bvk
