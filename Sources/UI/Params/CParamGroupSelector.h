// The parameter group selector ("ui:param-group-selector"): the one source of the
// channel group the editor shows and edits. User-interface parameters and audio value
// lists (attribute "group-selector"), level meters, knobs and group controllers ask it
// for getSelectedGroup and listen to its event "group-change" (parameter "index", the
// new group); "group-selector-ready" goes out at the end of initChilds.
//
// The selection lives in a parameter of the plug-in when the description gives the
// selector a ui-param child named "ui-param-group" (the named registration
// ".ui-param-group"), else in the selector itself. It is always restricted to the
// groups that exist: the value list named by "active-groups-list" names them (item
// titles ending in ';' and the group number counted from 1), and a selection outside it
// falls back to the first active group. "group-change" is sent only when the
// restricted group changes, also when the audio side's group count ("update-group-count"
// of the interface client named by "interface-client") or the list changes.
//
// The attribute "group-index" selects a group.
//
// Main thread only.
#pragma once
#include <cstdint>

#include "Audio/Link/CAudioInterfaceClient.h"
#include "Core/Memory/CArray.h"
#include "Core/Objects/CObject.h"
#include "Core/Objects/CTarget.h"
#include "UI/Params/CUIParamUpdateHandler.h"
#include "UI/Params/CValueList.h"

namespace bvk {

class CParamGroupSelector : public CObject, public CUIParamUpdateHandler {
 public:
  CTarget<CValueList*> activeGroupsList;            // "active-groups-list"
  CTarget<CAudioInterfaceClient*> interfaceClient;  // "interface-client"
  int32_t announcedGroup = -1;                      // last sent with "group-change"
  int32_t storedGroup = -1;                         // the selection without a group parameter
  int32_t groupRegistration = -1;                   // the registration ".ui-param-group"

  CParamGroupSelector() = default;
  ~CParamGroupSelector() override = default;

  [[nodiscard]] CError* init() override;
  [[nodiscard]] CError* initChilds() override;

  // The selected group, restricted to the active groups (-1 before any selection when
  // the list is unbound or empty).
  int32_t getSelectedGroup();
  // Writes the group parameter when there is one (its change comes back as a change
  // notice), else stores the group and announces it.
  [[nodiscard]] CError* setSelectedGroup(int32_t group);
  // The distinct groups the active groups list names, in list order.
  void getActiveGroups(CArray<int32_t>& out);
  // The group of a list item: the number after the last ';' minus 1 (0 without a ';';
  // negative: no group).
  static int32_t parseGroupIndex(const CString& text);

  [[nodiscard]] virtual CError* attrGroupIndex(CAttrValue& value);
  [[nodiscard]] virtual CError* onUpdateGroupCount();
  [[nodiscard]] CError* onRegisteredUIParamChanged(const CChange& change, CUIParam* param, int32_t registrationId) override;

  BVK_ATTR_HANDLER(CParamGroupSelector, attrGroupIndex)
  static void regAttrs(CObjectClassInfo& info);

 private:
  // Sends "group-change" when the restricted group differs from the one announced.
  [[nodiscard]] CError* notifyGroupChange();
  // The group parameter when it is there and the handler is active.
  CUIParam* groupParam();
};

}  // namespace bvk
