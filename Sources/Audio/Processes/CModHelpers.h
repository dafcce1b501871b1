// Small helpers the DSP modules share: the unity and zero tests of their switches and
// gains, and the lookup of the channel on another input port that matches a module's
// channel.
#pragma once
#include <cmath>

#include "Audio/Processes/CAudioModule.h"

namespace bvk {

// Relative tolerance of the unity and zero tests (the machine epsilon of doubles).
constexpr double moduleEpsilon = 2.2204461e-16;

// |v| > |v| eps: false for 0 and (not a number or infinite) values that fail the test.
inline bool isNotZero(double v) { return std::fabs(v) > std::fabs(v) * moduleEpsilon; }
// |v - 1| > |v| eps + eps: false for 1 and values within rounding of it.
inline bool isNotUnity(double v) { return std::fabs(v - 1.0) > std::fabs(v) * moduleEpsilon + moduleEpsilon; }

// The slot of the channel on input port portId that goes with the module's first input
// (same channel and group, else the last of that port in the same group), or null.
inline CAudioChannelSlot* findMatchingChannel(CAudioModule& m, uint32_t portId) {
  CAudioChannelSlot* found = nullptr;
  const CAudioChannelRec* wanted = m.inputCount && m.inputs[0] ? *m.inputs[0] : nullptr;
  if (wanted && m.hostNode) m.hostNode->findInputChannels(&found, &wanted, 1, portId);
  return found;
}

// The current block of a slot, or null.
inline double* slotBlock(const CAudioChannelSlot* slot) { return slot && *slot ? (*slot)->block : nullptr; }

}  // namespace bvk
