// The registry's preset operations: applying preset values to the parameters (or to
// their defaults), resets, capturing the current values, selecting, renaming,
// activating and acquiring presets and banks, the A/B shadow preset and the selector
// parameters of enumerated registries. Every value written reaches the audio side in
// one batch per operation; an operation that fails part-way still hands over what it
// wrote, so that the audio side never differs from the parameters.
#include <cmath>

#include "Audio/Params/CAudioParamChange.h"
#include "Audio/Params/CAudioParamChangeList.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamInfo.h"
#include "Audio/Params/CAudioParamStorage.h"
#include "Audio/Params/CAudioPreset.h"
#include "Audio/Presets/CAudioParamRegistry.h"
#include "Audio/Presets/CAudioParamUndo.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/System/CError.h"

namespace bvk {

namespace {

// Half away from zero.
int64_t roundIndex(double v) {
  return v >= 0.0 ? static_cast<int64_t>(std::floor(v + 0.5)) : -static_cast<int64_t>(std::floor(0.5 - v));
}

// The frame of applyPresetValues and resetValues: a registry section on the collector,
// the map mutex with the claims flushed, and a batch made here when the context has
// neither a batch nor apply-now. The batch made here is handed to the audio side when
// the frame ends, however the operation ends.
class ApplyFrame {
 public:
  ApplyFrame(CAudioParamRegistry& r, const CParamUpdateContext& context) : registry(r) {
    if (registry.collector) registry.collector->beginRegistrySection();
    registry.mapMutex.lock();
    registry.flushClaims();
    working.undo = context.undo;
    working.batch = context.batch;
    working.applyNow = context.applyNow;
    working.audioApplied = context.audioApplied;
    if (!context.batch && !context.applyNow) working.batch = &ownBatch;
  }
  ~ApplyFrame() {
    if (working.batch == &ownBatch && registry.collector) registry.collector->mergeChangeList(&ownBatch);
    CAudioParamCollector::freeChangeList(&ownBatch);
    registry.flushClaims();
    registry.mapMutex.unlock();
    if (registry.collector) registry.collector->endUpdate(1);
  }
  ApplyFrame(const ApplyFrame&) = delete;
  ApplyFrame& operator=(const ApplyFrame&) = delete;

  CAudioParamRegistry& registry;
  CParamUpdateContext working;
  CAudioParamChangeList ownBatch;
};

}  // namespace

// ---- tests and helpers -------------------------------------------------------------------------

bool CAudioParamRegistry::passesApply(const CAudioParam* param, bool includePersistent) const {
  const CAudioParamInfo* info = param->info;
  return info && (info->storable || (includePersistent && info->persistent) || (isGlobalParamStorable && info->global));
}

bool CAudioParamRegistry::passesCapture(const CAudioParam* param) const {
  const CAudioParamInfo* info = param->info;
  return info && (info->storable || info->persistent || (isGlobalParamStorable && info->global));
}

CAudioParamUndoStep* CAudioParamRegistry::makeStep(const CString& title) const {
  return undo ? new CAudioParamUndoStep(title) : nullptr;
}

CAudioParamUndoStep* CAudioParamRegistry::makeStep(const char* title) const { return makeStep(CString(title)); }

void CAudioParamRegistry::addStep(CAudioParamUndoStep* step) {
  if (!step) return;
  if (undo)
    undo->addStep(step);
  else
    CAudioParamUndoStep::destroy(step);
}

CString CAudioParamRegistry::groupTitle(int32_t group) {
  if (groupNamesParam) return groupNamesParam->getString(0, group);
  return CString::fromInt64(static_cast<int64_t>(group) + 1);
}

bool CAudioParamRegistry::isPresetCompatible(const CAudioPreset& preset) const {
  CString tag, display;
  bvk::splitPresetName(preset.name, tag, display);
  return tag.length() == id.length() && CString::compare(tag, id) == 0;
}

// ---- applying values ----------------------------------------------------------------------------

CError* CAudioParamRegistry::applyPresetValues(const ValueMap& values, bool intoDefaults, bool includePersistent,
                                               const CParamUpdateContext& context, int32_t group, int32_t element,
                                               bool truncate) {
  ApplyFrame frame(*this, context);
  const CParamUpdateContext& working = frame.working;
  // The parameters the values do not mention go back to their defaults afterwards.
  CArray<CAudioParam*> unwritten;
  if (!intoDefaults && unwritten.ensure(params.count))
    for (ParamMap::Node* n = params.first(); n; n = ParamMap::next(n)) unwritten.append(n->value);

  for (ValueMap::Node* entry = values.first(); entry; entry = ValueMap::next(entry)) {
    CAudioParam** found = params.get(entry->key);
    if (!found && collector) {
      collector->getParam(CString::concat(hierarchy, entry->key));
      flushClaims();
      found = params.get(entry->key);
    }
    if (!found || !*found) continue;
    CAudioParam* param = *found;
    if (!intoDefaults) {
      const int32_t i = unwritten.indexOf(param);
      if (i >= 0) unwritten[i] = nullptr;
    }
    CParamLock lock(param, nullptr);
    if (param->bindDefinition(remaps, &lock, working) && passesApply(param, includePersistent)) {
      if (CError* err = param->loadValues(entry->value, &lock, intoDefaults, working, group, element, truncate))
        return BVK_NOTE(err, getFullName());  // the frame hands over what was written before
    }
  }

  if (!intoDefaults) {
    for (int32_t i = 0; i < unwritten.count; ++i) {
      CAudioParam* param = unwritten[i];
      if (!param) continue;
      CParamLock lock(param, nullptr);
      if (param->bindDefinition(remaps, &lock, working) && passesApply(param, includePersistent))
        param->resetElement(group, element, truncate, &lock, working);
    }
    if (routingListener) routingListener->updateRouting(context.undo, working.batch);
  }
  return nullptr;
}

void CAudioParamRegistry::resetValues(const CParamUpdateContext& context, int32_t group, int32_t element,
                                      bool truncate) {
  ApplyFrame frame(*this, context);
  for (ParamMap::Node* n = params.first(); n; n = ParamMap::next(n)) {
    CAudioParam* param = n->value;
    CParamLock lock(param, nullptr);
    if (!param->bindDefinition(remaps, &lock, frame.working)) continue;
    const CAudioParamInfo* info = param->info;
    if (info->storable || (isGlobalParamStorable && info->global))
      param->resetElement(group, element, truncate, &lock, frame.working);
  }
}

void CAudioParamRegistry::applyInitialPreset() {
  if (!isMaster || !sessionBank || sessionBank->getCount() == 0) return;
  std::lock_guard<std::recursive_mutex> guard(presetMutex);
  const CAudioPreset& first = *sessionBank->presets[0];
  const CParamUpdateContext empty;
  CError::logAndDestroy(applyPresetValues(first.values, false, true, empty, -1, -1, false));
  CError::logAndDestroy(applyPresetValues(first.values, true, false, empty, -1, -1, false));
  if (!hasUserDefault && collector)
    collector->getParam(CString::concat(hierarchy, "instance-name"))->resetToDefaults(0, 0, nullptr, empty, false);
}

void CAudioParamRegistry::onSelectorChange(const CAudioParamChange& change, const CParamUpdateContext& context) {
  if (!enumList) return;
  // The values a selection writes are not part of the selector's own undo step.
  CParamUpdateContext working;
  working.batch = context.batch;
  working.applyNow = context.applyNow;
  const int32_t presets = enumList->getCount();
  const int32_t group = static_cast<int32_t>(change.group);
  const int32_t es = change.elementSize > 0 ? change.elementSize : 1;
  auto indexAt = [&](int32_t k) -> int64_t {
    return k < change.count && change.values ? roundIndex(change.values[static_cast<int64_t>(k) * es])
                                             : -1;
  };
  auto select = [&](int64_t index, int32_t element, bool truncate) {
    if (index >= 0 && index < presets)
      CError::logAndDestroy(applyPresetValues(enumList->presets[index]->values, false, false, working, group, element, truncate));
    else
      resetValues(working, group, element, truncate);
  };
  if (!isElementEnum) {
    if (change.firstElement > 0) return;
    select(indexAt(0), -1, false);
    return;
  }
  if (change.truncate && change.firstElement == 0 && change.count == 0) {
    resetValues(working, group, -1, false);
    return;
  }
  for (int32_t k = 0; k < change.count; ++k)
    select(indexAt(k), change.firstElement + k, change.truncate && k == change.count - 1);
}

// ---- capturing --------------------------------------------------------------------------------

void CAudioParamRegistry::capturePreset(CAudioPreset& preset, int32_t group) {
  preset.clear();
  if (isMaster) {
    std::lock_guard<std::mutex> guard(nameMutex);
    const CAudioPreset* current = sessionBank ? sessionBank->getPreset(currentPreset) : nullptr;
    // The preset may be the current session preset itself.
    if (current && current != &preset) preset.name = current->name;
  } else {
    CString name = CString::concat(id, ":");
    if (presetNameParam) name.append(presetNameParam->getString(group >= 0 ? static_cast<uint32_t>(group) : 0, 0));
    preset.name = name;
  }
  std::lock_guard<std::recursive_mutex> guard(mapMutex);
  flushClaims();
  for (ParamMap::Node* n = params.first(); n; n = ParamMap::next(n)) {
    CAudioParam* param = n->value;
    CParamLock lock(param, nullptr);
    if (!passesCapture(param)) continue;
    if (group >= 0) {
      const CAudioParamStorage& v = param->values;
      if (!v.formatValid || v.getElementCount(group) < 1) continue;
    }
    if (CByteArray* bytes = CAudioPreset::findOrAddValue(preset.values, n->key)) param->saveValues(*bytes, &lock, group);
  }
}

void CAudioParamRegistry::captureSessionPreset(CAudioPreset& preset) {
  capturePreset(preset, -1);
  if (!isMaster || !sessionBank) return;
  // A persistent value is the same in every session preset.
  std::lock_guard<std::recursive_mutex> guard(mapMutex);
  for (ParamMap::Node* n = params.first(); n; n = ParamMap::next(n)) {
    const CAudioParamInfo* info = n->value->info;
    const CByteArray* bytes = info && info->persistent ? preset.values.get(n->key) : nullptr;
    if (!bytes) continue;
    for (int32_t i = 0; i < sessionBank->getCount(); ++i) {
      CAudioPreset* other = sessionBank->presets[i];
      if (other == &preset) continue;
      if (CByteArray* slot = CAudioPreset::findOrAddValue(other->values, n->key)) *slot = *bytes;
    }
  }
}

// ---- presets and names ----------------------------------------------------------------------------

void CAudioParamRegistry::applyPreset(const CAudioPreset& preset, CAudioParamUndoRecorder* recorder,
                                      bool includePersistent, int32_t group) {
  CParamUpdateContext context;
  context.undo = recorder;
  CError::logAndDestroy(applyPresetValues(preset.values, false, includePersistent, context, group, -1, false));
  setPresetName(preset.name, false, true, true, this, recorder, group >= 0 ? group : 0);
}

void CAudioParamRegistry::setPresetName(const CString& name, bool recordUndo, bool updateSession, bool setParam,
                                        void* sender, CAudioParamUndoRecorder* recorder, int32_t group) {
  if (isMaster && updateSession && sessionBank) {
    {
      std::lock_guard<std::mutex> guard(nameMutex);
      if (CAudioPreset* current = sessionBank->getPreset(currentPreset)) current->name = name;
    }
    notifyListeners(sender);
  }
  if (!setParam || !presetNameParam) return;
  CString tag, display;
  bvk::splitPresetName(name, tag, display);
  const uint32_t g = group >= 0 ? static_cast<uint32_t>(group) : 0;
  CParamUpdateContext context;
  if (!recorder && recordUndo) {
    CAudioParamUndoStep* step = makeStep("Program name change");
    context.undo = step;
    presetNameParam->setString(g, 0, display, this, nullptr, context);
    addStep(step);
    return;
  }
  context.undo = recorder;
  presetNameParam->setString(g, 0, display, this, nullptr, context);
}

void CAudioParamRegistry::selectPreset(int32_t index, void* sender) {
  if (!isMaster || !sessionBank) return;
  std::lock_guard<std::recursive_mutex> guard(presetMutex);
  const int32_t current = getCurrentPreset();
  if (index < 0 || index >= sessionBank->getCount() || index == current) return;
  capturePreset(*sessionBank->presets[current], -1);
  if (undo && index < presetHistories.count && current < presetHistories.count)
    undo->swapHistory(presetHistories.data[current], presetHistories.data[index]);
  {
    std::lock_guard<std::mutex> names(nameMutex);
    currentPreset = index;
  }
  const CAudioPreset& chosen = *sessionBank->presets[index];
  CAudioPreset::ValueMap copy;
  CAudioPreset::copyValueNode(copy, chosen.values);
  CError::logAndDestroy(applyPresetValues(copy, false, false, CParamUpdateContext(), -1, -1, false));
  if (presetNameParam) {
    CString tag, display;
    bvk::splitPresetName(sessionName(index), tag, display);
    presetNameParam->setString(0, 0, display, sender, nullptr, CParamUpdateContext());
  }
  notifyListeners(sender);
}

void CAudioParamRegistry::renamePreset(int32_t index, const CString& displayName, void* sender) {
  if (!isMaster || !sessionBank) return;
  std::lock_guard<std::recursive_mutex> guard(presetMutex);
  const CString full = CString::concat(CString::concat(id, ":"), displayName);
  if (index == getCurrentPreset()) {
    setPresetName(full, true, true, true, sender, nullptr, 0);
    return;
  }
  if (index < 0 || index >= sessionBank->getCount()) return;
  setSessionName(index, full);
  notifyListeners(sender);
}

void CAudioParamRegistry::activateROMPreset(int32_t index) {
  if (!isMaster || !romBank) return;
  std::lock_guard<std::recursive_mutex> guard(presetMutex);
  const CAudioPreset* preset = romBank->getPreset(index);
  if (!preset) return;
  CAudioParamUndoStep* step = makeStep("ROM preset activate");
  applyPreset(*preset, step, false, -1);
  addStep(step);
}

CError* CAudioParamRegistry::activatePreset(CInputStream& stream, bool includePersistent, int32_t group) {
  CAudioPreset preset;
  if (CError* err = preset.load(stream)) return BVK_NOTE(err, getFullName());
  if (!isPresetCompatible(preset))
    return BVK_ERR_NOTE(nullptr, getFullName(),
                        "@bvkstr_CAudioParamRegistry_activatePreset_IncompatiblePreset Incompatible preset.");
  CAudioParamUndoStep* step = nullptr;
  if (undo) {
    CString title(presetNaming);
    if (group < 0) {
      title.append(" activate");
    } else {
      title.append(" activate (");
      title.append(groupTitle(group));
      title.append(")");
    }
    step = makeStep(title);
  }
  std::lock_guard<std::recursive_mutex> guard(presetMutex);
  applyPreset(preset, step, includePersistent, group);
  addStep(step);
  return nullptr;
}

CError* CAudioParamRegistry::activateBank(CInputStream& stream, bool includePersistent) {
  CAudioPresetBank bank;
  if (CError* err = bank.load(stream)) return BVK_NOTE(err, getFullName());
  std::lock_guard<std::recursive_mutex> guard(presetMutex);
  // A registry without a session bank has nothing a bank could replace.
  if (!isMaster || !sessionBank) return nullptr;
  const int32_t n = bank.getCount() < sessionBank->getCount() ? bank.getCount() : sessionBank->getCount();
  for (int32_t i = 0; i < n; ++i)
    if (!isPresetCompatible(*bank.presets[i]))
      return BVK_ERR_NOTE(nullptr, getFullName(),
                          "@bvkstr_CAudioParamRegistry_activateBank_IncompatibleBank Incompatible bank.");
  for (int32_t i = 0; i < n; ++i) {
    {
      std::lock_guard<std::mutex> names(nameMutex);
      sessionBank->presets[i]->assign(*bank.presets[i]);
    }
    if (i < presetHistories.count) CAudioParamUndoStepList::destroy(presetHistories.data[i]);
  }
  const int32_t current = getCurrentPreset();
  if (bank.getCount() > current) {
    if (undo) undo->clearHistory();
    // A copy: the name listener renames the session preset while its values apply.
    CAudioPreset applied;
    applied.assign(*sessionBank->presets[current]);
    applyPreset(applied, nullptr, includePersistent, -1);
  } else {
    notifyListeners(this);
  }
  return nullptr;
}

CError* CAudioParamRegistry::acquirePreset(bool fromROM, int32_t index, int32_t group, COutputStream& stream) {
  if (!isMaster) {
    std::lock_guard<std::recursive_mutex> guard(presetMutex);
    CAudioPreset preset;
    capturePreset(preset, group);
    if (CError* err = preset.save(stream)) return BVK_NOTE(err, getFullName());
    return nullptr;
  }
  auto indexError = [this](int32_t i) {
    return BVK_ERR_NOTE(nullptr, getFullName(),
                        "@bvkstr_CAudioParamRegistry_acquirePreset_PresetIndexError Invalid preset index %1 specified.",
                        CString::fromInt(i));
  };
  if (fromROM) {
    const CAudioPreset* preset = romBank ? romBank->getPreset(index) : nullptr;
    if (!preset) return indexError(index);
    if (CError* err = preset->save(stream)) return BVK_NOTE(err, getFullName());
    return nullptr;
  }
  std::lock_guard<std::recursive_mutex> guard(presetMutex);
  const int32_t current = getCurrentPreset();
  const int32_t i = index == -1 ? current : index;
  CAudioPreset* preset = sessionBank ? sessionBank->getPreset(i) : nullptr;
  if (!preset) return indexError(index);
  if (i == current) capturePreset(*preset, -1);
  std::lock_guard<std::mutex> names(nameMutex);
  if (CError* err = preset->save(stream)) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CAudioParamRegistry::acquireBank(bool fromROM, COutputStream& stream) {
  if (!isMaster)
    return BVK_ERR_NOTE(nullptr, getFullName(),
                        "@bvkstr_CAudioParamRegistry_acquireBank_NonMasterRegistry Acquiring bank in a non-master "
                        "registry is an error.");
  if (fromROM) {
    if (romBank)
      if (CError* err = romBank->save(stream)) return BVK_NOTE(err, getFullName());
    return nullptr;
  }
  std::lock_guard<std::recursive_mutex> guard(presetMutex);
  if (!sessionBank) return nullptr;
  if (CAudioPreset* current = sessionBank->getPreset(getCurrentPreset())) captureSessionPreset(*current);
  std::lock_guard<std::mutex> names(nameMutex);
  if (CError* err = sessionBank->save(stream)) return BVK_NOTE(err, getFullName());
  return nullptr;
}

void CAudioParamRegistry::setDefaultPreset(CInputStream& stream) {
  if (!isMaster) return;
  CAudioPreset preset;
  if (CError* err = preset.load(stream)) {
    CError::destroy(err);
    return;
  }
  std::lock_guard<std::recursive_mutex> guard(presetMutex);
  CError::logAndDestroy(applyPresetValues(preset.values, true, false, CParamUpdateContext(), -1, -1, false));
}

void CAudioParamRegistry::resetParams() {
  if (!isMaster) return;
  // The preset mutex keeps the one lock order (it comes before the map mutex and the
  // undo history) and serialises the reset with the other preset operations.
  std::lock_guard<std::recursive_mutex> presets(presetMutex);
  CAudioParamUndoStep* step = makeStep("Master reset");
  CAudioParamChangeList batch;
  CParamUpdateContext context;
  context.undo = step;
  context.batch = &batch;
  {
    std::lock_guard<std::recursive_mutex> guard(mapMutex);
    for (ParamMap::Node* n = params.first(); n; n = ParamMap::next(n)) {
      CAudioParam* param = n->value;
      CParamLock lock(param, nullptr);
      if (param->info && param->info->storable) param->resetToDefaults(-1, -1, &lock, context, false);
    }
    // Its change reaches the name listener, which renames the current session preset.
    if (presetNameParam) presetNameParam->resetToDefaults(-1, -1, nullptr, context, false);
    if (routingListener) routingListener->updateRouting(step, &batch);
    if (collector) collector->mergeChangeList(&batch);
    CAudioParamCollector::freeChangeList(&batch);
  }
  // Added once the map mutex is released: the undo history comes before it.
  addStep(step);
}

// ---- the A/B shadow preset ------------------------------------------------------------------------

void CAudioParamRegistry::updateShadowPreset() {
  std::lock_guard<std::recursive_mutex> guard(presetMutex);
  if (!shadowPreset) shadowPreset = new CAudioPreset();
  if (!shadowPreset) return;
  capturePreset(*shadowPreset, -1);
  if (undo) undo->copyHistory(shadowHistory);
}

void CAudioParamRegistry::exchangeShadowPreset() {
  std::lock_guard<std::recursive_mutex> guard(presetMutex);
  if (!shadowPreset) updateShadowPreset();
  auto* current = new CAudioPreset();
  if (!shadowPreset || !current) {
    delete current;
    return;
  }
  capturePreset(*current, -1);
  applyPreset(*shadowPreset, nullptr, false, -1);
  if (undo) {
    CAudioParamUndoStepList* running = nullptr;
    undo->swapHistory(running, shadowHistory);
    shadowHistory = running;
  }
  delete shadowPreset;
  shadowPreset = current;
}

// ---- the session in the host's state -------------------------------------------------------------

CError* CAudioParamRegistry::acquireSession(COutputStream& stream) {
  if (!isMaster || !sessionBank) return nullptr;
  std::lock_guard<std::recursive_mutex> guard(presetMutex);
  if (CError* err = stream.writeInt32(getCurrentPreset())) return BVK_NOTE(err, getFullName());
  if (CError* err = acquireBank(false, stream)) return BVK_PASS(err);
  if (CError* err = stream.writeUInt32(shadowPreset ? 1u : 0u)) return BVK_NOTE(err, getFullName());
  if (shadowPreset)
    if (CError* err = shadowPreset->save(stream)) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CAudioParamRegistry::restoreSession(int32_t current, const CAudioPresetBank& bank, const CAudioPreset* shadow) {
  if (!isMaster || !sessionBank) return nullptr;
  for (int32_t i = 0; i < bank.getCount(); ++i)
    if (!isPresetCompatible(*bank.presets[i]))
      return BVK_ERR_NOTE(nullptr, getFullName(),
                          "@bvkstr_CAudioParamRegistry_activateBank_IncompatibleBank Incompatible bank.");
  if (shadow && !isPresetCompatible(*shadow))
    return BVK_ERR_NOTE(nullptr, getFullName(),
                        "@bvkstr_CAudioParamRegistry_activatePreset_IncompatiblePreset Incompatible preset.");
  CAudioPreset* newShadow = nullptr;
  if (shadow) {
    newShadow = new CAudioPreset();
    if (!newShadow) return nullptr;  // the pooled allocator does not fail
    newShadow->assign(*shadow);
  }
  std::lock_guard<std::recursive_mutex> guard(presetMutex);
  const int32_t n = bank.getCount() < sessionBank->getCount() ? bank.getCount() : sessionBank->getCount();
  for (int32_t i = 0; i < n; ++i) {
    {
      std::lock_guard<std::mutex> names(nameMutex);
      sessionBank->presets[i]->assign(*bank.presets[i]);
    }
    if (i < presetHistories.count) CAudioParamUndoStepList::destroy(presetHistories.data[i]);
  }
  if (current >= 0 && current < sessionBank->getCount()) {
    std::lock_guard<std::mutex> names(nameMutex);
    currentPreset = current;
  }
  delete shadowPreset;
  shadowPreset = newShadow;
  CAudioParamUndoStepList::destroy(shadowHistory);
  notifyListeners(this);
  return nullptr;
}

// ---- routing presets ----------------------------------------------------------------------------

bool CAudioParamRegistry::usesRoutingValue(const ValueMap& values, const char* key,
                                           bool (*used)(int32_t element, int64_t value)) {
  const CByteArray* bytes = values.get(CString(key));
  if (!bytes) return false;
  CMemoryReader reader(bytes->data, bytes->size);
  CString path;
  CAudioParamStorage storage;
  storage.setFormat(1, 0, false, false);
  CError* err = reader.readString(path);
  if (!err) err = storage.load(reader);
  if (err) {
    CError::destroy(err);
    return false;
  }
  if (!storage.formatValid || storage.getGroupCount() < 1) return false;
  const int32_t n = storage.getElementCount(0) * storage.elementSize;
  const double* v = storage.getGroupValues(0);
  for (int32_t k = 0; k < n && v; ++k)
    if (used(k, roundIndex(v[k]))) return true;
  return false;
}

bool CAudioParamRegistry::isRoutingCompatible(const ValueMap& values, bool midSideAllowed, bool sideChainAllowed) {
  auto nonZero = [](int32_t, int64_t value) { return value != 0; };
  auto notIdentity = [](int32_t element, int64_t value) { return value != element; };
  const bool midSide = usesRoutingValue(values, "ms-pairs", nonZero);
  const bool sideChain =
      usesRoutingValue(values, "sidechain", notIdentity) || usesRoutingValue(values, "sidechain-mute", nonZero);
  return (!midSide || midSideAllowed) && (!sideChain || sideChainAllowed);
}

}  // namespace bvk
