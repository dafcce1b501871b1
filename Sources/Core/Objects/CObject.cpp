// The object tree: children and naming, the initialisation phases, destruction, paths,
// attributes with their handlers, references, watch links and schemes.
#include "Core/Objects/CObject.h"

#include <cstdio>

#include "Core/Objects/CObjectRootContext.h"
#include "Core/System/CLog.h"
#include "Platform/CMemPool.h"

namespace bvk {

CObject* CObject::sharedObject = nullptr;
CPoolStringMap<CObjectCreatorEntry> CObject::creatorRegistry;
CObjectClassInfo CObject::defaultClassInfo;

namespace {

// The chain of attribute records whose change is being passed along watch links on
// this thread, innermost last: a record met again closes a cycle.
struct CObjectLinkChain {
  const CAttrValue* records[CObject::maxLinkDepth];
  int32_t depth = 0;
};
thread_local CObjectLinkChain objectLinkChain;

uint64_t objectKey(const CObject* object) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(object)); }
CObject* objectFromKey(uint64_t key) { return reinterpret_cast<CObject*>(static_cast<uintptr_t>(key)); }

// Position of the last occurrence of a character, or -1.
int32_t objectFindLastChar(const CString& s, uint32_t c) {
  for (int32_t i = s.length() - 1; i >= 0; --i)
    if (s.charAt(i) == c) return i;
  return -1;
}

// Splits "base#N" (N read as a number, 0 when empty or malformed); a name without '#'
// is all base with index 0.
void objectSplitIndexedName(const CString& name, CString& base, int32_t& index) {
  const int32_t hash = name.isEmpty() ? -1 : name.findChar('#');
  if (hash < 0) {
    base = name;
    index = 0;
    return;
  }
  base = name.substring(0, hash);
  index = CString::toInt(name.substring(hash + 1), 0);
}

const CString& objectFullNameKey() {
  static const CString key("full-name");
  return key;
}

}  // namespace

// ---- allocation --------------------------------------------------------------------

void* CObject::operator new(size_t size) noexcept { return memAlloc(size); }
void CObject::operator delete(void* block) noexcept {
  if (block) memFree(block);
}
void* CRunTimeTemplate::operator new(size_t size) noexcept { return memAlloc(size); }
void CRunTimeTemplate::operator delete(void* block) noexcept {
  if (block) memFree(block);
}

// ---- construction and destruction -------------------------------------------------

CObject::CObject() = default;

CObject::~CObject() {
  if (!parent && rootContext) {
    delete rootContext;
    rootContext = nullptr;
  }
  if (runTimeTemplate) {
    delete runTimeTemplate;
    runTimeTemplate = nullptr;
  }
}

// ---- phases -----------------------------------------------------------------------

CError* CObject::init() {
  if (templateObject && templateObject->runTimeTemplate) {
    if (CError* err = templateObject->runTimeTemplate->buildPass(this, false)) return BVK_NOTE(err, getFullName());
  }
  if (initialAttrs) {
    if (CError* err = applyAttrMap(*initialAttrs, false)) return BVK_NOTE(err, getFullName());
  }
  initState = 1;
  return nullptr;
}

CError* CObject::postInit() {
  if (CError* err = flushPendingAttrs()) return BVK_NOTE(err, getFullName());
  initState = 2;
  if (templateObject && templateObject->runTimeTemplate) {
    if (CError* err = templateObject->runTimeTemplate->buildPass(this, true)) return BVK_NOTE(err, getFullName());
  }
  return nullptr;
}

CError* CObject::initChilds() {
  initState = 3;
  readOnly = sharedObject == nullptr ? 1 : 0;
  return nullptr;
}

CError* CObject::onChildAdded(CObject* child) { return nullptr; }

// ---- tree -------------------------------------------------------------------------

CError* CObject::newObjectError(const CString& fullName, const CString& name, const CString& childTag) {
  return BVK_ERR_NOTE(nullptr, fullName,
                      "@bvkstr_CObject_addChild_CreateFailed Unable to create object '%1' (tag '%2').", name, childTag);
}

CError* CObject::addChild(CObject*& out, const CString& childTag, const CString& name, bool useTemplates) {
  if (readOnly)
    return BVK_ERR_NOTE(nullptr, getFullName(),
                        "@bvkstr_CObject_addChild_ReadOnly Error adding child to read-only object.");

  CObject* definition = useTemplates ? findTemplate(childTag) : nullptr;
  CRunTimeTemplate* tmpl = definition ? definition->runTimeTemplate : nullptr;
  if (!tmpl) definition = nullptr;
  const CString& lookupTag = tmpl ? tmpl->tag : childTag;

  CObject* child = nullptr;
  const CObjectClassInfo* info = nullptr;
  const CString* finalTag = &childTag;
  if (CObjectCreatorEntry* entry = creatorRegistry.get(lookupTag)) {
    // A registered class; a create function that obtains nothing is reported.
    child = entry->create ? entry->create() : nullptr;
    if (!child) return newObjectError(getFullName(), name, lookupTag);
    info = entry->classInfo;
    finalTag = &lookupTag;
  } else {
    child = new CObject();
    if (!child) return newObjectError(getFullName(), name, lookupTag);
    if (!lookupTag.equals("template") && !lookupTag.equals("content")) {
      char text[1024];
      std::snprintf(text, sizeof text, "Creating CObject '%s' (tag '%s')", CString::copyNarrow(name).c_str(),
                    CString::copyNarrow(lookupTag).c_str());
      logWithName(text);
    }
  }
  if (!info) info = &defaultClassInfo;
  child->classAttrHandlers = &info->attrHandlers;
  child->classEventHandlers = &info->eventHandlers;
  child->pendingHandlers = nullptr;

  child->parent = this;
  child->rootContext = rootContext;
  child->instanceNumber = rootContext ? rootContext->takeInstanceNumber() : -1;
  child->root = root;
  child->tag = *finalTag;
  child->templateObject = definition;
  child->initialAttrs = nullptr;
  out = child;

  nameChild(child, name);
  children.append(child);
  if (CError* err = onChildAdded(child)) return BVK_NOTE(err, getFullName());
  return nullptr;
}

void CObject::logWithName(const char* text) { logTextNoted(text, getFullName()); }

void CObject::nameChild(CObject* child, const CString& name) {
  CString base;
  int32_t index = 0;
  objectSplitIndexedName(name, base, index);
  if (auto* node = childrenByName.findOrInsert(base)) {
    CChildIndex& byIndex = node->value;
    if (byIndex.contains(index)) {
      // Taken: one past the largest index present (wrapping, and skipping taken ones).
      uint32_t next = static_cast<uint32_t>(byIndex.last()->key) + 1u;
      while (byIndex.contains(static_cast<int32_t>(next))) ++next;
      index = static_cast<int32_t>(next);
    }
    byIndex.insert(index, child);
  }
  CString shortName(base);
  if (index != 0) {
    shortName.appendChar('#');
    shortName.append(CString::fromInt(index, 0, 10));
  }
  const CString& ownName = getFullName();
  CString full;
  if (ownName.isEmpty()) {
    full = shortName;
  } else {
    full = ownName;
    full.appendChar('.');
    full.append(shortName);
  }
  if (CAttrValue* record = child->attrs.findOrAdd(objectFullNameKey())) record->setText(full);
}

void CObject::addTemplate(CObject* definition) {
  if (!definition) return;
  templates.insert(definition->getShortName(), definition);
}

CObject* CObject::findTemplate(const CString& name) const {
  for (const CObject* o = this; o; o = o->parent) {
    if (CObject* const* def = o->templates.get(name)) return *def;
  }
  if (sharedObject) {
    if (CObject* const* def = sharedObject->templates.get(name)) return *def;
  }
  return nullptr;
}

void CObject::destroyTree(CObject* object) {
  if (!object) return;
  CError::destroy(object->release());
  CArray<CObject*> copy;
  if (object->children.count > 0 && copy.reserve(object->children.count)) {
    for (int32_t i = 0; i < object->children.count; ++i) copy.append(object->children[i]);
  }
  for (int32_t i = copy.count - 1; i >= 0; --i) destroyTree(copy[i]);
  object->detachFromParent();
  delete object;
}

void CObject::removeChild(CObject* child) {
  const int32_t i = children.indexOf(child);
  if (i >= 0) children.removeAt(i);
  unindexChild(child);
  if (child && child->runTimeTemplate) templates.erase(child->getShortName());
}

void CObject::unindexChild(CObject* child) {
  if (!child) return;
  CString base;
  int32_t index = 0;
  objectSplitIndexedName(child->getShortName(), base, index);
  auto* node = childrenByName.find(base);
  if (!node) return;
  node->value.erase(index);
  if (node->value.empty()) childrenByName.remove(node);
}

void CObject::detachFromParent() {
  if (parent) parent->removeChild(this);
}

CError* CObject::release() {
  dropListenRegistrations();
  // Both halves of every watch link go.
  for (auto* n = watched.first(); n; n = watched.next(n)) objectFromKey(n->key)->removeWatcher(this);
  watched.destroy();
  for (auto* n = watchers.first(); n; n = watchers.next(n)) objectFromKey(n->key)->watched.erase(objectKey(this));
  watchers.destroy();
  return nullptr;
}

void CObject::initAsRoot(CObjectRootContext* context) {
  parent = nullptr;
  root = this;
  initialAttrs = nullptr;
  templateObject = nullptr;
  classAttrHandlers = &defaultClassInfo.attrHandlers;
  classEventHandlers = &defaultClassInfo.eventHandlers;
  pendingHandlers = nullptr;
  setRootContext(context);
}

void CObject::setRootContext(CObjectRootContext* context) {
  rootContext = context;
  instanceNumber = context ? context->takeInstanceNumber() : -1;
}

uint32_t CObject::getRootId() const { return rootContext ? rootContext->id : 0; }

CError* CObject::onReleaseChildBridged(CAttrMap& params) {
  CAttrValue* sender = params.findValue("sender");
  if (!sender) return nullptr;
  const CString path(sender->toText());
  if (CObject* object = findObject(path)) destroyTree(object);
  return nullptr;
}

CError* CObject::registerCreator(const CString& name, CObjectCreateFunc create, CObjectClassInfo* classInfo) {
  if (creatorRegistry.find(name))
    return BVK_ERR(nullptr, "@bvkstr_CObject_registerCreator Creator for '%1' has already been registered.", name);
  if (auto* n = creatorRegistry.findOrInsert(name)) {
    n->value.create = create;
    n->value.classInfo = classInfo;
  }
  return nullptr;
}

void CObject::regAttrs(CObjectClassInfo& info) {
  BVK_REG_EVENT_PARAMS(info, "release-child-bridged", CObject, onReleaseChildBridged);
}

// ---- names and paths --------------------------------------------------------------

const CString& CObject::getFullName() {
  CAttrValue* v = attrs.findValue(objectFullNameKey());
  return v ? v->toText() : emptyString;
}

CString CObject::getShortName() {
  const CString& full = getFullName();
  if (full.isEmpty()) return CString();
  const int32_t dot = objectFindLastChar(full, '.');
  return dot < 0 ? CString(full) : full.substring(dot + 1);
}

CObject* CObject::findChild(const CString& segment) const {
  const int32_t hash = segment.isEmpty() ? -1 : segment.findChar('#');
  const CString base = hash < 0 ? segment : segment.substring(0, hash);
  const CChildIndex* byIndex = childrenByName.get(base);
  if (!byIndex || byIndex->empty()) return nullptr;
  if (hash < 0) return byIndex->first()->value;
  const CString indexText = segment.substring(hash + 1);
  if (indexText.isEmpty()) return byIndex->last()->value;
  bool ok = false;
  const int32_t index = CString::toInt(indexText, 0, &ok);
  if (!ok) return nullptr;
  CObject* const* child = byIndex->get(index);
  return child ? *child : nullptr;
}

namespace {
bool objectStartsShared(const CString& path) {
  static const char prefix[] = "shared::";
  if (path.length() < 8) return false;
  for (int32_t i = 0; i < 8; ++i)
    if (path.charAt(i) != static_cast<uint8_t>(prefix[i])) return false;
  return true;
}
}  // namespace

CObject* CObject::findObject(const CString& path) {
  const int32_t len = path.length();
  if (len == 0) return nullptr;
  CObject* cur = nullptr;
  int32_t pos = 0;
  const uint32_t first = path.charAt(0);
  if (first == '.' || first == '^') {
    cur = this;
  } else if (objectStartsShared(path)) {
    cur = sharedObject ? sharedObject->root : nullptr;
    pos = 8;
  } else if (first == '/') {
    cur = root;
    pos = 1;
  } else {
    cur = root;
  }
  if (!cur) return nullptr;
  int32_t segStart = pos;
  for (int32_t i = pos;; ++i) {
    const uint32_t c = i < len ? path.charAt(i) : 0;
    if (i == len || c == '.') {
      if (i > segStart) {
        cur = cur->findChild(path.substring(segStart, i - segStart));
        if (!cur) return nullptr;
      }
      if (i == len) return cur;
      segStart = i + 1;
    } else if (c == '^') {
      cur = cur->parent;
      if (i == len - 1 || !cur) return cur;
      segStart = i + 1;
    }
  }
}

CString CObject::resolvePath(const CString& path) {
  const int32_t len = path.length();
  if (len == 0) return CString();
  CObject* cur = nullptr;
  int32_t pos = 0;
  const uint32_t first = path.charAt(0);
  if (first == '.' || first == '^') {
    cur = this;
  } else if (objectStartsShared(path)) {
    cur = sharedObject ? sharedObject->root : nullptr;
    pos = 8;
  } else {
    cur = root;
  }
  if (!cur) return CString();
  // The full name of an object below cur that does not exist: cur's full name, '.',
  // and the rest; just the rest under an object without a full name (a root).
  auto below = [](CObject* at, const CString& rest) {
    const CString& own = at->getFullName();
    if (own.isEmpty()) return CString(rest);
    CString r(own);
    r.appendChar('.');
    r.append(rest);
    return r;
  };
  int32_t segStart = pos;
  for (int32_t i = pos; i < len; ++i) {
    const uint32_t c = path.charAt(i);
    if (c == '/') {
      cur = root;
      if (!cur) return CString();
      segStart = i + 1;
    } else if (c == '^') {
      cur = cur->parent;
      if (!cur) return CString();
      if (i == len - 1) return CString(cur->getFullName());
      segStart = i + 1;
    } else if (c == '.') {
      if (i == segStart) {
        if (i == len - 1) return CString(cur->getFullName());
        segStart = i + 1;
      } else {
        CObject* child = cur->findChild(path.substring(segStart, i - segStart));
        if (!child) return below(cur, path.substring(segStart));
        cur = child;
        segStart = i + 1;
      }
    }
  }
  if (segStart < len) {
    const CString segment = path.substring(segStart);
    CObject* child = cur->findChild(segment);
    return child ? CString(child->getFullName()) : below(cur, segment);
  }
  return CString(cur->getFullName());
}

void CObject::findObjectName(const CString& path, CString& out) {
  CObject* object = findObject(path);
  if (object)
    out = object->getFullName();
  else
    out.assign("");
}

bool CObject::isDescendantOf(const CString& fullName) {
  if (fullName.isEmpty()) return true;
  const CString& own = getFullName();
  const int32_t n = fullName.length();
  if (own.length() <= n || own.charAt(n) != '.') return false;
  for (int32_t i = 0; i < n; ++i)
    if (own.charAt(i) != fullName.charAt(i)) return false;
  return true;
}

bool CObject::isSelfOrDescendantOf(const CString& fullName) {
  if (fullName.isEmpty() || fullName == getFullName()) return true;
  return isDescendantOf(fullName);
}

// ---- attributes: getters and typed setters ----------------------------------------

bool CObject::getAttrBool(const char* name) const {
  CAttrValue* v = attrs.findValue(name);
  return v ? v->toBool() : false;
}

int32_t CObject::getAttrInt(const char* name) const {
  CAttrValue* v = attrs.findValue(name);
  return v ? v->toInt() : 0;
}

double CObject::getAttrDouble(const char* name) const {
  CAttrValue* v = attrs.findValue(name);
  return v ? v->toDouble() : 0.0;
}

const CString& CObject::getAttrString(const char* name) const {
  CAttrValue* v = attrs.findValue(name);
  return v ? v->toText() : emptyString;
}

CError* CObject::setAttrInt(const CString& name, int32_t value, bool immediate) {
  if (CError* err = setAttrValue(name, value, immediate)) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CObject::setAttrDouble(const CString& name, double value, bool immediate) {
  if (CError* err = setAttrValue(name, value, immediate)) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CObject::setAttrPointer(const CString& name, void* value, bool immediate) {
  if (CError* err = setAttrValue(name, value, immediate)) return BVK_NOTE(err, getFullName());
  return nullptr;
}

// ---- attributes: handlers ---------------------------------------------------------

CError* CObject::callAttrHandler(const CString& name, CAttrValue& value, bool immediate) {
  if (!(value.flags & CAttrValue::flagHandler)) {
    CAttrHandler h = CAttrValue::noHandler();
    if (classAttrHandlers) {
      if (const CAttrHandlerDesc* desc = classAttrHandlers->get(name)) {
        if (desc->handler) h = desc->handler;
      }
    }
    value.handler = h;
    value.flags |= CAttrValue::flagHandler;
  }
  CAttrHandler h = value.handler;
  if (h == CAttrValue::noHandler()) return nullptr;
  if (immediate) {
    if (CError* err = h(this, value)) return BVK_NOTE(err, getFullName());
    return nullptr;
  }
  if (value.flags & CAttrValue::flagQueued) return nullptr;
  value.nextPending = pendingHandlers;
  pendingHandlers = &value;
  value.flags |= CAttrValue::flagQueued;
  return nullptr;
}

CError* CObject::flushPendingAttrs() {
  if (readOnly) return nullptr;
  CAttrValue* record = pendingHandlers;
  pendingHandlers = nullptr;
  while (record) {
    CAttrValue* next = record->nextPending;
    record->flags &= static_cast<uint8_t>(~CAttrValue::flagQueued);
    record->nextPending = nullptr;
    CAttrHandler h = record->handler;
    CError* err = (record->flags & CAttrValue::flagHandler) && h && h != CAttrValue::noHandler() ? h(this, *record)
                                                                                               : nullptr;
    if (err) {
      // The records not run yet go back on the queue (still marked), behind whatever
      // the failing handler queued, so that the next flush runs them.
      if (next) {
        CAttrValue** tail = &pendingHandlers;
        while (*tail) tail = &(*tail)->nextPending;
        *tail = next;
      }
      return BVK_NOTE(err, getFullName());
    }
    record = next;
  }
  return nullptr;
}

CError* CObject::applyAttrMap(const CAttrMap& map, bool flush) {
  if (readOnly) return nullptr;
  for (auto* n = map.first(); n; n = map.next(n)) {
    if (CError* err = setAttr(n->key, n->value, false)) return BVK_NOTE(err, getFullName());
  }
  if (flush) {
    if (CError* err = flushPendingAttrs()) return BVK_NOTE(err, getFullName());
  }
  return nullptr;
}

// ---- attributes: setting with references ------------------------------------------

CError* CObject::expandReferences(CString& text, const CString& attrName, bool& replaced) {
  replaced = false;
  for (int32_t pass = 0;; ++pass) {
    const int32_t open = objectFindLastChar(text, '{');
    if (open < 0 || open == text.length() - 1) return nullptr;
    const int32_t close = text.findChar('}', open + 1);
    if (close < 0) return nullptr;
    if (pass >= maxExpansionPasses) {
      return BVK_ERR(nullptr,
                     "@bvkstr_CObject_expandReferences_NoEnd References in the value of attribute '%1' do not end after %2 expansions at %3.",
                     attrName, CString::fromInt(maxExpansionPasses, 0, 10), getFullName());
    }
    const int32_t question = text.findChar('?', open + 1);
    const bool hasFallback = question >= 0 && question < close;
    const int32_t end = hasFallback ? question : close;
    const CString body = text.substring(open + 1, end - open - 1);
    const CString fallback = hasFallback ? text.substring(question + 1, close - question - 1) : CString();
    CString result;
    if (!body.isEmpty() && body.charAt(0) == '@') {
      result = resolveAttrRef(body.substring(1), attrName, fallback, true);
    } else if (!body.isEmpty() && body.charAt(0) == '*') {
      result = resolveInheritedAttr(attrName, body.substring(1));
    } else {
      result = resolveAttrRef(body.isEmpty() ? attrName : body, attrName, fallback, false);
    }
    text.replaceRange(open, close - open + 1, result);
    replaced = true;
  }
}

CError* CObject::setAttr(const CString& name, const CAttrValue& value, bool immediate) {
  if (readOnly || name.isEmpty()) return nullptr;
  CAttrValue* record = nullptr;
  if (value.type != CAttrValue::typeString) {
    record = attrs.findOrAdd(name);
    if (!record)
      return BVK_ERR(nullptr, "@bvkstr_CObject_setAttr_NoMemory No memory for attribute '%1' at %2.", name, getFullName());
    *record = value;
  } else {
    CString text(value.stringForm);
    bool replaced = false;
    if (CError* err = expandReferences(text, name, replaced)) return BVK_NOTE(err, getFullName());
    record = attrs.findOrAdd(name);
    if (!record)
      return BVK_ERR(nullptr, "@bvkstr_CObject_setAttr_NoMemory No memory for attribute '%1' at %2.", name, getFullName());
    if (replaced)
      record->setText(text);
    else
      *record = value;
  }
  if (CError* err = callAttrHandler(name, *record, immediate)) return BVK_NOTE(err, getFullName());
  if (CError* err = notifyAttrWatchers(name, *record)) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CObject::setAttrString(const CString& name, const CString& text, bool immediate) {
  if (readOnly || name.isEmpty()) return nullptr;
  CString expanded(text);
  bool replaced = false;
  if (CError* err = expandReferences(expanded, name, replaced)) return BVK_NOTE(err, getFullName());
  CAttrValue* record = attrs.findOrAdd(name);
  if (!record)
    return BVK_ERR(nullptr, "@bvkstr_CObject_setAttrString_NoMemory No memory for attribute '%1' at %2.", name,
                   getFullName());
  record->setText(expanded);
  if (CError* err = callAttrHandler(name, *record, immediate)) return BVK_NOTE(err, getFullName());
  if (CError* err = notifyAttrWatchers(name, *record)) return BVK_NOTE(err, getFullName());
  return nullptr;
}

const CString& CObject::resolveAttrRef(const CString& ref, const CString& attrName, const CString& fallback, bool exact) {
  const CString& r = ref.isEmpty() ? attrName : ref;
  CObject* object = this;
  CString name;
  if (!r.isEmpty() && r.charAt(0) == '/') {
    const int32_t blank = r.findChar(' ');
    const CString path = blank < 0 ? r.substring(1) : r.substring(1, blank - 1);
    name = blank < 0 ? attrName : r.substring(blank + 1);
    object = findObject(path);
    if (!object) return fallback;
  } else {
    name = r;
  }
  for (CObject* o = object; o; o = exact ? nullptr : o->parent) {
    if (CAttrValue* v = o->attrs.findValue(name)) return v->toText();
  }
  return fallback;
}

CObject* CObject::findScopedObject(const CString& name) {
  if (name.isEmpty()) return nullptr;
  if (name.charAt(0) == '/') return findObject(name.substring(1));
  for (CObject* o = this; o; o = o->parent) {
    const CChildIndex* byIndex = o->childrenByName.get(name);
    if (byIndex && !byIndex->empty()) return byIndex->first()->value;
  }
  return nullptr;
}

const CString& CObject::resolveInheritedAttr(const CString& attrName, const CString& ref) {
  CStringArray parts;
  ref.split(' ', parts, true, true);
  if (parts.count < 2) return emptyString;
  CObject* source = findScopedObject(*parts[0]);
  if (!source || source->readOnly || source == this) return emptyString;
  const CString& sourceAttr = *parts[1];
  if (auto* entry = source->watchers.findOrInsert(objectKey(this))) entry->value.insert(sourceAttr, attrName);
  watched.findOrInsert(objectKey(source));
  if (sourceAttr.equals("scheme")) return emptyString;
  CAttrValue* v = source->attrs.findValue(sourceAttr);
  return v ? v->toText() : emptyString;
}

// ---- watch links and schemes ------------------------------------------------------

CError* CObject::notifyAttrWatchers(const CString& name, CAttrValue& value) {
  if (watchers.empty()) return nullptr;
  CObjectLinkChain& chain = objectLinkChain;
  for (int32_t i = 0; i < chain.depth; ++i) {
    if (chain.records[i] == &value)
      return BVK_ERR(nullptr, "@bvkstr_CObject_notifyAttrWatchers_Cycle Attribute '%1' of %2 is linked to itself in a cycle.",
                     name, getFullName());
  }
  if (chain.depth >= maxLinkDepth)
    return BVK_ERR(nullptr,
                   "@bvkstr_CObject_notifyAttrWatchers_TooDeep Change of attribute '%1' of %2 passes more than %3 links.",
                   name, getFullName(), CString::fromInt(maxLinkDepth, 0, 10));

  // The watchers are taken first: a watcher may leave (or add links) while it is told.
  CArray<uint64_t> keys;
  if (!keys.reserve(watchers.count)) return nullptr;
  for (auto* n = watchers.first(); n; n = watchers.next(n)) keys.append(n->key);

  chain.records[chain.depth++] = &value;
  CError* result = nullptr;
  for (int32_t i = 0; i < keys.count && !result; ++i) {
    auto* entry = watchers.find(keys[i]);
    if (!entry) continue;
    CObject* watcher = objectFromKey(keys[i]);
    if (entry->value.empty()) {
      // Following every attribute; the own name of the watcher is not one of them.
      if (name == objectFullNameKey()) continue;
      if (CError* err = watcher->onLinkedAttrChanged(this, name, value)) result = BVK_NOTE(err, getFullName());
    } else if (const CString* target = entry->value.get(name)) {
      const CString targetName(*target);
      if (CError* err = watcher->onLinkedAttrChanged(this, targetName, value)) result = BVK_NOTE(err, getFullName());
    }
  }
  --chain.depth;
  return result;
}

CError* CObject::onLinkedAttrChanged(CObject* source, const CString& name, const CAttrValue& value) {
  if (CError* err = setAttr(name, value, true)) return BVK_NOTE(err, getFullName());
  return nullptr;
}

void CObject::removeWatcher(CObject* watcher) { watchers.erase(objectKey(watcher)); }

CError* CObject::processSchemeAttribute(const CString& text, bool immediate) {
  CStringArray parts;
  text.split(' ', parts, true, true);
  if (parts.count < 1) return nullptr;
  const CString& schemeName = *parts[0];
  CObject* scheme = findScopedObject(schemeName);
  if (!scheme) return nullptr;
  if (scheme->readOnly)
    return BVK_ERR_NOTE(
        nullptr, getFullName(),
        "@bvkstr_CObject_processSchemeAttribute_ReadOnlyScheme Attaching to read-only scheme '%1' is an error.",
        schemeName);
  if (scheme == this)
    return BVK_ERR_NOTE(nullptr, getFullName(),
                        "@bvkstr_CObject_processSchemeAttribute_CircularSchemeRef Circular scheme '%1' reference.",
                        schemeName);

  auto* entry = scheme->watchers.findOrInsert(objectKey(this));
  if (!entry) return nullptr;
  // Both halves of the link exist before anything is copied, so that a copy that
  // fails leaves a whole link, which release undoes.
  watched.findOrInsert(objectKey(scheme));

  if (parts.count == 1) {
    for (auto* n = scheme->attrs.first(); n; n = scheme->attrs.next(n)) {
      if (n->key == objectFullNameKey()) continue;  // the scheme's name is not copied
      if (CError* err = setAttr(n->key, n->value, immediate)) return BVK_NOTE(err, getFullName());
    }
    return nullptr;
  }
  for (int32_t i = 1; i < parts.count; ++i) {
    CStringArray pair;
    parts[i]->split('=', pair, true, true);
    if (pair.count < 1) continue;
    const CString source(*pair[0]);
    const bool renamed = pair.count >= 2;
    const CString target(renamed ? *pair[1] : *pair[0]);
    if (auto* e = scheme->watchers.find(objectKey(this))) e->value.insert(source, target);
    if (source.equals("scheme") || target == objectFullNameKey()) continue;
    if (CAttrValue* v = scheme->attrs.findValue(source)) {
      if (CError* err = setAttr(target, *v, immediate)) return BVK_NOTE(err, getFullName());
    }
  }
  return nullptr;
}

}  // namespace bvk
