// The control array: items per object, values per element, popup results.
#include "UI/Params/CControlArray.h"

#include <cmath>

#include "Audio/Link/CAudioInterfaceClient.h"
#include "UI/Params/CDynListValueList.h"
#include "UI/Params/CUIParam.h"
#include "UI/Params/CValueList.h"

namespace bvk {

namespace {

int32_t arrayRound(double v) {
  const double r = v >= 0.0 ? std::floor(v + 0.5) : -std::floor(0.5 - v);
  return static_cast<int32_t>(static_cast<int64_t>(r));
}

bool arrayEquals(double a, double b) { return std::fabs(a - b) <= (std::fabs(a) + std::fabs(b)) * 2.2204461e-16; }

const CString& errorState() {
  static const CString name("error");
  return name;
}

}  // namespace

CError* CControlArray::init() {
  if (CError* err = CView::init()) return BVK_NOTE(err, getFullName());
  interfaceClient.init(this, emptyString, emptyString, nullptr, CString("interface-client"));
  if (CAudioInterfaceClient* client = interfaceClient.resolve()) changeGroup.begin(client);
  attrMode = getAttrBool("is-attr-mode");
  callPopupResult = getAttrBool("is-call-popup-result");
  disableValuesUpdate = getAttrBool("is-disable-values-update");
  ignoreInactiveValues = getAttrBool("is-ignore-inactive-values");
  uniqueValuesOnly = getAttrBool("is-unique-values-only");
  unknownValueText = getAttrString("unknown-value-char");
  valueSeparator = getAttrString("value-separator-char");
  objectTag = getAttrString("object-tag");
  if (objectTag.isEmpty())
    return BVK_ERR_NOTE(nullptr, getFullName(), "@bvkstr_CControlArray_init_NoTag Object tag not defined.");
  return nullptr;
}

CError* CControlArray::initChilds() {
  if (CError* err = CView::initChilds()) return BVK_NOTE(err, getFullName());
  titleList.init(this, emptyString, emptyString, nullptr, CString("object-title-list"));
  titleList.linkEvent(CString(CValueList::valuesChangedEvent), CString("object-title-list-update"));
  if (CValueList* titles = titleList.resolve()) {
    if (CError* err = setObjectCount(titles->titles.count)) return BVK_NOTE(err, getFullName());
  } else if (!countParam && getAttrInt("object-count") != -1) {
    if (CError* err = setObjectCount(getAttrInt("object-count"))) return BVK_NOTE(err, getFullName());
  }
  initComplete = true;
  if (CError* err = sendEventNoParams(CString("control-array-ready"), 0)) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CView* CControlArray::stateViewOf(CView* item) {
  const CString& path = item->getAttrString("object-state-path");
  CView* view = path.isEmpty() ? nullptr : dynamic_cast<CView*>(item->findObject(path));
  return view ? view : item;
}

void CControlArray::valueTexts(CStringArray& out, uint8_t flag) {
  out.clear();
  CDynListObject* list = valueList.resolve();
  if (!list) return;
  list->clearItems(0);
  list->requestFlag = flag;
  list->getItems(0, out);
}

CError* CControlArray::initObjectValueList() {
  if (bindingList || valueList.resolve()) return nullptr;
  // Binding the reference runs its handler, which refreshes and would bind again.
  bindingList = true;
  CError* err = CDynListValueList::resolveList(this, valueList, CString("object-value-list"),
                                               CString("object-value-list-update"), false);
  bindingList = false;
  if (err) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CControlArray::setObjectCount(int32_t n) {
  if (n < 0) n = 0;
  const int32_t count = objects.count;
  if (n == count) return nullptr;
  if (n < count) {
    for (int32_t i = n; i < count; ++i) {
      if (CError* err = objects[i]->setAttrInt(CString("is-hidden"), 1, true)) return BVK_NOTE(err, getFullName());
    }
    for (int32_t i = count - 1; i >= n; --i) {
      objects[i]->releaseBridged();
      objects.removeAt(i);
    }
  } else {
    CValueList* titles = titleList.resolve();
    if (CError* err = initObjectValueList()) return BVK_NOTE(err, getFullName());
    CStringArray texts;
    valueTexts(texts, 1);
    CDynListObject* list = valueList.resolve();
    for (int32_t i = count; i < n; ++i) {
      CAttrMap attrs;
      attrs.findOrAdd("object-index")->setInt(i);
      attrs.findOrAdd("object-index-incr")->setInt(i + 1);
      attrs.findOrAdd("object-title")->setString(titles && titles->titles.count > i ? *titles->titles[i] : unknownValueText);
      const int32_t v = getObjectValue(i);
      attrs.findOrAdd("object-value")->setInt(v);
      bool known = true;
      CString valueTitle;
      if (isDisabledInTree()) {
        known = false;
      } else if (v >= 0 && v < texts.count) {
        valueTitle = *texts[v];
      } else {
        valueTitle = unknownValueText;
        known = false;
      }
      attrs.findOrAdd("object-value-title")->setString(valueTitle);
      if (list) attrs.findOrAdd("object-value-list")->setString(list->getFullName());
      CString name("object");
      name += CString::fromInt(i);
      CView* item = nullptr;
      if (CError* err = createChild(item, objectTag, name, true, nullptr, &attrs)) return BVK_NOTE(err, getFullName());
      objects.append(item);
      if (!known) {
        if (CError* err = stateViewOf(item)->setState(errorState(), true)) return BVK_NOTE(err, getFullName());
      }
    }
  }
  invalidate();
  return nullptr;
}

int32_t CControlArray::getObjectValue(int32_t index) {
  if (attrMode) return getAttrInt("object-value");
  if (!valuesParam) return -1;
  double values[4];
  valuesParam->getValues(index, -1, values);
  const int32_t v = arrayRound(values[0]) - arrayRound(valuesParam->getMinValue(0));
  if (CDynListObject* list = valueList.resolve()) {
    if (!list->itemInfo.get(0)) list->refreshItems(0);
    return list->findItemByValue(0, v);
  }
  return v;
}

CError* CControlArray::refreshValues() {
  if (!initComplete) return nullptr;
  if (CError* err = initObjectValueList()) return BVK_NOTE(err, getFullName());
  if (ignoreInactiveValues && (!valuesParam || !valuesParam->checkActivity())) return nullptr;
  if (objects.count == 0) return nullptr;
  for (int32_t i = 0; i < objects.count; ++i) {
    CView* item = objects[i];
    const int32_t v = getObjectValue(i);
    if (CError* err = item->setAttrInt(CString("object-value"), v, true)) return BVK_NOTE(err, getFullName());
    CString title = unknownValueText;
    if (valueList.resolve()) {
      CStringArray texts;
      valueTexts(texts, 1);
      if (v >= 0 && v < texts.count) {
        title = *texts[v];
        if (title.find(CValueList::notAvailableMark()) == 0) title = CValueList::markItemNA(title, true);
      }
      if (!valueSeparator.isEmpty()) {
        const int32_t at = title.findLast(valueSeparator);
        if (at >= 0) title = title.substring(0, at);
      }
    }
    if (isDisabledInTree()) {
      title = CString();
    } else if (title == unknownValueText) {
      if (CError* err = stateViewOf(item)->setState(errorState(), false)) return BVK_NOTE(err, getFullName());
    } else {
      if (CError* err = stateViewOf(item)->unsetState(errorState(), false)) return BVK_NOTE(err, getFullName());
    }
    if (CError* err = item->setAttrString(CString("object-value-title"), title, true)) return BVK_NOTE(err, getFullName());
  }
  return nullptr;
}

CError* CControlArray::updateDisabled(bool disabledAttr) {
  bool inactive = false;
  for (CUIParam* p : {countParam, selectedObjectParam, valuesParam})
    if (p && !p->checkActivity()) inactive = true;
  if (CError* err = setDisabled(disabledAttr || inactive)) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CControlArray::setDisabled(bool flag) {
  if (CError* err = CView::setDisabled(flag)) return BVK_NOTE(err, getFullName());
  if (CError* err = refreshValues()) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CControlArray::attrIsDisabled(CAttrValue& value) {
  if (CError* err = updateDisabled(value.toBool())) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CControlArray::onDisabledChanged() {
  if (CError* err = CView::onDisabledChanged()) return BVK_NOTE(err, getFullName());
  if (CError* err = refreshValues()) return BVK_NOTE(err, getFullName());
  return nullptr;
}

void CControlArray::performRegisterUIParam(CUIParam* param) {
  const CString name = param->getShortName();
  if (name == "ui-param-count")
    countParam = param;
  else if (name == "ui-param-selected-object")
    selectedObjectParam = param;
  else if (name == "ui-param-values")
    valuesParam = param;
}

void CControlArray::onUIParamActivated(CUIParam*) {
  CError::logAndDestroy(updateDisabled(getAttrBool("is-disabled")));
}

void CControlArray::onUIParamDeactivated(CUIParam* param) { onUIParamActivated(param); }

CError* CControlArray::onUIParamChanged(CUIParam* param, int32_t, int32_t) {
  double values[4];
  if (param == countParam) {
    param->getValues(0, -1, values);
    if (CError* err = setObjectCount(arrayRound(values[0]))) return BVK_NOTE(err, getFullName());
  } else if (param == selectedObjectParam) {
    param->getValues(0, -1, values);
    selectedObject = arrayRound(values[0]);
  } else if (param == valuesParam) {
    if (CError* err = refreshValues()) return BVK_NOTE(err, getFullName());
  }
  return nullptr;
}

CError* CControlArray::attrElement(CAttrValue& value) {
  element = value.toInt();
  return nullptr;
}

CError* CControlArray::attrSelectedObject(CAttrValue& value) {
  if (!selectedObjectParam) selectedObject = value.toInt();
  return nullptr;
}

CError* CControlArray::onObjectTitleListUpdate() {
  CValueList* titles = titleList.resolve();
  if (!titles) return nullptr;
  if (CError* err = setObjectCount(titles->titles.count)) return BVK_NOTE(err, getFullName());
  for (int32_t i = 0; i < objects.count; ++i) {
    const CString& title = i < titles->titles.count ? *titles->titles[i] : unknownValueText;
    if (CError* err = objects[i]->setAttrString(CString("object-title"), title, true)) return BVK_NOTE(err, getFullName());
  }
  return nullptr;
}

CError* CControlArray::onObjectValueListUpdate() {
  if (attrMode) {
    if (CError* err = refreshValues()) return BVK_NOTE(err, getFullName());
  } else if (valuesParam) {
    if (CError* err = onUIParamChanged(valuesParam, 0, 0)) return BVK_NOTE(err, getFullName());
  }
  return nullptr;
}

CError* CControlArray::onSetObjectValueByString(CAttrMap& params) {
  if (!valueList.resolve()) {
    if (CError* err = initObjectValueList()) return BVK_NOTE(err, getFullName());
  }
  if (!valueList.resolve()) return nullptr;
  CStringArray texts;
  valueTexts(texts, 0);
  CAttrValue* s = params.findValue("string");
  const CString wanted = s ? s->toText() : CString();
  for (int32_t k = 0; k < texts.count; ++k) {
    if (*texts[k] != wanted) continue;
    if (CError* err = setAttrInt(CString("object-value"), k, true)) return BVK_NOTE(err, getFullName());
    break;
  }
  if (CError* err = refreshValues()) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CControlArray::onToggleDefaultValue(CAttrMap& params) {
  CAttrValue* indexValue = params.findValue("object-index");
  const int32_t e = indexValue ? indexValue->toInt() : 0;
  if (!valuesParam || e < 0) return nullptr;
  double values[4];
  valuesParam->getValues(e, -1, values);
  const double current = values[0];
  auto* table = rememberedValues.findOrInsert(element);
  if (!table) return nullptr;
  int32_t size = 0;
  for (auto* n = table->value.first(); n; n = table->value.next(n)) ++size;
  for (int32_t i = size; i <= e; ++i)
    if (!table->value.get(i)) table->value.insert(i, valuesParam->getDefaultValue(i, 0));
  const double def = valuesParam->getDefaultValue(e, 0);
  double* remembered = table->value.get(e);
  double next = def;
  if (arrayEquals(current, def)) {
    next = *remembered;
  } else {
    *remembered = current;
  }
  const double tuple[4] = {next, 0.0, 0.0, 0.0};
  valuesParam->setValues(e, -1, tuple);
  return nullptr;
}

CError* CControlArray::onPopupResult(CAttrMap& params) {
  CAttrValue* source = params.findValue("source");
  CObject* sourceObject = source ? findObject(source->toText()) : nullptr;
  const int32_t e = sourceObject ? sourceObject->getAttrInt("object-index") : 0;
  if (e < 0) return nullptr;
  CAttrValue* indexValue = params.findValue("index");
  const int32_t k = indexValue ? indexValue->toInt() : 0;
  CDynListObject* list = valueList.resolve();
  int32_t value = k;
  if (list) {
    if (!list->itemInfo.get(0)) list->refreshItems(0);
    const int32_t v = list->getItemValue(0, k);
    if (v != -1) value = v;
  }
  if (attrMode) {
    if (CError* err = setAttrInt(CString("object-value"), value, true)) return BVK_NOTE(err, getFullName());
    if (CError* err = refreshValues()) return BVK_NOTE(err, getFullName());
    CAttrMap record(params);
    record.findOrAdd("object-value")->setInt(value);
    CStringArray texts;
    valueTexts(texts, 0);
    record.findOrAdd("object-value-string")->setString(value >= 0 && value < texts.count ? *texts[value] : CString());
    if (CError* err = runCommand(CString("popup-result"), record)) return BVK_NOTE(err, getFullName());
    return nullptr;
  }
  if (valuesParam && !disableValuesUpdate) {
    const double x = static_cast<double>(value) + arrayRound(valuesParam->getMinValue(0));
    CAttrValue* combine = params.findValue("combine-changes");
    const bool combined = combine && combine->toBool();
    if (combined) {
      changeGroup.endAndRestart();
      changeGroup.addParam(valuesParam);
    } else {
      valuesParam->beginChange(0, -1, nullptr, 0);
    }
    const double tuple[4] = {x, 0.0, 0.0, 0.0};
    valuesParam->setValues(e, -1, tuple);
    if (uniqueValuesOnly) {
      const double zero[4] = {0.0, 0.0, 0.0, 0.0};
      for (int32_t j = 0; j < objects.count; ++j) {
        if (j == e) continue;
        double other[4];
        valuesParam->getValues(j, -1, other);
        if (arrayEquals(other[0], x)) valuesParam->setValues(j, -1, zero);
      }
    }
    if (combined)
      changeGroup.end(CString());
    else
      valuesParam->endChange(0);
  }
  if (callPopupResult) {
    if (CError* err = runCommand(CString("popup-result"), params)) return BVK_NOTE(err, getFullName());
  }
  return nullptr;
}

void CControlArray::regAttrs(CObjectClassInfo& info) {
  CView::regAttrs(info);
  info.regAttr("element", attrElementHandler);
  info.regAttr("selected-object", attrSelectedObjectHandler);
  BVK_REG_EVENT(info, "object-title-list-update", CControlArray, onObjectTitleListUpdate);
  BVK_REG_EVENT(info, "object-value-list-update", CControlArray, onObjectValueListUpdate);
  BVK_REG_EVENT_PARAMS(info, "set-object-value-by-string", CControlArray, onSetObjectValueByString);
  BVK_REG_EVENT_PARAMS(info, "toggle-default-value", CControlArray, onToggleDefaultValue);
}

}  // namespace bvk
