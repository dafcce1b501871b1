#include "Audio/Processes/Routing/CModProcessSwitch.h"

#include <climits>

#include "Audio/Params/CAudioParamConverter.h"
#include "Audio/Params/CAudioParamStorage.h"
#include "Core/System/CError.h"
#include "Platform/CMemPool.h"

namespace bvk {

// ---- definition ----------------------------------------------------------------------------

CModProcessSwitchDef::~CModProcessSwitchDef() { freeAlternatives(); }

void CModProcessSwitchDef::freeAlternatives() {
  for (auto* n = alternatives.first(); n; n = alternatives.next(n)) memDelete(n->value);
  alternatives.destroy();
}

CAudioProcessBase* CModProcessSwitchDef::createProcess() { return new CModProcessSwitch(); }

const CModProcessSwitchDef::CAlternative* CModProcessSwitchDef::findAlternative(int32_t index) const {
  CAlternative* const* found = alternatives.get(index);
  return found ? *found : nullptr;
}

CError* CModProcessSwitchDef::initChilds() {
  if (CError* err = CAudioProcessDefBase::initChilds()) return BVK_NOTE(err, getFullName());
  freeAlternatives();
  const CString defChildName(getAttrString("def-child-name"));
  defIndex = getAttrInt("def-index");
  isAllpassBank = getAttrBool("is-allpass-bank") ? 1 : 0;
  CStringArray items;
  getAttrString("process-list").split(';', items, true, true);
  for (int32_t i = 0; i < items.count; ++i) {
    const CString& item = *items[i];
    const int32_t colon = item.findChar(':');
    if (colon < 0)
      return BVK_ERR_NOTE(nullptr, getFullName(),
                          "@bvkstr_CModProcessSwitchDef_init_NoIndex No index delimiter ':' found in item #%1.",
                          CString::fromInt(i));
    const CString indexText = item.substring(0, colon);
    const int32_t index = CString::toInt(indexText, -1);
    if (index < 0)
      return BVK_ERR_NOTE(nullptr, getFullName(),
                          "@bvkstr_CModProcessSwitchDef_init_IndexError Invalid index value '%1' in item #%2.",
                          indexText, CString::fromInt(i));
    if (alternatives.contains(index))
      return BVK_ERR_NOTE(nullptr, getFullName(),
                          "@bvkstr_CModProcessSwitchDef_init_IndexDupeError Duplicate index value '%1' used in item #%2.",
                          indexText, CString::fromInt(i));
    auto* alternative = memNew<CAlternative>();
    if (!alternative || !alternatives.insert(index, alternative)) {
      memDelete(alternative);
      return BVK_ERR_NOTE(nullptr, getFullName(),
                          "@bvkstr_CModProcessSwitchDef_init_NoMemory No memory for the alternative of item #%1.",
                          CString::fromInt(i));
    }
    CString path = item.substring(colon + 1);
    const int32_t equals = path.findChar('=');
    if (equals >= 0) {
      alternative->childName = path.substring(equals + 1);
      path = path.substring(0, equals);
    }
    if (alternative->childName.isEmpty()) alternative->childName = defChildName;
    CAudioProcessDefBase* definition = nullptr;
    if (CError* err = findObjectChecked(definition, path)) return BVK_NOTE(err, getFullName());
    alternative->definition = definition;
  }
  return nullptr;
}

// ---- node ----------------------------------------------------------------------------------

CModProcessSwitch::CModProcessSwitch() { deliversOwnOutput = 0; }

CModProcessSwitch::~CModProcessSwitch() {
  // Like a container's children: the consumers may be gone already, so nothing is
  // unlinked here (the graph unlinks before it destroys).
  for (int32_t i = instances.count; i-- > 0;) delete instances[i];
  instances.clear();
}

void CModProcessSwitch::bindPorts() {
  bindParam(0, &indexValues, &indexMask);
  bindParam(1, &countValues, &countMask);
}

int32_t CModProcessSwitch::readParam(const CAudioParamStorage* values) const {
  const double v = values ? values->getValue(groupIndex, elementIndex, 0.0) : 0.0;
  const int64_t r = CAudioParamConverter::roundToInt64(v);
  return r < INT32_MIN ? INT32_MIN : r > INT32_MAX ? INT32_MAX : static_cast<int32_t>(r);
}

void CModProcessSwitch::updatePortForwards() {
  CAudioProcessBase* first = instances.count > 0 ? instances[0] : nullptr;
  if (!first) return;
  for (int32_t i = 0; i < forwardedPorts.count;) {
    if (findPort(forwardedPorts[i])) {
      ++i;
      continue;
    }
    removePortForward(forwardedPorts[i], first, forwardedPorts[i]);
    forwardedPorts.removeAt(i);
  }
  for (int32_t p = 0; p < ports.count; ++p) {
    const uint32_t number = ports[p]->number;
    if (number == 0 || forwardedPorts.indexOf(number) >= 0) continue;
    addPortForward(number, first, number);
    forwardedPorts.append(number);
  }
}

void CModProcessSwitch::removeInstances() {
  if (instances.count == 0) return;
  CAudioProcessBase* first = instances[0];
  removePortForward(0, first, 0);
  for (int32_t i = 0; i < forwardedPorts.count; ++i) removePortForward(forwardedPorts[i], first, forwardedPorts[i]);
  forwardedPorts.clear();
  for (int32_t k = 0; k + 1 < instances.count; ++k) instances[k]->removeOutputLink(instances[k + 1], 0, 0);
  removeChild(instances[instances.count - 1]);
  for (CAudioProcessBase* instance : instances) instance->unlinkOutputs();
  for (int32_t i = instances.count; i-- > 0;) delete instances[i];
  instances.clear();
}

void CModProcessSwitch::makeInstances(int32_t index, int32_t count) {
  auto* def = dynamic_cast<CModProcessSwitchDef*>(definition);
  if (!def) return;
  const CModProcessSwitchDef::CAlternative* alternative = def->findAlternative(index);
  if (!alternative) alternative = def->findAlternative(def->defIndex);
  if (!alternative || !alternative->definition) return;
  const int32_t n = def->isAllpassBank ? count - elementIndex - 1 : 1;
  if (n < 1) return;
  instanceName = getName();
  if (!alternative->childName.isEmpty()) {
    instanceName.appendChar('.');
    instanceName.append(alternative->childName);
  }
  const int32_t shift = def->isAllpassBank ? 1 : 0;
  for (int32_t k = 0; k < n; ++k) {
    CAudioProcessBase* node = nullptr;
    CError* err = alternative->definition->instantiate(&node, &instanceName, context, groupIndex,
                                                       elementIndex + k + shift, blockPool, false, false);
    if (err) {
      // An instance that could not be made is left out of the chain.
      logRefusal(BVK_NOTE(err, getName()));
      if (node) {
        node->unlinkOutputs();
        delete node;
      }
      continue;
    }
    if (node && !instances.append(node)) delete node;
  }
  if (instances.count == 0) return;
  // A single instance takes the switch's place in an oversampling chain.
  if (instances.count == 1) instances[0]->polyphaseRole = polyphaseRole;
  CAudioProcessBase* first = instances[0];
  addPortForward(0, first, 0);
  for (int32_t p = 0; p < ports.count; ++p) {
    const uint32_t number = ports[p]->number;
    if (number == 0) continue;
    addPortForward(number, first, number);
    forwardedPorts.append(number);
  }
  for (int32_t k = 0; k + 1 < instances.count; ++k) instances[k]->addOutputLink(instances[k + 1], 0, 0);
  addChild(instances[instances.count - 1]);
}

void CModProcessSwitch::updateParams() {
  if (inputsChanged) updatePortForwards();
  if (!forceRefresh && !indexMask && !countMask && !retryStep) return;
  retryStep = 0;
  const int32_t index = readParam(indexValues);
  const int32_t count = readParam(countValues);
  if (index == currentIndex && count == currentCount) return;
  runGraphEdit(
      [&] {
        currentIndex = index;
        currentCount = count;
        removeInstances();
        makeInstances(index, count);
      },
      &retryStep);
}

void CModProcessSwitch::process() {
  gatherInputs();
  releaseBlocks();
  for (CAudioProcessBase* instance : instances) instance->process();
}

void CModProcessSwitch::reset() {
  CAudioProcessBase::reset();
  for (CAudioProcessBase* instance : instances) instance->reset();
}

void CModProcessSwitch::forEachNode(CNodeVisit visit, void* data) {
  CAudioProcessBase::forEachNode(visit, data);
  for (CAudioProcessBase* instance : instances) instance->forEachNode(visit, data);
}

void CModProcessSwitch::unlinkOutputs() {
  for (CAudioProcessBase* instance : instances) instance->unlinkOutputs();
  CAudioProcessBase::unlinkOutputs();
}

}  // namespace bvk
