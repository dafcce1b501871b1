#include "Audio/Processes/Filters/CModFilterIIR.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "Audio/Blocks/CAudioBlock.h"
#include "Audio/Filters/CAudioFilterGenArray.h"
#include "Audio/Filters/DCDAWBatch.h"
#include "Audio/Filters/DCDAWOps.h"
#include "Audio/Params/CAudioParamStorage.h"
#include "Core/Objects/CObject.h"
#include "Platform/CMemPool.h"
#include "Platform/CodePlacement.h"

namespace bvk {

namespace {

inline bool sameKernel(const CDCDAWFilterKernel& a, const CDCDAWFilterKernel& b) {
  return a.initOp == b.initOp && a.updateOp == b.updateOp && a.processOp == b.processOp && a.stateSize == b.stateSize;
}

// The pair count of a half-band process op, or 0.
inline int32_t halfBandPairs(const CDCDAWOp* op) {
  for (int32_t m = 0; m < dcdawHalfBandMaxPairs; ++m)
    if (op == &dcdawFltHBF[m]) return m + 1;
  return 0;
}

// The batch kernel of a first-order process op, or null.
inline DCDAWBatchFn firstOrderBatch(const CDCDAWBatchKernels& kernels, const CDCDAWOp* op) {
  if (op == &dcdawFltLP1) return kernels.firstOrderLP;
  if (op == &dcdawFltHP1) return kernels.firstOrderHP;
  if (op == &dcdawFltHP1Gain) return kernels.firstOrderHPGain;
  return nullptr;
}

}  // namespace

CModFilterIIRModule::~CModFilterIIRModule() {
  design.clear();
  releaseStates();
}

bool CModFilterIIRModule::isReservedName(const CString& name) {
  return name.equals("count") || name.equals("index") || name.equals("points");
}

// ---- set-up --------------------------------------------------------------------------

void CModFilterIIRModule::regParams() { regParam(paramIndex, indexParam); }

void CModFilterIIRModule::readAttrs() {
  if (attrsPending) {
    attrsPending = false;
    batchKernels = dcdawBatchKernelsEnabled();
    CObject* definition = hostNode ? hostNode->getModuleDefinition() : nullptr;
    if (definition) {
      genArray = findGenArray(definition, false, hostNode->getParamPath());
      registerGenParams(definition);
    }
  }
  clearAll();
  reload = true;
}

void CModFilterIIRModule::registerGenParams(CObject* definition) {
  CPoolIntMap<CObject*> allocs;
  collectParamAllocs(definition, allocs);
  for (auto* node = allocs.first(); node; node = allocs.next(node)) {
    const CString& name = node->value->getAttrString("param-name");
    if (isReservedName(name)) continue;
    const int32_t slot = genStorages.count;
    if (!genStorages.append(nullptr)) break;
    names.insert(name, slot);
    const int32_t id = node->key;
    if (id < paramFlags.count) paramFlags[id] = &genParamsChanged;
    hostNode->regModuleParam(id, &genStorages[slot]);
  }
}

// ---- design --------------------------------------------------------------------------

void CModFilterIIRModule::releaseStates() {
  for (int32_t k = states.count - 1; k >= 0; --k) CAudioBlock::releaseRef(&states[k].stateBlock);
  states.clear();
}

void CModFilterIIRModule::clearAll() {
  design.clear();
  releaseStates();
}

bool CModFilterIIRModule::readGenValue(int32_t slot, double& out) const {
  const CAudioParamStorage* storage = genStorages[slot];
  if (!storage) return false;
  const double v = storage->getValue(static_cast<int32_t>(groupIndex), static_cast<int32_t>(elementIndex),
                                     std::numeric_limits<double>::quiet_NaN());
  if (std::isnan(v)) return false;
  out = v;
  return true;
}

void CModFilterIIRModule::updateParams() {
  updateDesign();
  // Without sections the module passes its input on, in the form it then runs in (the
  // form's change restarts no memory: there is none).
  passesInput = states.count == 0;
  if (passesInput) runMode = runPerChannel;
}

void CModFilterIIRModule::updateDesign() {
  if (layoutChanged) {
    clearAll();
    reload = true;
  }
  double value = 0.0;
  for (int32_t k = 0; k < genStorages.count; ++k)
    if (!readGenValue(k, value)) return;
  if (!genArray) return;

  const int32_t index = readParamInt(indexParam, 0);
  bool due = false;
  if (reload) {
    if (!designValues.resize(genStorages.count)) return;
    reload = false;
    genIndex = index;
    generator = genArray->getGen(index);
    for (int32_t k = 0; k < genStorages.count; ++k) readGenValue(k, designValues[k]);
    due = true;
  } else {
    if (index != genIndex) {
      genIndex = index;
      generator = genArray->getGen(index);
      clearAll();  // the new filter starts from silence
      due = true;
    }
    for (int32_t k = 0; k < genStorages.count; ++k) {
      readGenValue(k, value);
      if (value != designValues[k]) {
        designValues[k] = value;
        due = true;
      }
    }
  }
  if (!generator) {
    clearAll();
  } else if (due) {
    redesign();
  }
}

void CModFilterIIRModule::redesign() {
  design.clear();
  const CAudioFilterGenValues values{designValues.count, designValues.data};
  const CAudioFilterGenParams params{&names, &values, nullptr};
  generator->design(design, params, getContext(), sampleRate);
  for (CAudioFilterSection* section : design.sections)
    if (!section->kernel) {
      clearAll();
      return;
    }

  for (int32_t k = 0; k < design.sections.count; ++k) {
    const CAudioFilterSection& section = *design.sections[k];
    const CDCDAWFilterKernel& entry = *section.kernel;
    if (k < states.count) {
      CSectionState& state = states[k];
      if (!sameKernel(state.kernel, entry)) {
        // Another kernel in this place: its memory means nothing to the new one.
        state.kernel = entry;
        initState(state, section);
        continue;
      }
      int32_t count = 0;
      double* owned = nullptr;
      double* blocks[2] = {state.stateBlock, coefficientBlock(section, count, owned)};
      callKernel(state.kernel.updateOp, count, &sampleRate, blocks, 2);
      CAudioBlock::releaseRef(&owned);
    } else {
      CSectionState* state = states.add();
      if (!state) return;
      state->stateBlock = nullptr;
      state->kernel = entry;
      initState(*state, section);
    }
  }
}

double* CModFilterIIRModule::coefficientBlock(const CAudioFilterSection& section, int32_t& count, double*& owned) {
  owned = nullptr;
  if (section.prepared) {
    count = section.preparedLength;
    return section.prepared;
  }
  count = section.a.count + section.b.count;
  owned = blockPool->allocBlock(static_cast<uint32_t>(count) * 8u);
  if (section.a.count) std::memcpy(owned, section.a.data, static_cast<size_t>(section.a.count) * sizeof(double));
  if (section.b.count)
    std::memcpy(owned + section.a.count, section.b.data, static_cast<size_t>(section.b.count) * sizeof(double));
  return owned;
}

void CModFilterIIRModule::initState(CSectionState& state, const CAudioFilterSection& section) {
  if (state.stateBlock && CAudioBlock::getCapacity(state.stateBlock) < state.kernel.stateSize) {
    CAudioBlock::release(state.stateBlock);
    state.stateBlock = nullptr;
  }
  if (!state.stateBlock) state.stateBlock = blockPool->allocBlock(state.kernel.stateSize);
  int32_t count = 0;
  double* owned = nullptr;
  double* blocks[2] = {state.stateBlock, coefficientBlock(section, count, owned)};
  callKernel(state.kernel.initOp, count, &sampleRate, blocks, 2);
  CAudioBlock::releaseRef(&owned);
}

// ---- running -------------------------------------------------------------------------

void CModFilterIIRModule::prepareProcessing() {
  // A redesign drops the old sections before it makes the new ones: room for the
  // largest design of the array is enough.
  memReserve(sizeof(CAudioFilterSection), 8);
}

void CModFilterIIRModule::reset() {
  const int32_t n = design.sections.count < states.count ? design.sections.count : states.count;
  for (int32_t k = 0; k < n; ++k) initState(states[k], *design.sections[k]);
}

double* CModFilterIIRModule::process() {
  CAudioModule* self = this;
  processGroup(&self, 1);
  return outputs[0].block;
}

uint8_t CModFilterIIRModule::wantedRunMode() const {
  if (!batchKernels || states.count != 1 || !halfBandPairs(states[0].kernel.processOp))
    return runPerChannel;
  const uint8_t role = hostNode ? hostNode->getPolyphaseRole() : 0;
  if (role == CAudioProcessBase::polyphaseAfterInterpolator) return runUp;
  if (role == CAudioProcessBase::polyphaseBeforeDecimator) return (outputs[0].latency & 1u) ? runDownOdd : runDownEven;
  return runPerChannel;
}

void CModFilterIIRModule::applyRunMode(uint8_t mode) {
  if (mode == runMode) return;
  runMode = mode;
  // The memory of one form means nothing to another: start from silence.
  reset();
}

bool CModFilterIIRModule::fitsBatch(const CModFilterIIRModule& lead) const {
  if (runMode != lead.runMode || states.count != lead.states.count || blockLength != lead.blockLength ||
      !getInputBlock(0))
    return false;
  for (int32_t k = 0; k < states.count; ++k) {
    if (states[k].kernel.processOp != lead.states[k].kernel.processOp) return false;
    if (runMode == runPerChannel && !dcdawFirstOrderSteady(states[k].stateBlock)) return false;
  }
  return true;
}

BVK_HOT uint32_t CModFilterIIRModule::processGroup(CAudioModule* const* list, uint32_t count) {
  // Other than one section, the sections run per channel (wantedRunMode): nothing to
  // switch while they do.
  if (states.count == 1 || runMode != runPerChannel) applyRunMode(wantedRunMode());
  const double* in = getInputBlock(0);
  bool batch = batchKernels && states.count > 0 && in && blockLength > 0;
  if (batch && runMode == runPerChannel) {
    // Channels side by side: first-order sections in their steady state.
    const CDCDAWBatchKernels& kernels = dcdawBatchKernels();
    for (int32_t k = 0; k < states.count && batch; ++k)
      batch = firstOrderBatch(kernels, states[k].kernel.processOp) &&
              dcdawFirstOrderSteady(states[k].stateBlock);
  }
  if (!batch) {
    processPerChannel();
    return 1;
  }
  CModFilterIIRModule* members[dcdawBatchMaxChannels];
  members[0] = this;
  int32_t n = 1;
  uint32_t used = 1;
  // The node's modules are all of this class; the run mode of each is brought up to date
  // before it is compared.
  for (; used < count && n < dcdawBatchMaxChannels; ++used) {
    auto* other = static_cast<CModFilterIIRModule*>(list[used]);
    other->applyRunMode(other->wantedRunMode());
    if (!other->fitsBatch(*this)) break;
    members[n++] = other;
  }
  processBatch(members, n);
  return used;
}

BVK_HOT void CModFilterIIRModule::processBatch(CModFilterIIRModule* const* members, int32_t count) {
  const CDCDAWBatchKernels& kernels = dcdawBatchKernels();
  const CModFilterIIRModule& lead = *members[0];
  const int32_t length = static_cast<int32_t>(lead.blockLength);
  if (lead.runMode == runPerChannel && lead.states.count == 2 && lead.states[0].kernel.processOp == &dcdawFltHP1 &&
      lead.states[1].kernel.processOp == &dcdawFltHP1) {
    // Two high-passes in series in one pass: only the second's output is a block. (The
    // loops over the members stay loops: unrolled for four, they would take more room on
    // the block's path than the one member of a mono node needs.)
    CDCDAWSerialChannel serial[dcdawBatchMaxChannels] = {};
    double middle[dcdawBatchMaxChannels];
#pragma GCC unroll 1
    for (int32_t c = 0; c < count; ++c) {
      CModFilterIIRModule& module = *members[c];
      middle[c] = 0.0;
      serial[c] = CDCDAWSerialChannel{module.blockPool->allocBlock(module.blockLength * 8u), module.states[0].stateBlock,
                                      module.states[1].stateBlock, module.getInputBlock(0), &middle[c]};
    }
    kernels.firstOrderHP2(serial, count, length);
#pragma GCC unroll 1
    for (int32_t c = 0; c < count; ++c) {
      CModFilterIIRModule& module = *members[c];
      if (length >= 1) {
        if (!(std::fabs(middle[c]) <= outputBound)) module.holdSection(0, middle[c]);
        if (!(std::fabs(serial[c].out[length - 1]) <= outputBound)) module.holdSection(1, serial[c].out[length - 1]);
      }
      module.outputs[0].block = serial[c].out;
    }
    return;
  }
  processBatchSections(members, count);
}

BVK_APART void CModFilterIIRModule::processBatchSections(CModFilterIIRModule* const* members, int32_t count) {
  const CDCDAWBatchKernels& kernels = dcdawBatchKernels();
  const CModFilterIIRModule& lead = *members[0];
  const int32_t length = static_cast<int32_t>(lead.blockLength);
  CDCDAWBatchChannel channels[dcdawBatchMaxChannels];
  double* previous[dcdawBatchMaxChannels];
  for (int32_t c = 0; c < count; ++c) previous[c] = const_cast<double*>(members[c]->getInputBlock(0));
  for (int32_t k = 0; k < lead.states.count; ++k) {
    const CDCDAWOp* op = lead.states[k].kernel.processOp;
    DCDAWBatchFn fn;
    if (lead.runMode == runPerChannel) {
      fn = firstOrderBatch(kernels, op);
    } else {
      const int32_t m = halfBandPairs(op) - 1;
      fn = lead.runMode == runUp       ? kernels.halfBandUp[m]
           : lead.runMode == runDownEven ? kernels.halfBandDownEven[m]
                                         : kernels.halfBandDownOdd[m];
    }
    for (int32_t c = 0; c < count; ++c) {
      CModFilterIIRModule& module = *members[c];
      channels[c].out = module.blockPool->allocBlock(module.blockLength * 8u);
      channels[c].state = module.states[k].stateBlock;
      channels[c].in = previous[c];
    }
    fn(channels, count, length);
    for (int32_t c = 0; c < count; ++c) {
      if (length >= 1) members[c]->holdSection(k, channels[c].out[length - 1]);
      if (k >= 1) CAudioBlock::release(previous[c]);
      previous[c] = channels[c].out;
    }
  }
  for (int32_t c = 0; c < count; ++c) members[c]->outputs[0].block = previous[c];
}

void CModFilterIIRModule::holdSection(int32_t k, double last) {
  if (!(std::fabs(last) <= outputBound) && k < design.sections.count) initState(states[k], *design.sections[k]);
}

void CModFilterIIRModule::processPerChannel() {
  double* in = const_cast<double*>(getInputBlock(0));
  if (states.count == 0) {
    passOutputBlock(0, in);
    return;
  }
  double* previous = in;
  for (int32_t k = 0; k < states.count; ++k) {
    double* out = blockPool->allocBlock(blockLength * 8u);
    double* blocks[3] = {out, states[k].stateBlock, previous};
    callKernel(states[k].kernel.processOp, static_cast<int32_t>(blockLength), nullptr, blocks, 3);
    if (blockLength >= 1) holdSection(k, out[blockLength - 1]);
    if (k >= 1) CAudioBlock::release(previous);
    previous = out;
  }
  outputs[0].block = previous;
}

void CModFilterIIRModule::callKernel(const CDCDAWOp* op, int32_t count, const double* rate, double* const* blocks,
                                     uint32_t blockCount) {
  CDCDAWContext* context = getContext();
  CDCDAWCall local;
  CDCDAWCall* call = context ? context->takeCall() : nullptr;
  if (!call) call = &local;  // no record to be had: one on the stack serves as well
  call->op = op;
  call->count = count;
  if (rate) call->sampleRate = *rate;
  for (uint32_t i = 0; i < blockCount; ++i) {
    CAudioBlock::addRef(blocks[i]);
    call->handles[i] = call->args[i] = blocks[i];
  }
  op->function(call);
  if (uint8_t** pair = call->notify) {
    if (pair[0]) *pair[0] = 1;
    if (pair[1]) *pair[1] = 1;
    call->notify = nullptr;
  }
  const uint32_t releases = op->blockArgCount < blockCount ? op->blockArgCount : blockCount;
  for (uint32_t i = 0; i < releases; ++i) CAudioBlock::releaseRef(&call->handles[i]);
  for (uint32_t i = 0; i < CDCDAWCall::maxBlocks; ++i) call->handles[i] = call->args[i] = nullptr;
  if (call != &local) context->giveCall(call);
}

}  // namespace bvk
