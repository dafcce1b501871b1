// The resolved, static description of one parameter: shape, flags, names, one value
// converter per component index, the range of every component index, state names,
// switch values and the default values. A definition embeds one; the editor side
// rebuilds its own from the information data set.
//
// Information data set (u32 little-endian, doubles binary64, strings u32 length +
// UTF-8): version 1; global, storable and persistent flags; display name, name,
// registry path; element size, data type, single-group and single-element flags; per
// component index the converter name, minimum and maximum; state count and per state
// name and short name; switch count and per switch value and name; the default
// values' storage image with all groups.
#pragma once
#include <cstdint>

#include "Audio/Params/CAudioParamStorage.h"
#include "Core/Memory/CArray.h"
#include "Core/Text/CString.h"

namespace bvk {

class CError;
class CInputStream;
class COutputStream;
class CAudioParamConverter;

class CAudioParamInfo {
 public:
  static constexpr uint32_t dataSetVersion = 1;
  // The range of every component of string and raw parameters: 0 .. 2^23.
  static constexpr double itemRangeMax = 8388608.0;

  int32_t elementSize = 0;
  int32_t dataType = 0;  // 0 numeric, 1 string, 2 raw
  uint8_t singleGroup = 0;
  uint8_t singleElement = 0;
  uint8_t global = 0;
  uint8_t storable = 0;
  uint8_t persistent = 0;
  CString displayName;
  CString name;          // the parameter's path, the definition's full name
  CString registryPath;
  CStringArray converterNames;
  CArray<CAudioParamConverter*> converters;  // objects of the shared tree, not owned
  CArray<double> maxValues;
  CArray<double> minValues;
  CStringArray stateNames;
  CStringArray shortNames;
  CArray<double> switchValues;
  CStringArray switchNames;
  CAudioParamStorage defaultValues;

  CAudioParamInfo() = default;
  ~CAudioParamInfo() = default;
  CAudioParamInfo(const CAudioParamInfo&) = delete;
  CAudioParamInfo& operator=(const CAudioParamInfo&) = delete;

  static void* operator new(size_t size) noexcept;
  static void operator delete(void* block) noexcept;

  bool isItemType() const { return dataType == 1 || dataType == 2; }
  // Range of a component index; 0 when the index has no bound (yet).
  double getMin(int32_t component) const {
    return component >= 0 && component < minValues.count ? minValues[component] : 0.0;
  }
  double getMax(int32_t component) const {
    return component >= 0 && component < maxValues.count ? maxValues[component] : 0.0;
  }
  bool hasRange(int32_t component) const {
    return component >= 0 && component < minValues.count && component < maxValues.count;
  }
  // The value clamped into the range of the component (the smaller bound to the
  // larger); NaN and components without a range pass unchanged.
  double clampToRange(int32_t component, double value) const;
  CAudioParamConverter* getConverter(int32_t component) const {
    return component >= 0 && component < converters.count ? converters[component] : nullptr;
  }

  // Resolves the converter names in the shared tree and appends the converters.
  [[nodiscard]] CError* parseConverterNames();
  // Fills both bound arrays from blank-separated texts through the converters.
  [[nodiscard]] CError* parseMinMaxValues(const CString& minText, const CString& maxText);

  // The first switch value when the text equals the first switch name exactly.
  bool findSwitchValue(const CString& text, double& value) const;
  // The first switch name when the value lies within 0.5 % or 0.005 of the first
  // switch value.
  bool findSwitchText(CString& text, double value) const;

  [[nodiscard]] CError* save(COutputStream& stream) const;
  // Replaces the content with a data set read from the stream (the converters are
  // resolved again by name). Counts are bounded by the bytes left before anything is
  // allocated; an element size below 1, an unknown data type and string or raw data
  // with an element size other than 1 are refused.
  [[nodiscard]] CError* load(CInputStream& stream);
  // Loads into the slot's information (a new one when the slot is empty); on failure
  // the information is destroyed and the slot cleared.
  [[nodiscard]] static CError* createFromStream(CAudioParamInfo*& slot, CInputStream& stream);
};

}  // namespace bvk
