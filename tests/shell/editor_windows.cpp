// The product editor's secondary windows over the plug-in's wrapper in the off-screen
// window system: the routing, preset manager, routing presets and colour windows open
// from their buttons with no broken data and close cleanly; the preset manager lists the
// factory presets and stores, names and loads a user preset (in the program's settings
// folder); a routing preset brings back the routing; a routing button changes its
// routing parameter in one undo step and the host's channel names come in; a routing
// preset chosen from the routing window's pop-up list is applied; a tone typed into the
// colour window recolours the colour, a colour edited there survives closing and
// reopening the editor, and the hue strip runs as the picker reads it; each window at scales 1 and 1.5 in the Gray and
// White schemes matches its golden images.
// The host is a stereo one with a stereo side-chain, set up but not processing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "Audio/Params/CAudioParamCollector.h"
#include "GoldenImage.h"
#include "Graphics/CColor.h"
#include "Graphics/CImageLayer.h"
#include "Graphics/CImageSet.h"
#include "Platform/CPlatformWindowOffscreen.h"
#include "ProductEditorSupport.h"
#include "ProductTestSupport.h"
#include "UI/Layout/CViewArea.h"
#include "UI/Params/CUIParam.h"
#include "UI/Presets/CPresetManager.h"
#include "UI/Presets/CPresetManagerBanks.h"
#include "UI/Resources/CImageSetObject.h"
#include "UI/Styles/CDynamicColor.h"
#include "UI/Styles/CDynamicColorData.h"
#include "UI/Styles/CDynamicPalette.h"
#include "UI/Styles/CPaletteData.h"
#include "UI/Text/CTextView.h"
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

producttest::ProductEnvironment* const windowsEnv = producttest::environment();

// The log lines that tell of broken editor data (or of any error).
std::vector<std::string> winBrokenLines(const std::vector<std::string>& log) {
  return producteditor::brokenDataLines(log, {"Target not found"});
}

// The windows: the view that opens each (a button of the main window, or of another
// secondary window) and its template. The colour window's button belongs to the
// settings window; the test opens it from the main window's root view.
struct WindowCase {
  const char* name;
  const char* tag;
  int width, height;
};
const WindowCase kWindows[] = {{"win-routing", "tn:win-routing", 520, 232},
                               {"win-preset-manager", "tn:win-preset-manager", 440, 280},
                               {"win-routing-presets", "tn:win-routing-presets", 440, 280},
                               {"win-colors", "tn:win-colors", 470, 330}};

class EditorWindows : public producteditor::EditorFixture {
 protected:
  void SetUp() override {
    EditorFixture::SetUp();
    if (HasFatalFailure()) return;
    // A stereo host with a stereo side-chain, set up as a host sets up before processing.
    bvk::host::CBusLayout layout;
    layout.sidechain = bvk::host::speakers::stereo;
    bool accepted = false;
    EDITOR_ASSERT_OK(plugin->setBusLayout(layout, &accepted));
    EDITOR_ASSERT_OK(plugin->setup(bvk::host::CProcessSetup()));
    plugin->runMainLoop();
    producttest::console().take();
  }

  void roundTrip() { EditorFixture::roundTrip(3); }
  // A left click in the middle of a view of window w.
  void click(bvk::CWindowRenderer* w, bvk::CView* view) {
    ASSERT_NE(view, nullptr);
    ASSERT_NE(view->area.get(), nullptr);
    EDITOR_ASSERT_OK(w->updateActualPos(true));
    const bvk::CRect& r = view->area->totalRect();
    const double x = w->actualX + r.x + r.width / 2, y = w->actualY + r.y + r.height / 2;
    system.injectMouseMove(platformOf(w), x, y);
    system.injectMouseDown(platformOf(w), bvk::platformButtonLeft, x, y, 1);
    system.injectMouseUp(platformOf(w), bvk::platformButtonLeft, x, y);
    roundTrip();
  }
  // The window a view opened as its local popup, if it is open.
  bvk::CWindowRenderer* popupOf(bvk::CView* opener) {
    if (!opener || opener->localPopupPath.isEmpty()) return nullptr;
    return dynamic_cast<bvk::CWindowRenderer*>(root->findObject(opener->localPopupPath));
  }
  // Opens a secondary window as the user does: the button of its opener is clicked (the
  // routing presets open from the routing window; the colour window, whose button the
  // settings window holds, from the main window's root view).
  bvk::CWindowRenderer* openWindow(const std::string& tag) {
    bvk::CView* opener = nullptr;
    if (tag == "tn:win-preset-manager") {
      opener = find<bvk::CView>("ui.main-window.header.manager");
      click(window, opener);
    } else if (tag == "tn:win-routing") {
      opener = find<bvk::CView>("ui.main-window.groupbar.io");
      click(window, opener);
    } else if (tag == "tn:win-routing-presets") {
      bvk::CWindowRenderer* routing = openWindow("tn:win-routing");
      if (!routing) return nullptr;
      opener = findIn<bvk::CView>(routing, ".bottom.manage");
      click(routing, opener);
    } else {
      opener = window->rootView;
      bvk::CAttrMap p;
      p.findOrAdd("popup-tag")->setText(CString(tag.c_str()));
      EXPECT_EQ(producteditor::errorText(opener->runEvent(CString("popup-toggle"), p)), "");
      roundTrip();
    }
    bvk::CWindowRenderer* w = popupOf(opener);
    if (w) {
      frame(w);
      frame(w);
    }
    return w;
  }
  // Text typed into a text view of window w: the view takes the focus, each character
  // comes as a key press, then Return, and the round trip to the audio side.
  void typeInto(bvk::CWindowRenderer* w, bvk::CTextView* view, const std::string& text) {
    EDITOR_ASSERT_OK(w->sharedData.resolve()->setFocusView(view, false));
    pump.runPending();
    auto key = [&](int32_t code) {
      bvk::CAttrMap k;
      k.findOrAdd("keycode")->setInt(code);
      EDITOR_ASSERT_OK(view->runEvent(CString("key-press"), k));
    };
    for (char c : text) key(static_cast<unsigned char>(c));
    key(bvk::CTextView::keyEnter);
    roundTrip();
  }
  // A view below the root view of window w.
  template <class T>
  T* findIn(bvk::CWindowRenderer* w, const std::string& path) {
    return w && w->rootView ? dynamic_cast<T*>(w->rootView->findObject(CString(path.c_str()))) : nullptr;
  }
  // The run-time parameter on the audio side.
  bvk::CAudioParam* audioParam(const std::string& path) {
    auto* collector = dynamic_cast<bvk::CAudioParamCollector*>(audioRoot->findObject(CString("plugin.param-collector")));
    return collector ? collector->getParam(CString(path.c_str())) : nullptr;
  }
  static std::vector<std::string> rows(bvk::CTextView* list) {
    std::vector<std::string> out;
    if (!list) return out;
    list->wrapper->updateLayout();
    if (list->showsNoItems) return out;
    for (int32_t i = 0; i < list->wrapper->paragraphs.count; ++i) out.push_back(str(list->wrapper->paragraphs[i]->text));
    return out;
  }
  void applyScheme(const bvk::CByteArray& blob) {
    CError* readError = nullptr;
    EDITOR_ASSERT_OK(palette->applySchemeRecords(blob, readError));
    EDITOR_ASSERT_OK(readError);
    EDITOR_ASSERT_OK(palette->restoreAndActivate());
    pump.runPending();
  }
};

TEST_F(EditorWindows, EachWindowOpensWithoutBrokenDataAndClosesCleanly) {
  for (const WindowCase& c : kWindows) {
    SCOPED_TRACE(c.name);
    openEditor(1.0);
    producttest::console().take();
    bvk::CWindowRenderer* w = openWindow(c.tag);
    ASSERT_NE(w, nullptr);
    ASSERT_NE(platformOf(w), nullptr);
    EXPECT_EQ(platformOf(w)->getPixelWidth(), c.width);
    EXPECT_EQ(platformOf(w)->getPixelHeight(), c.height);
    frame(window);
    std::vector<std::string> bad = winBrokenLines(producttest::console().take());
    EXPECT_TRUE(bad.empty()) << producttest::joined(bad);
    // The close button of the title bar.
    const std::string path = str(w->getFullName());
    click(w, findIn<bvk::CView>(w, ".title-bar.close"));
    pump.runPending();
    EXPECT_EQ(find<CObject>(path), nullptr);
    frame(window);
    closeEditor();
    bad = winBrokenLines(producttest::console().take());
    EXPECT_TRUE(bad.empty()) << producttest::joined(bad);
  }
}

// The preset manager lists the host's programs and the factory presets; a bank added
// with its button takes the current settings as a preset (stored in the settings
// folder), and activating that preset brings them back after a change.
TEST_F(EditorWindows, ThePresetManagerListsTheFactoryBankAndStoresAndLoadsAUserPreset) {
  openEditor(1.0);
  bvk::CWindowRenderer* w = openWindow("tn:win-preset-manager");
  ASSERT_NE(w, nullptr);
  auto* pm = dynamic_cast<bvk::CPresetManager*>(w->rootView);
  ASSERT_NE(pm, nullptr);
  ASSERT_NE(pm->bankList, nullptr);
  ASSERT_NE(pm->presetList, nullptr);
  for (int32_t i = 0; i < bvk::CPresetManager::buttonCount; ++i) EXPECT_NE(pm->buttons[i], nullptr) << i;
  const std::vector<std::string> banks = rows(pm->bankList);
  ASSERT_GE(banks.size(), 2u);
  EXPECT_EQ(banks[0], "Session Bank");
  EXPECT_EQ(banks[1], "Factory ROM");
  auto select = [&](bvk::CTextView* list, int32_t row) {
    bvk::CPresetManager::selectRow(list, row);
    EXPECT_EQ(producteditor::errorText(pm->onPresetUpdate()), "");
    roundTrip();
  };
  select(pm->bankList, 1);
  const std::vector<std::string> factory = rows(pm->presetList);
  ASSERT_EQ(factory.size(), 19u);
  EXPECT_EQ(factory[0], "Default");

  // A new bank, selected; the current settings go into it as a preset.
  click(w, findIn<bvk::CView>(w, ".banks.buttons.add"));
  const int32_t bankRow = bvk::CPresetManager::selectedRow(pm->bankList);
  ASSERT_GE(bankRow, 2);
  EXPECT_EQ(rows(pm->bankList)[static_cast<size_t>(bankRow)], "Bank");
  // The new bank's name opens for editing over its row: a typed name and Return.
  frame(w);
  auto* box = findIn<bvk::CTextView>(w, ".banks.frame.list.temp-editbox.readout");
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(str(box->getAttrString("title")), "Bank");
  ASSERT_NO_FATAL_FAILURE(typeInto(w, box, "Mine"));
  frame(w);
  EXPECT_EQ(rows(pm->bankList)[static_cast<size_t>(bankRow)], "Mine");
  EXPECT_EQ(findIn<CObject>(w, ".banks.frame.list.temp-editbox"), nullptr);
  uint32_t drive = 0;
  ASSERT_TRUE(plugin->findParam("Drive", drive));
  // Drive turned in the editor: one change through the knob's parameter.
  auto* driveParam = find<bvk::CUIParam>("ui.main-window.body.dynamics.row1.drive.well.knob-base.ui-param");
  ASSERT_NE(driveParam, nullptr);
  auto setDrive = [&](double v) {
    const double tuple[4] = {v, 0.0, 0.0, 0.0};
    driveParam->beginChange(0, -1, nullptr, 0);
    driveParam->setNormalizedValues(0, -1, tuple);
    driveParam->endChange(0);
    roundTrip();
  };
  setDrive(0.25);
  const double stored = plugin->paramValue(drive);
  click(w, findIn<bvk::CView>(w, ".presets.buttons.add"));
  ASSERT_EQ(rows(pm->presetList).size(), 1u);
  // The bank is in the settings store: a manager opened later reads it.
  bvk::CPresetManagerBanks reread;
  reread.storeName = CString("shared-banks");
  EDITOR_ASSERT_OK(reread.loadSessionBanks(true));
  ASSERT_GE(reread.getCount(), 1);
  EXPECT_EQ(reread.getBank(reread.getCount() - 1)->getCount(), 1);

  setDrive(0.75);
  ASSERT_NE(plugin->paramValue(drive), stored);
  select(pm->presetList, 0);
  click(w, findIn<bvk::CView>(w, ".presets.buttons.activate"));
  EXPECT_NEAR(plugin->paramValue(drive), stored, 1e-6);
  // The bank goes again with its button (the manager asks nothing of a user bank).
  select(pm->bankList, bankRow);
  click(w, findIn<bvk::CView>(w, ".banks.buttons.delete"));
  EXPECT_EQ(rows(pm->bankList), banks);
  const std::vector<std::string> bad = winBrokenLines(producttest::console().take());
  EXPECT_TRUE(bad.empty()) << producttest::joined(bad);
}

// The routing presets, opened from the routing window, keep the routing: a preset stored
// in a new bank brings back a key mute switched after it was stored.
TEST_F(EditorWindows, ARoutingPresetStoresAndRestoresTheRouting) {
  openEditor(1.0);
  bvk::CWindowRenderer* w = openWindow("tn:win-routing-presets");
  ASSERT_NE(w, nullptr);
  auto* pm = dynamic_cast<bvk::CPresetManager*>(w->rootView);
  ASSERT_NE(pm, nullptr);
  bvk::CAudioParam* mute = audioParam("plugin.modMain.io-params.sidechain-mute");
  ASSERT_NE(mute, nullptr);
  auto element = [&](int32_t e) { return mute->values.readValue(0, e, 0); };
  ASSERT_EQ(element(1), 0.0);
  click(w, findIn<bvk::CView>(w, ".banks.buttons.add"));
  const int32_t bankRow = bvk::CPresetManager::selectedRow(pm->bankList);
  ASSERT_GE(bankRow, 2);
  click(w, findIn<bvk::CView>(w, ".presets.buttons.add"));
  ASSERT_EQ(rows(pm->presetList).size(), 1u);
  // The presets closed, the routing changed in the routing window.
  auto* routing = find<bvk::CView>(str(w->rootView->getAttrString("opener")));
  ASSERT_NE(routing, nullptr);
  bvk::CWindowRenderer* rw = routing->getWindow();
  ASSERT_NE(rw, nullptr);
  click(w, findIn<bvk::CView>(w, ".title-bar.close"));
  click(rw, findIn<bvk::CView>(rw, ".grid.key-mute.items.object1.button"));
  ASSERT_EQ(element(1), 1.0);
  auto* manage = findIn<bvk::CView>(rw, ".bottom.manage");
  click(rw, manage);
  w = popupOf(manage);
  ASSERT_NE(w, nullptr);
  pm = dynamic_cast<bvk::CPresetManager*>(w->rootView);
  bvk::CPresetManager::selectRow(pm->bankList, bankRow);
  EDITOR_ASSERT_OK(pm->onPresetUpdate());
  bvk::CPresetManager::selectRow(pm->presetList, 0);
  EDITOR_ASSERT_OK(pm->onPresetUpdate());
  roundTrip();
  click(w, findIn<bvk::CView>(w, ".presets.buttons.activate"));
  EXPECT_EQ(element(1), 0.0);
  // The bank goes again.
  click(w, findIn<bvk::CView>(w, ".banks.buttons.delete"));
  const std::vector<std::string> bad = winBrokenLines(producttest::console().take());
  EXPECT_TRUE(bad.empty()) << producttest::joined(bad);
}

// The routing window's preset list pops up the stored routing presets; the one chosen
// there brings its routing back.
TEST_F(EditorWindows, ARoutingPresetChosenFromTheRoutingWindowsListIsApplied) {
  // No stored routing banks, whatever ran before: the bank made here is the first.
  bvk::CPresetManagerBanks none;
  none.storeName = CString("routing-presets");
  none.globalData = true;
  EDITOR_ASSERT_OK(none.saveSessionBanks(nullptr));
  openEditor(1.0);
  bvk::CWindowRenderer* w = openWindow("tn:win-routing-presets");
  ASSERT_NE(w, nullptr);
  auto* pm = dynamic_cast<bvk::CPresetManager*>(w->rootView);
  ASSERT_NE(pm, nullptr);
  bvk::CAudioParam* mute = audioParam("plugin.modMain.io-params.sidechain-mute");
  ASSERT_NE(mute, nullptr);
  auto element = [&](int32_t e) { return mute->values.readValue(0, e, 0); };
  ASSERT_EQ(element(3), 0.0);
  click(w, findIn<bvk::CView>(w, ".banks.buttons.add"));
  click(w, findIn<bvk::CView>(w, ".presets.buttons.add"));
  ASSERT_EQ(rows(pm->presetList).size(), 1u);
  auto* routing = find<bvk::CView>(str(w->rootView->getAttrString("opener")));
  ASSERT_NE(routing, nullptr);
  bvk::CWindowRenderer* rw = routing->getWindow();
  ASSERT_NE(rw, nullptr);
  click(w, findIn<bvk::CView>(w, ".title-bar.close"));
  click(rw, findIn<bvk::CView>(rw, ".grid.key-mute.items.object3.button"));
  ASSERT_EQ(element(3), 1.0);
  // The list pops up by its button with the stored preset after the compiled-in ones; a
  // click on its row applies it and closes the list. The routing window and the main
  // window's group bar each have such a list.
  auto chooseStored = [&](bvk::CWindowRenderer* in, bvk::CView* presets) {
    ASSERT_NE(presets, nullptr);
    click(in, presets);
    bvk::CWindowRenderer* popup = popupOf(presets);
    ASSERT_NE(popup, nullptr);
    frame(popup);
    auto* list = findIn<bvk::CTextView>(popup, ".list");
    ASSERT_NE(list, nullptr);
    const std::vector<std::string> items = rows(list);
    ASSERT_FALSE(items.empty());
    const size_t stored = items.size() - 1;
    EXPECT_EQ(items[stored].find("(n/a)"), std::string::npos) << items[stored];
    ASSERT_NE(list->area.get(), nullptr);
    const bvk::CRect& r = list->area->totalRect();
    EDITOR_ASSERT_OK(popup->updateActualPos(true));
    const double x = popup->actualX + r.x + r.width / 2;
    const double y = popup->actualY + r.y + (list->wrapper->paragraphs[static_cast<int32_t>(stored)]->y + 6.0);
    system.injectMouseMove(platformOf(popup), x, y);
    system.injectMouseDown(platformOf(popup), bvk::platformButtonLeft, x, y, 1);
    system.injectMouseUp(platformOf(popup), bvk::platformButtonLeft, x, y);
    roundTrip();
    EXPECT_EQ(element(3), 0.0);
    EXPECT_EQ(popupOf(presets), nullptr);
  };
  chooseStored(rw, findIn<bvk::CView>(rw, ".bottom.presets"));
  click(rw, findIn<bvk::CView>(rw, ".grid.key-mute.items.object3.button"));
  ASSERT_EQ(element(3), 1.0);
  // The routing window, centred over the main window, goes first: it covers the group
  // bar's list button.
  click(rw, findIn<bvk::CView>(rw, ".title-bar.close"));
  chooseStored(window, find<bvk::CView>("ui.main-window.groupbar.routing"));
  // The bank goes again.
  EDITOR_ASSERT_OK(none.saveSessionBanks(nullptr));
  const std::vector<std::string> bad = winBrokenLines(producttest::console().take());
  EXPECT_TRUE(bad.empty()) << producttest::joined(bad);
}

// A key-mute button of the routing window switches its channel's element of the routing
// parameter and one undo brings it back; the host's channel names come in with the
// window's import button.
TEST_F(EditorWindows, ARoutingButtonChangesItsParameterInOneUndoStep) {
  openEditor(1.0);
  bvk::CWindowRenderer* w = openWindow("tn:win-routing");
  ASSERT_NE(w, nullptr);
  bvk::CAudioParam* mute = audioParam("plugin.modMain.io-params.sidechain-mute");
  ASSERT_NE(mute, nullptr);
  auto element = [&](int32_t e) { return mute->values.readValue(0, e, 0); };
  ASSERT_EQ(element(2), 0.0);
  click(w, findIn<bvk::CView>(w, ".grid.key-mute.items.object2.button"));
  EXPECT_EQ(element(2), 1.0);
  EXPECT_EQ(element(1), 0.0);
  frame(w);
  EXPECT_EQ(str(findIn<bvk::CView>(w, ".grid.key-mute.items.object2.button.label")->getAttrString("title")), "On");
  click(window, find<bvk::CView>("ui.main-window.header.history.button-undo"));
  EXPECT_EQ(element(2), 0.0);
  click(window, find<bvk::CView>("ui.main-window.header.history.button-redo"));
  EXPECT_EQ(element(2), 1.0);
  // The host's channel names come in with "Import channel labels" (the window opened
  // again: a click in the main window closes the pop-up).
  w = openWindow("tn:win-routing");
  ASSERT_NE(w, nullptr);
  plugin->setChannelNames({"Left", "Right"}, {"Key L", "Key R"});
  click(w, findIn<bvk::CView>(w, ".bottom.import"));
  frame(w);
  const struct {
    const char* item;
    const char* title;
  } labels[] = {{".grid.input.items.object0", "Left"}, {".grid.input.items.object1", "Right"},
                {".grid.input.items.object2", "(Key L)"}, {".grid.input.items.object3", "(Key R)"}};
  for (const auto& l : labels)
    EXPECT_EQ(str(findIn<bvk::CView>(w, std::string(l.item) + ".button.host")->getAttrString("title")), l.title)
        << l.item;
  // A group named in its editor: the group names parameter and the group row follow.
  auto* name = findIn<bvk::CTextView>(w, ".grid.group-names.items.object1.readout");
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(str(name->getAttrString("title")), "G-2");
  ASSERT_NO_FATAL_FAILURE(typeInto(w, name, "Drums"));
  frame(w);
  bvk::CAudioParam* names = audioParam("plugin.modMain.io-params.group-names");
  ASSERT_NE(names, nullptr);
  EXPECT_EQ(str(names->getString(0, 1)), "Drums");
  EXPECT_EQ(str(findIn<bvk::CView>(w, ".grid.group.items.object2.button.label")->getAttrString("title")), "Drums");
  const std::vector<std::string> bad = winBrokenLines(producttest::console().take());
  EXPECT_TRUE(bad.empty()) << producttest::joined(bad);
}

// A tone typed into the colour window goes into the palette colour and with it into the
// scheme parameter, so the editor opened again shows it.
TEST_F(EditorWindows, AColourEditedInTheColourWindowSurvivesReopeningTheEditor) {
  openEditor(1.0);
  bvk::CWindowRenderer* w = openWindow("tn:win-colors");
  ASSERT_NE(w, nullptr);
  auto* list = findIn<bvk::CTextView>(w, ".picker.color-selector.list");
  ASSERT_NE(list, nullptr);
  // The list starts on its first colour (the row after the first group's title).
  const std::vector<std::string> names = rows(list);
  ASSERT_GT(names.size(), 2u);
  EXPECT_NE(names[1].find("Background"), std::string::npos) << names[1];
  auto* readout = findIn<bvk::CView>(w, ".picker.color-editor.color-frame.tone-editor.editbox.readout");
  ASSERT_NE(readout, nullptr);
  EXPECT_EQ(str(readout->getAttrString("title")), "232529");
  EDITOR_ASSERT_OK(readout->setAttrString(CString("title"), CString("4080c0"), true));
  EDITOR_ASSERT_OK(readout->sendEventNoParams(CString("text-changed"), 0));
  roundTrip();
  auto tone = [&]() {
    auto* c = dynamic_cast<bvk::CDynamicColor*>(palette->findChild(CString("Background")));
    return c && c->colorData ? c->colorData->tone : 0u;
  };
  EXPECT_EQ(tone(), 0x4080c0u);
  closeEditor();
  openEditor(1.0);
  EXPECT_EQ(tone(), 0x4080c0u);
  const std::vector<std::string> bad = winBrokenLines(producttest::console().take());
  EXPECT_TRUE(bad.empty()) << producttest::joined(bad);
}

// The tone read-out of the colour window takes typed digits (only hexadecimal ones, six
// at most); Return recolours the selected colour.
TEST_F(EditorWindows, AToneTypedIntoTheColourWindowRecoloursTheColour) {
  openEditor(1.0);
  bvk::CWindowRenderer* w = openWindow("tn:win-colors");
  ASSERT_NE(w, nullptr);
  auto* readout = findIn<bvk::CTextView>(w, ".picker.color-editor.color-frame.tone-editor.editbox.readout");
  ASSERT_NE(readout, nullptr);
  EXPECT_FALSE(readout->isDisabledInTree());
  // The whole tone is selected on focus: the digits typed replace it.
  ASSERT_NO_FATAL_FAILURE(typeInto(w, readout, "1a2z3B4c5d"));
  auto* c = dynamic_cast<bvk::CDynamicColor*>(palette->findChild(CString("Background")));
  ASSERT_NE(c, nullptr);
  ASSERT_NE(c->colorData, nullptr);
  EXPECT_EQ(c->colorData->tone, 0x1a23b4u);
  const std::vector<std::string> bad = winBrokenLines(producttest::console().take());
  EXPECT_TRUE(bad.empty()) << producttest::joined(bad);
}

// The hue strip of the colour window shows at each height the hue the picker takes
// from a click there (1 - y / 256), so the square's hue fill matches the strip.
TEST_F(EditorWindows, TheHueStripRunsAsThePickerReadsIt) {
  openEditor(1.0);
  auto* set = find<bvk::CImageSetObject>("shared::is.colorpicker");
  ASSERT_NE(set, nullptr);
  ASSERT_NE(set->getImageSet(), nullptr);
  const int32_t index = set->imageSet->findRange(CString("Spectrum"));
  ASSERT_GE(index, 0);
  const bvk::CImageLayer& strip = *set->imageSet->getImage(index)->layers[0];
  ASSERT_EQ(strip.height, 256);
  ASSERT_EQ(strip.bytesPerPixel, 4);
  for (int y : {0, 43, 100, 171, 213, 250}) {
    double rgb[3];
    bvk::CColor::hueToRgb(rgb, 1.0 - (y + 0.5) / 256.0);
    const uint8_t* px = strip.getPixelData() + (static_cast<size_t>(y) * strip.width + strip.width / 2) * 4;
    // A loaded colour layer holds its pixels in the bitmaps' order: blue, green, red, alpha.
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(px[2 - c], rgb[c] * 255.0, 8.0) << "row " << y << " channel " << c;
  }
}

// Each window's picture: Gray (list item 0) and White (item 8) at scales 1 and 1.5,
// drawn with the cached colour tables an editor closed before left behind.
TEST_F(EditorWindows, EveryWindowMatchesItsGoldenImages) {
  const struct {
    double scale;
    int32_t scheme;
    const char* suffix;
  } shots[] = {{1.0, 0, "gray-1"}, {1.5, 0, "gray-1.5"}, {1.0, 8, "white-1"}, {1.5, 8, "white-1.5"}};
  bvk::CAudioPresetBank list;
  ASSERT_TRUE(producttest::loadList("/uicolor-presets", list));
  // No user banks, whatever ran before.
  for (const char* item : {"shared-banks", "routing-presets"}) {
    bvk::CPresetManagerBanks none;
    none.storeName = CString(item);
    none.globalData = std::string(item) == "routing-presets";
    EDITOR_ASSERT_OK(none.saveSessionBanks(nullptr));
  }
  openEditor(1.0);
  closeEditor();
  for (const WindowCase& c : kWindows) {
    for (const auto& s : shots) {
      const std::string name = std::string(c.name) + "-" + s.suffix;
      SCOPED_TRACE(name);
      openEditor(s.scale);
      bvk::CByteArray blob;
      ASSERT_TRUE(producteditor::schemeBlob(*list.getPreset(s.scheme), blob));
      applyScheme(blob);
      bvk::CWindowRenderer* w = openWindow(c.tag);
      ASSERT_NE(w, nullptr);
      // The managers remember their selection for the process: the first rows, as a
      // manager opened for the first time shows them.
      if (auto* pm = dynamic_cast<bvk::CPresetManager*>(w->rootView)) {
        bvk::CPresetManager::selectRow(pm->bankList, 0);
        EDITOR_ASSERT_OK(pm->onPresetUpdate());
        bvk::CPresetManager::selectRow(pm->presetList, 0);
        EDITOR_ASSERT_OK(pm->onPresetUpdate());
        roundTrip();
      }
      frame(w);
      frame(w);
      bvk::CPlatformWindowOffscreen* p = platformOf(w);
      ASSERT_NE(p, nullptr);
      EXPECT_EQ(p->getPixelWidth(), static_cast<int>(std::lround(c.width * s.scale)));
      EXPECT_EQ(p->getPixelHeight(), static_cast<int>(std::lround(c.height * s.scale)));
      EXPECT_TRUE(producteditor::matchesGolden(name, p, 1));
      closeEditor();
    }
  }
  const std::vector<std::string> bad = winBrokenLines(producttest::console().take());
  EXPECT_TRUE(bad.empty()) << producttest::joined(bad);
}

}  // namespace
