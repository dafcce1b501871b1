// The channel leveler: links the level signals of the channels of a node (one module
// serves them all). Across the channels it forms a peak P (the minimum or the maximum)
// and a mean M (of the values, or of their squares in power mode), blends them into
//   C = P + (M - P) blend
// and mixes C into each channel by the link amount:
//   out_k = own_k + (C - own_k) link          (own_k = x_k, or x_k^2 in power mode)
// With full linking (link 1) there is a single output carrying C; otherwise one output
// per input. Power mode delivers roots unless squared output is set; squared output
// without power mode delivers squares. Without linking (link 0, or fewer than two
// inputs) the inputs pass on without copying (squared into new blocks with squared
// output).
//
// Parameters (rounded ones halves away from zero): 0 peak kind (0 maximum, else
// minimum), 1 blend from peak (0) to mean (1), 2 link amount, 3 power mode (1 on), 4
// squared output (1 on); all 0 without values. The leveler keeps no state between
// blocks; the accumulators hold blocks only inside process.
//
// With "is-magnitude" set in its definition the leveler works on the magnitudes |x_k| of
// its inputs (the sign bits cleared, as the absolute-value module clears them): the same
// values as an absolute-value node ahead of it, without that node's pass and blocks. The
// maximum of two fully linked magnitudes (the detector's key) is then one pass.
//
// Its node (CModLeveler, "audio:modLeveler") is terminal-whole whatever its definition
// says ("is-terminal-whole"): one module serves every channel of the node. A change of
// the output count tells the node, which re-reads the output records before the next
// block.
#pragma once
#include "Audio/Blocks/CAudioBlockAccumulator.h"
#include "Audio/Graph/CAudioModule.h"
#include "Audio/Graph/CAudioProcessTerminal.h"

namespace bvk {

class CModLevelerModule : public CAudioModule {
 public:
  CAudioModuleParam params[5] = {};
  bool fullLink = false;     // link amount 1
  bool partialLink = false;  // link amount not 1
  bool meanUsed = false;     // blend not 0
  bool peakUsed = false;     // blend not 1
  bool minimum = false;      // peak kind minimum
  double blend = 0.0;
  double linkAmount = 0.0;
  int32_t powerMode = 0;
  int32_t squaredOutput = 0;
  CAudioBlockAccumulator accMin, accMax, accMean, accMeanSquare;
  double meanScale = 0.0;  // 1 / number of inputs
  bool magnitudes = false;  // "is-magnitude": the inputs' magnitudes are levelled
  const double* levels[maxInputs] = {};  // the inputs, or their magnitudes, for a block

  void readAttrs() override;
  void updateParams() override;
  double* process() override;
  void regParams() override;

 private:
  double* commonValue();
  double* level();
  // process with magnitudes, where they are not simply one channel's output (a function
  // apart from that usual path, see Platform/CodePlacement.h).
  double* processMagnitudes(uint32_t count);
};

class CModLeveler : public CAudioProcessTerminal<CModLevelerModule> {};

// The definition is always terminal-whole: the node keeps one module for all its
// channels, also when the description does not set "is-terminal-whole".
class CModLevelerDef : public CAudioNodeDef<CModLeveler> {
 public:
  [[nodiscard]] CError* init() override;
};

}  // namespace bvk
