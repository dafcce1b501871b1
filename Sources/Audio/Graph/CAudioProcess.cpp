// The graph container: its definition, entries, states and the per-block work. The
// rebuild of its links and process sequence is in CAudioProcessSequence.cpp.
#include "Audio/Graph/CAudioProcess.h"

#include "Audio/Graph/CAudioProcessLinkDef.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Core/System/CError.h"
#include "Core/System/CLog.h"
#include "Core/Text/CStringHelpers.h"
#include "Platform/CMemPool.h"
#include "Platform/CodePlacement.h"

namespace bvk {

// ---- definition ---------------------------------------------------------------------------

CAudioProcessDef::~CAudioProcessDef() {
  for (auto* n = linksByState.first(); n; n = linksByState.next(n)) memDelete(n->value);
  linksByState.destroy();
}

CError* CAudioProcessDef::initChilds() {
  if (CError* err = CAudioProcessDefBase::initChilds()) return BVK_NOTE(err, getFullName());
  isAutoLinks = getAttrBool("is-auto-links") ? 1 : 0;
  for (CObject* child : children) {
    if (auto* process = dynamic_cast<CAudioProcessDefBase*>(child)) {
      childDefs.append(process);
      childNames.addCopy(process->getShortName());
    } else if (auto* link = dynamic_cast<CAudioProcessLinkDef*>(child)) {
      auto* node = linksByState.findOrInsert(link->stateId);
      if (!node) continue;
      if (!node->value) node->value = memNew<CLinkDefList>();
      node->value->append(link);
    } else if (auto* state = dynamic_cast<CAudioProcessLinkStateDef*>(child)) {
      linkStates.append(state);
    } else if (auto* bypass = dynamic_cast<CAudioProcessBypassStateDef*>(child)) {
      bypassStates.append(bypass);
    }
  }
  return nullptr;
}

CAudioProcessBase* CAudioProcessDef::createProcess() { return new CAudioProcess(); }

// ---- the container --------------------------------------------------------------------------

CAudioProcess::CAudioProcess() { deliversOwnOutput = 0; }

CAudioProcess::~CAudioProcess() {
  // The state records hold the bindings' values and masks.
  removeParamLinks();
  sequence.clear();
  useCounts.destroy();
  bypassById.destroy();
  for (int32_t i = bypassStates.count; i-- > 0;) memDelete(bypassStates[i]);
  bypassStates.clear();
  for (int32_t i = linkStates.count; i-- > 0;) memDelete(linkStates[i]);
  linkStates.clear();
  entriesInOrder.clear();
  for (auto* n = entriesByName.first(); n; n = entriesByName.next(n)) {
    CProcessEntry* entry = n->value;
    n->value = nullptr;
    delete entry->node;
    memDelete(entry);
  }
  entriesByName.destroy();
}

void CAudioProcess::markRebuild() {
  rebuildNeeded = 1;
  paramsDirty = 1;  // the next sub-block steps the node
}

void CAudioProcess::logNoted(const char* text) const { logTextNoted(text, getName()); }

CError* CAudioProcess::init(CAudioProcessDefBase* def) {
  auto* d = dynamic_cast<CAudioProcessDef*>(def);
  if (!d)
    return BVK_ERR_NOTE(nullptr, getName(),
                        "@bvkstr_CAudioProcess_init_ProcessDefClassInvalid Audio process def of invalid class supplied.");
  for (int32_t i = 0; i < d->childDefs.count; ++i) {
    if (d->childDefs[i]->isPrototype) continue;
    if (CError* err = addProcess(d->childDefs[i], *d->childNames[i])) return BVK_NOTE(err, getName());
  }
  for (int32_t i = 0; i < d->linkStates.count; ++i) addLinkState(d->linkStates[i]);
  for (int32_t i = 0; i < d->bypassStates.count; ++i) addBypassState(d->bypassStates[i]);
  // Parameter work that nodes made later on the audio thread leave to the main loop
  // runs in the collector's flush.
  CAudioParamCollector* collector = getCollector();
  if (collector && !isEngineProcessing()) collector->ensureFlushTrigger();
  markRebuild();
  return nullptr;
}

CError* CAudioProcess::addProcess(CAudioProcessDefBase* def, const CString& shortName) {
  if (entriesByName.contains(shortName))
    return BVK_ERR_NOTE(nullptr, getName(), "@bvkstr_CAudioProcess_addProcess_DupeName Duplicate audio process name '%1'.",
                        shortName);
  auto* entry = memNew<CProcessEntry>();
  if (!entry)
    return BVK_ERR_NOTE(nullptr, getName(), "@bvkstr_CAudioProcess_addProcess_NoMemory No memory for the process '%1'.",
                        shortName);
  entry->fullName = getName();
  entry->fullName.appendChar('.');
  entry->fullName.append(shortName);
  entry->definition = def;
  entry->junction = def && def->tag.equals("audio:modNode") ? 1 : 0;
  entry->key = nextKey++;
  entriesByName.insert(shortName, entry);
  entriesInOrder.append(entry);
  markRebuild();
  return nullptr;
}

void CAudioProcess::removeProcess(const CString& shortName) {
  CProcessEntry* entry = findEntry(shortName);
  if (!entry || !entry->defined) return;
  entry->defined = 0;
  ++removalCount;
  markRebuild();
}

void CAudioProcess::addLinkState(CAudioProcessLinkStateDef* def) {
  auto* state = memNew<CAudioProcessLinkState>();
  if (!state) return;
  state->groupIndex = groupIndex;
  state->definition = def;
  bindParamByName(def->paramName, &state->values, &state->mask, false, false);
  linkStates.append(state);
  markRebuild();
}

void CAudioProcess::addBypassState(CAudioProcessBypassStateDef* def) {
  auto* state = memNew<CAudioProcessBypassState>();
  if (!state) return;
  state->groupIndex = groupIndex;
  state->definition = def;
  CString path;
  resolveRelativeName(path, nullptr, def->paramName, getName());
  bindParamByName(path, &state->values, &state->mask, false, false);
  if (!def->andParamName.isEmpty()) {
    resolveRelativeName(path, nullptr, def->andParamName, getName());
    bindParamByName(path, &state->andValues, &state->andMask, false, false);
  }
  bypassById.insert(def->id, state);
  bypassStates.append(state);
  markRebuild();
}

CAudioProcess::CProcessEntry* CAudioProcess::findEntry(const CString& shortName) const {
  CProcessEntry* const* found = entriesByName.get(shortName);
  return found ? *found : nullptr;
}

CAudioProcessBase* CAudioProcess::findChildNode(const CString& shortName) const {
  CProcessEntry* entry = findEntry(shortName);
  return entry ? entry->node : nullptr;
}

// ---- per block ---------------------------------------------------------------------------

void CAudioProcess::updateParams() {
  for (int32_t i = 0; i < linkStates.count; ++i)
    if (linkStates[i]->update()) rebuildNeeded = 1;
  for (int32_t i = 0; i < bypassStates.count; ++i)
    if (bypassStates[i]->mask || bypassStates[i]->andMask) rebuildNeeded = 1;
  retryStep = 0;
  if (!rebuildNeeded) return;
  runGraphEdit(
      [this] {
        rebuildNeeded = 0;
        rebuildSequence();
      },
      &retryStep);
}

BVK_HOT void CAudioProcess::process() {
  gatherInputs();
  releaseBlocks();
  // Only this container's own parameter step (in gatherInputs) changes its sequence.
  CAudioProcessBase* const* nodes = sequence.data;
  for (int32_t i = 0, n = sequence.count; i < n; ++i) nodes[i]->process();
}

void CAudioProcess::reset() {
  CAudioProcessBase::reset();
  for (int32_t i = 0; i < sequence.count; ++i) sequence[i]->reset();
}

void CAudioProcess::unlinkOutputs() {
  for (auto* n = useCounts.first(); n; n = useCounts.next(n))
    if (n->value.entry && n->value.entry->node) n->value.entry->node->unlinkOutputs();
  CAudioProcessBase::unlinkOutputs();
}

}  // namespace bvk
