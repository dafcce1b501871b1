// The product editor's drop-downs and the pop-up list window over the plug-in's wrapper in
// the off-screen window system: every drop-down opens a pop-up list with its items, a
// choice changes the parameter on the audio side as one undo step, the group selector
// switches the group the knobs show, the group copy copies a group, the Out - In text
// trims Output by the difference it shows, the lamps follow their parameters; and the
// pop-up list open over the main window matches its golden images.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Plugin/CAudioWrapper.h"
#include "GoldenImage.h"
#include "Platform/CPlatformWindowOffscreen.h"
#include "ProductEditorSupport.h"
#include "ProductTestSupport.h"
#include "UI/Controls/Buttons/CButton.h"
#include "UI/Controls/CPicture.h"
#include "UI/Controls/Knobs/CKnob.h"
#include "UI/Controls/Readouts/CReadOutAlt.h"
#include "UI/Layout/CViewArea.h"
#include "UI/Meters/CLevelMeter.h"
#include "UI/Params/CParamGroupSelector.h"
#include "UI/Presets/CHistory.h"
#include "UI/Presets/CQuickPresetSelector.h"
#include "UI/Styles/CDynamicColor.h"
#include "UI/Styles/CDynamicPalette.h"
#include "UI/Styles/CPaletteData.h"
#include "UI/Text/CTextView.h"
#include "UI/Text/CTextWrapper.h"
#include "UI/Views/CView.h"
#include "UI/Windows/CWindowRenderer.h"
#include "UI/Windows/CWindowSharedData.h"
#include "tools/host/CPluginInstance.h"
#include "tools/host/CWrapperHost.h"

namespace {

using bvk::CError;
using bvk::CObject;
using bvk::CString;
using producttest::str;

producttest::ProductEnvironment* const popupEnv = producttest::environment();

// The log lines that tell of broken editor data or of a failing event.
std::vector<std::string> popupBrokenLines(const std::vector<std::string>& log) {
  return producteditor::brokenDataLines(log, {"Target not found", "Creating CObject"});
}

// The product's plug-in over its wrapper with the product editor loaded into a root of
// its own, in the off-screen window system.
class EditorPopups : public producteditor::EditorFixture {
 protected:
  void openEditor(double scale) {
    ASSERT_NO_FATAL_FAILURE(loadEditor(scale));
    settle();
  }
  // A frame of every window of the editor.
  void frame() {
    window->rootView->invalidate();
    EDITOR_ASSERT_OK(window->onRenderTimer());
    if (bvk::CWindowRenderer* p = popupWindow()) {
      p->rootView->invalidate();
      EDITOR_ASSERT_OK(p->onRenderTimer());
    }
    pump.runPending();
  }
  // The pop-up window open now (null: none).
  bvk::CWindowRenderer* popupWindow() {
    auto* shared = find<bvk::CWindowSharedData>("ui.window-shared-data");
    return shared ? shared->getPopupWindow() : nullptr;
  }
  bvk::CTextView* popupList() {
    bvk::CWindowRenderer* p = popupWindow();
    return p && p->rootView ? dynamic_cast<bvk::CTextView*>(p->rootView->findChild(CString("list"))) : nullptr;
  }
  // A left click at a point of a view (fractions of its size) of the window that shows it.
  void clickAt(bvk::CView* view, double fx, double fy) {
    ASSERT_NE(view, nullptr);
    ASSERT_NE(view->area.get(), nullptr);
    bvk::CWindowRenderer* w = view->getWindow();
    ASSERT_NE(w, nullptr);
    bvk::CPlatformWindowOffscreen* p = platformOf(w);
    ASSERT_NE(p, nullptr);
    EDITOR_ASSERT_OK(w->updateActualPos(true));
    const bvk::CRect& r = view->area->totalRect();
    const double inv = 1.0 / p->getBackingScale();
    const double x = w->actualX + (r.x + r.width * fx) * inv, y = w->actualY + (r.y + r.height * fy) * inv;
    system.injectMouseMove(p, x, y);
    system.injectMouseDown(p, bvk::platformButtonLeft, x, y, 1);
    system.injectMouseUp(p, bvk::platformButtonLeft, x, y);
    roundTrip();
  }
  void click(const std::string& path) { clickAt(find<bvk::CView>(path), 0.5, 0.5); }
  // Clicks row i of the open pop-up list.
  void clickRow(int32_t i, bvk::CTextView* list = nullptr) {
    if (!list) list = popupList();
    ASSERT_NE(list, nullptr);
    list->wrapper->updateLayout();
    ASSERT_LT(i, list->wrapper->paragraphs.count);
    const bvk::CRect& r = list->area->totalRect();
    const double y0 = list->wrapper->paragraphs[i]->y;
    const double y1 = i + 1 < list->wrapper->paragraphs.count ? list->wrapper->paragraphs[i + 1]->y : r.height;
    clickAt(list, 0.5, ((y0 + y1) / 2) / r.height);
  }
  std::vector<std::string> rows() {
    std::vector<std::string> out;
    bvk::CTextView* list = popupList();
    if (!list) return out;
    for (int32_t i = 0; i < list->wrapper->paragraphs.count; ++i) out.push_back(str(list->paragraphText(i)));
    return out;
  }
  // A parameter of the audio side by its run-time path.
  bvk::CAudioParam* audioParam(const char* path) {
    return plugin->wrapper().collector ? plugin->wrapper().collector->getParam(CString(path)) : nullptr;
  }
  uint32_t param(const char* name) {
    uint32_t id = 0;
    EXPECT_TRUE(plugin->findParam(name, id)) << name;
    return id;
  }

};

// The drop-downs of the main window: path of the view that opens the list, the list's
// first and last rows and its length.
const struct {
  const char* opener;
  const char* first;
  const char* last;
  int rows;
} kPopupLists[] = {
    {"body.character.mode.object0", "Clean", "Valve Hard S", 13},
    {"body.character.style.object0", "Neutral", "Warm", 9},
    {"body.character.os.object0", "Auto", "8X", 5},
    {"body.key.filter-type.object0", "Off", "High Pass", 6},
    {"body.key.filter-preset", "Off", "2A", 8},
    {"header.presets", "Session Bank", "Factory ROM", 2},
    {"groupbar.group.value-selector.object0", "STEREO", "G-4", 4},
    {"groupbar.copy", "STEREO", "G-4", 4},
};

std::string mainPath(const char* rest) { return std::string("ui.main-window.") + rest; }

// Every drop-down opens the pop-up list below itself with its items (the enumerations'
// lists as wide as their drop-down, at most 16 rows: the preset banks open their
// presets beside them), a second press closes it; no broken data along the way.
TEST_F(EditorPopups, EveryDropDownOpensAPopUpListWithItsItems) {
  openEditor(1.0);
  frame();
  std::vector<std::string> bad = popupBrokenLines(producttest::console().take());
  EXPECT_TRUE(bad.empty()) << producttest::joined(bad);
  for (const auto& l : kPopupLists) {
    SCOPED_TRACE(l.opener);
    auto* opener = find<bvk::CView>(mainPath(l.opener));
    ASSERT_NE(opener, nullptr);
    clickAt(opener, 0.5, 0.5);
    frame();
    bvk::CWindowRenderer* p = popupWindow();
    ASSERT_NE(p, nullptr);
    const std::vector<std::string> r = rows();
    ASSERT_EQ(static_cast<int>(r.size()), l.rows);
    EXPECT_EQ(r.front(), l.first);
    EXPECT_EQ(r.back(), l.last);
    bvk::CPlatformWindowOffscreen* pw = platformOf(p);
    ASSERT_NE(pw, nullptr);
    EXPECT_EQ(pw->getParams().kind, bvk::CPlatformWindowKind::popup);
    // Below the opener (the window and the view in screen points at scale 1).
    const bvk::CPlatformRect f = pw->getFrame();
    EDITOR_ASSERT_OK(window->updateActualPos(true));
    const bvk::CRect& o = opener->area->totalRect();
    const bool below = std::fabs(f.y - (window->actualY + o.y + o.height)) <= 1.0;
    const bool above = std::fabs(f.y + f.height - (window->actualY + o.y)) <= 1.0;
    EXPECT_TRUE(below || above) << f.y << " " << f.height;
    if (std::strstr(l.opener, "object0") && !std::strstr(l.opener, "group")) {
      EXPECT_EQ(pw->getPixelWidth(), static_cast<int>(std::lround(o.width)));
      EXPECT_NEAR(f.x, window->actualX + o.x, 1.0);
    }
    EXPECT_LE(pw->getPixelHeight(), 16 * 16 + 8);
    // A second press closes it.
    clickAt(opener, 0.5, 0.5);
    EXPECT_EQ(popupWindow(), nullptr);
    bad = popupBrokenLines(producttest::console().take());
    EXPECT_TRUE(bad.empty()) << producttest::joined(bad);
  }
  // A bank opens its presets in a list of its own; a preset chosen there is activated.
  click(mainPath("header.presets"));
  frame();
  ASSERT_NE(popupList(), nullptr);
  bvk::CTextView* banks = popupList();
  clickRow(1);
  frame();
  auto* sub = banks->localPopupPath.isEmpty() ? nullptr : find<bvk::CWindowRenderer>(str(banks->localPopupPath));
  ASSERT_NE(sub, nullptr);
  ASSERT_NE(sub->rootView, nullptr);
  auto* presets = dynamic_cast<bvk::CTextView*>(sub->rootView->findChild(CString("list")));
  ASSERT_NE(presets, nullptr);
  ASSERT_EQ(presets->wrapper->paragraphs.count, 19);
  EXPECT_EQ(str(presets->paragraphText(3)), "Tight Vocals");
  // All 19 in view: the list's height is its text's.
  presets->wrapper->updateLayout();
  double textWidth = 0.0, textHeight = 0.0;
  presets->wrapper->getTextSize(textWidth, textHeight);
  EXPECT_GE(presets->area->totalRect().height, std::floor(textHeight));
  // A preset chosen there is activated: its name becomes the instance's preset name,
  // and both lists close.
  auto* presetName = find<bvk::CView>(mainPath("header.preset.name.readout"));
  ASSERT_NE(presetName, nullptr);
  clickRow(3, presets);
  frame();
  EXPECT_EQ(str(presetName->getAttrString("title")), "Tight Vocals");
  EXPECT_EQ(popupWindow(), nullptr);
  bad = popupBrokenLines(producttest::console().take());
  EXPECT_TRUE(bad.empty()) << producttest::joined(bad);
}

// A choice in the lists of the enumerations writes the parameter on the audio side in
// one change, which one undo takes back.
TEST_F(EditorPopups, AChoiceChangesTheParameterInOneUndoStep) {
  const struct {
    const char* opener;
    const char* param;
    int row;
    const char* text;
  } choices[] = {{"body.character.mode.object0", "plugin.modMain.modTarnovelite.mode", 2, "Crisp Soft S"},
                 {"body.character.style.object0", "plugin.modMain.modTarnovelite.style", 5, "Punch"},
                 {"body.character.os.object0", "plugin.modMain.oversampling", 3, "4X"},
                 {"body.key.filter-type.object0", "plugin.modMain.modTarnovelite.filter-params.sc-mode", 2, "Low Shelf"}};
  openEditor(1.0);
  frame();
  auto* history = find<bvk::CHistory>(mainPath("header.history"));
  ASSERT_NE(history, nullptr);
  ASSERT_NE(history->historyList, nullptr);
  for (const auto& c : choices) {
    SCOPED_TRACE(c.opener);
    bvk::CAudioParam* audio = audioParam(c.param);
    ASSERT_NE(audio, nullptr);
    auto* label = find<bvk::CView>(mainPath(c.opener) + ".label");
    ASSERT_NE(label, nullptr);
    const double before = audio->values.readValue(0, 0, 0);
    const std::string beforeText = str(label->getAttrString("title"));
    click(mainPath(c.opener));
    frame();
    ASSERT_NE(popupWindow(), nullptr);
    clickRow(c.row);
    frame();
    // The list closed, the audio side has the value, the drop-down shows it.
    EXPECT_EQ(popupWindow(), nullptr);
    EXPECT_NE(audio->values.readValue(0, 0, 0), before);
    EXPECT_EQ(str(label->getAttrString("title")), c.text);
    // The history: the state before, and this one step (an undone step before it is
    // dropped).
    EXPECT_EQ(history->historyList->titles.count, 2);
    click(mainPath("header.history.button-undo"));
    frame();
    EXPECT_EQ(audio->values.readValue(0, 0, 0), before);
    EXPECT_EQ(str(label->getAttrString("title")), beforeText);
  }
  // The key filter preset: a choice activates the preset (its name and filter type).
  auto* name = audioParam("plugin.modMain.modTarnovelite.filter-params.filter-name");
  auto* type = audioParam("plugin.modMain.modTarnovelite.filter-params.sc-mode");
  ASSERT_NE(name, nullptr);
  ASSERT_NE(type, nullptr);
  click(mainPath("body.key.filter-preset"));
  frame();
  clickRow(6);
  frame();
  EXPECT_EQ(str(name->getString(0, 0)), "Snare");
  EXPECT_NE(str(type->getString(0, 0)), "Off");
  EXPECT_EQ(str(find<bvk::CView>(mainPath("body.key.filter-preset"))->getAttrString("title")), "Snare");
  const std::vector<std::string> bad = popupBrokenLines(producttest::console().take());
  EXPECT_TRUE(bad.empty()) << producttest::joined(bad);
}

// The group selector switches the group that the grouped controls show; the group copy
// copies another group's settings into the shown group as one undo step.
TEST_F(EditorPopups, TheGroupSelectorSwitchesTheGroupAndTheCopyCopiesOne) {
  openEditor(1.0);
  frame();
  const uint32_t drive1 = param("Drive"), drive2 = param("Drive2");
  auto* knob = find<bvk::CKnob>(mainPath("body.dynamics.row1.drive.well.knob-base"));
  ASSERT_NE(knob, nullptr);
  // Drive up by 12 dB in the first group.
  bvk::CAttrMap up;
  up.findOrAdd("delta")->setText(CString("-12"));
  EDITOR_ASSERT_OK(knob->runEvent(CString("adjust-value"), up));
  roundTrip();
  const double raised = plugin->paramValue(drive1);
  auto* selector = find<bvk::CParamGroupSelector>("ui.groupsel");
  ASSERT_NE(knob, nullptr);
  ASSERT_NE(selector, nullptr);
  ASSERT_EQ(selector->getSelectedGroup(), 0);
  EXPECT_NEAR(knob->currentValue, plugin->paramValue(drive1), 1e-6);
  const double second = plugin->paramValue(drive2);
  ASSERT_GT(std::fabs(second - raised), 0.01);

  click(mainPath("groupbar.group.value-selector.object0"));
  frame();
  clickRow(1);
  frame();
  EXPECT_EQ(popupWindow(), nullptr);
  EXPECT_EQ(selector->getSelectedGroup(), 1);
  EXPECT_NEAR(knob->currentValue, second, 1e-6);
  EXPECT_EQ(str(find<bvk::CView>(mainPath("groupbar.group.value-selector.object0.label"))->getAttrString("title")),
            "G-2");

  // Copy from the first group into the shown second one: the shown group is not offered.
  click(mainPath("groupbar.copy"));
  frame();
  bvk::CTextView* list = popupList();
  ASSERT_NE(list, nullptr);
  EXPECT_TRUE(list->wrapper->paragraphs[1]->isDisabled);
  EXPECT_FALSE(list->wrapper->paragraphs[0]->isDisabled);
  clickRow(0);
  frame();
  EXPECT_NEAR(plugin->paramValue(drive2), raised, 1e-6);
  EXPECT_NEAR(knob->currentValue, raised, 1e-6);
  EXPECT_EQ(str(find<bvk::CView>(mainPath("groupbar.copy"))->getAttrString("title")), "Done");
  click(mainPath("header.history.button-undo"));
  EXPECT_NEAR(plugin->paramValue(drive2), second, 1e-6);

  // And back to the first group.
  click(mainPath("groupbar.group.value-selector.object0"));
  frame();
  clickRow(0);
  EXPECT_EQ(selector->getSelectedGroup(), 0);
  EXPECT_NEAR(knob->currentValue, raised, 1e-6);
  const std::vector<std::string> bad = popupBrokenLines(producttest::console().take());
  EXPECT_TRUE(bad.empty()) << producttest::joined(bad);
}

// The Out - In text shows the difference meter's value (a plain number, the knob's trim
// amount); a click lowers Output by it as one change. The linear-phase box and the lamps
// follow their parameters.
TEST_F(EditorPopups, TheDifferenceTrimsOutputAndTheBoxAndLampsFollowTheirParameters) {
  openEditor(1.0);
  frame();
  auto* meter = find<bvk::CLevelMeter>(mainPath("body.dynamics.row2.trim.diff-bar.meter"));
  auto* text = find<bvk::CView>(mainPath("body.dynamics.row2.trim.diff.value"));
  ASSERT_NE(meter, nullptr);
  ASSERT_NE(text, nullptr);
  EDITOR_ASSERT_OK(meter->setAttrString(CString("sum-value"), CString("+2.5"), true));
  EXPECT_EQ(str(text->getAttrString("title")), "+2.5");
  const uint32_t output = param("Output");
  plugin->takeEdits();
  click(mainPath("body.dynamics.row2.trim.diff"));
  expectOneGesture(output);
  auto* readout = find<bvk::CReadOutAlt>(mainPath("body.dynamics.row2.output.readout.value"));
  ASSERT_NE(readout, nullptr);
  frame();
  EXPECT_EQ(str(readout->editText), "-2.5");
  // Without a level there is nothing to trim by.
  EDITOR_ASSERT_OK(meter->setAttrString(CString("sum-value"), CString("-inf"), true));
  click(mainPath("body.dynamics.row2.trim.diff"));
  EXPECT_TRUE(plugin->takeEdits().empty());

  // The linear-phase box.
  auto* lp = audioParam("plugin.modMain.lp-oversampling-enable");
  ASSERT_NE(lp, nullptr);
  auto* box = find<bvk::CButton>(mainPath("body.character.linphase"));
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(lp->values.readValue(0, 0, 0), 0.0);
  EXPECT_FALSE(box->activeState);
  click(mainPath("body.character.linphase"));
  EXPECT_TRUE(box->activeState);
  EXPECT_EQ(lp->values.readValue(0, 0, 0), 1.0);

  // The tube lamp over the modes: lit exactly while the tube stage is not bypassed.
  auto* tube = audioParam("plugin.modMain.modTarnovelite.mode-params.ta-bypass");
  ASSERT_NE(tube, nullptr);
  auto* led = find<bvk::CView>(mainPath("body.character.status.tube.led"));
  ASSERT_NE(led, nullptr);
  bool lit = false, dark = false;
  for (int row : {0, 7}) {
    click(mainPath("body.character.mode.object0"));
    frame();
    clickRow(row);
    frame();
    const bool bypassed = tube->values.readValue(0, 0, 0) >= 0.5;
    EXPECT_EQ(str(led->getAttrString("color")), bypassed ? "Disabled" : "Custom1") << row;
    (bypassed ? dark : lit) = true;
  }
  EXPECT_TRUE(lit && dark);
  // The M/S lamp: dark while mid/side processing is off (no mid/side pair routed).
  bvk::CAudioParam* ms = audioParam("plugin.modMain.ms-bypass");
  ASSERT_NE(ms, nullptr);
  auto* msLed = find<bvk::CView>(mainPath("body.character.status.ms.led"));
  ASSERT_NE(msLed, nullptr);
  EXPECT_EQ(str(msLed->getAttrString("color")), ms->values.readValue(0, 0, 0) >= 0.5 ? "Disabled" : "Custom2");
  const std::vector<std::string> bad = popupBrokenLines(producttest::console().take());
  EXPECT_TRUE(bad.empty()) << producttest::joined(bad);
}

}  // namespace

namespace {

// The palette blob of a colour scheme preset of the product's list, as the palette
// parameter holds it (the blob stands whole inside the preset's value bytes).
// One picture of the editor's windows as the screen shows them: the main window, the
// pop-up over it; what neither covers is black.
struct PopupShot {
  int width = 0, height = 0;
  std::vector<uint8_t> pixels;
  void compose(const std::vector<bvk::CPlatformWindowOffscreen*>& windows) {
    double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
    for (auto* w : windows) {
      const bvk::CPlatformRect f = w->getFrame();
      x0 = std::min(x0, f.x);
      y0 = std::min(y0, f.y);
      x1 = std::max(x1, f.x + w->getPixelWidth());
      y1 = std::max(y1, f.y + w->getPixelHeight());
    }
    width = static_cast<int>(x1 - x0);
    height = static_cast<int>(y1 - y0);
    pixels.assign(static_cast<size_t>(width) * height * 4, 0);
    for (size_t i = 3; i < pixels.size(); i += 4) pixels[i] = 255;
    for (auto* w : windows) {
      const bvk::CPlatformRect f = w->getFrame();
      const int ox = static_cast<int>(f.x - x0), oy = static_cast<int>(f.y - y0);
      for (int y = 0; y < w->getPixelHeight(); ++y)
        std::memcpy(&pixels[(static_cast<size_t>(oy + y) * width + ox) * 4], w->getPixels() + y * w->getStride(),
                    static_cast<size_t>(w->getPixelWidth()) * 4);
    }
  }
};

// The mode list open below its drop-down over the main window, the pointer on its third
// row: Gray (list item 0) and White (item 8) at scales 1 and 1.5.
TEST_F(EditorPopups, ThePopUpListOverTheMainWindowMatchesItsGoldenImages) {
  const struct {
    double scale;
    int32_t scheme;
    const char* name;
  } shots[] = {{1.0, 0, "editor-popup-gray-1"},
               {1.5, 0, "editor-popup-gray-1.5"},
               {1.0, 8, "editor-popup-white-1"},
               {1.5, 8, "editor-popup-white-1.5"}};
  bvk::CAudioPresetBank list;
  ASSERT_TRUE(producttest::loadList("/uicolor-presets", list));
  // An editor opened and closed first leaves the palette's cache behind (as in the main
  // window's pictures).
  openEditor(1.0);
  closeEditor();
  for (const auto& s : shots) {
    SCOPED_TRACE(s.name);
    openEditor(s.scale);
    palette = find<bvk::CDynamicPalette>("ui.palette");
    ASSERT_NE(palette, nullptr);
    bvk::CByteArray blob;
    ASSERT_TRUE(producteditor::schemeBlob(*list.getPreset(s.scheme), blob));
    CError* readError = nullptr;
    EDITOR_ASSERT_OK(palette->applySchemeRecords(blob, readError));
    EDITOR_ASSERT_OK(readError);
    EDITOR_ASSERT_OK(palette->restoreAndActivate());
    pump.runPending();
    frame();
    click(mainPath("body.character.mode.object0"));
    frame();
    bvk::CTextView* rowsView = popupList();
    ASSERT_NE(rowsView, nullptr);
    // The pointer on the third row.
    rowsView->wrapper->updateLayout();
    bvk::CWindowRenderer* p = popupWindow();
    bvk::CPlatformWindowOffscreen* pw = platformOf(p);
    ASSERT_NE(pw, nullptr);
    EDITOR_ASSERT_OK(p->updateActualPos(true));
    const bvk::CRect& r = rowsView->area->totalRect();
    const double y = (rowsView->wrapper->paragraphs[2]->y + rowsView->wrapper->paragraphs[3]->y) / 2;
    system.injectMouseMove(pw, p->actualX + r.x + r.width / 2, p->actualY + r.y + y);
    pump.runPending();
    frame();
    frame();
    PopupShot shot;
    shot.compose({platformOf(window), pw});
    EXPECT_TRUE(producteditor::matchesGolden(s.name, shot.pixels.data(), shot.width, shot.height, shot.width * 4, 1));
    closeEditor();
  }
  const std::vector<std::string> bad = popupBrokenLines(producttest::console().take());
  EXPECT_TRUE(bad.empty()) << producttest::joined(bad);
}

}  // namespace
