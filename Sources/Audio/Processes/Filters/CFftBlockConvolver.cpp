#include "Audio/Processes/Filters/CFftBlockConvolver.h"

#include <climits>
#include <cstring>
#include <mutex>

#include "Audio/Blocks/CAudioBlock.h"
#include "Core/System/CError.h"
#include "Core/Text/CString.h"
#include "FFT/DspCpu.h"
#include "FFT/FftDispatch.h"
#include "FFT/FftProducts.h"
#include "Platform/CMemPool.h"

namespace bvk {

// ---------------------------------------------------------------------------------------
// Plan pool: one free list per processor variant and order. The variant never changes
// once the application has started, so in the product this is one list per order.

namespace {

constexpr int32_t kPlanOrders = 31;

struct CFftPlanPool {
  CFftPlan* heads[dspVariantCount][kPlanOrders] = {};
  int32_t created = 0;
};

CFftPlanPool gPlanPool;

std::recursive_mutex& planMutex() {
  static std::recursive_mutex mutex;
  return mutex;
}

}  // namespace

CError* CFftPlan::init(int32_t o) {
  order = uint32_t(o);
  size = 1u << o;
  invSize = 1.0 / double(size);
  variant = dspCurrentVariant();
  int32_t specSize = 0, initSize = 0, workSize = 0;
  DspStatus st = fftRealGetSize(o, FftFlagNoScale, 1, &specSize, &initSize, &workSize);
  if (st < 0)
    return BVK_ERR(nullptr,
                   "@bvkstr_CFftPlan_init_GetSize The sizes of the real transform of order %1 are not "
                   "available (status %2).",
                   decimalText(o), decimalText(st));
  specMemory = static_cast<uint8_t*>(dspMalloc(specSize));
  work = workSize > 0 ? static_cast<uint8_t*>(dspMalloc(workSize)) : nullptr;
  uint8_t* initBuffer = initSize > 0 ? static_cast<uint8_t*>(dspMalloc(initSize)) : nullptr;
  if (!specMemory || (workSize > 0 && !work) || (initSize > 0 && !initBuffer)) {
    dspFree(initBuffer);
    freeMemory();
    return BVK_ERR(nullptr,
                   "@bvkstr_CFftPlan_init_Memory No memory for the real transform of order %1 (%2 "
                   "bytes).",
                   decimalText(o), decimalText(int64_t(specSize) + workSize + initSize));
  }
  st = fftRealInit(&spec, o, FftFlagNoScale, 1, specMemory, initBuffer);
  dspFree(initBuffer);
  if (st < 0 || !spec) {
    freeMemory();
    return BVK_ERR(nullptr,
                   "@bvkstr_CFftPlan_init_Init The real transform of order %1 could not be set up "
                   "(status %2).",
                   decimalText(o), decimalText(st));
  }
  return nullptr;
}

void CFftPlan::freeMemory() {
  dspFree(specMemory);
  dspFree(work);
  specMemory = nullptr;
  work = nullptr;
  spec = nullptr;
}

CFftPlan* CFftPlan::acquire(int32_t order, CError** error) {
  if (order < 0 || order >= kPlanOrders) {
    *error = BVK_ERR(nullptr, "@bvkstr_CFftPlan_acquire_Order No real transform of order %1.",
                     decimalText(order));
    return nullptr;
  }
  std::lock_guard<std::recursive_mutex> lock(planMutex());
  CFftPlan*& head = gPlanPool.heads[dspCurrentVariant()][order];
  if (CFftPlan* plan = head) {
    head = plan->next;
    plan->next = nullptr;
    return plan;
  }
  CFftPlan* plan = memNew<CFftPlan>();
  if (!plan) {
    *error = BVK_ERR(nullptr, "@bvkstr_CFftPlan_acquire_Memory No memory for a transform plan.");
    return nullptr;
  }
  if (CError* err = plan->init(order)) {
    memDelete(plan);
    *error = BVK_PASS(err);
    return nullptr;
  }
  ++gPlanPool.created;
  return plan;
}

void CFftPlan::release(CFftPlan* plan) {
  if (!plan) return;
  std::lock_guard<std::recursive_mutex> lock(planMutex());
  CFftPlan*& head = gPlanPool.heads[plan->variant][plan->order];
  plan->next = head;
  head = plan;
}

int32_t CFftPlan::createdCount() {
  std::lock_guard<std::recursive_mutex> lock(planMutex());
  return gPlanPool.created;
}

void CFftPlan::freeAll() {
  std::lock_guard<std::recursive_mutex> lock(planMutex());
  for (auto& variantHeads : gPlanPool.heads)
    for (CFftPlan*& head : variantHeads)
      while (CFftPlan* plan = head) {
        head = plan->next;
        plan->freeMemory();
        memDelete(plan);
        --gPlanPool.created;
      }
}

// ---------------------------------------------------------------------------------------

void CFftNodeList::pushBack(CFftSpectrumNode* node) {
  node->next = nullptr;
  if (tail)
    tail->next = node;
  else
    head = node;
  tail = node;
}

void CFftNodeList::pushFront(CFftSpectrumNode* node) {
  node->next = head;
  head = node;
  if (!tail) tail = node;
}

CFftSpectrumNode* CFftNodeList::popFront() {
  CFftSpectrumNode* node = head;
  if (node) {
    head = node->next;
    if (!head) tail = nullptr;
    node->next = nullptr;
  }
  return node;
}

// ---------------------------------------------------------------------------------------
// Stage

namespace {

// A block of at least `doubles` values: the one in *slot when it is large enough,
// otherwise a new one (the old one is given up). False when none was obtained.
bool ensureBlock(CAudioBlockPool* pool, double** slot, int32_t doubles) {
  const uint32_t bytes = uint32_t(doubles) * 8u;
  if (*slot && CAudioBlock::getCapacity(*slot) >= bytes) return true;
  CAudioBlock::releaseRef(slot);
  *slot = pool->allocBlock(bytes);
  return *slot != nullptr;
}

[[nodiscard]] CError* blockError(int32_t doubles, int32_t blockSize) {
  return BVK_ERR(nullptr,
                 "@bvkstr_CFftConvolverStage_init_Block No audio block of %1 bytes for a convolver "
                 "stage of %2 samples.",
                 decimalText(int64_t(doubles) * 8), decimalText(blockSize));
}

}  // namespace

CFftSpectrumNode* CFftConvolverStage::takeNode() {
  const int32_t doubles = 2 * m_blockSize;
  CFftSpectrumNode* node = m_free.popFront();
  if (!node) {
    node = memNew<CFftSpectrumNode>();
    if (!node) return nullptr;
  }
  if (!ensureBlock(m_pool, &node->buffer, doubles)) {
    memDelete(node);
    return nullptr;
  }
  return node;
}

void CFftConvolverStage::freeNode(CFftSpectrumNode* node) {
  CAudioBlock::releaseRef(&node->buffer);
  memDelete(node);
}

void CFftConvolverStage::freeList(CFftNodeList& list) {
  while (CFftSpectrumNode* node = list.popFront()) freeNode(node);
}

CError* CFftConvolverStage::init(CAudioBlockPool* pool, int32_t order, int32_t partitions, bool firstStage,
                                 const double** kernel, int32_t* remaining) {
  if (!pool || order < 1 || order > 27 || partitions < 1) {
    release();
    return BVK_ERR(nullptr,
                   "@bvkstr_CFftConvolverStage_init_Args A convolver stage of order %1 with %2 "
                   "partitions cannot be built.",
                   decimalText(order), decimalText(partitions));
  }
  // Nodes of an earlier build become spares.
  while (CFftSpectrumNode* node = m_partitionList.popFront()) m_free.pushFront(node);
  while (CFftSpectrumNode* node = m_inputs.popFront()) m_free.pushFront(node);

  m_pool = pool;
  m_order = order;
  m_blockSize = 1 << order;
  m_partitionCount = partitions;
  m_firstStage = firstStage ? 1 : 0;
  m_failedStatus = 0;
  const int32_t B = m_blockSize;
  const int32_t K = partitions;

  if (m_plan && m_plan->order != uint32_t(order + 1)) {
    CFftPlan::release(m_plan);
    m_plan = nullptr;
  }
  if (!m_plan) {
    CError* err = nullptr;
    m_plan = CFftPlan::acquire(order + 1, &err);
    if (!m_plan) {
      release();
      return BVK_PASS(err);
    }
  }
  if (!ensureBlock(pool, &m_transform, 2 * B)) {
    release();
    return blockError(2 * B, B);
  }
  if (m_current ? !ensureBlock(pool, &m_current->buffer, 2 * B) : !(m_current = takeNode())) {
    release();
    return blockError(2 * B, B);
  }
  if (!m_operands.resizeDiscard(3 * K) || !m_operands.resize(3 * K) || !m_dcLater.resizeDiscard(K) ||
      !m_dcLater.resize(K)) {
    release();
    return BVK_ERR(nullptr, "@bvkstr_CFftConvolverStage_init_Operands No memory for the operand table of %1 "
                   "partitions.", decimalText(K));
  }

  m_dcSum = 0.0;
  const double scale = m_plan->invSize;
  for (int32_t k = 0; k < partitions; ++k) {
    CFftSpectrumNode* h = takeNode();
    if (!h) {
      release();
      return blockError(2 * B, B);
    }
    m_partitionList.pushBack(h);
    double* buf = h->buffer;
    const int32_t taps = *remaining <= 0 ? 0 : (*remaining < B ? *remaining : B);
    const double* src = *kernel;
    for (int32_t i = 0; i < taps; ++i) buf[i] = src[i] * scale;
    std::memset(buf + taps, 0, size_t(2 * B - taps) * sizeof(double));
    *kernel += taps;
    *remaining -= taps;
    const DspStatus st = fftRealForward(buf, buf, m_plan->spec, m_plan->work);
    if (st < 0) {
      release();
      return BVK_ERR(nullptr,
                     "@bvkstr_CFftConvolverStage_init_Transform The transform of a kernel partition "
                     "failed (block %1, status %2).",
                     decimalText(B), decimalText(st));
    }
    m_dcSum += buf[0];
    m_operands[3 * K - 1 - k] = buf + 2;
    CFftSpectrumNode* x = takeNode();
    if (!x) {
      release();
      return blockError(2 * B, B);
    }
    m_inputs.pushBack(x);
    m_operands[k] = m_operands[k + K] = x->buffer + 2;
  }
  // The DC sums of the later partitions, in the order the terms are taken off.
  double later = m_dcSum;
  int32_t j = 0;
  for (CFftSpectrumNode* h = m_partitionList.head; h; h = h->next, ++j) {
    later -= h->buffer[0];
    m_dcLater[j] = later;
  }
  // Every buffer is written once here, so that the pages of fresh memory are mapped at
  // set-up and not by the first block boundary on the audio thread (at the first block
  // of a stage of 65,536 samples, megabytes of them at once).
  for (CFftSpectrumNode* x = m_inputs.head; x; x = x->next) std::memset(x->buffer, 0, size_t(2 * B) * sizeof(double));
  std::memset(m_current->buffer, 0, size_t(2 * B) * sizeof(double));
  std::memset(m_transform, 0, size_t(2 * B) * sizeof(double));
  m_primePending = 1;
  return nullptr;
}

void CFftConvolverStage::prime(double value) {
  if (!m_plan || !m_current) return;
  const int32_t B = m_blockSize;
  m_primeInput = value / m_plan->invSize;
  m_primeOutput = m_primeInput * m_dcSum;
  m_spectraSincePrime = 0;
  m_newest = m_partitionCount - 1;
  m_remaining = B;
  for (int32_t i = 0; i < B; ++i) m_transform[B + i] = value;
  double* out = m_current->buffer;
  for (int32_t i = 0; i < B; ++i) out[i] = m_primeOutput;
  m_primePending = 0;
}

// The output spectrum of the coming block: the sum over the last `terms` input spectra,
// the oldest (times partition terms - 1) first. DC and Nyquist values are real and taken
// here; the complex bins go to the library's sum of products. While the ring still
// holds fewer than K spectra since priming, the DC terms of the blocks before the start
// follow the first term.
void CFftConvolverStage::sumSpectra(int32_t terms, int32_t newest) {
  const int32_t K = m_partitionCount;
  const double* const* x = &m_operands[K + newest + 1 - terms];
  const double* const* h = &m_operands[3 * K - terms];
  double* y = m_current->buffer;
  double dc = x[0][-2] * h[0][-2];
  double nyquist = x[0][-1] * h[0][-1];
  if (terms < K) dc += m_primeInput * m_dcLater[terms - 1];
  for (int32_t j = 1; j < terms; ++j) {
    dc += h[j][-2] * x[j][-2];
    nyquist += h[j][-1] * x[j][-1];
  }
  y[0] = dc;
  y[1] = nyquist;
  fftSumProducts(x, h, y + 2, terms, m_blockSize - 1);
}

bool CFftConvolverStage::completeBlock() {
  const FftRealSpec* spec = m_plan->spec;
  uint8_t* work = m_plan->work;
  const int32_t K = m_partitionCount;
  const int32_t B = m_blockSize;
  const int32_t slot = m_newest + 1 == K ? 0 : m_newest + 1;
  double* spectrum = const_cast<double*>(m_operands[slot]) - 2;
  DspStatus st = fftRealForward(m_transform, spectrum, spec, work);
  if (st < 0) {
    m_failedStatus = st;
    return false;
  }
  std::memcpy(m_transform + B, m_transform, size_t(B) * sizeof(double));
  m_newest = slot;
  if (m_spectraSincePrime < K) ++m_spectraSincePrime;
  sumSpectra(m_spectraSincePrime, slot);
  st = fftRealInverse(m_current->buffer, m_current->buffer, spec, work);
  if (st < 0) {
    m_failedStatus = st;
    return false;
  }
  return true;
}

bool CFftConvolverStage::process(const double* input, double* output, int32_t n) {
  if (!m_plan || !m_current) return false;
  if (m_primePending) prime(input[0]);
  const int32_t B = m_blockSize;
  while (n > 0) {
    const int32_t chunk = n < m_remaining ? n : m_remaining;
    const int32_t pos = B - m_remaining;
    const size_t bytes = size_t(chunk) * sizeof(double);
    std::memcpy(m_transform + pos, input, bytes);
    const double* src = m_current->buffer + pos;
    if (m_firstStage) {
      std::memcpy(output, src, bytes);
    } else {
      for (int32_t i = 0; i < chunk; ++i) output[i] += src[i];
    }
    if (chunk == m_remaining) {
      if (!completeBlock()) return false;
      m_remaining = B;
    } else {
      m_remaining -= chunk;
    }
    input += chunk;
    output += chunk;
    n -= chunk;
  }
  return true;
}

void CFftConvolverStage::release() {
  if (m_current) {
    freeNode(m_current);
    m_current = nullptr;
  }
  freeList(m_free);
  freeList(m_partitionList);
  freeList(m_inputs);
  CAudioBlock::releaseRef(&m_transform);
  m_transform = nullptr;
  m_operands.resizeDiscard(0);
  m_dcLater.resizeDiscard(0);
  CFftPlan::release(m_plan);
  m_plan = nullptr;
  m_partitionCount = 0;
  m_primePending = 0;
}

// ---------------------------------------------------------------------------------------
// Partition search

namespace {

constexpr int32_t kLevels = 11;      // blocks of 16 to 16,384: the reference model
constexpr int32_t kWideLevels = 13;  // blocks of 16 to 65,536: the chains the convolver builds

// Relative cost per output sample of a stage (its transforms) and of each partition
// (its spectrum product), by level. Levels 11 and 12 extend the reference model with
// the transforms of 64 Ki and 128 Ki points and the products of spectra that no longer
// stay in the second-level cache.
constexpr double kStageCost[kWideLevels] = {0.00024855,  0.000220029, 0.000214842, 0.000269852, 0.000291851,
                                            0.000307456, 0.000388251, 0.000484103, 0.000509724, 0.000617706,
                                            0.000698987, 0.000780,    0.000880};
constexpr double kPartitionCost[kWideLevels] = {7.8898e-05, 6.8457e-05, 6.4779e-05, 6.684e-05, 6.5163e-05,
                                                6.3092e-05, 4.6687e-05, 5.0455e-05, 5.2838e-05, 5.5967e-05,
                                                7.1091e-05, 7.5e-05,    8.5e-05};

struct ChainSearch {
  explicit ChainSearch(int32_t top) : topLevel(top) {}

  const int32_t topLevel;  // the last level, which takes whatever remains
  CFftBlockConvolver::Link path[kWideLevels];
  CFftBlockConvolver::Link best[kWideLevels];
  int32_t bestLength = 0;
  double bestCost = 1e10;

  void record(int32_t depth, double total) {
    if (total < bestCost) {
      bestCost = total;
      bestLength = depth + 1;
      std::memcpy(best, path, sizeof(path[0]) * size_t(bestLength));
    }
  }

  // path[0..depth-1] is fixed; a stage of `level` starts here with `rem` taps left.
  void run(int32_t depth, int32_t level, uint64_t rem, double cost) {
    path[depth].level = level;
    cost += kStageCost[level];
    const uint64_t B = uint64_t(16) << level;
    const uint64_t rest = (rem + B - 1) / B;
    if (level == topLevel) {
      path[depth].partitions = int32_t(rest);
      record(depth, cost + double(rest) * kPartitionCost[level]);
      return;
    }
    for (int32_t next = level + 1; next <= topLevel; ++next) {
      const uint64_t c = (uint64_t(1) << (next - level)) - 1;
      if (c * B < rem) {
        path[depth].partitions = int32_t(c);
        run(depth + 1, next, rem - c * B, cost + double(c) * kPartitionCost[level]);
      } else {
        path[depth].partitions = int32_t(rest);
        record(depth, cost + double(rest) * kPartitionCost[level]);
      }
    }
  }
};

// ceil(log2(v)) for v >= 2.
int32_t ceilLog2(uint32_t v) { return 32 - __builtin_clz(v - 1); }

}  // namespace

namespace {

int32_t searchLevels(uint32_t firstBlockSize, uint32_t length, int32_t topLevel, CFftBlockConvolver::Link* chain) {
  if (length == 0 || firstBlockSize < 9 || firstBlockSize > (1u << CFftBlockConvolver::maxBlockExponent)) return 0;
  ChainSearch s(topLevel);
  s.run(0, ceilLog2(firstBlockSize) - CFftBlockConvolver::minBlockExponent, length, 0.0);
  std::memcpy(chain, s.best, sizeof(CFftBlockConvolver::Link) * size_t(s.bestLength));
  return s.bestLength;
}

}  // namespace

int32_t CFftBlockConvolver::searchChain(uint32_t firstBlockSize, uint32_t length, Link* chain) {
  return searchLevels(firstBlockSize, length, kLevels - 1, chain);
}

int32_t CFftBlockConvolver::planChain(uint32_t firstBlockSize, uint32_t length, Link* chain) {
  return searchLevels(firstBlockSize, length, kWideLevels - 1, chain);
}

int32_t CFftBlockConvolver::clampBlockExponent(int32_t exponent, CError** note) {
  const int32_t e = exponent < minBlockExponent ? minBlockExponent
                                                : (exponent > maxBlockExponent ? maxBlockExponent : exponent);
  if (e != exponent && note)
    *note = BVK_ERR(nullptr,
                    "@bvkstr_CFftBlockConvolver_clampBlockExponent_Range The block size exponent %1 "
                    "lies outside %2 to %3; %4 is used.",
                    decimalText(exponent), decimalText(minBlockExponent), decimalText(maxBlockExponent),
                    decimalText(e));
  return e;
}

// ---------------------------------------------------------------------------------------
// Convolver

CError* CFftBlockConvolver::fail(CError* err) {
  release();
  m_failedStatus = dspStsMemAllocErr;
  m_failureTaken = 1;
  return err;
}

CError* CFftBlockConvolver::init(CAudioBlockPool* pool, uint32_t firstBlockSize, const double* kernel,
                                 uint32_t length) {
  release();
  if (length == 0) return nullptr;
  if (firstBlockSize < 9 || firstBlockSize > (1u << maxBlockExponent))
    return fail(BVK_ERR(nullptr,
                        "@bvkstr_CFftBlockConvolver_init_BlockSize The first block size %1 lies outside 9 "
                        "to 16384.",
                        decimalText(firstBlockSize)));
  if (!pool || !kernel || length > uint32_t(INT32_MAX))
    return fail(BVK_ERR(nullptr, "@bvkstr_CFftBlockConvolver_init_Kernel A kernel of %1 taps cannot be convolved.",
                        decimalText(length)));
  Link chain[kWideLevels];
  const int32_t links = planChain(firstBlockSize, length, chain);
  if (!m_stages.reserve(links))
    return fail(BVK_ERR(nullptr, "@bvkstr_CFftBlockConvolver_init_Memory No memory for %1 convolver stages.",
                        decimalText(links)));
  const double* cursor = kernel;
  int32_t remaining = int32_t(length);
  for (int32_t i = 0; i < links; ++i) {
    CFftConvolverStage* stage = memNew<CFftConvolverStage>();
    if (!stage)
      return fail(BVK_ERR(nullptr, "@bvkstr_CFftBlockConvolver_init_Memory No memory for %1 convolver stages.",
                          decimalText(links)));
    m_stages.append(stage);
    if (CError* err = stage->init(pool, chain[i].level + minBlockExponent, chain[i].partitions, i == 0,
                                  &cursor, &remaining))
      return fail(BVK_PASS(err));
  }
  return nullptr;
}

bool CFftBlockConvolver::process(const double* input, double* output, int32_t n) {
  if (n < 1) return m_failedStatus == 0;
  if (m_failedStatus == 0) {
    for (int32_t i = 0; i < m_stages.count; ++i) {
      CFftConvolverStage* s = m_stages[i];
      if (!s->process(input, output, n)) {
        m_failedStatus = s->failedStatus() ? s->failedStatus() : dspStsContextErr;
        m_failedBlockSize = s->blockSize();
        break;
      }
    }
    if (m_failedStatus == 0) return true;
  }
  std::memmove(output, input, size_t(n) * sizeof(double));
  return false;
}

void CFftBlockConvolver::reset() {
  for (int32_t i = 0; i < m_stages.count; ++i) m_stages[i]->setPrimePending();
}

void CFftBlockConvolver::release() {
  for (int32_t i = m_stages.count; i-- > 0;) memDelete(m_stages[i]);
  m_stages.resizeDiscard(0);
  m_failedStatus = 0;
  m_failedBlockSize = 0;
  m_failureTaken = 0;
}

CError* CFftBlockConvolver::takeFailure() {
  if (m_failedStatus == 0 || m_failureTaken) return nullptr;
  m_failureTaken = 1;
  return BVK_ERR(nullptr,
                 "@bvkstr_CFftBlockConvolver_process_Failed An FFT operation of the convolver stage of %1 "
                 "samples failed (status %2); the input passes through.",
                 decimalText(m_failedBlockSize), decimalText(m_failedStatus));
}

}  // namespace bvk
