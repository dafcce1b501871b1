// State base of the views: view states, cross-fades and command lists.
#include "UI/Views/CViewBaseState.h"

#include <cmath>

#include "Platform/CMemPool.h"
#include "UI/Views/CViewState.h"

namespace bvk {

namespace {

const CString& renderEventName() {
  static const CString name("render");
  return name;
}

const CString& stateTimerName() {
  static const CString name("view-state-timer");
  return name;
}

// Calls f for every blank-separated name of the text.
template <class F>
void forEachName(const CString& text, F f) {
  CStringArray parts;
  text.split(' ', parts, true, true);
  for (int32_t i = 0; i < parts.count; ++i) {
    const CString name = CString::trimmed(*parts[i]);
    if (!name.isEmpty()) f(name);
  }
}

}  // namespace

CViewBaseState::~CViewBaseState() = default;

CError* CViewBaseState::initChilds() {
  if (CError* err = CViewBasePlacement::initChilds()) return BVK_NOTE(err, getFullName());
  if (!stateBlock) {
    for (int32_t i = 0; i < children.count; ++i) {
      if (dynamic_cast<CViewState*>(children[i])) {
        stateBlock.reset(memNew<CViewStateBlock>());
        break;
      }
    }
  }
  if (CError* err = applyStates(true)) return BVK_NOTE(err, getFullName());
  return nullptr;
}

bool CViewBaseState::isStateSet(const CString& name) const {
  for (int32_t i = 0; i < activeStates.count; ++i)
    if (*activeStates[i] == name) return true;
  return false;
}

CError* CViewBaseState::setState(const CString& names, bool immediate) {
  bool changed = false;
  forEachName(names, [&](const CString& name) {
    if (isStateSet(name)) return;
    activeStates.addCopy(name);
    changed = true;
  });
  if (changed)
    if (CError* err = applyStates(immediate)) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CViewBaseState::unsetState(const CString& names, bool immediate) {
  bool changed = false;
  forEachName(names, [&](const CString& name) {
    for (int32_t i = activeStates.count - 1; i >= 0; --i) {
      if (*activeStates[i] == name) {
        activeStates.removeAt(i);
        changed = true;
      }
    }
  });
  if (changed)
    if (CError* err = applyStates(immediate)) return BVK_NOTE(err, getFullName());
  return nullptr;
}

const CString& CViewBaseState::activeColorState() const {
  return stateBlock ? stateBlock->active.colorState : emptyString;
}

const CString& CViewBaseState::activeImageSetRange() const {
  return stateBlock ? stateBlock->active.imageSetRange : emptyString;
}

CError* CViewBaseState::applyStateAttrs() {
  // What the set states give, the later state in child order winning.
  CAttrMap wanted;
  for (int32_t i = 0; i < children.count; ++i) {
    CViewState* s = dynamic_cast<CViewState*>(children[i]);
    if (!s || !isStateSet(children[i]->getShortName())) continue;
    for (auto* n = s->attrs.first(); n; n = s->attrs.next(n)) {
      if (CViewState::isOwnAttr(n->key)) continue;
      if (CAttrValue* slot = wanted.findOrAdd(n->key)) *slot = n->value;
    }
  }
  // An attribute no set state gives any more: the view's own value again, unless the
  // view was given another one while the states stood in for it.
  CStringArray gone;
  for (auto* n = stateAttrs.first(); n; n = stateAttrs.next(n))
    if (!wanted.findValue(n->key)) gone.addCopy(n->key);
  for (int32_t i = 0; i < gone.count; ++i) {
    const CString name(*gone[i]);
    auto* entry = stateAttrs.find(name);
    CAttrValue* current = attrs.findValue(name);
    if (entry && current && current->toText() == entry->value.written) {
      CAttrValue own(entry->value.own);
      if (!entry->value.hadOwn) own.setText(CString());
      stateAttrs.erase(name);
      if (CError* err = setAttr(name, own, true)) return BVK_NOTE(err, getFullName());
    } else {
      stateAttrs.erase(name);
    }
  }
  // The states' values over the view's own, which is kept the first time and whenever
  // the view was given another value since the states last wrote theirs.
  for (auto* n = wanted.first(); n; n = wanted.next(n)) {
    bool inserted = false;
    auto* entry = stateAttrs.findOrInsert(n->key, &inserted);
    if (!entry)
      return BVK_ERR(nullptr, "@bvkstr_CViewBaseState_applyStateAttrs_NoMemory No memory for attribute '%1' at %2.",
                     n->key, getFullName());
    CAttrValue* current = attrs.findValue(n->key);
    if (inserted || !current || current->toText() != entry->value.written) {
      entry->value.hadOwn = current != nullptr;
      if (current) entry->value.own = *current;
    }
    const CString text(n->value.toText());
    entry->value.written = text;
    if (current && current->toText() == text) continue;
    if (CError* err = setAttr(n->key, n->value, true)) return BVK_NOTE(err, getFullName());
  }
  return nullptr;
}

CError* CViewBaseState::applyStates(bool immediate) {
  // Without state children there is nothing to show or to give.
  if (!stateBlock) return nullptr;
  if (CError* err = applyStateAttrs()) return BVK_PASS(err);
  CViewStateLook look;
  for (int32_t i = 0; i < children.count; ++i) {
    const CViewState* s = dynamic_cast<const CViewState*>(children[i]);
    if (!s || !isStateSet(children[i]->getShortName())) continue;
    look.colorState.append(s->colorState());
    look.imageSetRange.append(s->imageSetRange());
  }
  CViewStateBlock& b = *stateBlock;
  if (look == b.active) return nullptr;
  double duration = defaultMorphTime;
  if (findAttr("morph-time")) duration = getAttrDouble("morph-time");
  if (immediate || !(duration > 0.0)) {
    b.crossFade = false;
    b.progress = 1.0;
  } else {
    b.from = b.active;
    b.to = look;
    b.crossFade = true;
    b.progress = 0.0;
    b.startTime = getAnimationTime();
    b.duration = duration;
  }
  b.active = look;
  updateFrameTicks();
  invalidate();
  return nullptr;
}

void CViewBaseState::advanceCrossFade(double now) {
  if (!stateBlock || !stateBlock->crossFade) return;
  CViewStateBlock& b = *stateBlock;
  const double x = (now - b.startTime) / b.duration;
  if (!(x < 1.0)) {
    b.crossFade = false;
    b.progress = 1.0;
    updateFrameTicks();
  } else {
    b.progress = 0.5 - 0.5 * std::cos(3.141592653589793 * (x > 0.0 ? x : 0.0));
  }
  invalidate();
}

CError* CViewBaseState::runCommand(const CString& eventName, CAttrMap& params) {
  for (int32_t i = 0; i < children.count; ++i) {
    CViewCommand* command = dynamic_cast<CViewCommand*>(children[i]);
    if (!command || !command->answers(eventName)) continue;
    if (CError* err = command->run(this, params)) return BVK_NOTE(err, getFullName());
  }
  return nullptr;
}

double CViewBaseState::getAnimationTime() { return 0.0; }

CObject* CViewBaseState::getWindowObject() { return nullptr; }

void CViewBaseState::subscribeFrames(bool wanted, const CString& handler) {
  CObject* window = getWindowObject();
  if (!window) return;
  if (wanted)
    listenObject(window->getFullName(), renderEventName(), handler);
  else
    unlistenObject(window->getFullName(), renderEventName());
}

void CViewBaseState::updateFrameTicks() { subscribeFrames(stateBlock && stateBlock->crossFade, stateTimerName()); }

CError* CViewBaseState::changeStates(CAttrMap& params, bool set) {
  CAttrValue* names = params.findValue("state");
  if (!names) return nullptr;
  CAttrValue* immediate = params.findValue("is-immediate");
  const bool now = immediate && immediate->toBool();
  if (CError* err = set ? setState(names->toText(), now) : unsetState(names->toText(), now)) return BVK_PASS(err);
  return nullptr;
}

CError* CViewBaseState::onSetState(CAttrMap& params) { return changeStates(params, true); }
CError* CViewBaseState::onUnsetState(CAttrMap& params) { return changeStates(params, false); }

CError* CViewBaseState::onTimer() {
  advanceCrossFade(getAnimationTime());
  return nullptr;
}

void CViewBaseState::regAttrs(CObjectClassInfo& info) {
  CViewBasePlacement::regAttrs(info);
  BVK_REG_EVENT_PARAMS(info, "set-state", CViewBaseState, onSetState);
  BVK_REG_EVENT(info, "view-state-timer", CViewBaseState, onTimer);
  BVK_REG_EVENT_PARAMS(info, "unset-state", CViewBaseState, onUnsetState);
}

}  // namespace bvk
