// The undo history view: the history list and the button states from the interface
// client's copy of the undo history.
#include "UI/Presets/CHistory.h"

namespace bvk {

namespace {

const CString& historyDisabledAttr() {
  static const CString name("is-disabled");
  return name;
}

}  // namespace

CError* CHistory::initChilds() {
  if (CError* err = CView::initChilds()) return BVK_NOTE(err, getFullName());
  if (CError* err = findObjectChecked(redoButton, CString(".button-redo"))) return BVK_PASS(err);
  if (CError* err = findObjectChecked(undoButton, CString(".button-undo"))) return BVK_PASS(err);
  if (CError* err = findObjectChecked(historyList, CString(".history-list"))) return BVK_PASS(err);
  selectButton = nullptr;
  if (getAttrBool("is-log-enabled")) {
    if (CError* err = findObjectChecked(selectButton, CString(".button-select"))) return BVK_PASS(err);
  }
  interfaceClient.init(this, emptyString, CString("history-change"), nullptr, CString("interface-client"));
  interfaceClient.required = true;
  interfaceClient.linkEvent(CString(CParamInterfaceClient::undoHistoryChangedEvent), CString("history-change"));
  return nullptr;
}

CError* CHistory::onHistoryChange() {
  CAudioInterfaceClient* client = interfaceClient.get();
  if (!client || !historyList) return nullptr;
  if (CError* err = historyList->setValues(client->undoTitles)) return BVK_NOTE(err, getFullName());
  const int32_t position = static_cast<int32_t>(client->undoPosition);
  if (selectButton) {
    if (CError* err = selectButton->setAttrInt(CString("selected-item"), position, true))
      return BVK_NOTE(err, getFullName());
  }
  if (CError* err = updateButtons(historyList->itemTexts.count, position)) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CHistory::updateButtons(int32_t entryCount, int32_t position) {
  if (!undoButton || !redoButton) return nullptr;
  const bool none = entryCount == 0 || position == -1;
  const int32_t redoOff = none || position == entryCount - 1 ? 1 : 0;
  const int32_t undoOff = none || position == 0 ? 1 : 0;
  if (CError* err = redoButton->setAttrInt(historyDisabledAttr(), redoOff, true)) return BVK_PASS(err);
  if (CError* err = undoButton->setAttrInt(historyDisabledAttr(), undoOff, true)) return BVK_PASS(err);
  return nullptr;
}

CError* CHistory::onUndoClicked() {
  if (CAudioInterfaceClient* client = interfaceClient.get()) client->setUndoHistoryPos(client->undoPosition - 1);
  return nullptr;
}

CError* CHistory::onRedoClicked() {
  if (CAudioInterfaceClient* client = interfaceClient.get()) client->setUndoHistoryPos(client->undoPosition + 1);
  return nullptr;
}

CError* CHistory::onPopupResult(CAttrMap& params) {
  int32_t index = 0;
  if (CAttrValue* v = params.findValue("index")) index = v->toText().toInt(0);
  if (CAudioInterfaceClient* client = interfaceClient.get()) client->setUndoHistoryPos(static_cast<uint32_t>(index));
  return nullptr;
}

void CHistory::regAttrs(CObjectClassInfo& info) {
  CView::regAttrs(info);
  BVK_REG_EVENT(info, "history-change", CHistory, onHistoryChange);
  BVK_REG_EVENT(info, "redo-clicked", CHistory, onRedoClicked);
  BVK_REG_EVENT(info, "undo-clicked", CHistory, onUndoClicked);
}

}  // namespace bvk
