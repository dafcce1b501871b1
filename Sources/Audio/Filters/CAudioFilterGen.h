// Filter generators turn named parameter values (a frequency, a gain, a bandwidth, a
// length) and the sample rate into filter sections: coefficient lists, each paired
// with the kernel entry that runs it. Generators are objects of the shared tree: they
// are immutable once initialised and serve every plug-in instance, also from several
// threads at once. `design` reads only what `init` set; everything it writes (the
// design, the context's filter workspace) belongs to the caller.
#pragma once
#include <cstdint>

#include "Core/Memory/CArray.h"
#include "Core/Memory/CPoolMap.h"
#include "Core/Objects/CObject.h"

namespace bvk {

class CDCDAWContext;
struct CDCDAWFilterKernel;

// The values a design reads: a name lookup into a value list. A value is present when
// its name is in the lookup with an index from 0 to count − 1. Frequencies are in
// hertz, gains linear amplitude ratios, bandwidths in octaves.
struct CAudioFilterGenValues {
  int32_t count = 0;
  const double* values = nullptr;
};

struct CAudioFilterGenParams {
  const CPoolStringMap<int32_t>* names = nullptr;
  const CAudioFilterGenValues* values = nullptr;
  void* passThrough = nullptr;  // never read by a design; handed on to nested designs

  // The named value into out; false when it is absent.
  bool lookup(const char* name, double& out) const;
};

// One designed section (a pooled record owned by its design). What A and B hold:
// biquad A = {b0, b1, b2}/a0, B = {a1, a2}/a0; first order A = {A0, A1}, B = {B0};
// half-band A = branch A's allpass coefficients, B = branch B's; FIR A = the taps,
// B empty. A kernel receives A followed by B as one coefficient block.
struct CAudioFilterSection {
  const CDCDAWFilterKernel* kernel = nullptr;  // null without a context, always for FIR
  CArray<double> a;
  CArray<double> b;
  // A counted reference to a block holding A followed by B, stored by the user of the
  // design (never by a generator) together with the function that drops the reference;
  // deleting the section calls it.
  double* prepared = nullptr;
  int32_t preparedLength = 0;
  void (*preparedRelease)(double* block) = nullptr;

  CAudioFilterSection() = default;
  ~CAudioFilterSection();
  CAudioFilterSection(const CAudioFilterSection&) = delete;
  CAudioFilterSection& operator=(const CAudioFilterSection&) = delete;

  // Sets A to the values (false when no memory was obtained).
  bool setA(const double* values, int32_t count);
  bool setB(const double* values, int32_t count);
};

// What designs append to: sections run one after another, in order.
struct CAudioFilterDesign {
  int32_t latency = 0;  // samples; only the FIR low-pass adds to it
  CArray<CAudioFilterSection*> sections;

  CAudioFilterDesign() = default;
  ~CAudioFilterDesign() { clear(); }
  CAudioFilterDesign(const CAudioFilterDesign&) = delete;
  CAudioFilterDesign& operator=(const CAudioFilterDesign&) = delete;

  // Latency 0; the sections deleted from the last to the first.
  void clear();
  // A new empty section at the end whose kernel entry is the one of the kernel key in
  // the context's filter workspace (null without a context or for key 0).
  CAudioFilterSection* appendSection(CDCDAWContext* context, int32_t kernelKey);
  // Drops the last section (a design that found its coefficients unusable).
  void dropLastSection();
};

class CAudioFilterGen : public CObject {
 public:
  // Appends zero or more sections (and, for the FIR low-pass, latency) to the design.
  // Never fails, never clears the design and never changes the generator. A design
  // that lacks a value it needs appends nothing.
  virtual void design(CAudioFilterDesign& design, const CAudioFilterGenParams& params, CDCDAWContext* context,
                      double sampleRate) const = 0;
};

// Designs nothing: a module that selects it passes its audio through.
class CAudioFilterBypassGen : public CAudioFilterGen {
 public:
  void design(CAudioFilterDesign& design, const CAudioFilterGenParams& params, CDCDAWContext* context,
              double sampleRate) const override;
};

// A biquad section {b0, b1, b2}/a0, {a1, a2}/a0 with the kernel entry of the key; a
// section whose normalised coefficients are not all finite is not appended (its kernel
// would fill the filter memory with infinities and NaNs for good).
// Appends the numbers of a comma-separated list (empty parts skipped; a part that is
// not a number gives the fallback); false when no memory was obtained.
bool appendNumberList(const CString& text, double fallback, CArray<double>& out);

void appendBiquadSection(CAudioFilterDesign& design, CDCDAWContext* context, int32_t kernelKey, double b0, double b1,
                         double b2, double a0, double a1, double a2);

}  // namespace bvk
