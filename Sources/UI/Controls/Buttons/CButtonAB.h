// The A/B button ("ui:button-ab"): a button that keeps the plug-in's comparison state,
// A or B, instead of an on/off state. Every left release flips it, writes it to the
// A/B state parameter (child "ui-param-ab-state": 0.0 for A, 1.0 for B) and runs
// "on-ab" on the plug-in control "ui.plugin-control", which exchanges the two
// settings on the audio side. A change of the parameter (values below 0.5 mean A)
// sets the state without sending anything back.
//
// The state shows as the view state "b-state" on the button and on its copy button
// ("copy-button-path", which may be created later: it gets the state when it sends
// "view-ready"), and as the colours of the letter labels ".labels.a" and ".labels.b"
// ("Selection" for the current one, "ButtonAB" for the other). While the button is
// held the labels carry the outer border "LT1 BR-1".
//
// Main thread; drawn as a picture button.
#pragma once

#include "Core/Objects/CTarget.h"
#include "UI/Controls/Buttons/CButton.h"

namespace bvk {

class CPluginControl;

class CButtonAB : public CButton {
 public:
  CButtonAB() = default;
  ~CButtonAB() override = default;

  [[nodiscard]] CError* init() override;
  [[nodiscard]] CError* initChilds() override;
  [[nodiscard]] CError* onMouseRelease(CAttrMap& params) override;
  [[nodiscard]] CError* updateActivity(const CChange& change) override;
  [[nodiscard]] CError* onPushedChanged(bool nowPushed) override;
  // "copy-button-ready": shows the state on a copy button made after this button.
  [[nodiscard]] virtual CError* onCopyButtonReady();

  // Stores the state (with send: writes the parameter and runs "on-ab" when it
  // changed) and shows it.
  [[nodiscard]] CError* setABState(bool a, bool send);
  bool isStateA() const { return stateA; }
  // The label of state A or of state B.
  CView* getLabel(bool a) const { return a ? labelA : labelB; }

  static void regAttrs(CObjectClassInfo& info);

 private:
  CTarget<CButton*> copyButton;  // "copy-button-path"
  bool stateA = true;
  CView* labels = nullptr;
  CView* labelA = nullptr;
  CView* labelB = nullptr;
  CPluginControl* pluginControl = nullptr;  // "ui.plugin-control"
  int32_t abRegistration = -1;              // ".ui-param-ab-state"
};

}  // namespace bvk
