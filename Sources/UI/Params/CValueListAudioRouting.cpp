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

// The work tables of one build, gathered afresh each time.
struct CValueListAudio::RoutingTables {
  CPoolIntMap<uint8_t> muted;
  CStringArray names;
  // The inputs of each channel, in input order.
  CPoolIntMap<CArray<int32_t>> channelInputs;
  // The channels of each mid/side pair, and the pair marks of its channels: the pair
  // index, plus 1000 for the side channel.
  CPoolIntMap<CArray<int32_t>> pairs;
  CPoolIntMap<int32_t> pairMarks;
  CPoolIntMap<int32_t> sidechainSources;
  // The groups met on the walk, with the count of their labelled channels.
  CPoolIntMap<int32_t> groupTable;

  // A channel's inputs, null when it has none.
  const CArray<int32_t>* inputsOf(int32_t c) const;
};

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

// The text of a full label: several inputs in brackets, the side-chain source's inputs
// after ":sc", the channel's number as a superscript.
CString fullLabel(const CValueListAudio::RoutingTables& t, int32_t c, const CString& label, bool several) {
  CString text;
  if (several) {
    text = "(";
    text += label;
    text += ")";
  } else {
    text = label;
  }
  if (const auto* source = t.sidechainSources.find(c)) {
    if (const CIndexList* sourceInputs = t.inputsOf(source->value)) {
      text += ":sc(";
      text += inputsText(sourceInputs, t.names);
      text += ")";
    }
  }
  text += "[SUP]";
  text += number(c + 1);
  text += "[/SUP]";
  return text;
}

}  // namespace routingLabelsImpl

const CArray<int32_t>* CValueListAudio::RoutingTables::inputsOf(int32_t c) const {
  const auto* node = channelInputs.find(c);
  return node && node->value.count > 0 ? &node->value : nullptr;
}

void CValueListAudio::gatherChannelInputs(RoutingTables& t) {
  using uiParamMath::roundToInt;
  CAudioInterfaceClient* client = interfaceClient.owner ? interfaceClient.resolve() : nullptr;
  if (roleUsable(roleChannelMute)) {
    const int32_t n = roles[roleChannelMute].param->getElementCount(-1);
    for (int32_t c = 0; c < n; ++c)
      if (roleElementValue(roleChannelMute, c) >= 0.5) t.muted.findOrInsert(c);
  }
  const int64_t inputCount = client ? client->getInputChannelCount() : 0;
  for (int64_t i = 0; i < inputCount; ++i)
    t.names.addCopy(valueText(roleInChannelNames, static_cast<int32_t>(i), true));

  CUIParam* routing = roleParam(roleInRouting);
  const int32_t routed = routing ? routing->getElementCount(-1) : 0;
  const int32_t n = routed < t.names.count ? routed : t.names.count;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t r = roundToInt(roleElementValue(roleInRouting, i));
    if (r <= 0) continue;
    if (auto* node = t.channelInputs.findOrInsert(r - 1)) node->value.append(i);
  }
}

void CValueListAudio::gatherPairsAndSidechains(RoutingTables& t) {
  using uiParamMath::roundToInt;
  if (roleUsable(roleMsPairs)) {
    const int32_t n = roles[roleMsPairs].param->getElementCount(-1);
    for (int32_t c = 0; c < n; ++c) {
      const int32_t p = roundToInt(roleElementValue(roleMsPairs, c));
      if (p > 0 && t.inputsOf(c))
        if (auto* node = t.pairs.findOrInsert(p - 1)) node->value.append(c);
    }
    for (auto* node = t.pairs.first(); node; node = t.pairs.next(node)) {
      if (node->value.count != 2) continue;
      t.pairMarks.insert(node->value[0], node->key);
      t.pairMarks.insert(node->value[1], node->key + 1000);
    }
  }

  if (roleUsable(roleSidechain)) {
    const int32_t n = roles[roleSidechain].param->getElementCount(-1);
    for (int32_t c = 0; c < n; ++c) {
      const int32_t s = roundToInt(roleElementValue(roleSidechain, c));
      if (s >= 0 && s != c && t.inputsOf(c)) t.sidechainSources.insert(c, s);
    }
  }
}

// The label of a channel: its inputs' names, or "m(...)" and "s(...)" with the inputs of
// both channels of its mid/side pair; several is set when the channel has more than one
// input of its own.
CString CValueListAudio::channelLabel(const CValueListAudio::RoutingTables& t, int32_t c, bool& several) {
  using routingLabelsImpl::inputsText;
  CString label;
  several = false;
  const CArray<int32_t>* inputs = t.inputsOf(c);
  if (const auto* mark = t.pairMarks.find(c)) {
    const bool side = mark->value >= 1000;
    const auto* pair = t.pairs.find(side ? mark->value - 1000 : mark->value);
    label = side ? "s(" : "m(";
    label += inputsText(pair ? t.inputsOf(pair->value[0]) : nullptr, t.names);
    label += " & ";
    label += inputsText(pair ? t.inputsOf(pair->value[1]) : nullptr, t.names);
    label += ")";
  } else if (inputs) {
    label = inputsText(inputs, t.names);
    several = inputs->count > 1;
  }
  return label;
}

void CValueListAudio::buildRoutingLabels(CStringArray& out) {
  using routingLabelsImpl::CIndexList;
  using routingLabelsImpl::number;
  using uiParamMath::roundToInt;

  RoutingTables t;
  gatherChannelInputs(t);
  gatherPairsAndSidechains(t);

  CUIParam* grouping = roleParam(roleGrouping);
  const int32_t channels = grouping ? grouping->getElementCount(-1) : 0;
  auto groupOf = [&](int32_t c) { return roundToInt(roleElementValue(roleGrouping, c)); };
  const bool allGroups = showAllGroups;

  // ---- one group per channel ----------------------------------------------------------
  if (routingLabelMode == routingActiveGroupPerChannel) {
    for (int32_t c = 0; c < channels; ++c) {
      const int32_t g = groupOf(c);
      const bool shown = !t.muted.contains(c) && t.inputsOf(c) && (g == currentGroup || allGroups);
      out.addCopy(number(shown ? g : -1));
    }
    return;
  }

  // ---- the walk -----------------------------------------------------------------------
  const bool groupModes =
      routingLabelMode == routingActiveGroups || routingLabelMode == routingActiveGroupsWithChannels;
  CPoolIntMap<int32_t>& groupTable = t.groupTable;
  for (int32_t c = 0; c < channels; ++c) {
    if (t.muted.contains(c)) continue;
    const int32_t g = groupOf(c);
    if (groupModes) {
      groupTable.findOrInsert(g);
    } else if (g != currentGroup && !allGroups) {
      continue;
    }
    const CIndexList* inputs = t.inputsOf(c);
    bool several = false;
    const CString label = channelLabel(t, c, several);

    if (routingLabelMode == routingActiveChannelNames || routingLabelMode == routingActiveInChannelLabels) {
      if (inputs) appendFirstInputName(out, t, c);
      continue;
    }
    if (label.isEmpty()) continue;
    if (routingLabelMode == routingFull) {
      out.addCopy(routingLabelsImpl::fullLabel(t, c, label, several));
    } else if (routingLabelMode == routingActiveChannels) {
      out.addCopy(number(c + 1));
    } else if (routingLabelMode == routingActiveGroupsWithChannels) {
      if (auto* node = groupTable.find(g)) ++node->value;
    }
  }

  if (groupModes) appendGroupItems(out, t);
}

void CValueListAudio::appendFirstInputName(CStringArray& out, const RoutingTables& t, int32_t c) {
  const CArray<int32_t>& inputs = *t.inputsOf(c);
  for (int32_t k = 0; k < inputs.count; ++k) {
    const int32_t i = inputs[k];
    if (i >= t.names.count) continue;
    CString item(t.names[i] ? *t.names[i] : CString());
    if (routingLabelMode == routingActiveInChannelLabels) {
      item += ";";
      item += routingLabelsImpl::number(c + 1);
    }
    out.addCopy(item);
    break;
  }
}

void CValueListAudio::appendGroupItems(CStringArray& out, const RoutingTables& t) {
  if (getAttrBool("routing-label-disable-current") && !groupSelector.owner) bindGroupSelector();
  for (const auto* node = t.groupTable.first(); node; node = t.groupTable.next(node)) {
    if (routingLabelMode == routingActiveGroupsWithChannels && node->value <= 0) continue;
    const int32_t g = node->key;
    CString item = valueText(roleGroupNames, g, true);
    item += ";";
    item += routingLabelsImpl::number(static_cast<int64_t>(g) + 1);
    if (g == currentGroup) item = CValueList::markItemNA(item, false);
    out.addCopy(item);
  }
}

}  // namespace bvk
