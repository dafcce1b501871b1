// The call record of the DSP kernels: the one argument every filter kernel and every
// vector primitive receives. Call records are pooled by their owner (a free list in
// the DSP context); the kernels only read and write through the data pointers.
#pragma once
#include <cstdint>

namespace bvk {

struct CDCDAWOp;

struct CDCDAWCall {
  static constexpr int maxBlocks = 5;

  const CDCDAWOp* op;     // the op record being called
  uint8_t** notify;       // pair of byte pointers a kernel may set; null otherwise
  int32_t count;          // samples of a process call, coefficients of an init/update
  union {
    double sampleRate;    // init and update calls of the filter kernels
    double constant;      // the scalar operand k of the vector primitives
  };
  void* handles[maxBlocks];   // the blocks the call holds one reference on
  double* data[maxBlocks];    // what the kernel reads: filter process calls (output,
                              // state, input), init/update (state, coefficients);
                              // vector primitives (y, a, b, c, d)
  CDCDAWCall* next;       // free-list link
};

}  // namespace bvk
