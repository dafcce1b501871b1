// The block delay line: a ring of pooled chunks into which each sub-block is written
// and from which the same number of samples is read a given number of samples later.
//
// A delay change while audio flows crossfades from the old delay to the new one along a
// raised cosine over the crossfade length instead of jumping; a change asked for while
// a crossfade runs waits as the pending delay (only the latest survives) and starts its
// own crossfade when the running one ends. A fresh line (just reset, nothing processed)
// takes a new delay at once. A crossfade length of 0 makes every change immediate.
//
// The ring holds whole chunks of the pool's blocks, at least 256 samples more than the
// delay it serves, and changes its chunk count only when the needed length crosses a
// chunk boundary; chunks are taken from the pool on first use and filled with the fill
// value (0.0, or the first sample after a reset with "fill from first sample"), so the
// steady state allocates nothing. When the chunk count changes the ring keeps the most
// recent samples in order: a delay that stays within what was written reads the same
// samples as before.
//
// Used for the latency compensation of graph nodes (chunks of 1,024), by the decimator
// node and by the latency-uniformer module. Audio thread only; no locks.
#pragma once
#include <cstdint>

#include "Audio/Blocks/CAudioChannel.h"
#include "Core/Memory/CArray.h"
#include "Core/Objects/CCheckedObject.h"

namespace bvk {

class CAudioBlockPool;

// The chunk storage: released with the line.
class CDSPModDelayBase : public CCheckedObject {
 public:
  CDSPModDelayBase() = default;
  ~CDSPModDelayBase() override { freeChunks(); }
  CDSPModDelayBase(const CDSPModDelayBase&) = delete;
  CDSPModDelayBase& operator=(const CDSPModDelayBase&) = delete;

  CAudioBlockPool* pool = nullptr;
  CArray<double*> chunks;  // N entries, null until first used

 protected:
  // Gives every chunk back to its pool; the entries become null, the count stays.
  void releaseChunks();
  // releaseChunks and no entries.
  void freeChunks();
};

class CDSPModDelay : public CDSPModDelayBase {
 public:
  static constexpr uint32_t noDelay = 0xFFFFFFFFu;  // no pending delay
  static constexpr uint32_t maxStep = 256;          // samples copied per step at most

  uint32_t chunkSize = 0;        // C, samples per chunk
  uint32_t crossfadeLength = 0;  // samples
  double fillValue = 0.0;
  uint8_t fillFromFirst = 0;
  uint32_t minLength = 0;        // the ring is sized for at least this delay
  uint8_t fresh = 1;
  uint32_t totalLength = 0;      // L = C x N
  uint32_t writeChunk = 0;       // w
  uint32_t writeOffset = 0;      // o
  uint32_t writePos = 0;         // p, between L and 2L - 1
  uint8_t crossfadeKernel = 0;   // the kernel in use: 0 fixed, 1 crossfading
  uint32_t delay = 0;            // D1, the current delay
  uint32_t prevDelay = 0;        // D2, faded out while a crossfade runs
  uint32_t pendingDelay = noDelay;
  uint8_t crossfadeActive = 0;
  double xfWeight = 0.0;         // w: the previous delay's share is w + 0.5
  double xfPrevWeight = 0.0;
  double xfCoefficient = 0.0;
  uint32_t xfRemaining = 0;

  CDSPModDelay() = default;
  ~CDSPModDelay() override = default;

  static void* operator new(size_t size) noexcept;
  static void operator delete(void* p);

  // out[i] = a[i] + b[i] x k.
  virtual void mulAdd(const double* a, const double* b, double* out, uint32_t n, double k);
  // dst[i] += src[i].
  virtual void addTo(const double* src, double* dst, uint32_t n);

  // Set-up: releases any chunks and empties the ring, fill value 0.0, delay 0, no
  // crossfade; then reset and updateLength. A chunk size of 0 counts as 1.
  void init(CAudioBlockPool* blockPool, uint32_t chunkSamples, uint32_t crossfadeSamples, bool fillFirst,
            uint32_t minimumLength);
  // Asks for a new delay in samples.
  void setDelay(uint32_t samples);
  // Releases every chunk, rewinds the ring and makes the line fresh; a running
  // crossfade ends at once, with the pending delay (if any) taking effect.
  void reset();
  // Sizes the ring for the current delay (and the previous one while a crossfade runs).
  void updateLength();
  // Sets the chunk count for a needed delay (at least the minimum length).
  void resize(uint32_t needed);
  // Processes n samples through the kernel in force; in and out may be the same block.
  void process(const double* in, double* out, uint32_t n);
  // Counts a crossfade down by k samples; ends it, or starts the pending one, at 0.
  void advanceCrossfade(uint32_t k);

  uint32_t getChunkCount() const { return static_cast<uint32_t>(chunks.count); }
  // Samples of the 15-millisecond crossfade the graph's lines use at a rate, rounded
  // half away from zero (0 for rates that are not positive).
  static uint32_t crossfadeSamplesAt(double sampleRate);
  // The delay in force once the running crossfade and the pending one are done.
  uint32_t getTargetDelay() const { return pendingDelay != noDelay ? pendingDelay : delay; }

 private:
  void startCrossfade();
  // The chunk at that index, taken from the pool and filled with the fill value when
  // the ring has none there yet.
  double* chunkAt(uint32_t index);
  double* newFilledChunk();
};

// Latency compensation of one input channel of a graph node: the slot of an input tap
// whose block it delays each sub-block, and its line. Owned by the input tap.
struct CAudioLatencyCompEntry {
  uint32_t channel = 0;
  uint32_t group = 0;
  CAudioChannelRec* slot = nullptr;
  CDSPModDelay line;

  static void* operator new(size_t size) noexcept;
  static void operator delete(void* p);
};

}  // namespace bvk
