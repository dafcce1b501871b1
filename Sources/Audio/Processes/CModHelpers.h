// Small helpers the DSP modules share: the unity and zero tests of their switches and
// gains, and the lookup of the channel on another input port that matches a module's
// channel.
#pragma once
#include <cmath>
#include <type_traits>

#include "Audio/Filters/DCDAWBatch.h"
#include "Audio/Graph/CAudioModule.h"
#include "Platform/CodePlacement.h"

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

// ---- searches over a block ---------------------------------------------------------------

// Calls run(i, end) for the stretches [i, end) of the block's first count & ~1 samples
// (whole pairs), the first stretch `first` samples long (an even count) and the others
// 64, the last one shorter, as long as it returns true; whether every call did. A
// search whose stretches test two samples a step without a branch ends within the
// stretch of its first failing pair; the last sample of an odd count is the caller's.
template <class Run>
inline bool everyPairStretch(uint32_t count, uint32_t first, Run run) {
  const uint32_t pairs = count & ~1u;
  for (uint32_t i = 0, length = first; i < pairs; length = 64) {
    const uint32_t end = pairs - i < length ? pairs : i + length;
    if (!run(i, end)) return false;
    i = end;
  }
  return true;
}

// ---- channels side by side ---------------------------------------------------------------

// The most channels of a node that one of the serial stages runs in one loop.
constexpr int32_t moduleGroupMax = 4;

struct CModuleGroup {
  int32_t channels;  // modules gathered, 1..moduleGroupMax
  uint32_t used;     // modules of the list they take (the first `used` of it)
};

// The modules of a processGroup call that run side by side: list[0] (the caller) and
// those after it, of class M as all modules of a node are, that have samples and an
// input and for which joins(module) holds, up to moduleGroupMax. Only the caller when the
// batch kernels are off (the per-channel form the grouped one is checked against).
template <class M, class Joins>
CModuleGroup gatherModuleGroup(M** members, CAudioModule* const* list, uint32_t count, Joins joins) {
  auto* self = static_cast<M*>(list[0]);
  members[0] = self;
  CModuleGroup g{1, 1};
  // A list of one (a mono node's) has nothing to gather.
  if (count <= 1 || !dcdawBatchKernelsEnabled() || self->blockLength == 0 || !self->getInputBlock(0)) return g;
  for (; g.used < count && g.channels < moduleGroupMax; ++g.used) {
    auto* other = static_cast<M*>(list[g.used]);
    if (other->blockLength != self->blockLength || !other->getInputBlock(0) || !joins(*other)) break;
    members[g.channels++] = other;
  }
  return g;
}

// Calls run(std::integral_constant<int, C>{}) with C the channel count (2..moduleGroupMax),
// so that the kernel's channel loop has a fixed length.
template <class Run>
void runModuleGroup(int32_t channels, Run run) {
  switch (channels) {
    case 2:
      return run(std::integral_constant<int, 2>{});
    case 3:
      return run(std::integral_constant<int, 3>{});
    default:
      return run(std::integral_constant<int, 4>{});
  }
}

// One module of processCoreGroup on its own: through its core's run (what its process()
// does with a block of samples), or through its process() without samples or input, or
// with the batch kernels off.
template <class M>
inline void processCoreAlone(M& m) {
  const double* in = m.getInputBlock(0);
  if (!dcdawBatchKernelsEnabled() || m.blockLength == 0 || !in) {
    m.process();
  } else {
    double* out = m.newOutputBlock(0);
    m.core.run(out, in, m.blockLength);
  }
}

// processCoreGroup for a list of two or more modules: a function apart from the list of
// one, a mono node's (see Platform/CodePlacement.h).
template <class M, class Joins, class RunCores>
BVK_APART uint32_t processCoreList(CAudioModule* const* list, uint32_t count, Joins joins, RunCores runCores) {
  M* members[moduleGroupMax];
  const CModuleGroup group = gatherModuleGroup(members, list, count, joins);
  if (group.channels == 1) {
    processCoreAlone(*members[0]);
    return 1;
  }
  typename M::CCore* cores[moduleGroupMax];
  double* outs[moduleGroupMax];
  const double* ins[moduleGroupMax];
  for (int32_t c = 0; c < group.channels; ++c) {
    cores[c] = &members[c]->core;
    outs[c] = members[c]->newOutputBlock(0);
    ins[c] = members[c]->getInputBlock(0);
  }
  const uint32_t length = members[0]->blockLength;
  runModuleGroup(group.channels, [&](auto channels) { runCores(channels, cores, outs, ins, length); });
  return group.used;
}

// Processes the modules of a node's list side by side where their whole state is one
// kernel record `core` (the detector stages): the group that joins(module) admits runs
// as runCores<C>(cores, outs, ins, blockLength), called as
// runCores(std::integral_constant<int, C>{}, cores, outs, ins, length), a module that
// finds no partner as processCoreAlone runs it. Returns the modules taken.
template <class M, class Joins, class RunCores>
uint32_t processCoreGroup(CAudioModule* const* list, uint32_t count, Joins joins, RunCores runCores) {
  if (count <= 1) {
    processCoreAlone(*static_cast<M*>(list[0]));
    return 1;
  }
  return processCoreList<M>(list, count, joins, runCores);
}

}  // namespace bvk
