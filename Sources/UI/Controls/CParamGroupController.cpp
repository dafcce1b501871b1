// The parameter group controller: group copy and group reset as one undo step each.
#include "UI/Controls/CParamGroupController.h"

namespace bvk {

namespace {

// Undo steps of the controller are never merged with another.
constexpr uint32_t groupNoMergeKey = 0xFFFFFFFFu;

}  // namespace

CParamGroupController::~CParamGroupController() = default;

void CParamGroupController::addBridge(CObject* owner, const CString& path) {
  std::unique_ptr<CTarget<CParamBridge*>> target(new CTarget<CParamBridge*>());
  target->init(owner, path, emptyString, nullptr, emptyString);
  bridges.append(target);
}

CError* CParamGroupController::initChilds() {
  if (CError* err = CObject::initChilds()) return BVK_NOTE(err, getFullName());
  client.init(this, emptyString, emptyString, nullptr, CString("interface-client"));
  client.required = true;
  groupSelector.init(this, emptyString, emptyString, nullptr, CString("group-selector"));
  groupSelector.required = true;
  for (int32_t i = 0; i < children.count; ++i) {
    CObject* child = children[i];
    const CString& bridgePath = child->getAttrString("bridge");
    if (!bridgePath.isEmpty()) {
      addBridge(child, bridgePath);
      continue;
    }
    const CString& objectPath = child->getAttrString("object");
    if (objectPath.isEmpty()) continue;
    auto* other = dynamic_cast<CParamGroupController*>(findObject(objectPath));
    if (!other || other == this) continue;
    // Copies: the same owner and path, bound afresh.
    for (int32_t k = 0; k < other->bridges.getCount(); ++k) {
      const CTarget<CParamBridge*>* source = other->bridges[k];
      addBridge(source->owner, source->getTargetName());
    }
  }
  return nullptr;
}

CError* CParamGroupController::release() {
  bridges.clear();
  return CObject::release();
}

int32_t CParamGroupController::parseGroupNumber(const CString& text) {
  CString number(text);
  const int32_t cut = text.findLast(CString(";"));
  if (cut >= 0) number = text.substring(cut + 1);
  return number.toInt(0);
}

CString CParamGroupController::copyTitle(const CString& source, const CString& target, const CString& title) {
  CString out = CString("Group ") + source + " to " + target + " copy";
  if (!title.isEmpty()) out.append(CString(" (") + title + ")");
  return out;
}

CString CParamGroupController::resetTitle(const CString& group, const CString& title) {
  if (!title.isEmpty()) return title + " (" + group + ") reset";
  return CString("Group ") + group + " reset";
}

CError* CParamGroupController::onCopyGroupFrom(CAttrMap& params) {
  CString text;
  if (CAttrValue* v = params.findValue("text")) text = v->toText();
  const int32_t number = parseGroupNumber(text);
  if (number <= 0) return nullptr;
  const int32_t source = number - 1;
  CParamGroupSelector* selector = groupSelector.get();
  CAudioInterfaceClient* link = client.get();
  // Without them there is no shown group and no undo step to open.
  if (!selector || !link) return nullptr;
  const int32_t target = selector->getSelectedGroup();
  if (target < 0 || source == target) return nullptr;
  const CString title = copyTitle(link->getGroupName(source), link->getGroupName(target), getAttrString("title"));
  const uint32_t undoId = link->createUndoData(title, false, groupNoMergeKey);
  for (int32_t i = 0; i < bridges.getCount(); ++i) {
    if (CParamBridge* bridge = bridges[i]->resolve())
      bridge->copyGroupValues(source, target, static_cast<int32_t>(undoId));
  }
  link->submitUndoData(undoId, emptyString);
  return nullptr;
}

CError* CParamGroupController::onGroupChange(CAttrMap&) { return nullptr; }

CError* CParamGroupController::onResetGroup() {
  CParamGroupSelector* selector = groupSelector.get();
  CAudioInterfaceClient* link = client.get();
  if (!selector || !link) return nullptr;
  const int32_t group = selector->getSelectedGroup();
  if (group < 0) return nullptr;
  const CString title = resetTitle(link->getGroupName(group), getAttrString("title"));
  const uint32_t undoId = link->createUndoData(title, false, groupNoMergeKey);
  for (int32_t i = 0; i < bridges.getCount(); ++i) {
    if (CParamBridge* bridge = bridges[i]->resolve())
      bridge->resetToDefault(group, -1, static_cast<int32_t>(undoId), false, false);
  }
  link->submitUndoData(undoId, emptyString);
  return nullptr;
}

void CParamGroupController::regAttrs(CObjectClassInfo& info) {
  CObject::regAttrs(info);
  BVK_REG_EVENT_PARAMS(info, "copy-group-from", CParamGroupController, onCopyGroupFrom);
  BVK_REG_EVENT_PARAMS(info, "group-change", CParamGroupController, onGroupChange);
  BVK_REG_EVENT(info, "reset-group", CParamGroupController, onResetGroup);
}

}  // namespace bvk
