// Helpers of the button, selector and scroll-bar tests: the widget fixture with the
// settings stores in a temporary folder, the global settings "ui.global-settings", a
// button that records its pop-up traffic ("test:button") and value lists filled here.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "UI/Controls/Buttons/CButton.h"
#include "UI/Params/CValueList.h"
#include "WidgetTestSupport.h"
#include "param/RuntimeSupport.h"

namespace buttonstest {

using bvk::CAttrMap;
using bvk::CError;
using bvk::CObject;
using bvk::CString;
using uiparamtest::Node;
using Attrs = std::vector<std::pair<std::string, std::string>>;

// One line per pop-up event: "toggle", "closed", or "result <index> <text>
// [combine <0|1>]".
class CRecordingButton : public bvk::CButton, public linktest::TakeLog {
 public:
  [[nodiscard]] CError* onPopupResult(CAttrMap& p) override {
    std::string line = "result " + std::to_string(p.findValue("index") ? p.findValue("index")->toInt() : -99);
    if (CAttrValue* t = p.findValue("text")) line += " " + uiparamtest::str(t->toText());
    if (CAttrValue* c = p.findValue("combine-changes")) line += " combine " + std::to_string(c->toInt());
    log.push_back(line);
    return CButton::onPopupResult(p);
  }
  [[nodiscard]] CError* onPopupToggle(CAttrMap& p) override {
    log.push_back("toggle");
    return CButton::onPopupToggle(p);
  }
  [[nodiscard]] CError* onPopupClosed() override {
    log.push_back("closed");
    return CButton::onPopupClosed();
  }

 private:
  using CAttrValue = bvk::CAttrValue;
};

inline void registerButtonTestClasses() {
  static bool done = false;
  if (done) return;
  done = true;
  static bvk::CObjectClassInfo info;
  bvk::CButton::regAttrs(info);
  CError::destroy(CObject::registerCreator(CString("test:button"), bvk::createObjectOf<CRecordingButton>, &info));
}

// The settings stores live longer than the editor (its shared attributes listen to them).
struct StoresFirst {
  paramtest::StoreFolder stores;
};

class ButtonsTest : private StoresFirst, public widgettest::WidgetTest {
 protected:
  ButtonsTest() {
    registerButtonTestClasses();
    settings = editor->make<CObject>(Node{"ui:global-settings", "global-settings", {}, {}});
  }

  // A value list "ui.<name>" with the items.
  bvk::CValueList* list(const std::string& name, const std::vector<std::string>& items, const char* separator = "") {
    auto* l = editor->make<bvk::CValueList>(Node{"ui:value-list-manual", name, {{"separator-char", separator}}, {}});
    if (l) setItems(l, items);
    return l;
  }
  static void setItems(bvk::CValueList* l, const std::vector<std::string>& items) {
    bvk::CStringArray texts;
    for (const std::string& t : items) texts.add(t.c_str());
    EXPECT_EQ(nullptr, l->setValues(texts));
  }
  // A root-view button under "ui" (class "test:button" unless given).
  template <class T = CRecordingButton>
  T* button(const std::string& name, Attrs attrs, std::vector<Node> children = {},
            const char* tag = "test:button") {
    attrs.insert(attrs.begin(), {{"is-root-view", "true"}, {"dynlist-value-list-tag", "ui:dynlist-value-list"}});
    return editor->make<T>(Node{tag, name, attrs, children});
  }
  static bool hasState(bvk::CView* v, const char* name) { return v->isStateSet(CString(name)); }
  static CAttrMap params(std::vector<std::pair<std::string, std::string>> values) {
    CAttrMap p;
    for (const auto& v : values) p.findOrAdd(v.first.c_str())->setText(CString(v.second.c_str()));
    return p;
  }

  CObject* settings = nullptr;
};

}  // namespace buttonstest
