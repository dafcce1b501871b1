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
#pragma once
#include "Audio/CAudioParamCollector.h"
#include "Core/CAppData.h"
#include "Core/CObject.h"
#include "Core/CString.h"
#include "Core/CUpdateNotifier.h"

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

  CError* init() override;
};

class CAudioParamCollector::CSharedParam : public CUpdateListener {
 public:
  // Hears of the item's changes in the store.
  class CDataListener : public CAppDataListener<CSharedParam> {
   public:
    explicit CDataListener(CSharedParam* owner) : CAppDataListener<CSharedParam>(owner) {}
    void onUpdate(const CUpdateInfo* info) override;
  };

  CDataListener dataListener;
  CAudioParam* param = nullptr;
  CAppData* store = nullptr;
  CString itemName;
  CString initialText;  // the parameter's value as text when the shared parameter began

  CSharedParam() : dataListener(this) {}
  ~CSharedParam() override;

  static void* operator new(size_t size) noexcept;
  static void operator delete(void* block) noexcept;

  // Listens to the collector under the parameter, loads the item once, then listens
  // to the store under the item.
  void init(CAudioParamCollector* collector, const CString& path, CAppData* itemStore, const CString& name);
  // The parameter changed in this instance: writes the item.
  void onUpdate(const CUpdateInfo* info) override;
  // Reads the item into the parameter (this shared parameter as sender).
  void loadValue();
};

}  // namespace bvk
