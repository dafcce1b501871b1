// The state switch ("ui:state-switch"): switches parts of the editor between states by
// the values of parameters. Its states are "ui:state-data" objects below it (also
// nested): each has an optional condition ("if"), attribute values to copy ("state-attrs"
// names attributes of the state object, "state-target" the objects that receive them)
// and an optional "state-tag" (a run-time template from which the switch's "target"
// objects are re-created). States without a condition make the default state.
// Whenever a watched parameter changes, every condition is evaluated; the states whose
// condition holds are applied in order, or the default state when none holds.
//
// Conditions: groups separated by "|" (any), each of conditions separated by "&"
// (all), each "[bridge][index][!]=values" or just "values" (on the default bridge,
// "bridge" or "*simple-value*" with "is-simple-value"); values are integers separated
// by blanks, optionally led by "!" (negation). A condition holds when the bridge's
// value of the element, rounded half away from zero, is among the values (or not,
// negated). Doubled separators count once. Bridges are named by full name; the switch
// makes a ui-param child "ui-param-dynamic" for each bridge it watches.
//
// Main thread only.
#pragma once
#include <cstdint>

#include "Core/Memory/CArray.h"
#include "Core/Memory/CPoolMap.h"
#include "Core/Objects/CObject.h"
#include "Core/Objects/CTarget.h"
#include "UI/Params/CUIParamUpdateHandler.h"

namespace bvk {

class CStateSwitch : public CObject, public CUIParamUpdateHandler {
 public:
  struct CCond {
    CString bridgeName;
    int32_t element = 0;
    bool negated = false;
    CArray<int32_t> values;
  };
  struct CCondGroup {
    CArray<CCond*> conds;  // owned, all must hold
    ~CCondGroup();
  };
  struct CState {
    CArray<CCondGroup*> expression;         // owned, any must hold; empty for the default state
    CPoolStringMap<CAttrMap> attrRecords;  // "state-target" text -> attributes
    CString stateTag;
    ~CState();
  };

  static const CString& simpleValueName();

  CString defaultBridgeName;
  CState defaultState;
  CString currentStateTag;
  CArray<CState*> conditionalStates;       // owned
  CArray<CTarget<CObject*>*> targets;      // owned
  CPoolStringMap<CUIParam*> uiParams;      // bridge full name (or "*simple-value*") -> ui-param
  bool initComplete = false;               // every phase of the initialisation has passed

  CStateSwitch() = default;
  ~CStateSwitch() override;

  [[nodiscard]] CError* initChilds() override;

  // CUIParamUpdateHandler (unnamed mode).
  void performRegisterUIParam(CUIParam* param) override;
  [[nodiscard]] CError* onUIParamChanged(CUIParam* param, int32_t firstElement, int32_t elementCount) override;

  [[nodiscard]] CError* registerState(CObject* object);
  [[nodiscard]] CError* buildExpression(const CString& text, CArray<CCondGroup*>& expression);
  [[nodiscard]] CError* addDynamicUIParam(const CCond& cond);
  bool evaluateExpression(const CArray<CCondGroup*>& expression);
  [[nodiscard]] CError* updateStates(bool force);
  [[nodiscard]] CError* applyState(CState& state);
  [[nodiscard]] CError* setStateTag(const CString& tag);

 private:
  void addTarget(const CString& path);
};

}  // namespace bvk
