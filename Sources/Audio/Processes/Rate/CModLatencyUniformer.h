// The latency uniformer ("audio:modLatencyUniformer"): delays each channel so that the
// latency of the audio path at its point becomes a fixed number of samples taken from
// a table by sample rate, whatever the oversampling level and the filters before it
// added. The host then sees one plug-in latency for every oversampling setting.
//
// The table is the definition's "latencies": entries separated by ";", each a sample
// rate, "=" and a latency in samples, in decimal (or hexadecimal after "0x", "#" or
// "$"); malformed entries (blanks included) are skipped. The first entry, in the order
// written, whose rate is at least the node's rate (rounded) gives the latency L: the
// channel is delayed by L minus its input latency and reports L. A rate above every
// entry, or an input latency above L, is logged and adds no delay (the output then
// reports the input latency, or L all the same).
//
// The delay line is set up anew, starting from zeros, whenever the input layout
// changes; processing takes one pooled block per block.
#pragma once
#include <cstdint>

#include "Audio/Blocks/CDSPModDelay.h"
#include "Audio/Graph/CAudioModule.h"
#include "Audio/Graph/CAudioProcessTerminal.h"
#include "Core/Memory/CArray.h"
#include "Core/Objects/CCheckedObject.h"

namespace bvk {

class CString;

// A latency table: pairs in the order given.
class CLatencyDef : public CCheckedObject {
 public:
  struct CPair {
    int32_t sampleRate;
    int32_t latency;
  };

  CArray<CPair, 8 * sizeof(CPair)> latencies;

  // Appends the pairs of a table text (see above); malformed entries are skipped.
  void parseLatencies(const CString& text);
  // The pair of the first entry whose rate is at least the rate, or null.
  const CPair* findLatency(int32_t sampleRate) const;
};

class CModLatencyUniformerModule : public CAudioModule {
 public:
  // The line's chunks.
  static constexpr uint32_t chunkSamples = 512;

  CDSPModDelay delay;
  const CLatencyDef* table = nullptr;

  void readAttrs() override;
  void reset() override;
  void updateParams() override;
  double* process() override;
};

class CModLatencyUniformer : public CAudioProcessTerminal<CModLatencyUniformerModule> {};

class CModLatencyUniformerDef : public CAudioNodeDef<CModLatencyUniformer>, public CLatencyDef {
 public:
  // The base's attributes, then "latencies".
  [[nodiscard]] CError* init() override;
};

}  // namespace bvk
