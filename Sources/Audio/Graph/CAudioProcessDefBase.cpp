#include "Audio/Graph/CAudioProcessDefBase.h"

#include "Audio/Graph/CAudioParamAllocDef.h"
#include "Audio/Graph/CAudioProcessBase.h"
#include "Audio/Graph/CAudioProcessMB.h"
#include "Audio/Graph/CAudioProcessStack.h"
#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamDef.h"
#include "Audio/Params/CAudioParamFilter.h"
#include "Audio/Params/CAudioParamShared.h"
#include "Core/System/CError.h"
#include "Core/Text/CStringHelpers.h"
#include "Platform/CMemPool.h"

namespace bvk {

namespace {

void freeEntries(CArray<CAudioProcessDefBaseInit::CDefEntry*>& table) {
  for (int32_t i = table.count; i-- > 0;) memDelete(table[i]);
  table.clear();
}

// "." + the parts, joined with ".".
CString suffixOf(const CString& first, const CString* second) {
  CString s(".");
  s.append(first);
  if (second) {
    s.appendChar('.');
    s.append(*second);
  }
  return s;
}

}  // namespace

// ---- tables -------------------------------------------------------------------------------

CAudioProcessDefBaseInit::~CAudioProcessDefBaseInit() {
  freeEntries(params);
  freeEntries(paramFilters);
  freeEntries(sharedStorages);
  paramAllocs.destroy();
}

CAudioParamAllocDef* CAudioProcessDefBaseInit::findParamAlloc(int32_t index) const {
  CAudioParamAllocDef* const* found = paramAllocs.get(index);
  return found ? *found : nullptr;
}

CAudioProcessDefBaseInit::CDefEntry* CAudioProcessDefBaseInit::addEntry(CArray<CDefEntry*>& table,
                                                                          CObject* definition, const CString& suffix) {
  CDefEntry* entry = memNew<CDefEntry>();
  if (!entry) return nullptr;
  entry->definition = definition;
  entry->suffix = suffix;
  if (!table.append(entry)) {
    memDelete(entry);
    return nullptr;
  }
  return entry;
}

CError* CAudioProcessDefBaseInit::initChilds() {
  if (CError* err = CObject::initChilds()) return BVK_NOTE(err, getFullName());
  for (CObject* child : children) {
    if (!child) continue;
    if (auto* alloc = dynamic_cast<CAudioParamAllocDef*>(child)) {
      paramAllocs.insert(alloc->index, alloc);
    } else if (auto* remap = dynamic_cast<CAudioParamRemapDef*>(child)) {
      remaps.append(remap);
    } else if (auto* storage = dynamic_cast<CAudioParamSharedStorage*>(child)) {
      addEntry(sharedStorages, storage, suffixOf(storage->paramName, nullptr));
    } else if (auto* filter = dynamic_cast<CAudioParamFilterDef*>(child)) {
      addEntry(paramFilters, filter, CString());
    } else if (auto* param = dynamic_cast<CAudioParamDef*>(child)) {
      addEntry(params, param, suffixOf(param->getShortName(), nullptr));
    } else if (child->tag.equals("core:object")) {
      // A group: its own parameters, shared storages and filters, under its name.
      const CString group = child->getShortName();
      for (CObject* member : child->children) {
        if (auto* s = dynamic_cast<CAudioParamSharedStorage*>(member)) {
          addEntry(sharedStorages, s, suffixOf(group, &s->paramName));
        } else if (auto* p = dynamic_cast<CAudioParamDef*>(member)) {
          const CString name = p->getShortName();
          addEntry(params, p, suffixOf(group, &name));
        } else if (auto* f = dynamic_cast<CAudioParamFilterDef*>(member)) {
          addEntry(paramFilters, f, suffixOf(group, nullptr));
        }
      }
    }
  }
  return nullptr;
}

// ---- attributes ---------------------------------------------------------------------------

int32_t CAudioProcessDefBase::parseInputComboMode(const CString& text) {
  if (text.equals("avg")) return comboAvg;
  if (text.equals("max")) return comboMax;
  return comboSum;
}

CError* CAudioProcessDefBase::init() {
  if (CError* err = CObject::init()) return BVK_NOTE(err, getFullName());
  multibandFreqParam = getAttrString("multiband-freq-param");
  multibandCountParam = getAttrString("multiband-count-param");
  stackParam = getAttrString("stack-param");
  isStacked = getAttrBool("is-stacked") ? 1 : 0;
  isSmoothUpdate = getAttrBool("is-smooth-update") ? 1 : 0;
  stackIndexShift = getAttrInt("stack-index-shift");
  isMultiband = getAttrBool("is-multiband") ? 1 : 0;
  isTerminalWhole = getAttrBool("is-terminal-whole") ? 1 : 0;
  isChannelStack = getAttrBool("is-channel-stack") ? 1 : 0;
  isPrototype = getAttrBool("is-prototype") ? 1 : 0;
  isOutOfOrder = getAttrBool("is-outoforder") ? 1 : 0;
  bypassStateId = getAttrInt("bypass-state-id");
  isCompInput = getAttrBool("is-comp-input") ? 1 : 0;
  inputComboMode = parseInputComboMode(getAttrString("input-combo-mode"));
  // Read here, so that nodes made on the audio thread convert no attribute.
  xfadeLength = getAttrDouble("xfade-length");
  if (stackIndexShift < 0)
    return BVK_ERR_NOTE(nullptr, getFullName(),
                        "@bvkstr_CAudioProcessDefBase_init_InvalidStackIndexShift Invalid stack index shift value '%1' specified.",
                        CString::fromInt(stackIndexShift));
  return nullptr;
}

// ---- instantiation ------------------------------------------------------------------------

void CAudioProcessDefBase::registerParams(const CString& nodeName, CAudioParamCollector* collector) {
  if (!collector) return;
  // Inside a graph edit on the audio thread the write path waits for the flush.
  const bool deferred = collector->isInAudioGraphEdit();
  for (int32_t i = 0; i < params.count; ++i) {
    auto* def = static_cast<CAudioParamDef*>(params[i]->definition);
    if (!def->info.global) continue;  // persistent, storable or global
    const CString path = CString::concat(nodeName, params[i]->suffix);
    if (collector->isRemapped(path)) continue;
    CAudioParam* param = collector->getParam(path);
    if (!param) continue;
    if (deferred) {
      collector->deferParamInfo(param, &def->info);
    } else {
      CParamUpdateContext context;
      param->setInfo(&def->info, nullptr, context);
    }
  }
  for (int32_t i = 0; i < sharedStorages.count; ++i) {
    auto* storage = static_cast<CAudioParamSharedStorage*>(sharedStorages[i]->definition);
    const CString path = CString::concat(nodeName, sharedStorages[i]->suffix);
    if (deferred)
      collector->deferSharedParam(path, storage->store, storage->dataName);
    else
      collector->callSharedParam(path, storage->store, storage->dataName);
  }
}

CError* CAudioProcessDefBase::instantiate(CAudioProcessBase** slot, const CString* name,
                                          const CAudioProcessContext* context, int32_t groupIndex, int32_t elementIndex,
                                          CAudioBlockPool* pool, bool isStackElement, bool isBand) {
  // A multiband definition that is stacked too becomes a multiband node, whose bands
  // are made as plain nodes.
  CAudioProcessBase* node = nullptr;
  if (isMultiband && !isBand)
    node = new CAudioProcessMB();
  else if (isStacked && !isStackElement)
    node = new CAudioProcessStack();
  else
    node = createProcess();
  if (!node)
    return BVK_ERR_NOTE(nullptr, getFullName(),
                        "@bvkstr_CAudioProcessDefBase_instantiate_NoNode No memory for the process node '%1'.",
                        name ? *name : emptyString);
  node->name = name;
  node->definition = this;
  node->context = context;
  node->groupIndex = groupIndex;
  node->isStackElement = isStackElement ? 1 : 0;
  node->elementIndex = elementIndex + stackIndexShift;
  node->env = context ? context->env : nullptr;
  node->blockPool = pool;
  if (!isStackElement && !isBand) {
    const CString& nodeName = node->getName();
    CAudioParamCollector* collector = context ? context->collector : nullptr;
    if (collector) {
      for (int32_t r = 0; r < remaps.count; ++r) {
        const CAudioParamRemapDef* remap = remaps[r];
        for (int32_t i = 0; i < remap->remaps.count; ++i) {
          CString source;
          CString target;
          resolveRelativeName(source, nullptr, remap->remaps[i]->oldPath, nodeName);
          resolveRelativeName(target, nullptr, remap->remaps[i]->newPath, nodeName);
          collector->addRemap(source, target);
          node->remapKeys.addCopy(source);
        }
      }
      registerParams(nodeName, collector);
    }
    for (int32_t i = 0; i < paramFilters.count; ++i) {
      auto* filterDef = static_cast<CAudioParamFilterDef*>(paramFilters[i]->definition);
      if (CError* err = node->addParamFilter(filterDef, paramFilters[i]->suffix)) {
        delete node;
        return BVK_NOTE(err, getFullName());
      }
    }
  }
  node->bindPorts();
  if (CAudioProcessBase* old = *slot) {
    old->unlinkOutputs();
    delete old;
  }
  *slot = node;
  if (CError* err = node->init(this)) return BVK_NOTE(err, getFullName());
  return nullptr;
}

}  // namespace bvk
