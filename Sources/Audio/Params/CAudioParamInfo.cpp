#include "Audio/Params/CAudioParamInfo.h"

#include <cmath>

#include "Audio/Params/CAudioParamConverter.h"
#include "Core/Objects/CObject.h"
#include "Core/Streams/CStream.h"
#include "Core/System/CError.h"
#include "Platform/CMemPool.h"

namespace bvk {

namespace {

// Refuses a count of records of at least `recordBytes` bytes each that the bytes left
// in the stream cannot hold.
[[nodiscard]] CError* checkRecordCount(CInputStream& stream, uint32_t count, uint32_t recordBytes, const char* what) {
  uint64_t remaining = 0;
  if (count >= 0x80000000u || (stream.getRemaining(remaining) && static_cast<uint64_t>(count) * recordBytes > remaining))
    return BVK_ERR(nullptr, "@bvkstr_CAudioParamInfo_load_CountError Invalid %1 count %2 (%3 bytes left).",
                   CString(what), decimalText(count), decimalText(static_cast<int64_t>(remaining)));
  return nullptr;
}

const CString& at(const CStringArray& a, int32_t i) { return i < a.count && a[i] ? *a[i] : emptyString; }

}  // namespace

void* CAudioParamInfo::operator new(size_t size) noexcept { return memAlloc(size); }
void CAudioParamInfo::operator delete(void* block) noexcept {
  if (block) memFree(block);
}

double CAudioParamInfo::clampToRange(int32_t component, double value) const {
  if (!hasRange(component)) return value;
  const double a = minValues[component];
  const double b = maxValues[component];
  const double lo = a < b ? a : b;
  const double hi = a < b ? b : a;
  if (value < lo) return lo;
  if (value > hi) return hi;
  return value;
}

CError* CAudioParamInfo::parseConverterNames() {
  for (int32_t i = 0; i < converterNames.count; ++i) {
    const CString& name = at(converterNames, i);
    CObject* object = !name.isEmpty() && CObject::sharedObject ? CObject::sharedObject->findObject(name) : nullptr;
    auto* converter = dynamic_cast<CAudioParamConverter*>(object);
    if (!converter)
      return BVK_ERR(nullptr,
                     "@bvkstr_CAudioParamInfo_parseConverterNames_ConverterNotFound Audio parameter converter '%1' not found.",
                     name);
    converters.append(converter);
  }
  if (converters.count < elementSize)
    return BVK_ERR(nullptr,
                   "@bvkstr_CAudioParamInfo_parseConverterNames_NotEnoughConverters Not enough converters defined %1 (should be %2).",
                   decimalText(converters.count), decimalText(elementSize));
  return nullptr;
}

CError* CAudioParamInfo::parseMinMaxValues(const CString& minText, const CString& maxText) {
  minValues.clear();
  maxValues.clear();
  if (isItemType()) {
    for (int32_t i = 0; i < elementSize; ++i) {
      minValues.append(0.0);
      maxValues.append(itemRangeMax);
    }
    return nullptr;
  }
  // One bound per component from the blank-separated parts (surplus parts ignored).
  CStringArray parts;
  auto convert = [&](const CString& text, CArray<double>& out) {
    text.split(' ', parts, true, true);
    if (parts.count < elementSize) return false;
    for (int32_t i = 0; i < elementSize; ++i) {
      const CAudioParamConverter* c = getConverter(i);
      out.append(c ? c->textToValueUnbounded(*this, i, *parts[i], nullptr) : 0.0);
    }
    return true;
  };
  if (!convert(minText, minValues))
    return BVK_ERR(nullptr,
                   "@bvkstr_CAudioParamInfo_parseMinMaxValues_NotEnoughMin Not enough minimum values defined %1 (should be %2).",
                   decimalText(parts.count), decimalText(elementSize));
  if (!convert(maxText, maxValues))
    return BVK_ERR(nullptr,
                   "@bvkstr_CAudioParamInfo_parseMinMaxValues_NotEnoughMax Not enough maximum values defined %1 (should be %2).",
                   decimalText(parts.count), decimalText(elementSize));
  for (int32_t i = 0; i < elementSize; ++i) {
    if (maxValues[i] - minValues[i] == 0.0)
      return BVK_ERR(nullptr,
                     "@bvkstr_CAudioParamInfo_parseMinMaxValues_Zero Zero default min-max values difference detected in element %1.",
                     decimalText(i));
  }
  return nullptr;
}

bool CAudioParamInfo::findSwitchValue(const CString& text, double& value) const {
  if (switchValues.count < 1 || switchNames.count < 1) return false;
  if (at(switchNames, 0) != text) return false;
  value = switchValues[0];
  return true;
}

bool CAudioParamInfo::findSwitchText(CString& text, double value) const {
  if (switchValues.count < 1) return false;
  const double s = switchValues[0];
  const double d = std::fabs(value - s);
  if (!(d < 0.005 * s || d < 0.005)) return false;
  text = at(switchNames, 0);
  return true;
}

// ---- the information data set ----------------------------------------------------------

CError* CAudioParamInfo::save(COutputStream& stream) const {
  CError* err = nullptr;
  if ((err = stream.writeUInt32(dataSetVersion)) || (err = stream.writeUInt32(global)) ||
      (err = stream.writeUInt32(storable)) || (err = stream.writeUInt32(persistent)) ||
      (err = stream.writeString(displayName)) || (err = stream.writeString(name)) ||
      (err = stream.writeString(registryPath)) || (err = stream.writeUInt32(static_cast<uint32_t>(elementSize))) ||
      (err = stream.writeUInt32(static_cast<uint32_t>(dataType))) || (err = stream.writeUInt32(singleGroup)) ||
      (err = stream.writeUInt32(singleElement)))
    return BVK_PASS(err);
  for (int32_t i = 0; i < elementSize; ++i) {
    if ((err = stream.writeString(at(converterNames, i))) || (err = stream.writeDouble(getMin(i))) ||
        (err = stream.writeDouble(getMax(i))))
      return BVK_PASS(err);
  }
  if ((err = stream.writeUInt32(static_cast<uint32_t>(stateNames.count)))) return BVK_PASS(err);
  for (int32_t k = 0; k < stateNames.count; ++k) {
    if ((err = stream.writeString(at(stateNames, k))) ||
        (err = stream.writeString(at(shortNames, k))))
      return BVK_PASS(err);
  }
  if ((err = stream.writeUInt32(static_cast<uint32_t>(switchValues.count)))) return BVK_PASS(err);
  for (int32_t k = 0; k < switchValues.count; ++k) {
    if ((err = stream.writeDouble(switchValues[k])) || (err = stream.writeString(at(switchNames, k))))
      return BVK_PASS(err);
  }
  if ((err = defaultValues.save(stream, -1))) return BVK_PASS(err);
  return nullptr;
}

CError* CAudioParamInfo::load(CInputStream& stream) {
  CError* err = nullptr;
  uint32_t version = 0;
  if ((err = stream.readUInt32(version))) return BVK_PASS(err);
  if (version != dataSetVersion)
    return BVK_ERR(nullptr, "@bvkstr_CAudioParamInfo_load_VersionError Unsupported data set version %1.",
                   decimalText(version));
  uint32_t esize = 0;
  uint32_t dtype = 0;
  if ((err = stream.readFlag(global)) || (err = stream.readFlag(storable)) ||
      (err = stream.readFlag(persistent)) || (err = stream.readString(displayName)) ||
      (err = stream.readString(name)) || (err = stream.readString(registryPath)) ||
      (err = stream.readUInt32(esize)) || (err = stream.readUInt32(dtype)))
    return BVK_PASS(err);
  // Element sizes and data types that no definition can have would break every reader
  // of the values.
  if (esize < 1 || esize >= 0x80000000u || dtype > 2 || (dtype != 0 && esize != 1))
    return BVK_ERR(nullptr, "@bvkstr_CAudioParamInfo_load_FormatError Invalid parameter format (esize=%1, dtype=%2).",
                   decimalText(esize), decimalText(dtype));
  elementSize = static_cast<int32_t>(esize);
  dataType = static_cast<int32_t>(dtype);
  if ((err = stream.readFlag(singleGroup)) || (err = stream.readFlag(singleElement)))
    return BVK_PASS(err);
  // Each component: a converter name (at least its length), minimum and maximum.
  if ((err = checkRecordCount(stream, esize, 20, "component"))) return BVK_PASS(err);
  converterNames.clear();
  minValues.clear();
  maxValues.clear();
  for (int32_t i = 0; i < elementSize; ++i) {
    CString* converterName = converterNames.add();
    double mn = 0.0;
    double mx = 0.0;
    if (!converterName)
      return BVK_ERR(nullptr, "@bvkstr_CAudioParamInfo_load_NoMemory No memory for the parameter information.");
    if ((err = stream.readString(*converterName)) || (err = stream.readDouble(mn)) || (err = stream.readDouble(mx)))
      return BVK_PASS(err);
    minValues.append(mn);
    maxValues.append(mx);
  }
  converters.clear();
  if ((err = parseConverterNames())) return BVK_PASS(err);

  uint32_t count = 0;
  stateNames.clear();
  shortNames.clear();
  if ((err = stream.readUInt32(count)) || (err = checkRecordCount(stream, count, 8, "state")))
    return BVK_PASS(err);
  for (uint32_t k = 0; k < count; ++k) {
    CString* stateName = stateNames.add();
    CString* shortName = shortNames.add();
    if (!stateName || !shortName)
      return BVK_ERR(nullptr, "@bvkstr_CAudioParamInfo_load_NoMemory No memory for the parameter information.");
    if ((err = stream.readString(*stateName)) || (err = stream.readString(*shortName))) return BVK_PASS(err);
  }
  switchValues.clear();
  switchNames.clear();
  if ((err = stream.readUInt32(count)) || (err = checkRecordCount(stream, count, 12, "switch")))
    return BVK_PASS(err);
  for (uint32_t k = 0; k < count; ++k) {
    double v = 0.0;
    CString* switchName = switchNames.add();
    if (!switchName)
      return BVK_ERR(nullptr, "@bvkstr_CAudioParamInfo_load_NoMemory No memory for the parameter information.");
    if ((err = stream.readDouble(v)) || (err = stream.readString(*switchName))) return BVK_PASS(err);
    switchValues.append(v);
  }
  defaultValues.setFormat(*this);
  if ((err = defaultValues.load(stream))) return BVK_PASS(err);
  defaultValues.rebuildBaseRow();
  return nullptr;
}

CError* CAudioParamInfo::createFromStream(CAudioParamInfo*& slot, CInputStream& stream) {
  if (!slot) {
    slot = new CAudioParamInfo();
    if (!slot) return BVK_ERR(nullptr, "@bvkstr_CAudioParamInfo_load_NoMemory No memory for the parameter information.");
  }
  if (CError* err = slot->load(stream)) {
    delete slot;
    slot = nullptr;
    return BVK_PASS(err);
  }
  return nullptr;
}

}  // namespace bvk
