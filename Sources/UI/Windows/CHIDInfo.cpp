#include "UI/Windows/CHIDInfo.h"

#include <mutex>

#include "Platform/CPlatformWindow.h"

namespace bvk {

namespace {

double hidReadDouble(CAttrMap& params, const char* key) {
  CAttrValue* v = params.findValue(key);
  return v ? v->toDouble() : 0.0;
}

uint8_t hidReadFlag(CAttrMap& params, const char* key) {
  CAttrValue* v = params.findValue(key);
  return v && v->toBool() ? 1 : 0;
}

// Made at the first use and never destroyed, so that windows closing at exit still
// find it.
std::recursive_mutex& keyFocusMutex() {
  static std::recursive_mutex* mutex = new std::recursive_mutex();
  return *mutex;
}

CKeyFocusWindow* keyFocusWindow = nullptr;

// Makes the mutex at load time, before any window can exist.
[[maybe_unused]] const bool keyFocusMutexMade = (keyFocusMutex(), true);

}  // namespace

void CHIDInfo::updateFromEvent(CAttrMap& params, bool positionOnly) {
  x = hidReadDouble(params, "x");
  y = hidReadDouble(params, "y");
  if (!positionOnly) {
    leftButton = hidReadFlag(params, "is-button-l");
    rightButton = hidReadFlag(params, "is-button-r");
    updateModifiersFromEvent(params);
  }
  lastX = x;
  lastY = y;
}

void CHIDInfo::updateModifiersFromEvent(CAttrMap& params) {
  alt = hidReadFlag(params, "is-alt");
  ctrl = hidReadFlag(params, "is-ctrl");
  shift = hidReadFlag(params, "is-shift");
}

void CHIDInfo::updateFromSystem(bool withPosition, bool copyToLast) {
  const CPlatformPointerState state = CPlatformWindowSystem::current().getPointerState();
  if (withPosition) {
    x = state.x;
    y = state.y;
  }
  alt = (state.modifiers & platformModAlt) ? 1 : 0;
  ctrl = (state.modifiers & platformModCommand) ? 1 : 0;
  shift = (state.modifiers & platformModShift) ? 1 : 0;
  leftButton = (state.buttons & platformButtonsLeft) ? 1 : 0;
  rightButton = (state.buttons & platformButtonsRight) ? 1 : 0;
  if (withPosition && copyToLast) {
    lastX = x;
    lastY = y;
  }
}

bool CHIDInfo::addUpdateHandler(CHIDInfoUpdateHandler* handler) {
  if (!handler || updateHandlers.indexOf(handler) >= 0) return true;
  return updateHandlers.append(handler) != nullptr;
}

void CHIDInfo::removeUpdateHandler(CHIDInfoUpdateHandler* handler) {
  const int32_t i = updateHandlers.indexOf(handler);
  if (i >= 0) updateHandlers.removeAt(i);
}

void CHIDInfo::notifyUpdateHandlers() {
  // A handler may leave the list while it is told: walk a copy, skipping those gone.
  CArray<CHIDInfoUpdateHandler*> handlers;
  if (!handlers.reserve(updateHandlers.count)) return;
  for (CHIDInfoUpdateHandler* h : updateHandlers) handlers.append(h);
  for (CHIDInfoUpdateHandler* h : handlers)
    if (updateHandlers.indexOf(h) >= 0) h->handleHIDInfoUpdate();
}

void setKeyFocusWindow(CKeyFocusWindow* window) {
  std::lock_guard<std::recursive_mutex> guard(keyFocusMutex());
  if (window == keyFocusWindow) return;
  clearKeyFocusWindow(keyFocusWindow);
  keyFocusWindow = window;
  if (window) window->takeNativeKeyFocus();
}

void clearKeyFocusWindow(CKeyFocusWindow* window) {
  std::lock_guard<std::recursive_mutex> guard(keyFocusMutex());
  if (window && window == keyFocusWindow) keyFocusWindow = nullptr;
}

CKeyFocusWindow* getKeyFocusWindow() {
  std::lock_guard<std::recursive_mutex> guard(keyFocusMutex());
  return keyFocusWindow;
}

CKeyFocusLock::CKeyFocusLock() { keyFocusMutex().lock(); }
CKeyFocusLock::~CKeyFocusLock() { keyFocusMutex().unlock(); }

}  // namespace bvk
