// The settings notices ("ui:settings-notices"): the invisible editor object that tells
// the user what the settings stores could not do (CAppDataNotice: a damaged item kept
// aside or left alone, an item that could not be saved). It rides on the frames of its
// window ("render" of the window of the nearest view above it): on each frame with
// notices waiting in any of the three stores it takes them all and shows them in one
// message window (the run-time template named by its "win-error-message-tag"), opened
// from that view, with the Copy button, so that a path in the text can be taken. It
// starts "settle-time" seconds (1 by default) after the window's first frame: the first
// updates of the editor's lists close the pop-up that is open. A notice is taken once:
// of several editors of the process, the first to draw shows it. Notices that another
// process without an editor left beside the entries it kept aside are among them: the
// object has the stores post them when it is made. Each notice names its item as the
// user knows it (itemTitle: the caption of its control in the Settings window), not by
// the name of its file.
//
// A view that causes a store failure by a user's action shows the notices of its own
// item at once, from its own window, through showPending (the preset manager does).
//
// Main thread only.
#pragma once
#include <cstdint>

#include "Core/Objects/CObject.h"
#include "Core/Text/CString.h"

namespace bvk {

class CAppData;
class CView;
struct CAppDataNotice;

class CSettingsNotices : public CObject {
 public:
  static constexpr double defaultSettleTime = 1.0;
  uint64_t firstFrameNs = 0;  // the window's clock at the first frame seen; 0 before

  CSettingsNotices() = default;
  ~CSettingsNotices() override = default;

  // The CObject phase, then the object listens to its window's "render".
  [[nodiscard]] CError* initChilds() override;
  // "render": the waiting notices, if any, in a message window.
  [[nodiscard]] virtual CError* onRender();

  // Takes the waiting notices (of the item of the store only, when both are given; of
  // all three stores otherwise) and shows them in one message window of the template
  // opened from the view. False when there was none.
  static bool showPending(CView* from, const CString& templateTag, CAppData* store = nullptr,
                          const CString* itemName = nullptr);
  // The title of a message window of notices of that kind (CAppDataNotice::Kind).
  static const char* titleOf(int32_t kind);
  // What the user knows a settings item of the store as: the "title" of its shared
  // attribute ("ui.global-data.<item>" and the like: the caption of its control in the
  // Settings window), else its entry in "ui.settings-item-titles"; empty when it has
  // none. Looked up from the object's tree.
  static CString itemTitle(CObject* from, const CAppData* store, const CString& itemName);
  // The notice's text with the item's quoted name (its first "\"<item>\"") replaced by
  // its title, when it has one.
  static CString textFor(CObject* from, const CAppData* store, const CAppDataNotice& notice);

  static void regAttrs(CObjectClassInfo& info);
};

}  // namespace bvk
