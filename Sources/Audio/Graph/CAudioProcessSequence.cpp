// The graph container's rebuild: counting the active links, switching out children
// whose main input is not fed, making and undoing the connections whose activity
// changed, and ordering the used children.
//
// Walks that follow links (main-input chains, junctions fed by junctions) are bounded
// by the number of entries: a cycle in a description is logged and ends the walk.
#include "Audio/Graph/CAudioProcess.h"

#include "Audio/Graph/CAudioProcessLinkDef.h"
#include "Core/System/CError.h"
#include "Core/System/CLog.h"
#include "Platform/CMemPool.h"

namespace bvk {

// ---- counting ----------------------------------------------------------------------------

void CAudioProcess::countLink(CProcessEntry* dest, CProcessEntry* source, uint32_t sourcePort, uint32_t destPort) {
  CLinkList& list = listOf(dest);
  for (CLinkEntry& l : list)
    if (l.source == source && l.sourcePort == sourcePort && l.destPort == destPort) {
      ++l.active;
      return;
    }
  list.append(CLinkEntry{source, sourcePort, destPort, 1, 0});
}

bool CAudioProcess::isProcessBypassed(const CProcessEntry* entry) const {
  if (!entry->definition) return false;
  CAudioProcessBypassState* const* state = bypassById.get(entry->definition->bypassStateId);
  return state && (*state)->isOn(elementIndex);
}

bool CAudioProcess::isLinkBypassed(const CAudioProcessLinkDef* link) const {
  for (int32_t id : link->bypassStateIds) {
    CAudioProcessBypassState* const* state = bypassById.get(id);
    if (state && (*state)->isOn(elementIndex)) return true;
  }
  return false;
}

bool CAudioProcess::isUsable(const CProcessEntry* entry) const {
  return entry->defined && !entry->failed && !isProcessBypassed(entry);
}

bool CAudioProcess::resolveEnd(const CString& name, CProcessEntry*& entry) const {
  entry = nullptr;
  if (CAudioProcessLinkDef::isContainer(name)) return true;
  CProcessEntry* found = findEntry(name);
  if (!found || !isUsable(found)) return false;
  entry = found;
  return true;
}

void CAudioProcess::resetLinkActivity() {
  for (auto* n = entriesByName.first(); n; n = entriesByName.next(n))
    for (CLinkEntry& l : n->value->links) {
      l.prevActive = l.active;
      l.active = 0;
    }
  for (CLinkEntry& l : outputLinks) {
    l.prevActive = l.active;
    l.active = 0;
  }
}

void CAudioProcess::expandJunction(CProcessEntry* junction, CProcessEntry* dest, uint32_t destPort) {
  if (junction->visiting) {
    logCycle(BVK_ERR_NOTE(nullptr, getName(),
                          "@bvkstr_CAudioProcess_expandJunction_Cycle The junctions of '%1' feed each other in a cycle.",
                          getName()),
             1);
    return;
  }
  junction->visiting = 1;
  for (int32_t i = 0; i < junction->links.count; ++i) {
    const CLinkEntry l = junction->links[i];
    if (l.active == 0) continue;
    if (l.source && l.source->junction)
      expandJunction(l.source, dest, destPort);
    else if (l.source)
      countLink(dest, l.source, 0, destPort);
    else if (dest)
      countLink(dest, nullptr, 0, destPort);
  }
  junction->visiting = 0;
}

template <class F>
void CAudioProcess::walkActiveLinks(const CArray<int32_t>& activeStates, F&& f) {
  auto* def = static_cast<CAudioProcessDef*>(definition);
  for (auto* n = def->linksByState.first(); n; n = def->linksByState.next(n)) {
    if (activeStates.indexOf(n->key) < 0 || !n->value) continue;
    for (const CAudioProcessLinkDef* link : *n->value) {
      CProcessEntry* src = nullptr;
      CProcessEntry* dst = nullptr;
      if (isLinkBypassed(link) || !resolveEnd(link->srcName, src) || !resolveEnd(link->dstName, dst)) continue;
      if (src || dst) f(link, src, dst);
    }
  }
}

void CAudioProcess::evaluateLinks() {
  auto* def = static_cast<CAudioProcessDef*>(definition);
  // Every feed of a junction is counted before any link through a junction is
  // expanded, so that an expansion sees all of them whatever the order of the states
  // and of the automatic chain.
  CArray<CProcessEntry*> chain;
  if (def->isAutoLinks) {
    for (CProcessEntry* e : entriesInOrder)
      if (isUsable(e) && !(e->definition && e->definition->isOutOfOrder)) {
        e->sequenceIndex = static_cast<uint32_t>(chain.count);
        chain.append(e);
      }
  }
  CArray<int32_t> activeStates;
  activeStates.append(-1);
  for (const CAudioProcessLinkState* s : linkStates) activeStates.append(s->value);

  // Feeds of junctions.
  if (chain.count > 0 && chain[0]->junction) countLink(chain[0], nullptr, 0, 0);
  for (int32_t i = 1; i < chain.count; ++i)
    if (chain[i]->junction) countLink(chain[i], chain[i - 1], 0, 0);
  walkActiveLinks(activeStates, [&](const CAudioProcessLinkDef* link, CProcessEntry* src, CProcessEntry* dst) {
    if (dst && dst->junction)
      countLink(dst, src, static_cast<uint32_t>(link->srcPort), static_cast<uint32_t>(link->dstPort));
  });

  // Links into processes and the output.
  if (chain.count > 0) {
    if (!chain[0]->junction) countLink(chain[0], nullptr, 0, 0);
    for (int32_t i = 1; i < chain.count; ++i) {
      CProcessEntry* e = chain[i];
      CProcessEntry* p = chain[i - 1];
      if (e->junction) continue;
      if (p->junction)
        expandJunction(p, e, 0);
      else
        countLink(e, p, 0, 0);
    }
    CProcessEntry* z = chain[chain.count - 1];
    if (z->junction)
      expandJunction(z, nullptr, 0);
    else
      countLink(nullptr, z, 0, 0);
  }
  walkActiveLinks(activeStates, [&](const CAudioProcessLinkDef* link, CProcessEntry* src, CProcessEntry* dst) {
    if (dst && dst->junction) return;
    if (src && src->junction)
      expandJunction(src, dst, static_cast<uint32_t>(link->dstPort));
    else
      countLink(dst, src, static_cast<uint32_t>(link->srcPort), static_cast<uint32_t>(link->dstPort));
  });
}

void CAudioProcess::logCycle(CError* err, uint8_t kind) {
  if (!(m_cyclesLogged & kind)) CError::log(err);
  m_cyclesLogged |= kind;
  CError::destroy(err);
}

// ---- feeding -------------------------------------------------------------------------------

bool CAudioProcess::isFedFromInput(CProcessEntry* entry) {
  CProcessEntry* current = entry;
  for (int32_t steps = 0;; ++steps) {
    if (steps > entriesInOrder.count) {
      // The main inputs run in a circle: nothing on it is fed.
      logCycle(BVK_ERR_NOTE(nullptr, getName(),
                            "@bvkstr_CAudioProcess_isFedFromInput_Cycle The main inputs of processes of '%1' form a cycle.",
                            getName()),
               2);
      return false;
    }
    const CLinkEntry* first = nullptr;
    for (const CLinkEntry& l : current->links)
      if (l.destPort == 0 && l.active >= 1) {
        first = &l;
        break;
      }
    if (!first) return false;
    if (!first->source) return true;
    current = first->source;
  }
}

void CAudioProcess::pruneUnfedProcesses() {
  for (CProcessEntry* e : entriesInOrder) {
    e->unfed = 0;
    if (!e->defined || isFedFromInput(e)) continue;
    e->unfed = 1;
    for (CLinkEntry& l : e->links) l.active = 0;
  }
  // A child switched out does not reach the output either: made without inputs, it
  // would deliver nothing and leave the container's consumers without a block length.
  for (CLinkEntry& l : outputLinks)
    if (l.source && l.source->unfed) l.active = 0;
}

void CAudioProcess::forEachNode(CNodeVisit visit, void* data) {
  CAudioProcessBase::forEachNode(visit, data);
  for (CProcessEntry* entry : entriesInOrder)
    if (entry && entry->node) entry->node->forEachNode(visit, data);
}

// ---- connections ---------------------------------------------------------------------------

void CAudioProcess::acquireProcess(CProcessEntry* entry) {
  const int32_t key = entry ? entry->key : 0;
  if (CUse* use = useCounts.get(key)) {
    ++use->count;
    return;
  }
  useCounts.insert(key, CUse{entry, 1});
  if (!entry) return;
  CError* err = entry->definition
                    ? entry->definition->instantiate(&entry->node, &entry->fullName, context, groupIndex, elementIndex,
                                                     blockPool, false, false)
                    : BVK_ERR_NOTE(nullptr, entry->fullName,
                                   "@bvkstr_CAudioProcess_acquireProcess_NoDefinition Process '%1' has no definition.",
                                   entry->fullName);
  if (!err) return;
  // A child that could not be made is left out of the links from now on.
  CError::log(BVK_NOTE(err, getName()));
  CError::destroy(err);
  entry->failed = 1;
  if (CAudioProcessBase* node = entry->node) {
    entry->node = nullptr;
    node->unlinkOutputs();
    delete node;
  }
}

void CAudioProcess::releaseProcess(CProcessEntry* entry) {
  const int32_t key = entry ? entry->key : 0;
  auto* n = useCounts.find(key);
  if (!n) return;
  if (--n->value.count > 0) return;
  useCounts.remove(n);
  if (!entry || !entry->node) return;
  CAudioProcessBase* node = entry->node;
  entry->node = nullptr;
  node->unlinkOutputs();
  delete node;
}

bool CAudioProcess::updateLinks(CProcessEntry* entry) {
  CLinkList& list = listOf(entry);
  CAudioProcessBase* dest = entry ? entry->node : nullptr;
  // Undo and drop the links no longer active.
  int32_t kept = 0;
  for (int32_t i = 0; i < list.count; ++i) {
    const CLinkEntry l = list[i];
    if (l.active >= 1) {
      list[kept++] = l;
      continue;
    }
    if (l.prevActive == 0) continue;
    CAudioProcessBase* src = l.source ? l.source->node : nullptr;
    if (!l.source) {
      if (dest) removePortForward(l.sourcePort, dest, l.destPort);
    } else if (entry) {
      if (src && dest) src->removeOutputLink(dest, l.destPort, l.sourcePort);
    } else if (src) {
      removeChild(src);
    }
    if (l.source) releaseProcess(l.source);
    releaseProcess(entry);
    dest = entry ? entry->node : nullptr;
  }
  list.count = kept;
  // Make the new ones.
  bool failed = false;
  for (int32_t i = 0; i < list.count; ++i) {
    const CLinkEntry l = list[i];
    if (l.prevActive != 0) continue;
    acquireProcess(entry);
    dest = entry ? entry->node : nullptr;
    if (entry && entry->failed) failed = true;
    if (!l.source) {
      if (dest) addPortForward(l.sourcePort, dest, l.destPort);
      continue;
    }
    acquireProcess(l.source);
    if (l.source->failed) failed = true;
    CAudioProcessBase* src = l.source->node;
    if (!src) continue;
    if (entry) {
      if (dest) src->addOutputLink(dest, l.destPort, l.sourcePort);
    } else {
      addChild(src);
    }
  }
  return failed;
}

// ---- the rebuild ---------------------------------------------------------------------------

void CAudioProcess::destroyEntry(CProcessEntry* entry) {
  if (CAudioProcessBase* node = entry->node) {
    entry->node = nullptr;
    node->unlinkOutputs();
    delete node;
  }
  memDelete(entry);
}

void CAudioProcess::rebuildSequence() {
  m_cyclesLogged = 0;
  // A child whose node cannot be made is left out and the links are counted again;
  // each round leaves out at least one more entry.
  for (int32_t round = 0; round <= entriesInOrder.count; ++round) {
    resetLinkActivity();
    evaluateLinks();
    pruneUnfedProcesses();
    bool failed = false;
    for (auto* n = entriesByName.first(); n; n = entriesByName.next(n)) {
      CProcessEntry* e = n->value;
      if (!e->junction) {
        if (updateLinks(e)) failed = true;
        continue;
      }
      // Junctions have no connections: their lists only keep what is counted.
      int32_t kept = 0;
      for (int32_t i = 0; i < e->links.count; ++i)
        if (e->links[i].active >= 1) e->links[kept++] = e->links[i];
      e->links.count = kept;
    }
    if (updateLinks(nullptr)) failed = true;
    if (!failed) break;
  }
  if (removalCount >= 1) {
    int32_t kept = 0;
    for (int32_t i = 0; i < entriesInOrder.count; ++i)
      if (entriesInOrder[i]->defined) entriesInOrder[kept++] = entriesInOrder[i];
    entriesInOrder.count = kept;
    CArray<CPoolStringMap<CProcessEntry*>::Node*> removed;
    for (auto* n = entriesByName.first(); n; n = entriesByName.next(n))
      if (!n->value->defined) removed.append(n);
    for (auto* n : removed) {
      CProcessEntry* entry = n->value;
      entriesByName.remove(n);
      destroyEntry(entry);
    }
    removalCount = 0;
  }
  orderSequence();
}

void CAudioProcess::orderSequence() {
  sequence.clear();
  for (CProcessEntry* e : entriesInOrder) e->done = 0;
  CArray<CUse*> keys;
  for (auto* n = useCounts.first(); n; n = useCounts.next(n)) {
    if (n->value.entry) n->value.entry->sequenceIndex = static_cast<uint32_t>(keys.count);
    keys.append(&n->value);
  }
  bool outputDone = false;
  int32_t doneCount = 0;
  for (bool marked = true; marked;) {
    marked = false;
    for (CUse* use : keys) {
      CProcessEntry* e = use->entry;
      if (e ? e->done != 0 : outputDone) continue;
      bool ready = true;
      for (const CLinkEntry& l : listOf(e))
        if (l.source && !l.source->done) {
          ready = false;
          break;
        }
      if (!ready) continue;
      marked = true;
      ++doneCount;
      if (!e) {
        outputDone = true;
        continue;
      }
      e->done = 1;
      if (e->node) sequence.append(e->node);
    }
  }
  if (doneCount != keys.count) logNoted("process seq err");
}

}  // namespace bvk
