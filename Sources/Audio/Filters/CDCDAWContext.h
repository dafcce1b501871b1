// The DSP context of a filter module: its workspaces by key (the filter workspace
// with the kernel entries lives under key 65535) and the free list of call records
// that the module's kernel calls reuse. A context belongs to one module and is used
// on the audio thread only; it takes no locks.
#pragma once
#include <cstdint>

#include "Core/Memory/CPoolMap.h"
#include "Core/Objects/CCheckedObject.h"

namespace bvk {

struct CDCDAWOp;
struct CDCDAWCall;
class CDCDAWContext;

// A kernel entry: the three ops of a kernel and the size of its state block.
struct CDCDAWFilterKernel {
  const CDCDAWOp* initOp = nullptr;
  const CDCDAWOp* updateOp = nullptr;
  const CDCDAWOp* processOp = nullptr;
  uint32_t stateSize = 0;
};

// Kernel keys: 1..8 are the half-band kernels of that many coefficient pairs.
enum : int32_t {
  dcdawKernelLP1 = 9,
  dcdawKernelHP1 = 10,
  dcdawKernelBiquad = 11,  // general numerator; 12..15 the shaped ones
  dcdawKernelBiquadLP = 12,
  dcdawKernelBiquadHP = 13,
  dcdawKernelBiquadBP = 14,
  dcdawKernelBiquadNotch = 15,
  dcdawKernelHP1Gain = 16,
};

// State sizes in bytes.
constexpr uint32_t dcdawBiquadStateSize = 224;
constexpr uint32_t dcdawFirstOrderStateSize = 128;
constexpr uint32_t dcdawHalfBandStateSize(int32_t pairs) { return 80u * static_cast<uint32_t>(pairs) + 80u; }

// The entry of a kernel key; false for a key that names no kernel.
bool dcdawFilterKernelOf(int32_t key, CDCDAWFilterKernel& out);

class CDCDAWContextWorkspace : public CCheckedObject {
 public:
  ~CDCDAWContextWorkspace() override = default;
};

class CDCDAWFilterWorkspace : public CDCDAWContextWorkspace {
 public:
  static constexpr int32_t workspaceKey = 65535;

  // Entries stay inside their map nodes: a section's entry pointer stays valid as long
  // as the workspace lives.
  CPoolIntMap<CDCDAWFilterKernel> kernels;
  CDCDAWContext* context = nullptr;

  explicit CDCDAWFilterWorkspace(CDCDAWContext* owner) : context(owner) {}
  // The entry of the key, created on first use; null for a key that names no kernel.
  const CDCDAWFilterKernel* getKernel(int32_t key);
};

class CDCDAWContext {
 public:
  CPoolIntMap<CDCDAWContextWorkspace*> workspaces;  // owned
  CDCDAWCall* freeCalls = nullptr;                  // head of the call-record free list

  CDCDAWContext() = default;
  ~CDCDAWContext();
  CDCDAWContext(const CDCDAWContext&) = delete;
  CDCDAWContext& operator=(const CDCDAWContext&) = delete;

  static void* operator new(size_t size) noexcept;
  static void operator delete(void* block) noexcept;

  // The filter workspace, created on first use.
  CDCDAWFilterWorkspace* getFilterWorkspace();
  // A call record from the free list, else a new pooled one with no notification pair.
  CDCDAWCall* takeCall();
  // Puts a call record back on the head of the free list.
  void giveCall(CDCDAWCall* call);
};

}  // namespace bvk
