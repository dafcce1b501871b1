// Helpers of the widget tests: the parameter-binding fixture (uiparam/UIParamTestSupport.h)
// and a view that records the events it is given.
#pragma once
#include <string>
#include <vector>

#include "support/TestStrings.h"
#include "uiparam/UIParamTestSupport.h"

namespace widgettest {

using uiparamtest::Node;

// "test:event-view": records "<short name>:<event>" for the mouse events and the
// events "readout-enter" and "custom" (with "delta" when given); fails the events its
// "fail" attribute names.
class CEventView : public bvk::CView {
 public:
  static std::vector<std::string>& log() {
    static std::vector<std::string> l;
    return l;
  }
  [[nodiscard]] bvk::CError* record(const char* event, bvk::CAttrMap& p) {
    std::string line = tarnotest::str(getShortName());
    line += std::string(":") + event;
    if (bvk::CAttrValue* d = p.findValue("delta")) line += " " + std::to_string(d->toInt());
    log().push_back(line);
    if (getAttrString("fail") == event) return BVK_ERR(nullptr, "@bvkstr_Test_record_Fail Failed.");
    return nullptr;
  }
  [[nodiscard]] bvk::CError* onMousePress(bvk::CAttrMap& p) override { return record("mouse-press", p); }
  [[nodiscard]] bvk::CError* onMouseEnter(bvk::CAttrMap& p) override { return record("mouse-enter", p); }
  [[nodiscard]] bvk::CError* onMouseWheel(bvk::CAttrMap& p) override { return record("mouse-wheel", p); }
  [[nodiscard]] bvk::CError* onReadoutEnter(bvk::CAttrMap& p) { return record("readout-enter", p); }
  [[nodiscard]] bvk::CError* onCustom(bvk::CAttrMap& p) { return record("custom", p); }
  static void regAttrs(bvk::CObjectClassInfo& info) {
    bvk::CView::regAttrs(info);
    BVK_REG_EVENT_PARAMS(info, "readout-enter", CEventView, onReadoutEnter);
    BVK_REG_EVENT_PARAMS(info, "custom", CEventView, onCustom);
  }
};

inline void registerWidgetClasses() {
  static bool done = false;
  if (done) return;
  done = true;
  static bvk::CObjectClassInfo info;
  CEventView::regAttrs(info);
  bvk::CError::destroy(
      bvk::CObject::registerCreator(bvk::CString("test:event-view"), bvk::createObjectOf<CEventView>, &info));
}

class WidgetTest : public uiparamtest::UIParamTest {
 protected:
  WidgetTest() { registerWidgetClasses(); }
  // The value of an attribute as text.
  static std::string attr(bvk::CObject* o, const char* name) { return uiparamtest::str(o->getAttrString(name)); }
};

}  // namespace widgettest
