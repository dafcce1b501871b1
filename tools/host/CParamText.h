// Parameter settings as a user writes them on a command line, checked against what the
// plug-in reads back.
//
// A plug-in's own text parsing may take any text: an unknown word becomes some value, a
// number outside the range is clamped. valueFromText therefore turns the text into a
// value through the plug-in, shows that value again through the plug-in, and accepts it
// only when the shown text is the one asked for: the same text (ignoring case), or the
// same number within the shown rounding (a unit as the plug-in shows it may follow, and
// a "k" multiplies by 1000). A number with a decimal comma is refused with a word on
// the decimal point.
//
// A list parameter (one with steps whose texts are names, or one whose texts over its
// range are all names, each in one stretch) takes an entry by its name (ignoring case,
// or a unique start of it, as "Ext" for "External"), by its number from 0 as --list
// shows it, or by a name the plug-in reads as an entry; anything else is answered with
// the entries it expects.
//
// Programs: a plug-in's program list is the parameter flagged as its program change,
// one step per program, the step's text being the program's name.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tools/host/CPluginInstance.h"

namespace bvk::host {

// An entry of a list parameter: its name and its normalised value.
struct CListEntry {
  std::string name;
  double value = 0.0;
};

// The entries of a list parameter in order; false when the parameter is not a list.
bool listEntries(const CPluginInstance& plugin, uint32_t id, std::vector<CListEntry>& entries);

// The normalised value of text for the parameter id, or an error that says why the
// text does not set it (no such value, outside the range).
[[nodiscard]] CError* valueFromText(const CPluginInstance& plugin, uint32_t id, const std::string& text, double& normalised);

// The program list: its parameter and the programs' names in order; false when the
// plug-in has none.
bool programList(const CPluginInstance& plugin, uint32_t& id, std::vector<std::string>& names);

// The program named name (exactly, else ignoring case), else the program whose number
// (from 0) it is: its parameter and normalised value.
[[nodiscard]] CError* programValue(const CPluginInstance& plugin, const std::string& name, uint32_t& id, double& normalised);

}  // namespace bvk::host
