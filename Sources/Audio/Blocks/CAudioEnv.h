// The audio environment of one plug-in instance ("audio:audio-env"): what the block
// loop, the graph nodes, the parameter collector and the visualisation collector share
// about the running engine. A short spin lock (try-lock in a loop; it never sleeps)
// guards the fields marked "guarded" and the parameter collector's hand-over lists, so
// that the audio thread may take it; nothing that can block runs while it is held.
#pragma once
#include <atomic>
#include <cstdint>

#include "Core/Objects/CObject.h"
#include "Platform/CSpinLock.h"

namespace bvk {

class CAudioEnv : public CObject {
 public:
  CSpinLock spinLock;
  bool processing = false;          // guarded: set while the host has processing on
  double sampleRate = 44100.0;      // guarded
  std::atomic<uint32_t> latency{0}; // samples; written by the output node, read by the host adapter
  double songTime = 0.0;            // seconds; audio thread only
  double blockEndTime = 0.0;        // guarded: song time at the end of the host block's first sub-block
  double vizRate = 30.0;            // guarded: visualisation rate of the current host block
  double requestedVizRate = 30.0;   // guarded: the rate the editor asked for

  CAudioEnv() = default;
  ~CAudioEnv() override = default;

  void setProcessing(bool on) {
    CSpinLockGuard guard(spinLock);
    processing = on;
  }
  bool isProcessing() {
    CSpinLockGuard guard(spinLock);
    return processing;
  }
  void setSampleRate(double rate) {
    CSpinLockGuard guard(spinLock);
    sampleRate = rate;
  }
  double getSampleRate() {
    CSpinLockGuard guard(spinLock);
    return sampleRate;
  }
  // Audio thread, after a sub-block of n samples: song time + n / sample rate.
  void advanceSongTime(uint32_t samples);
};

}  // namespace bvk
