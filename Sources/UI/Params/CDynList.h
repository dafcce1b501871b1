// Dynamic lists: objects of the user-interface tree that serve lists of item titles to
// pop-up lists, text views, buttons and control arrays.
//
// A dynamic list holds several lists, each named by a list id. The top list is the one
// getSubListId(-1, 0) names; an item of list p at index i opens the list
// getSubListId(p, i), or nothing when that is -1. getItems appends the item titles of
// a list and may fill the list's item records (a value per item, -1 for none, and a
// disabled flag). A consumer clears a list's records before it asks for the items;
// it shows a disabled item with the not-available mark "[N/A]" and lets neither it nor
// the separator item be chosen. getItemParams adds parameters of the chosen item to the
// consumer's "popup-result".
//
// When its content changes, a list object clears all its records and sends
// "dynamic-list-updated" (no parameters) to its listeners (notifyListUpdated).
//
// The request flag is set by consumers before they ask for items: 1 for refreshes and
// item creation, 0 for string look-ups and popup texts; a list may serve the two
// differently (none of the lists here does).
//
// Main thread only.
#pragma once
#include <cstdint>

#include "Core/Memory/CArray.h"
#include "Core/Memory/CPoolMap.h"
#include "Core/Objects/CCheckedObject.h"
#include "Core/Objects/CObject.h"

namespace bvk {

struct CDynListItem {
  int32_t value = -1;
  bool disabled = false;
};

class CDynList : public CCheckedObject {
 public:
  using CItemRecords = CPoolIntMap<CDynListItem>;

  uint8_t requestFlag = 0;
  CPoolIntMap<CItemRecords> itemInfo;  // list id -> item index -> record

  CDynList() = default;
  ~CDynList() override = default;
  CDynList(const CDynList&) = delete;
  CDynList& operator=(const CDynList&) = delete;

  // The index of the item to show as current, or -1.
  virtual int32_t getSelectedIndex(int32_t listId) { return -1; }
  // Extra "popup-result" parameters of an item (the map is cleared first).
  virtual void getItemParams(int32_t listId, int32_t index, CPoolStringMap<CString>& out) { out.destroy(); }
  // The list an item opens: the top list 0 for parent -1, else none.
  virtual int32_t getSubListId(int32_t parentListId, int32_t index) { return parentListId == -1 ? 0 : -1; }
  // Appends the item titles of a list.
  virtual void getItems(int32_t listId, CStringArray& titles) = 0;
  // Asks for the items of a list (filling its records) and drops the titles.
  virtual void refreshItems(int32_t listId);

  // ---- item records ---------------------------------------------------------------
  // Forgets the records of a list.
  void clearItems(int32_t listId) { itemInfo.erase(listId); }
  void clearAllItems() { itemInfo.destroy(); }
  // The record of an item, made when missing.
  CDynListItem* itemRecord(int32_t listId, int32_t index);
  // The value of an item, or -1 when it has none.
  int32_t getItemValue(int32_t listId, int32_t index) const;
  // The first item (in index order) of the list whose value is the value; -1 for none.
  int32_t findItemByValue(int32_t listId, int32_t value) const;
  // True when the item is marked disabled; the list is asked for its items first when
  // it has no records yet.
  static bool isItemDisabled(CDynList* list, int32_t listId, int32_t index);
};

// A dynamic list that is an object of the tree.
class CDynListObject : public CObject, public CDynList {
 public:
  static constexpr const char* updatedEvent = "dynamic-list-updated";

  CDynListObject() = default;
  ~CDynListObject() override;
  // Clears every record and sends "dynamic-list-updated".
  [[nodiscard]] CError* notifyListUpdated();
};

}  // namespace bvk
