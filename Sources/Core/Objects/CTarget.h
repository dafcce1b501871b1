// Checked references: a reference from an owner object to another object of class T,
// named by a path (an attribute of the owner, or a default path) and found afresh and
// checked against T at every use. The owner is told through a named handler whenever
// the object found changes, and can listen to events of the target by its name.
//
//   CTarget<CView*> view;                      // a member of the owner
//   view.init(this, ".window-closer", "on-view-changed", nullptr, "view");
//   view.linkEvent("view-area-update", "on-view-area");
//   if (CView* v = view.get()) ...             // at every use
#pragma once
#include <cstdio>
#include <type_traits>

#include "Core/Memory/CPoolMap.h"
#include "Core/Objects/CCheckedObject.h"
#include "Core/Objects/CObject.h"
#include "Core/System/CError.h"
#include "Core/System/CLog.h"
#include "Core/Text/CString.h"

namespace bvk {

// Log lines and fixed names shared by every instance.
struct CTargetSupport {
  static void logLine(const char* format, const CString& a, const CString* b = nullptr) {
    char text[1280];
    if (b)
      std::snprintf(text, sizeof text, format, CString::copyNarrow(a).c_str(), CString::copyNarrow(*b).c_str());
    else
      std::snprintf(text, sizeof text, format, CString::copyNarrow(a).c_str());
    logText(text, true);
  }
  static void runLogged(CObject* object, const CString& eventName) {
    CError::logAndDestroy(object->runEventNoParams(eventName));
  }
  static const CString& viewAreaUpdate() {
    static const CString name("view-area-update");
    return name;
  }
  static const CString& requestViewAreaUpdates() {
    static const CString name("request-view-area-updates");
    return name;
  }
};

template <class TPtr>
class CTarget : public CCheckedObject {
 public:
  static_assert(std::is_pointer<TPtr>::value, "CTarget is instantiated over a pointer type");
  using T = typename std::remove_pointer<TPtr>::type;

  CString attrName;
  CString handlerName;
  CObject* notifyObject = nullptr;
  bool required = false;
  CString targetName;
  T* target = nullptr;
  CPoolStringMap<CString> links;  // event name -> handler name
  bool viewAreaUpdates = false;
  CString defaultPath;
  CString linkedPath;
  CObject* owner = nullptr;
  // Instance number of the object last found (-1 when none): an object recreated at
  // the same address is still a change of target.
  int32_t targetInstance = -1;

  CTarget() = default;
  ~CTarget() override { reset(); }
  CTarget(const CTarget&) = delete;
  CTarget& operator=(const CTarget&) = delete;

  // Binds the reference to its owner (again when the owner's path attribute changed).
  void init(CObject* ownerObject, const CString& defaultTargetPath, const CString& handler, CObject* notify,
            const CString& attribute) {
    attrName = attribute;
    handlerName = handler;
    notifyObject = notify ? notify : ownerObject;
    defaultPath = defaultTargetPath;
    owner = ownerObject;
    required = false;
    target = nullptr;
    targetInstance = -1;
    const CString path = getTargetName();
    targetName = owner ? owner->resolvePath(path) : CString();
    if (owner) {
      for (auto* link = links.first(); link; link = links.next(link)) {
        if (!linkedPath.isEmpty()) owner->unlistenObject(owner->resolvePath(linkedPath), link->key);
        if (!path.isEmpty()) owner->listenObject(targetName, link->key, link->value);
      }
    }
    linkedPath = path;
    notifyChanged();
  }

  // Subscribes the owner's handler to an event of the target.
  void linkEvent(const CString& eventName, const CString& handler) {
    links.insert(eventName, handler);
    if (owner) {
      const CString path = getTargetName();
      if (!path.isEmpty()) {
        targetName = owner->resolvePath(path);
        owner->listenObject(targetName, eventName, handler);
      }
    }
    if (eventName == CTargetSupport::viewAreaUpdate()) viewAreaUpdates = true;
  }

  // The path in force.
  CString getTargetName() const {
    if (!owner || attrName.isEmpty()) return defaultPath;
    return CString(owner->getAttrString(CString::copyNarrow(attrName).c_str()));
  }

  // Finds and checks the target now; runs notifyChanged when the result changed.
  T* resolve() {
    if (!owner) {
      if (required) logNotFound();
      return nullptr;
    }
    const CString path = getTargetName();
    CObject* found = path.isEmpty() ? nullptr : owner->findObject(path);
    T* typed = found ? dynamic_cast<T*>(found) : nullptr;
    const int32_t instance = typed ? found->instanceNumber : -1;
    if (typed != target || instance != targetInstance) {
      target = typed;
      targetInstance = instance;
      notifyChanged();
    }
    if (!target && required) {
      logNotFound();
      CTargetSupport::logLine("Owner: %s", owner->getFullName());
    }
    return target;
  }

  // As resolve; a null result is logged as a use of a missing object.
  T* get() {
    if (T* t = resolve()) return t;
    logText("NULL pointer usage detected!", true);
    if (owner) CTargetSupport::logLine("Owner: %s", owner->getFullName());
    CTargetSupport::logLine("ObjectName: %s", getTargetName());
    return nullptr;
  }

  // Tells the owner side that the target changed.
  void notifyChanged() {
    if (!handlerName.isEmpty() && notifyObject) CTargetSupport::runLogged(notifyObject, handlerName);
    if (viewAreaUpdates && target) {
      if (CObject* object = dynamic_cast<CObject*>(target))
        CTargetSupport::runLogged(object, CTargetSupport::requestViewAreaUpdates());
    }
  }

  // Unbinds completely: the owner's registrations go; linkedPath stays.
  void reset() {
    if (!targetName.isEmpty()) {
      if (owner)
        for (auto* link = links.first(); link; link = links.next(link)) owner->unlistenObject(targetName, link->key);
      targetName = CString();
    }
    attrName = CString();
    handlerName = CString();
    notifyObject = nullptr;
    required = false;
    target = nullptr;
    targetInstance = -1;
    links.destroy();
    viewAreaUpdates = false;
    defaultPath = CString();
    owner = nullptr;
  }

 private:
  void logNotFound() {
    const CString path = getTargetName();
    CTargetSupport::logLine("Target object not found: %s (attr: %s)", path, &attrName);
  }
};

}  // namespace bvk
