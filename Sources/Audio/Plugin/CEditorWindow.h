// What a host adapter's editor view needs of the editor's main window, which lives in
// the editor's object tree (the window renderer of the user-interface library): the
// adapter finds it by path and talks to it through this interface only.
#pragma once
#include <cstdint>

namespace bvk {

class CEditorWindow {
 public:
  virtual ~CEditorWindow() = default;
  // The host delivered a wheel step (negative: towards the user); always true.
  virtual bool injectMouseWheel(bool negative) = 0;
  // The host delivered a key press: a character (below 0xE000) or a special key's code
  // of the editor (0xE001 escape, ...; 0 for a key without one), with the modifiers
  // held (ctrl: the key of the editing shortcuts). True when the editor used it, false
  // when it is the host's to handle.
  virtual bool injectKey(int32_t keyCode, bool shift, bool alt, bool ctrl) = 0;
  // The editor takes a new visual scale (the root's "VisualScale") in place: every open
  // window keeps its native window and lays itself out and draws again at that scale,
  // the main window at the size its description gives at it. False when the window
  // belongs to no editor tree.
  virtual bool applyVisualScale(double scale) = 0;
};

}  // namespace bvk
