// The two simplest graph nodes.
//
// The junction node (CModNode, "audio:modNode") hands its input on unchanged to every
// node linked to it: it names a point of a chain so that links can take the signal
// from there. Inside a graph container a junction is resolved into direct links and
// never gets a node; a CModNode exists only where such a definition is made on its
// own. It passes blocks by reference and never copies a sample.
//
// The output node (CModOutput, "audio:modOutput") is the end of the graph: the plug-in
// wrapper links the main graph's output port 0 to it and, after every sub-block, copies
// its channels into the host's output buffers (writeHostOutput). In its parameter step
// it writes the graph's latency (its input latency) into the audio environment.
#pragma once
#include <cstdint>

#include "Audio/Graph/CAudioProcessBase.h"
#include "Audio/Graph/CAudioProcessDefBase.h"

namespace bvk {

class CModNode : public CAudioProcessBase {
 public:
  // With a new input configuration: port 0's channels become the output channels.
  void updateParams() override;
  void process() override;
};

class CModNodeDef : public CAudioNodeDef<CModNode> {};

class CModOutput : public CAudioProcessBase {
 public:
  static constexpr uint32_t trackedChannels = CAudioProcessPort::maxChannels;

  // Set by the host adapter before every host block.
  uint8_t is64BitOutput = 0;
  uint8_t isInterleavedOutput = 0;
  int32_t hostChannelCount = 0;

  // With a new input configuration: the input latency becomes the environment's latency.
  void updateParams() override;

  // The wrapper's output step after a sub-block of n samples at offset o of the host
  // buffers: gathers the node's inputs, copies the channels of port 0 numbered below
  // the host channel count into the buffers (doubles or floats; one buffer per
  // channel, where given, or one interleaved buffer in buffers[0]), releases the
  // inputs and fills what no channel wrote with zeros. Allocates nothing. The host gets
  // finite samples only: what is not a finite number is written as 0, and a value
  // beyond the float range as the largest float of its sign in a float output.
  void writeHostOutput(void* const* buffers, uint32_t n, uint32_t offset);

 private:
  // writeHostOutput after gathering, for every block but the usual one (a buffer per
  // channel, channel k of port 0 for buffer k, each with samples enough).
  void writeOtherHostOutput(void* const* buffers, uint32_t n, uint32_t offset);
};

class CModOutputDef : public CAudioNodeDef<CModOutput> {};

}  // namespace bvk
