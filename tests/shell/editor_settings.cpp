// The product editor's secondary windows over the plug-in's wrapper in the off-screen
// window system: the settings window opens from the header's button and the global
// settings and change history from it, the error, confirmation and on-screen keyboard
// windows from the views that use them; each opens without a load error or a missing
// colour, range, slot or target and closes cleanly. The choices of the settings windows
// reach their shared attributes (and the objects bound to them), the error and
// confirmation windows show their text, the confirmation's OK runs its event and Cancel
// does not, and the keyboard's keys reach the view that opened it; the preset selector
// and the read-outs' keyboard follow their global settings. Each window at
// scales 1 and 1.5 in the Gray and White schemes matches its golden image.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "Core/Objects/CSharedAttribute.h"
#include "Core/System/CSystem.h"
#include "GoldenImage.h"
#include "Platform/CClipboard.h"
#include "Platform/CPlatformWindowOffscreen.h"
#include "ProductEditorSupport.h"
#include "ProductTestSupport.h"
#include "UI/Controls/Buttons/CButton.h"
#include "UI/Controls/Buttons/CSelector.h"
#include "UI/Controls/CFrame.h"
#include "UI/Controls/Knobs/CSimpleSlider.h"
#include "UI/Controls/Readouts/CReadOutAlt.h"
#include "UI/Layout/CViewArea.h"
#include "UI/Params/CParamBridge.h"
#include "UI/Styles/CDynamicColor.h"
#include "UI/Styles/CDynamicColorData.h"
#include "UI/Styles/CDynamicPalette.h"
#include "UI/Text/CTextView.h"
#include "UI/Views/CView.h"
#include "UI/Windows/CGlobalSettings.h"
#include "UI/Windows/CWindowRenderer.h"
#include "UI/Windows/CWindowSharedData.h"

namespace {

using bvk::CAttrMap;
using bvk::CError;
using bvk::CObject;
using bvk::CString;
using producttest::str;

producttest::ProductEnvironment* const windowsEnv = producttest::environment();

// The log lines that tell of broken editor data.
std::vector<std::string> windowsBrokenLines(const std::vector<std::string>& log) {
  return producteditor::brokenDataLines(log, {"Target not found", "Creating CObject"});
}

// The header's settings button and the windows' own views, by path.
const char* const kSettingsButton = "ui.main-window.header.settings";
const char* const kOutputReadout = "ui.main-window.body.dynamics.row2.output.readout.value";

// The product's plug-in over its wrapper with its editor loaded into a root of its own,
// in the off-screen window system; the windows the editor opens are found through the
// window shared data.
class EditorWindows : public producteditor::EditorFixture {
 protected:
  void openEditor(double scale) {
    ASSERT_NO_FATAL_FAILURE(loadEditor(scale));
    shared = find<bvk::CWindowSharedData>("ui.window-shared-data");
    palette = find<bvk::CDynamicPalette>("ui.palette");
    ASSERT_NE(shared, nullptr);
    ASSERT_NE(palette, nullptr);
    settle();
    frame(window);
  }
  void closeEditor() override {
    shared = nullptr;
    EditorFixture::closeEditor();
  }
  // The pop-up window open now (null when none), after the pending work ran.
  bvk::CWindowRenderer* popup() {
    pump.runPending();
    return shared ? shared->getPopupWindow() : nullptr;
  }
  // The pop-up window that holds the view a window was opened from, or null.
  static bvk::CWindowRenderer* outerPopup(bvk::CWindowRenderer* w) {
    bvk::CView* opener = w ? w->findOpenerView() : nullptr;
    bvk::CWindowRenderer* outer = opener ? opener->getWindow() : nullptr;
    return outer && outer != w && outer->isPopupWindow ? outer : nullptr;
  }
  // A view of a window, by its path below the window's root view.
  template <class T = bvk::CView>
  static T* inWindow(bvk::CWindowRenderer* w, const std::string& path) {
    if (!w || !w->rootView) return nullptr;
    return dynamic_cast<T*>(w->rootView->findObject(CString(("." + path).c_str())));
  }
  // A view of the pop-up window open now.
  template <class T = bvk::CView>
  T* inPopup(const std::string& path) {
    return inWindow<T>(popup(), path);
  }
  // The window of the pop-up a view keeps for itself (the on-screen keyboard), or null.
  bvk::CWindowRenderer* localPopupOf(bvk::CView* opener) {
    pump.runPending();
    if (!opener || opener->localPopupPath.isEmpty()) return nullptr;
    // The path of the pop-up's window (its root view's "window").
    return dynamic_cast<bvk::CWindowRenderer*>(opener->findObject(opener->localPopupPath));
  }
  // A left click in the middle of a view, in the window that shows it.
  void click(bvk::CView* view) {
    ASSERT_NE(view, nullptr);
    ASSERT_NE(view->area.get(), nullptr) << str(view->getFullName());
    bvk::CWindowRenderer* w = view->getWindow();
    ASSERT_NE(w, nullptr);
    frame(w);
    EDITOR_ASSERT_OK(w->updateActualPos(true));
    const bvk::CRect& r = view->area->totalRect();
    const double k = 1.0 / view->area->scaleRecord()->backing;
    const double x = w->actualX + (r.x + r.width / 2) * k, y = w->actualY + (r.y + r.height / 2) * k;
    system.injectMouseMove(platformOf(w), x, y);
    system.injectMouseDown(platformOf(w), bvk::platformButtonLeft, x, y, 1);
    system.injectMouseUp(platformOf(w), bvk::platformButtonLeft, x, y);
    settle();
  }
  // Opens a pop-up window from a view as the description's buttons do.
  bvk::CWindowRenderer* openFrom(bvk::CView* opener, const char* tag,
                                 std::vector<std::pair<const char*, const char*>> extra = {}) {
    EXPECT_NE(opener, nullptr) << tag;
    if (!opener) return nullptr;
    CAttrMap p;
    p.findOrAdd("popup-tag")->setText(CString(tag));
    for (const auto& e : extra) p.findOrAdd(e.first)->setText(CString(e.second));
    const std::string e = producteditor::errorText(opener->runEvent(CString("popup-toggle"), p));
    EXPECT_TRUE(e.empty()) << e;
    bvk::CWindowRenderer* w = popup();
    if (w) frame(w);
    return w;
  }
  // The settings window, opened with the header's button.
  bvk::CWindowRenderer* openSettings() {
    click(find<bvk::CView>(kSettingsButton));
    bvk::CWindowRenderer* w = popup();
    if (w) frame(w);
    return w;
  }
  // The settings window: the open one (a pop-up list's answer may or may not close the
  // pop-up it came from), else opened with the header's button.
  bvk::CWindowRenderer* settingsWindow() {
    bvk::CWindowRenderer* w = popup();
    if (w && inWindow(w, "body.scale-row.scale")) return w;
    return openSettings();
  }
  // Closes every window of the editor but the main window.
  void closeOthers() {
    pump.runPending();
    if (!shared) return;
    const bvk::CStringArray windows(shared->windowList);
    for (int32_t i = windows.count - 1; i >= 0; --i) {
      auto* w = dynamic_cast<bvk::CWindowRenderer*>(root->findObject(*windows[i]));
      if (w && w != window && !w->closing) EDITOR_ASSERT_OK(w->runEventNoParams(CString("close-window")));
      pump.runPending();
    }
  }
  std::string sharedValue(const char* path) {
    auto* a = find<bvk::CSharedAttribute>(path);
    if (!a) return "<none>";
    return str(a->getAttrString(str(a->getAttrString("attribute")).c_str()));
  }
  // Releases one button of a selector in the pop-up window.
  void chooseButton(const std::string& selector, int index) {
    auto* s = inPopup<bvk::CSelector>(selector);
    ASSERT_NE(s, nullptr) << selector;
    ASSERT_LT(index, s->buttons.count) << selector;
    click(s->buttons[index]);
  }

  // Chooses a colour scheme of the product's list in the settings window's scheme
  // selector (as its pop-up list answers): the audio side activates the scheme's preset
  // and the palette follows its parameter. The settings window is closed after.
  void chooseScheme(int32_t index) {
    ASSERT_NE(settingsWindow(), nullptr);
    auto* scheme = inPopup("body.scheme-row.scheme");
    ASSERT_NE(scheme, nullptr);
    CAttrMap choice;
    choice.findOrAdd("selected-list")->setText(CString("preset-list"));
    choice.findOrAdd("selected-index")->setInt(index);
    EDITOR_ASSERT_OK(scheme->runEvent(CString("popup-result"), choice));
    roundTrip();
    closeOthers();
  }

  bvk::CWindowSharedData* shared = nullptr;
};

// The windows the editor opens, how each is opened, and its size in design units.
struct WindowCase {
  const char* name;  // also the golden image's stem
  const char* rootTag;
  int width, height;
};
const WindowCase kWindows[] = {{"win-settings", "ui:window-drag", 300, 250},
                               {"win-global-settings", "ui:window-drag", 300, 250},
                               {"win-whatsnew", "ui:window-drag", 360, 240},
                               {"win-error-message", "ui:win-error-message", 320, 0},
                               {"win-confirmation", "ui:window-drag", 280, 110},
                               {"virtual-keyboard", "ui:window-drag", 330, 124}};

}  // namespace

// Opens the named window the way the editor does (the later ones need the settings
// window or a view of the main window); null when it did not open.
class EditorWindowsOpen : public EditorWindows {
 protected:
  bvk::CWindowRenderer* open(const std::string& name) {
    if (name == "win-settings") return openSettings();
    if (name == "win-global-settings" || name == "win-whatsnew") {
      if (!openSettings()) return nullptr;
      const char* button = name == "win-whatsnew" ? "body.windows-row.whatsnew" : "body.windows-row.global";
      // A click on the settings window's button.
      click(inPopup(button));
      bvk::CWindowRenderer* w = popup();
      if (!w || inWindow(w, "body.scale-row")) return nullptr;
      frame(w);
      return w;
    }
    if (name == "win-error-message") {
      // As the colour scheme's file load tells of a file it cannot read.
      if (!openSettings()) return nullptr;
      inPopup("body.scheme-row.scheme")->showErrorPopup(CString("Unable to read the preset file \"Drums.preset\"."),
                                                          CString("Load preset"), false);
      bvk::CWindowRenderer* w = popup();
      if (w) frame(w);
      return w;
    }
    if (name == "win-confirmation")
      return openFrom(find<bvk::CView>("ui.main-window.header.history.button-undo"), "ui:win-confirmation",
                      {{"title-message", "Undo the last change?"},
                       {"confirm-event", "undo-clicked"},
                       {"confirm-target", "ui.main-window.header.history"}});
    if (name == "virtual-keyboard") {
      // As a read-out opens it when it takes the focus.
      auto* readout = find<bvk::CView>(kOutputReadout);
      openFrom(readout, "ui:virtual-keyboard",
               {{"is-popup-toggle-always-create", "1"}, {"window-alignment", "bottom-local-center"}});
      bvk::CWindowRenderer* w = localPopupOf(readout);
      if (w) frame(w);
      return w;
    }
    return nullptr;
  }
};

TEST_F(EditorWindowsOpen, EachWindowOpensWithoutBrokenDataAndClosesCleanly) {
  openEditor(1.0);
  producttest::console().take();
  for (const WindowCase& c : kWindows) {
    SCOPED_TRACE(c.name);
    bvk::CWindowRenderer* w = open(c.name);
    ASSERT_NE(w, nullptr);
    ASSERT_NE(w->rootView, nullptr);
    EXPECT_EQ(str(w->rootView->tag), c.rootTag);
    const bool keyboard = std::string(c.name) == "virtual-keyboard";
    // The keyboard is a helper window: a press on it keeps the key focus where it is.
    EXPECT_EQ(w->isPopupWindow != 0, !keyboard);
    EXPECT_EQ(w->isHelperWindow != 0, keyboard);
    frame(w);
    bvk::CPlatformWindowOffscreen* p = platformOf(w);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->getPixelWidth(), c.width);
    if (c.height) {
      EXPECT_EQ(p->getPixelHeight(), c.height);
    }
    const std::vector<std::string> bad = windowsBrokenLines(producttest::console().take());
    EXPECT_TRUE(bad.empty()) << producttest::joined(bad);
    // The close button of the title bar; the confirmation, which has none, closes with
    // its Cancel button.
    const std::string closer = std::string(c.name) == "win-confirmation" ? "buttons.cancel" : "title-bar.close";
    const std::string rootPath = str(w->rootView->getFullName());
    bvk::CWindowRenderer* outer = outerPopup(w);
    click(inWindow(w, closer));
    pump.runPending();
    // The pop-up the window was opened from, if any, is the pop-up again.
    EXPECT_EQ(popup(), outer);
    if (keyboard) {
      EXPECT_EQ(localPopupOf(find<bvk::CView>(kOutputReadout)), nullptr);
    }
    EXPECT_EQ(root->findObject(CString(rootPath.c_str())), nullptr);
    // The settings window that opened the window stays open: closed here.
    closeOthers();
    EXPECT_TRUE(windowsBrokenLines(producttest::console().take()).empty());
  }
  // The header's button toggles the settings window: a second click closes it.
  ASSERT_NE(openSettings(), nullptr);
  EXPECT_TRUE(find<bvk::CButton>(kSettingsButton)->activeState);
  click(find<bvk::CView>(kSettingsButton));
  EXPECT_EQ(popup(), nullptr);
  closeEditor();
  EXPECT_TRUE(windowsBrokenLines(producttest::console().take()).empty());
}

// The frame rate, the knob mode, a switch and the oversampling filter go to their shared
// attributes and on to the objects bound to them; the interface size is stored for the
// next opening and shown there; the precision sliders show their stored values.
TEST_F(EditorWindows, SettingsReachTheirSharedAttributes) {
  openEditor(1.0);
  ASSERT_NE(openSettings(), nullptr);
  EXPECT_EQ(str(inPopup("body.scale-row.scale.button")->getAttrString("title")), "100%");
  EXPECT_EQ(str(inPopup("body.scheme-row.scheme")->getAttrString("title")), "Gray");

  // Interface size: the drop-down's choice (as the pop-up list answers) is stored and
  // shown.
  CAttrMap choice;
  choice.findOrAdd("index")->setInt(5);
  choice.findOrAdd("text")->setText(CString("150%;1.5"));
  auto* scaleButton = inPopup("body.scale-row.scale.button");
  ASSERT_NE(scaleButton, nullptr);
  EDITOR_ASSERT_OK(scaleButton->runEvent(CString("popup-result"), choice));
  settle();
  EXPECT_EQ(sharedValue("ui.local-data.ui-scale"), "1.5000");
  ASSERT_NE(settingsWindow(), nullptr);
  EXPECT_EQ(str(inPopup("body.scale-row.scale.button")->getAttrString("title")), "150%");

  // The oversampling filter: Lin-Phase turns the plug-in's linear phase on (the
  // parameter keeps its value in the same settings item).
  auto* lpBridge = find<bvk::CParamBridge>("ui.lp-oversampling-bridge");
  ASSERT_NE(lpBridge, nullptr);
  double lp[4] = {};
  lpBridge->getGroupValues(0, 0, lp);
  EXPECT_EQ(lp[0], 0.0);
  chooseButton("body.filter-row.filter", 1);
  EXPECT_EQ(sharedValue("ui.local-data.lp-oversampling-enable"), "1");
  roundTrip();
  lpBridge->getGroupValues(0, 0, lp);
  EXPECT_EQ(lp[0], 1.0);

  // The global settings window.
  ASSERT_NE(openFrom(inPopup("body.windows-row.global"), "ui:win-global-settings"), nullptr);
  auto* settings = find<bvk::CGlobalSettings>("ui.global-settings");
  ASSERT_NE(settings, nullptr);
  chooseButton("body.fps-row.fps", 4);
  EXPECT_EQ(sharedValue("ui.global-data.frames-per-second"), "60");
  EXPECT_EQ(settings->getAttrInt("frames-per-second"), 60);
  EXPECT_EQ(find<CObject>("ui.client-connector")->getAttrInt("fps"), 60);
  chooseButton("body.knob-mode-row.knob-mode", 1);
  EXPECT_EQ(sharedValue("ui.global-data.radial-knob-mode"), "1");
  EXPECT_TRUE(settings->getAttrBool("radial-knob-mode"));
  // Offset -1: "8X" stores 2, "1X" stores -1.
  chooseButton("body.oversampling-row.oversampling", 3);
  EXPECT_EQ(sharedValue("ui.group-data.oversampling-level"), "2");
  chooseButton("body.oversampling-row.oversampling", 0);
  EXPECT_EQ(sharedValue("ui.group-data.oversampling-level"), "-1");
  EXPECT_TRUE(inPopup<bvk::CButton>("body.switches.left.knob-labels.box")->activeState);
  click(inPopup("body.switches.left.knob-labels.box"));
  EXPECT_FALSE(settings->getAttrBool("show-knob-labels"));
  EXPECT_FALSE(inPopup<bvk::CButton>("body.switches.left.knob-labels.box")->activeState);
  click(inPopup("body.switches.left.knob-labels.box"));
  EXPECT_TRUE(settings->getAttrBool("show-knob-labels"));
  auto* drag = inPopup<bvk::CSimpleSlider>("body.drag-row.drag");
  ASSERT_NE(drag, nullptr);
  EXPECT_NEAR(drag->value, 0.6, 1e-9);
  EXPECT_TRUE(windowsBrokenLines(producttest::console().take()).empty());

  // Stored for the next opening: a new editor shows the choices.
  closeEditor();
  openEditor(1.0);
  EXPECT_EQ(sharedValue("ui.local-data.ui-scale"), "1.5000");
  EXPECT_EQ(find<bvk::CGlobalSettings>("ui.global-settings")->getAttrInt("frames-per-second"), 60);
  ASSERT_NE(openSettings(), nullptr);
  EXPECT_EQ(str(inPopup("body.scale-row.scale.button")->getAttrString("title")), "150%");
  EXPECT_EQ(inPopup<bvk::CSelector>("body.filter-row.filter")->selectedIndex, 1);

  // Back to the defaults, so that the golden images see them.
  chooseButton("body.filter-row.filter", 0);
  ASSERT_NE(openFrom(inPopup("body.windows-row.global"), "ui:win-global-settings"), nullptr);
  chooseButton("body.fps-row.fps", 2);
  chooseButton("body.knob-mode-row.knob-mode", 0);
  chooseButton("body.oversampling-row.oversampling", 2);
  EXPECT_EQ(sharedValue("ui.global-data.frames-per-second"), "40");
  EXPECT_EQ(sharedValue("ui.group-data.oversampling-level"), "1");
  closeOthers();
  ASSERT_NE(openSettings(), nullptr);
  choice.findOrAdd("text")->setText(CString("100%;1.0"));
  EDITOR_ASSERT_OK(inPopup("body.scale-row.scale.button")->runEvent(CString("popup-result"), choice));
  settle();
  EXPECT_EQ(sharedValue("ui.local-data.ui-scale"), "1.0000");
  EXPECT_TRUE(windowsBrokenLines(producttest::console().take()).empty());
}

// The error window shows its title and message, the Copy button only when asked for;
// the confirmation shows its question, Cancel leaves the change and OK runs the event
// (here the undo of the last change).
TEST_F(EditorWindowsOpen, TheErrorAndConfirmationWindowsShowTheirTextAndOKRunsItsEvent) {
  openEditor(1.0);
  bvk::CWindowRenderer* error = open("win-error-message");
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(str(inPopup("title-bar.title")->getAttrString("title")), "Load preset");
  EXPECT_EQ(str(inPopup("message")->getAttrString("title")), "Unable to read the preset file \"Drums.preset\".");
  EXPECT_TRUE(inPopup("buttons.copy")->getAttrBool("is-hidden"));
  bvk::CWindowRenderer* outer = outerPopup(error);
  click(inPopup("buttons.ok"));
  EXPECT_EQ(popup(), outer);
  closeOthers();
  // With the Copy button, which puts the message on the clipboard.
  {
    bvk::CClipboardMemory clipboard;
    bvk::CClipboard* previousClipboard = bvk::CClipboard::setCurrent(&clipboard);
    ASSERT_NE(openSettings(), nullptr);
    popup()->rootView->showErrorPopup(CString("Disk full."), CString(), true);
    ASSERT_NE(popup(), nullptr);
    EXPECT_EQ(str(inPopup("title-bar.title")->getAttrString("title")), "Error");
    ASSERT_FALSE(inPopup("buttons.copy")->getAttrBool("is-hidden"));
    click(inPopup("buttons.copy"));
    CString copied;
    bvk::CSystem::getClipboardText(copied);
    EXPECT_EQ(str(copied), "Disk full.");
    bvk::CClipboard::setCurrent(previousClipboard);
    closeOthers();
  }

  uint32_t bypass = 0;
  ASSERT_TRUE(plugin->findParam("Bypass", bypass));
  const double before = plugin->paramValue(bypass);
  click(find<bvk::CView>("ui.main-window.header.bypass"));
  roundTrip();
  const double after = plugin->paramValue(bypass);
  ASSERT_NE(after, before);

  ASSERT_NE(open("win-confirmation"), nullptr);
  EXPECT_EQ(str(inPopup("question")->getAttrString("title")), "Undo the last change?");
  // The question blocks the main window until it is answered.
  EXPECT_TRUE(window->rootView->getAttrBool("is-blocked"));
  click(inPopup("buttons.cancel"));
  EXPECT_EQ(popup(), nullptr);
  EXPECT_FALSE(window->rootView->getAttrBool("is-blocked"));
  roundTrip();
  EXPECT_EQ(plugin->paramValue(bypass), after);

  ASSERT_NE(open("win-confirmation"), nullptr);
  click(inPopup("buttons.ok"));
  EXPECT_EQ(popup(), nullptr);
  roundTrip();
  EXPECT_EQ(plugin->paramValue(bypass), before);
  // The main window answers clicks again.
  click(find<bvk::CView>("ui.main-window.header.bypass"));
  roundTrip();
  EXPECT_EQ(plugin->paramValue(bypass), after);
  EXPECT_TRUE(windowsBrokenLines(producttest::console().take()).empty());
}

// A colour scheme chosen in the settings window (as the pop-up list answers) applies to
// the editor's palette and names itself on the selector.
// The buttons a selector makes from the description's button template (the settings
// window's oversampling filter) carry the template's two shadows, drawn as frames; the
// hard one hides while the button is active or the style hides shadows, the light one
// with the style only.
TEST_F(EditorWindows, TheButtonTemplateGivesItsButtonsTheirShadows) {
  openEditor(1.0);
  ASSERT_NE(settingsWindow(), nullptr);
  auto* filter = inPopup<bvk::CSelector>("body.filter-row.filter");
  ASSERT_NE(filter, nullptr);
  ASSERT_EQ(filter->buttons.count, 2);
  for (int32_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    bvk::CView* button = filter->buttons[i];
    auto* light = dynamic_cast<bvk::CFrame*>(button->findObject(CString(".shadow-light")));
    auto* hard = dynamic_cast<bvk::CFrame*>(button->findObject(CString(".shadow-hard")));
    ASSERT_NE(light, nullptr);
    ASSERT_NE(hard, nullptr);
    EXPECT_EQ(str(hard->getAttrString("image-set")), "shared::is.shadowhard");
    EXPECT_EQ(str(light->getAttrString("image-set")), "shared::is.shadow");
    // The first button is the active one (Min-Phase).
    EXPECT_EQ(hard->getAttrBool("is-hidden"), button->getAttrBool("is-shadow-hidden"));
  }
  EXPECT_NE(filter->buttons[0]->getAttrBool("is-shadow-hidden"), filter->buttons[1]->getAttrBool("is-shadow-hidden"));
}

TEST_F(EditorWindows, TheColourSchemeChosenInTheSettingsAppliesToThePalette) {
  openEditor(1.0);
  ASSERT_NE(openSettings(), nullptr);
  EXPECT_EQ(str(inPopup("body.scheme-row.scheme")->getAttrString("title")), "Gray");
  auto* background = dynamic_cast<bvk::CDynamicColor*>(palette->findChild(CString("Background")));
  ASSERT_NE(background, nullptr);
  ASSERT_NE(background->colorData, nullptr);
  EXPECT_EQ(background->colorData->tone, 0x232529u);
  chooseScheme(8);
  EXPECT_EQ(background->colorData->tone, 0xd6d6d2u);
  ASSERT_NE(openSettings(), nullptr);
  EXPECT_EQ(str(inPopup("body.scheme-row.scheme")->getAttrString("title")), "White");
  // Back to Gray for the tests after this one.
  chooseScheme(0);
  EXPECT_EQ(background->colorData->tone, 0x232529u);
  EXPECT_TRUE(windowsBrokenLines(producttest::console().take()).empty());
}

// The keyboard's keys reach the read-out that opened it: Caps turns the caps key on and
// off through the read-out, and while the read-out is edited the keys type into it
// without taking its key focus, and OK enters the value.
TEST_F(EditorWindowsOpen, TheKeyboardsKeysReachTheViewThatOpenedIt) {
  openEditor(1.0);
  bvk::CWindowRenderer* keyboard = open("virtual-keyboard");
  ASSERT_NE(keyboard, nullptr);
  auto* caps = inWindow<bvk::CButton>(keyboard, "rows.letters3.key-caps");
  ASSERT_NE(caps, nullptr);
  EXPECT_FALSE(caps->activeState);
  click(caps);
  EXPECT_TRUE(caps->activeState);
  click(caps);
  EXPECT_FALSE(caps->activeState);
  closeOthers();

  // Typed on the keys while the read-out is edited: the old text cleared with the
  // backspace key, then "6" and OK set Output to 6 dB.
  auto* readout = find<bvk::CReadOutAlt>(kOutputReadout);
  ASSERT_NE(readout, nullptr);
  const std::string before = str(readout->editText);
  click(readout);
  EXPECT_TRUE(readout->isFocused);
  uint32_t output = 0;
  ASSERT_TRUE(plugin->findParam("Output", output));
  const double outputBefore = plugin->paramValue(output);
  keyboard = open("virtual-keyboard");
  ASSERT_NE(keyboard, nullptr);
  for (const char* key : {"rows.digits.key-bkspace", "rows.digits.key-bkspace", "rows.digits.key-bkspace",
                          "rows.digits.key-bkspace", "rows.digits.key-6"}) {
    click(inWindow(keyboard, key));
    EXPECT_TRUE(readout->isFocused) << key;
  }
  EXPECT_EQ(str(readout->editText), "6");
  click(inWindow(keyboard, "rows.letters2.key-ok"));
  roundTrip();
  EXPECT_FALSE(readout->isFocused);
  EXPECT_GT(plugin->paramValue(output), outputBefore);
  EXPECT_EQ(str(readout->editText), "6.0") << before;
  EXPECT_TRUE(windowsBrokenLines(producttest::console().take()).empty());
}

// Two global settings reach the main window: the preset selector hides and shows with
// its switch; with the keyboard switch on, a read-out that takes the focus opens the
// on-screen keyboard below it (off, none opens), and the next read-out's focus closes it
// and opens its own.
TEST_F(EditorWindowsOpen, ThePresetSelectorAndTheKeyboardFollowTheGlobalSettings) {
  openEditor(1.0);
  auto* selector = find<bvk::CView>("ui.main-window.header.preset");
  ASSERT_NE(selector, nullptr);
  auto shown = [&]() {
    frame(window);
    return selector->area && selector->area->isEffectivelyVisible();
  };
  // A switch of the global settings window, clicked; the windows closed again.
  auto toggle = [&](const char* name) {
    ASSERT_NE(openSettings(), nullptr);
    ASSERT_NE(openFrom(inPopup("body.windows-row.global"), "ui:win-global-settings"), nullptr);
    click(inPopup(std::string("body.switches.right.") + name + ".box"));
    closeOthers();
  };
  EXPECT_TRUE(shown());
  toggle("preset-selector");
  EXPECT_EQ(sharedValue("ui.global-data.show-preset-selector"), "false");
  EXPECT_FALSE(shown());
  toggle("preset-selector");
  EXPECT_EQ(sharedValue("ui.global-data.show-preset-selector"), "true");
  EXPECT_TRUE(shown());

  auto* output = find<bvk::CReadOutAlt>(kOutputReadout);
  auto* drive = find<bvk::CReadOutAlt>("ui.main-window.body.dynamics.row1.drive.readout.value");
  ASSERT_NE(output, nullptr);
  ASSERT_NE(drive, nullptr);
  click(output);
  EXPECT_TRUE(output->isFocused);
  frame(window);
  EXPECT_EQ(localPopupOf(output), nullptr);
  toggle("keyboard");
  EXPECT_EQ(sharedValue("ui.global-data.show-virtual-keyboard"), "true");
  click(output);
  EXPECT_TRUE(output->isFocused);
  frame(window);
  bvk::CWindowRenderer* keyboard = localPopupOf(output);
  ASSERT_NE(keyboard, nullptr);
  EXPECT_NE(inWindow(keyboard, "rows.letters2.key-ok"), nullptr);
  click(drive);
  EXPECT_TRUE(drive->isFocused);
  frame(window);
  EXPECT_EQ(localPopupOf(output), nullptr);
  EXPECT_NE(localPopupOf(drive), nullptr);
  // Back to the default; the keyboard goes with the read-out's focus.
  toggle("keyboard");
  EXPECT_EQ(sharedValue("ui.global-data.show-virtual-keyboard"), "false");
  EXPECT_EQ(localPopupOf(drive), nullptr);
  EXPECT_TRUE(windowsBrokenLines(producttest::console().take()).empty());
}

// Every window at scales 1 and 1.5 in the Gray (list item 0) and White (item 8)
// schemes, chosen in the settings window. Channels may differ by 1 (resampled image
// layers at 1.5).
TEST_F(EditorWindowsOpen, EachWindowMatchesItsGoldenImages) {
  const struct {
    double scale;
    int32_t scheme;
    const char* suffix;
  } looks[] = {{1.0, 0, "gray-1"}, {1.5, 0, "gray-1.5"}, {1.0, 8, "white-1"}, {1.5, 8, "white-1.5"}};
  for (const auto& look : looks) {
    openEditor(look.scale);
    chooseScheme(look.scheme);
    frame(window);
    for (const WindowCase& c : kWindows) {
      const std::string name = std::string(c.name) + "-" + look.suffix;
      SCOPED_TRACE(name);
      bvk::CWindowRenderer* w = open(c.name);
      ASSERT_NE(w, nullptr);
      frame(w);
      frame(w);
      bvk::CPlatformWindowOffscreen* p = platformOf(w);
      ASSERT_NE(p, nullptr);
      EXPECT_EQ(p->getPixelWidth(), static_cast<int>(std::lround(c.width * look.scale)));
      EXPECT_TRUE(producteditor::matchesGolden(name, p, 1));
      closeOthers();
    }
    closeEditor();
  }
  // Gray again for the tests after this one.
  openEditor(1.0);
  chooseScheme(0);
  closeEditor();
  EXPECT_TRUE(windowsBrokenLines(producttest::console().take()).empty());
}
