// The product's set-up: factory tables, resources, the processor-variant choice of the
// signal-processing kernels and the records of the libraries above the core runtime.
#include "App/ProductSetup.h"

#include "App/FactoryTables.h"
#include "Audio/Meters/CAudioVizSlotManager.h"
#include "Audio/Processes/Filters/CFftBlockConvolver.h"
#include "FFT/DspCpu.h"
#include "UI/Presets/CFileDialog.h"

namespace bvk {

namespace {

// The engine's status only informs; the start-up does not look at it.
void selectCpuVariant() { (void)dspInitCpuDispatch(); }

// Process-wide records made on demand by the plug-in instances, released before the
// pooled allocator goes: the visualisation slot table, the FIR filters' transform
// plans and the file dialogs (a chooser still open is ended and its watcher joined,
// so no thread of the module outlives it).
void releaseRecords() {
  CAudioVizSlotManager::destroyTable();
  CFftPlan::freeAll();
  CFileDialog::releaseShared();
}

}  // namespace

const CAppSetup& productSetup() {
  static const CAppSetup setup = [] {
    CAppSetup s;
    s.factoryTables = factoryTables;
    s.resources = productResources;
    s.selectCpuVariant = selectCpuVariant;
    s.releaseRecords = releaseRecords;
    return s;
  }();
  return setup;
}

CAppSetup productSetupWith(const CResourceTableEntry* resources) {
  CAppSetup s = productSetup();
  s.resources = resources;
  return s;
}

}  // namespace bvk
