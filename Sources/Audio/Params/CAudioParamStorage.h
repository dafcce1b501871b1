// The value of one parameter: groups, each a variable number of elements of
// element-size components. Numeric storages hold doubles; string and raw storages hold
// ids of items of their own CAudioParamData (as doubles). The base row holds the
// elements that fill what a write skips: element k of a group made without values of
// its own takes base-row element k, or base-row element 0 when the row is shorter
// (zeros, or new empty items, when the base row is empty).
//
// Storage image (u32 little-endian, doubles binary64): version 1, element size, data
// type, group count G; numeric: per group u32 element count n and n x element size
// doubles; string and raw: the data section (ids renumbered 1, 2, 3 ... in value
// order), then per group n and n ids. The single flags are not written.
//
// No lock of its own: the owners serialise access. Writing and reading on the audio
// thread takes only pooled blocks.
#pragma once
#include <cstdint>

#include "Audio/Params/CAudioParamData.h"
#include "Core/Memory/CArray.h"

namespace bvk {

class CError;
class CInputStream;
class COutputStream;
class CString;
class CAudioParamInfo;
struct CAudioParamChange;

class CAudioParamStorage {
 public:
  static constexpr uint32_t imageVersion = 1;

  int32_t elementSize = 0;
  int32_t dataType = 0;  // 0 numeric, 1 string, 2 raw
  uint8_t singleGroup = 0;
  uint8_t singleElement = 0;
  CAudioParamData data;
  CArray<double*> groupValues;      // one pooled array per group (null while empty)
  CArray<int32_t> groupElementCounts;
  uint8_t formatValid = 0;
  CArray<double> baseRow;           // count = the number of doubles in the base row

  CAudioParamStorage() = default;
  ~CAudioParamStorage();
  CAudioParamStorage(const CAudioParamStorage&) = delete;
  CAudioParamStorage& operator=(const CAudioParamStorage&) = delete;

  bool isItemType() const { return dataType == 1 || dataType == 2; }
  int32_t getGroupCount() const { return groupValues.count; }
  int32_t getElementCount(int32_t group) const {
    return group >= 0 && group < groupElementCounts.count ? groupElementCounts[group] : 0;
  }
  // The group's doubles (element count x element size), or null.
  const double* getGroupValues(int32_t group) const {
    return group >= 0 && group < groupValues.count ? groupValues[group] : nullptr;
  }
  int32_t getBaseRowCount() const { return baseRow.count; }
  int32_t getBaseRowElementCount() const { return elementSize > 0 ? baseRow.count / elementSize : 0; }
  // Component of an element as readers see it: the group's own element when it has
  // one, else the base row's element (element 0 when the row is shorter), else 0.
  double readValue(int32_t group, int32_t element, int32_t component) const;
  // The id of an element of a string or raw storage (0 names no item).
  uint32_t readId(int32_t group, int32_t element) const;
  // The text of an element of a string storage; the empty text otherwise.
  const CString& readString(int32_t group, int32_t element) const;
  // A number as DSP modules read it (component 0 of the element): the fallback while
  // the storage has no format; otherwise group 0 of a single-group and element 0 of a
  // single-element storage, the group's own element when it has one, else the base
  // row's element (element 0 when the row is shorter), else the fallback.
  double getValue(int32_t group, int32_t element, double fallback) const;

  // Clears the storage, then takes the format and sets format valid.
  void setFormat(int32_t elementSize, int32_t dataType, bool singleGroup, bool singleElement);
  void setFormat(const CAudioParamInfo& info);
  // Releases the groups (last first) and every item, empties the base row; the format
  // stays.
  void clear();
  // Grows by empty groups or shrinks (the items of removed groups are deleted).
  void setGroupCount(int32_t count);
  // Replaces the base row with count doubles; for string and raw data every value's
  // item is copied from the source into the own data and the row holds the new ids.
  void setBaseRow(const double* values, int32_t count, const CAudioParamData* source);
  // The base row becomes a copy of group 0's values (for string and raw data it then
  // names group 0's items); empty without groups.
  void rebuildBaseRow();
  // Writes a change record (ignored when its format differs, except group 9999).
  void setValues(const CAudioParamChange& change);
  // Clamps component i of every element into the range of minimum i and maximum i.
  void clampToRange(const CAudioParamInfo& info);
  // Parses "def-values" text (groups ';', elements ',', components ' ').
  [[nodiscard]] CError* parseDefValues(const CString& text, const CAudioParamInfo& info);

  // Writes the storage image of all groups (group -1) or of one group.
  [[nodiscard]] CError* save(COutputStream& stream, int32_t group) const;
  // Reads a storage image. Counts are bounded by the bytes left before anything is
  // allocated; ids that the data section lacks are refused.
  [[nodiscard]] CError* load(CInputStream& stream);

 private:
  bool resizeGroup(int32_t group, int32_t elements);
  void freeGroupItems(int32_t group, int32_t from, int32_t to);
  // Copies the item into the own data; an empty item of the storage's type when the
  // source has none.
  uint32_t copyOrEmpty(uint32_t id, const CAudioParamData* source);
  void fillFromBaseRow(int32_t group, int32_t from, int32_t to);
  bool addDefValue(int32_t group, int32_t element, int32_t component, const CString& token,
                      const CAudioParamInfo& info);
};

}  // namespace bvk
