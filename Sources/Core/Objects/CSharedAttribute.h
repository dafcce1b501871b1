// Shared attribute ("core:shared-attribute"): one attribute of this object mirrors a
// string item of a settings store, so that a user choice outlives the instance and is
// the same in every plug-in instance of the process. A control stores a value through
// storeValue; the store saves it and tells every shared attribute bound to the item,
// each of which reloads the value on its event bridge's thread and sets its attribute.
//
// Attributes read at init: "storage-type" ("local", "group" or "global"), "attribute"
// (the mirrored attribute's name), "data-name" (the item; default: the object's short
// name) and "def-value" (the value while the store has no item).
#pragma once

#include "Core/Objects/CObject.h"
#include "Core/System/CAppData.h"
#include "Core/Text/CString.h"

namespace bvk {

class CSharedAttribute : public CObject {
 public:
  // The item was saved: "update" is posted to this object through its event bridge.
  void onDataChanged();
  // Listener of the store item; calls onDataChanged.
  using CListener =
      COwnerUpdateListener<CSharedAttribute, &CSharedAttribute::onDataChanged, CAppDataListener<CSharedAttribute>>;

  CListener listener{this};
  CAppData* store = nullptr;  // chosen by "storage-type"; null before init
  CString attributeName;
  CString dataName;
  CString defValue;

  CSharedAttribute() = default;
  ~CSharedAttribute() override;

  [[nodiscard]] CError* init() override;
  [[nodiscard]] CError* release() override;
  // Reads the item (or "def-value") and sets the mirrored attribute at once.
  [[nodiscard]] virtual CError* loadValue();

  // Saves the value as the item; the attribute follows when the store's notification
  // comes back. Never fails visibly.
  [[nodiscard]] CError* storeValue(const CString& value);

  static void regAttrs(CObjectClassInfo& info);
};

}  // namespace bvk
