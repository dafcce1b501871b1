// The pointer and keyboard state of an editor (CHIDInfo, one record in the window
// shared data shared by all its windows), the objects that follow it during a drag
// (CHIDInfoUpdateHandler), and the process-wide key-focus window.
//
// The state and its handlers are used on the user-interface thread only; the
// key-focus window is guarded by a recursive mutex.
#pragma once
#include <cstdint>

#include "Core/Memory/CArray.h"
#include "Core/Objects/CAttrValue.h"
#include "Core/Objects/CCheckedObject.h"

namespace bvk {

struct CHIDInfo;

// An object that wants the pointer state while it runs (a mouse drag tracker); it is
// told when the window layer moves the pointer itself.
class CHIDInfoUpdateHandler : public CCheckedObject {
 public:
  ~CHIDInfoUpdateHandler() override = default;
  virtual void handleHIDInfoUpdate() = 0;
};

struct CHIDInfo {
  int32_t cursorHideCount = 0;  // balance of hide and show requests
  uint8_t alt = 0;              // the Option (Alt) key
  uint8_t ctrl = 0;             // the command key: the framework's ctrl
  uint8_t cursorHidden = 0;     // the cursor is hidden now
  uint8_t leftButton = 0;
  uint8_t rightButton = 0;
  uint8_t shift = 0;
  double x = 0.0, y = 0.0;          // pointer, global points (top-left origin, y downwards)
  double lastX = 0.0, lastY = 0.0;  // the pointer as of the last update; a drag starts here
  CArray<CHIDInfoUpdateHandler*> updateHandlers;

  CHIDInfo() = default;
  CHIDInfo(const CHIDInfo&) = delete;
  CHIDInfo& operator=(const CHIDInfo&) = delete;

  // From a native event's record: "x", "y" (0 when unreadable); unless position only
  // also "is-button-l", "is-button-r" and the modifiers. The last position follows.
  void updateFromEvent(CAttrMap& params, bool positionOnly);
  // "is-alt", "is-ctrl", "is-shift" (false when unreadable).
  void updateModifiersFromEvent(CAttrMap& params);
  // From the window system: the pointer position (withPosition), the modifiers and the
  // buttons; with both flags the last position follows.
  void updateFromSystem(bool withPosition, bool copyToLast);

  // A handler is listed once; false when no memory was obtained.
  bool addUpdateHandler(CHIDInfoUpdateHandler* handler);
  void removeUpdateHandler(CHIDInfoUpdateHandler* handler);
  // Tells every listed handler (the pointer was moved by the window layer).
  void notifyUpdateHandlers();
};

// The window whose content receives the keyboard: implemented by the window renderer,
// which gives its native content the keyboard when asked.
class CKeyFocusWindow {
 public:
  virtual ~CKeyFocusWindow() = default;
  // Makes the window's content view the first responder of its native window
  // (CPlatformWindow::takeKeyFocus). Called with the key-focus mutex held.
  virtual void takeNativeKeyFocus() = 0;
};

// Under the key-focus mutex: nothing when the window holds the key focus already;
// otherwise the previous one is dropped, the window takes the key focus and its
// content becomes the first responder. Null only drops the previous one.
void setKeyFocusWindow(CKeyFocusWindow* window);
// Under the mutex: drops the key focus when the window holds it.
void clearKeyFocusWindow(CKeyFocusWindow* window);
// The key-focus window (null: none), read under the mutex.
CKeyFocusWindow* getKeyFocusWindow();

// Holds the key-focus mutex (recursive) while it lives, for readers that act on the
// key-focus window.
class CKeyFocusLock {
 public:
  CKeyFocusLock();
  ~CKeyFocusLock();
  CKeyFocusLock(const CKeyFocusLock&) = delete;
  CKeyFocusLock& operator=(const CKeyFocusLock&) = delete;
};

}  // namespace bvk
