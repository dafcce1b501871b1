// The transient stage of the Grumel dynamics chain: a fast one-pole follower f and a
// slow attack/release follower s track a level x,
//   f += (x - f) cF;   s += (x - s) c,  c = cR when s > x, else cA
// and the output is r^6, r being the smaller follower over the larger (1 while they
// agree, 1 as well when f is 0). "Inverse" exchanges the slow follower's roles (cR
// when x > s) and outputs r^4.
//
// Parameters: 0 corner frequency of the fast follower in Hz (100), 1 attack time in
// seconds (0.02), 2 release time in seconds (0.05), 3 inverse (off). Every parameter
// change restarts both followers at 1. Times below CAudioModule::minTime follow at once.
#pragma once
#include "Audio/Graph/CAudioModule.h"
#include "Audio/Graph/CAudioProcessTerminal.h"

namespace bvk {

class CModGrumelTRModule : public CAudioModule {
 public:
  enum Kernel : int32_t { kernelTransient, kernelTransientInverse };

  struct CCore {
    double frequency;
    double attackTime;
    double releaseTime;
    bool inverse;
    Kernel kernel;
    double fast, slow;                    // f and s
    double fastCoef, attackCoef, releaseCoef;  // cF, cA, cR

    void run(double* out, const double* in, uint32_t count);
  };

  CAudioModuleParam params[4] = {};
  CCore core = {};

  void reset() override;
  void updateParams() override;
  double* process() override;
  // This module and up to three following ones of the node, their channels in one loop
  // sample by sample (each channel's operations unchanged: the same bits as process).
  uint32_t processGroup(CAudioModule* const* list, uint32_t count) override;
  void regParams() override;
};

class CModGrumelTR : public CAudioProcessTerminal<CModGrumelTRModule> {};

class CModGrumelTRDef : public CAudioNodeDef<CModGrumelTR> {};

}  // namespace bvk
