// The undo history view ("ui:history"): the editor's undo and redo control. Its
// children ".button-undo" and ".button-redo" (their clicks run "undo-clicked" and
// "redo-clicked" here), the value list ".history-list" and, with "is-log-enabled",
// ".button-select" (the change-log pop-up, whose result comes back as "popup-result").
//
// The undo history itself lives on the audio side; the interface client
// ("interface-client") keeps the copy it was last sent (entry titles, the first being
// the state before any step, and the current position) and raises
// "undo-history-changed", which this view turns into the list's items, the select
// button's "selected-item" and the buttons' "is-disabled" states. Undo, redo and a
// chosen log entry ask the audio side for a new position; the view changes nothing
// itself.
//
// Main thread only.
#pragma once
#include <cstdint>

#include "Audio/Link/CAudioInterfaceClient.h"
#include "Core/Objects/CTarget.h"
#include "UI/Params/CValueList.h"
#include "UI/Views/CView.h"

namespace bvk {

class CHistory : public CView {
 public:
  CObject* undoButton = nullptr;    // ".button-undo"
  CObject* redoButton = nullptr;    // ".button-redo"
  CObject* selectButton = nullptr;  // ".button-select", only with "is-log-enabled"
  CValueList* historyList = nullptr;  // ".history-list"

  CHistory() = default;
  ~CHistory() override = default;

  // Finds the children (a missing one fails), binds the client and follows its
  // "undo-history-changed".
  [[nodiscard]] CError* initChilds() override;
  // A chosen change-log entry: its "index" is the new position (0 when it is no
  // number). The base handling of pop-up results does not run.
  [[nodiscard]] CError* onPopupResult(CAttrMap& params) override;

  [[nodiscard]] virtual CError* onHistoryChange();
  [[nodiscard]] virtual CError* onRedoClicked();
  [[nodiscard]] virtual CError* onUndoClicked();

  static void regAttrs(CObjectClassInfo& info);

 private:
  CTarget<CAudioInterfaceClient*> interfaceClient;  // "interface-client"

  // The buttons' states for n entries at position p: both disabled without entries or
  // without a position (-1); otherwise redo at the newest entry, undo at the first.
  [[nodiscard]] CError* updateButtons(int32_t entryCount, int32_t position);
};

}  // namespace bvk
