// The parameter read-out: without a parameter it is disabled and keeps typed text as
// its title; an inactive parameter shows "default-value" (or the default parameter's
// text); a typed value is one change gesture and one undo step, the value already shown
// applies nothing; the wheel steps the value also while drags are off.
#include "UI/Controls/Readouts/CReadOut.h"
#include "UI/Text/CTextWrapper.h"
#include "UI/Windows/CWindowSharedData.h"
#include "ValueControlsSupport.h"

using namespace valuetest;
using bvk::CReadOut;

namespace {

class ReadOutTest : public ValueControlsTest {
 protected:
  CReadOut* openReadout(Attrs more) {
    Attrs a = {{"ui-param-tag", "readout-param"}, {"is-focusable", "true"}, {"is-accept-enter", "true"},
               {"is-select-all-on-focus", "true"}, {"font-name", "shared::font.sans"}};
    a.insert(a.end(), more.begin(), more.end());
    openWindow(name, 300, 100, {placed("ui:readout", "r", 10, 10, 120, 20, a)});
    frame();
    return find<CReadOut>("ui." + name + ".r");
  }
  std::string name = "main";
  void typeInto(CReadOut* r, const std::string& text) {
    Err f(sharedData->setFocusView(r, false));
    EXPECT_FALSE(f.failed()) << f.all();
    pump.runPending();
    for (char c : text) {
      Err e(run(r, "key-press", {{"keycode", std::to_string(static_cast<unsigned char>(c))}}));
      EXPECT_FALSE(e.failed()) << e.all();
    }
    Err e(run(r, "key-press", {{"keycode", std::to_string(CReadOut::keyEnter)}}));
    EXPECT_FALSE(e.failed()) << e.all();
    pump.runPending();
    poll();
    pump.runPending();
  }
};

TEST_F(ReadOutTest, WithoutAParameterTypedTextBecomesTheTitle) {
  CReadOut* r = openReadout({{"title", "free"}});
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->uiParam, nullptr);
  EXPECT_EQ(r->element, -1);
  EXPECT_TRUE(r->isDisabledInTree());
  // The window sends a disabled view no keys: the edit arrives as a changed paragraph.
  r->wrapper->clear();
  r->wrapper->addParagraph(CString("typed"));
  Err e(r->onTextChanged());
  EXPECT_FALSE(e.failed()) << e.all();
  EXPECT_EQ(str(r->getAttrString("title")), "typed");
}

TEST_F(ReadOutTest, TextsOfAnInactiveParameter) {
  struct Case {
    Attrs attrs;
    const char* shown;
  };
  const Case cases[] = {
      {{{"bridge", "ui.ghost-bridge"}, {"default-value", "off"}}, "off"},
      {{{"bridge", "ui.ghost-bridge"}, {"bridge-def", "ui.trim-bridge"}}, "-10.0"},
      {{{"bridge-def", "ui.trim-bridge"}}, ""},
  };
  int n = 0;
  for (const Case& c : cases) {
    name = "w" + std::to_string(n++);
    CReadOut* r = openReadout(c.attrs);
    ASSERT_NE(r, nullptr) << name;
    EXPECT_TRUE(r->isDisabledInTree()) << name;
    EXPECT_EQ(str(r->paragraphText(0)), c.shown) << name;
  }
}

TEST_F(ReadOutTest, ATypedValueIsOneUndoStep) {
  CReadOut* r = openReadout({{"bridge", "ui.gain-bridge"}, {"group-selector", "ui.group-selector"}});
  ASSERT_NE(r, nullptr);
  EXPECT_FALSE(r->isDisabledInTree());
  EXPECT_EQ(str(r->paragraphText(0)), "-6.0");
  typeInto(r, "-12");
  EXPECT_DOUBLE_EQ(stored("gain"), -12.0);
  EXPECT_EQ(history().size(), 1u);
  EXPECT_EQ(str(r->paragraphText(0)), "-12.0");
  // The value already shown applies nothing.
  typeInto(r, "-12.0");
  EXPECT_EQ(history().size(), 1u);
  // Another element of the parameter: the text follows.
  write("gain", {3}, 0);
  poll();
  EXPECT_EQ(str(r->paragraphText(0)), "3.0");
}

TEST_F(ReadOutTest, WheelStepsWhileDragsAreOff) {
  CReadOut* r = openReadout({{"bridge", "ui.steps-bridge"},
                             {"needs-ui-param-controller", "true"},
                             {"ui-param-controller-tag", "readout-controller"},
                             {"is-ui-param-controller-drag-disabled", "true"}});
  ASSERT_NE(r, nullptr);
  ASSERT_NE(r->controller, nullptr);
  EXPECT_DOUBLE_EQ(stored("steps"), 2.0);
  // A drag only gives the read-out the key focus.
  drag(70, 20, 0, -40);
  poll();
  EXPECT_DOUBLE_EQ(stored("steps"), 2.0);
  Err blur(sharedData->setFocusView(nullptr, false));
  pump.runPending();
  Err w(run(r, "mouse-wheel", {{"delta", "1"}}));
  EXPECT_FALSE(w.failed()) << w.all();
  pump.runPending();
  poll();
  EXPECT_DOUBLE_EQ(stored("steps"), 3.0);
}

}  // namespace
