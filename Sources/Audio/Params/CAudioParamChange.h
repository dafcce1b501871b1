// The change record: one write of elements of one group of a parameter (or, with
// group 9999, a new format, base row and group 0), as it is applied to value storages,
// queued for the audio thread and sent between the audio side and the editor.
//
// Stream form (all u32 little-endian, doubles IEEE-754 binary64): group, first
// element, element count n, truncate flag, element size, data type, single-group flag,
// single-element flag; then n x element size doubles, or for string and raw data n
// ids renumbered 1..n followed by the data section of those items. The sender is not
// written.
#pragma once
#include <cstdint>

#include "Audio/Params/CAudioParamData.h"
#include "Core/Memory/CArray.h"

namespace bvk {

class CError;
class CInputStream;
class COutputStream;
class CAudioParamChangeBuffer;

struct CAudioParamChange {
  // Group of a record that resets the format, the base row and the groups.
  static constexpr uint32_t allGroups = 9999;

  uint32_t group = 0;
  int32_t firstElement = 0;
  int32_t count = 0;
  uint8_t truncate = 0;
  void* sender = nullptr;
  int32_t elementSize = 1;
  uint32_t dataType = 0;
  uint8_t singleGroup = 0;
  uint8_t singleElement = 0;
  const double* values = nullptr;          // count x element size doubles, or ids
  const CAudioParamData* data = nullptr;   // the store the ids refer to

  bool isItemType() const { return dataType == 1 || dataType == 2; }
  // Doubles the record carries.
  int64_t valueCount() const { return static_cast<int64_t>(count) * elementSize; }

  [[nodiscard]] static CError* save(const CAudioParamChange& change, COutputStream& stream);
  // Reads a record into change; its values and data point into the buffer. Counts are
  // bounded by the bytes left before anything is allocated; an element size below 1,
  // an unknown data type, string or raw data with an element size other than 1, a
  // first element or count of 2^31 or more, and an id that the data section lacks are
  // refused.
  [[nodiscard]] static CError* load(CAudioParamChangeBuffer& buffer, CInputStream& stream, CAudioParamChange& change,
                      void* sender);
};

// Owns what a loaded change record points to.
class CAudioParamChangeBuffer {
 public:
  CArray<double> values;
  CAudioParamData data;
};

}  // namespace bvk
