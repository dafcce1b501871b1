// A view that records the input events it receives ("test:input-view"), for the tests
// of the input routing, the mouse tracking and the editor in the host's window.
//
// Every record is "<view name>:<event>" plus the parameters the test asks for. With
// "test-text-view" the view counts as a text view. A hook may act on an event.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "Core/Objects/CObjectFactory.h"
#include "UI/Views/CView.h"
#include "support/TestStrings.h"

namespace inputtest {

using bvk::CAttrMap;
using bvk::CError;
using bvk::CString;

struct InputRecord {
  std::string view;
  std::string event;
  CAttrMap params;
  std::string text() const { return view + ":" + event; }
  int32_t intParam(const char* key) const {
    bvk::CAttrValue* v = params.findValue(key);
    return v ? v->toInt() : -999;
  }
  double doubleParam(const char* key) const {
    bvk::CAttrValue* v = params.findValue(key);
    return v ? v->toDouble() : -999.0;
  }
};

inline std::vector<InputRecord>& inputLog() {
  static std::vector<InputRecord> log;
  return log;
}

// The texts of the records, optionally only those of one event.
inline std::vector<std::string> inputTexts(const char* event = nullptr) {
  std::vector<std::string> out;
  for (const InputRecord& r : inputLog())
    if (!event || r.event == event) out.push_back(r.text());
  return out;
}

inline std::string shortName(const CString& fullName) {
  const std::string s = tarnotest::str(fullName);
  const size_t dot = s.rfind('.');
  return dot == std::string::npos ? s : s.substr(dot + 1);
}

class CInputView : public bvk::CView {
 public:
  // Runs after the record of every event.
  static std::function<void(CInputView*, const std::string&)>& hook() {
    static std::function<void(CInputView*, const std::string&)> h;
    return h;
  }
  bool textView = false;

  [[nodiscard]] CError* init() override {
    if (CError* err = CView::init()) return err;
    textView = getAttrBool("test-text-view");
    return nullptr;
  }
  bool isTextView() const override { return textView; }

  [[nodiscard]] CError* record(const char* event, CAttrMap& params) {
    inputLog().push_back(InputRecord{shortName(getFullName()), event, params});
    if (hook()) hook()(this, event);
    return nullptr;
  }
  [[nodiscard]] CError* onBlur(CAttrMap& p) override { return record("blur", p); }
  [[nodiscard]] CError* onFocus(CAttrMap& p) override { return record("focus", p); }
  [[nodiscard]] CError* onKeyPress(CAttrMap& p) override { return record("key-press", p); }
  [[nodiscard]] CError* onKeyRelease(CAttrMap& p) override { return record("key-release", p); }
  [[nodiscard]] CError* onMouseCancel(CAttrMap& p) override { return record("mouse-cancel", p); }
  [[nodiscard]] CError* onMouseCancelR(CAttrMap& p) override { return record("mouse-cancel-r", p); }
  [[nodiscard]] CError* onMouseEnter(CAttrMap& p) override { return record("mouse-enter", p); }
  [[nodiscard]] CError* onMouseEnterTop(CAttrMap& p) override { return record("mouse-enter-top", p); }
  [[nodiscard]] CError* onMouseExit(CAttrMap& p) override { return record("mouse-exit", p); }
  [[nodiscard]] CError* onMouseExitTop(CAttrMap& p) override { return record("mouse-exit-top", p); }
  [[nodiscard]] CError* onMouseTopExit(CAttrMap& p) override { return record("mouse-top-exit", p); }
  [[nodiscard]] CError* onMouseMove(CAttrMap& p) override { return record("mouse-move", p); }
  [[nodiscard]] CError* onMousePress(CAttrMap& p) override { return record("mouse-press", p); }
  [[nodiscard]] CError* onMousePressR(CAttrMap& p) override { return record("mouse-press-r", p); }
  [[nodiscard]] CError* onMouseRelease(CAttrMap& p) override { return record("mouse-release", p); }
  [[nodiscard]] CError* onMouseReleaseR(CAttrMap& p) override { return record("mouse-release-r", p); }
  [[nodiscard]] CError* onMouseWheel(CAttrMap& p) override { return record("mouse-wheel", p); }
  [[nodiscard]] CError* onMouseXButtonPress(CAttrMap& p) override { return record("mouse-xbutton-press", p); }
  [[nodiscard]] CError* onMouseXButtonRelease(CAttrMap& p) override { return record("mouse-xbutton-release", p); }
  [[nodiscard]] CError* onCloseWindowRecorded(CAttrMap& p) { return record("close-window", p); }
  [[nodiscard]] CError* onDropFiles(CAttrMap& p) { return record("drop-files", p); }
  [[nodiscard]] CError* onAutoClick(CAttrMap& p) { return record("auto-click", p); }
  [[nodiscard]] CError* onTakeScreenshot(CAttrMap& p) { return record("take-screenshot", p); }
  [[nodiscard]] CError* onCancelPendingClick(CAttrMap& p) { return record("cancel-pending-click", p); }

  static void regAttrs(bvk::CObjectClassInfo& info) {
    CView::regAttrs(info);
    BVK_REG_EVENT_PARAMS(info, "close-window", CInputView, onCloseWindowRecorded);
    BVK_REG_EVENT_PARAMS(info, "drop-files", CInputView, onDropFiles);
    BVK_REG_EVENT_PARAMS(info, "auto-click", CInputView, onAutoClick);
    BVK_REG_EVENT_PARAMS(info, "take-screenshot", CInputView, onTakeScreenshot);
    BVK_REG_EVENT_PARAMS(info, "cancel-pending-click", CInputView, onCancelPendingClick);
  }
};

inline const bvk::CObjectFactoryEntry* inputTestTable() {
  static const bvk::CObjectFactoryEntry table[] = {
      {"test:input-view", bvk::createObjectOf<CInputView>, CInputView::regAttrs},
      {"", nullptr, nullptr},
  };
  return table;
}

}  // namespace inputtest
