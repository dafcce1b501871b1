// The state switch: states, conditions, evaluation and application.
#include "UI/Params/CStateSwitch.h"

#include <cmath>
#include <cstdio>

#include "Core/System/CLog.h"
#include "UI/Params/CParamBridge.h"
#include "UI/Params/CUIParam.h"

namespace bvk {

namespace {

bool isReservedStateName(const CString& name) {
  for (const char* reserved : {"full-name", "if", "state-attrs", "state-tag", "state-target"})
    if (name == reserved) return true;
  return false;
}

}  // namespace

CStateSwitch::CCondGroup::~CCondGroup() {
  for (int32_t i = 0; i < conds.count; ++i) delete conds[i];
}

CStateSwitch::CState::~CState() {
  for (int32_t i = 0; i < expression.count; ++i) delete expression[i];
}

const CString& CStateSwitch::simpleValueName() {
  static const CString name("*simple-value*");
  return name;
}

CStateSwitch::~CStateSwitch() {
  for (int32_t i = 0; i < conditionalStates.count; ++i) delete conditionalStates[i];
  for (int32_t i = 0; i < targets.count; ++i) delete targets[i];
}

void CStateSwitch::addTarget(const CString& path) {
  auto* target = new CTarget<CObject*>();
  target->init(this, path, emptyString, nullptr, emptyString);
  target->required = true;
  targets.append(target);
}

CError* CStateSwitch::initChilds() {
  if (CError* err = CObject::initChilds()) return BVK_NOTE(err, getFullName());
  CStringArray paths;
  getAttrString("target").split(' ', paths, true, true);
  for (int32_t i = 0; i < paths.count; ++i) addTarget(*paths[i]);
  defaultBridgeName = getAttrString("bridge");
  if (defaultBridgeName.isEmpty() && getAttrBool("is-simple-value")) defaultBridgeName = simpleValueName();
  if (CError* err = registerState(this)) return BVK_NOTE(err, getFullName());
  if (CError* err = updateStates(true)) return BVK_NOTE(err, getFullName());
  initComplete = true;
  return nullptr;
}

void CStateSwitch::performRegisterUIParam(CUIParam* param) {
  const CString key = param->bridge ? param->bridge->getFullName() : simpleValueName();
  uiParams.insert(key, param);
}

CError* CStateSwitch::onUIParamChanged(CUIParam*, int32_t, int32_t) {
  if (CError* err = updateStates(false)) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CStateSwitch::registerState(CObject* object) {
  if (object->tag != "ui:state-data") {
    for (int32_t i = 0; i < object->children.count; ++i)
      if (CError* err = registerState(object->children[i])) return BVK_NOTE(err, getFullName());
    return nullptr;
  }
  const CString condition(object->getAttrString("if"));
  const CString stateTag(object->getAttrString("state-tag"));
  const CString stateTarget(object->getAttrString("state-target"));
  CStringArray names;
  object->getAttrString("state-attrs").split(' ', names, false, true);
  bool anyName = false;
  for (int32_t i = 0; i < names.count; ++i) anyName = anyName || !names[i]->isEmpty();
  if (!anyName && stateTag.isEmpty())
    return BVK_ERR_NOTE(nullptr, getFullName(),
                        "@bvkstr_CStateSwitch_registerState_NoStateAttrs Both state-attrs and state-tag are empty in %1",
                        object->getFullName());
  CAttrMap scratch;
  for (int32_t i = 0; i < names.count; ++i) {
    const CString& name = *names[i];
    if (name.isEmpty()) continue;
    if (isReservedStateName(name))
      return BVK_ERR_NOTE(nullptr, getFullName(),
                          "@bvkstr_CStateSwitch_registerState_ReservedStateName Reserved attribute name specified in state-attrs in %1",
                          object->getFullName());
    CAttrValue* source = object->findAttr(CString::copyNarrow(name).c_str());
    CAttrValue* v = scratch.findOrAdd(name);
    if (v) v->setText(source ? source->toText() : emptyString);
  }
  CState* state = &defaultState;
  if (!condition.isEmpty()) {
    state = new CState();
    conditionalStates.append(state);
    if (CError* err = buildExpression(condition, state->expression)) return BVK_NOTE(err, getFullName());
  }
  if (!stateTag.isEmpty()) state->stateTag = stateTag;
  auto* record = state->attrRecords.findOrInsert(stateTarget);
  for (auto* n = scratch.first(); n; n = scratch.next(n))
    if (CAttrValue* v = record->value.findOrAdd(n->key)) *v = n->value;
  for (int32_t i = 0; i < object->children.count; ++i)
    if (CError* err = registerState(object->children[i])) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CStateSwitch::buildExpression(const CString& text, CArray<CCondGroup*>& expression) {
  CStringArray groups;
  text.split('|', groups, true, true);
  if (groups.count == 0)
    return BVK_ERR(nullptr, "@bvkstr_CStateSwitch_buildExpression_CondGroupsEmpty Condition group list cannot be empty: '%1'",
                   text);
  for (int32_t g = 0; g < groups.count; ++g) {
    CCondGroup* group = new CCondGroup();
    expression.append(group);
    CStringArray conds;
    groups[g]->split('&', conds, true, true);
    if (conds.count == 0)
      return BVK_ERR(nullptr, "@bvkstr_CStateSwitch_buildExpression_CondsEmpty Condition list cannot be empty: '%1'",
                     *groups[g]);
    for (int32_t c = 0; c < conds.count; ++c) {
      CCond* cond = new CCond();
      group->conds.append(cond);
      const CString& condText = *conds[c];
      CStringArray parts;
      condText.split('=', parts, true, true);
      CString bridge, values;
      if (parts.count == 2) {
        bridge = parts[0]->trimmed();
        values = parts[1]->trimmed();
      } else if (parts.count == 1) {
        if (defaultBridgeName.isEmpty())
          return BVK_ERR(nullptr, "@bvkstr_CStateSwitch_buildExpression_NoDefBridge Default bridge name is not set.");
        bridge = defaultBridgeName;
        values = parts[0]->trimmed();
      } else {
        return BVK_ERR(nullptr, "@bvkstr_CStateSwitch_buildExpression_BadSyntax Invalid 'if' attribute syntax.");
      }
      if (!bridge.isEmpty() && bridge.charAt(bridge.length() - 1) == '!') {
        cond->negated = true;
        bridge = bridge.substring(0, bridge.length() - 1).trimmed();
      }
      const int32_t open = bridge.findChar('[');
      const int32_t close = open >= 0 ? bridge.findChar(']', open + 1) : -1;
      if (open >= 0 && close > open) {
        cond->element = CString::toInt(bridge.substring(open + 1, close - open - 1), 0);
        bridge = bridge.substring(0, open).trimmed();
      }
      if (!values.isEmpty() && values.charAt(0) == '!') {
        cond->negated = true;
        values = values.substring(1).trimmed();
      }
      cond->bridgeName = bridge;
      CStringArray tokens;
      values.split(' ', tokens, true, true);
      if (tokens.count == 0)
        return BVK_ERR(nullptr, "@bvkstr_CStateSwitch_buildExpression_ValuesEmpty Value list cannot be empty: '%1'",
                       condText);
      for (int32_t t = 0; t < tokens.count; ++t) {
        const CString& token = *tokens[t];
        if (token.charAt(0) == '!')
          return BVK_ERR(nullptr,
                         "@bvkstr_CStateSwitch_buildExpression_NotNotAllowed The '!' sign is only allowed before the list of values: '%1'",
                         values);
        bool ok = false;
        const int32_t v = CString::toInt(token, 0, &ok);
        if (!ok) return BVK_ERR(nullptr, "@bvkstr_CStateSwitch_buildExpression_InvalidValue Invalid integer value '%1'", token);
        cond->values.append(v);
      }
      if (CError* err = addDynamicUIParam(*cond)) return BVK_PASS(err);
    }
  }
  return nullptr;
}

CError* CStateSwitch::addDynamicUIParam(const CCond& cond) {
  if (uiParams.get(cond.bridgeName)) return nullptr;
  CParamBridge* bridge = nullptr;
  if (CError* err = findObjectChecked<CParamBridge>(bridge, cond.bridgeName)) return BVK_NOTE(err, getFullName());
  CAttrMap attrs;
  attrs.findOrAdd("bridge")->setString(bridge->getFullName());
  attrs.findOrAdd("element")->setText(CString("{*/^ element}"));
  attrs.findOrAdd("group-selector")->setString(getAttrString("group-selector"));
  CObject* child = nullptr;
  if (CError* err = createChild(child, CString("ui:ui-param"), CString("ui-param-dynamic"), true, nullptr, &attrs))
    return BVK_NOTE(err, getFullName());
  return nullptr;
}

bool CStateSwitch::evaluateExpression(const CArray<CCondGroup*>& expression) {
  for (int32_t g = 0; g < expression.count; ++g) {
    bool holds = true;
    const CCondGroup* group = expression[g];
    for (int32_t c = 0; c < group->conds.count && holds; ++c) {
      const CCond* cond = group->conds[c];
      CUIParam* const* found = uiParams.get(cond->bridgeName);
      if (!found) {
        char line[1100];
        const CString name = CString::copyNarrow(cond->bridgeName);
        char bridgeText[1024];
        std::snprintf(bridgeText, sizeof bridgeText, "%s", name.c_str());
        const CString& fullName = getFullName();
        if (fullName.isEmpty())
          std::snprintf(line, sizeof line, "No UIParam for %s", bridgeText);
        else
          std::snprintf(line, sizeof line, "No UIParam for %s // %s", bridgeText, CString::copyNarrow(fullName).c_str());
        logText(line, true);
        continue;
      }
      double values[4];
      (*found)->getValues(cond->element, -1, values);
      const double x = values[0];
      const double r = x < 0.0 ? -std::floor(0.5 - x) : std::floor(x + 0.5);
      const int32_t v = static_cast<int32_t>(static_cast<int64_t>(r));
      bool among = false;
      for (int32_t k = 0; k < cond->values.count; ++k) among = among || cond->values[k] == v;
      holds = among != cond->negated;
    }
    if (holds) return true;
  }
  return false;
}

CError* CStateSwitch::updateStates(bool force) {
  if (!force && !initComplete) return nullptr;
  CArray<CState*> active;
  for (int32_t i = 0; i < conditionalStates.count; ++i)
    if (evaluateExpression(conditionalStates[i]->expression)) active.append(conditionalStates[i]);
  if (active.count == 0) {
    if (CError* err = applyState(defaultState)) return BVK_NOTE(err, getFullName());
    return nullptr;
  }
  for (int32_t i = 0; i < active.count; ++i)
    if (CError* err = applyState(*active[i])) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CStateSwitch::applyState(CState& state) {
  if (!state.stateTag.isEmpty()) {
    if (CError* err = setStateTag(state.stateTag)) return BVK_NOTE(err, getFullName());
  }
  for (auto* record = state.attrRecords.first(); record; record = state.attrRecords.next(record)) {
    CStringArray paths;
    record->key.split(' ', paths, true, true);
    for (int32_t i = 0; i < paths.count; ++i) {
      CObject* object = nullptr;
      if (CError* err = findObjectChecked<CObject>(object, *paths[i])) return BVK_NOTE(err, getFullName());
      if (CError* err = object->applyAttrMap(record->value, true)) return BVK_NOTE(err, getFullName());
    }
  }
  return nullptr;
}

CError* CStateSwitch::setStateTag(const CString& tag) {
  if (tag == currentStateTag) return nullptr;
  for (int32_t i = 0; i < targets.count; ++i) {
    CTarget<CObject*>* target = targets[i];
    CObject* object = target->resolve();
    // A target that cannot be found (or that a failed re-creation took away) is
    // skipped: its parent and name are unknown.
    if (!object || !object->parent) continue;
    CObject* parentObject = object->parent;
    const CString name = object->getShortName();
    destroyTree(object);
    CObject* created = nullptr;
    if (CError* err = parentObject->createChild(created, tag, name, true, nullptr, nullptr)) return BVK_NOTE(err, getFullName());
    target->init(this, created->getFullName(), emptyString, nullptr, emptyString);
    target->required = true;
  }
  currentStateTag = tag;
  return nullptr;
}

}  // namespace bvk
