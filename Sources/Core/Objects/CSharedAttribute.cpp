// Shared attributes.
#include "Core/Objects/CSharedAttribute.h"

#include "Core/System/CError.h"

namespace bvk {

CSharedAttribute::~CSharedAttribute() = default;

void CSharedAttribute::regAttrs(CObjectClassInfo& info) {
  CObject::regAttrs(info);
  BVK_REG_EVENT(info, "update", CSharedAttribute, loadValue);
}

CError* CSharedAttribute::init() {
  if (CError* err = CObject::init()) return BVK_NOTE(err, getFullName());
  const CString storageType(getAttrString("storage-type"));
  if (storageType == "local") {
    store = appDataLocal;
  } else if (storageType == "group") {
    store = appDataGroup;
  } else if (storageType == "global") {
    store = appDataGlobal;
  } else {
    return BVK_ERR_NOTE(nullptr, getFullName(),
                        "@bvkstr_CSharedAttribute_init_InvalidStorageType Invalid storage type \"%1\" specified.",
                        storageType);
  }
  attributeName = getAttrString("attribute");
  if (attributeName.isEmpty())
    return BVK_ERR_NOTE(nullptr, getFullName(),
                        "@bvkstr_CSharedAttribute_init_NoAttribute No attached attribute name specified.");
  dataName = getAttrString("data-name");
  if (dataName.isEmpty()) dataName = getShortName();
  defValue = getAttrString("def-value");
  listener.listen(store, &dataName);
  if (CError* err = loadValue()) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CSharedAttribute::release() {
  listener.setNotifier(nullptr, 0);
  return CObject::release();
}

CError* CSharedAttribute::loadValue() {
  CString value;
  getAppDataString(value, store, dataName, defValue);
  if (CError* err = setAttrString(attributeName, value, true)) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CSharedAttribute::storeValue(const CString& value) {
  setAppDataString(store, dataName, value, this);
  return nullptr;
}

void CSharedAttribute::onDataChanged() {
  CAttrMap params;
  postBridgedCall(getFullName(), CString("update"), params);
}

}  // namespace bvk
