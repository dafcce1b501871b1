// The DSP context, its filter workspace and the kernel-key table.
#include "Audio/Filters/CDCDAWContext.h"

#include <new>

#include "Audio/Filters/DCDAWOps.h"
#include "Platform/CMemPool.h"

namespace bvk {

bool dcdawFilterKernelOf(int32_t key, CDCDAWFilterKernel& out) {
  if (key >= 1 && key <= dcdawHalfBandMaxPairs) {
    // The update op of a half-band kernel is its init op: an update restarts it.
    out.initOp = &dcdawFltHBFInit[key - 1];
    out.updateOp = &dcdawFltHBFInit[key - 1];
    out.processOp = &dcdawFltHBF[key - 1];
    out.stateSize = dcdawHalfBandStateSize(key);
    return true;
  }
  switch (key) {
    case dcdawKernelLP1:
    case dcdawKernelHP1:
    case dcdawKernelHP1Gain:
      out.initOp = &dcdawFltLPHP1Init;
      out.updateOp = &dcdawFltLPHP1Update;
      out.processOp = key == dcdawKernelLP1 ? &dcdawFltLP1 : key == dcdawKernelHP1 ? &dcdawFltHP1 : &dcdawFltHP1Gain;
      out.stateSize = dcdawFirstOrderStateSize;
      return true;
    case dcdawKernelBiquad:
    case dcdawKernelBiquadLP:
    case dcdawKernelBiquadHP:
    case dcdawKernelBiquadBP:
    case dcdawKernelBiquadNotch: {
      static const CDCDAWOp* const shapes[] = {&dcdawFltBiqCommon, &dcdawFltBiqLP, &dcdawFltBiqHP, &dcdawFltBiqBP,
                                               &dcdawFltBiqNotch};
      out.initOp = &dcdawFltBiqInit;
      out.updateOp = &dcdawFltBiqUpdate;
      out.processOp = shapes[key - dcdawKernelBiquad];
      out.stateSize = dcdawBiquadStateSize;
      return true;
    }
    default:
      return false;
  }
}

const CDCDAWFilterKernel* CDCDAWFilterWorkspace::getKernel(int32_t key) {
  if (CPoolIntMap<CDCDAWFilterKernel>::Node* node = kernels.find(key)) return &node->value;
  CDCDAWFilterKernel entry;
  if (!dcdawFilterKernelOf(key, entry)) return nullptr;
  CPoolIntMap<CDCDAWFilterKernel>::Node* node = kernels.insert(key, entry);
  return node ? &node->value : nullptr;
}

void* CDCDAWContext::operator new(size_t size) noexcept { return memAlloc(size); }
void CDCDAWContext::operator delete(void* block) noexcept {
  if (block) memFree(block);
}

CDCDAWContext::~CDCDAWContext() {
  for (auto* n = workspaces.first(); n; n = workspaces.next(n)) memDelete(n->value);
  workspaces.destroy();
  while (CDCDAWCall* call = freeCalls) {
    freeCalls = call->nextFree;
    memDelete(call);
  }
}

CDCDAWFilterWorkspace* CDCDAWContext::getFilterWorkspace() {
  if (CDCDAWContextWorkspace** slot = workspaces.get(CDCDAWFilterWorkspace::workspaceKey))
    return static_cast<CDCDAWFilterWorkspace*>(*slot);
  CDCDAWFilterWorkspace* workspace = memNew<CDCDAWFilterWorkspace>(this);
  if (!workspaces.insert(CDCDAWFilterWorkspace::workspaceKey, workspace)) {
    memDelete(workspace);
    return nullptr;
  }
  return workspace;
}

CDCDAWCall* CDCDAWContext::takeCall() {
  if (CDCDAWCall* call = freeCalls) {
    freeCalls = call->nextFree;
    call->nextFree = nullptr;
    return call;
  }
  return memNew<CDCDAWCall>();
}

void CDCDAWContext::giveCall(CDCDAWCall* call) {
  call->nextFree = freeCalls;
  freeCalls = call;
}

}  // namespace bvk
