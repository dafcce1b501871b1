#include "Audio/Params/CAudioParamRecord.h"

#include "Audio/Params/CAudioParamInfo.h"
#include "Audio/Params/CAudioParamStorage.h"
#include "Core/Text/CString.h"

namespace bvk {

void CAudioParamRecordValues::add(const double* src, int64_t n, const CAudioParamData* source) {
  if (n <= 0 || !src || static_cast<int64_t>(values.count) + n >= 0x7FFFFFFF ||
      !values.ensure(values.count + static_cast<int32_t>(n)))
    return;
  for (int64_t j = 0; j < n; ++j)
    values.data[values.count++] =
        items ? static_cast<double>(source ? data.copyItem(paramDataIdOf(src[j]), *source) : 0) : src[j];
}

void CAudioParamRecordValues::addBaseElement(const CAudioParamStorage& storage, int32_t k, int32_t es) {
  const int32_t rows = storage.getBaseRowElementCount();
  if (rows == 0 || storage.elementSize != es) {
    for (int32_t c = 0; c < es; ++c) values.append(0.0);
    return;
  }
  add(storage.baseRow.data + static_cast<int64_t>(k >= 0 && k < rows ? k : 0) * es, es, &storage.data);
}

CAudioParamChange makeParamRecord(uint32_t group, int32_t first, int32_t count, bool truncate, void* sender,
                                  const CAudioParamStorage& format, const CAudioParamRecordValues* rv) {
  CAudioParamChange c;
  c.group = group;
  c.firstElement = first;
  c.count = count;
  c.truncate = truncate ? 1 : 0;
  c.sender = sender;
  c.elementSize = format.elementSize;
  c.dataType = static_cast<uint32_t>(format.dataType);
  c.singleGroup = format.singleGroup;
  c.singleElement = format.singleElement;
  c.values = rv ? rv->valuesOrNull() : nullptr;
  c.data = rv ? &rv->data : nullptr;
  return c;
}

CAudioParamChange makeParamRecord(uint32_t group, int32_t first, int32_t count, bool truncate, void* sender,
                                  const CAudioParamInfo& format, const CAudioParamRecordValues* rv) {
  CAudioParamChange c = makeParamRecord(group, first, count, truncate, sender, format.defaultValues, rv);
  c.elementSize = format.elementSize;
  c.dataType = static_cast<uint32_t>(format.dataType);
  c.singleGroup = format.singleGroup;
  c.singleElement = format.singleElement;
  return c;
}

bool makeElementRecord(const CAudioParamStorage& storage, uint32_t group, int32_t element, double value, bool truncate,
                       void* sender, CArray<double>& components, CAudioParamChange& record) {
  const int32_t es = storage.elementSize;
  if (!storage.formatValid || storage.dataType != 0 || es < 1 || element < 0 || !components.ensure(es)) return false;
  components.count = es;
  components.data[0] = value;
  for (int32_t c = 1; c < es; ++c) components.data[c] = storage.readValue(static_cast<int32_t>(group), element, c);
  record = makeParamRecord(group, element, 1, truncate, sender, storage, nullptr);
  record.values = components.data;
  record.data = &storage.data;
  return true;
}

CAudioParamChange makeDefaultsRecord(const CAudioParamInfo& info, int32_t group, void* sender) {
  const CAudioParamStorage& defs = info.defaultValues;
  CAudioParamChange record =
      makeParamRecord(group == 0 ? CAudioParamChange::allGroups : static_cast<uint32_t>(group), 0,
                      defs.getElementCount(group), true, sender, info, nullptr);
  record.values = record.count > 0 ? defs.getGroupValues(group) : nullptr;
  record.data = &defs.data;
  return record;
}

}  // namespace bvk
