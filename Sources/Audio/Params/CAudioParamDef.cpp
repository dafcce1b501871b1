#include "Audio/Params/CAudioParamDef.h"

#include "Audio/Params/CAudioPreset.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/System/CAppData.h"
#include "Core/System/CError.h"

namespace bvk {

namespace {

// A state name and its short name (the first 7 characters of the short text).
void addState(CAudioParamInfo& info, const CString& name, const CString& shortText) {
  info.stateNames.addCopy(name);
  info.shortNames.addCopy(shortText.substring(0, 7));
}

}  // namespace

CError* CAudioParamDef::parseStateNames(const CString& text) {
  info.stateNames.clear();
  info.shortNames.clear();
  if (text.isEmpty()) return nullptr;
  CStringArray parts;
  if (text.charAt(0) != '@') {
    text.split(';', info.stateNames, true, true);
    for (int32_t k = 0; k < info.stateNames.count; ++k) {
      CString* entry = info.stateNames[k];
      entry->split('|', parts, true, true);
      if (parts.count == 0) {
        info.shortNames.addCopy(CString());
      } else if (parts.count == 1) {
        *entry = CString::trimmed(*parts[0]);
        info.shortNames.addCopy(entry->substring(0, 7));
      } else {
        *entry = CString::trimmed(*parts[0]);
        info.shortNames.addCopy(CString::trimmed(*parts[1]).substring(0, 7));
      }
    }
    return nullptr;
  }
  const bool global = text.length() > 1 && text.charAt(1) == '/';
  CAppData* store = global ? appDataGlobal : appDataLocal;
  CByteArray bytes;
  if (store) store->loadItem(text.substring(global ? 2 : 1), bytes, CAppData::tagList, false);
  if (bytes.size == 0)
    return BVK_ERR(nullptr, "@bvkstr_CAudioParamInfo_parseStateNames_NoData No state names data available in '%1'.", text);
  CMemoryReader reader(bytes.data, bytes.size);
  CAudioPresetBank list;
  int32_t flag = 0;
  if (CError* err = list.loadList(reader, flag)) return BVK_PASS(err);
  CString tag;
  CString display;
  for (int32_t p = 0; p < list.getCount(); ++p) {
    splitPresetName(list.getPreset(p)->name, tag, display);
    display.split(';', parts, true, true);
    if (parts.count == 0)
      addState(info, CString(), CString());
    else if (parts.count == 1)
      addState(info, CString::trimmed(display), CString::trimmed(display));
    else
      addState(info, CString::trimmed(*parts[0]), CString::trimmed(*parts[1]));
  }
  return nullptr;
}

CError* CAudioParamDef::init() {
  if (CError* err = CObject::init()) return BVK_NOTE(err, getFullName());
  const CString fullName(getFullName());
  const CString& esizeText = getAttrString("element-size");
  const int32_t esize = getAttrInt("element-size");
  if (esize < 1)
    return CError::stamp(nullptr, BVK_SRC_LOC, fullName,
                         "@bvkstr_CAudioParamDef_init_InvalidElementSize Invalid element size %1 specified.", esizeText);
  info.elementSize = esize;
  const CString& dtype = getAttrString("data-type");
  info.dataType = dtype == "string" ? 1 : dtype == "raw" ? 2 : 0;
  if (info.dataType != 0 && esize >= 2)
    return CError::stamp(nullptr, BVK_SRC_LOC, fullName,
                         "@bvkstr_CAudioParamDef_init_ElementSizeStr Invalid element size %1 for non-float data specified.",
                         decimalText(esize));

  info.singleGroup = getAttrBool("is-single-group") ? 1 : 0;
  info.singleElement = getAttrBool("is-single-element") ? 1 : 0;
  info.persistent = getAttrBool("is-persistent") ? 1 : 0;
  info.storable = !info.persistent && getAttrBool("is-storable") ? 1 : 0;
  info.global = info.persistent || info.storable || getAttrBool("is-global") ? 1 : 0;

  info.displayName = getAttrString("visual-name");
  info.name = fullName;
  info.registryPath = getAttrString("param-registry");

  info.converterNames.clear();
  info.converterNames.addCopy(getAttrString("converter"));
  for (int32_t k = 2; k <= esize; ++k) {
    const CString attr = CString::concat(CString("converter"), CString::fromInt(k));
    info.converterNames.addCopy(getAttrString(attr.c_str()));
  }
  info.converters.clear();
  if (CError* err = info.parseConverterNames()) return BVK_NOTE(err, fullName);
  if (CError* err = info.parseMinMaxValues(getAttrString("min-values"), getAttrString("max-values")))
    return BVK_NOTE(err, fullName);
  if (CError* err = parseStateNames(getAttrString("state-names"))) return BVK_NOTE(err, fullName);

  info.switchValues.clear();
  info.switchNames.clear();
  const CString& switchText = getAttrString("switch-values");
  if (!switchText.isEmpty()) {
    CStringArray parts;
    switchText.split(',', parts, true, true);
    for (int32_t k = 0; k < parts.count; ++k) {
      bool ok = false;
      const double v = parseDouble(*parts[k], &ok);
      if (!ok) {
        info.switchValues.clear();
        break;
      }
      info.switchValues.append(v);
    }
    if (info.switchValues.count > 0) {
      getAttrString("switch-names").split(',', info.switchNames, true, true);
      while (info.switchNames.count < info.switchValues.count) info.switchNames.add();
    }
  }

  if (CError* err = info.defaultValues.parseDefValues(getAttrString("def-values"), info)) return BVK_NOTE(err, fullName);
  if (info.defaultValues.getGroupCount() == 0)
    return CError::stamp(nullptr, BVK_SRC_LOC, fullName,
                         "@bvkstr_CAudioParamDef_init_NoDefValues No default values specified.");
  return nullptr;
}

}  // namespace bvk
