#include "UI/Params/CParamBridge.h"

#include "Audio/Link/CParamInterface.h"
#include "Audio/Link/CParamLinkMessage.h"
#include "Audio/Params/CAudioParamChange.h"
#include "Audio/Params/CAudioParamConverter.h"
#include "Audio/Params/CAudioParamInfo.h"
#include "Core/Streams/CStream.h"
#include "Core/System/CError.h"
#include "UI/Params/UIParamMath.h"

namespace bvk {

namespace paramBridgeImpl {

// Values of one change: on the stack up to 8 doubles, pooled beyond.
using CValueBuffer = CArray<double, 8 * sizeof(double)>;

// A tuple of four components as an element of es components (the ones beyond four
// are 0).
void takeTuple(const double* tuple, int32_t es, double* out) {
  for (int32_t c = 0; c < es; ++c) out[c] = c < 4 ? tuple[c] : 0.0;
}

uint32_t wireId(int32_t id) { return static_cast<uint32_t>(id); }

}  // namespace paramBridgeImpl

CParamBridge::~CParamBridge() {
  delete info;
  info = nullptr;
}

// ---- life ----------------------------------------------------------------------------------

CError* CParamBridge::init() {
  if (CError* err = CObject::init()) return BVK_NOTE(err, getFullName());
  interfaceClient.init(this, CString(), CString(), nullptr, CString("interface-client"));
  return nullptr;
}

CError* CParamBridge::release() {
  if (CAudioInterfaceClient* c = client()) {
    if (listenerId != -1) c->unlistenParam(paramBridgeImpl::wireId(listenerId));
    if (undoId != -1) c->removeUndoData(paramBridgeImpl::wireId(undoId));
  }
  listenerId = -1;
  undoId = -1;
  return CObject::release();
}

CAudioInterfaceClient* CParamBridge::client() { return interfaceClient.owner ? interfaceClient.resolve() : nullptr; }

void CParamBridge::unbind() {
  delete info;
  info = nullptr;
  values.clear();
}

// ---- handlers ------------------------------------------------------------------------------

CError* CParamBridge::attrParam(CAttrValue& value) {
  const CString path(value.toText());
  CAudioInterfaceClient* c = client();
  if (listenerId != -1) {
    if (c) c->unlistenParam(paramBridgeImpl::wireId(listenerId));
    listenerId = -1;
    unbind();
  }
  if (path.isEmpty()) return nullptr;
  // A path without a client never binds: say so in the log.
  if (!c && interfaceClient.owner) c = interfaceClient.get();
  if (c) listenerId = static_cast<int32_t>(c->listenParam(path, this));
  return nullptr;
}

CError* CParamBridge::onReset(CAttrMap& params) {
  if (!info) return nullptr;
  CAttrValue* group = params.findValue("group");
  CAttrValue* element = params.findValue("element");
  CAttrValue* undo = params.findValue("undo-id");
  CAttrValue* create = params.findValue("do-create-undo");
  CAttrValue* first = params.findValue("use-first-element");
  resetToDefault(group ? group->toInt() : 0, element ? element->toInt() : 0,
                 undo ? CString::toInt(undo->toText(), -1) : -1, create && create->toBool(), first && first->toBool());
  return nullptr;
}

CError* CParamBridge::onParamInfoUpdated(CInputStream& stream) {
  uint32_t present = 0;
  if (CError* err = stream.readUInt32(present)) return BVK_NOTE(err, getFullName());
  if (!present) {
    unbind();
    return nullptr;
  }
  if (CError* err = CAudioParamInfo::createFromStream(info, stream)) {
    unbind();
    return BVK_NOTE(err, getFullName());
  }
  // The format record that follows sets the base row; until then no stale values of
  // another format stay.
  values.setFormat(*info);
  return nullptr;
}

void CParamBridge::onParamUpdated(const CAudioParamChange& change) {
  if (!info || !paramLink::fitsInfo(change, *info)) return;
  values.setValues(change);
  CAttrMap params;
  if (CAttrValue* v = params.findOrAdd("group")) v->setInt(static_cast<int32_t>(change.group));
  if (CAttrValue* v = params.findOrAdd("element-offset")) v->setInt(change.firstElement);
  if (CAttrValue* v = params.findOrAdd("element-count")) v->setInt(change.count);
  if (CAttrValue* v = params.findOrAdd("is-replacing")) v->setInt(change.truncate);
  if (CError* err = sendEvent(CString(paramChangeEvent), params, 0)) {
    CError* noted = BVK_NOTE(err, getFullName());
    CError::logAndDestroy(noted);
  }
}

// ---- information ---------------------------------------------------------------------------

const CString& CParamBridge::getParamName() const { return info ? info->name : emptyString; }

bool CParamBridge::isSingleGroup() const { return info && info->singleGroup; }

int32_t CParamBridge::getValuesPerElement() const { return info ? info->elementSize : 0; }

double CParamBridge::getMinValue(int32_t component) const { return info ? info->getMin(component) : 0.0; }

double CParamBridge::getMaxValue(int32_t component) const { return info ? info->getMax(component) : 0.0; }

int32_t CParamBridge::changeGroup(int32_t group) const { return isSingleGroup() ? 0 : group; }

int32_t CParamBridge::readGroup(int32_t group) const { return isSingleGroup() ? 0 : group; }

// ---- conversions ---------------------------------------------------------------------------

double CParamBridge::normalizedToValue(int32_t component, double position) const {
  const CAudioParamConverter* cv = info ? info->getConverter(component) : nullptr;
  return cv ? cv->normalizedToValue(*info, component, position) : 0.0;
}

double CParamBridge::valueToNormalized(int32_t component, double value) const {
  const CAudioParamConverter* cv = info ? info->getConverter(component) : nullptr;
  return cv ? cv->valueToNormalized(*info, component, value) : 0.0;
}

double CParamBridge::normalizedToDisplayValue(int32_t component, double position) const {
  const CAudioParamConverter* cv = info ? info->getConverter(component) : nullptr;
  return cv ? cv->normalizedToDisplayValue(*info, component, position) : 0.0;
}

double CParamBridge::displayValueToNormalized(int32_t component, double display) const {
  const CAudioParamConverter* cv = info ? info->getConverter(component) : nullptr;
  return cv ? cv->displayValueToNormalized(*info, component, display) : 0.0;
}

void CParamBridge::formatValue(CString& out, int32_t component, int32_t textStyle, double position) const {
  formatRealValue(out, component, textStyle, normalizedToValue(component, position));
}

void CParamBridge::formatRealValue(CString& out, int32_t component, int32_t textStyle, double value) const {
  const CAudioParamConverter* cv = info ? info->getConverter(component) : nullptr;
  if (!cv) {
    out = CString();
    return;
  }
  out = cv->valueToText(*info, component, &values.data, textStyle < 0 ? 0 : textStyle, value);
}

double CParamBridge::parseValueText(int32_t component, const CString& text, bool* ok) const {
  const CAudioParamConverter* cv = info ? info->getConverter(component) : nullptr;
  if (!cv) {
    if (ok) *ok = false;
    return 0.0;
  }
  return cv->textToValue(*info, component, text, ok);
}

// ---- reads ---------------------------------------------------------------------------------

int32_t CParamBridge::getElementCount(int32_t group) const { return values.getElementCount(readGroup(group)); }

int32_t CParamBridge::getGroupValues(int32_t group, int32_t element, double* out) const {
  const int32_t es = info ? info->elementSize : 0;
  const int32_t g = readGroup(group);
  for (int32_t c = 0; c < 4; ++c) out[c] = c < es ? values.readValue(g, element, c) : 0.0;
  return es;
}

void CParamBridge::getNormalizedValues(int32_t group, int32_t element, double* out) const {
  const int32_t es = getGroupValues(group, element, out);
  for (int32_t c = 0; c < 4 && c < es; ++c) out[c] = valueToNormalized(c, out[c]);
}

void CParamBridge::formatElementValue(int32_t group, int32_t element, int32_t component, CString& out,
                                      int32_t textStyle) const {
  if (!info || component < 0 || component >= info->elementSize) {
    out = CString();
    return;
  }
  formatRealValue(out, component, textStyle, values.readValue(readGroup(group), element, component));
}

const CString& CParamBridge::getEnumText(int32_t group, int32_t element, int32_t component) const {
  if (!info || component < 0 || component >= info->elementSize) return emptyString;
  return values.data.getString(paramDataIdOf(values.readValue(readGroup(group), element, 0)));
}

const CByteArray* CParamBridge::getValueData(int32_t group, int32_t element, int32_t component) const {
  if (!info || info->dataType != 2 || component < 0 || component >= info->elementSize) return nullptr;
  return &values.data.getRaw(paramDataIdOf(values.readValue(readGroup(group), element, component)));
}

double CParamBridge::getDefaultValue(int32_t element, int32_t component) const {
  if (!info) return 0.0;
  const int32_t es = values.elementSize;
  const int32_t rows = values.getBaseRowElementCount();
  if (component < 0 || component >= es || rows == 0) return 0.0;
  const int32_t k = element >= 0 && element < rows ? element : 0;
  return values.baseRow[k * es + component];
}

double CParamBridge::getDefaultNormalizedValue(int32_t element, int32_t component) const {
  if (!info) return 0.5;
  return valueToNormalized(component, getDefaultValue(element, component));
}

// ---- changes -------------------------------------------------------------------------------

void CParamBridge::submitValues(int32_t group, int32_t firstElement, int32_t count, const double* realValues,
                                uint8_t flags, bool applyLocally) {
  if (!info || group < 0 || firstElement < 0 || count < 0) return;
  const int32_t es = values.formatValid ? values.elementSize : info->elementSize;
  if (es < 1) return;
  changed = true;
  const int32_t stored = values.getElementCount(group);
  // A change that starts beyond the stored elements is preceded by default tuples.
  const int32_t start = stored < firstElement ? stored : firstElement;
  const int32_t prefix = firstElement - start;
  const int32_t total = prefix + count;
  paramBridgeImpl::CValueBuffer buffer;
  if (!buffer.resize(total * es)) return;
  const int32_t rows = values.getBaseRowElementCount();
  for (int32_t e = 0; e < prefix; ++e) {
    const int32_t element = start + e;
    const int32_t k = element < rows ? element : 0;
    for (int32_t c = 0; c < es; ++c) buffer[e * es + c] = rows > 0 ? values.baseRow[k * es + c] : 0.0;
  }
  for (int32_t k = 0; k < count * es; ++k) buffer[prefix * es + k] = info->clampToRange(k % es, realValues[k]);

  CAudioParamChange record;
  record.group = static_cast<uint32_t>(group);
  record.firstElement = start;
  record.count = total;
  record.truncate = flags;
  record.sender = this;
  record.elementSize = es;
  record.dataType = static_cast<uint32_t>(values.formatValid ? values.dataType : info->dataType);
  record.singleGroup = values.formatValid ? values.singleGroup : info->singleGroup;
  record.singleElement = values.formatValid ? values.singleElement : info->singleElement;
  record.values = total > 0 ? buffer.data : nullptr;
  record.data = &values.data;
  CAudioInterfaceClient* c = client();
  if (c) c->changeParam(paramBridgeImpl::wireId(listenerId), record, paramBridgeImpl::wireId(undoId));
  if (applyLocally) onParamUpdated(record);
  // An answer already waiting is handled before the call returns.
  takeInQueued();
}

void CParamBridge::takeInQueued() {
  CAudioInterfaceClient* c = client();
  if (!c || !c->connector) return;
  if (CError* err = c->connector->poll()) {
    CError* noted = BVK_NOTE(err, getFullName());
    CError::logAndDestroy(noted);
  }
}

void CParamBridge::setValues(int32_t group, int32_t element, const double* tuple) {
  const int32_t g = changeGroup(group);
  if (!info || g < 0) return;
  paramBridgeImpl::CValueBuffer v;
  if (!v.resize(info->elementSize)) return;
  paramBridgeImpl::takeTuple(tuple, info->elementSize, v.data);
  submitValues(g, element, 1, v.data, 0, true);
}

void CParamBridge::setNormalizedValue(int32_t group, int32_t element, const double* tuple) {
  setNormalizedValues(group, element, 1, tuple, 0);
}

void CParamBridge::setNormalizedValues(int32_t group, int32_t firstElement, int32_t count, const double* tuples,
                                       uint8_t flags) {
  const int32_t g = changeGroup(group);
  if (!info || g < 0 || count < 0) return;
  const int32_t es = info->elementSize;
  paramBridgeImpl::CValueBuffer v;
  if (!v.resize(count * es)) return;
  for (int32_t i = 0; i < count; ++i)
    for (int32_t c = 0; c < es; ++c)
      v[i * es + c] = normalizedToValue(c, uiParamMath::clamp01(c < 4 ? tuples[i * 4 + c] : 0.0));
  submitValues(g, firstElement, count, v.data, flags, true);
}

void CParamBridge::setValueText(int32_t group, int32_t element, int32_t component, const CString& text) {
  const int32_t g = changeGroup(group);
  if (!info || g < 0 || component < 0 || component >= info->elementSize) return;
  double tuple[4];
  getGroupValues(g, element, tuple);
  paramBridgeImpl::CValueBuffer v;
  if (!v.resize(info->elementSize)) return;
  paramBridgeImpl::takeTuple(tuple, info->elementSize, v.data);
  uint32_t item = 0;
  if (info->dataType == 1) {
    item = values.data.addString(text);
    if (!item) return;
    v[component] = static_cast<double>(item);
  } else if (info->dataType == 0) {
    bool ok = false;
    const double parsed = parseValueText(component, text, &ok);
    if (!ok) return;
    v[component] = parsed;
  } else {
    return;
  }
  submitValues(g, element, 1, v.data, 0, true);
  // The values took a copy of the item; the one made for the record goes.
  if (item) values.data.removeItem(item);
}

void CParamBridge::setValueData(int32_t group, int32_t element, int32_t component, CByteArray& data) {
  const int32_t g = changeGroup(group);
  if (!info || g < 0 || info->dataType != 2 || component < 0 || component >= info->elementSize) return;
  double tuple[4];
  getGroupValues(g, element, tuple);
  paramBridgeImpl::CValueBuffer v;
  if (!v.resize(info->elementSize)) return;
  paramBridgeImpl::takeTuple(tuple, info->elementSize, v.data);
  const uint32_t item = values.data.addRaw(data);
  if (!item) return;
  v[component] = static_cast<double>(item);
  submitValues(g, element, 1, v.data, 0, true);
  values.data.removeItem(item);
}

void CParamBridge::copyGroupValues(int32_t sourceGroup, int32_t targetGroup, int32_t undo) {
  if (!info || info->singleGroup || sourceGroup < 0 || targetGroup < 0) return;
  CAudioInterfaceClient* c = client();
  if (!c) return;
  CAudioParamChange record;
  record.group = static_cast<uint32_t>(targetGroup);
  record.firstElement = 0;
  record.count = values.getElementCount(sourceGroup);
  record.truncate = 1;
  record.sender = this;
  record.elementSize = values.elementSize;
  record.dataType = static_cast<uint32_t>(values.dataType);
  record.singleGroup = values.singleGroup;
  record.singleElement = values.singleElement;
  record.values = record.count > 0 ? values.getGroupValues(sourceGroup) : nullptr;
  record.data = &values.data;
  c->changeParam(paramBridgeImpl::wireId(listenerId), record, paramBridgeImpl::wireId(undo));
}

void CParamBridge::resetToDefault(int32_t group, int32_t element, int32_t undo, bool createUndo, bool useFirstElement) {
  CAudioInterfaceClient* c = client();
  if (!info || !c) return;
  const uint32_t id = paramBridgeImpl::wireId(listenerId);
  const int32_t g = group == -1 ? -1 : changeGroup(group);
  if (undo != -1) {
    c->resetParam(id, g, element, paramBridgeImpl::wireId(undo), useFirstElement);
    return;
  }
  if (!createUndo) {
    c->resetParam(id, g, element, paramBridgeImpl::wireId(-1), useFirstElement);
    return;
  }
  uint32_t step = 0;
  bool created = false;
  if (undoId == -1) {
    CString title(info->name);
    if (g != -1 && !info->singleGroup) {
      title += " reset (";
      title += c->getGroupName(g);
      title += ")";
    } else {
      title += " reset";
    }
    step = c->createUndoData(title, false, paramBridgeImpl::wireId(-1));
    created = true;
  } else {
    // A gesture is open: the reset joins its step.
    changed = true;
    step = paramBridgeImpl::wireId(undoId);
  }
  c->resetParam(id, g, element, step, useFirstElement);
  if (created) c->submitUndoData(step, CString());
}

// ---- undo transaction ----------------------------------------------------------------------

void CParamBridge::beginChange(int32_t group, uint8_t merge, int32_t mergeKey, const CArray<int32_t>* groups,
                               uint8_t noUndo) {
  if (!info) return;
  if (noUndo) {
    // The transaction of a combined change (setUndoId) stays.
    changed = false;
    return;
  }
  CAudioInterfaceClient* c = client();
  if (!c) return;
  if (undoId != -1) c->removeUndoData(paramBridgeImpl::wireId(undoId));
  undoId = -1;
  CString title(info->name);
  title += " change";
  if (!info->singleGroup) {
    title += " (";
    if (!groups || groups->count == 0) {
      title += c->getGroupName(group);
    } else {
      for (int32_t i = 0; i < groups->count; ++i) {
        if (i) title += ", ";
        title += c->getGroupName((*groups)[i]);
      }
    }
    title += ")";
  }
  undoId = static_cast<int32_t>(c->createUndoData(title, merge != 0, paramBridgeImpl::wireId(mergeKey)));
  changed = false;
}

void CParamBridge::commitChange() {
  if (undoId == -1) return;
  if (CAudioInterfaceClient* c = client()) c->submitUndoData(paramBridgeImpl::wireId(undoId), CString());
  undoId = -1;
}

void CParamBridge::setUndoId(int32_t id) {
  if (id == undoId) return;
  if (id == -1) {
    undoId = -1;
    return;
  }
  if (!info) return;
  if (undoId != -1) {
    if (CAudioInterfaceClient* c = client()) c->removeUndoData(paramBridgeImpl::wireId(undoId));
  }
  undoId = id;
  changed = false;
}

void CParamBridge::regAttrs(CObjectClassInfo& classInfo) {
  CObject::regAttrs(classInfo);
  classInfo.regAttr("param", attrParamHandler);
  BVK_REG_EVENT_PARAMS(classInfo, "reset", CParamBridge, onReset);
}

}  // namespace bvk
