// The product's editor description over the plug-in's wrapper in the off-screen window
// system: it opens with no load error and no missing colour, range, slot or target,
// its knobs show their parameters, it closes and opens again cleanly; every colour
// scheme of the product applies to its palette without a missing record; and its main
// window at scales 1 and 1.5 in the Gray and White schemes matches the golden images.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "GoldenImage.h"
#include "Platform/CPlatformWindowOffscreen.h"
#include "ProductEditorSupport.h"
#include "ProductTestSupport.h"
#include "UI/Controls/Buttons/CButton.h"
#include "UI/Controls/Buttons/CButtonAB.h"
#include "UI/Controls/Knobs/CKnob.h"
#include "UI/Controls/Readouts/CReadOutAlt.h"
#include "UI/Layout/CViewArea.h"
#include "UI/Meters/CLevelMeter.h"
#include "UI/Styles/CDynamicColor.h"
#include "UI/Styles/CDynamicColorData.h"
#include "UI/Styles/CDynamicPalette.h"
#include "UI/Styles/CPaletteData.h"
#include "UI/Views/CView.h"
#include "UI/Windows/CWindowRenderer.h"
#include "tools/host/CPluginInstance.h"
#include "tools/host/CWrapperHost.h"

namespace {

using bvk::CError;
using bvk::CObject;
using bvk::CString;
using producttest::str;

producttest::ProductEnvironment* const editorEnv = producttest::environment();

using producteditor::brokenDataLines;

// The knobs of the main window: path below "ui.main-window.body" and the host-facing
// parameter each shows.
const struct {
  const char* path;
  const char* param;
} kKnobs[] = {{"dynamics.row1.drive", "Drive"},    {"dynamics.row1.attack", "Attack"},
              {"dynamics.row1.release", "Release"}, {"dynamics.row2.mix", "DryMix"},
              {"dynamics.row2.output", "Output"},   {"key.filter-knobs.freq", "SCFreq"},
              {"key.filter-knobs.gain", "SCGain"},  {"key.filter-knobs.bw", "SCBW"},
              {"key.keygain-row.keygain", "KeyGain"}};

// The product's plug-in over its wrapper with an editor tree loaded into a root of its
// own, in the off-screen window system.
class EditorMain : public producteditor::EditorFixture {
 protected:
  // A left click in the middle of a view, then the round trip to the audio side and back.
  void clickView(const std::string& path) {
    auto* view = find<bvk::CView>(path);
    ASSERT_NE(view, nullptr) << path;
    ASSERT_NE(view->area.get(), nullptr) << path;
    EDITOR_ASSERT_OK(window->updateActualPos(true));
    const bvk::CRect& r = view->area->totalRect();
    const double x = window->actualX + r.x + r.width / 2, y = window->actualY + r.y + r.height / 2;
    system.injectMouseMove(platform(), x, y);
    system.injectMouseDown(platform(), bvk::platformButtonLeft, x, y, 1);
    system.injectMouseUp(platform(), bvk::platformButtonLeft, x, y);
    roundTrip();
  }

  // Applies a scheme blob as the palette applies the scheme parameter: the number of
  // records that name no colour, and the editable colours the scheme left out.
  void applyScheme(const bvk::CByteArray& blob, int& unknown, std::vector<std::string>& leftOut) {
    unknown = 0;
    leftOut.clear();
    std::vector<bvk::CDynamicColor*> colors;
    for (int32_t i = 0; i < palette->children.count; ++i)
      if (auto* d = dynamic_cast<bvk::CDynamicColor*>(palette->children[i])) {
        d->seenInScheme = false;
        colors.push_back(d);
      }
    bvk::CPaletteSchemeReader reader(blob);
    uint32_t version = 0;
    ASSERT_EQ(reader.readVersion(version), nullptr);
    for (;;) {
      bvk::CPaletteSchemeRecord record;
      bool end = false;
      ASSERT_EQ(reader.next(record, end), nullptr);
      if (end) break;
      if (!dynamic_cast<bvk::CDynamicColor*>(palette->findChild(record.name))) ++unknown;
    }
    CError* readError = nullptr;
    EDITOR_ASSERT_OK(palette->applySchemeRecords(blob, readError));
    EDITOR_ASSERT_OK(readError);
    for (bvk::CDynamicColor* d : colors)
      if (d->hasSchemeFeatures() && !d->seenInScheme) leftOut.push_back(str(d->name));
    EDITOR_ASSERT_OK(palette->restoreAndActivate());
    pump.runPending();
  }

  // The product's colour schemes by name.
  static bool schemes(bvk::CAudioPresetBank& list) { return producttest::loadList("/uicolor-presets", list); }
};

TEST_F(EditorMain, OpensShowsItsParametersClosesAndOpensAgainWithoutBrokenData) {
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    openEditor(1.0);
    frame();
    frame();
    const std::vector<std::string> bad = brokenDataLines(producttest::console().take());
    EXPECT_TRUE(bad.empty()) << producttest::joined(bad);
    ASSERT_NE(platform(), nullptr);
    EXPECT_EQ(platform()->getPixelWidth(), 570);
    EXPECT_EQ(platform()->getPixelHeight(), 284);
    for (const auto& k : kKnobs) {
      auto* knob = find<bvk::CKnob>(std::string("ui.main-window.body.") + k.path + ".well.knob-base");
      ASSERT_NE(knob, nullptr) << k.path;
      EXPECT_EQ(knob->layout, bvk::CKnob::layoutLayered) << k.path;
      uint32_t id = 0;
      ASSERT_TRUE(plugin->findParam(k.param, id)) << k.param;
      EXPECT_NEAR(knob->currentValue, plugin->paramValue(id), 1e-6) << k.path;
    }
    closeEditor();
    EXPECT_TRUE(brokenDataLines(producttest::console().take()).empty());
  }
}

// The knobs' read-outs show their values; the bypass and key-source toggles each change
// their parameter in one gesture, undo and redo step the key source back and forth,
// the A/B button switches to B, and every level meter listens to its meter.
TEST_F(EditorMain, ReadoutsTogglesHistoryAndMetersWorkFromTheEditor) {
  openEditor(1.0);
  frame();
  for (const auto& k : kKnobs) {
    auto* readout = find<bvk::CReadOutAlt>(std::string("ui.main-window.body.") + k.path + ".readout.value");
    ASSERT_NE(readout, nullptr) << k.path;
    EXPECT_FALSE(str(readout->editText).empty()) << k.path;
  }
  EXPECT_EQ(str(find<bvk::CReadOutAlt>("ui.main-window.body.dynamics.row2.output.readout.value")->editText), "0.0");

  const struct {
    const char* view;
    const char* param;
  } toggles[] = {{"ui.main-window.header.bypass", "Bypass"}, {"ui.main-window.body.key.source.ext", "KeySrc"}};
  for (const auto& t : toggles) {
    SCOPED_TRACE(t.view);
    uint32_t id = 0;
    ASSERT_TRUE(plugin->findParam(t.param, id));
    const double before = plugin->paramValue(id);
    plugin->takeEdits();
    clickView(t.view);
    EXPECT_NE(plugin->paramValue(id), before);
    expectOneGesture(id);
    EXPECT_TRUE(find<bvk::CButton>(t.view)->activeState);
  }

  uint32_t keySrc = 0;
  ASSERT_TRUE(plugin->findParam("KeySrc", keySrc));
  const double external = plugin->paramValue(keySrc);
  clickView("ui.main-window.header.history.button-undo");
  EXPECT_NE(plugin->paramValue(keySrc), external);
  EXPECT_FALSE(find<bvk::CButton>("ui.main-window.body.key.source.ext")->activeState);
  clickView("ui.main-window.header.history.button-redo");
  EXPECT_EQ(plugin->paramValue(keySrc), external);

  auto* ab = find<bvk::CButtonAB>("ui.main-window.header.ab.button-ab");
  ASSERT_NE(ab, nullptr);
  EXPECT_TRUE(ab->isStateA());
  clickView("ui.main-window.header.ab.button-ab");
  EXPECT_FALSE(ab->isStateA());

  for (const char* m : {"levels.meter-in.meter", "levels.meter-out.meter", "dynamics.row2.trim.diff-bar.meter",
                        "gain.meter-gr.meter", "gain.meter-key.meter"})
    EXPECT_NE(find<bvk::CLevelMeter>(std::string("ui.main-window.body.") + m), nullptr) << m;
  frame();
  EXPECT_TRUE(brokenDataLines(producttest::console().take()).empty());
}

TEST_F(EditorMain, EveryColourSchemeAppliesWithoutAMissingRecord) {
  openEditor(1.0);
  bvk::CAudioPresetBank list;
  ASSERT_TRUE(schemes(list));
  ASSERT_EQ(list.getCount(), 15);
  for (int32_t i = 0; i < list.getCount(); ++i) {
    const bvk::CAudioPreset& preset = *list.getPreset(i);
    SCOPED_TRACE(str(preset.name));
    bvk::CByteArray blob;
    ASSERT_TRUE(producteditor::schemeBlob(preset, blob));
    int unknown = 0;
    std::vector<std::string> leftOut;
    applyScheme(blob, unknown, leftOut);
    EXPECT_EQ(unknown, 0);
    EXPECT_TRUE(leftOut.empty()) << leftOut.front();
  }
  // The light scheme's window and text, the dark default's accent (contrast 0.4112).
  const struct {
    int32_t scheme;
    const char* color;
    uint32_t tone;
    double contrast;
  } checks[] = {{8, "Background", 0xd6d6d2, 0.5}, {8, "Text", 0x1f2023, 0.5}, {0, "Action", 0xd0d0d0, 0.4112},
                {0, "Background", 0x232529, 0.5}, {12, "Background", 0x232529, 0.4}};
  for (const auto& c : checks) {
    ASSERT_EQ(str(list.getPreset(c.scheme)->name).substr(0, 5), "BKUS:");
    bvk::CByteArray blob;
    ASSERT_TRUE(producteditor::schemeBlob(*list.getPreset(c.scheme), blob));
    int unknown = 0;
    std::vector<std::string> leftOut;
    applyScheme(blob, unknown, leftOut);
    auto* color = dynamic_cast<bvk::CDynamicColor*>(palette->findChild(CString(c.color)));
    ASSERT_NE(color, nullptr);
    ASSERT_NE(color->colorData, nullptr);
    EXPECT_EQ(color->colorData->tone, c.tone) << c.color << " in " << c.scheme;
    EXPECT_NEAR(color->colorData->contrast, c.contrast, 1e-9) << c.color << " in " << c.scheme;
  }
  EXPECT_TRUE(brokenDataLines(producttest::console().take()).empty());
}

// The main window's picture: Gray (list item 0) and White (item 8) at scales 1 and 1.5.
// Channels may differ by 1: resampled image layers at 1.5, and colour tables that the
// palette takes from its cache (saved by an editor closed before) instead of computing.
TEST_F(EditorMain, TheMainWindowMatchesItsGoldenImages) {
  const struct {
    double scale;
    int32_t scheme;
    const char* name;
    int tolerance;
  } shots[] = {{1.0, 0, "editor-gray-1", 1},
               {1.5, 0, "editor-gray-1.5", 1},
               {1.0, 8, "editor-white-1", 1},
               {1.5, 8, "editor-white-1.5", 1}};
  bvk::CAudioPresetBank list;
  ASSERT_TRUE(schemes(list));
  // An editor opened and closed first leaves the palette's cache behind, so that every
  // shot draws with cached tables whether or not another test ran before.
  openEditor(1.0);
  closeEditor();
  for (const auto& s : shots) {
    SCOPED_TRACE(s.name);
    openEditor(s.scale);
    bvk::CByteArray blob;
    ASSERT_TRUE(producteditor::schemeBlob(*list.getPreset(s.scheme), blob));
    int unknown = 0;
    std::vector<std::string> leftOut;
    applyScheme(blob, unknown, leftOut);
    frame();
    frame();
    bvk::CPlatformWindowOffscreen* p = platform();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->getPixelWidth(), static_cast<int>(std::lround(570 * s.scale)));
    EXPECT_EQ(p->getPixelHeight(), static_cast<int>(std::lround(284 * s.scale)));
    EXPECT_TRUE(producteditor::matchesGolden(s.name, p, s.tolerance));
    closeEditor();
  }
  EXPECT_TRUE(brokenDataLines(producttest::console().take()).empty());
}

// A new visual scale taken in place (as the host's view takes the interface size chosen
// in the settings): the main window keeps its native window, takes the size of the new
// scale and draws what a window opened at that scale draws, there and back again.
TEST_F(EditorMain, ANewVisualScaleTakenInPlaceDrawsAsAWindowOpenedAtThatScale) {
  openEditor(1.0);
  closeEditor();
  openEditor(1.0);
  frame();
  bvk::CPlatformWindowOffscreen* const native = platform();
  ASSERT_NE(native, nullptr);
  const struct {
    double scale;
    const char* golden;
  } steps[] = {{1.5, "editor-gray-1.5"}, {1.0, "editor-gray-1"}, {1.5, "editor-gray-1.5"}};
  for (const auto& s : steps) {
    SCOPED_TRACE(s.golden);
    ASSERT_TRUE(window->applyVisualScale(s.scale));
    settle();
    frame();
    frame();
    ASSERT_EQ(platform(), native) << "the main window's native window was replaced";
    EXPECT_EQ(native->getPixelWidth(), static_cast<int>(std::lround(570 * s.scale)));
    EXPECT_EQ(native->getPixelHeight(), static_cast<int>(std::lround(284 * s.scale)));
    EXPECT_TRUE(producteditor::matchesGolden(s.golden, native, 1));
  }
  EXPECT_TRUE(brokenDataLines(producttest::console().take()).empty());
}

}  // namespace
