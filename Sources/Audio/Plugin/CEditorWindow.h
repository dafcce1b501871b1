// What a host adapter's editor view needs of the editor's main window, which lives in
// the editor's object tree (the window renderer of the user-interface library): the
// adapter finds it by path and talks to it through this interface only.
#pragma once

namespace bvk {

class CEditorWindow {
 public:
  virtual ~CEditorWindow() = default;
  // The host delivered a wheel step (negative: towards the user); always true.
  virtual bool injectMouseWheel(bool negative) = 0;
};

}  // namespace bvk
