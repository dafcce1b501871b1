// Parameter settings as a user writes them on a command line, checked against what the
// plug-in reads back.
//
// A plug-in's own text parsing takes any text: an unknown word becomes some value, a
// number outside the range is clamped. valueFromText therefore turns the text into a
// value through the plug-in, shows that value again through the plug-in, and accepts it
// only when the shown text is the one asked for: the same text (ignoring case; for a
// list parameter also the start of one of its entries, as "Ext" for "External"), the
// same entry number of a list parameter, or the same number within the shown rounding
// (a unit as the plug-in shows it may follow, and a "k" multiplies by 1000).
//
// Programs: a plug-in's program list is the parameter flagged as its program change,
// one step per program, the step's text being the program's name.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tools/host/CPluginInstance.h"

namespace bvk::host {

// The normalised value of text for the parameter id, or an error that says why the
// text does not set it (no such value, outside the range).
CError* valueFromText(const CPluginInstance& plugin, uint32_t id, const std::string& text, double& normalised);

// The program list: its parameter and the programs' names in order; false when the
// plug-in has none.
bool programList(const CPluginInstance& plugin, uint32_t& id, std::vector<std::string>& names);

// The program named name (exactly, else ignoring case), else the program whose number
// (from 0) it is: its parameter and normalised value.
CError* programValue(const CPluginInstance& plugin, const std::string& name, uint32_t& id, double& normalised);

}  // namespace bvk::host
