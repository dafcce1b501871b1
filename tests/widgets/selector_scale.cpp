// The scale selector: the drop-down button titled in per cent with its item, and a
// chosen scale stored with four decimals, the open windows (but a closing one) told
// before and after while the editor has no visual scale of its own.
#include "ButtonsTestSupport.h"

#include "Core/System/CAppData.h"
#include "UI/Controls/Buttons/CSelectorScale.h"
#include "UI/Windows/CWindowRenderer.h"
#include "UI/Windows/CWindowSharedData.h"

namespace {

using namespace buttonstest;

// A window that only joins the shared data's list and records "update-window-scale"
// as "<window>:<mode>:<stored scale>"; with failMode set, that mode fails.
class CScaleWindow : public bvk::CWindowRenderer {
 public:
  static std::vector<std::string>& log() {
    static std::vector<std::string> l;
    return l;
  }
  int failMode = 0;
  [[nodiscard]] CError* init() override {
    if (CError* err = CObject::init()) return err;
    sharedData.init(this, CString("ui.window-shared-data"), bvk::emptyString, nullptr, bvk::emptyString);
    if (auto* s = dynamic_cast<bvk::CWindowSharedData*>(findObject(CString("ui.window-shared-data")))) return s->addWindow(this);
    return nullptr;
  }
  [[nodiscard]] CError* initChilds() override { return CObject::initChilds(); }
  void detachFromParent() override {
    if (auto* s = dynamic_cast<bvk::CWindowSharedData*>(findObject(CString("ui.window-shared-data"))))
      CError::destroy(s->removeWindow(this));
    CObject::detachFromParent();
  }
  [[nodiscard]] CError* onUpdateWindowScale(CAttrMap& p) override {
    CString stored;
    bvk::getAppDataString(stored, bvk::appDataLocal, CString("ui-scale"), CString("-"));
    log().push_back(uiparamtest::str(getFullName()) + ":" + std::to_string(p.findValue("mode")->toInt()) + ":" +
                    uiparamtest::str(stored));
    if (p.findValue("mode")->toInt() == failMode) return BVK_ERR(nullptr, "@bvkstr_CScaleWindow_onUpdateWindowScale_Failed The window failed.");
    return nullptr;
  }
};

class SelectorScale : public ButtonsTest {
 protected:
  SelectorScale() {
    static bool done = false;
    if (!done) {
      done = true;
      static bvk::CObjectClassInfo info;
      bvk::CWindowRenderer::regAttrs(info);
      CError::destroy(CObject::registerCreator(CString("test:scale-window"), bvk::createObjectOf<CScaleWindow>, &info));
    }
    CScaleWindow::log().clear();
  }
  ~SelectorScale() override {
    if (root) CObject::destroyTree(root);
  }
  // A tree of its own: real window shared data, three windows, the two stored scales
  // and the selector with its titles and drop-down button.
  bvk::CSelectorScale* build(double visualScale) {
    root = linktest::newRoot();
    if (visualScale > 0.0) {
      EXPECT_EQ(nullptr, root->setAttrDouble(CString("VisualScale"), visualScale, true));
    }
    auto window = [](const char* name) {
      return Node{"ui:view", name, {{"is-root-view", "true"}}, {Node{"test:scale-window", "window", {}, {}}}};
    };
    auto scale = [](const char* name) {
      return Node{"core:shared-attribute", name, {{"storage-type", "local"}, {"attribute", "value"}, {"def-value", "1.0"}}, {}};
    };
    Node selector{"ui:selector-scale",
                  "scale-sel",
                  {{"is-root-view", "true"},
                   {"dropdown-button-path", ".button"},
                   {"shared-attribute", "ui.ui-scale"},
                   {"shared-attribute2", "ui.ui-scale2"},
                   {"scale", "1.0"}},
                  {Node{"ui:value-list-manual", "ui-scale-titles", {}, {}}, Node{"ui:button-base", "button", {}, {}}}};
    Node ui{"ui:ui-event-bridge",
            "ui",
            {},
            {Node{"ui:window-shared-data", "window-shared-data", {}, {}}, Node{"test:view-services", "palette", {}, {}},
             scale("ui-scale"), scale("ui-scale2"), window("one"), window("two"), window("three"), selector}};
    CObject* out = nullptr;
    paramtest::Err err(uiparamtest::build(root, ui, &out));
    EXPECT_FALSE(err.failed()) << err.all();
    auto* s = dynamic_cast<bvk::CSelectorScale*>(root->findObject(CString("ui.scale-sel")));
    if (!s) return nullptr;
    setItems(dynamic_cast<bvk::CValueList*>(s->findObject(CString(".ui-scale-titles"))),
             {"80%;0.8", "90%;0.9", "100%;1.0", "110%;1.1", "125%;1.25", "150%;1.5", "175%;1.75"});
    return s;
  }
  CObject* button() { return root->findObject(CString("ui.scale-sel.button")); }
  [[nodiscard]] CError* choose(bvk::CSelectorScale* s, const char* text) {
    CAttrMap p = params({{"index", "5"}, {"text", text}});
    return s->runEvent(CString("select-scale"), p);
  }
  CObject* root = nullptr;
};

TEST_F(SelectorScale, TheButtonShowsTheScaleInPerCentAndItsItem) {
  bvk::CSelectorScale* s = build(0.0);
  ASSERT_NE(s, nullptr);
  const struct {
    const char* attrName;
    double value;
    const char* title;
    const char* item;
  } cases[] = {{"scale", 1.25, "125%", "4"}, {"scale", 1.3, "130%", "4"}, {"scale", 0.8, "80%", "0"},
               {"scale2", 1.75, "80%", "0"}};
  for (const auto& c : cases) {
    ASSERT_EQ(nullptr, s->setAttrDouble(CString(c.attrName), c.value, true));
    EXPECT_EQ(attr(button(), "title"), c.title) << c.value;
    EXPECT_EQ(attr(button(), "selected-item"), c.item) << c.value;
  }
}

TEST_F(SelectorScale, AChoiceIsStoredBetweenTheTwoWindowMessages) {
  bvk::CSelectorScale* s = build(0.0);
  ASSERT_NE(s, nullptr);
  auto* closing = dynamic_cast<bvk::CWindowRenderer*>(root->findObject(CString("ui.two.window")));
  ASSERT_NE(closing, nullptr);
  closing->closing = 1;
  ASSERT_EQ(nullptr, choose(s, "150%;1.5"));
  EXPECT_EQ(CScaleWindow::log(),
            (std::vector<std::string>{"ui.one.window:1:-", "ui.three.window:1:-", "ui.one.window:2:1.5000",
                                      "ui.three.window:2:1.5000"}));
  // Not exactly one ';', or no number: nothing happens.
  CScaleWindow::log().clear();
  for (const char* text : {"150%", "a;1.5;b", "150%;x"}) ASSERT_EQ(nullptr, choose(s, text));
  EXPECT_TRUE(CScaleWindow::log().empty());
  CString stored;
  bvk::getAppDataString(stored, bvk::appDataLocal, CString("ui-scale"), CString("-"));
  EXPECT_EQ(uiparamtest::str(stored), "1.5000");
}

TEST_F(SelectorScale, WithAVisualScaleTheChoiceIsOnlyStored) {
  bvk::CSelectorScale* s = build(2.0);
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(nullptr, choose(s, "80%;0.8"));
  EXPECT_TRUE(CScaleWindow::log().empty());
  CString stored;
  bvk::getAppDataString(stored, bvk::appDataLocal, CString("ui-scale"), CString("-"));
  EXPECT_EQ(uiparamtest::str(stored), "0.8000");
}

TEST_F(SelectorScale, AVisualScaleAppliedSaysWhetherEveryWindowTookIt) {
  ASSERT_NE(build(1.0), nullptr);
  auto* one = dynamic_cast<CScaleWindow*>(root->findObject(CString("ui.one.window")));
  auto* two = dynamic_cast<CScaleWindow*>(root->findObject(CString("ui.two.window")));
  ASSERT_NE(one, nullptr);
  ASSERT_NE(two, nullptr);
  EXPECT_TRUE(one->applyVisualScale(1.5));
  EXPECT_EQ(root->getAttrDouble("VisualScale"), 1.5);
  // A window that fails either message: false, and the scale is still taken.
  for (const int mode : {1, 2}) {
    SCOPED_TRACE(mode);
    two->failMode = mode;
    EXPECT_FALSE(one->applyVisualScale(mode == 1 ? 1.25 : 2.0));
    EXPECT_EQ(root->getAttrDouble("VisualScale"), mode == 1 ? 1.25 : 2.0);
  }
}

}  // namespace
