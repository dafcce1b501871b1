// The compact channel-group selector ("ui:selector-group-minimal2"): keeps its pop-up
// value selector (the control array named by "value-selector") showing the group that
// the group selector "group-selector" has chosen, passes a group the user picks in
// that pop-up on to the group selector, and keeps its own "hint" (the format read at
// initialisation, "%s" replaced by the channels of the current group from
// "audio-channel-list", "N/A" for none) up to date.
//
// The control array hears, as an internal "popup-result", the index of the first item
// of "audio-group-list" (items "<title>;<group counted from 1>") that names the group
// (0 when none does), only when the group or that index changed. Group-list changes
// and "group-change" re-check it; channel-list changes update the hint. While the
// group list or the group selector does not resolve nothing is shown or chosen.
//
// Main thread only.
#pragma once
#include <cstdint>

#include "Core/Objects/CTarget.h"
#include "UI/Views/CView.h"

namespace bvk {

class CParamGroupSelector;
class CValueList;

class CSelectorGroupMinimal : public CView {
 public:
  [[nodiscard]] CError* initChilds() override;
  [[nodiscard]] CError* onPopupResult(CAttrMap& params) override;
  [[nodiscard]] virtual CError* onUpdate();
  [[nodiscard]] virtual CError* onUpdateHint();

  // Shows the group in the control array (when it changed) and, with apply, selects
  // it in the group selector.
  [[nodiscard]] CError* selectGroup(int32_t group, bool apply);

  static void regAttrs(CObjectClassInfo& info);

 private:
  CTarget<CValueList*> channelList;             // "audio-channel-list"
  CTarget<CValueList*> groupList;               // "audio-group-list"
  CString hintFormat;                           // "hint" at initialisation
  int32_t lastGroup = -1;
  int32_t lastListIndex = -1;
  CTarget<CParamGroupSelector*> groupSelector;  // "group-selector"
};

}  // namespace bvk
