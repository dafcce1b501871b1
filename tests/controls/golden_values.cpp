// Golden images of the value controls in an off-screen window at scales 1 and 1.5: a
// knob of each image-set layout (a strip, a layered knob with its zero mark, a composite
// knob in its pointer colour's ramp) and a slider, in the tests' palette colours. At
// scale 1 the layers are drawn as they are; at 1.5 they pass through the resampler, so
// channels may differ by 1.
#include "GoldenImage.h"
#include "UI/Controls/Pickers/CColorFill.h"
#include "ValueControlsSupport.h"

using namespace valuetest;
using viewtest::linearColor;

namespace {

class ControlGolden : public ValueControlsTest {
 protected:
  void paint(double scale, const char* name, int tolerance) {
    ASSERT_EQ(nullptr, root->setAttrDouble(CString("VisualScale"), scale, true));
    const std::pair<const char*, bvk::CColor> colors[] = {
        {"Knob", linearColor(120, 126, 138)},          {"KnobIndicator", linearColor(250, 250, 250)},
        {"Pointer", linearColor(255, 150, 40)},         {"PointerAlt", linearColor(60, 170, 255)},
        {"RulerLabelText", linearColor(170, 175, 185)}, {"KnobHoverGlow", linearColor(255, 220, 120)},
        {"CSSliderBar", linearColor(225, 228, 235)},     {"CSSliderBar_Hover", linearColor(255, 255, 255)},
        {"CSSliderBarPit", linearColor(20, 22, 26)},     {"Shadow", linearColor(0, 0, 0, 0.6)}};
    for (const auto& c : colors) palette->set(c.first, c.second);
    write("balance", {6});  // 0.75
    poll();
    const Attrs knob = {{"color", "Knob"}, {"color-swatch", "ui.knob-colors"}};
    auto with = [&](Attrs more) {
      Attrs a = knob;
      a.insert(a.end(), more.begin(), more.end());
      return a;
    };
    ASSERT_NE(openWindow("main", 440, 100,
                         {TreeNode{"ui:color-fill", "panel", {{"placement", "full"}}, {}},
                          knobNode("strip", 10, 20, 60, 60, "mix", with({})),
                          knobNode("layered", 80, 20, 60, 60, "gain",
                                   with({{"image-set", "ui.knob-layered"}, {"image-set-range", "BG"}})),
                          knobNode("composite", 150, 20, 60, 60, "balance",
                                   with({{"image-set", "ui.knob-composite"}, {"color-index", "1"},
                                         {"is-use-knob-pointer-color", "true"}})),
                          placed("ui:simple-slider", "slider", 225, 38, 200, 24,
                                 {{"image-set", "ui.slider"}, {"image-set-range", "Slider"}},
                                 bindingChildren("mix", {}, {{"is-vertical", "false"}}))}),
              nullptr);
    find<bvk::CColorFill>("ui.main.panel")->color = linearColor(52, 56, 64);
    window->rootView->invalidate();
    frame();
    EXPECT_EQ(find<CKnob>("ui.main.layered")->layout, CKnob::layoutLayered);
    EXPECT_EQ(find<CKnob>("ui.main.composite")->layout, CKnob::layoutComposite);
    bvk::CPlatformWindowOffscreen* p = platform();
    ASSERT_NE(p, nullptr);
    tarnotest::GoldenOptions options;
    options.goldenDir = TARNO_GOLDEN_DIR;
    options.outputDir = TARNO_GOLDEN_OUT;
    options.tolerance = tolerance;
    EXPECT_TRUE(tarnotest::matchesGolden(name, p->getPixels(), p->getPixelWidth(), p->getPixelHeight(),
                                         p->getStride(), options));
  }
};

TEST_F(ControlGolden, KnobLayoutsAndSliderAtScale1) { paint(1.0, "value-controls-1", 0); }

TEST_F(ControlGolden, KnobLayoutsAndSliderAtScale1_5) { paint(1.5, "value-controls-1.5", 1); }

}  // namespace
