// Building change records from storages: the values of a record gathered in a buffer
// of its own (eight doubles inline, pooled beyond) and, for string and raw data, the
// items copied into a store of its own, so that applying the record never reads items
// that the write itself replaces.
#pragma once
#include <cstdint>

#include "Audio/Params/CAudioParamChange.h"
#include "Audio/Params/CAudioParamData.h"
#include "Core/Memory/CArray.h"

namespace bvk {

class CAudioParamInfo;
class CAudioParamStorage;

class CAudioParamRecordValues {
 public:
  CArray<double> values;
  CAudioParamData data;
  bool items = false;

  explicit CAudioParamRecordValues(bool itemType) : items(itemType) {}
  CAudioParamRecordValues(const CAudioParamRecordValues&) = delete;
  CAudioParamRecordValues& operator=(const CAudioParamRecordValues&) = delete;

  // Appends n doubles (ids of the source store for items; a missing source or item
  // gives an id that names nothing, which the storage turns into an empty item).
  void add(const double* src, int64_t n, const CAudioParamData* source);
  // Appends one element of es doubles: base-row element k of the storage, element 0
  // when the row is shorter, zeros when it is empty.
  void addBaseElement(const CAudioParamStorage& storage, int32_t k, int32_t es);
  // Appends one plain number.
  void addValue(double v) { values.append(v); }

  const double* valuesOrNull() const { return values.count > 0 ? values.data : nullptr; }
};

// A record with the format of a storage or an information; values and data from rv.
CAudioParamChange makeParamRecord(uint32_t group, int32_t first, int32_t count, bool truncate, void* sender,
                                  const CAudioParamStorage& format, const CAudioParamRecordValues* rv);
CAudioParamChange makeParamRecord(uint32_t group, int32_t first, int32_t count, bool truncate, void* sender,
                                  const CAudioParamInfo& format, const CAudioParamRecordValues* rv);
// The record of one element of a numeric storage: {group, element, count 1, truncate}
// in the storage's format, whose component 0 is the value and whose other components
// keep the element's current ones, gathered in `components` (eight inline, pooled
// beyond: the audio thread builds it too). False, with nothing built, for a storage
// without numbers, a negative element or no memory for the components.
bool makeElementRecord(const CAudioParamStorage& storage, uint32_t group, int32_t element, double value, bool truncate,
                       void* sender, CArray<double>& components, CAudioParamChange& record);
// The record that writes group g of the information's default values (g 0 as all
// groups), reading the defaults in place.
CAudioParamChange makeDefaultsRecord(const CAudioParamInfo& info, int32_t group, void* sender);

}  // namespace bvk
