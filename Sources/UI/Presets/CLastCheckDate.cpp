// The last check date: the stored date in the view's title template, and the check.
#include "UI/Presets/CLastCheckDate.h"

#include <atomic>

#include "Core/System/CAppData.h"

namespace bvk {

namespace {

std::atomic<CLastCheckDate::Clock> checkDateClock{nullptr};

const CString& checkDateItem() {
  static const CString name("last-check-date");
  return name;
}

}  // namespace

CLastCheckDate::Clock CLastCheckDate::setClock(Clock clock) { return checkDateClock.exchange(clock); }

CString CLastCheckDate::titleFor(const CString& templateText, const CString& dateValue) {
  if (dateValue.isEmpty()) return CString();
  CString out(templateText);
  out.replaceAll(CString("%date%"), dateValue);
  return out;
}

CString CLastCheckDate::dateText(std::time_t time) {
  // The C library's ctime form: weekday, month, day, time and year, then a line feed.
  char text[64];
  if (!ctime_r(&time, text)) return CString();
  CStringArray parts;
  CString(text).split(' ', parts, true, true);
  if (parts.count != 5) return CString();
  CString out(*parts[1]);
  out.append(" ");
  out.append(CString::fromInt(parts[2]->toInt(0)));
  out.append(", ");
  out.append(parts[4]->trimmed());
  return out;
}

CError* CLastCheckDate::initChilds() {
  if (CError* err = CTextView::initChilds()) return BVK_NOTE(err, getFullName());
  urlOpener.init(this, CString(".url-opener"), emptyString, nullptr, emptyString);
  urlOpener.required = true;
  titleTemplate = getAttrString("title");
  date = CString();
  if (appDataLocal) getAppDataString(date, appDataLocal, checkDateItem(), CString());
  if (CError* err = updateTitle()) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CLastCheckDate::updateTitle() {
  if (CError* err = setAttrString(CString("title"), titleFor(titleTemplate, date), true))
    return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CLastCheckDate::onCheck() {
  if (CURLOpener* opener = urlOpener.get()) {
    CAttrMap params;
    opener->postBridgedCall(getFullName(), CString("open-url"), params);
  }
  const Clock clock = checkDateClock.load();
  const CString today = dateText(clock ? clock() : std::time(nullptr));
  if (!today.isEmpty()) {
    date = today;
    if (appDataLocal) setAppDataString(appDataLocal, checkDateItem(), date, this);
  }
  if (CError* err = updateTitle()) return BVK_NOTE(err, getFullName());
  return nullptr;
}

void CLastCheckDate::regAttrs(CObjectClassInfo& info) {
  CTextView::regAttrs(info);
  BVK_REG_EVENT(info, "check", CLastCheckDate, onCheck);
}

}  // namespace bvk
