// The preset manager's two lists: what the window reads from and does to its text
// views.
#include "Core/System/CError.h"
#include "UI/Params/CValueList.h"
#include "UI/Presets/CPresetManager.h"
#include "UI/Text/CTextView.h"

namespace bvk {

CValueList* CPresetManager::valueListOf(CTextView* list) {
  if (!list || !list->valueSource.owner) return nullptr;
  return list->valueSource.get();
}

int32_t CPresetManager::selectedRow(const CTextView* list) {
  return list && list->wrapper ? list->wrapper->selectedParagraph : -1;
}

int32_t CPresetManager::rowCount(CTextView* list) {
  if (!list || !list->wrapper) return 0;
  list->wrapper->updateLayout();
  return list->wrapper->paragraphCount();
}

bool CPresetManager::showsPlaceholder(const CTextView* list) { return !list || list->showsNoItems != 0; }

CString CPresetManager::rowText(CTextView* list, int32_t row) {
  if (!list || !list->wrapper) return CString();
  list->wrapper->updateLayout();
  return list->paragraphText(row);
}

void CPresetManager::selectRow(CTextView* list, int32_t row) {
  if (!list || !list->wrapper) return;
  list->wrapper->updateLayout();
  list->wrapper->selectParagraph(row);
  list->queueAreaUpdate();
}

void CPresetManager::setMarkedRow(CTextView* list, int32_t row) {
  if (list && list->wrapper) list->wrapper->setMarkedParagraph(row);
}

CError* CPresetManager::clampSelection(CTextView* list, bool notify) {
  if (CError* err = list->updateSelection(notify)) return BVK_PASS(err);
  return nullptr;
}

CError* CPresetManager::startRename(CTextView* list, int32_t row, bool check) {
  if (CError* err = list->beginEdit(row, check)) return BVK_PASS(err);
  return nullptr;
}

}  // namespace bvk
