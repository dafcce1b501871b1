#include "Audio/Converters/CAudioParamConverterEnum.h"

#include "Audio/Params/CAudioParamInfo.h"
#include "Core/System/CError.h"

namespace bvk {

namespace {

// Index of the first entry whose lower-case form equals the (lower-case) text, or -1.
int32_t findLower(const CStringArray& names, const CString& text) {
  for (int32_t k = 0; k < names.count; ++k) {
    const CString* name = names[k];
    if (name && CString::toLower(*name) == text) return k;
  }
  return -1;
}

}  // namespace

bool CAudioParamConverterEnum::matchState(const CAudioParamInfo& info, const CString& text, double base,
                                          double& value) const {
  const CString t = CString::toLower(CString::trimmed(text));
  if (isBoolean) {
    if (t == "false" || t == "0") {
      value = 0.0;
      return true;
    }
    if (t == "true" || t == "1") {
      value = 1.0;
      return true;
    }
  }
  int32_t k = findLower(stateNames, t);
  if (k < 0) k = findLower(info.stateNames, t);
  if (k < 0) {
    const CString head = t.length() > shortNameLength ? t.substring(0, shortNameLength) : t;
    k = findLower(stateShortNames, head);
    if (k < 0) k = findLower(info.shortNames, head);
  }
  if (k < 0) return false;
  value = base + k;
  return true;
}

double CAudioParamConverterEnum::parseText(const CAudioParamInfo& info, int32_t i, const CString& text, bool* ok,
                                           bool bounded) const {
  bool accepted = false;
  double v = static_cast<double>(CString::toInt(text, 0, &accepted));
  if (!accepted) accepted = matchState(info, text, bounded ? roundValue(info.getMin(i)) : 0.0, v);
  return parseResult(info, i, accepted ? v : 0.0, accepted, ok, bounded, 0.0);
}

CString CAudioParamConverterEnum::valueToText(const CAudioParamInfo& info, int32_t i, const CAudioParamData*,
                                              int32_t format, double value) const {
  const int64_t n = roundToInt64(value);
  if (stateNames.count == 0 && info.stateNames.count == 0) return CString::fromInt64(n);
  const CString reserve(format == formatShortest ? "Rsv" : "Reserve");
  const int64_t k = n - roundToInt64(info.getMin(i));
  if (k < 0) return reserve;
  const CStringArray* names = nullptr;
  const CStringArray* shorts = nullptr;
  if (k < stateNames.count) {
    names = &stateNames;
    shorts = &stateShortNames;
  } else if (k < info.stateNames.count) {
    names = &info.stateNames;
    shorts = &info.shortNames;
  } else {
    return reserve;
  }
  const int32_t at = static_cast<int32_t>(k);
  const CString* shortName = at < shorts->count ? (*shorts)[at] : nullptr;
  if (format == formatShort) return shortName ? *shortName : CString();
  if (format == formatShortest) return shortName ? shortName->substring(0, 3) : CString();
  const CString* name = (*names)[at];
  return name ? *name : CString();
}

CError* CAudioParamConverterEnum::attrIsBoolean(CAttrValue& value) {
  isBoolean = value.toBool() ? 1 : 0;
  return nullptr;
}

CError* CAudioParamConverterEnum::attrStateNames(CAttrValue& value) {
  stateNames.clear();
  stateShortNames.clear();
  value.toText().split(';', stateNames, true, true);
  CStringArray pieces;
  for (int32_t k = 0; k < stateNames.count; ++k) {
    CString* name = stateNames[k];
    name->split('|', pieces, true, true);
    if (pieces.count >= 2) {
      *name = *pieces[0];
      stateShortNames.addCopy(pieces[1]->substring(0, shortNameLength));
    } else {
      stateShortNames.addCopy(name->substring(0, shortNameLength));
    }
  }
  return nullptr;
}

void CAudioParamConverterEnum::regAttrs(CObjectClassInfo& info) {
  CObject::regAttrs(info);
  info.regAttr("is-boolean", attrIsBooleanHandler);
  info.regAttr("state-names", attrStateNamesHandler);
}

}  // namespace bvk
