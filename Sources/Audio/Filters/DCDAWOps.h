// Op records and call records of the DSP kernels. A kernel is a plain function over
// one call record; each function is reached through a constant op record that also
// carries its name (every filter op name begins with "DCDAW_flt"). A kernel keeps all
// of its state in a block that the caller allocates with the size the kernel's entry
// states (CDCDAWContext.h), so one kernel serves any number of sections and channels.
//
// What a filter kernel reads from the call record:
//   init and update ops   count = number of coefficients, sampleRate,
//                         args[0] = state block, args[1] = coefficient block
//   process ops           count = number of samples,
//                         args[0] = output, args[1] = state block, args[2] = input
// Output and input are distinct blocks of at least count doubles. Kernels check
// nothing: the caller guarantees the block sizes and a count that is not negative.
#pragma once
#include <cstdint>

namespace bvk {

struct CDCDAWCall;

// A constant op record (never written).
struct CDCDAWOp {
  void (*function)(CDCDAWCall* call);
  uint32_t blockArgCount;  // argument blocks the caller passes and releases: 2 init/update, 3 process
  uint32_t secondCount;    // 1 init/update, 3 process; nothing reads it
  const char* name;
};

// One kernel call. The caller holds one reference on each block handle; the kernel
// reads the block data through args.
struct CDCDAWCall {
  static constexpr int32_t maxBlocks = 5;

  const CDCDAWOp* op = nullptr;
  uint8_t** notify = nullptr;  // pair of byte pointers a kernel may leave; null unless set
  int32_t count = 0;
  double sampleRate = 0.0;     // init and update ops only
  double* handles[maxBlocks] = {};
  double* args[maxBlocks] = {};
  CDCDAWCall* nextFree = nullptr;  // link of the context's free list
};

// Biquad: init and update from {b0, b1, b2, a1, a2}; process ops by numerator shape.
extern const CDCDAWOp dcdawFltBiqInit;    // "DCDAW_fltbiqi"
extern const CDCDAWOp dcdawFltBiqUpdate;  // "DCDAW_fltbiqu"
extern const CDCDAWOp dcdawFltBiqCommon;  // "DCDAW_fltbiqcommon"  b0·w + b1·w1 + b2·w2
extern const CDCDAWOp dcdawFltBiqLP;      // "DCDAW_fltbiqlp"      b0·(w + 2·w1 + w2)
extern const CDCDAWOp dcdawFltBiqHP;      // "DCDAW_fltbiqhp"      b0·(w − 2·w1 + w2)
extern const CDCDAWOp dcdawFltBiqBP;      // "DCDAW_fltbiqbp"      b0·(w − w2)
extern const CDCDAWOp dcdawFltBiqNotch;   // "DCDAW_fltbiqnotch"   b0·(w + w2) + b1·w1

// Half-band of m = 1..8 coefficient pairs, at index m − 1: init (also the update op)
// "DCDAW_flthbf2i" .. "DCDAW_flthbf16i" and process "DCDAW_flthbf2" .. "DCDAW_flthbf16".
constexpr int32_t dcdawHalfBandMaxPairs = 8;
extern const CDCDAWOp dcdawFltHBFInit[dcdawHalfBandMaxPairs];
extern const CDCDAWOp dcdawFltHBF[dcdawHalfBandMaxPairs];

// First order: init and update from {A0, A1, B0}; low-pass, high-pass and high-pass
// with output gain.
extern const CDCDAWOp dcdawFltLPHP1Init;    // "DCDAW_fltlphp1i"
extern const CDCDAWOp dcdawFltLPHP1Update;  // "DCDAW_fltlphp1u"
extern const CDCDAWOp dcdawFltLP1;          // "DCDAW_fltlp1"
extern const CDCDAWOp dcdawFltHP1;          // "DCDAW_flthp1"
extern const CDCDAWOp dcdawFltHP1Gain;      // "DCDAW_flthp1g"

// Every filter op record, then null.
extern const CDCDAWOp* const dcdawFilterOps[];
// The filter op record of that name, or null.
const CDCDAWOp* findDCDAWOp(const char* name);

}  // namespace bvk
