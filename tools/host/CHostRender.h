// Offline rendering through a plug-in instance: a signal cut into host blocks, with
// sample-accurate automation at absolute positions and latency compensation. The signal
// is read and the output written block by block (renderStream), or both are held in
// memory (renderAudio).
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

#include "tools/host/CAudioData.h"
#include "tools/host/CPluginInstance.h"

namespace bvk::host {

// A parameter change at an absolute sample position of the input.
struct CAutomationPoint {
  int64_t position = 0;
  uint32_t id = 0;
  double value = 0.0;
};

struct CRenderJob {
  // Block size, sample format and offline flag; the sample rate is the input's.
  CProcessSetup setup;
  double tempo = 120.0;
  // Any order; points at the same position keep their order.
  std::vector<CAutomationPoint> automation;
  // Removes the plug-in's reported latency from the start of the output (the input is
  // followed by as much silence), so that the output lines up with the input.
  bool compensateLatency = true;
  // Output past the input's end (for reverb-like tails), in samples.
  int64_t tailFrames = 0;
  // Side-chain signal, used when the plug-in's side-chain input is on: in memory, or
  // read in blocks alongside the input (at the input's sample rate; its sample rate is
  // not looked at). Past its end the side-chain input is silent.
  const CAudioData* sidechain = nullptr;
  CAudioSource* sidechainSource = nullptr;
  // Called after each block with the samples processed and the samples in all.
  std::function<void(int64_t done, int64_t total)> progress;
};

// Sets the plug-in up for the input's sample rate and the job, activates it, renders
// and deactivates it; the bus layout stays as it is. Channel c of a bus takes channel c
// of its signal; a mono signal feeds every channel, missing channels are silent. The
// output has the plug-in's main output channels and input frames + tailFrames.
[[nodiscard]] CError* renderAudio(CPluginInstance& plugin, const CAudioData& input, const CRenderJob& job, CAudioData& output);

// The same, block by block: the input is read until it ends (expectedFrames, its length
// as far as known beforehand, only sets the progress's total until then), the output
// (the plug-in's main output channels, the input's frames + tailFrames) goes to the
// sink as it is made. inputFrames and outputFrames are the frames read and written.
// The blocks are those renderAudio processes for an input of the same length.
[[nodiscard]] CError* renderStream(CPluginInstance& plugin, CAudioSource& input, int64_t expectedFrames, const CRenderJob& job,
                     CAudioSink& output, int64_t& inputFrames, int64_t& outputFrames);

}  // namespace bvk::host
