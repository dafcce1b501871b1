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

#include "Audio/Link/CParamInterfaceUni.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Plugin/CAudioWrapper.h"
#include "Core/Objects/CObjectRootContext.h"
#include "GoldenImage.h"
#include "Platform/CMainLoop.h"
#include "Platform/CPlatformWindowOffscreen.h"
#include "ProductTestSupport.h"
#include "UI/Layout/CViewArea.h"
#include "Other/CColor.h"
#include "Other/CImageLayer.h"
#include "Other/CImageSet.h"
#include "UI/Presets/CPresetManager.h"
#include "UI/Resources/CImageSetObject.h"
#include "UI/Presets/CPresetManagerBanks.h"
#include "UI/Params/CUIParam.h"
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

std::string winErrorText(CError* err) {
  if (!err) return std::string();
  const std::string s = str(CError::toString(err));
  CError::destroy(err);
  return s;
}

#define WIN_ASSERT_OK(expr)                      \
  do {                                           \
    const std::string e_ = winErrorText(expr);   \
    ASSERT_TRUE(e_.empty()) << e_;               \
  } while (0)

producttest::ProductEnvironment* const windowsEnv = producttest::environment();

// The log lines that tell of broken editor data (or of any error).
std::vector<std::string> winBrokenLines(const std::vector<std::string>& log) {
  static const char* const marks[] = {"Color not found", "Range not found", "WRONG SLOT INDEX",
                                      "Target object not found", "Target not found", "rror"};
  std::vector<std::string> out;
  for (const std::string& l : log)
    for (const char* m : marks)
      if (l.find(m) != std::string::npos) {
        out.push_back(l);
        break;
      }
  return out;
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

class EditorWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pump.attach());
    system.followClock(&pump);
    previous = bvk::CPlatformWindowSystem::setCurrent(&system);
    WIN_ASSERT_OK(bvk::host::openWrapperPlugin(plugin));
    // A stereo host with a stereo side-chain, set up as a host sets up before processing.
    bvk::host::CBusLayout layout;
    layout.sidechain = bvk::host::speakers::stereo;
    bool accepted = false;
    WIN_ASSERT_OK(plugin->setBusLayout(layout, &accepted));
    WIN_ASSERT_OK(plugin->setup(bvk::host::CProcessSetup()));
    plugin->runMainLoop();
    producttest::console().take();
  }
  void TearDown() override {
    closeEditor();
    plugin.reset();
    pump.runPending();
    bvk::CPlatformWindowSystem::setCurrent(previous);
    pump.detach();
  }

  void openEditor(double scale) {
    audioRoot = plugin->wrapper().root;
    root = new CObject();
    root->initAsRoot(new bvk::CObjectRootContext());
    WIN_ASSERT_OK(root->setAttrPointer(CString("BaseConnectorRootPtr"), &audioRoot, true));
    WIN_ASSERT_OK(root->setAttrDouble(CString("VisualScale"), scale, true));
    WIN_ASSERT_OK(root->loadXMLData(CString("UserInterface.xml"), true));
    window = find<bvk::CWindowRenderer>("ui.main-window.window-renderer");
    palette = find<bvk::CDynamicPalette>("ui.palette");
    ASSERT_NE(window, nullptr);
    ASSERT_NE(palette, nullptr);
    settle();
  }
  void closeEditor() {
    if (!root) return;
    CObject::destroyTree(root);
    root = nullptr;
    window = nullptr;
    palette = nullptr;
    pump.runPending();
  }
  void settle() {
    pump.runPending();
    auto* connector = find<bvk::CParamInterfaceClientConnectorUni>("ui.client-connector");
    ASSERT_NE(connector, nullptr);
    WIN_ASSERT_OK(connector->poll());
    pump.runPending();
  }
  void roundTrip() {
    for (int i = 0; i < 3; ++i) {
      settle();
      plugin->runMainLoop();
    }
    settle();
  }
  void frame(bvk::CWindowRenderer* w) {
    w->rootView->invalidate();
    WIN_ASSERT_OK(w->onRenderTimer());
    pump.runPending();
  }
  template <class T>
  T* find(const std::string& path) {
    return root ? dynamic_cast<T*>(root->findObject(CString(path.c_str()))) : nullptr;
  }
  static bvk::CPlatformWindowOffscreen* offscreen(bvk::CWindowRenderer* w) {
    return w ? dynamic_cast<bvk::CPlatformWindowOffscreen*>(w->platformWindow) : nullptr;
  }
  // A left click in the middle of a view of window w.
  void click(bvk::CWindowRenderer* w, bvk::CView* view) {
    ASSERT_NE(view, nullptr);
    ASSERT_NE(view->area, nullptr);
    WIN_ASSERT_OK(w->updateActualPos(true));
    const bvk::CRect& r = view->area->totalRect();
    const double x = w->actualX + r.x + r.width / 2, y = w->actualY + r.y + r.height / 2;
    system.injectMouseMove(offscreen(w), x, y);
    system.injectMouseDown(offscreen(w), bvk::platformButtonLeft, x, y, 1);
    system.injectMouseUp(offscreen(w), bvk::platformButtonLeft, x, y);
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
      EXPECT_EQ(winErrorText(opener->runEvent(CString("popup-toggle"), p)), "");
      roundTrip();
    }
    bvk::CWindowRenderer* w = popupOf(opener);
    if (w) {
      frame(w);
      frame(w);
    }
    return w;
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
  // The palette blob of a colour scheme preset (see the main window's test).
  static bool schemeBlob(const bvk::CAudioPreset& preset, bvk::CByteArray& out) {
    const bvk::CByteArray* value = nullptr;
    for (auto* n = preset.values.first(); n; n = bvk::CAudioPreset::ValueMap::next(n))
      if (str(n->key) == "palette") value = &n->value;
    if (!value) return false;
    static const uint8_t start[] = {1, 0, 0, 0, 6, 0, 0, 0, 'A', 'c', 't', 'i', 'o', 'n'};
    const uint8_t* begin = value->data;
    const uint8_t* end = value->data + value->size;
    const uint8_t* at = std::search(begin, end, std::begin(start), std::end(start));
    if (at == end) return false;
    return out.assign(at, static_cast<int32_t>(end - at));
  }
  void applyScheme(const bvk::CByteArray& blob) {
    CError* readError = nullptr;
    WIN_ASSERT_OK(palette->applySchemeRecords(blob, readError));
    WIN_ASSERT_OK(readError);
    WIN_ASSERT_OK(palette->restoreAndActivate());
    pump.runPending();
  }

  bvk::CMainLoopPump pump;
  bvk::CPlatformWindowSystemOffscreen system;
  bvk::CPlatformWindowSystem* previous = nullptr;
  std::unique_ptr<bvk::host::CWrapperInstance> plugin;
  CObject* audioRoot = nullptr;
  CObject* root = nullptr;
  bvk::CWindowRenderer* window = nullptr;
  bvk::CDynamicPalette* palette = nullptr;
};

TEST_F(EditorWindows, EachWindowOpensWithoutBrokenDataAndClosesCleanly) {
  for (const WindowCase& c : kWindows) {
    SCOPED_TRACE(c.name);
    openEditor(1.0);
    producttest::console().take();
    bvk::CWindowRenderer* w = openWindow(c.tag);
    ASSERT_NE(w, nullptr);
    ASSERT_NE(offscreen(w), nullptr);
    EXPECT_EQ(offscreen(w)->getPixelWidth(), c.width);
    EXPECT_EQ(offscreen(w)->getPixelHeight(), c.height);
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
    EXPECT_EQ(winErrorText(pm->onPresetUpdate()), "");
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
  WIN_ASSERT_OK(w->sharedData.resolve()->setFocusView(box, false));
  pump.runPending();
  auto key = [&](int32_t code) {
    bvk::CAttrMap k;
    k.findOrAdd("keycode")->setInt(code);
    WIN_ASSERT_OK(box->runEvent(CString("key-press"), k));
  };
  for (char c : std::string("Mine")) key(static_cast<unsigned char>(c));
  key(bvk::CTextView::keyEnter);
  roundTrip();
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
  WIN_ASSERT_OK(reread.loadSessionBanks(true));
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
  WIN_ASSERT_OK(pm->onPresetUpdate());
  bvk::CPresetManager::selectRow(pm->presetList, 0);
  WIN_ASSERT_OK(pm->onPresetUpdate());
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
  WIN_ASSERT_OK(none.saveSessionBanks(nullptr));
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
  // The list pops up below its button with the stored preset.
  auto* presets = findIn<bvk::CView>(rw, ".bottom.presets");
  click(rw, presets);
  bvk::CWindowRenderer* popup = popupOf(presets);
  ASSERT_NE(popup, nullptr);
  frame(popup);
  auto* list = findIn<bvk::CTextView>(popup, ".list");
  ASSERT_NE(list, nullptr);
  const std::vector<std::string> items = rows(list);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].find("(n/a)"), std::string::npos) << items[0];
  // A click on its row applies it and closes the list.
  ASSERT_NE(list->area, nullptr);
  const bvk::CRect& r = list->area->totalRect();
  WIN_ASSERT_OK(popup->updateActualPos(true));
  const double x = popup->actualX + r.x + r.width / 2;
  const double y = popup->actualY + r.y + (list->wrapper->paragraphs[0]->y + 6.0);
  system.injectMouseMove(offscreen(popup), x, y);
  system.injectMouseDown(offscreen(popup), bvk::platformButtonLeft, x, y, 1);
  system.injectMouseUp(offscreen(popup), bvk::platformButtonLeft, x, y);
  roundTrip();
  EXPECT_EQ(element(3), 0.0);
  EXPECT_EQ(popupOf(presets), nullptr);
  // The bank goes again.
  WIN_ASSERT_OK(none.saveSessionBanks(nullptr));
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
                {".grid.key-source.items.object2", "(Key L)"}, {".grid.key-source.items.object3", "(Key R)"}};
  for (const auto& l : labels)
    EXPECT_EQ(str(findIn<bvk::CView>(w, std::string(l.item) + ".button.label")->getAttrString("title")), l.title)
        << l.item;
  // A group named in its editor: the group names parameter and the group row follow.
  auto* name = findIn<bvk::CTextView>(w, ".grid.group-names.items.object1.readout");
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(str(name->getAttrString("title")), "G-2");
  WIN_ASSERT_OK(w->sharedData.resolve()->setFocusView(name, false));
  pump.runPending();
  auto key = [&](int32_t code) {
    bvk::CAttrMap k;
    k.findOrAdd("keycode")->setInt(code);
    WIN_ASSERT_OK(name->runEvent(CString("key-press"), k));
  };
  for (char c : std::string("Drums")) key(static_cast<unsigned char>(c));
  key(bvk::CTextView::keyEnter);
  roundTrip();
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
  WIN_ASSERT_OK(readout->setAttrString(CString("title"), CString("4080c0"), true));
  WIN_ASSERT_OK(readout->sendEventNoParams(CString("text-changed"), 0));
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
  WIN_ASSERT_OK(w->sharedData.resolve()->setFocusView(readout, false));
  pump.runPending();
  // The whole tone is selected on focus: the digits typed replace it.
  for (char c : std::string("1a2z3B4c5d")) {
    bvk::CAttrMap k;
    k.findOrAdd("keycode")->setInt(static_cast<unsigned char>(c));
    WIN_ASSERT_OK(readout->runEvent(CString("key-press"), k));
  }
  bvk::CAttrMap enter;
  enter.findOrAdd("keycode")->setInt(bvk::CTextView::keyEnter);
  WIN_ASSERT_OK(readout->runEvent(CString("key-press"), enter));
  roundTrip();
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
  ASSERT_NE(set->imageSet, nullptr);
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
    WIN_ASSERT_OK(none.saveSessionBanks(nullptr));
  }
  openEditor(1.0);
  closeEditor();
  for (const WindowCase& c : kWindows) {
    for (const auto& s : shots) {
      const std::string name = std::string(c.name) + "-" + s.suffix;
      SCOPED_TRACE(name);
      openEditor(s.scale);
      bvk::CByteArray blob;
      ASSERT_TRUE(schemeBlob(*list.getPreset(s.scheme), blob));
      applyScheme(blob);
      bvk::CWindowRenderer* w = openWindow(c.tag);
      ASSERT_NE(w, nullptr);
      // The managers remember their selection for the process: the first rows, as a
      // manager opened for the first time shows them.
      if (auto* pm = dynamic_cast<bvk::CPresetManager*>(w->rootView)) {
        bvk::CPresetManager::selectRow(pm->bankList, 0);
        WIN_ASSERT_OK(pm->onPresetUpdate());
        bvk::CPresetManager::selectRow(pm->presetList, 0);
        WIN_ASSERT_OK(pm->onPresetUpdate());
        roundTrip();
      }
      frame(w);
      frame(w);
      bvk::CPlatformWindowOffscreen* p = offscreen(w);
      ASSERT_NE(p, nullptr);
      EXPECT_EQ(p->getPixelWidth(), static_cast<int>(std::lround(c.width * s.scale)));
      EXPECT_EQ(p->getPixelHeight(), static_cast<int>(std::lround(c.height * s.scale)));
      tarnotest::GoldenOptions options;
      options.goldenDir = TARNO_GOLDEN_DIR;
      options.outputDir = TARNO_GOLDEN_OUT;
      options.tolerance = 1;
      EXPECT_TRUE(tarnotest::matchesGolden(name, p->getPixels(), p->getPixelWidth(), p->getPixelHeight(),
                                           p->getStride(), options));
      closeEditor();
    }
  }
  const std::vector<std::string> bad = winBrokenLines(producttest::console().take());
  EXPECT_TRUE(bad.empty()) << producttest::joined(bad);
}

}  // namespace
