// View commands.
#include "UI/Views/CViewState.h"

#include <cstdio>

#include "Core/System/CLog.h"

namespace bvk {

CError* CViewCommand::run(CObject* view, CAttrMap& params) {
  const CString toggle(getAttrString("toggle-attr"));
  if (!toggle.isEmpty()) {
    const bool on = view->getAttrBool(CString::copyNarrow(toggle).c_str());
    if (CError* err = view->setAttrInt(toggle, on ? 0 : 1, true)) return BVK_NOTE(err, getFullName());
  }
  const CString eventName(getAttrString("run-event"));
  if (eventName.isEmpty()) return nullptr;
  const CString targetPath(getAttrString("run-event-target"));
  CObject* target = targetPath.isEmpty() ? view : findObject(targetPath);
  if (!target) {
    char line[1024];
    std::snprintf(line, sizeof line, "Target not found: '%s' (command %s)", CString::copyNarrow(targetPath).c_str(),
                  CString::copyNarrow(getFullName()).c_str());
    logText(line, true);
    return nullptr;
  }
  CAttrMap record;
  const CString paramsPath(getAttrString("run-event-params"));
  if (!paramsPath.isEmpty()) {
    if (CObject* holder = findObject(paramsPath)) {
      for (int32_t i = 0; i < holder->children.count; ++i) {
        const CObject* param = holder->children[i];
        const CString& attr = param->getAttrString("attr");
        if (attr.isEmpty()) continue;
        if (CAttrValue* slot = record.findOrAdd(attr)) slot->setText(param->getAttrString("value"));
      }
    }
  }
  CStringArray forwarded;
  getAttrString("run-event-forward-params").split(' ', forwarded, true, true);
  for (int32_t i = 0; i < forwarded.count; ++i) {
    if (CAttrValue* in = params.findValue(*forwarded[i])) {
      if (CAttrValue* slot = record.findOrAdd(*forwarded[i])) *slot = *in;
    }
  }
  if (CError* err = target->runEvent(eventName, record)) return BVK_NOTE(err, getFullName());
  return nullptr;
}

}  // namespace bvk
