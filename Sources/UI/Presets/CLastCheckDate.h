// The last check date ("ui:last-check-date"): a text view that shows when the user
// last asked for the product's update check, and performs that check. Its "title" is
// read once as a template ("(last checked on %date%)"); it shows the template with the
// stored date in place of every "%date%", or nothing while no check was ever made. On
// "check" it has its child URL opener (".url-opener") open the update page and stores
// today's date ("Dec 1, 2026") in the local settings item "last-check-date".
//
// The date comes from a clock that tests can replace (setClock).
//
// Main thread only.
#pragma once
#include <ctime>

#include "Core/Objects/CTarget.h"
#include "UI/Text/CTextView.h"
#include "UI/Windows/CURLOpener.h"

namespace bvk {

class CLastCheckDate : public CTextView {
 public:
  using Clock = std::time_t (*)();

  CString date;           // as stored; empty when never checked
  CString titleTemplate;  // "title" as the description set it
  CTarget<CURLOpener*> urlOpener;  // ".url-opener"

  CLastCheckDate() = default;
  ~CLastCheckDate() override = default;

  [[nodiscard]] CError* initChilds() override;
  // Event "check".
  [[nodiscard]] virtual CError* onCheck();

  // The shown title of a template for a date.
  static CString titleFor(const CString& templateText, const CString& date);
  // "<month> <day>, <year>" of a time in local time ("Dec 1, 2026"); empty when the
  // time cannot be formatted.
  static CString dateText(std::time_t time);
  // The process's clock for the date (null: the system clock). Returns the one before.
  static Clock setClock(Clock clock);

  static void regAttrs(CObjectClassInfo& info);

 private:
  [[nodiscard]] CError* updateTitle();
};

}  // namespace bvk
