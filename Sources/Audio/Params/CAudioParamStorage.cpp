#include "Audio/Params/CAudioParamStorage.h"

#include <cmath>
#include <cstring>

#include "Audio/Params/CAudioParamChange.h"
#include "Audio/Params/CAudioParamConverter.h"
#include "Audio/Params/CAudioParamInfo.h"
#include "Core/Streams/CStream.h"
#include "Core/System/CError.h"
#include "Platform/CMemPool.h"

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "value storages read and write their doubles in host order, which must be little-endian"
#endif

namespace bvk {

namespace {

// Bytes of a group array of n doubles: rounded up to whole 16-byte steps, so that an
// array whose size stays within its pooled block is never moved.
size_t groupBytes(int64_t doubles) { return static_cast<size_t>((doubles * 8 + 15) & ~int64_t(15)); }

// Refuses `count` records of `recordBytes` bytes each when the bytes left cannot hold
// them (or the count does not fit a signed 32-bit number).
[[nodiscard]] CError* checkCount(CInputStream& stream, uint32_t count, uint64_t recordBytes, const char* what) {
  uint64_t remaining = 0;
  const bool known = stream.getRemaining(remaining);
  if (count >= 0x80000000u || (known && static_cast<uint64_t>(count) * recordBytes > remaining))
    return BVK_ERR(nullptr, "@bvkstr_CAudioParamStorage_load_CountError Invalid %1 count %2 (%3 bytes left).",
                   CString(what), decimalText(count), decimalText(known ? static_cast<int64_t>(remaining) : -1));
  return nullptr;
}

}  // namespace

CAudioParamStorage::~CAudioParamStorage() { clear(); }

// ---- reading ---------------------------------------------------------------------------

double CAudioParamStorage::readValue(int32_t group, int32_t element, int32_t component) const {
  if (component < 0 || component >= elementSize || element < 0) return 0.0;
  if (element < getElementCount(group)) return groupValues[group][static_cast<int64_t>(element) * elementSize + component];
  const int32_t rows = getBaseRowElementCount();
  if (rows == 0) return 0.0;
  const int32_t k = element < rows ? element : 0;
  return baseRow[k * elementSize + component];
}

uint32_t CAudioParamStorage::readId(int32_t group, int32_t element) const {
  return isItemType() ? paramDataIdOf(readValue(group, element, 0)) : 0;
}

const CString& CAudioParamStorage::readString(int32_t group, int32_t element) const {
  return dataType == 1 ? data.getString(readId(group, element)) : emptyString;
}

double CAudioParamStorage::getValue(int32_t group, int32_t element, double fallback) const {
  if (!formatValid || elementSize < 1) return fallback;
  if (singleGroup) group = 0;
  if (singleElement || element < 0) element = 0;
  if (element < getElementCount(group)) return groupValues[group][static_cast<int64_t>(element) * elementSize];
  const int32_t rows = getBaseRowElementCount();
  if (rows == 0) return fallback;
  return baseRow[(element < rows ? element : 0) * elementSize];
}

// ---- format, groups and base row -----------------------------------------------------

void CAudioParamStorage::setFormat(int32_t esize, int32_t dtype, bool sg, bool se) {
  clear();
  elementSize = esize;
  dataType = dtype;
  singleGroup = sg ? 1 : 0;
  singleElement = se ? 1 : 0;
  formatValid = 1;
}

void CAudioParamStorage::setFormat(const CAudioParamInfo& info) {
  setFormat(info.elementSize, info.dataType, info.singleGroup != 0, info.singleElement != 0);
}

void CAudioParamStorage::clear() {
  for (int32_t g = groupValues.count; g-- > 0;) {
    if (groupValues[g]) memFree(groupValues[g]);
    groupValues[g] = nullptr;
  }
  groupValues.clear();
  groupElementCounts.clear();
  data.clear();
  baseRow.clear();
}

void CAudioParamStorage::freeGroupItems(int32_t group, int32_t from, int32_t to) {
  if (!isItemType() || !groupValues[group]) return;
  const double* v = groupValues[group];
  for (int64_t j = static_cast<int64_t>(from) * elementSize; j < static_cast<int64_t>(to) * elementSize; ++j)
    data.removeItem(paramDataIdOf(v[j]));
}

void CAudioParamStorage::setGroupCount(int32_t count) {
  if (count < 0) count = 0;
  for (int32_t g = groupValues.count; g-- > count;) {
    freeGroupItems(g, 0, groupElementCounts[g]);
    if (groupValues[g]) memFree(groupValues[g]);
  }
  if (count <= groupValues.count) {
    groupValues.count = count;
    groupElementCounts.count = count;
    return;
  }
  // New groups: no array, no elements (both arrays zero-fill what they add).
  if (!groupValues.resize(count)) return;
  if (!groupElementCounts.resize(count)) groupValues.count = groupElementCounts.count;
}

bool CAudioParamStorage::resizeGroup(int32_t group, int32_t elements) {
  const int64_t doubles = static_cast<int64_t>(elements) * elementSize;
  if (doubles > 0) {
    void* block = memRealloc(groupValues[group], groupBytes(doubles));
    if (!block) return false;
    groupValues[group] = static_cast<double*>(block);
  }
  groupElementCounts[group] = elements;
  return true;
}

uint32_t CAudioParamStorage::copyOrEmpty(uint32_t id, const CAudioParamData* source) {
  const uint32_t copied = source ? data.copyItem(id, *source) : 0;
  return copied ? copied : data.addEmpty(static_cast<uint32_t>(dataType));
}

void CAudioParamStorage::fillFromBaseRow(int32_t group, int32_t from, int32_t to) {
  const int32_t es = elementSize;
  const int32_t rows = getBaseRowElementCount();
  double* v = groupValues[group];
  for (int32_t k = from; k < to; ++k) {
    double* dst = v + static_cast<int64_t>(k) * es;
    if (rows == 0) {
      // Nothing to take the element from: zeros, or a new empty item each.
      for (int32_t c = 0; c < es; ++c) dst[c] = isItemType() ? static_cast<double>(data.addEmpty(dataType)) : 0.0;
      continue;
    }
    const double* src = baseRow.data + static_cast<int64_t>(k < rows ? k : 0) * es;
    if (isItemType()) {
      for (int32_t c = 0; c < es; ++c) dst[c] = static_cast<double>(copyOrEmpty(paramDataIdOf(src[c]), &data));
    } else {
      std::memcpy(dst, src, static_cast<size_t>(es) * sizeof(double));
    }
  }
}

void CAudioParamStorage::setBaseRow(const double* values, int32_t count, const CAudioParamData* source) {
  baseRow.clear();
  if (count <= 0 || !values || !baseRow.ensure(count)) return;
  if (isItemType()) {
    for (int32_t j = 0; j < count; ++j) baseRow.append(static_cast<double>(copyOrEmpty(paramDataIdOf(values[j]), source)));
  } else {
    std::memcpy(baseRow.data, values, static_cast<size_t>(count) * sizeof(double));
    baseRow.count = count;
  }
}

void CAudioParamStorage::rebuildBaseRow() {
  baseRow.clear();
  if (groupValues.count == 0) return;
  const int64_t n = static_cast<int64_t>(groupElementCounts[0]) * elementSize;
  if (n <= 0 || n >= 0x80000000LL || !baseRow.ensure(static_cast<int32_t>(n))) return;
  std::memcpy(baseRow.data, groupValues[0], static_cast<size_t>(n) * sizeof(double));
  baseRow.count = static_cast<int32_t>(n);
}

// ---- writing -------------------------------------------------------------------------------

void CAudioParamStorage::setValues(const CAudioParamChange& change) {
  uint32_t group = change.group;
  if (group == CAudioParamChange::allGroups) {
    setFormat(change.elementSize, static_cast<int32_t>(change.dataType), change.singleGroup != 0,
              change.singleElement != 0);
    const int64_t n = change.valueCount();
    setBaseRow(change.values, n > 0 && n < 0x80000000LL ? static_cast<int32_t>(n) : 0, change.data);
    group = 0;
  } else if (!formatValid || change.elementSize != elementSize || change.dataType != static_cast<uint32_t>(dataType) ||
             change.singleGroup != singleGroup || change.singleElement != singleElement) {
    return;
  }
  const int32_t es = elementSize;
  const int32_t first = change.firstElement;
  const int32_t count = change.count;
  if (es < 1 || first < 0 || count < 0 || group >= 0x7FFFFFFFu || static_cast<int64_t>(first) + count >= 0x7FFFFFFF ||
      (count > 0 && !change.values))
    return;
  const int32_t g = static_cast<int32_t>(group);
  if (g >= groupValues.count) {
    setGroupCount(g + 1);
    if (g >= groupValues.count) return;
  }
  int32_t n = groupElementCounts[g];
  if (first > n) {
    if (!resizeGroup(g, first)) return;
    fillFromBaseRow(g, n, first);
    n = first;
  }
  const int32_t end = first + count;
  if (isItemType()) freeGroupItems(g, first, change.truncate ? n : (end < n ? end : n));
  if (end > n) {
    if (!resizeGroup(g, end)) {
      // The items of the elements about to be written are gone: keep the group short.
      groupElementCounts[g] = first;
      return;
    }
  } else if (change.truncate) {
    resizeGroup(g, end);
  }
  double* dst = groupValues[g] + static_cast<int64_t>(first) * es;
  const int64_t total = static_cast<int64_t>(count) * es;
  if (isItemType()) {
    for (int64_t j = 0; j < total; ++j) dst[j] = static_cast<double>(copyOrEmpty(paramDataIdOf(change.values[j]), change.data));
  } else if (total > 0) {
    std::memcpy(dst, change.values, static_cast<size_t>(total) * sizeof(double));
  }
}

void CAudioParamStorage::clampToRange(const CAudioParamInfo& info) {
  const int32_t es = elementSize;
  for (int32_t g = 0; g < groupValues.count; ++g) {
    double* v = groupValues[g];
    const int64_t n = static_cast<int64_t>(groupElementCounts[g]) * es;
    for (int64_t j = 0; j < n; ++j) v[j] = info.clampToRange(static_cast<int32_t>(j % es), v[j]);
  }
}

// ---- default values ------------------------------------------------------------------------

bool CAudioParamStorage::addDefValue(int32_t group, int32_t element, int32_t component, const CString& token,
                                     const CAudioParamInfo& info) {
  if (component >= elementSize) return false;
  double value = 0.0;
  if (dataType == 1) {
    value = static_cast<double>(data.addString(token));
  } else if (dataType == 2) {
    value = static_cast<double>(data.addEmptyRaw());
  } else {
    const CAudioParamConverter* converter = info.getConverter(component);
    bool ok = false;
    if (converter) value = converter->textToValue(info, component, token, &ok);
    if (!ok) return false;
  }
  if (group == groupValues.count) setGroupCount(group + 1);
  if (group >= groupValues.count) return false;
  if (element == groupElementCounts[group]) {
    if (!resizeGroup(group, element + 1)) return false;
    // The other components of a new element are written by the tokens that follow.
    double* row = groupValues[group] + static_cast<int64_t>(element) * elementSize;
    for (int32_t c = 0; c < elementSize; ++c) row[c] = 0.0;
  }
  groupValues[group][static_cast<int64_t>(element) * elementSize + component] = value;
  return true;
}

CError* CAudioParamStorage::parseDefValues(const CString& text, const CAudioParamInfo& info) {
  elementSize = info.elementSize;
  dataType = info.dataType;
  singleGroup = info.singleGroup;
  singleElement = info.singleElement;
  formatValid = 1;
  const int32_t es = elementSize;
  const int32_t len = text.length();
  int32_t g = 0;
  int32_t e = 0;
  int32_t i = 0;
  int32_t tokenStart = 0;
  for (int32_t pos = 0; pos <= len; ++pos) {
    const uint32_t c = pos < len ? text.charAt(pos) : 0;
    const bool end = pos == len;
    if (!end && c != ';' && c != ',' && !(c == ' ' && es >= 2)) continue;
    if (!addDefValue(g, e, i, text.substring(tokenStart, pos - tokenStart), info))
      return BVK_ERR(nullptr, "@bvkstr_CAudioParamStorage_parseDefValues_Error Default values parsing error.");
    if (c != ' ' && i != es - 1)
      return BVK_ERR(nullptr, "@bvkstr_CAudioParamStorage_parseDefValues_NoElements Not enough default elements at pos %1.",
                     decimalText(pos));
    if (end) break;
    if (c == ',') {
      ++e;
      i = 0;
    } else if (c == ' ') {
      ++i;
    } else {
      ++g;
      e = 0;
      i = 0;
    }
    tokenStart = pos + 1;
  }
  rebuildBaseRow();
  return nullptr;
}

// ---- the storage image -----------------------------------------------------------------------

CError* CAudioParamStorage::save(COutputStream& stream, int32_t group) const {
  const int32_t firstGroup = group < 0 ? 0 : group;
  const int32_t groups = group < 0 ? groupValues.count : 1;
  CError* err = nullptr;
  if ((err = stream.writeUInt32(imageVersion)) || (err = stream.writeUInt32(static_cast<uint32_t>(elementSize))) ||
      (err = stream.writeUInt32(static_cast<uint32_t>(dataType))) ||
      (err = stream.writeUInt32(static_cast<uint32_t>(groups))))
    return BVK_PASS(err);
  if (!isItemType()) {
    for (int32_t g = firstGroup; g < firstGroup + groups; ++g) {
      const int32_t n = getElementCount(g);
      if ((err = stream.writeUInt32(static_cast<uint32_t>(n)))) return BVK_PASS(err);
      const uint64_t bytes = static_cast<uint64_t>(n) * static_cast<uint64_t>(elementSize) * sizeof(double);
      if (bytes > 0 && (err = stream.write(groupValues[g], static_cast<uint32_t>(bytes)))) return BVK_PASS(err);
    }
    return nullptr;
  }
  // Data section: one item per value, renumbered 1, 2, 3 ... in the order the values
  // are written; then the groups with those ids.
  int64_t total = 0;
  for (int32_t g = firstGroup; g < firstGroup + groups; ++g) total += static_cast<int64_t>(getElementCount(g)) * elementSize;
  if ((err = stream.writeUInt32(static_cast<uint32_t>(total)))) return BVK_PASS(err);
  uint32_t id = 0;
  for (int32_t g = firstGroup; g < firstGroup + groups; ++g) {
    const int64_t n = static_cast<int64_t>(getElementCount(g)) * elementSize;
    for (int64_t j = 0; j < n; ++j) {
      const CAudioParamDataItem* item = data.findItem(paramDataIdOf(groupValues[g][j]));
      if ((err = CAudioParamData::saveEntry(stream, ++id, item, static_cast<uint32_t>(dataType)))) return BVK_PASS(err);
    }
  }
  id = 0;
  for (int32_t g = firstGroup; g < firstGroup + groups; ++g) {
    const int32_t n = getElementCount(g);
    if ((err = stream.writeUInt32(static_cast<uint32_t>(n)))) return BVK_PASS(err);
    for (int64_t j = 0; j < static_cast<int64_t>(n) * elementSize; ++j)
      if ((err = stream.writeUInt32(++id))) return BVK_PASS(err);
  }
  return nullptr;
}

CError* CAudioParamStorage::load(CInputStream& stream) {
  if (isItemType()) {
    for (int32_t g = 0; g < groupValues.count; ++g) {
      freeGroupItems(g, 0, groupElementCounts[g]);
      groupElementCounts[g] = 0;
    }
  }
  uint32_t version = 0;
  uint32_t esize = 0;
  uint32_t dtype = 0;
  CError* err = nullptr;
  if ((err = stream.readUInt32(version))) return BVK_PASS(err);
  if (version != imageVersion)
    return BVK_ERR(nullptr, "@bvkstr_CAudioParamStorage_load_VersionError Unsupported data set version %1.", decimalText(version));
  if ((err = stream.readUInt32(esize)) || (err = stream.readUInt32(dtype))) return BVK_PASS(err);
  if (esize != static_cast<uint32_t>(elementSize) || dtype != static_cast<uint32_t>(dataType))
    return BVK_ERR(nullptr,
                   "@bvkstr_CAudioParamStorage_load_FormatError Unsupported storage format (esize=%1, dtype=%2; should be: esize=%3, dtype=%4).",
                   decimalText(esize), decimalText(dtype), decimalText(elementSize), decimalText(dataType));
  uint32_t groups = 0;
  if ((err = stream.readUInt32(groups))) return BVK_PASS(err);
  const bool items = isItemType();
  // Every group takes at least its element count.
  if ((err = checkCount(stream, groups, 4, "group"))) return BVK_PASS(err);
  setGroupCount(static_cast<int32_t>(groups));
  if (items) {
    CAudioParamData section;
    if ((err = section.load(stream))) return BVK_PASS(err);
    if ((err = checkCount(stream, groups, 4, "group"))) return BVK_PASS(err);
    for (int32_t g = 0; g < static_cast<int32_t>(groups); ++g) {
      uint32_t n = 0;
      if ((err = stream.readUInt32(n)) || (err = checkCount(stream, n, 4u * static_cast<uint32_t>(elementSize), "element")))
        return BVK_PASS(err);
      if (!resizeGroup(g, static_cast<int32_t>(n)))
        return BVK_ERR(nullptr, "@bvkstr_CAudioParamStorage_load_NoMemory No memory for %1 elements.", decimalText(n));
      // The count follows the ids copied so far, so that the group always owns its items.
      groupElementCounts[g] = 0;
      double* v = groupValues[g];
      for (uint32_t k = 0; k < n; ++k) {
        for (int32_t c = 0; c < elementSize; ++c) {
          uint32_t id = 0;
          if ((err = stream.readUInt32(id))) return BVK_PASS(err);
          if (!section.findItem(id))
            return BVK_ERR(nullptr, "@bvkstr_CAudioParamStorage_load_IdError Data id %1 is missing in the data section.",
                           decimalText(id));
          v[static_cast<int64_t>(k) * elementSize + c] = static_cast<double>(copyOrEmpty(id, &section));
        }
        groupElementCounts[g] = static_cast<int32_t>(k + 1);
      }
    }
    return nullptr;
  }
  for (int32_t g = 0; g < static_cast<int32_t>(groups); ++g) {
    uint32_t n = 0;
    const uint64_t rowBytes = static_cast<uint64_t>(elementSize) * sizeof(double);
    if ((err = stream.readUInt32(n)) || (err = checkCount(stream, n, rowBytes, "element"))) return BVK_PASS(err);
    const uint64_t bytes = static_cast<uint64_t>(n) * rowBytes;
    if (bytes >= 0x80000000u) return BVK_ERR(nullptr, "@bvkstr_CAudioParamStorage_load_NoMemory No memory for %1 elements.", decimalText(n));
    if (!resizeGroup(g, static_cast<int32_t>(n)))
      return BVK_ERR(nullptr, "@bvkstr_CAudioParamStorage_load_NoMemory No memory for %1 elements.", decimalText(n));
    if (bytes > 0) {
      std::memset(groupValues[g], 0, static_cast<size_t>(bytes));
      if ((err = stream.read(groupValues[g], static_cast<uint32_t>(bytes)))) return BVK_PASS(err);
      // A stored number is always finite: NaN or infinity would pass the range clamp
      // and reach whoever converts it.
      const int64_t count = static_cast<int64_t>(n) * elementSize;
      for (int64_t i = 0; i < count; ++i)
        if (!std::isfinite(groupValues[g][i])) {
          std::memset(groupValues[g], 0, static_cast<size_t>(bytes));
          return BVK_ERR(nullptr, "@bvkstr_CAudioParamStorage_load_ValueError Value %1 of group %2 is not a finite number.",
                         decimalText(i), decimalText(g));
        }
    }
  }
  return nullptr;
}

}  // namespace bvk
