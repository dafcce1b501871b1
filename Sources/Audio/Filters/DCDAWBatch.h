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
// per-channel op instead. Two high-pass sections in series (the 12 dB/oct high-pass)
// also run in one pass, each with the bits of its own call.
//
// The tube amplifier's shaper, four channels in the lanes of a vector (a single channel four
// samples a vector, its bias two samples a step as in the pair form); the release
// stage's gain curve, levels side by side in the lanes of a vector.
//
// The kernels are built once per processor variant (Variant/, SSE2 and AVX builds);
// dcdawBatchKernels returns the table of the variant the FFT engine selected.
#pragma once
#include <atomic>
#include <cstdint>

#include "FFT/DspCpu.h"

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

// One channel of two first-order sections in series: the input, the output of the
// second section, the state blocks of both, and where the last sample of the first
// section's output goes (written when n > 0; the rest of that output is not kept).
struct CDCDAWSerialChannel {
  double* out;
  double* first;
  double* second;
  const double* in;
  double* lastMiddle;
};
typedef void (*DCDAWSerialFn)(const CDCDAWSerialChannel* channels, int32_t count, int32_t n);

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

// The two direct sums of a polyphase FIR form in one pass: A[k] = sum over i = 0 ..
// tapsA − 1 of hA[i]·xA[k − i] and B[k] likewise from hB and xB (each sum in the order of
// DSPFirFn, so each gives the bits that DSPFirFn gives it), for k = 0 .. count − 1, with
// tapsA − 1 <= tapsB <= tapsA (the even and the odd taps of a kernel). interleave set:
// out[2k] = A[k], out[2k + 1] = B[k] (the two output phases after an interpolator, xB
// may be xA); else out[2k + parity] = A[k] + B[k] and out[2k + 1 − parity] = 0 (the kept
// outputs before a decimator). Sixteen outputs of each sum a step.
typedef void (*DSPFirPairFn)(double* out, const double* xA, const double* hA, int32_t tapsA, const double* xB,
                             const double* hB, int32_t tapsB, int32_t count, bool interleave, int32_t parity);

// Spectral products of the polyphase convolver (CFirPolyConvolver). A spectrum of B
// slots (slot 0 {DC, Nyquist}, slot s the complex bin s) comes in the transform's packed
// form (slot s at 2s, 2s + 1) or in split form: B real parts, then B imaginary parts,
// in groups of four slots, slot 4g + p of the group at place 4g + {0, 2, 1, 3}[p] (the
// order in which a vector of four takes a pair of packed vectors apart). B is a multiple
// of 4.
//
// For k = 0 .. partitions − 1 the accumulator at ring slot (head + k) mod partitions
// (split form, at acc + slot·stride) gets the product of the packed input x and the
// split partition spectrum h_k (at h + k·stride); with a second input (x2 not null) the
// sum of x·h_k and x2·h2_k. Per bin: re += (xr·hr − xi·hi) [+ (x2r·h2r − x2i·h2i)], im +=
// (xr·hi + xi·hr) [+ (x2r·h2i + x2i·h2r)]; slot 0 multiplies its two real values each
// with each. The accumulator at ring slot head is then complete: it is written to out in
// packed form and set to 0.
typedef void (*DSPSpectrumMacFn)(double* acc, int32_t stride, int32_t partitions, int32_t head, const double* x,
                                 const double* h, const double* x2, const double* h2, int32_t slots, double* out);

// The phases of a run of 2·count samples: even[t] = in[2t] and (odd not null)
// odd[t] = in[2t + 1]; no run overlaps another. Without odd nothing after in[2·count − 2]
// is read.
typedef void (*DSPPhaseSplitFn)(const double* in, double* even, double* odd, int32_t count);

// A delay phase woven into a full-rate run: out[2k + at] = g·d[k·ds] (ds 1 or 2),
// out[2k + 1 − at] = o[k], for k < count (at 0 or 1); out overlaps neither d nor o. With
// ds 2 the samples between those of d are read as well (up to d[2·count − 1]).
typedef void (*DSPDelayWeaveFn)(double* out, int32_t at, const double* d, int32_t ds, double g, const double* o,
                                int32_t count);

// The release stage's gain curve (CModGrumelRlsModule) of n levels x:
// out[i] = ln(1 + a)·norm / a with a = max(drive·x, minimum) (not a number counts as the
// minimum), ln(1 + a) from lnOnePlusLanes (Audio/Blocks/LnOnePlus.h). Four levels a
// vector under AVX, two in the SSE2 build; a group of four vectors whose levels all
// drive to the last level computed keeps that level's curve.
typedef void (*DSPCurveFn)(double* out, const double* in, int32_t n, double drive, double minimum, double norm);

// Scaled reciprocals: out[i] = scale·(1 / in[i]) (out may be in), four a vector under
// AVX, two in the SSE2 build (the same bits as the one-value form).
typedef void (*DSPReciprocalFn)(double* out, const double* in, int32_t n, double scale);

// Quotients: out[i] = a[i] / b[i] (out may be a or b), four a vector under AVX, two in
// the SSE2 build (the same bits as the one-value form).
typedef void (*DSPQuotientFn)(double* out, const double* a, const double* b, int32_t n);

// Products: out[i] = b[i]·a[i] (out may be a or b), the operand order of the vector
// operations' product (vecMul); four a vector under AVX, two in the SSE2 build.
typedef void (*DSPProductFn)(double* out, const double* a, const double* b, int32_t n);

// Interpolations: out[i] = (a[i] − b[i])·c[i] + b[i] (out may be any input), the steps
// of vecInterp; four a vector under AVX, two in the SSE2 build.
typedef void (*DSPInterpFn)(double* out, const double* a, const double* b, const double* c, int32_t n);

// Scaled values: out[i] = in[i]·k (out may be in), vecScale's product; four a vector
// under AVX, two in the SSE2 build.
typedef void (*DSPScaleFn)(double* out, const double* in, int32_t n, double k);

// The larger magnitude: out[i] = |a[i]| > |b[i]| ? |a[i]| : |b[i]| (the sign bits
// cleared; not a number compares false), four a vector under AVX, two in the SSE2 build.
typedef void (*DSPMaxMagnitudeFn)(double* out, const double* a, const double* b, int32_t n);

struct CDCDAWBatchKernels {
  DCDAWBatchFn halfBandUp[8];
  DCDAWBatchFn halfBandDownEven[8];
  DCDAWBatchFn halfBandDownOdd[8];
  DCDAWBatchFn firstOrderLP;
  DCDAWBatchFn firstOrderHP;
  DCDAWBatchFn firstOrderHPGain;
  DCDAWSerialFn firstOrderHP2;  // two high-pass sections in series, the bits of the two calls
  DSPTubeFn tubeShape;
  DSPFirFn firSum;
  DSPFirPairFn firPair;
  DSPSpectrumMacFn spectrumMac;
  DSPPhaseSplitFn phaseSplit;
  DSPDelayWeaveFn delayWeave;
  DSPCurveFn releaseCurve;
  DSPReciprocalFn scaledReciprocals;
  DSPQuotientFn quotients;
  DSPProductFn products;
  DSPInterpFn interpolations;
  DSPScaleFn scaledValues;
  DSPMaxMagnitudeFn maxMagnitudes;
  const char* name;  // "sse2" or "avx"
};

extern const CDCDAWBatchKernels dcdawBatchKernelsSse2;
extern const CDCDAWBatchKernels dcdawBatchKernelsAvx;

// The table of the processor variant in force (dspCurrentVariant: AVX, else SSE2). Inline:
// the modules look it up every block.
inline const CDCDAWBatchKernels& dcdawBatchKernels() {
  return dspVariantIndex == dspVariantAvx ? dcdawBatchKernelsAvx : dcdawBatchKernelsSse2;
}

// Whether a first-order state block is in its steady state (no transition running or
// pending), so that a batch kernel may run it.
bool dcdawFirstOrderSteady(const double* state);

// Whether the filter modules use the kernels of this header (on by default). Off, every
// channel runs through the per-channel ops at the full rate: the form the batch and
// polyphase kernels are checked against. Read when a module makes its filter states;
// set it before the modules are made.
void dcdawSetBatchKernelsEnabled(bool enabled);
extern std::atomic<bool> dcdawBatchKernelsOn;
// Inline: the modules ask every block.
inline bool dcdawBatchKernelsEnabled() { return dcdawBatchKernelsOn.load(std::memory_order_relaxed); }

}  // namespace bvk
