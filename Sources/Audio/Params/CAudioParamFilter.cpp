#include "Audio/Params/CAudioParamFilter.h"

#include <algorithm>

#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamChange.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamConverter.h"
#include "Audio/Params/CAudioParamInfo.h"
#include "Audio/Params/CAudioParamRecord.h"
#include "Core/System/CError.h"
#include "Platform/CMemPool.h"

namespace bvk {

namespace {

// The group a change concerns for reading (0 for all groups).
int32_t readGroup(const CAudioParamChange& change) {
  if (change.group == CAudioParamChange::allGroups || change.group >= 0x7FFFFFFFu) return 0;
  return static_cast<int32_t>(change.group);
}

// A record with the format of the destination: its information's, else its storage's.
CAudioParamChange destinationRecord(const CAudioParamFilterEntry& dst, uint32_t group, int32_t first, int32_t count,
                                    bool truncate, void* sender, const CAudioParamRecordValues& rv) {
  return dst.info ? makeParamRecord(group, first, count, truncate, sender, *dst.info, &rv)
                  : makeParamRecord(group, first, count, truncate, sender, *dst.values, &rv);
}

}  // namespace

// ---- definitions ------------------------------------------------------------------------

CError* CAudioParamFilterDef::init() {
  const CString fullName(getFullName());
  if (CError* err = CObject::init()) return BVK_NOTE(err, fullName);
  getAttrString("src").split(',', srcNames, true, true);
  if (srcNames.count == 0)
    return CError::stamp(nullptr, BVK_SRC_LOC, fullName,
                         "@bvkstr_CAudioParamFilterDef_init_NoSrcParams No source parameters defined.");
  getAttrString("dst").split(',', dstNames, true, true);
  if (dstNames.count == 0)
    return CError::stamp(nullptr, BVK_SRC_LOC, fullName,
                         "@bvkstr_CAudioParamFilterDef_init_NoDstParams No destination parameters defined.");
  return nullptr;
}

CAudioParamFilter* CAudioParamFilterBypassGroupSoloDef::createFilter() { return new CAudioParamFilterBypassGroupSolo(); }
CAudioParamFilter* CAudioParamFilterBypassMSDef::createFilter() { return new CAudioParamFilterBypassMS(); }
CAudioParamFilter* CAudioParamFilterBypassOSDef::createFilter() { return new CAudioParamFilterBypassOS(); }

// ---- the filter frame -------------------------------------------------------------------

void* CAudioParamFilter::operator new(size_t size) noexcept { return memAlloc(size); }
void CAudioParamFilter::operator delete(void* block) noexcept {
  if (block) memFree(block);
}

CAudioParamFilter::~CAudioParamFilter() {
  if (!attached) return;
  CParamLock locks[nameLimit];
  for (int32_t i = 0; i < sources.count && i < nameLimit; ++i) {
    locks[i].open(sources[i], nullptr);
    sources[i]->removeFilter(this);
  }
  for (int32_t i = sources.count < nameLimit ? sources.count : nameLimit; i-- > 0;) locks[i].release();
}

CError* CAudioParamFilter::init(CAudioParamFilterDef* definition, CAudioParamCollector* owner,
                                const CStringArray& srcPaths, const CStringArray& dstPaths) {
  def = definition;
  collector = owner;
  if (srcPaths.count < requiredSrcCount())
    return BVK_ERR(nullptr,
                   "@bvkstr_CAudioParamFilter_init_NotEnoughSrcParams Not enough source parameters %1 defined in the param filter (required %2).",
                   decimalText(srcPaths.count), decimalText(requiredSrcCount()));
  if (srcPaths.count >= nameLimit)
    return BVK_ERR(nullptr,
                   "@bvkstr_CAudioParamFilter_init_TooManySrcParams Too many source parameters %1 defined in the param filter.",
                   decimalText(srcPaths.count));
  if (dstPaths.count < requiredDstCount())
    return BVK_ERR(nullptr,
                   "@bvkstr_CAudioParamFilter_init_NotEnoughDstParams Not enough destination parameters %1 defined in the param filter (required %2).",
                   decimalText(dstPaths.count), decimalText(requiredDstCount()));
  if (dstPaths.count >= nameLimit)
    return BVK_ERR(nullptr,
                   "@bvkstr_CAudioParamFilter_init_TooManyDstParams Too many destination parameters %1 defined in the param filter.",
                   decimalText(dstPaths.count));
  sources.clear();
  destinations.clear();
  for (int32_t pass = 0; pass < 2; ++pass) {
    const CStringArray& paths = pass == 0 ? srcPaths : dstPaths;
    CArray<CAudioParam*>& params = pass == 0 ? sources : destinations;
    for (int32_t i = 0; i < paths.count; ++i) {
      CError* err = nullptr;
      CAudioParam* param = collector ? collector->getRemappedParam(*paths[i], &err) : nullptr;
      if (err) return BVK_PASS(err);
      if (!param)
        return BVK_ERR(nullptr, "@bvkstr_CAudioParamFilter_init_NoParam Parameter '%1' is not available.", *paths[i]);
      params.append(param);
    }
  }
  return nullptr;
}

void CAudioParamFilter::bindProcess() {
  // One section lock for all parameters of all filters: see CAudioParam::sectionMutex.
  if (collector) {
    for (int32_t i = 0; i < sources.count; ++i) sources[i]->shareSectionLock(&collector->filterMutex);
    for (int32_t i = 0; i < destinations.count; ++i) destinations[i]->shareSectionLock(&collector->filterMutex);
  }
  CParamLock src[nameLimit];
  CParamLock dst[nameLimit];
  const int32_t ns = sources.count < nameLimit ? sources.count : nameLimit;
  const int32_t nd = destinations.count < nameLimit ? destinations.count : nameLimit;
  for (int32_t i = 0; i < ns; ++i) src[i].open(sources[i], nullptr);
  for (int32_t i = 0; i < nd; ++i) dst[i].open(destinations[i], nullptr);
  for (int32_t i = 0; i < ns; ++i) sources[i]->addFilter(this, &src[i]);
  attached = 1;
  for (int32_t i = nd; i-- > 0;) dst[i].release();
  for (int32_t i = ns; i-- > 0;) src[i].release();
}

void CAudioParamFilter::onSourceChange(CParamLock* section, const CAudioParamChange& change,
                                       const CParamUpdateContext& context) {
  CParamLock srcLocks[nameLimit];
  CParamLock dstLocks[nameLimit];
  CAudioParamFilterEntry src[nameLimit];
  CAudioParamFilterEntry dst[nameLimit];
  int32_t ns = 0;
  int32_t nd = 0;
  bool ready = true;
  for (int32_t i = 0; i < sources.count && i < nameLimit && ready; ++i) {
    CAudioParam* p = sources[i];
    srcLocks[i].open(p, section && section->param == p ? section : nullptr);
    src[ns++] = CAudioParamFilterEntry{p, p->info, &p->values, &srcLocks[i]};
    ready = p->values.formatValid != 0;
  }
  for (int32_t i = 0; i < destinations.count && i < nameLimit && ready; ++i) {
    CAudioParam* p = destinations[i];
    dstLocks[i].open(p, section && section->param == p ? section : nullptr);
    dst[nd++] = CAudioParamFilterEntry{p, p->info, &p->values, &dstLocks[i]};
    ready = p->values.formatValid != 0;
  }
  if (ready) {
    // Never recorded for undo, but in the batch of the change that caused it.
    CParamUpdateContext written;
    written.batch = context.batch;
    written.applyNow = context.applyNow;
    apply(src, ns, dst, nd, change, written);
  }
  for (int32_t i = nd; i-- > 0;) dstLocks[i].release();
  for (int32_t i = ns; i-- > 0;) srcLocks[i].release();
}

int32_t CAudioParamFilter::computeElement(CAudioParamFilterEntry*, int32_t, int32_t, int32_t, double*) { return 0; }

void CAudioParamFilter::apply(CAudioParamFilterEntry* src, int32_t srcCount, CAudioParamFilterEntry* dst,
                              int32_t dstCount, const CAudioParamChange& change, const CParamUpdateContext& context) {
  const int32_t g = readGroup(change);
  const int32_t first = change.firstElement;
  int32_t count = change.count;
  if (change.truncate) {
    for (int32_t i = 0; i < srcCount; ++i) {
      const int32_t n = src[i].values->getElementCount(g) - first;
      if (n > count) count = n;
    }
  }
  if (first < 0 || count < 0) return;
  for (int32_t d = 0; d < dstCount; ++d) {
    if (dst[d].values->dataType != 0) continue;
    const int32_t es = dst[d].values->elementSize;
    CAudioParamRecordValues column(false);
    double out[nameLimit];
    for (int32_t e = first; e < first + count; ++e) {
      const int32_t produced = computeElement(src, srcCount, g, e, out);
      column.addValue(d < produced ? out[d] : dst[d].values->readValue(g, e, 0));
      for (int32_t c = 1; c < es; ++c) column.addValue(dst[d].values->readValue(g, e, c));
    }
    if (column.values.count != count * es) continue;  // no memory
    const CAudioParamChange record =
        destinationRecord(dst[d], change.group, first, count, change.truncate != 0, change.sender, column);
    dst[d].param->applyChange(record, dst[d].section, context);
  }
}

void CAudioParamFilter::writeSwitch(CAudioParamFilterEntry& dst, uint32_t group, double value,
                                    const CAudioParamChange& change, const CParamUpdateContext& context) {
  if (dst.values->dataType != 0) return;
  const int32_t readAt = group == CAudioParamChange::allGroups || group >= 0x7FFFFFFFu ? 0 : static_cast<int32_t>(group);
  CAudioParamRecordValues element(false);
  element.addValue(value);
  for (int32_t c = 1; c < dst.values->elementSize; ++c) element.addValue(dst.values->readValue(readAt, 0, c));
  const CAudioParamChange record = destinationRecord(dst, group, 0, 1, true, change.sender, element);
  dst.param->applyChange(record, dst.section, context);
}

// ---- the bypass filters -------------------------------------------------------------------

void CAudioParamFilterBypassGroupSolo::apply(CAudioParamFilterEntry* src, int32_t srcCount, CAudioParamFilterEntry* dst,
                                             int32_t dstCount, const CAudioParamChange& change,
                                             const CParamUpdateContext& context) {
  if (srcCount < 1 || dstCount < 1) return;
  const CAudioParamStorage& solo = *src[0].values;
  double bypass = 1.0;
  for (int32_t g = 0; g < solo.getGroupCount(); ++g) {
    if (solo.getElementCount(g) >= 1 && solo.getGroupValues(g)[0] >= 0.5) {
      bypass = 0.0;
      break;
    }
  }
  writeSwitch(dst[0], 0, bypass, change, context);
}

void CAudioParamFilterBypassMS::apply(CAudioParamFilterEntry* src, int32_t srcCount, CAudioParamFilterEntry* dst,
                                      int32_t dstCount, const CAudioParamChange& change,
                                      const CParamUpdateContext& context) {
  if (srcCount < 1 || dstCount < 1) return;
  const CAudioParamStorage& pairs = *src[0].values;
  const int32_t g = readGroup(change);
  const int32_t n = pairs.formatValid ? pairs.getElementCount(g) : 0;
  CArray<int64_t> numbers;
  for (int32_t k = 0; k < n; ++k) {
    const int64_t v = CAudioParamConverter::roundToInt64(pairs.getGroupValues(g)[static_cast<int64_t>(k) * pairs.elementSize]);
    if (v > 0) numbers.append(v);
  }
  std::sort(numbers.begin(), numbers.end());
  bool paired = false;
  for (int32_t k = 1; k < numbers.count && !paired; ++k) paired = numbers[k] == numbers[k - 1];
  writeSwitch(dst[0], change.group, paired ? 0.0 : 1.0, change, context);
}

double CAudioParamFilterBypassOS::bypassOf(int64_t a, int64_t b) {
  if (a == 0) return b == 0 ? 1.0 : 0.0;
  if (a == 1) return b >= 0 ? 1.0 : 0.0;
  return 0.0;
}

void CAudioParamFilterBypassOS::apply(CAudioParamFilterEntry* src, int32_t srcCount, CAudioParamFilterEntry* dst,
                                      int32_t dstCount, const CAudioParamChange& change,
                                      const CParamUpdateContext& context) {
  if (srcCount < 2 || dstCount < 1) return;
  if (change.group != CAudioParamChange::allGroups && change.group >= 1) return;
  const CAudioParamStorage& sa = *src[0].values;
  const CAudioParamStorage& sb = *src[1].values;
  const double a = sa.formatValid ? sa.readValue(0, 0, 0) : 1.0;
  const double b = sb.formatValid ? sb.readValue(0, 0, 0) : 0.0;
  writeSwitch(dst[0], change.group,
              bypassOf(CAudioParamConverter::roundToInt64(a), CAudioParamConverter::roundToInt64(b)), change, context);
}

}  // namespace bvk
