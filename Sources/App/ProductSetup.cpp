// The product's set-up: factory tables, resources, the processor-variant choice of the
// signal-processing kernels and the records of the subsystems above the core runtime.
#include "App/ProductSetup.h"

#include "App/FactoryTables.h"
#include "FFT/DspCpu.h"

namespace bvk {

namespace productSetupDetail {

// The engine's status only informs; the start-up does not look at it.
void selectCpuVariant() { (void)dspInitCpuDispatch(); }

}  // namespace productSetupDetail

const CAppSetup& productSetup() {
  static const CAppSetup setup = [] {
    CAppSetup s;
    s.factoryTables = factoryTables;
    s.resources = productResources;
    s.selectCpuVariant = productSetupDetail::selectCpuVariant;
    return s;
  }();
  return setup;
}

}  // namespace bvk
