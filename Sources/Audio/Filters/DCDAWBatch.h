// Filter kernels that run several channels side by side, and the polyphase forms of the
// half-band kernels for the oversampling chain.
//
// Each kernel takes up to dcdawBatchMaxChannels channels of one filter section (the
// same kernel entry, each channel with its own state block) and keeps every channel's
// arithmetic, operation for operation, as the per-channel kernel of DCDAWOps.h does it,
// so that a channel gives the same bits whichever way it runs. Two channels share one
// 256-bit vector (branch A and branch B of a half-band, or the first-order memories of
// neighbouring channels).
//
// Polyphase half-bands (m = 1..8 pairs, at index m - 1), on even sample counts:
//   up        the input is an interpolator's output (its odd samples are zeros): only
//             the even input samples are read, each branch runs once per input pair,
//             and the phase that only ever sees zeros is skipped (it stays silent).
//   downEven  only the even output samples are needed (the decimator keeps them): branch
//             A runs on the even input samples and branch B on the odd ones; the odd
//             output samples are written as 0.
//   downOdd   only the odd output samples are needed (a decimator with an odd input
//             latency): branch A on the odd samples, branch B on the even ones; the even
//             output samples are written as 0.
// These three keep a state of their own inside the half-band state block, laid out
// after the coefficients that the half-band init op copies (the init op zeroes the
// rest, which is silence for them): a section that runs through a polyphase kernel is
// never handed to the per-sample half-band process op, nor the other way round.
//
// First order (low-pass, high-pass, high-pass with gain): the steady state only; a
// channel whose coefficient transition is running (or pending) goes through the
// per-channel op instead.
//
// The tube amplifier's shaper, four channels in the lanes of a vector.
//
// The kernels are built once per processor variant (Variant/, SSE2 and AVX builds);
// dcdawBatchKernels returns the table of the variant the FFT engine selected.
#pragma once
#include <cstdint>

namespace bvk {

constexpr int32_t dcdawBatchMaxChannels = 4;

// One channel of a kernel call: its output, its state block (the section's kernel
// entry's state) and its input.
struct CDCDAWBatchChannel {
  double* out;
  double* state;
  const double* in;
};

// count channels (1..dcdawBatchMaxChannels) of n samples each (the block length the
// per-channel op would get: the input block's and the output block's length).
typedef void (*DCDAWBatchFn)(const CDCDAWBatchChannel* channels, int32_t count, int32_t n);

// The tube amplifier's shaper (CModTubeAmpModule::shape) of one channel: its settings
// {input gain, bias gain, bias coefficient, k0, k2, output scale} and its bias state.
struct CDSPTubeChannel {
  double* out;
  const double* in;
  const double* settings;
  double* bias;
};
typedef void (*DSPTubeFn)(const CDSPTubeChannel* channels, int32_t count, int32_t n);

// A direct FIR sum: y[k] = sum over i = 0 .. taps - 1 of h[i]·x[k − i] (i ascending, from
// 0), for k = 0 .. count − 1, into out[k·stride] (added to it when add is set); x has
// taps − 1 samples before x[0]. Four outputs a step in the lanes of a vector.
typedef void (*DSPFirFn)(double* out, int32_t stride, const double* x, const double* h, int32_t taps, int32_t count,
                         bool add);

struct CDCDAWBatchKernels {
  DCDAWBatchFn halfBandUp[8];
  DCDAWBatchFn halfBandDownEven[8];
  DCDAWBatchFn halfBandDownOdd[8];
  DCDAWBatchFn firstOrderLP;
  DCDAWBatchFn firstOrderHP;
  DCDAWBatchFn firstOrderHPGain;
  DSPTubeFn tubeShape;
  DSPFirFn firSum;
  const char* name;  // "sse2" or "avx"
};

extern const CDCDAWBatchKernels dcdawBatchKernelsSse2;
extern const CDCDAWBatchKernels dcdawBatchKernelsAvx;

// The table of the processor variant in force (dspCurrentVariant: AVX, else SSE2).
const CDCDAWBatchKernels& dcdawBatchKernels();

// Whether a first-order state block is in its steady state (no transition running or
// pending), so that a batch kernel may run it.
bool dcdawFirstOrderSteady(const double* state);

// Whether the filter modules use the kernels of this header (on by default). Off, every
// channel runs through the per-channel ops at the full rate: the form the batch and
// polyphase kernels are checked against. Read when a module makes its filter states;
// set it before the modules are made.
void dcdawSetBatchKernelsEnabled(bool enabled);
bool dcdawBatchKernelsEnabled();

}  // namespace bvk
