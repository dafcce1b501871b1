// The routing labels of an audio value list ("audio-routing-labels"): which inputs feed
// each internal channel, mid/side pairs, side-chain sources, channel groups and the
// current group, as item texts of the routing label mode.
//
// Each build gathers its work tables afresh from the parameter children and the
// interface client: muted channels (channel mute 0.5 or more), input names ("?" when
// empty), the inputs of each channel (in-routing: per input, the channel it feeds
// counted from 1), mid/side pairs (pairs of exactly two channels with inputs; the lower
// one is the mid channel), side-chain sources and the group of each channel (grouping,
// whose element count is the channel count). The optional roles (mute, pairs,
// side-chain) count only while registered and active.
#include "Core/Memory/CArray.h"
#include "Core/Memory/CPoolMap.h"
#include "UI/Params/CUIParam.h"
#include "UI/Params/CValueListAudio.h"
#include "UI/Params/UIParamMath.h"

namespace bvk {

namespace routingLabelsImpl {

using CIndexList = CArray<int32_t>;

// The label text of each input joined by "+".
CString inputsText(const CIndexList* inputs, const CStringArray& names) {
  CString text;
  if (!inputs) return text;
  for (int32_t k = 0; k < inputs->count; ++k) {
    if (k) text += "+";
    const int32_t i = (*inputs)[k];
    const CString* name = i < names.count ? names[i] : nullptr;
    if (i < names.count && name)
      text += *name;
    else
      text += "?";
  }
  return text;
}

CString number(int64_t v) { return CString::fromInt64(v); }

}  // namespace routingLabelsImpl

void CValueListAudio::buildRoutingLabels(CStringArray& out) {
  using routingLabelsImpl::CIndexList;
  using routingLabelsImpl::inputsText;
  using routingLabelsImpl::number;
  using uiParamMath::roundToInt;

  CAudioInterfaceClient* client = interfaceClient.owner ? interfaceClient.resolve() : nullptr;

  // ---- gathering ----------------------------------------------------------------------
  CPoolIntMap<uint8_t> muted;
  if (roleUsable(roleChannelMute)) {
    const int32_t n = roles[roleChannelMute].param->getElementCount(-1);
    for (int32_t c = 0; c < n; ++c)
      if (roleElementValue(roleChannelMute, c) >= 0.5) muted.findOrInsert(c);
  }
  CStringArray names;
  const int64_t inputCount = client ? client->getInputChannelCount() : 0;
  for (int64_t i = 0; i < inputCount; ++i) names.addCopy(valueText(roleInChannelNames, static_cast<int32_t>(i), true));

  CPoolIntMap<CIndexList> channelInputs;
  {
    CUIParam* routing = roleParam(roleInRouting);
    const int32_t routed = routing ? routing->getElementCount(-1) : 0;
    const int32_t n = routed < names.count ? routed : names.count;
    for (int32_t i = 0; i < n; ++i) {
      const int32_t r = roundToInt(roleElementValue(roleInRouting, i));
      if (r <= 0) continue;
      if (auto* node = channelInputs.findOrInsert(r - 1)) node->value.append(i);
    }
  }
  auto inputsOf = [&](int32_t c) -> const CIndexList* {
    const auto* node = channelInputs.find(c);
    return node && node->value.count > 0 ? &node->value : nullptr;
  };

  // Pair marks: the pair index, plus 1000 for the side channel.
  CPoolIntMap<CIndexList> pairs;
  CPoolIntMap<int32_t> pairMarks;
  if (roleUsable(roleMsPairs)) {
    const int32_t n = roles[roleMsPairs].param->getElementCount(-1);
    for (int32_t c = 0; c < n; ++c) {
      const int32_t p = roundToInt(roleElementValue(roleMsPairs, c));
      if (p > 0 && inputsOf(c))
        if (auto* node = pairs.findOrInsert(p - 1)) node->value.append(c);
    }
    for (auto* node = pairs.first(); node; node = pairs.next(node)) {
      if (node->value.count != 2) continue;
      pairMarks.insert(node->value[0], node->key);
      pairMarks.insert(node->value[1], node->key + 1000);
    }
  }

  CPoolIntMap<int32_t> sidechainSources;
  if (roleUsable(roleSidechain)) {
    const int32_t n = roles[roleSidechain].param->getElementCount(-1);
    for (int32_t c = 0; c < n; ++c) {
      const int32_t s = roundToInt(roleElementValue(roleSidechain, c));
      if (s >= 0 && s != c && inputsOf(c)) sidechainSources.insert(c, s);
    }
  }

  CUIParam* grouping = roleParam(roleGrouping);
  const int32_t channels = grouping ? grouping->getElementCount(-1) : 0;
  auto groupOf = [&](int32_t c) { return roundToInt(roleElementValue(roleGrouping, c)); };
  const bool allGroups = showAllGroups;

  // ---- one group per channel ----------------------------------------------------------
  if (routingLabelMode == routingActiveGroupPerChannel) {
    for (int32_t c = 0; c < channels; ++c) {
      const int32_t g = groupOf(c);
      const bool shown = !muted.contains(c) && inputsOf(c) && (g == currentGroup || allGroups);
      out.addCopy(number(shown ? g : -1));
    }
    return;
  }

  // ---- the walk -----------------------------------------------------------------------
  const bool groupModes =
      routingLabelMode == routingActiveGroups || routingLabelMode == routingActiveGroupsWithChannels;
  CPoolIntMap<int32_t> groupTable;
  for (int32_t c = 0; c < channels; ++c) {
    if (muted.contains(c)) continue;
    const int32_t g = groupOf(c);
    if (groupModes) {
      groupTable.findOrInsert(g);
    } else if (g != currentGroup && !allGroups) {
      continue;
    }
    const CIndexList* inputs = inputsOf(c);
    CString label;
    bool several = false;
    if (const auto* mark = pairMarks.find(c)) {
      const bool side = mark->value >= 1000;
      const auto* pair = pairs.find(side ? mark->value - 1000 : mark->value);
      label = side ? "s(" : "m(";
      label += inputsText(pair ? inputsOf(pair->value[0]) : nullptr, names);
      label += " & ";
      label += inputsText(pair ? inputsOf(pair->value[1]) : nullptr, names);
      label += ")";
    } else if (inputs) {
      label = inputsText(inputs, names);
      several = inputs->count > 1;
    }

    if (routingLabelMode == routingActiveChannelNames || routingLabelMode == routingActiveInChannelLabels) {
      if (!inputs) continue;
      for (int32_t k = 0; k < inputs->count; ++k) {
        const int32_t i = (*inputs)[k];
        if (i >= names.count) continue;
        CString item(names[i] ? *names[i] : CString());
        if (routingLabelMode == routingActiveInChannelLabels) {
          item += ";";
          item += number(c + 1);
        }
        out.addCopy(item);
        break;
      }
      continue;
    }
    if (label.isEmpty()) continue;
    if (routingLabelMode == routingFull) {
      CString text;
      if (several) {
        text = "(";
        text += label;
        text += ")";
      } else {
        text = label;
      }
      if (const auto* source = sidechainSources.find(c)) {
        if (const CIndexList* sourceInputs = inputsOf(source->value)) {
          text += ":sc(";
          text += inputsText(sourceInputs, names);
          text += ")";
        }
      }
      text += "[SUP]";
      text += number(c + 1);
      text += "[/SUP]";
      out.addCopy(text);
    } else if (routingLabelMode == routingActiveChannels) {
      out.addCopy(number(c + 1));
    } else if (routingLabelMode == routingActiveGroupsWithChannels) {
      if (auto* node = groupTable.find(g)) ++node->value;
    }
  }

  if (!groupModes) return;
  if (getAttrBool("routing-label-disable-current") && !groupSelector.owner) bindGroupSelector();
  for (const auto* node = groupTable.first(); node; node = groupTable.next(node)) {
    if (routingLabelMode == routingActiveGroupsWithChannels && node->value <= 0) continue;
    const int32_t g = node->key;
    CString item = valueText(roleGroupNames, g, true);
    item += ";";
    item += number(static_cast<int64_t>(g) + 1);
    if (g == currentGroup) item = CValueList::markItemNA(item, false);
    out.addCopy(item);
  }
}

}  // namespace bvk
