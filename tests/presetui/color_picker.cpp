// The colour picker over a fixture of the views around it: hue/saturation/value
// arithmetic and the tone text, loading a palette colour into the controls, committing
// edits on the timer's tick, typed tone text and drags.
#include <cmath>

#include "UI/Controls/Knobs/CKnobLabels.h"
#include "UI/Controls/Pickers/CColorPicker.h"
#include "uiparam/UIParamTestSupport.h"

namespace {

using namespace uiparamtest;
using bvk::CColorPicker;
using bvk::CDynamicColor;
using Attrs = std::vector<std::pair<std::string, std::string>>;

// "test:picker-color": a palette colour without a palette behind it. It reads its
// editable features and range as a palette colour does, and a write of one of its colour
// attributes fails while "fail-writes" is set.
class PickerColor : public CDynamicColor {
 public:
  [[nodiscard]] CError* init() override {
    if (CError* err = CObject::init()) return err;
    const CString& features = getAttrString("editable-features");
    for (int32_t i = 0; i < features.length(); ++i) {
      switch (features.charAt(i)) {
        case 'b': editableBrightness = true; break;
        case 'c': editableContrast = true; break;
        case 'e': editableEnabled = true; break;
        case 'o': editableOpacity = true; break;
        case 't': editableTone = true; break;
        default: break;
      }
    }
    editableBrightnessMin = getAttrDouble("editable-brightness-min");
    editableBrightnessMax = getAttrDouble("editable-brightness-max");
    enabled = getAttrDouble("brightness") > 0.0;
    return nullptr;
  }
  [[nodiscard]] CError* onColorAttrChanged() override {
    if (getAttrBool("fail-writes")) return BVK_ERR(nullptr, "@bvkstr_Test_write_Fail Write refused.");
    return nullptr;
  }
};

// "test:color-picker": the picker with the pointer given by the test.
class PickerUnderTest : public CColorPicker {
 public:
  double px = 0.0, py = 0.0;
  bool inGradient = false, inSpectrum = false;
  bool pointerIn(bvk::CView* picture, double& x, double& y) override {
    x = px;
    y = py;
    if (picture == gradient.resolve()) return inGradient;
    if (picture == spectrum.resolve()) return inSpectrum;
    return false;
  }
};

void registerPickerClasses() {
  static bool done = false;
  if (done) return;
  done = true;
  paramtest::SharedTree::reg<PickerColor>("test:picker-color", CDynamicColor::regAttrs);
  paramtest::SharedTree::reg<PickerUnderTest>("test:color-picker", CColorPicker::regAttrs);
}

Node pickerView(const std::string& name, std::vector<Node> kids = {}) { return Node{"ui:view", name, {}, std::move(kids)}; }
// A slider's stand-in: an owner of one ui-param in simple mode.
Node pickerSlider(const std::string& name) { return Node{"test:handler", name, {}, {uiParam("ui-param", {})}}; }
// One list row: a paragraph of the value list's description.
Node pickerRow(const std::string& name, const std::string& text) { return Node{"ui:textview-p", name, {{"content", text}}, {}}; }

class ColorPicker : public UIParamTest {
 protected:
  ColorPicker() { registerPickerClasses(); }

  // Colours under "ui.palette"; the picker's list rows name them.
  CDynamicColor* color(const std::string& name, Attrs attrs) {
    return Editor::make<CDynamicColor>(editor->find<CObject>("palette"), Node{"test:picker-color", name, std::move(attrs), {}});
  }
  // The picker with every view it works with; the list shows the rows.
  PickerUnderTest* make(const std::vector<std::string>& rows) {
    std::vector<Node> items;
    for (size_t i = 0; i < rows.size(); ++i) items.push_back(pickerRow("r" + std::to_string(i), rows[i]));
    Attrs paths = {{"is-root-view", "true"},
                   {"color-fill", ".grad.color-fill"},
                   {"color-list", ".list-items"},
                   {"color-list-object", ".list"},
                   {"color-readout", ".readout"},
                   {"grad", ".grad"},
                   {"grad-selector", ".grad.selector"},
                   {"spec", ".spec"},
                   {"spec-selector", ".spec.selector"},
                   {"update-timer", ".timer"},
                   {"brightness-param", ".brightness.ui-param"},
                   {"contrast-param", ".contrast.ui-param"},
                   {"enabled-checkbox", ".enabled-group.checkbox"},
                   {"opacity-param", ".opacity.ui-param"},
                   {"edit-group-brightness", ".brightness-group"},
                   {"edit-group-contrast", ".contrast-group"},
                   {"edit-group-enabled", ".enabled-group"},
                   {"edit-group-opacity", ".opacity-group"},
                   {"edit-group-tone", ".tone-group"}};
    std::vector<Node> kids = {
        pickerView("grad", {Node{"ui:picture", "selector", {}, {}}, Node{"ui:color-fill", "color-fill", {}, {}}}),
        pickerView("spec", {Node{"ui:picture", "selector", {}, {}}}),
        Node{"ui:value-list-manual", "list-items", {}, std::move(items)},
        Node{"ui:view", "list", {{"selected-paragraph", "-1"}}, {}},
        Node{"core:object", "readout", {}, {}},
        Node{"core:object", "timer", {}, {}},
        pickerSlider("brightness"),
        pickerSlider("contrast"),
        pickerSlider("opacity"),
        pickerView("brightness-group"),
        pickerView("contrast-group"),
        pickerView("enabled-group", {pickerView("checkbox")}),
        pickerView("opacity-group"),
        pickerView("tone-group"),
    };
    kids[0].tag = "ui:picture";
    kids[1].tag = "ui:picture";
    picker = editor->make<PickerUnderTest>(Node{"test:color-picker", "picker", std::move(paths), std::move(kids)});
    return picker;
  }
  CObject* part(const std::string& path) { return picker->findObject(CString(("." + path).c_str())); }
  int attrInt(const std::string& path, const char* name) { return part(path)->getAttrInt(name); }
  std::string attrText(CObject* o, const char* name) { return str(o->getAttrString(name)); }
  void select(int32_t row) {
    Err set(part("list")->setAttrInt(CString("selected-paragraph"), row, true));
    Err sent(part("list")->sendEventNoParams(CString("selected-paragraph-changed"), 0));
    EXPECT_FALSE(sent.failed()) << sent.all();
  }
  // A slider move: the ui-param's value and its "value-changed".
  void slide(const std::string& slider, double v) {
    const std::string param = slider + ".ui-param";
    Err set(part(param)->setAttrDouble(CString("shared-attribute-value"), v, true));
    Err sent(part(param)->sendEventNoParams(CString("value-changed"), 0));
  }
  [[nodiscard]] CError* tick() { return part("timer")->sendEventNoParams(CString("tick"), 0); }
  void type(const char* text) {
    Err set(part("readout")->setAttrString(CString("title"), CString(text), true));
    Err sent(part("readout")->sendEventNoParams(CString("text-changed"), 0));
    EXPECT_FALSE(sent.failed()) << sent.all();
  }
  // What the palette does after a colour changed: tells the picker to reload.
  void paletteReload() {
    Err err(editor->find<CObject>("palette")->sendEventNoParams(CString("palette-updated-from-param"), 0));
    EXPECT_FALSE(err.failed()) << err.all();
  }

  PickerUnderTest* picker = nullptr;
};

TEST(ColorPickerMath, HueSaturationValueAndToneText) {
  struct Hsv {
    double rgb[3];
    double hsv[3];
  } hsvCases[] = {
      {{0.2, 0.4, 0.6}, {210.0 / 360.0, 2.0 / 3.0, 0.6}},
      {{1, 1, 0}, {1.0 / 6.0, 1, 1}},  // red is tested before green
      {{0.5, 0.5, 0.5}, {0, 0, 0.5}},
      {{0, 0, 0}, {0, 0, 0}},
      {{1, 0, 0.5}, {11.0 / 12.0, 1, 1}},
  };
  for (const Hsv& c : hsvCases) {
    double out[3];
    bvk::rgbToHsv(c.rgb, out);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(out[k], c.hsv[k], 1e-12) << c.rgb[0] << " " << c.rgb[1] << " " << c.rgb[2];
  }
  const double red[3] = {1, 0, 0}, green[3] = {0, 1, 0};
  EXPECT_EQ(str(CColorPicker::toneText(red, 0.0, 1.0)), "ffffff");
  EXPECT_EQ(str(CColorPicker::toneText(green, 1.0, 0.5)), "008000");  // 127.5 rounds up
  EXPECT_EQ(str(CColorPicker::toneText(red, 1.0, 0.0)), "000000");

  struct Pos {
    double brightness, min, max, position;
  } positions[] = {{0, -25, 25, 0.5}, {60, -5, 60, 1.0}, {-40, -25, 25, 0.0}, {99, -25, 25, 1.0},
                   // An empty range: above the bound the top, below it and on it the bottom.
                   {5, 3, 3, 1.0}, {1, 3, 3, 0.0}, {3, 3, 3, 0.0}, {0, 0, 0, 0.0}};
  for (const Pos& p : positions) {
    const double v = CColorPicker::brightnessPosition(p.brightness, p.min, p.max);
    EXPECT_FALSE(std::isnan(v));
    EXPECT_DOUBLE_EQ(v, p.position) << p.brightness << " in " << p.min << ".." << p.max;
  }
}

TEST_F(ColorPicker, LoadingAColourSetsTheControls) {
  color("accent", {{"editable-features", "bct"}, {"tone", "ff0000"}, {"brightness", "5"}, {"contrast", "0.25"},
                   {"opacity", "0.8"}, {"editable-brightness-min", "-25"}, {"editable-brightness-max", "25"}});
  color("switch", {{"editable-features", "be"}, {"brightness", "60"}, {"editable-brightness-min", "-5"},
                   {"editable-brightness-max", "60"}});
  ASSERT_NE(make({"Basics", "[IMG=is.button#Color:accent] Accent;accent", "[IMG=is.button#Color:switch] Switch;switch"}),
            nullptr);
  select(1);
  EXPECT_EQ(attrText(part("readout"), "title"), "ff0000");
  EXPECT_DOUBLE_EQ(part("brightness.ui-param")->getAttrDouble("shared-attribute-value"), 0.6);
  EXPECT_DOUBLE_EQ(part("contrast.ui-param")->getAttrDouble("shared-attribute-value"), 0.75);
  EXPECT_DOUBLE_EQ(part("opacity.ui-param")->getAttrDouble("shared-attribute-value"), 0.8);
  // The tone text moved the selectors: hue 0, top-right corner of the square.
  EXPECT_NEAR(picker->saturation, 1.0, 1e-12);
  EXPECT_NEAR(picker->value, 1.0, 1e-12);
  EXPECT_EQ(attrInt("grad", "opacity"), 1);
  EXPECT_EQ(attrInt("grad.selector", "is-hidden"), 0);
  EXPECT_EQ(attrInt("brightness-group", "is-hidden"), 0);
  EXPECT_EQ(attrInt("enabled-group", "is-hidden"), 1);
  EXPECT_EQ(attrInt("opacity-group", "opacity"), 0);
  EXPECT_EQ(attrInt("contrast-group", "opacity"), 1);

  // A header row changes nothing.
  select(0);
  EXPECT_EQ(attrText(part("readout"), "title"), "ff0000");
  EXPECT_EQ(str(picker->selectedColor.getTargetName()), "ui.palette.accent");

  // Enabled mode: the switch replaces the slider.
  select(2);
  EXPECT_EQ(attrInt("enabled-group.checkbox", "is-active"), 1);
  EXPECT_EQ(attrInt("enabled-group", "checked"), 1);
  EXPECT_EQ(attrInt("brightness-group", "is-hidden"), 1);
  EXPECT_EQ(attrInt("enabled-group", "is-hidden"), 0);
  EXPECT_EQ(attrInt("grad", "opacity"), 0);
  EXPECT_EQ(attrInt("spec.selector", "is-hidden"), 1);
}

TEST_F(ColorPicker, TheTickCommitsEachChangedPropertyOnce) {
  CDynamicColor* accent = color("accent", {{"editable-features", "bco"}, {"brightness", "0"}, {"contrast", "0.5"},
                                           {"opacity", "1"}, {"editable-brightness-min", "-25"},
                                           {"editable-brightness-max", "25"}});
  CDynamicColor* sw = color("switch", {{"editable-features", "be"}, {"brightness", "60"},
                                       {"editable-brightness-min", "-5"}, {"editable-brightness-max", "60"}});
  ASSERT_NE(make({"x;accent", "y;switch"}), nullptr);
  select(0);
  // The first tick writes the brightness back from the slider.
  Err first(tick());
  EXPECT_FALSE(first.failed()) << first.all();
  EXPECT_EQ(attrText(accent, "brightness"), "0");

  struct Case {
    double slider;
    const char* brightness;
  } cases[] = {{0.51, "1"}, {0.49, "-1"}, {0.5, "0"}, {1.0, "25"}};
  for (const Case& c : cases) {
    slide("brightness", c.slider);
    Err err(tick());
    EXPECT_EQ(attrText(accent, "brightness"), c.brightness) << c.slider;
  }
  slide("contrast", 0.3);
  slide("opacity", 0.4);
  Err err(tick());
  EXPECT_DOUBLE_EQ(accent->getAttrDouble("contrast"), 0.7);
  EXPECT_DOUBLE_EQ(accent->getAttrDouble("opacity"), 0.4);
  // Nothing changed: nothing written.
  Err none(accent->setAttrString(CString("contrast"), CString("x"), true));
  Err quiet(tick());
  EXPECT_EQ(attrText(accent, "contrast"), "x");

  // Enabled mode: unchecking writes the range's minimum, checking its maximum.
  select(1);
  Err off(part("enabled-group.checkbox")->setAttrInt(CString("is-active"), 0, true));
  Err sent(part("enabled-group.checkbox")->sendEventNoParams(CString("state-changed"), 0));
  Err t1(tick());
  EXPECT_DOUBLE_EQ(sw->getAttrDouble("brightness"), -5.0);
  Err on(part("enabled-group.checkbox")->setAttrInt(CString("is-active"), 1, true));
  Err sent2(part("enabled-group.checkbox")->sendEventNoParams(CString("state-changed"), 0));
  Err t2(tick());
  EXPECT_DOUBLE_EQ(sw->getAttrDouble("brightness"), 60.0);
  // The slider does not write in enabled mode.
  slide("brightness", 0.0);
  Err t3(tick());
  EXPECT_DOUBLE_EQ(sw->getAttrDouble("brightness"), 60.0);
}

TEST_F(ColorPicker, TypedToneAndTheSelectors) {
  CDynamicColor* accent = color("accent", {{"editable-features", "t"}, {"tone", "123456"}});
  color("fixed", {{"editable-features", "o"}, {"tone", "123456"}, {"opacity", "1"}});
  ASSERT_NE(make({"x;accent", "y;fixed"}), nullptr);
  select(0);
  struct Case {
    const char* text;
    double hue0, hue1, hue2, saturation, value;
  } cases[] = {
      {"ff0000", 1, 0, 0, 1, 1},
      {"808080", 1, 0, 0, 0, 128.0 / 255.0},
      {"000000", 1, 0, 0, 0, 0},
      {"fff", 0, 15.0 / 255.0, 1, 1, 1},  // read as 000fff, not expanded
  };
  for (const Case& c : cases) {
    type(c.text);
    EXPECT_EQ(attrText(accent, "tone"), c.text);
    // The palette's answer reloads the colour and moves the selectors.
    paletteReload();
    EXPECT_NEAR(picker->hueColor[0], c.hue0, 1e-9) << c.text;
    EXPECT_NEAR(picker->hueColor[1], c.hue1, 1e-9) << c.text;
    EXPECT_NEAR(picker->hueColor[2], c.hue2, 1e-9) << c.text;
    EXPECT_NEAR(picker->saturation, c.saturation, 1e-9) << c.text;
    EXPECT_NEAR(picker->value, c.value, 1e-9) << c.text;
  }
  // Text that is no colour leaves the selectors.
  type("zz");
  paletteReload();
  EXPECT_NEAR(picker->value, 1.0, 1e-9);

  // Without an editable tone the typed text does not reach the colour, and presses in
  // the square are consumed without effect.
  select(1);
  CDynamicColor* fixed = dynamic_cast<CDynamicColor*>(editor->find<CObject>("palette.fixed"));
  type("00ff00");
  EXPECT_EQ(attrText(fixed, "tone"), "123456");
  picker->inGradient = true;
  picker->px = 100;
  picker->py = 100;
  CAttrMap press;
  Err err(picker->onMousePress(press));
  EXPECT_FALSE(err.failed());
  EXPECT_FALSE(picker->draggingGradient);
  EXPECT_FALSE(picker->toneChanged);
}

TEST_F(ColorPicker, DragsMoveTheSelectionAndTheTickWritesTheTone) {
  CDynamicColor* accent = color("accent", {{"editable-features", "t"}, {"tone", "000000"}});
  ASSERT_NE(make({"x;accent"}), nullptr);
  select(0);
  Err settle(tick());
  // A press in the spectrum at the bottom: hue 0 (red fill).
  picker->inSpectrum = true;
  picker->py = 256;
  CAttrMap p;
  Err press(picker->onMousePress(p));
  EXPECT_TRUE(picker->draggingSpectrum);
  EXPECT_NEAR(picker->hueColor[0], 1.0, 1e-12);
  Err release(picker->onMouseRelease(p));
  // A drag in the square past its right and top edges keeps saturation 1, value 1.
  picker->inSpectrum = false;
  picker->inGradient = true;
  picker->px = 128;
  picker->py = 128;
  Err press2(picker->onMousePress(p));
  picker->px = 400;
  picker->py = -30;
  picker->inGradient = false;
  Err move(picker->onMouseMove(p));
  EXPECT_DOUBLE_EQ(picker->saturation, 1.0);
  EXPECT_DOUBLE_EQ(picker->value, 1.0);
  Err release2(picker->onMouseRelease(p));
  EXPECT_FALSE(picker->draggingGradient);
  // The tick writes the tone text and the tone, once.
  Err t(tick());
  EXPECT_FALSE(t.failed()) << t.all();
  EXPECT_EQ(attrText(part("readout"), "title"), "ff0000");
  EXPECT_EQ(attrText(accent, "tone"), "ff0000");
  EXPECT_FALSE(picker->toneChanged);
}

TEST_F(ColorPicker, AFailedToneWriteDropsTheGuard) {
  CDynamicColor* accent = color("accent", {{"editable-features", "t"}, {"tone", "000000"}});
  ASSERT_NE(make({"x;accent"}), nullptr);
  select(0);
  Err settle(tick());
  picker->inSpectrum = true;
  picker->py = 256;
  CAttrMap p;
  Err press(picker->onMousePress(p));
  Err release(picker->onMouseRelease(p));
  Err fail(accent->setAttrInt(CString("fail-writes"), 1, true));
  Err t(tick());
  EXPECT_TRUE(t.failed());
  EXPECT_FALSE(picker->toneGuard);
  // The selectors still follow the tone text afterwards.
  Err ok(accent->setAttrInt(CString("fail-writes"), 0, true));
  Err reset(accent->setAttrString(CString("tone"), CString("808080"), true));
  paletteReload();
  EXPECT_NEAR(picker->saturation, 0.0, 1e-12);
  EXPECT_NEAR(picker->value, 128.0 / 255.0, 1e-12);
}

}  // namespace
