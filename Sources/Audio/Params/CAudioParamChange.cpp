#include "Audio/Params/CAudioParamChange.h"

#include "Core/Streams/CStream.h"
#include "Core/System/CError.h"

namespace bvk {

CError* CAudioParamChange::save(const CAudioParamChange& change, COutputStream& stream) {
  // A record without values carries no elements.
  const int32_t n = change.count > 0 && change.values ? change.count : 0;
  const int64_t values = static_cast<int64_t>(n) * (change.elementSize > 0 ? change.elementSize : 0);
  CError* err = nullptr;
  if ((err = stream.writeUInt32(change.group)) || (err = stream.writeUInt32(static_cast<uint32_t>(change.firstElement))) ||
      (err = stream.writeUInt32(static_cast<uint32_t>(n))) || (err = stream.writeUInt32(change.truncate ? 1 : 0)) ||
      (err = stream.writeUInt32(static_cast<uint32_t>(change.elementSize))) || (err = stream.writeUInt32(change.dataType)) ||
      (err = stream.writeUInt32(change.singleGroup ? 1 : 0)) || (err = stream.writeUInt32(change.singleElement ? 1 : 0)))
    return BVK_PASS(err);
  if (!change.isItemType()) {
    if (values > 0 && (err = stream.write(change.values, static_cast<uint32_t>(values * sizeof(double)))))
      return BVK_PASS(err);
    return nullptr;
  }
  // Ids 1..n in value order, then a data section holding exactly those items.
  for (int64_t j = 0; j < values; ++j)
    if ((err = stream.writeUInt32(static_cast<uint32_t>(j + 1)))) return BVK_PASS(err);
  if ((err = stream.writeUInt32(static_cast<uint32_t>(values)))) return BVK_PASS(err);
  for (int64_t j = 0; j < values; ++j) {
    const CAudioParamDataItem* item = change.data ? change.data->findItem(paramDataIdOf(change.values[j])) : nullptr;
    if ((err = CAudioParamData::saveEntry(stream, static_cast<uint32_t>(j + 1), item, change.dataType)))
      return BVK_PASS(err);
  }
  return nullptr;
}

CError* CAudioParamChange::load(CAudioParamChangeBuffer& buffer, CInputStream& stream, CAudioParamChange& change,
                                void* sender) {
  uint32_t first = 0;
  uint32_t n = 0;
  uint32_t esize = 0;
  CError* err = nullptr;
  if ((err = stream.readUInt32(change.group)) || (err = stream.readUInt32(first)) || (err = stream.readUInt32(n)) ||
      (err = stream.readFlag(change.truncate)) || (err = stream.readUInt32(esize)) ||
      (err = stream.readUInt32(change.dataType)) || (err = stream.readFlag(change.singleGroup)) ||
      (err = stream.readFlag(change.singleElement)))
    return BVK_PASS(err);
  change.sender = sender;
  change.values = nullptr;
  change.data = &buffer.data;
  if (esize < 1 || esize >= 0x80000000u || change.dataType > 2 || (change.dataType != 0 && esize != 1))
    return BVK_ERR(nullptr, "@bvkstr_CAudioParamChange_load_FormatError Invalid change format (esize=%1, dtype=%2).",
                   decimalText(esize), decimalText(change.dataType));
  if (first >= 0x80000000u || n >= 0x80000000u || static_cast<uint64_t>(first) + n >= 0x80000000u)
    return BVK_ERR(nullptr, "@bvkstr_CAudioParamChange_load_RangeError Invalid element range (first %1, count %2).",
                   decimalText(first), decimalText(n));
  change.elementSize = static_cast<int32_t>(esize);
  change.firstElement = static_cast<int32_t>(first);
  change.count = 0;
  const bool items = change.isItemType();
  const uint64_t values = static_cast<uint64_t>(n) * esize;
  const uint64_t bytes = values * (items ? 4u : sizeof(double));
  uint64_t remaining = 0;
  if (bytes >= 0x80000000u || (stream.getRemaining(remaining) && bytes > remaining))
    return BVK_ERR(nullptr, "@bvkstr_CAudioParamChange_load_CountError Element count %1 exceeds the data (%2 bytes left).",
                   decimalText(n), decimalText(static_cast<int64_t>(remaining)));
  if (!buffer.values.resizeDiscard(static_cast<int32_t>(values)))
    return BVK_ERR(nullptr, "@bvkstr_CAudioParamChange_load_NoMemory No memory for %1 values.", decimalText(static_cast<int64_t>(values)));
  buffer.values.count = static_cast<int32_t>(values);
  double* v = buffer.values.data;
  if (!items) {
    if (values > 0 && (err = stream.read(v, static_cast<uint32_t>(bytes)))) return BVK_PASS(err);
  } else {
    for (uint64_t j = 0; j < values; ++j) {
      uint32_t id = 0;
      if ((err = stream.readUInt32(id))) return BVK_PASS(err);
      v[j] = static_cast<double>(id);
    }
    if ((err = buffer.data.load(stream))) return BVK_PASS(err);
    for (uint64_t j = 0; j < values; ++j) {
      const uint32_t id = static_cast<uint32_t>(v[j]);
      if (!buffer.data.findItem(id))
        return BVK_ERR(nullptr, "@bvkstr_CAudioParamChange_load_IdError Data id %1 is missing in the data section.",
                       decimalText(id));
    }
  }
  change.count = static_cast<int32_t>(n);
  change.values = values > 0 ? v : nullptr;
  return nullptr;
}

}  // namespace bvk
