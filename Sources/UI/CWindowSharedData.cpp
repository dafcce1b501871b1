#include "UI/CWindowSharedData.h"

#include "Core/Application.h"
#include "Platform/CPlatformWindow.h"
#include "UI/CUpdateTimer.h"
#include "UI/CUpdateTimerGroup.h"

namespace bvk {

CWindowSharedData::~CWindowSharedData() {
  // The groups are children and go with the tree.
  timerGroups.destroy();
}

CError* CWindowSharedData::initChilds() {
  if (CError* err = CObject::initChilds()) return BVK_NOTE(err, getFullName());
  updateAnimationTime();
  return nullptr;
}

void CWindowSharedData::updateAnimationTime() {
  const uint64_t now = CPlatformWindowSystem::current().clockNs();
  animationTime = static_cast<double>(static_cast<int64_t>(now - startTimeNs)) * 1e-9;
}

CUpdateTimerGroup* CWindowSharedData::findTimerGroup(int32_t interval) const {
  CUpdateTimerGroup* const* group = timerGroups.get(interval);
  return group ? *group : nullptr;
}

CError* CWindowSharedData::addUpdateTimer(CUpdateTimer* timer) {
  CUpdateTimerGroup* group = findTimerGroup(timer->interval);
  if (!group) {
    static const CString groupTemplate("ui:update-timer-group");
    static const CString groupName("group-timer");
    CAttrMap attrs;
    if (CAttrValue* v = attrs.findOrAdd("interval")) v->setInt(timer->interval);
    CError* err = createChild<CUpdateTimerGroup>(group, groupTemplate, groupName, true, &attrs, nullptr);
    if (group) group->initialAttrs = nullptr;  // the record lives on this stack only
    if (err) {
      // A group that failed to build drives nothing: it goes at once.
      if (group) destroyTree(group);
      return BVK_NOTE(err, getFullName());
    }
    if (!timerGroups.insert(timer->interval, group)) {
      destroyTree(group);
      return BVK_NOTE(BVK_ERR(nullptr, "@bvkstr_CWindowSharedData_addUpdateTimer_NoMemory No memory for a timer group."),
                      getFullName());
    }
  }
  if (CError* err = group->addTimer(timer)) return BVK_NOTE(err, getFullName());
  return nullptr;
}

void CWindowSharedData::removeUpdateTimer(CUpdateTimer* timer) {
  auto* node = timerGroups.find(timer->interval);
  if (!node) return;
  CUpdateTimerGroup* group = node->value;
  group->removeTimer(timer);
  if (group->timers.count > 0) return;
  timerGroups.remove(node);
  // A group dropped from inside its own tick is still walking its tick: it goes when
  // the tick is over.
  if (group->isTicking())
    group->releaseAfterTick();
  else
    destroyTree(group);
}

}  // namespace bvk
