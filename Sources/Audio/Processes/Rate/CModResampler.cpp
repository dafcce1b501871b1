#include "Audio/Processes/Rate/CModResampler.h"

#include <climits>
#include <cstdlib>

#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamConverter.h"
#include "Audio/Params/CAudioParamStorage.h"
#include "Audio/Processes/Routing/CModProcessSwitch.h"
#include "Core/System/CError.h"
#include "Platform/CMemPool.h"

namespace bvk {

namespace {

// The most children a chain holds: a pair per factor of two up to the highest factor.
constexpr int32_t maxChildren = 6;
static_assert(1 << (maxChildren / 2) == CModResampler::maxFactor, "a pair per factor of two");

// A filter stage's place in the chain, for it and (a process switch) its instance.
void setPolyphaseRole(CAudioProcessBase* filter, uint8_t role) {
  filter->polyphaseRole = role;
  if (auto* sw = dynamic_cast<CModProcessSwitch*>(filter))
    if (sw->instances.count == 1) sw->instances[0]->polyphaseRole = role;
}

int32_t roundedValue(const CAudioParamStorage* values, double fallback) {
  const double v = values ? values->getValue(0, 0, fallback) : fallback;
  const int64_t r = CAudioParamConverter::roundToInt64(v);
  return r < INT32_MIN ? INT32_MIN : r > INT32_MAX ? INT32_MAX : static_cast<int32_t>(r);
}

}  // namespace

// ---- process sequence ----------------------------------------------------------------------

CModProcessSeq::CModProcessSeq() { deliversOwnOutput = 0; }

CModProcessSeq::~CModProcessSeq() {
  // Like a container's children: the consumers may be gone already, so nothing is
  // unlinked here (the graph unlinks before it destroys).
  for (int32_t i = childRecords.count; i-- > 0;) {
    delete childRecords[i]->node;
    memDelete(childRecords[i]);
  }
  childRecords.clear();
}

bool CModProcessSeq::insertChild(int32_t position, const char* name, CAudioProcessDefBase* def, int32_t stackIndex) {
  const int32_t n = childRecords.count;
  if (position < 0 || position > n || !def) return false;
  auto* record = memNew<CChildRecord>();
  if (!record) {
    logRefusal(BVK_ERR_NOTE(nullptr, getName(),
                            "@bvkstr_CModProcessSeq_insertChild_NoMemory No memory for the child '%1'.", CString(name)));
    return false;
  }
  record->node = nullptr;
  record->name = getName();
  record->name.appendChar('.');
  record->name.append(name);
  if (numberedNames) record->name.append(CString::fromInt64(nameCounter++));
  // The child is made before the chain is touched: a child that cannot be made leaves
  // the chain as it was.
  CError* err = def->instantiate(&record->node, &record->name, context, groupIndex,
                                 stackIndex < 0 ? elementIndex : stackIndex, blockPool, false, false);
  if (err || !record->node || !childRecords.ensure(n + 1)) {
    if (!err)
      err = BVK_ERR_NOTE(nullptr, getName(), "@bvkstr_CModProcessSeq_insertChild_NoMemory No memory for the child '%1'.",
                         record->name);
    logRefusal(BVK_NOTE(err, getName()));
    if (CAudioProcessBase* node = record->node) {
      node->unlinkOutputs();
      delete node;
    }
    memDelete(record);
    return false;
  }
  CAudioProcessBase* child = record->node;
  CAudioProcessBase* before = position > 0 ? childRecords[position - 1]->node : nullptr;
  CAudioProcessBase* after = position < n ? childRecords[position]->node : nullptr;
  // Detach the neighbours.
  if (!before && after)
    removePortForward(0, after, 0);
  else if (before && !after)
    CAudioProcessBase::removeChild(before);
  else if (before && after)
    before->removeOutputLink(after, 0, 0);
  childRecords.insertAt(position, record);
  // Link the new child in.
  if (before)
    before->addOutputLink(child, 0, 0);
  else
    addPortForward(0, child, 0);
  if (after)
    child->addOutputLink(after, 0, 0);
  else
    addChild(child);
  return true;
}

void CModProcessSeq::removeChild(int32_t position) {
  const int32_t n = childRecords.count;
  if (position < 0 || position >= n) return;
  CAudioProcessBase* child = childRecords[position]->node;
  const bool last = position == n - 1;
  if (position > 0) {
    CAudioProcessBase* before = childRecords[position - 1]->node;
    before->removeOutputLink(child, 0, 0);
    if (!last) before->addOutputLink(childRecords[position + 1]->node, 0, 0);
  } else {
    removePortForward(0, child, 0);
    if (n >= 2) addPortForward(0, childRecords[1]->node, 0);
  }
  if (last) {
    CAudioProcessBase::removeChild(child);
    if (n >= 2) addChild(childRecords[position - 1]->node);
  }
  child->unlinkOutputs();
  delete child;
  memDelete(childRecords[position]);
  childRecords.removeAt(position);
}

void CModProcessSeq::reset() {
  CAudioProcessBase::reset();
  for (CChildRecord* record : childRecords) record->node->reset();
}

void CModProcessSeq::forEachNode(CNodeVisit visit, void* data) {
  CAudioProcessBase::forEachNode(visit, data);
  for (CChildRecord* record : childRecords) record->node->forEachNode(visit, data);
}

void CModProcessSeq::process() {
  gatherInputs();
  releaseBlocks();
  for (CChildRecord* record : childRecords) record->node->process();
}

void CModProcessSeq::unlinkOutputs() {
  for (CChildRecord* record : childRecords) record->node->unlinkOutputs();
  CAudioProcessBase::unlinkOutputs();
}

// ---- resampler -----------------------------------------------------------------------------

CAudioProcessBase* CModResamplerDef::createProcess() {
  auto* node = new CModResampler();
  if (node) node->numberedNames = 1;
  return node;
}

CError* CModResampler::init(CAudioProcessDefBase* def) {
  if (CError* err = CModProcessSeq::init(def)) return BVK_NOTE(err, getName());
  if (!def) return nullptr;
  isUpsampler = def->getAttrBool("is-upsampler") ? 1 : 0;
  const CString rateChanger(isUpsampler ? "shared::audio.modUpsamplerInterpolator"
                                        : "shared::audio.modDownsamplerDecimator");
  if (CError* err = def->findObjectChecked(rateChangerDef, rateChanger)) return BVK_NOTE(err, getName());
  if (CError* err = def->findObjectChecked(upsamplerSteepDef, CString("shared::audio.modUpsamplerFilterSteep")))
    return BVK_NOTE(err, getName());
  if (CError* err = def->findObjectChecked(downsamplerSteepDef, CString("shared::audio.modDownsamplerFilterSteep")))
    return BVK_NOTE(err, getName());
  if (CError* err = def->findObjectChecked(softDef, CString("shared::audio.modResamplerFilterSoft")))
    return BVK_NOTE(err, getName());
  return nullptr;
}

void CModResampler::bindPorts() {
  bindParam(0, &modeValues, &modeMask);
  bindParam(1, &hostModeValues, &hostModeMask);
}

void CModResampler::rateParams(CAudioParam*& mode, CAudioParam*& hostMode) const {
  mode = hostMode = nullptr;
  for (const CAudioProcessLink* link = paramLinks; link; link = link->nextOfNode) {
    if (link->groupMask == &modeMask) mode = link->param;
    if (link->groupMask == &hostModeMask) hostMode = link->param;
  }
}

int32_t CModResampler::targetChildCount(int32_t mode, int32_t hostMode) {
  const int64_t pairs = mode != 0 && hostMode >= 0 ? static_cast<int64_t>(mode) - 1 : std::llabs(hostMode);
  const int64_t children = 2 * pairs;
  return children < 0 ? 0 : children > maxChildren ? maxChildren : static_cast<int32_t>(children);
}

void CModResampler::rebuildChain(int32_t target) {
  while (childRecords.count > target) removeChild(isUpsampler ? childRecords.count - 1 : 0);
  while (childRecords.count < target) {
    const int32_t c = childRecords.count;
    bool made;
    if (isUpsampler) {
      made = insertChild(c, "modInterpInterp", rateChangerDef, -1) &&
             insertChild(c + 1, "modFilter", c == 0 ? upsamplerSteepDef : softDef, -1);
    } else {
      made = insertChild(0, "modInterpDecim", rateChangerDef, -1) &&
             insertChild(0, "modFilter", c == 0 ? downsamplerSteepDef : softDef, -1);
    }
    if (made) {
      // The upsampler's filter follows its interpolator; the downsampler's precedes its
      // decimator.
      setPolyphaseRole(getChild(isUpsampler ? c + 1 : 0),
                       isUpsampler ? polyphaseAfterInterpolator : polyphaseBeforeDecimator);
      continue;
    }
    // The stage is left out whole: a rate changer without its filter goes again.
    if (childRecords.count > c) removeChild(isUpsampler ? c : 0);
    failedTarget = target;
    return;
  }
  failedTarget = -1;
}

void CModResampler::updateParams() {
  retryStep = 0;
  const int32_t hostMode = roundedValue(hostModeValues, 0.0);
  const int32_t mode = roundedValue(modeValues, 1.0);
  const int32_t target = targetChildCount(mode, hostMode);
  if (target == childRecords.count) {
    failedTarget = -1;
    return;
  }
  // A level whose stages could not be made is tried again when the level changes.
  if (target == failedTarget) return;
  runGraphEdit([&] { rebuildChain(target); }, &retryStep);
}

}  // namespace bvk
