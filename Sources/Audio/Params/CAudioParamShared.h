// Shared parameters: one parameter of every plug-in instance kept equal to an item of
// a settings store (local: this product, group: the maker's product group, global:
// all the maker's products). A change of the parameter in one instance rewrites the
// item; the store then tells every other instance's shared parameter, which reads the
// item back into its own parameter. The item outlasts the host process in the
// store's file.
//
// Stored forms: numeric parameters a 'dstr' item with the text of the value (the
// first converter, normal format), string parameters a 'dstr' item with the string,
// raw parameters an 'adat' item with the bytes.
//
// No echo: a shared parameter ignores parameter changes it made itself (its own
// reload) and store notifications it caused itself (its own save); the reload in
// another instance names that instance's shared parameter as sender.
//
// Threads: a change of the parameter takes the item's new content inside the writer's
// section and leaves it for the collector's main-loop flush, which saves it with no
// parameter locked; the store then reloads it into the other instances, each inside
// a section of its own. Saving inside the writer's section would lock one instance's
// parameter inside another's (a deadlock when both are edited at once) and write a
// file on whatever thread made the change.
#pragma once
#include <mutex>

#include "Audio/Params/CAudioParamCollector.h"
#include "Core/Objects/CObject.h"
#include "Core/System/CAppData.h"
#include "Core/System/CUpdateNotifier.h"
#include "Core/Text/CString.h"

namespace bvk {

class CAudioParam;

// The declaration of a shared parameter under a process definition
// ("audio:param-shared-storage"): "param" (relative to the definition's path),
// "data-name" (the item) and "storage-type" ("local", "group" or "global").
class CAudioParamSharedStorage : public CObject {
 public:
  CString paramName;
  CString dataName;
  CAppData* store = nullptr;

  [[nodiscard]] CError* init() override;
};

class CAudioParamCollector::CSharedParam : public CUpdateListener {
 public:
  // Hears of the item's changes in the store: reads the item unless this shared
  // parameter saved it.
  void onItemUpdate(const CUpdateInfo* info);
  using CDataListener =
      COwnerUpdateListener<CSharedParam, &CSharedParam::onItemUpdate, CAppDataListener<CSharedParam>>;

  CDataListener dataListener;
  CAudioParamCollector* collector = nullptr;
  CAudioParam* param = nullptr;
  CAppData* store = nullptr;
  CString itemName;
  CString initialText;  // the parameter's value as text when the shared parameter began
  std::mutex pendingMutex;  // a leaf: guards the pending item
  uint8_t pendingKind = 0;  // 0 none, 1 text ('dstr'), 2 bytes ('adat')
  CString pendingText;
  CByteArray pendingBytes;

  CSharedParam() : dataListener(this) {}
  ~CSharedParam() override;

  static void* operator new(size_t size) noexcept;
  static void operator delete(void* block) noexcept;

  // Listens to the collector under the parameter, loads the item once, then listens
  // to the store under the item.
  void init(CAudioParamCollector* collector, const CString& path, CAppData* itemStore, const CString& name);
  // The parameter changed in this instance: takes the item's new content for the
  // next flush.
  void onUpdate(const CUpdateInfo* info) override;
  // Main loop: saves the pending item, if any (this shared parameter as sender).
  void savePending();
  // Reads the item into the parameter (this shared parameter as sender).
  void loadValue();
};

}  // namespace bvk
