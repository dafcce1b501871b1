// Audio value lists ("ui:value-list"): value lists whose items come from the audio side
// of the plug-in. "mode" picks what the list shows:
//
//   "manual"                the manual items (CValueList)
//   "audio-groups"          one name per parameter group (group names parameter)
//   "audio-curgroup"        the name of the current group
//   "audio-channels"        the internal channel numbers 1, 2, ...
//   "audio-ins"             one label per input channel ("?" for an input without a
//                           name); side-chain inputs "(name)"
//   "audio-min-max"         "value-count" values from "min-value" to "max-value": the
//                           value parameter's texts (style "format-id": "knob-circle",
//                           "automation-string" or "normal"; element texts without
//                           one), or, without a value parameter, the numbers printed
//                           with the C format "format"
//   "audio-outs"            "OUT1", "OUT2", ...
//   "audio-routing-labels"  routing labels by "routing-label-mode" (the modes "full",
//                           "active-channels", "active-channel-names",
//                           "active-in-channel-labels", "active-groups",
//                           "active-groups-with-channels", "active-group-per-channel")
//   "audio-enum-value"      the texts of an enumerated parameter ("is-enum-index-mode",
//                           "enum-min-index", "enum-max-index", "is-hide-reserve")
//   "audio-param-values"    the value texts of a parameter's elements
//
// Counts come from the editor's interface client ("ui.interface-client"), whose events
// rebuild the list; parameter values come through ui-param children the list creates
// from the run-time template "ui-param-tag", each named for its role and bound to a
// fixed bridge ("ui.group-names-bridge", "ui.in-channel-names-bridge",
// "ui.in-routing-bridge", "ui.grouping-bridge", "ui.ms-pairs-bridge",
// "ui.sidechain-bridge", "ui.sidechain-mute-bridge") or, for the value parameter, to
// the list's own "bridge" and "group-selector". The current group follows the group
// selector named by "group-selector" (event "group-change"). While a required
// parameter is missing or any registered one is inactive, the list is empty.
//
// Numbers are formatted in the "C" locale whatever locale the process set. A "format"
// that is not one floating-point conversion (flags, width and precision allowed, "%%"
// as text) is replaced by "%g", with a log line.
//
// Main thread only.
#pragma once
#include <cstdint>

#include "Audio/Link/CAudioInterfaceClient.h"
#include "Core/Objects/CTarget.h"
#include "UI/Params/CUIParamUpdateHandler.h"
#include "UI/Params/CValueList.h"

namespace bvk {

class CParamGroupSelector;

class CValueListAudio : public CValueList, public CUIParamUpdateHandler {
 public:
  enum Mode : int32_t {
    modeManual = 0,
    modeGroups = 1,
    modeCurrentGroup = 2,
    modeChannels = 3,
    modeInputs = 4,
    modeMinMax = 5,
    modeOutputs = 6,
    modeRoutingLabels = 7,
    modeEnumValue = 8,
    modeParamValues = 9,
  };
  enum RoutingLabelMode : int32_t {
    routingFull = 0,
    routingActiveChannels = 1,
    routingActiveChannelNames = 2,
    routingActiveInChannelLabels = 3,
    routingActiveGroups = 4,
    routingActiveGroupsWithChannels = 5,
    routingActiveGroupPerChannel = 6,
  };
  enum Role : int32_t {
    roleGrouping = 0,
    roleGroupNames,
    roleInChannelNames,
    roleInRouting,
    roleMsPairs,
    roleSidechain,
    roleChannelMute,
    roleValue,
    roleCount,
  };
  struct CRoleEntry {
    bool registered = false;
    bool active = false;
    CUIParam* param = nullptr;  // not owned
  };

  CRoleEntry roles[roleCount];
  int32_t currentGroup = -1;
  CString format;                                   // "format"
  int32_t textStyle = -1;                           // "format-id"
  CTarget<CParamGroupSelector*> groupSelector;      // "group-selector"
  CTarget<CAudioInterfaceClient*> interfaceClient;  // "ui.interface-client"
  bool paramsReady = true;
  bool hideReserve = false;    // "is-hide-reserve"
  bool showAllGroups = false;  // "routing-label-show-all-groups"
  int32_t mode = modeManual;
  bool requiredRoles[roleCount] = {};
  int32_t routingLabelMode = routingFull;  // "routing-label-mode"
  int32_t valueCount = 0;                  // "value-count"
  double minValue = 0.0;                   // "min-value"
  double maxValue = 0.0;                   // "max-value"

  CValueListAudio() = default;
  ~CValueListAudio() override = default;

  // The mode, its references and required roles, and the parameter children.
  [[nodiscard]] CError* init() override;
  [[nodiscard]] CError* collectValues(CStringArray& out) override;

  // ---- parameter children ------------------------------------------------------------
  void performRegisterUIParam(CUIParam* param) override;
  void onUIParamActivated(CUIParam* param) override;
  void onUIParamDeactivated(CUIParam* param) override;
  [[nodiscard]] CError* onUIParamChanged(CUIParam* param, int32_t firstElement, int32_t elementCount) override;

  [[nodiscard]] virtual CError* attrRoutingLabelShowAllGroups(CAttrValue& value);
  [[nodiscard]] virtual CError* attrValueCount(CAttrValue& value);
  // "index" (-1 when it is not a number) becomes the current group.
  [[nodiscard]] virtual CError* onGroupChange(CAttrMap& params);

  // The routing labels of the routing label mode, appended to out.
  void buildRoutingLabels(CStringArray& out);
  // The work tables of a build (CValueListAudioRouting.cpp).
  struct RoutingTables;

  // The role of a child's short name, or -1.
  static int32_t roleOfName(const CString& shortName);
  // "%g" unless the text is exactly one floating-point conversion (with flags, width
  // and precision) among plain text and "%%".
  static bool isSafeNumberFormat(const CString& text);
  // printf of one double in the "C" locale, at most 127 characters.
  static CString formatNumber(const CString& format, double value);

  BVK_ATTR_HANDLER(CValueListAudio, attrRoutingLabelShowAllGroups)
  BVK_ATTR_HANDLER(CValueListAudio, attrValueCount)
  static void regAttrs(CObjectClassInfo& info);

 private:
  void bindGroupSelector();
  void updateReadiness(CUIParam* param, bool nowActive);
  [[nodiscard]] CError* createParamChild(const char* name, const CString& bridgePath, bool withValueAttrs);
  // The value text of an element (style 0, the parameter's group, component 0); "?"
  // for an empty text with the flag.
  CString valueText(Role role, int32_t element, bool questionMark, int32_t style = 0);
  CUIParam* roleParam(Role role) const { return roles[role].registered ? roles[role].param : nullptr; }
  bool roleUsable(Role role) const { return roles[role].registered && roles[role].active && roles[role].param; }
  double roleElementValue(Role role, int32_t element);
  void collectEnumValues(CStringArray& out);
  // The steps of buildRoutingLabels. The muted channels, the input names and each
  // channel's inputs:
  void gatherChannelInputs(RoutingTables& t);
  // The mid/side pairs and the side-chain sources of the channels that have inputs:
  void gatherPairsAndSidechains(RoutingTables& t);
  // A channel's label, several set when it has more than one input of its own:
  static CString channelLabel(const RoutingTables& t, int32_t c, bool& several);
  // The name of a channel's first named input (with its number for the input labels):
  void appendFirstInputName(CStringArray& out, const RoutingTables& t, int32_t c);
  // The groups' items, the current group marked not available:
  void appendGroupItems(CStringArray& out, const RoutingTables& t);
  void collectMinMax(CStringArray& out);
};

}  // namespace bvk
