// The channel slot: where a consumer finds the block of one channel for the current
// sub-block.
//
// Every input tap holds one slot per channel its producer delivers; the producer writes
// the block of each sub-block into it. A port of the consumer keeps, per channel, a
// pointer to the record that carries that channel's block: the producer's slot itself
// when one producer feeds the channel, or the port's own record of the channel when
// several do (their combination). Such a record starts with the slot's fields, so that
// the block is found at the same place in both; DSP modules hold the address of the
// port's pointer (a CAudioChannelSlot) and read their input through it.
#pragma once
#include <cstdint>

namespace bvk {

struct CAudioChannelRec {
  uint32_t channel;  // channel number within the producer's port (channel id & 15)
  uint32_t group;    // channel group
  uint32_t latency;  // samples accumulated since the plug-in input
  uint32_t port;     // in a tap: the producer's output port (channel id >> 4)
  double* block;     // samples of the current sub-block, or null between sub-blocks
};

// A port's pointer to the record of one of its channels.
using CAudioChannelSlot = CAudioChannelRec*;

}  // namespace bvk
