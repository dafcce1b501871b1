#include "UI/Params/CUIParamChangeGroup.h"

#include "Audio/Link/CAudioInterfaceClient.h"
#include "UI/Params/CParamBridge.h"
#include "UI/Params/CUIParam.h"

namespace bvk {

void CUIParamChangeGroup::begin(CAudioInterfaceClient* interfaceClient) {
  client = interfaceClient;
  openTransaction(0);
}

int32_t CUIParamChangeGroup::openTransaction(uint8_t merge) {
  undoId = client ? static_cast<int32_t>(client->createUndoData(CString(), merge != 0, 0xFFFFFFFFu)) : -1;
  return undoId;
}

void CUIParamChangeGroup::addParam(CUIParam* param) {
  if (!param || !param->bridge || params.indexOf(param) >= 0) return;
  params.append(param);
  if (param->bridge->isBound() && !param->bridge->isSingleGroup()) allSingleGroup = false;
  param->bridge->setUndoId(undoId);
}

void CUIParamChangeGroup::close(const CString& title) {
  namesByGroup.destroy();
  if (undoId == -1 || !client) {
    undoId = -1;
    return;
  }
  for (CUIParam* p : params) {
    CParamBridge* bridge = p->bridge;
    if (!bridge || !bridge->changed) continue;
    auto* entry = namesByGroup.findOrInsert(client->getGroupName(p->group));
    if (!entry) continue;
    const CString& name = bridge->getParamName();
    bool known = false;
    for (int32_t i = 0; i < entry->value.count && !known; ++i) known = *entry->value[i] == name;
    if (!known) entry->value.addCopy(name);
  }
  const uint32_t id = static_cast<uint32_t>(undoId);
  undoId = -1;
  if (namesByGroup.empty()) {
    // Nothing changed: no undo step.
    client->removeUndoData(id);
    return;
  }
  const auto* first = namesByGroup.first();
  CString text;
  if (first->value.count >= 1 && (title.isEmpty() || first->value.count == 1)) {
    text = *first->value[0];
    text += " change";
  } else {
    text = title;
  }
  if (!allSingleGroup) {
    for (const auto* n = namesByGroup.first(); n; n = namesByGroup.next(n)) {
      text += " (";
      text += n->key;
      text += ")";
    }
  }
  client->submitUndoData(id, text);
}

void CUIParamChangeGroup::clearParams() {
  for (CUIParam* p : params)
    if (p->bridge) p->bridge->setUndoId(-1);
  params.clear();
  allSingleGroup = true;
}

void CUIParamChangeGroup::end(const CString& title) {
  close(title);
  clearParams();
  openTransaction(0);
}

void CUIParamChangeGroup::endAndRestart() {
  // The transaction after the step is the mergeable one; no other is opened between.
  close(CString());
  clearParams();
  openTransaction(1);
}

void CUIParamChangeGroup::cancel() {
  if (undoId != -1 && client) client->removeUndoData(static_cast<uint32_t>(undoId));
  undoId = -1;
  namesByGroup.destroy();
  clearParams();
  openTransaction(0);
}

}  // namespace bvk
