// State base of the views: view states, cross-fades and command lists.
#include "UI/Views/CViewBaseState.h"

#include <cmath>

#include "Core/Memory/CMemPool.h"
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
  applyStates(true);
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
  if (changed) applyStates(immediate);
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
  if (changed) applyStates(immediate);
  return nullptr;
}

const CString& CViewBaseState::activeColorState() const {
  return stateBlock ? stateBlock->active.colorState : emptyString;
}

const CString& CViewBaseState::activeImageSetRange() const {
  return stateBlock ? stateBlock->active.imageSetRange : emptyString;
}

void CViewBaseState::applyStates(bool immediate) {
  if (!stateBlock) return;
  CViewStateLook look;
  for (int32_t i = 0; i < children.count; ++i) {
    const CViewState* s = dynamic_cast<const CViewState*>(children[i]);
    if (!s || !isStateSet(children[i]->getShortName())) continue;
    look.colorState.append(s->colorState());
    look.imageSetRange.append(s->imageSetRange());
  }
  CViewStateBlock& b = *stateBlock;
  if (look == b.active) return;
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
