// The object of every object tree: named typed attributes with per-class handlers,
// children with a by-name index, paths, run-time templates, watch links and schemes,
// and the three initialisation phases.
//
// Calling order for a new object: addChild (or a create function plus initAsRoot for
// a root), its attributes, then init, postInit, its children, initChilds. A subtree
// ends with destroyTree: release, the children (last first), detachFromParent, then
// the destructor.
#pragma once
#include <cstdint>
#include <type_traits>

#include "Core/Memory/CArray.h"
#include "Core/Memory/CPoolMap.h"
#include "Core/Objects/CAttrValue.h"
#include "Core/Objects/CCheckedObject.h"
#include "Core/Objects/CObjectClassInfo.h"
#include "Core/Objects/CObjectFactory.h"
#include "Core/System/CError.h"
#include "Core/Text/CString.h"

namespace bvk {

class CObject;
class CObjectRootContext;
class CObjectEventBridge;
class CObjectStringPool;
struct CObjectLoadCursor;

// A run-time template: an unbuilt subtree of a description, kept by its definition
// object and built on request into a new object by two passes of the description
// builder. The description loader supplies the concrete kind.
class CRunTimeTemplate : public CCheckedObject {
 public:
  CString tag;  // factory name of the template's root object

  static void* operator new(size_t size) noexcept;
  static void operator delete(void* block) noexcept;

  // One builder pass over the kept content on a new instance: the first pass applies
  // the template root's attributes to the target and builds nothing; the second
  // skips them and builds the root's children under the target.
  [[nodiscard]] virtual CError* buildPass(CObject* target, bool secondPass) = 0;
};

class CObject : public CCheckedObject {
 public:
  // Names of a watcher's attributes by the source attribute they follow; empty means
  // every attribute under its own name.
  using CWatchNames = CPoolStringMap<CString>;
  using CChildIndex = CPoolIntMap<CObject*>;

  // ---- fields ---------------------------------------------------------------------
  const CPoolStringMap<CAttrHandlerDesc>* classAttrHandlers = nullptr;
  CAttrMap attrs;
  CAttrValue* pendingHandlers = nullptr;  // head of the queue of waiting handlers
  CArray<CObject*> children;              // insertion order
  CObjectEventBridge* eventBridge = nullptr;
  const CPoolStringMap<CEventHandlerDesc>* classEventHandlers = nullptr;
  int32_t initState = 0;  // 0 new, 1 init, 2 postInit, 3 initChilds, 4 built from a description
  uint8_t readOnly = 0;
  CRunTimeTemplate* runTimeTemplate = nullptr;  // owned; only on template definition objects
  const CAttrMap* initialAttrs = nullptr;       // borrowed; applied by init
  CObject* templateObject = nullptr;            // definition object this one was made from
  CPoolStringMap<CChildIndex> childrenByName;   // base name -> index -> child
  CObjectRootContext* rootContext = nullptr;    // owned by the root
  CObject* parent = nullptr;
  CObject* root = nullptr;
  int32_t instanceNumber = -1;
  CString tag;                                  // factory name it was created under
  CPoolStringMap<CObject*> templates;           // run-time template definitions here
  uint64_t bridgeThread = 0;
  uint8_t useParentBridge = 1;
  CPoolAddrMap<CWatchNames> watchers;           // objects watching this one
  CPoolAddrMap<uint8_t> watched;                // objects this one watches
  // Own listen registrations: sender full name -> event name -> handler description.
  CPoolStringMap<CPoolStringMap<CEventHandlerDesc>> listens;

  // ---- process-wide state -------------------------------------------------------
  // Root of the shared tree; null until the application start-up installs it.
  static CObject* sharedObject;
  // Factory name -> create function and class information.
  static CPoolStringMap<CObjectCreatorEntry> creatorRegistry;
  // Class information of roots and of plain objects made for unregistered tags.
  static CObjectClassInfo defaultClassInfo;
  // Enters a factory name in the creator registry; a name registered before is an
  // error and the earlier entry stays in force.
  [[nodiscard]] static CError* registerCreator(const CString& name, CObjectCreateFunc create, CObjectClassInfo* classInfo);

  CObject();
  ~CObject() override;
  CObject(const CObject&) = delete;
  CObject& operator=(const CObject&) = delete;

  // Objects live in pooled blocks; a failed allocation yields null, not an exception.
  static void* operator new(size_t size) noexcept;
  static void operator delete(void* block) noexcept;

  // ---- virtual operations ---------------------------------------------------------
  [[nodiscard]] virtual CError* init();
  [[nodiscard]] virtual CError* postInit();
  [[nodiscard]] virtual CError* initChilds();
  [[nodiscard]] virtual CError* onChildAdded(CObject* child);
  virtual void removeChild(CObject* child);
  [[nodiscard]] virtual CError* release();
  virtual void detachFromParent();
  [[nodiscard]] virtual CError* onLinkedAttrChanged(CObject* source, const CString& name, const CAttrValue& value);
  [[nodiscard]] virtual CError* onReleaseChildBridged(CAttrMap& params);

  // ---- tree -----------------------------------------------------------------------
  // Creates a child by tag (a run-time template of that name first, with useTemplates;
  // else the creator registry; else a plain object) and links it under this object.
  // The out pointer is set as soon as the child is linked.
  [[nodiscard]] CError* addChild(CObject*& child, const CString& childTag, const CString& name, bool useTemplates);
  static void destroyTree(CObject* object);
  void initAsRoot(CObjectRootContext* context);
  void setRootContext(CObjectRootContext* context);
  uint32_t getRootId() const;
  // Drops the child from the by-name index.
  void unindexChild(CObject* child);
  // Lists a template definition child under its short name.
  void addTemplate(CObject* definition);
  // The definition object of the run-time template of that name: this object's
  // templates, its ancestors', then the shared root's; null when none holds it.
  CObject* findTemplate(const CString& name) const;
  bool templateExists(const CString& name) const { return findTemplate(name) != nullptr; }

  // ---- compiled descriptions (CObjectLoad.cpp) ------------------------------------
  // Builds the root node of the named description (a compiled-in resource, else a
  // file) into this object; with phases this object's init, postInit and initChilds
  // run too.
  [[nodiscard]] CError* loadXMLData(const CString& name, bool phases);
  // Builds one node at the cursor into this object and advances the cursor past it.
  [[nodiscard]] CError* buildFromNodes(CObjectLoadCursor& cursor, CObjectStringPool* pool, bool external, bool phases,
                         bool skipTagIndex, bool skipAttributes, bool skipChildren);

  // ---- names and paths ------------------------------------------------------------
  const CString& getFullName();
  CString getShortName();
  CObject* findObject(const CString& path);
  CObject* findChild(const CString& segment) const;
  CString resolvePath(const CString& path);
  void findObjectName(const CString& path, CString& out);
  bool isDescendantOf(const CString& fullName);
  bool isSelfOrDescendantOf(const CString& fullName);
  // The object a name attribute of this object refers to, converted to T.
  template <class T>
  [[nodiscard]] CError* findObjectByAttr(T*& out, const char* attrName, bool required);
  // The object at a path, converted to T.
  template <class T>
  [[nodiscard]] CError* findObjectChecked(T*& out, const CString& path);
  // Adds a child (a run-time template of that name first), checks its class, applies
  // the attribute map and runs init, postInit and initChilds.
  template <class T>
  [[nodiscard]] CError* createChild(T*& out, const CString& childTag, const CString& name, bool templateRequired,
                      const CAttrMap* initial, const CAttrMap* attrMap);

  // ---- attributes -----------------------------------------------------------------
  CAttrValue* findAttr(const char* name) const { return attrs.findValue(name); }
  bool getAttrBool(const char* name) const;
  int32_t getAttrInt(const char* name) const;
  double getAttrDouble(const char* name) const;
  const CString& getAttrString(const char* name) const;

  template <class V>
  [[nodiscard]] CError* setAttrValue(const CString& name, V value, bool immediate);
  [[nodiscard]] CError* setAttrInt(const CString& name, int32_t value, bool immediate);
  [[nodiscard]] CError* setAttrDouble(const CString& name, double value, bool immediate);
  [[nodiscard]] CError* setAttrPointer(const CString& name, void* value, bool immediate);
  [[nodiscard]] CError* setAttr(const CString& name, const CAttrValue& value, bool immediate);
  [[nodiscard]] CError* setAttrString(const CString& name, const CString& text, bool immediate);
  [[nodiscard]] CError* applyAttrMap(const CAttrMap& map, bool flush);
  [[nodiscard]] CError* flushPendingAttrs();
  [[nodiscard]] CError* callAttrHandler(const CString& name, CAttrValue& value, bool immediate);
  [[nodiscard]] CError* notifyAttrWatchers(const CString& name, CAttrValue& value);
  const CString& resolveAttrRef(const CString& ref, const CString& attrName, const CString& fallback, bool exact);
  const CString& resolveInheritedAttr(const CString& attrName, const CString& ref);
  [[nodiscard]] CError* processSchemeAttribute(const CString& text, bool immediate);
  void removeWatcher(CObject* watcher);

  // Class information of CObject: the event "release-child-bridged".
  static void regAttrs(CObjectClassInfo& info);

  // ---- events (CObjectEvents.cpp) -------------------------------------------------
  // Send flag: every listener gets its call through its bridge, also one on the
  // sending thread.
  static constexpr uint8_t sendAlwaysPost = 1;
  // Runs this object's class handler of the event.
  [[nodiscard]] CError* runEvent(const CString& eventName, CAttrMap& params);
  [[nodiscard]] CError* runEventNoParams(const CString& eventName);
  // Registers this object's handler (by name) for an event of the sender (a full
  // name); failures are logged. Listening twice to one event changes nothing.
  void listenObject(const CString& senderName, const CString& eventName, const CString& handlerName);
  void unlistenObject(const CString& senderName, const CString& eventName);
  // Drops every registration (release does this).
  void unlistenAll();
  // Delivers the event to every listener: directly to those served on this thread, in
  // the per-sender order, and through their bridges to the others.
  [[nodiscard]] CError* sendEvent(const CString& eventName, CAttrMap& params, uint8_t flags);
  [[nodiscard]] CError* sendEventNoParams(const CString& eventName, uint8_t flags);
  // The nearest bridge owner (this object or an ancestor), with its thread and bridge;
  // null when there is none.
  CObject* findEventBridge(uint64_t* thread, CObjectEventBridge** bridge);
  // Runs a handler of this object later on its bridge's thread.
  void postBridgedCall(const CString& senderText, const CString& handlerName, CAttrMap& params);
  // Asks the parent to destroy this object later, on the parent's bridge thread
  // ("release-child-bridged" with this object's full name as the sender).
  void releaseBridged();

  // Limits of reference expansion and of change propagation along watch links.
  static constexpr int32_t maxExpansionPasses = 1024;
  static constexpr int32_t maxLinkDepth = 64;

 private:
  void nameChild(CObject* child, const CString& name);
  // Writes the text to the log, followed by " // " and this object's full name when it
  // has one.
  void logWithName(const char* text);
  // The object a scheme or linked reference names: a '/' path, or a child name in the
  // nearest scope (this object's children, then its parent's, and so on).
  CObject* findScopedObject(const CString& name);
  // Expands the {...} references of a text in place.
  [[nodiscard]] CError* expandReferences(CString& text, const CString& attrName, bool& replaced);
  // Drops the listen registrations (the event layer fills this step in).
  void dropListenRegistrations() { unlistenAll(); }
  [[nodiscard]] static CError* newObjectError(const CString& fullName, const CString& name, const CString& childTag);
};

// ---- header operations ------------------------------------------------------------

template <class T>
CError* CObject::findObjectByAttr(T*& out, const char* attrName, bool required) {
  const CString& text = getAttrString(attrName);
  if (text.isEmpty()) {
    out = nullptr;
    if (!required) return nullptr;
    return BVK_ERR(nullptr, "@bvkstr_CObject_findObjectByAttr_AttrEmpty Object name attribute '%1' cannot be empty at %2.",
                   CString(attrName), getFullName());
  }
  const CString path(text);  // the attribute may change while the path is used
  CObject* object = findObject(path);
  if (!object) {
    return BVK_ERR(nullptr,
                   "@bvkstr_CObject_findObjectByAttr_FindError Name attribute '%1' refers to a non-existent object '%2' ('%3') at %4.",
                   CString(attrName), path, resolvePath(path), getFullName());
  }
  if constexpr (std::is_same<T, CObject>::value) {
    out = object;
  } else {
    out = dynamic_cast<T*>(object);
    if (!out) {
      return BVK_ERR(nullptr,
                     "@bvkstr_CObject_findObjectByAttr_CastError Name attribute '%1' refers to object '%2' ('%3') of incompatible type at %4.",
                     CString(attrName), path, resolvePath(path), getFullName());
    }
  }
  return nullptr;
}

template <class T>
CError* CObject::findObjectChecked(T*& out, const CString& path) {
  CObject* object = findObject(path);
  if (!object) {
    return BVK_ERR(nullptr, "@bvkstr_CObject_findObjectChecked_FindError Unable to find object '%1' ('%2') at %3.", path,
                   resolvePath(path), getFullName());
  }
  if constexpr (std::is_same<T, CObject>::value) {
    out = object;
  } else {
    out = dynamic_cast<T*>(object);
    if (!out) {
      return BVK_ERR(nullptr, "@bvkstr_CObject_findObjectChecked_CastError Incompatible type of object '%1' ('%2') at %3.",
                     path, resolvePath(path), getFullName());
    }
  }
  return nullptr;
}

template <class T>
CError* CObject::createChild(T*& out, const CString& childTag, const CString& name, bool templateRequired,
                             const CAttrMap* initial, const CAttrMap* attrMap) {
  out = nullptr;
  if (templateRequired && !templateExists(childTag))
    return BVK_ERR(nullptr, "@bvkstr_CObject_createChild_NoTemplate Run-time template '%1' does not exist.", childTag);
  CObject* child = nullptr;
  if (CError* err = addChild(child, childTag, name, true)) return BVK_NOTE(err, getFullName());
  T* typed = nullptr;
  if constexpr (std::is_same<T, CObject>::value)
    typed = child;
  else
    typed = dynamic_cast<T*>(child);
  if (!typed) {
    if (child) destroyTree(child);
    return BVK_ERR(nullptr,
                   "@bvkstr_CObject_createChild_InvalidObjectClass Object of invalid class created (child tag '%1', child name '%2').",
                   childTag, name);
  }
  out = typed;
  child->initialAttrs = initial;
  if (attrMap) {
    if (CError* err = child->applyAttrMap(*attrMap, false)) return BVK_NOTE(err, getFullName());
  }
  if (CError* err = child->init()) return BVK_NOTE(err, getFullName());
  if (CError* err = child->postInit()) return BVK_NOTE(err, getFullName());
  if (CError* err = child->initChilds()) return BVK_NOTE(err, getFullName());
  return nullptr;
}

template <class V>
CError* CObject::setAttrValue(const CString& name, V value, bool immediate) {
  if (readOnly || name.isEmpty()) return nullptr;
  CAttrValue* record = attrs.findOrAdd(name);
  if (!record)
    return BVK_ERR(nullptr, "@bvkstr_CObject_setAttrValue_NoMemory No memory for attribute '%1' at %2.", name,
                   getFullName());
  record->assign(value);
  if (CError* err = callAttrHandler(name, *record, immediate)) return BVK_NOTE(err, getFullName());
  if (CError* err = notifyAttrWatchers(name, *record)) return BVK_NOTE(err, getFullName());
  return nullptr;
}

}  // namespace bvk
