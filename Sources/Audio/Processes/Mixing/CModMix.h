// Two modules that combine a channel of input port 0 with the matching channel of input
// port 1 (same channel and group, else the last of port 1 in that group), one module per
// channel:
//
// CModMixModule crossfades from port 0 to port 1 by the mix amount m (parameter 0; 0
// without values) on a raised-cosine law: w = 0.5 - 0.5 cos(m pi), out = x0 + (x1 - x0) w.
// Weights within 1e-10 of an end pass that port's block on; without a port-1 channel
// port 0 passes whatever the amount.
//
// CModMultModule multiplies port 0 by port 1, by 1 - port 1 (definition attribute
// "is-inverted") or divides it by port 1 ("is-division"; "is-inverted" wins when both
// are set). Without a port-1 channel port 0 passes unchanged. No parameters.
#pragma once
#include "Audio/Graph/CAudioModule.h"
#include "Audio/Graph/CAudioProcessTerminal.h"

namespace bvk {

class CModMixModule : public CAudioModule {
 public:
  CAudioModuleParam params[1] = {};
  double weight = 0.0;  // w: the share of port 1
  bool passMain = false;
  bool passOther = false;
  CAudioChannelSlot* otherInput = nullptr;

  void updateParams() override;
  double* process() override;
  void regParams() override;

  // The raised-cosine weight of a mix amount.
  static double mixWeight(double amount);
};

class CModMultModule : public CAudioModule {
 public:
  using Kernel = void (*)(double* out, const double* a, const double* b, uint32_t count);

  CAudioChannelSlot* otherInput = nullptr;
  Kernel kernel = nullptr;

  void readAttrs() override;
  void updateParams() override;
  double* process() override;

  // out = a b, out = (1 - b) a, out = a / b.
  static void multiply(double* out, const double* a, const double* b, uint32_t count);
  static void multiplyInverted(double* out, const double* a, const double* b, uint32_t count);
  static void divide(double* out, const double* a, const double* b, uint32_t count);
};

class CModMix : public CAudioProcessTerminal<CModMixModule> {};

class CModMixDef : public CAudioNodeDef<CModMix> {};

class CModMult : public CAudioProcessTerminal<CModMultModule> {};

class CModMultDef : public CAudioNodeDef<CModMult> {};

}  // namespace bvk
