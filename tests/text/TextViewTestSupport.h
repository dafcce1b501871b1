// Helpers of the text view tests: a dynamic list and a value list filled by the test,
// a window that records the key focus requests, a text view that records the popups
// it opens and closes, and a target that records list results.
#pragma once
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Core/Startup/CApplication.h"
#include "Platform/CMainLoop.h"
#include "UI/Params/CDynList.h"
#include "UI/Params/CValueList.h"
#include "UI/Text/CTextView.h"
#include "UI/Text/CTextWrapper.h"
#include "text/TextTestSupport.h"

namespace textviewtest {

using bvk::CAttrMap;
using bvk::CError;
using bvk::CObject;
using bvk::CString;
using bvk::CTextView;
using viewtest::str;
using viewtest::TreeNode;
using Attrs = std::vector<std::pair<std::string, std::string>>;

// "test:tv-list": lists by id; list 0 is the top list (parent -1), sub-lists hang
// under (parent list, item); items can be disabled; every item has the extra value
// "extra" = "x<index>".
class CTvList : public bvk::CDynListObject {
 public:
  std::map<int32_t, std::vector<std::string>> lists;
  std::map<int32_t, std::set<int32_t>> disabled;
  std::map<std::pair<int32_t, int32_t>, int32_t> subLists;
  int32_t current = -1;

  int32_t getSelectedIndex(int32_t) override { return current; }
  void getItemParams(int32_t, int32_t index, bvk::CPoolStringMap<CString>& out) override {
    out.destroy();
    out.insert(CString("extra"), CString(("x" + std::to_string(index)).c_str()));
  }
  int32_t getSubListId(int32_t parent, int32_t index) override {
    if (parent == -1) return 0;
    auto it = subLists.find({parent, index});
    return it == subLists.end() ? -1 : it->second;
  }
  void getItems(int32_t listId, bvk::CStringArray& titles) override {
    for (const std::string& s : lists[listId]) titles.add(s.c_str());
    for (int32_t i : disabled[listId])
      if (bvk::CDynListItem* r = itemRecord(listId, i)) r->disabled = true;
  }
};

// "test:tv-own-list": a view that is its own dynamic list (one top list), as a selector
// button that lists its own choices is.
class CTvOwnList : public bvk::CView, public bvk::CDynList {
 public:
  std::vector<std::string> items;
  void getItems(int32_t listId, bvk::CStringArray& titles) override {
    if (listId != 0) return;
    for (const std::string& s : items) titles.add(s.c_str());
  }
  [[nodiscard]] CError* changed() {
    clearAllItems();
    return sendEventNoParams(CString(bvk::CDynListObject::updatedEvent), 0);
  }
};

// "test:tv-values": a plain value list.
class CTvValues : public bvk::CValueList {};

// "test:tv-window": the window of the root view; records "change-key-focus" (the
// view's path and the tab flag), "reset-auto-click" and "focus-lost", and moves the
// focus the way the window does (blur to the old view, focus to the new).
class CTvWindow : public CObject {
 public:
  std::vector<std::pair<std::string, int>> focusRequests;
  int resets = 0;
  std::string focused;
  [[nodiscard]] CError* onChangeKeyFocus(CAttrMap& params) {
    bvk::CAttrValue* v = params.findValue("key-focus-view");
    bvk::CAttrValue* t = params.findValue("is-tab");
    const std::string path = v ? str(v->toText()) : std::string();
    focusRequests.emplace_back(path, t ? t->toInt() : 0);
    return moveFocus(path, t && t->toBool());
  }
  [[nodiscard]] CError* onFocusLost() { return moveFocus(std::string(), false); }
  [[nodiscard]] CError* onResetAutoClick() {
    ++resets;
    return nullptr;
  }
  [[nodiscard]] CError* moveFocus(const std::string& path, bool tab) {
    if (!focused.empty()) {
      CObject* old = findObject(CString(focused.c_str()));
      focused.clear();
      CAttrMap none;
      if (old)
        if (CError* err = old->runEvent(CString("blur"), none)) return err;
    }
    if (path.empty()) return nullptr;
    CObject* view = findObject(CString(path.c_str()));
    if (!view) return nullptr;
    focused = path;
    CAttrMap params;
    params.findOrAdd("is-tab")->setInt(tab ? 1 : 0);
    return view->runEvent(CString("focus"), params);
  }
  static void regAttrs(bvk::CObjectClassInfo& info) {
    CObject::regAttrs(info);
    BVK_REG_EVENT_PARAMS(info, "change-key-focus", CTvWindow, onChangeKeyFocus);
    BVK_REG_EVENT(info, "focus-lost", CTvWindow, onFocusLost);
    BVK_REG_EVENT(info, "reset-auto-click", CTvWindow, onResetAutoClick);
  }
};

// Parameters of an event record as "key=value;" in key order.
inline std::string paramText(CAttrMap& params) {
  std::string s;
  for (auto* n = params.first(); n; n = params.next(n)) s += str(n->key) + "=" + str(n->value.toText()) + ";";
  return s;
}

// "test:tv-probe": a text view whose "popup-toggle" and "close-window" are recorded
// instead of opening and closing windows; with recordKeys its "key-press" codes are
// recorded instead of typed.
class CTvProbe : public CTextView {
 public:
  std::vector<std::string> popups;
  int closes = 0;
  bool recordKeys = false;
  std::vector<int32_t> keys;
  [[nodiscard]] CError* onPopupToggle(CAttrMap& params) override {
    popups.push_back(paramText(params));
    return nullptr;
  }
  [[nodiscard]] CError* onCloseWindow() override {
    ++closes;
    return nullptr;
  }
  [[nodiscard]] CError* onKeyPress(CAttrMap& params) override {
    if (!recordKeys) return CTextView::onKeyPress(params);
    keys.push_back(params.findValue("keycode") ? params.findValue("keycode")->toInt() : 0);
    return nullptr;
  }
};

// "test:tv-target": an object whose "popup-result" records its parameters; its
// attribute "opener" names the object results are redirected to.
class CTvTarget : public CObject {
 public:
  std::vector<std::string> results;
  [[nodiscard]] CError* onPopupResult(CAttrMap& params) {
    results.push_back(paramText(params));
    return nullptr;
  }
  static void regAttrs(bvk::CObjectClassInfo& info) {
    CObject::regAttrs(info);
    BVK_REG_EVENT_PARAMS(info, "popup-result", CTvTarget, onPopupResult);
  }
};

inline void registerTextViewClasses() {
  static bool done = false;
  if (done) return;
  done = true;
  static const bvk::CObjectFactoryEntry table[] = {
      {"test:tv-list", bvk::createObjectOf<CTvList>, CObject::regAttrs},
      {"test:tv-own-list", bvk::createObjectOf<CTvOwnList>, bvk::CView::regAttrs},
      {"test:tv-probe", bvk::createObjectOf<CTvProbe>, CTextView::regAttrs},
      {"test:tv-target", bvk::createObjectOf<CTvTarget>, CTvTarget::regAttrs},
      {"test:tv-values", bvk::createObjectOf<CTvValues>, bvk::CValueList::regAttrs},
      {"test:tv-window", bvk::createObjectOf<CTvWindow>, CTvWindow::regAttrs},
      {"", nullptr, nullptr},
  };
  CError* err = bvk::CApplication::registerFactoryTable(table);
  EXPECT_EQ(err, nullptr) << str(CError::toString(err));
  CError::destroy(err);
}

// The text tests' tree with a recording window "ui.tv-window" for the root view. The
// test's thread is the main loop's, as the host's user-interface thread is the
// editor's: calls the views post (an edit box released later) run when the test pumps,
// not on a thread of their own beside the test.
class TextViewTest : public texttest::TextTest {
 protected:
  bvk::CMainLoopPump pump;
  CTvWindow* tvWindow = nullptr;
  std::unique_ptr<viewtest::OffscreenRenderer> renderer;

  void SetUp() override {
    ASSERT_TRUE(pump.attach());
    texttest::TextTest::SetUp();
    registerTextViewClasses();
    CObject* o = nullptr;
    buildOk(ui, TreeNode{"test:tv-window", "tv-window", {}, {}}, &o);
    tvWindow = dynamic_cast<CTvWindow*>(o);
    ASSERT_NE(tvWindow, nullptr);
  }
  void TearDown() override {
    pump.runPending();
    texttest::TextTest::TearDown();
    pump.runPending();
    pump.detach();
  }

  // The root view "ui.main" with the children, drawn by the renderer.
  void make(double width, double height, std::vector<TreeNode> children) {
    main = rootView("main", width, height, std::move(children), {{"window", "ui.tv-window"}});
    ASSERT_NE(main, nullptr);
    renderer = std::make_unique<viewtest::OffscreenRenderer>(main, tvWindow, windowData);
  }
  template <class T = CTextView>
  T* view(const char* name) {
    return find<T>(std::string("ui.main.") + name);
  }
  // The display texts of the paragraphs, joined by "|".
  static std::string texts(CTextView* v) {
    std::string s;
    v->wrapper->updateLayout();
    for (int32_t i = 0; i < v->wrapper->paragraphs.count; ++i)
      s += (i ? "|" : "") + str(v->wrapper->paragraphs[i]->text);
    return s;
  }
  [[nodiscard]] static CError* event(CObject* o, const char* name, Attrs params = {}) {
    CAttrMap map;
    for (const auto& p : params) map.findOrAdd(p.first.c_str())->setText(CString(p.second.c_str()));
    return o->runEvent(CString(name), map);
  }
  static void eventOk(CObject* o, const char* name, Attrs params = {}) {
    viewtest::ErrorText e(event(o, name, std::move(params)));
    EXPECT_FALSE(e.failed()) << e.text();
  }
  static void setOk(CObject* o, const char* name, const std::string& value) {
    viewtest::ErrorText e(o->setAttrString(CString(name), CString(value.c_str()), true));
    EXPECT_FALSE(e.failed()) << e.text();
  }
};

// A text view at (x, y) of w x h in the test font, aligned left and top.
inline TreeNode textViewNode(const char* name, int x, int y, int w, int h, Attrs more = {},
                             std::vector<TreeNode> kids = {}, const char* tag = "ui:textview") {
  Attrs attrs = {{"font-name", "shared::font.test"}, {"text-alignment", "left"}, {"text-alignment-v", "top"}};
  attrs.insert(attrs.end(), more.begin(), more.end());
  return viewtest::placed(tag, name, x, y, w, h, attrs, std::move(kids));
}

}  // namespace textviewtest
