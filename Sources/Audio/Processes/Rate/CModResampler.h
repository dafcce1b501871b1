// The resampler ("audio:modResampler"): the node that takes the audio path to 2, 4 or
// 8 times the host's rate ("is-upsampler" true) or back ("is-upsampler" false).
//
// It is a process sequence: a node that runs an ordered list of child nodes, its input
// port feeding the first child, each child feeding the next and the last one
// delivering the sequence's output (without a child the sequence passes its input
// on). The resampler keeps one pair of children per factor of two: a rate changer
// (interpolator or decimator) and an anti-imaging or anti-aliasing filter, a process
// switch of the shared description that runs an IIR half-band or a linear-phase FIR
// low-pass filter. From the sequence's input the order is
//
//   upsampler    interpolator, steep filter, interpolator, soft filter, interpolator, soft filter
//   downsampler  soft filter, decimator, soft filter, decimator, steep filter, decimator
//
// so that the stage at the host rate always has the steep filter. Parameter allocation
// 0 ("mode": 0 Auto, 1 1X, 2 2X, 3 4X, 4 8X) and 1 ("host-mode": the host's level, -3
// to 3; a negative level or Auto makes the host's level count) give the number of
// pairs. A change adds or removes stages at the high-rate end only, so the stages at
// the lower rates keep running.
//
// The chain is rebuilt in the parameter step on the audio thread; while the engine
// processes that runs inside a CAudioGraphEditLock and waits for the next sub-block
// when the lock is busy. A stage whose nodes cannot be made is left out (its error
// logged) and the chain stays shorter until the next change of the level.
#pragma once
#include <cstdint>

#include "Audio/Graph/CAudioProcessBase.h"
#include "Audio/Graph/CAudioProcessDefBase.h"
#include "Core/Memory/CArray.h"
#include "Core/Text/CString.h"

namespace bvk {

class CAudioParam;

// A node that runs an ordered list of child nodes (see above).
class CModProcessSeq : public CAudioProcessBase {
 public:
  struct CChildRecord {
    CString name;  // the child's name (the node points to it)
    CAudioProcessBase* node;  // owned
  };

  uint8_t numberedNames = 0;  // every child name gets a running number
  uint32_t nameCounter = 0;   // only grows
  CArray<CChildRecord*> childRecords;  // owned, processing order

  CModProcessSeq();
  ~CModProcessSeq() override;

  void reset() override;
  void process() override;
  void unlinkOutputs() override;
  void forEachNode(CNodeVisit visit, void* data) override;

  // Makes a child from the definition (stack index -1: the sequence's own) and links
  // it into the chain at the position. A child that cannot be made is not inserted:
  // the error is logged and false returned.
  bool insertChild(int32_t position, const char* name, CAudioProcessDefBase* def, int32_t stackIndex);
  // Unlinks the child at the position, relinks its neighbours and deletes it.
  void removeChild(int32_t position);
  using CAudioProcessBase::removeChild;

  int32_t getChildCount() const { return childRecords.count; }
  CAudioProcessBase* getChild(int32_t position) const { return childRecords[position]->node; }
};

class CModResampler : public CModProcessSeq {
 public:
  // The highest factor of the host's rate a chain reaches (three pairs).
  static constexpr int32_t maxFactor = 8;

  CAudioParamStorage* modeValues = nullptr;
  uint32_t modeMask = 0;
  CAudioParamStorage* hostModeValues = nullptr;
  uint32_t hostModeMask = 0;
  uint8_t isUpsampler = 0;
  CAudioProcessDefBase* rateChangerDef = nullptr;
  CAudioProcessDefBase* upsamplerSteepDef = nullptr;
  CAudioProcessDefBase* downsamplerSteepDef = nullptr;
  CAudioProcessDefBase* softDef = nullptr;
  int32_t failedTarget = -1;  // the target whose stages could not all be made
  uint8_t retryStep = 0;      // timed flag that steps the node again after a deferred rebuild

  CModResampler() = default;
  ~CModResampler() override = default;

  // Looks up the rate changer and the three filter definitions of the shared tree.
  [[nodiscard]] CError* init(CAudioProcessDefBase* def) override;
  void updateParams() override;
  void bindPorts() override;

  // The number of children for a mode and a host level: 2 x (mode - 1) for a mode
  // other than Auto with a host level of 0 or more, else 2 x |host level|.
  static int32_t targetChildCount(int32_t mode, int32_t hostMode);
  // Removes and adds pairs until the chain has the target's length (or a stage fails).
  void rebuildChain(int32_t target);
  // The parameters bound to the mode and the host level (null for one whose value is
  // fixed).
  void rateParams(CAudioParam*& mode, CAudioParam*& hostMode) const;
};

class CModResamplerDef : public CAudioProcessDefBase {
 public:
  CAudioProcessBase* createProcess() override;
};

}  // namespace bvk
