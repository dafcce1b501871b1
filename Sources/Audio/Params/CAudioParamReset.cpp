// The writes of a parameter that cover many elements or groups at once: resets to
// defaults, stored value blobs, attaching a definition, and marking the presets of
// the registries an edit touches as "User". Each builds change records and applies
// them with applyChange (or, for a whole blob, writes the storage once and passes
// the records on).
#include <cstdio>

#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamChange.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamDef.h"
#include "Audio/Params/CAudioParamInfo.h"
#include "Audio/Params/CAudioParamRecord.h"
#include "Audio/Params/CAudioParamRegistryBase.h"
#include "Core/Objects/CObject.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/CWriteSeqBuffer.h"
#include "Core/System/CError.h"
#include "Core/System/CLog.h"
#include "Core/Text/CStringHelpers.h"

namespace bvk {

namespace {

constexpr uint32_t allGroups = CAudioParamChange::allGroups;

// The whole row of a group (an empty row when the storage holds none).
void addRow(CAudioParamRecordValues& rv, const CAudioParamStorage& s, int32_t group) {
  rv.add(s.getGroupValues(group), static_cast<int64_t>(s.getElementCount(group)) * s.elementSize, &s.data);
}

// One element of a group's own row, or of the base row when the group lacks it.
void addElement(CAudioParamRecordValues& rv, const CAudioParamStorage& s, int32_t group, int32_t element) {
  if (element >= 0 && element < s.getElementCount(group))
    rv.add(s.getGroupValues(group) + static_cast<int64_t>(element) * s.elementSize, s.elementSize, &s.data);
  else
    rv.addBaseElement(s, element, s.elementSize);
}

}  // namespace

void CAudioParam::resetToDefaults(int32_t group, int32_t element, CParamLock* section,
                                  const CParamUpdateContext& context, bool fromFirst) {
  CParamLock lock(this, section);
  if (!info || !values.formatValid) return;
  if (group >= 0 && group >= values.getGroupCount()) return;
  const bool items = values.isItemType();
  const int32_t es = values.elementSize;
  // A whole group from the defaults' row (empty without one); first 0, truncate set.
  auto writeGroup = [&](int32_t g) {
    CAudioParamRecordValues rv(items);
    int32_t n = 0;
    if (defaults.formatValid && defaults.elementSize == es) {
      n = defaults.getElementCount(g);
      addRow(rv, defaults, g);
    }
    applyChange(makeParamRecord(static_cast<uint32_t>(g), 0, n, true, this, values, &rv), &lock, context);
  };
  if (group < 0) {
    const int32_t groups = values.getGroupCount() > defaults.getGroupCount() ? values.getGroupCount()
                                                                             : defaults.getGroupCount();
    for (int32_t g = 0; g < groups; ++g) writeGroup(g);
    return;
  }
  if (element < 0) {
    writeGroup(group);
    return;
  }
  // One element: the missing ones before it one at a time from the base row, then
  // the element's default.
  for (int32_t k = values.getElementCount(group); k < element; ++k) {
    CAudioParamRecordValues rv(items);
    rv.addBaseElement(values, k, es);
    applyChange(makeParamRecord(static_cast<uint32_t>(group), k, 1, false, this, values, &rv), &lock, context);
  }
  const int32_t dg = fromFirst ? 0 : group;
  const int32_t de = fromFirst ? 0 : element;
  CAudioParamRecordValues rv(items);
  if (defaults.formatValid && defaults.elementSize == es && de < defaults.getElementCount(dg))
    rv.add(defaults.getGroupValues(dg) + static_cast<int64_t>(de) * es, es, &defaults.data);
  else
    rv.addBaseElement(values, de, es);
  applyChange(makeParamRecord(static_cast<uint32_t>(group), element, 1, false, this, values, &rv), &lock, context);
}

void CAudioParam::resetElement(int32_t group, int32_t element, bool truncate, CParamLock* section,
                               const CParamUpdateContext& context) {
  CParamLock lock(this, section);
  if (!info || !values.formatValid) return;
  const bool items = values.isItemType();
  const int32_t es = values.elementSize;
  const int32_t baseCount = values.getBaseRowElementCount();
  const CAudioParamStorage& defs = info->defaultValues;
  // The whole base row as a group's record.
  auto writeBaseRow = [&](uint32_t g) {
    CAudioParamRecordValues rv(items);
    rv.add(values.baseRow.data, values.baseRow.count, &values.data);
    applyChange(makeParamRecord(g, 0, baseCount, true, this, values, &rv), &lock, context);
  };
  auto writeEmpty = [&](uint32_t g) {
    applyChange(makeParamRecord(g, 0, 0, true, this, values, nullptr), &lock, context);
  };
  if (group < 0) {
    const int32_t groups = values.getGroupCount() > 1 ? values.getGroupCount() : 1;
    for (int32_t g = 0; g < groups; ++g) g == 0 ? writeBaseRow(0) : writeEmpty(static_cast<uint32_t>(g));
    return;
  }
  const uint32_t ug = static_cast<uint32_t>(group);
  if (element < 0) {
    if (ug == 0) {
      writeBaseRow(0);
    } else if (ug == allGroups) {
      CAudioParamRecordValues rv(items);
      addRow(rv, defs, 0);
      applyChange(makeParamRecord(allGroups, 0, defs.getElementCount(0), true, this, *info, &rv), &lock, context);
    } else {
      writeEmpty(ug);
    }
    return;
  }
  if (ug != allGroups) {
    CAudioParamRecordValues rv(items);
    rv.addBaseElement(values, 0, es);
    applyChange(makeParamRecord(ug, element, 1, truncate, this, values, &rv), &lock, context);
    return;
  }
  if (element == 0) {
    CAudioParamRecordValues rv(items);
    addElement(rv, defs, 0, 0);
    applyChange(makeParamRecord(allGroups, 0, 1, true, this, values, &rv), &lock, context);
    return;
  }
  if (element != baseCount) {
    char text[160];
    std::snprintf(text, sizeof text, "Unexpected Element %i (expected %i), param '%s'.", element, baseCount,
                  CString::copyNarrow(getPath()).c_str());
    logTextNoted(text, getPath());
    return;
  }
  CAudioParamRecordValues rv(items);
  rv.add(values.baseRow.data, static_cast<int64_t>(element) * es, &values.data);
  addElement(rv, defs, 0, element < defs.getElementCount(0) ? element : 0);
  applyChange(makeParamRecord(allGroups, 0, element + 1, true, this, values, &rv), &lock, context);
}

void CAudioParam::saveValues(CByteArray& out, CParamLock* section, int32_t group) {
  CParamLock lock(this, section);
  if (!info) return;
  CWriteSeqBuffer buffer;
  CError* err = buffer.writeString(info->name);
  if (!err) err = values.save(buffer, group);
  if (err) {
    CError::logAndDestroy(err);
  }
  buffer.moveTo(out);
}

CError* CAudioParam::loadValues(const CByteArray& bytes, CParamLock* section, bool intoDefaults,
                                const CParamUpdateContext& context, int32_t group, int32_t element, bool truncate) {
  CParamLock lock(this, section);
  CMemoryReader reader(bytes.data, bytes.size);
  CString savedName;  // the definition's name; not compared
  if (CError* err = reader.readString(savedName)) return BVK_NOTE(err, getPath());
  if (intoDefaults || group < 0) {
    // A whole image is read in place: it is tried on a scratch storage first, so that a
    // damaged one changes nothing (and nothing that the audio side does not hear of).
    const CAudioParamStorage& target = intoDefaults ? defaults : values;
    CAudioParamStorage scratch;
    scratch.setFormat(target.elementSize, target.dataType, target.singleGroup != 0, target.singleElement != 0);
    CMemoryReader trial(bytes.data, bytes.size);
    CError* err = trial.readString(savedName);
    if (!err) err = scratch.load(trial);
    if (err) return BVK_NOTE(err, getPath());
  }
  if (intoDefaults) {
    if (CError* err = defaults.load(reader)) return BVK_NOTE(err, getPath());
    if (info) defaults.clampToRange(*info);
    return nullptr;
  }
  if (group < 0) {
    const CString& undoPath = getPath();
    CAudioParamUndoRecorder* undo = context.undo;
    const int32_t before = values.getGroupCount();
    if (undo)
      for (int32_t g = 0; g < before; ++g) undo->recordBefore(undoPath, g, values, false);
    if (CError* err = values.load(reader)) return BVK_NOTE(err, getPath());
    if (info) values.clampToRange(*info);
    const int32_t after = values.getGroupCount();
    if (undo) {
      for (int32_t g = before; g < after; ++g) undo->recordBefore(undoPath, g, values, true);
      for (int32_t g = 0; g < after; ++g) undo->recordAfter(undoPath, g, values, false);
      for (int32_t g = after; g < before; ++g) undo->recordAfter(undoPath, g, values, true);
    }
    // The storage holds the blob: the records only travel on.
    for (int32_t g = 0; g < before || g < after; ++g) {
      const bool present = g < after;
      CAudioParamChange record =
          makeParamRecord(static_cast<uint32_t>(g), 0, present ? values.getElementCount(g) : 0, true, this, values, nullptr);
      record.values = present && record.count > 0 ? values.getGroupValues(g) : nullptr;
      record.data = &values.data;
      propagateChange(record, &lock, context, present);
    }
    return nullptr;
  }
  if (!info) return nullptr;
  CAudioParamStorage loaded;
  loaded.setFormat(*info);
  if (CError* err = loaded.load(reader)) return BVK_NOTE(err, getPath());
  loaded.clampToRange(*info);
  const int32_t n0 = loaded.getElementCount(0);
  if (n0 == 0) {
    resetElement(group, element, truncate, &lock, context);
    return nullptr;
  }
  const int32_t es = loaded.elementSize;
  const uint32_t ug = static_cast<uint32_t>(group);
  CAudioParamRecordValues rv(loaded.isItemType());
  CAudioParamChange record;
  if (element < 0) {
    rv.add(loaded.getGroupValues(0), static_cast<int64_t>(n0) * es, &loaded.data);
    record = makeParamRecord(ug, 0, n0, true, this, loaded, &rv);
  } else if (ug != allGroups) {
    rv.add(loaded.getGroupValues(0), es, &loaded.data);
    record = makeParamRecord(ug, element, 1, truncate, this, loaded, &rv);
  } else if (element == 0) {
    rv.add(loaded.getGroupValues(0), es, &loaded.data);
    record = makeParamRecord(allGroups, 0, 1, true, this, loaded, &rv);
  } else {
    const int32_t baseCount = values.getBaseRowElementCount();
    if (element != baseCount) {
      char text[96];
      std::snprintf(text, sizeof text, "Unexpected LoadElement %i (expected %i).", element, baseCount);
      logTextNoted(text, getPath());
      return nullptr;
    }
    rv.add(values.baseRow.data, static_cast<int64_t>(element) * es, &values.data);
    rv.add(loaded.getGroupValues(0), es, &loaded.data);
    record = makeParamRecord(allGroups, 0, element + 1, true, this, loaded, &rv);
  }
  applyChange(record, &lock, context);
  return nullptr;
}

void CAudioParam::setInfo(const CAudioParamInfo* newInfo, CParamLock* section, const CParamUpdateContext& context) {
  CParamLock lock(this, section);
  if (!newInfo) return;
  if (info && info->name == newInfo->name && info->elementSize == newInfo->elementSize &&
      info->dataType == newInfo->dataType && info->singleGroup == newInfo->singleGroup &&
      info->singleElement == newInfo->singleElement)
    return;
  info = newInfo;
  presetRegistry = nullptr;
  if (!info->registryPath.isEmpty() && info->dataType == 0 && info->elementSize == 1 && collector)
    presetRegistry = dynamic_cast<CAudioParamRegistryBase*>(collector->findObject(info->registryPath));
  CParamUpdateContext written;
  written.batch = context.batch;
  written.applyNow = context.applyNow;
  const CAudioParamStorage& defs = info->defaultValues;
  for (int32_t g = 0; g < defs.getGroupCount(); ++g) {
    const CAudioParamChange record = makeDefaultsRecord(*info, g, this);
    applyChange(record, &lock, written);
    defaults.setValues(record);
  }
}

bool CAudioParam::bindDefinition(const CArray<CAudioParamDefRemap*>& remaps, CParamLock* section,
                                 const CParamUpdateContext& context) {
  CParamLock lock(this, section);
  if (info) return true;
  const CString& own = getPath();
  for (int32_t i = 0; i < remaps.count; ++i) {
    const CAudioParamDefRemap* pair = remaps[i];
    if (!pair || !startsWith(own, pair->prefix)) continue;
    CString defPath(pair->replacement);
    defPath.append(own.substring(pair->prefix.length()));
    CObject* object = CObject::sharedObject ? CObject::sharedObject->findObject(defPath) : nullptr;
    if (auto* def = dynamic_cast<CAudioParamDef*>(object)) {
      setInfo(&def->info, &lock, context);
      return true;
    }
  }
  return false;
}

void CAudioParam::markPresetsModified(CParamLock* section, uint32_t group, CAudioParamUndoRecorder* undo) {
  std::lock_guard<std::recursive_mutex> guard(registryMutex);
  const bool storable = info && info->storable;
  const bool global = info && info->global;
  const CString user("User");
  for (int32_t i = 0; i < registries.count; ++i) {
    CAudioParamRegistryBase* registry = registries[i];
    CAudioParam* name = registry->presetNameParam;
    if (!name || (!storable && !(registry->isGlobalParamStorable && global))) continue;
    CParamLock nameLock(name, nullptr);
    if (name->values.readString(group < 0x7FFFFFFFu ? static_cast<int32_t>(group) : -1, 0) == user) continue;
    CParamUpdateContext context;
    context.undo = undo;
    name->setString(group, 0, user, this, &nameLock, context);
  }
}

}  // namespace bvk
