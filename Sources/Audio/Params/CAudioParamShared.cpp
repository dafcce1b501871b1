#include "Audio/Params/CAudioParamShared.h"

#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamConverter.h"
#include "Audio/Params/CAudioParamInfo.h"
#include "Core/System/CError.h"
#include "Platform/CMemPool.h"

namespace bvk {

namespace {

// The first converter of a numeric parameter with an information, or null.
const CAudioParamConverter* firstConverter(const CAudioParam* param) {
  return param->info ? param->info->getConverter(0) : nullptr;
}

}  // namespace

// ---- the declaration ---------------------------------------------------------------------

CError* CAudioParamSharedStorage::init() {
  const CString fullName(getFullName());
  if (CError* err = CObject::init()) return BVK_NOTE(err, fullName);
  paramName = getAttrString("param");
  if (paramName.isEmpty())
    return CError::stamp(nullptr, BVK_SRC_LOC, fullName,
                         "@bvkstr_CAudioParamSharedStorage_init_InvalidParamName Invalid parameter name specified.");
  dataName = getAttrString("data-name");
  if (dataName.isEmpty())
    return CError::stamp(nullptr, BVK_SRC_LOC, fullName,
                         "@bvkstr_CAudioParamSharedStorage_init_InvalidDataName Invalid shared data name specified.");
  const CString& type = getAttrString("storage-type");
  if (type == "local")
    store = appDataLocal;
  else if (type == "group")
    store = appDataGroup;
  else if (type == "global")
    store = appDataGlobal;
  else
    return CError::stamp(nullptr, BVK_SRC_LOC, fullName,
                         "@bvkstr_CAudioParamSharedStorage_init_InvalidStorageType Invalid storage type \"%1\" specified.",
                         type);
  return nullptr;
}

// ---- the shared parameter ------------------------------------------------------------------

void* CAudioParamCollector::CSharedParam::operator new(size_t size) noexcept { return memAlloc(size); }
void CAudioParamCollector::CSharedParam::operator delete(void* block) noexcept {
  if (block) memFree(block);
}

CAudioParamCollector::CSharedParam::~CSharedParam() {
  dataListener.setNotifier(nullptr, 0);
  setNotifier(nullptr, 0);
}

void CAudioParamCollector::CSharedParam::init(CAudioParamCollector* owner, const CString& path, CAppData* itemStore,
                                              const CString& name) {
  collector = owner;
  store = itemStore;
  itemName = name;
  param = collector->getParam(path);
  if (!param) return;
  {
    CParamLock lock(param, nullptr);
    const CAudioParamStorage& values = param->values;
    if (values.formatValid && values.baseRow.count > 0) {
      if (values.dataType == 1) {
        initialText = values.data.getString(paramDataIdOf(values.baseRow[0]));
      } else if (values.dataType == 0) {
        if (const CAudioParamConverter* c = firstConverter(param))
          initialText =
              c->valueToText(*param->info, 0, &values.data, CAudioParamConverter::formatNormal, values.baseRow[0]);
      }
    }
  }
  // Both registrations with no section held: the store notifies under its own mutex
  // and then locks the parameter.
  setNotifier(collector, CAudioParamCollector::listenKeyOf(param));
  dataListener.listen(store, &itemName);
  loadValue();
}

void CAudioParamCollector::CSharedParam::onUpdate(const CUpdateInfo* info) {
  const auto* update = info ? static_cast<const CAudioParamUpdate*>(info->payload) : nullptr;
  if (!update || update->sender == this || !param || !store) return;
  const CAudioParamStorage& values = param->values;
  if (!values.formatValid || values.getGroupCount() == 0 || values.getElementCount(0) == 0) return;
  const double value = values.getGroupValues(0)[0];
  std::lock_guard<std::mutex> guard(pendingMutex);
  if (values.dataType == 0) {
    const CAudioParamConverter* c = firstConverter(param);
    if (!c) return;
    pendingText = c->valueToText(*param->info, 0, &values.data, CAudioParamConverter::formatNormal, value);
    pendingKind = 1;
  } else if (values.dataType == 1) {
    pendingText = values.data.getString(paramDataIdOf(value));
    pendingKind = 1;
  } else {
    pendingBytes = values.data.getRaw(paramDataIdOf(value));
    pendingKind = 2;
  }
  collector->requestFlush();
}

void CAudioParamCollector::CSharedParam::savePending() {
  uint8_t kind = 0;
  CString text;
  CByteArray bytes;
  {
    std::lock_guard<std::mutex> guard(pendingMutex);
    kind = pendingKind;
    pendingKind = 0;
    if (kind == 1) text = pendingText;
    if (kind == 2) bytes = static_cast<CByteArray&&>(pendingBytes);
  }
  if (kind == 1) setAppDataString(store, itemName, text, this);
  if (kind == 2) store->saveItem(itemName, bytes, this, CAppData::tagData);
}

void CAudioParamCollector::CSharedParam::onItemUpdate(const CUpdateInfo* info) {
  if (info && info->payload == this) return;
  loadValue();
}

void CAudioParamCollector::CSharedParam::loadValue() {
  if (!param || !store) return;
  CParamLock lock(param, nullptr);
  const CAudioParamStorage& values = param->values;
  if (!values.formatValid) return;
  const CParamUpdateContext context;
  if (values.dataType == 2) {
    CByteArray bytes;
    store->loadItem(itemName, bytes, CAppData::tagData, false);
    if (bytes.size >= 1) param->setRaw(0, 0, bytes, this, &lock, context);
    return;
  }
  CString text;
  getAppDataString(text, store, itemName, initialText);
  if (values.dataType == 1) {
    param->setString(0, 0, text, this, &lock, context);
    return;
  }
  const CAudioParamConverter* c = firstConverter(param);
  bool ok = false;
  const double value = c ? c->textToValue(*param->info, 0, text, &ok) : 0.0;
  if (ok) param->setValue(0, this, &lock, value);
}

void CAudioParamCollector::callSharedParam(const CString& path, CAppData* store, const CString& itemName) {
  CSharedParam* shared = new CSharedParam();
  if (!shared) return;
  {
    std::lock_guard<std::recursive_mutex> guard(sharedMutex);
    sharedParams.append(shared);
  }
  ensureFlushTrigger();
  shared->init(this, path, store, itemName);
}

}  // namespace bvk
