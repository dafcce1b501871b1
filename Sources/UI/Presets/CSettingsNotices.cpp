// The settings notices: the stores' notices taken on a frame and shown in one window.
#include "UI/Presets/CSettingsNotices.h"

#include "Core/Objects/CObjectClassInfo.h"
#include "Core/System/CAppData.h"
#include "Core/System/CError.h"
#include "Core/System/CLog.h"
#include "Platform/CPlatformWindow.h"
#include "UI/Views/CView.h"
#include "UI/Views/CWindowMember.h"

namespace bvk {

namespace {

// The nearest view above the object (the object itself excluded).
CView* nearestView(CObject* object) {
  for (CObject* p = object ? object->parent : nullptr; p; p = p->parent)
    if (CView* view = dynamic_cast<CView*>(p)) return view;
  return nullptr;
}

// The scope's shared attributes: "ui.global-data", "ui.group-data", "ui.local-data".
const char* scopePath(const CAppData* store) {
  if (store && store == appDataGlobal) return "ui.global-data.";
  if (store && store == appDataGroup) return "ui.group-data.";
  if (store && store == appDataLocal) return "ui.local-data.";
  return nullptr;
}

}  // namespace

CString CSettingsNotices::itemTitle(CObject* from, const CAppData* store, const CString& itemName) {
  if (!from || itemName.isEmpty()) return CString();
  if (const char* scope = scopePath(store)) {
    if (CObject* attribute = from->findObject(CString(scope) + itemName)) {
      const CString title = attribute->getAttrString("title");
      if (!title.isEmpty()) return title;
    }
  }
  CObject* titles = from->findObject(CString("ui.settings-item-titles"));
  for (int32_t i = 0; titles && i < titles->children.count; ++i) {
    const CObject* entry = titles->children[i];
    if (entry->getAttrString("attr") == itemName) return entry->getAttrString("value");
  }
  return CString();
}

CString CSettingsNotices::textFor(CObject* from, const CAppData* store, const CAppDataNotice& notice) {
  const CString title = itemTitle(from, store, notice.itemName);
  const CString quoted = CString("\"") + notice.itemName + "\"";
  const int32_t at = title.isEmpty() ? -1 : notice.text.find(quoted);
  if (at < 0) return notice.text;
  return notice.text.substring(0, at) + "\"" + title + "\"" + notice.text.substring(at + quoted.length());
}

const char* CSettingsNotices::titleOf(int32_t kind) {
  return kind == CAppDataNotice::notSaved ? "Settings not saved" : "Damaged settings";
}

CError* CSettingsNotices::initChilds() {
  if (CError* err = CObject::initChilds()) return BVK_NOTE(err, getFullName());
  CWindowMember* member = CWindowMember::findNearest(this);
  CObject* window = member ? member->getWindowObject() : nullptr;
  if (!window) {
    logTextNoted("The settings notices have no window", getFullName());
    return nullptr;
  }
  listenObject(window->getFullName(), CString("render"), CString("settings-notices-render"));
  // Notices that another process without an editor left on disk are told too.
  for (CAppData* store : {appDataGlobal, appDataGroup, appDataLocal})
    if (store) store->recallNotices();
  return nullptr;
}

CError* CSettingsNotices::onRender() {
  // The editor settles first: the first updates of its lists close any pop-up.
  const uint64_t now = CPlatformWindowSystem::current().clockNs();
  if (firstFrameNs == 0) firstFrameNs = now;
  const double settle = findAttr("settle-time") ? getAttrDouble("settle-time") : defaultSettleTime;
  if (static_cast<double>(now - firstFrameNs) * 1e-9 < settle) return nullptr;
  for (CAppData* store : {appDataGlobal, appDataGroup, appDataLocal}) {
    if (!store || store->pendingNotices() == 0) continue;
    showPending(nearestView(this), getAttrString("win-error-message-tag"));
    break;
  }
  return nullptr;
}

bool CSettingsNotices::showPending(CView* from, const CString& templateTag, CAppData* store, const CString* itemName) {
  CString text;
  int32_t kind = -1;
  bool mixed = false;
  CAppData* const all[] = {appDataGlobal, appDataGroup, appDataLocal};
  for (CAppData* s : all) {
    if (!s || (store && s != store)) continue;
    CAppDataNotice notice;
    while (s->takeNotice(notice, store ? itemName : nullptr)) {
      if (!text.isEmpty()) text += "\n\n";
      text += textFor(from, s, notice);
      mixed = mixed || (kind >= 0 && (kind == CAppDataNotice::notSaved) != (notice.kind == CAppDataNotice::notSaved));
      kind = notice.kind;
    }
  }
  if (kind < 0) return false;
  if (!from) return true;
  CAttrMap p;
  p.findOrAdd("is-popup-toggle-always-create")->setInt(1);
  p.findOrAdd("popup-tag")->setString(templateTag.isEmpty() ? CString("ui:win-error-message") : templateTag);
  p.findOrAdd("title")->setString(CString(mixed ? "Settings" : titleOf(kind)));
  p.findOrAdd("is-copy-to-clipboard-hidden")->setInt(0);
  p.findOrAdd("title-message")->setString(text);
  p.findOrAdd("owner-window")->setString(from->rootView ? from->rootView->getFullName() : from->getFullName());
  CError::logAndDestroy(from->runEvent(CString("popup-toggle"), p));
  return true;
}

void CSettingsNotices::regAttrs(CObjectClassInfo& info) {
  CObject::regAttrs(info);
  BVK_REG_EVENT(info, "settings-notices-render", CSettingsNotices, onRender);
}

}  // namespace bvk
