#include "Audio/CAudioProcessDefBase.h"

#include "Core/CMemPool.h"

namespace bvk {

namespace process_def {

void freeEntries(CArray<CAudioProcessDefBaseInit::CDefEntry*>& table) {
  for (int32_t i = table.count; i-- > 0;) memDelete(table[i]);
  table.clear();
}

}  // namespace process_def

CAudioProcessDefBaseInit::~CAudioProcessDefBaseInit() {
  process_def::freeEntries(params);
  process_def::freeEntries(paramFilters);
  process_def::freeEntries(sharedStorages);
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

int32_t CAudioProcessDefBase::parseInputComboMode(const CString& text) {
  if (text.equals("avg")) return comboAvg;
  if (text.equals("max")) return comboMax;
  return comboSum;
}

}  // namespace bvk
