// How a graph container's children are connected and switched off: the link, link-state
// and bypass-state definitions of a container definition ("audio:process-def"), the
// value range of a bypass state, and the records a container keeps of its states.
//
// A link ("audio:process-link") joins "src" to "dst", each written name or name/port;
// the name is the short name of a child process of the same container, * the
// container itself (its input as the source, its output as the destination). It
// belongs to the state "state-id" (-1: every state) and is dropped while any bypass
// state of its "bypass-state-id" list (blank-separated ids) is on.
//
// A link state names a parameter by its full path ("param"); its value, rounded, is the
// state whose links are active besides those of state -1. It has no class-factory row:
// a container collects such children where code registered a class for them.
//
// A bypass state ("audio:process-bypass-state") is on while its parameter ("param",
// relative to the container's name) lies in "range" or equals "value" within 0.1, and,
// with "and-param", the second parameter lies in "and-range" or equals "and-value";
// "is-inverted" negates it. A child whose "bypass-state-id" names a state that is on
// is left out of the graph.
//
// Ranges: '[' or '(' (bound included or not), lower; upper[; step] and ']' or ')'; a
// bound is a number or *; bounds are counted in steps (default 0.01, a step must be
// positive), rounded half away from zero: "[0;1]", "(0;*]", "[1;3;1]".
#pragma once
#include <cstdint>

#include "Core/Memory/CArray.h"
#include "Core/Objects/CObject.h"
#include "Core/Text/CString.h"

namespace bvk {

class CAudioParamStorage;

class CAudioProcessLinkDef : public CObject {
 public:
  int32_t stateId = -1;
  CArray<int32_t, 8 * sizeof(int32_t)> bypassStateIds;
  CString srcName;
  int32_t srcPort = 0;
  CString dstName;
  int32_t dstPort = 0;

  // Parses "src", "dst", "state-id" and "bypass-state-id".
  [[nodiscard]] CError* init() override;
  // True when the name is * (the container itself).
  static bool isContainer(const CString& name) { return name.equals("*"); }
};

class CAudioProcessLinkStateDef : public CObject {
 public:
  CString paramName;  // a full parameter path

  [[nodiscard]] CError* init() override;
};

struct CAudioProcessRange {
  uint8_t valid = 0;
  int32_t lower = 0;
  uint8_t lowerUnbounded = 0;
  uint8_t lowerInclusive = 0;
  int32_t upper = 0;
  uint8_t upperUnbounded = 0;
  uint8_t upperInclusive = 0;
  double step = 0.01;

  // Fills the range from the text; true when it is valid.
  bool parse(const CString& text);
  // The value, counted in steps, lies within the bounds.
  bool contains(double value) const;
};

class CAudioProcessBypassStateDef : public CObject {
 public:
  int32_t id = 0;
  CString paramName;
  double value = 0.0;
  CAudioProcessRange range;
  CString andParamName;
  double andValue = 0.0;
  CAudioProcessRange andRange;
  uint8_t isInverted = 0;

  [[nodiscard]] CError* init() override;
  // Both values lie in their ranges.
  bool isInRanges(double v, double w) const { return range.contains(v) && andRange.contains(w); }
  // The state for the parameter values (w only read with a second parameter).
  bool evaluate(double v, double w) const;
};

// A container's record of one link state. The values and the mask are bound to the
// container node for its group and element.
struct CAudioProcessLinkState {
  static constexpr int32_t noValue = -99999;

  int32_t groupIndex = 0;
  int32_t value = noValue;
  CAudioProcessLinkStateDef* definition = nullptr;
  CAudioParamStorage* values = nullptr;
  uint32_t mask = 0;

  // Reads the parameter's value (noValue without values), rounded; true when it
  // differs from the stored one, which it then replaces.
  bool update();
};

// A container's record of one bypass state.
struct CAudioProcessBypassState {
  int32_t groupIndex = 0;
  CAudioProcessBypassStateDef* definition = nullptr;
  CAudioParamStorage* values = nullptr;
  uint32_t mask = 0;
  CAudioParamStorage* andValues = nullptr;
  uint32_t andMask = 0;

  // The state for one element of the container's group.
  bool isOn(int32_t elementIndex) const;
};

}  // namespace bvk
