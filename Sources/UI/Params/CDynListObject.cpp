// Dynamic lists: the item records and the change notice.
#include "UI/Params/CDynList.h"

namespace bvk {

void CDynList::refreshItems(int32_t listId) {
  CStringArray scratch;
  getItems(listId, scratch);
}

CDynListItem* CDynList::itemRecord(int32_t listId, int32_t index) {
  auto* list = itemInfo.findOrInsert(listId);
  if (!list) return nullptr;
  auto* item = list->value.findOrInsert(index);
  return item ? &item->value : nullptr;
}

int32_t CDynList::getItemValue(int32_t listId, int32_t index) const {
  const CItemRecords* list = itemInfo.get(listId);
  const CDynListItem* item = list ? list->get(index) : nullptr;
  return item ? item->value : -1;
}

int32_t CDynList::findItemByValue(int32_t listId, int32_t value) const {
  const CItemRecords* list = itemInfo.get(listId);
  if (!list) return -1;
  for (auto* n = list->first(); n; n = list->next(n))
    if (n->value.value == value) return n->key;
  return -1;
}

bool CDynList::isItemDisabled(CDynList* list, int32_t listId, int32_t index) {
  if (!list) return false;
  if (!list->itemInfo.get(listId)) list->refreshItems(listId);
  const CItemRecords* records = list->itemInfo.get(listId);
  const CDynListItem* item = records ? records->get(index) : nullptr;
  return item && item->disabled;
}

CDynListObject::~CDynListObject() { clearAllItems(); }

CError* CDynListObject::notifyListUpdated() {
  clearAllItems();
  if (CError* err = sendEventNoParams(CString(updatedEvent), 0)) return BVK_NOTE(err, getFullName());
  return nullptr;
}

}  // namespace bvk
