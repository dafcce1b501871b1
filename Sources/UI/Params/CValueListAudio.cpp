#include "UI/Params/CValueListAudio.h"

#include "Core/System/CError.h"
#include "Core/System/CLog.h"
#include "UI/Params/CParamBridge.h"
#include "UI/Params/CParamGroupSelector.h"
#include "UI/Params/CUIParam.h"
#include "UI/Params/NumberFormat.h"
#include "UI/Params/UIParamMath.h"

namespace bvk {

namespace valueListAudioImpl {

struct CNamedCode {
  const char* name;
  int32_t code;
};

constexpr CNamedCode modes[] = {
    {"manual", CValueListAudio::modeManual},
    {"audio-groups", CValueListAudio::modeGroups},
    {"audio-curgroup", CValueListAudio::modeCurrentGroup},
    {"audio-channels", CValueListAudio::modeChannels},
    {"audio-ins", CValueListAudio::modeInputs},
    {"audio-min-max", CValueListAudio::modeMinMax},
    {"audio-outs", CValueListAudio::modeOutputs},
    {"audio-routing-labels", CValueListAudio::modeRoutingLabels},
    {"audio-enum-value", CValueListAudio::modeEnumValue},
    {"audio-param-values", CValueListAudio::modeParamValues},
};

constexpr CNamedCode routingModes[] = {
    {"full", CValueListAudio::routingFull},
    {"active-channels", CValueListAudio::routingActiveChannels},
    {"active-channel-names", CValueListAudio::routingActiveChannelNames},
    {"active-in-channel-labels", CValueListAudio::routingActiveInChannelLabels},
    {"active-groups", CValueListAudio::routingActiveGroups},
    {"active-groups-with-channels", CValueListAudio::routingActiveGroupsWithChannels},
    {"active-group-per-channel", CValueListAudio::routingActiveGroupPerChannel},
};

// Child names of the roles, in role order, with the bridges they are made with.
constexpr const char* roleNames[CValueListAudio::roleCount] = {
    "ui-param-grouping", "ui-param-group-names", "ui-param-in-channel-names", "ui-param-in-routing",
    "ui-param-ms-pairs", "ui-param-sidechain",   "ui-param-channel-mute",     "ui-param-value",
};
constexpr const char* roleBridges[CValueListAudio::roleCount] = {
    "ui.grouping-bridge", "ui.group-names-bridge", "ui.in-channel-names-bridge", "ui.in-routing-bridge",
    "ui.ms-pairs-bridge", "ui.sidechain-bridge",   "ui.sidechain-mute-bridge",   "",
};

template <size_t N>
bool findCode(const CNamedCode (&table)[N], const CString& text, int32_t& code) {
  for (const CNamedCode& entry : table) {
    if (text == entry.name) {
      code = entry.code;
      return true;
    }
  }
  return false;
}

// An enumerated parameter's list ends at this many items, whatever its range says.
constexpr int64_t maxEnumItems = 65536;

const CString& questionMark() {
  static const CString text("?");
  return text;
}

}  // namespace valueListAudioImpl

// ---- number formats ------------------------------------------------------------------------

bool CValueListAudio::isSafeNumberFormat(const CString& text) { return bvk::isSafeNumberFormat(text); }

CString CValueListAudio::formatNumber(const CString& format, double value) { return formatNumberText(format, value); }

// ---- life ----------------------------------------------------------------------------------

int32_t CValueListAudio::roleOfName(const CString& shortName) {
  for (int32_t r = 0; r < roleCount; ++r)
    if (shortName == valueListAudioImpl::roleNames[r]) return r;
  return -1;
}

void CValueListAudio::bindGroupSelector() {
  static const CString groupChange("group-change");
  groupSelector.init(this, CString(), CString(), nullptr, CString("group-selector"));
  groupSelector.required = true;
  groupSelector.linkEvent(groupChange, groupChange);
  if (CParamGroupSelector* selector = groupSelector.resolve()) currentGroup = selector->getSelectedGroup();
}

CError* CValueListAudio::createParamChild(const char* name, const CString& bridgePath, bool withValueAttrs) {
  CAttrMap attrs;
  if (CAttrValue* v = attrs.findOrAdd("bridge")) v->setString(bridgePath);
  if (withValueAttrs) {
    if (CAttrValue* selector = findAttr("group-selector")) {
      if (CAttrValue* v = attrs.findOrAdd("group-selector")) *v = *selector;
    }
  }
  CUIParam* child = nullptr;
  CError* err = createChild(child, getAttrString("ui-param-tag"), CString(name), true, &attrs, nullptr);
  if (child) child->initialAttrs = nullptr;  // the record lives on this stack only
  if (err) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CValueListAudio::init() {
  using namespace valueListAudioImpl;
  const CString& fullName = getFullName();
  if (CError* err = CValueList::init()) return BVK_NOTE(err, fullName);
  const CString modeText(getAttrString("mode"));
  if (!findCode(modes, modeText, mode))
    return BVK_ERR_NOTE(nullptr, fullName,
                        "@bvkstr_CValueListAudio_init_InvalidMode Invalid value list mode specified: %1", modeText);
  hideReserve = getAttrBool("is-hide-reserve");

  if (mode == modeGroups || mode == modeChannels || mode == modeInputs || mode == modeOutputs ||
      mode == modeRoutingLabels) {
    interfaceClient.init(this, CString("ui.interface-client"), CString(), nullptr, CString());
    interfaceClient.required = true;
    if (!interfaceClient.resolve())
      return BVK_ERR_NOTE(nullptr, fullName,
                          "@bvkstr_CValueListAudio_updateValues_NoInterfaceClient Unable to locate interface client.");
    static const CString updateValuesHandler("update-values");
    if (mode == modeGroups) {
      requiredRoles[roleGroupNames] = true;
      interfaceClient.linkEvent(CString("update-group-count"), updateValuesHandler);
    } else if (mode == modeChannels) {
      interfaceClient.linkEvent(CString("update-internal-channel-count"), updateValuesHandler);
    } else if (mode == modeInputs || mode == modeOutputs) {
      interfaceClient.linkEvent(CString("update-io-channel-counts"), updateValuesHandler);
    } else {
      requiredRoles[roleInRouting] = true;
      requiredRoles[roleGroupNames] = true;
      requiredRoles[roleInChannelNames] = true;
      requiredRoles[roleGrouping] = true;
      const CString routingText(getAttrString("routing-label-mode"));
      if (!findCode(routingModes, routingText, routingLabelMode))
        return BVK_ERR_NOTE(
            nullptr, fullName,
            "@bvkstr_CValueListAudio_init_InvalidRoutingLabelMode Invalid routing label mode specified: %1",
            routingText);
      if (routingLabelMode != routingActiveGroups && routingLabelMode != routingActiveGroupsWithChannels)
        bindGroupSelector();
      interfaceClient.linkEvent(CString("update-io-channel-counts"), updateValuesHandler);
    }
  }
  if (mode == modeCurrentGroup) {
    requiredRoles[roleGroupNames] = true;
    bindGroupSelector();
  } else if (mode == modeMinMax) {
    format = getAttrString("format");
    maxValue = getAttrDouble("max-value");
    minValue = getAttrDouble("min-value");
    const CString& style = getAttrString("format-id");
    textStyle = style == "knob-circle" ? 1 : (style == "automation-string" || style == "normal" ? 2 : -1);
    if (getAttrString("bridge").isEmpty()) format = checkedNumberFormat(format, "format", fullName);
  } else if (mode == modeEnumValue || mode == modeParamValues) {
    requiredRoles[roleValue] = true;
  }

  // The parameter children.
  CError* err = nullptr;
  auto make = [&](Role role) {
    if (!err) err = createParamChild(roleNames[role], CString(roleBridges[role]), false);
  };
  if (mode == modeGroups || mode == modeCurrentGroup) {
    make(roleGroupNames);
  } else if (mode == modeInputs) {
    make(roleInChannelNames);
  } else if (mode == modeMinMax || mode == modeEnumValue || mode == modeParamValues) {
    const CString bridgePath(getAttrString("bridge"));
    if (!bridgePath.isEmpty()) err = createParamChild(roleNames[roleValue], bridgePath, true);
  } else if (mode == modeRoutingLabels) {
    make(roleInChannelNames);
    make(roleGroupNames);
    make(roleGrouping);
    make(roleInRouting);
    for (Role optional : {roleMsPairs, roleSidechain, roleChannelMute})
      if (findObject(CString(roleBridges[optional]))) make(optional);
  }
  if (err) return BVK_NOTE(err, fullName);
  // Every child has registered: ready when each required role has one and all are active.
  for (int32_t r = 0; r < roleCount; ++r)
    if ((requiredRoles[r] && !roles[r].registered) || (roles[r].registered && !roles[r].active)) paramsReady = false;
  return nullptr;
}

// ---- parameter children ----------------------------------------------------------------------

void CValueListAudio::performRegisterUIParam(CUIParam* param) {
  const int32_t role = roleOfName(param->getShortName());
  if (role < 0) return;
  CRoleEntry& entry = roles[role];
  entry.registered = true;
  entry.param = param;
  entry.active = param->active;
  entry.active = param->checkActivity();
}

void CValueListAudio::updateReadiness(CUIParam* param, bool nowActive) {
  for (int32_t r = 0; r < roleCount; ++r) {
    if (requiredRoles[r] && !roles[r].registered) {
      paramsReady = false;
      return;
    }
  }
  bool allBefore = true;
  for (const CRoleEntry& entry : roles)
    if (entry.registered && !entry.active) allBefore = false;
  for (CRoleEntry& entry : roles)
    if (entry.registered && entry.param == param) entry.active = nowActive;
  bool allNow = true;
  for (const CRoleEntry& entry : roles)
    if (entry.registered && !entry.active) allNow = false;
  paramsReady = allNow;
  // Before the children exist the first build is still to come.
  if (allNow == allBefore || initState < 3) return;
  if (CError* err = updateValues()) {
    CError* noted = BVK_NOTE(err, getFullName());
    CError::logAndDestroy(noted);
  }
}

void CValueListAudio::onUIParamActivated(CUIParam* param) { updateReadiness(param, true); }

void CValueListAudio::onUIParamDeactivated(CUIParam* param) { updateReadiness(param, false); }

CError* CValueListAudio::onUIParamChanged(CUIParam*, int32_t, int32_t) {
  if (initState < 3) return nullptr;
  if (CError* err = updateValues()) return BVK_NOTE(err, getFullName());
  return nullptr;
}

// ---- handlers ------------------------------------------------------------------------------

CError* CValueListAudio::attrRoutingLabelShowAllGroups(CAttrValue& value) {
  const bool flag = value.toBool();
  if (flag == showAllGroups) return nullptr;
  showAllGroups = flag;
  if (initState < 3) return nullptr;
  if (CError* err = updateValues()) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CValueListAudio::attrValueCount(CAttrValue& value) {
  const int32_t count = value.toInt();
  if (count == valueCount) return nullptr;
  valueCount = count;
  if (initState < 3) return nullptr;
  if (CError* err = updateValues()) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CValueListAudio::onGroupChange(CAttrMap& params) {
  CAttrValue* index = params.findValue("index");
  const int32_t g = index ? CString::toInt(index->toText(), -1) : -1;
  if (g == currentGroup) return nullptr;
  currentGroup = g;
  if (initState < 3) return nullptr;
  if (CError* err = updateValues()) return BVK_NOTE(err, getFullName());
  return nullptr;
}

// ---- items ---------------------------------------------------------------------------------

CString CValueListAudio::valueText(Role role, int32_t element, bool questionMark, int32_t style) {
  CString text;
  if (CUIParam* p = roleParam(role)) p->getValueText(element, text, style, -1, 0);
  if (text.isEmpty() && questionMark) return valueListAudioImpl::questionMark();
  return text;
}

double CValueListAudio::roleElementValue(Role role, int32_t element) {
  CUIParam* p = roleParam(role);
  if (!p) return 0.0;
  double v[4];
  p->getValues(element, -1, v);
  return v[0];
}

void CValueListAudio::collectMinMax(CStringArray& out) {
  const int32_t n = valueCount;
  if (n <= 0) return;
  CUIParam* p = roleParam(roleValue);
  for (int32_t i = 0; i < n; ++i) {
    const double x = n == 1 ? 0.5 : static_cast<double>(i) / static_cast<double>(n - 1);
    CString text;
    if (p && textStyle != -1) {
      if (p->bridge) p->bridge->formatValue(text, 0, textStyle, x);
    } else if (p) {
      text = valueText(roleValue, i, false);
    } else {
      text = formatNumber(format, minValue + (maxValue - minValue) * x);
    }
    out.addCopy(text);
  }
}

void CValueListAudio::collectEnumValues(CStringArray& out) {
  CUIParam* p = roleParam(roleValue);
  if (!p) return;
  const bool indexMode = getAttrBool("is-enum-index-mode");
  int64_t lower = 0;
  int64_t upper = 0;
  if (indexMode) {
    lower = getAttrInt("enum-min-index");
    upper = getAttrInt("enum-max-index");
  } else {
    lower = uiParamMath::roundToInt(p->getMinValue(0));
    upper = uiParamMath::roundToInt(p->getMaxValue(0));
  }
  if (upper == 8388608 || upper <= lower) return;
  static const CString reserve("Reserve");
  bool numberMode = false;
  int64_t items = 0;
  for (int64_t v = lower; v <= upper && items < valueListAudioImpl::maxEnumItems; ++v) {
    if (indexMode) {
      out.addCopy(valueText(roleValue, static_cast<int32_t>(v), false));
      ++items;
      continue;
    }
    CString text;
    if (numberMode) {
      // The empty value stands for 0.
      if (v == 0 && addEmptyValue) continue;
      text = CString::fromInt64(v);
      if (!separator.isEmpty() && addEmptyValue) {
        text += separator;
        text += CString::fromInt64(v);
      }
    } else if (p->bridge) {
      p->bridge->formatRealValue(text, 0, 0, static_cast<double>(v));
    }
    if (!numberMode && v == lower && text == reserve) {
      // A list of numbers instead, from the start.
      numberMode = true;
      v = lower - 1;
      continue;
    }
    if (hideReserve && text == reserve) break;
    out.addCopy(text);
    ++items;
  }
}

CError* CValueListAudio::collectValues(CStringArray& out) {
  if (!paramsReady) {
    out.clear();
    return nullptr;
  }
  CAudioInterfaceClient* client = interfaceClient.owner ? interfaceClient.resolve() : nullptr;
  switch (mode) {
    case modeManual:
      if (CError* err = CValueList::collectValues(out)) return BVK_PASS(err);
      break;
    case modeGroups:
      if (client)
        for (uint32_t g = 0; g < client->getGroupCount(); ++g)
          out.addCopy(valueText(roleGroupNames, static_cast<int32_t>(g), true));
      break;
    case modeCurrentGroup:
      out.addCopy(currentGroup < 0 ? valueListAudioImpl::questionMark()
                                   : valueText(roleGroupNames, currentGroup, true));
      break;
    case modeChannels:
      if (client)
        for (uint32_t c = 0; c < client->getInternalChannelCount(); ++c) out.addCopy(CString::fromInt64(c + 1));
      break;
    case modeInputs:
      if (client) {
        const int64_t inputs = client->getInputChannelCount();
        const int64_t firstSidechain = inputs - client->getSidechainChannelCount();
        // An input beyond the names the parameter holds has no name: reading its element
        // would give the parameter's first default (a side-chain input named as the left
        // main input).
        CUIParam* names = roleParam(roleInChannelNames);
        const int64_t named = names ? names->getElementCount(-1) : 0;
        for (int64_t i = 0; i < inputs; ++i) {
          const CString name = i < named ? valueText(roleInChannelNames, static_cast<int32_t>(i), true)
                                         : valueListAudioImpl::questionMark();
          if (i >= firstSidechain) {
            CString text("(");
            text += name;
            text += ")";
            out.addCopy(text);
          } else {
            out.addCopy(name);
          }
        }
      }
      break;
    case modeMinMax:
      collectMinMax(out);
      break;
    case modeOutputs:
      if (client)
        for (uint32_t o = 0; o < client->getOutputChannelCount(); ++o)
          out.addCopy(CString::concat(CString("OUT"), CString::fromInt64(o + 1)));
      break;
    case modeRoutingLabels:
      buildRoutingLabels(out);
      break;
    case modeEnumValue:
      collectEnumValues(out);
      break;
    case modeParamValues:
      if (CUIParam* p = roleParam(roleValue)) {
        const int32_t n = p->getElementCount(-1);
        for (int32_t i = 0; i < n; ++i) out.addCopy(valueText(roleValue, i, false, 1));
      }
      break;
    default:
      break;
  }
  return nullptr;
}

void CValueListAudio::regAttrs(CObjectClassInfo& info) {
  CValueList::regAttrs(info);
  info.regAttr("routing-label-show-all-groups", attrRoutingLabelShowAllGroupsHandler);
  info.regAttr("value-count", attrValueCountHandler);
  BVK_REG_EVENT_PARAMS(info, "group-change", CValueListAudio, onGroupChange);
}

}  // namespace bvk
