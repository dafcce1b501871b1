// The mid/side coder ("audio:modMSCoder") turns pairs of channels into mid and side
// (encoder) or back into left and right (decoder). The "pairs" parameter (allocation
// index 0) gives every channel a pair number: the first two channels that carry the
// same non-zero number form a pair (the first of them is member a), every other channel
// passes through unchanged. The "mode" parameter (index 1) selects the kernel (0 or no
// values: encoder, any other integer: decoder), and "bypass" (index 2, 0.5 or more)
// lets every channel pass.
//
//   encoder: d = (b - a) * -0.5; x = b + d; y = d   (mid (a + b) / 2, side (a - b) / 2)
//   decoder: x = b + a; y = a - b
//
// x goes out under member a's id, y under member b's; the coder never changes ids,
// groups or the number of channels. Each pair takes two blocks per sub-block; pass-
// through channels travel by reference.
#pragma once
#include <cstdint>

#include "Audio/Blocks/CAudioChannel.h"
#include "Audio/Graph/CAudioProcessBase.h"
#include "Audio/Graph/CAudioProcessDefBase.h"
#include "Core/Memory/CArray.h"

namespace bvk {

class CModMSCoder : public CAudioProcessBase {
 public:
  static constexpr int32_t maxChannels = 16;

  using Kernel = void (*)(const double* a, const double* b, double* x, double* y, uint32_t n);

  struct CPair {
    int32_t number;  // the pair number (any integer but 0)
    int32_t first;   // port 0 record index of member a
    int32_t second;  // of member b; -1 while single
    CAudioChannelSlot* firstSlot;
    CAudioChannelSlot* secondSlot;
    uint32_t firstId;
    uint32_t secondId;
    double* firstOut;
    double* secondOut;
  };

  CAudioParamStorage* pairsValues = nullptr;
  uint32_t pairsMask = 0;
  CAudioParamStorage* modeValues = nullptr;
  uint32_t modeMask = 0;
  CAudioParamStorage* bypassValues = nullptr;
  uint32_t bypassMask = 0;
  Kernel kernel = nullptr;
  CArray<CPair, 8 * sizeof(CPair)> pairs;
  int32_t passThrough[maxChannels] = {};
  int32_t passCount = 0;

  void bindPorts() override;
  void updateParams() override;
  void process() override;

  void rebuildPairs();

  static void encode(const double* a, const double* b, double* x, double* y, uint32_t n);
  static void decode(const double* a, const double* b, double* x, double* y, uint32_t n);
};

class CModMSCoderDef : public CAudioNodeDef<CModMSCoder> {};

}  // namespace bvk
