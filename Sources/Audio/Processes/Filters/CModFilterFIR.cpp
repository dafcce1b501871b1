#include "Audio/Processes/Filters/CModFilterFIR.h"

#include <climits>
#include <cmath>
#include <cstring>

#include "Audio/Blocks/CAudioBlock.h"
#include "Audio/Filters/CAudioFilterGenArray.h"
#include "Audio/Filters/CDCDAWContext.h"
#include "Audio/Filters/DCDAWBatch.h"
#include "Audio/Params/CAudioParamStorage.h"
#include "Audio/Processes/Filters/CFftBlockConvolver.h"
#include "Core/Objects/CObject.h"
#include "Core/System/CError.h"
#include "Platform/CMemPool.h"

namespace bvk {

namespace {

const char* const pointNames[3] = {"points", "points2", "points3"};
const char* const elementCountNames[3] = {"element-count", "element-count2", "element-count3"};
const char* const fixedNames[CModFilterFIRModule::fixedParamCount] = {"count", "index", "latency", "fixsr"};

bool isFixedName(const CString& name) {
  for (const char* fixed : fixedNames)
    if (name.equals(fixed)) return true;
  return false;
}

// A designed section that carries plain FIR taps: no kernel entry and no feedback part.
bool isFirSection(const CAudioFilterSection& section) { return !section.kernel && section.b.count == 0; }

}  // namespace

// ---- direct filter of a short kernel ---------------------------------------------------

void CFirPolyFilter::init(CAudioBlockPool* pool, const double* h, int32_t count, uint8_t newForm) {
  release();
  form = newForm;
  length = count;
  evenTaps = (count + 1) / 2;
  oddTaps = count / 2;
  history = form == formFull ? count : evenTaps;
  taps = pool->allocBlock(static_cast<uint32_t>(count > 0 ? count : 1) * 8u);
  if (form == formFull) {
    for (int32_t i = 0; i < count; ++i) taps[i] = h[i];
  } else {
    for (int32_t i = 0; i < evenTaps; ++i) taps[i] = h[2 * i];
    for (int32_t i = 0; i < oddTaps; ++i) taps[evenTaps + i] = h[2 * i + 1];
  }
  past = pool->allocBlock(static_cast<uint32_t>(2 * history + 1) * 8u);
  primePending = 1;
}

void CFirPolyFilter::release() {
  CAudioBlock::releaseRef(&taps);
  CAudioBlock::releaseRef(&past);
  length = 0;
}

void CFirPolyFilter::process(CAudioBlockPool* pool, const double* input, double* output, int32_t n) {
  if (n < 1) return;
  const DSPFirFn sum = dcdawBatchKernels().firSum;
  const int32_t q = history;
  if (primePending) {
    primePending = 0;
    for (int32_t i = 0; i < 2 * q; ++i) past[i] = input[0];
  }
  if (form == formFull) {
    double* buf = pool->allocBlock(static_cast<uint32_t>(q + n) * 8u);
    std::memcpy(buf, past, static_cast<size_t>(q) * sizeof(double));
    std::memcpy(buf + q, input, static_cast<size_t>(n) * sizeof(double));
    sum(output, 1, buf + q, taps, length, n, false);
    std::memcpy(past, buf + n, static_cast<size_t>(q) * sizeof(double));
    CAudioBlock::release(buf);
    return;
  }
  // The two phases of the input, each after its kept samples.
  const int32_t m = n >> 1;
  double* even = pool->allocBlock(static_cast<uint32_t>(2 * (q + m)) * 8u);
  double* odd = even + q + m;
  // After an interpolator the odd samples are its zeros: only the even phase is read.
  const bool up = form == formUp;
  std::memcpy(even, past, static_cast<size_t>(q) * sizeof(double));
  if (up) {
    for (int32_t k = 0; k < m; ++k) even[q + k] = input[2 * k];
  } else {
    std::memcpy(odd, past + q, static_cast<size_t>(q) * sizeof(double));
    for (int32_t k = 0; k < m; ++k) {
      even[q + k] = input[2 * k];
      odd[q + k] = input[2 * k + 1];
    }
  }
  // Both sums of the form in one pass (each in firSum's order, so the same bits as two).
  const DSPFirPairFn pair = dcdawBatchKernels().firPair;
  const double* he = taps;
  const double* ho = taps + evenTaps;
  if (up) {
    // y[2k] sums the even taps over the even input samples, y[2k + 1] the odd taps.
    pair(output, even + q, he, evenTaps, even + q, ho, oddTaps, m, true, 0);
  } else if (form == formDownEven) {
    // y[2k] = even taps over x[2k − 2i] + odd taps over x[2k − 1 − 2i]; y[2k + 1] = 0.
    pair(output, even + q, he, evenTaps, odd + q - 1, ho, oddTaps, m, false, 0);
  } else {
    // y[2k + 1] = even taps over x[2k + 1 − 2i] + odd taps over x[2k − 2i]; y[2k] = 0.
    pair(output, odd + q, he, evenTaps, even + q, ho, oddTaps, m, false, 1);
  }
  // The chain feeds even lengths; an odd one leaves its last output sample at 0.
  if (n & 1) output[n - 1] = 0.0;
  std::memcpy(past, even + m, static_cast<size_t>(q) * sizeof(double));
  if (!up) std::memcpy(past + q, odd + m, static_cast<size_t>(q) * sizeof(double));
  CAudioBlock::release(even);
}

// ---- direct filter -------------------------------------------------------------------

void CFirDirectFilter::init(CAudioBlockPool* pool, const double* taps, int32_t count) {
  release();
  length = count > 0 ? count : 0;
  pos = length > 0 ? length - 1 : 0;
  if (length > 0) {
    coefficients = pool->allocBlock(static_cast<uint32_t>(length) * 8u);
    std::memcpy(coefficients, taps, static_cast<size_t>(length) * sizeof(double));
    delay = pool->allocBlock(static_cast<uint32_t>(length) * 16u);
  }
  primePending = 1;
}

void CFirDirectFilter::process(const double* input, double* output, int32_t n, bool add) {
  const int32_t L = length;
  if (L == 0) {
    if (!add && n > 0) std::memset(output, 0, static_cast<size_t>(n) * sizeof(double));
    return;
  }
  if (n < 1) return;
  if (primePending) {
    primePending = 0;
    for (int32_t i = 0; i < 2 * L; ++i) delay[i] = input[0];
    pos = L - 1;
  }
  const double* h = coefficients;
  for (int32_t i = 0; i < n; ++i) {
    delay[pos] = delay[pos + L] = input[i];
    const double* d = delay + pos;
    double y = 0.0;
    for (int32_t j = 0; j < L; ++j) y += h[j] * d[j];
    output[i] = add ? output[i] + y : y;
    pos = pos == 0 ? L - 1 : pos - 1;
  }
}

void CFirDirectFilter::release() {
  CAudioBlock::releaseRef(&coefficients);
  CAudioBlock::releaseRef(&delay);
  coefficients = nullptr;
  delay = nullptr;
  length = 0;
  pos = 0;
}

// ---- module: set-up ------------------------------------------------------------------

CModFilterFIRModule::~CModFilterFIRModule() {
  for (int32_t c = 0; c < convolvers.count; ++c) memDelete(convolvers[c]);
  for (int32_t c = 0; c < directFilters.count; ++c) memDelete(directFilters[c]);
  for (int32_t c = 0; c < polyFilters.count; ++c) memDelete(polyFilters[c]);
  for (int32_t c = 0; c < polyConvolvers.count; ++c) memDelete(polyConvolvers[c]);
  convolvers.clear();
  directFilters.clear();
  polyFilters.clear();
  polyConvolvers.clear();
}

void CModFilterFIRModule::regParams() { regParamSlots(fixedParams, fixedParamCount); }

CString CModFilterFIRModule::nodePath() const { return CString(hostNode ? hostNode->getParamPath() : ""); }

void CModFilterFIRModule::logError(CError* err) {
  CError::logAndDestroy(err);
}

void CModFilterFIRModule::readAttrs() {
  if (!attrsPending) return;
  attrsPending = false;
  batchKernels = dcdawBatchKernelsEnabled();
  CObject* definition = hostNode ? hostNode->getModuleDefinition() : nullptr;
  if (!definition) return;
  zeroLatency = definition->getAttrBool("is-zero-latency");
  genArray = findGenArray(definition, true, hostNode->getParamPath());
  registerGenParams(definition);
  addExtraValueNames();
}

void CModFilterFIRModule::registerGenParams(CObject* definition) {
  for (int32_t& slot : pointSlots) slot = -1;
  CPoolIntMap<CObject*> allocs;
  collectParamAllocs(definition, allocs);
  for (auto* node = allocs.first(); node; node = allocs.next(node)) {
    const CString& name = node->value->getAttrString("param-name");
    if (isFixedName(name)) continue;
    const int32_t slot = genStorages.count;
    if (!genStorages.append(nullptr) || !names.insert(name, slot)) {
      if (genStorages.count > slot) --genStorages.count;
      logError(BVK_ERR_NOTE(nullptr, nodePath(),
                            "@bvkstr_CModFilterFIRModule_readAttrs_Memory No memory for the generator value '%1'; "
                            "it is left out.",
                            name));
      continue;
    }
    for (int32_t p = 0; p < 3; ++p)
      if (name.equals(pointNames[p])) pointSlots[p] = slot;
    const int32_t id = node->key;
    if (id < paramFlags.count) paramFlags[id] = &genParamsChanged;
    hostNode->regModuleParam(id, &genStorages[slot]);
  }
}

int32_t CModFilterFIRModule::extraValueIndex(const char* name) {
  const CString key(name);
  if (const int32_t* index = names.get(key)) return *index;
  const int32_t index = genStorages.count + extraValueCount;
  if (!names.insert(key, index)) {
    logError(BVK_ERR_NOTE(nullptr, nodePath(),
                          "@bvkstr_CModFilterFIRModule_readAttrs_Memory No memory for the generator value '%1'; "
                          "it is left out.",
                          key));
    return -1;
  }
  ++extraValueCount;
  return index;
}

void CModFilterFIRModule::addExtraValueNames() {
  extraValueCount = 0;
  elementSizeIndex = -1;
  for (int32_t& index : elementCountIndexes) index = -1;
  if (pointSlots[0] < 0) {
    // Further point arrays need the first: their counts would have no place.
    for (int32_t p = 1; p < 3; ++p) {
      if (pointSlots[p] < 0) continue;
      pointSlots[p] = -1;
      logError(BVK_ERR_NOTE(nullptr, nodePath(),
                            "@bvkstr_CModFilterFIRModule_readAttrs_PointsAlone The parameter '%1' is not used as point "
                            "data without 'points'.",
                            CString(pointNames[p])));
    }
    return;
  }
  elementSizeIndex = extraValueIndex("element-size");
  for (int32_t p = 0; p < 3; ++p)
    if (pointSlots[p] >= 0) elementCountIndexes[p] = extraValueIndex(elementCountNames[p]);
}

// ---- module: filters -----------------------------------------------------------------

void CModFilterFIRModule::releaseChannel(int32_t channel) {
  if (channel < convolvers.count) {
    memDelete(convolvers[channel]);
    convolvers[channel] = nullptr;
  }
  if (channel < directFilters.count) {
    memDelete(directFilters[channel]);
    directFilters[channel] = nullptr;
  }
  if (channel < polyFilters.count) {
    memDelete(polyFilters[channel]);
    polyFilters[channel] = nullptr;
  }
  if (channel < polyConvolvers.count) {
    memDelete(polyConvolvers[channel]);
    polyConvolvers[channel] = nullptr;
  }
}

void CModFilterFIRModule::releaseFilters() {
  int32_t n = convolvers.count > directFilters.count ? convolvers.count : directFilters.count;
  if (polyFilters.count > n) n = polyFilters.count;
  if (polyConvolvers.count > n) n = polyConvolvers.count;
  for (int32_t c = 0; c < n; ++c) releaseChannel(c);
  for (int32_t c = 0; c < channelCount(); ++c) outputs[c].latency = inputLatency;
}

void CModFilterFIRModule::resizeChannels() {
  const int32_t channels = channelCount();
  for (int32_t c = channels;
       c < convolvers.count || c < directFilters.count || c < polyFilters.count || c < polyConvolvers.count; ++c)
    releaseChannel(c);
  if (convolvers.count > channels) convolvers.count = channels;
  if (directFilters.count > channels) directFilters.count = channels;
  if (polyFilters.count > channels) polyFilters.count = channels;
  if (polyConvolvers.count > channels) polyConvolvers.count = channels;
}

void CModFilterFIRModule::reset() {
  for (int32_t c = 0; c < convolvers.count; ++c)
    if (convolvers[c]) convolvers[c]->reset();
  for (int32_t c = 0; c < directFilters.count; ++c)
    if (directFilters[c]) directFilters[c]->reset();
  for (int32_t c = 0; c < polyFilters.count; ++c)
    if (polyFilters[c]) polyFilters[c]->reset();
  for (int32_t c = 0; c < polyConvolvers.count; ++c)
    if (polyConvolvers[c]) polyConvolvers[c]->reset();
}

void CModFilterFIRModule::updateParams() {
  const bool configuration = layoutChanged;
  if (configuration) {
    resizeChannels();
    reset();
  }
  const bool hasChannel = channelCount() > 0;
  const uint32_t before = hasChannel ? outputs[0].latency : 0;
  rebuild();
  // A new latency outside a layout change: the node takes it over.
  if (!configuration && hasChannel && outputs[0].latency != before && hostNode) hostNode->outputsChanged = true;
}

bool CModFilterFIRModule::gatherPoints(const double*& pointData) {
  pointData = nullptr;
  const double* first = nullptr;
  int64_t total = 0;  // doubles gathered so far
  int32_t order = 0;
  for (int32_t p = 0; p < 3; ++p) {
    if (pointSlots[p] < 0) continue;
    const CAudioParamStorage* storage = genStorages[pointSlots[p]];
    const int32_t group = storage->singleGroup ? 0 : static_cast<int32_t>(groupIndex);
    const double* values = storage->getGroupValues(group);
    int32_t n = values ? storage->getElementCount(group) : 0;
    if (n < 0) n = 0;
    const int32_t elementSize = storage->elementSize;
    const int64_t doubles = static_cast<int64_t>(n) * elementSize;
    if (order == 0) {
      if (elementSizeIndex >= 0) designValues[elementSizeIndex] = elementSize;
      first = values;
      pointData = doubles > 0 ? values : nullptr;
    } else {
      // Later arrays: one buffer holding the arrays one after another, each with the
      // values it has.
      if (total + doubles > INT32_MAX || !pointBuffer.resize(static_cast<int32_t>(total + doubles))) return false;
      if (order == 1 && total > 0) std::memcpy(pointBuffer.data, first, static_cast<size_t>(total) * sizeof(double));
      if (doubles > 0) std::memcpy(pointBuffer.data + total, values, static_cast<size_t>(doubles) * sizeof(double));
      pointData = total + doubles > 0 ? pointBuffer.data : nullptr;
    }
    if (elementCountIndexes[p] >= 0) designValues[elementCountIndexes[p]] = n;
    total += doubles;
    ++order;
  }
  return true;
}

void CModFilterFIRModule::rebuild() {
  releaseFilters();
  if (!genArray) return;
  for (const CAudioParamStorage* storage : genStorages)
    if (!storage || !storage->formatValid) return;

  const int32_t valueCount = genStorages.count + extraValueCount;
  const double* pointData = nullptr;
  if (!designValues.resize(valueCount) || !gatherPoints(pointData)) {
    logError(BVK_ERR_NOTE(nullptr, nodePath(),
                          "@bvkstr_CModFilterFIRModule_rebuild_Values No memory for the values of the filter "
                          "design; the audio passes through."));
    return;
  }
  const CAudioFilterGenValues values{valueCount, designValues.data};
  const CAudioFilterGenParams params{&names, &values, const_cast<double*>(pointData)};
  CDCDAWContext* context = static_cast<CDCDAWContext*>(environment);
  design.clear();
  const int32_t count = readParamInt(fixedParams[paramCount], 1);
  for (int32_t k = 0; k < count; ++k) {
    const uint32_t offset = static_cast<uint32_t>(k);
    const CAudioFilterGen* generator = genArray->getGen(readParamInt(fixedParams[paramIndex], 0, offset));
    if (!generator) continue;
    for (int32_t i = 0; i < genStorages.count; ++i)
      designValues[i] =
          genStorages[i]->getValue(static_cast<int32_t>(groupIndex), static_cast<int32_t>(elementIndex + offset), 0.0);
    const double rate = readParam(fixedParams[paramFixSr], 0.0, offset) >= 0.5 ? fixedSampleRate : sampleRate;
    generator->design(design, params, context, rate);
  }

  const CAudioFilterSection* kernel = nullptr;
  int32_t kernels = 0;
  for (const CAudioFilterSection* section : design.sections)
    if (isFirSection(*section)) {
      kernel = section;
      ++kernels;
    }
  if (kernels > 1)
    CAudioModuleHost::logWithPath("FIR filter combining was not implemented yet!",
                                  hostNode ? hostNode->getParamPath() : "");
  if (kernels != 1 || kernel->a.count == 0) {
    design.clear();  // nothing to run: the input passes through
    return;
  }

  const int32_t length = kernel->a.count;
  // The short filters of an oversampling chain run direct, in their polyphase form.
  const uint8_t role = hostNode ? hostNode->getPolyphaseRole() : 0;
  if (batchKernels && length <= polyTapLimit && role != CAudioProcessBase::polyphaseNone) {
    // A short kernel: direct filters, no block delay.
    const uint32_t latency = inputLatency + static_cast<uint32_t>(design.latency);
    for (int32_t c = 0; c < channelCount(); ++c) outputs[c].latency = latency;
    if (!buildPolyChannels(kernel->a.data, length, 0))
      for (int32_t c = 0; c < channelCount(); ++c) outputs[c].latency = inputLatency;
    design.clear();
    return;
  }
  uint32_t firstBlock = directTaps;
  int32_t directCount = 0;
  if (zeroLatency) {
    directCount = length < directTaps ? length : directTaps;
  } else {
    CError* note = nullptr;
    const int32_t exponent =
        CFftBlockConvolver::clampBlockExponent(readParamInt(fixedParams[paramLatency], defaultLatencyExponent), &note);
    if (note) logError(BVK_NOTE(note, nodePath()));
    firstBlock = 1u << exponent;
    // A long kernel of an oversampling chain: its two phases at half the rate.
    if (batchKernels && role != CAudioProcessBase::polyphaseNone &&
        exponent > CFftBlockConvolver::minBlockExponent) {
      const uint32_t latency = inputLatency + static_cast<uint32_t>(design.latency) + firstBlock;
      for (int32_t c = 0; c < channelCount(); ++c) outputs[c].latency = latency;
      if (!buildPolyChannels(kernel->a.data, length, firstBlock))
        for (int32_t c = 0; c < channelCount(); ++c) outputs[c].latency = inputLatency;
      design.clear();
      return;
    }
  }
  if (buildFilters(kernel->a.data, length, firstBlock, directCount)) {
    const uint32_t latency = inputLatency + static_cast<uint32_t>(design.latency) + (zeroLatency ? 0u : firstBlock);
    for (int32_t c = 0; c < channelCount(); ++c) outputs[c].latency = latency;
  }
  design.clear();
}

bool CModFilterFIRModule::channelListsStored(bool stored, int32_t channels) {
  if (stored) return true;
  resizeChannels();
  logError(BVK_ERR_NOTE(nullptr, nodePath(),
                        "@bvkstr_CModFilterFIRModule_rebuild_Channels No memory for the filters of %1 channels; the "
                        "audio passes through.",
                        CString::fromInt64(channels)));
  return false;
}

bool CModFilterFIRModule::buildFilters(const double* taps, int32_t length, uint32_t firstBlock, int32_t directCount) {
  const int32_t channels = channelCount();
  if (!channelListsStored(convolvers.resize(channels) && directFilters.resize(channels), channels)) return false;
  for (int32_t c = 0; c < channels; ++c) {
    CError* err = nullptr;
    CFirDirectFilter* direct = zeroLatency ? memNew<CFirDirectFilter>() : nullptr;
    CFftBlockConvolver* convolver = length > directCount ? memNew<CFftBlockConvolver>() : nullptr;
    directFilters[c] = direct;
    convolvers[c] = convolver;
    if ((zeroLatency && !direct) || (length > directCount && !convolver)) {
      err = BVK_ERR_NOTE(nullptr, nodePath(),
                         "@bvkstr_CModFilterFIRModule_rebuild_Filter No memory for the filter of channel %1; the audio "
                         "passes through.",
                         CString::fromInt64(c));
    } else {
      if (direct) direct->init(blockPool, taps, directCount);
      if (convolver) {
        err = convolver->init(blockPool, firstBlock, taps + directCount, static_cast<uint32_t>(length - directCount));
        if (err)
          err = BVK_ERR_NOTE(err, nodePath(),
                             "@bvkstr_CModFilterFIRModule_rebuild_Convolver The convolver of channel %1 could not be "
                             "built; the audio passes through.",
                             CString::fromInt64(c));
      }
    }
    if (err) {
      releaseFilters();
      logError(err);
      return false;
    }
  }
  return true;
}

uint8_t CModFilterFIRModule::wantedPolyForm(int32_t channel) const {
  const uint8_t role = hostNode ? hostNode->getPolyphaseRole() : 0;
  if (role == CAudioProcessBase::polyphaseAfterInterpolator) return CFirPolyFilter::formUp;
  if (role == CAudioProcessBase::polyphaseBeforeDecimator)
    return (outputs[channel].latency & 1u) ? CFirPolyFilter::formDownOdd : CFirPolyFilter::formDownEven;
  return CFirPolyFilter::formFull;
}

bool CModFilterFIRModule::buildPolyChannels(const double* taps, int32_t length, uint32_t firstBlock) {
  const int32_t channels = channelCount();
  const bool convolve = firstBlock > 0;
  if (!channelListsStored(convolve ? polyConvolvers.resize(channels) : polyFilters.resize(channels), channels))
    return false;
  for (int32_t c = 0; c < channels; ++c) {
    uint8_t form = wantedPolyForm(c);
    CError* err = nullptr;
    bool made;
    if (convolve) {
      auto* filter = memNew<CFirPolyConvolver>();
      polyConvolvers[c] = filter;
      made = filter != nullptr;
      if (form == CFirPolyFilter::formFull) form = CFirPolyFilter::formUp;
      if (filter) err = filter->init(blockPool, taps, length, firstBlock / 2u, form);
    } else {
      auto* filter = memNew<CFirPolyFilter>();
      polyFilters[c] = filter;
      made = filter != nullptr;
      if (filter) filter->init(blockPool, taps, length, form);
    }
    if (!made)
      err = BVK_ERR(nullptr,
                    "@bvkstr_CModFilterFIRModule_rebuild_Filter No memory for the filter of channel %1; the audio "
                    "passes through.",
                    CString::fromInt64(c));
    if (err) {
      releaseFilters();
      logError(BVK_NOTE(err, nodePath()));
      return false;
    }
  }
  return true;
}

// ---- module: audio -------------------------------------------------------------------

double* CModFilterFIRModule::process() {
  const int32_t channels = channelCount();
  const int32_t n = static_cast<int32_t>(blockLength);
  for (int32_t c = 0; c < channels; ++c) {
    double* in = const_cast<double*>(getInputBlock(static_cast<uint32_t>(c)));
    CFftBlockConvolver* convolver = c < convolvers.count ? convolvers[c] : nullptr;
    CFirDirectFilter* direct = c < directFilters.count ? directFilters[c] : nullptr;
    if (CFirPolyConvolver* pc = c < polyConvolvers.count ? polyConvolvers[c] : nullptr) {
      double* out = newOutputBlock(static_cast<uint32_t>(c));
      const uint8_t form = wantedPolyForm(c);
      if (form != CFirPolyFilter::formFull && form != pc->form && pc->taps) {
        // The node's place in the chain changed: the filter starts again in its form.
        double* h = blockPool->allocBlock(static_cast<uint32_t>(pc->length > 0 ? pc->length : 1) * 8u);
        std::memcpy(h, pc->taps, static_cast<size_t>(pc->length) * sizeof(double));
        if (CError* err = pc->init(blockPool, h, pc->length, pc->halfBlock, form)) logError(BVK_NOTE(err, nodePath()));
        CAudioBlock::release(h);
      }
      if (!pc->process(blockPool, in, out, n))
        if (CError* err = pc->takeFailure()) logError(BVK_NOTE(err, nodePath()));
      continue;
    }
    if (CFirPolyFilter* poly = c < polyFilters.count ? polyFilters[c] : nullptr) {
      double* out = newOutputBlock(static_cast<uint32_t>(c));
      // The node's place in the chain is known only once it is linked in: a change of
      // form starts the filter again.
      const uint8_t form = wantedPolyForm(c);
      if (form != poly->form) {
        const int32_t taps = poly->length;
        double* h = blockPool->allocBlock(static_cast<uint32_t>(taps > 0 ? taps : 1) * 8u);
        if (poly->form == CFirPolyFilter::formFull) {
          std::memcpy(h, poly->taps, static_cast<size_t>(taps) * sizeof(double));
        } else {
          for (int32_t i = 0; i < poly->evenTaps; ++i) h[2 * i] = poly->taps[i];
          for (int32_t i = 0; i < poly->oddTaps; ++i) h[2 * i + 1] = poly->taps[poly->evenTaps + i];
        }
        poly->init(blockPool, h, taps, form);
        CAudioBlock::release(h);
      }
      poly->process(blockPool, in, out, n);
      continue;
    }
    if (!convolver && !direct) {
      passOutputBlock(static_cast<uint32_t>(c), in);
      continue;
    }
    double* out = newOutputBlock(static_cast<uint32_t>(c));
    if (n < 1) continue;
    if (convolver && !convolver->process(in, out, n)) {
      // The convolver copied the input: it passes through from now on.
      if (CError* err = convolver->takeFailure()) logError(BVK_NOTE(err, nodePath()));
      continue;
    }
    if (direct) direct->process(in, out, n, convolver != nullptr);
  }
  return outputCount ? outputs[0].block : nullptr;
}

}  // namespace bvk
