// What the user sees when files and settings fail, on the product's bundle in the host
// library's editor harness on a private Xvfb, driven by X input as a user does, with a
// fake desktop chooser (and browser opener) first on PATH:
//
// - Each failed bank, preset and colour scheme file, loaded or saved (a damaged file, a
//   named pipe, a folder that is not there), shows its message window, told by its
//   title and text: the window on the screen is, pixel for pixel, the product's message
//   window of that title and text as the product's editor in process draws it. Nothing
//   waits on the pipe.
// - A damaged store of user banks is kept aside and the user is told once, and so is a
//   named pipe where a settings item should be, which holds nothing up; a store that
//   cannot be written is said, and the preset manager keeps showing what is stored.
// - The user guide opens from a bundle whose folder name is not UTF-8.
// - In process, on a screen 800 pixels high: a path wider than a message window breaks
//   after a '/', and a message taller than the screen scrolls in a window that fits.
//
// In process, every message-window command of both preset manager windows and of the colour
// scheme selector opens the window with the product's title and text.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Core/System/CAppData.h"
#include "ProductEditorSupport.h"
#include "ProductTestSupport.h"
#include "support/TestStrings.h"
#include "UI/Presets/CPresetManager.h"
#include "UI/Layout/CViewArea.h"
#include "UI/Presets/CQuickPresetSelector.h"
#include "UI/Presets/CSettingsNotices.h"
#include "UI/Text/CTextView.h"
#include "UI/Windows/CWindowRenderer.h"
#include "UI/Windows/CWindowSharedData.h"
#include "presetui/FakeChooser.h"
#include "support/FailurePictures.h"
#include "support/Environment.h"
#include "support/FileFaults.h"
#include "support/ScreenTestSupport.h"
#include "support/TestFolder.h"
#include "support/XvfbServer.h"
#include "tools/host_editor/CEditorHost.h"
#include "tools/host/CPluginInstance.h"

namespace {

using bvk::CString;
using bvk::host::CEditorHost;
using bvk::host::CPluginInstance;
using producttest::str;
using TopWindow = CEditorHost::CTopWindow;

producttest::ProductEnvironment* const storesEnv = producttest::environment();

const int kScreenWidth = 1600, kScreenHeight = 900;
const int kEditorX = 200, kEditorY = 150;

// The preset manager's buttons and rows, in its window (440 x 280): the banks' column
// and the presets' column, each with two rows of buttons at its foot.
const int kBankAddX = 51, kBankDeleteX = 146, kBankLoadX = 51, kBankSaveX = 146, kPresetLoadX = 226, kPresetSaveX = 286;
const int kButtonsTopY = 236, kButtonsBottomY = 260;
const int kListX = 60, kPresetListX = 300, kFirstRowY = 45, kRowHeight = 14;
// The settings window's colour scheme buttons and its user guide button.
const int kSchemeSaveX = 218, kSchemeLoadX = 262, kSchemeY = 65, kGuideX = 74, kGuideY = 183, kUpdateY = 211;

// The message windows the product binds (title, text).
struct Message {
  const char* title;
  const char* text;
};
const Message kBankLoad{"Bank file load", "Unsupported file or file read error."};
const Message kBankSave{"Bank file save", "File write error."};
const Message kPresetLoad{"Preset file load", "Unsupported file or file read error."};
const Message kPresetSave{"Preset file save", "File write error."};
const Message kPresetType{"Preset file load", "Unsupported preset type."};
const Message kSchemeLoad{"Colour scheme file load", "Unsupported file or file read error."};
const Message kSchemeSave{"Colour scheme file save", "File write error."};
const Message kSchemeType{"Colour scheme file load", "Unsupported preset type."};

// The preset manager's messages of a file that failed: the window's own words, then the
// file and why.
std::string loadFailure(const std::string& path, const std::string& reason) {
  return "Unsupported file or file read error.\n\nThe file \"" + path + "\" could not be loaded (" + reason + ").";
}
std::string saveFailure(const std::string& path, const std::string& reason) {
  return "File write error.\n\nThe file \"" + path + "\" could not be written (" + reason + ").";
}

// A folder with the folders it is in, made as `mkdir -p` makes them (without a shell, so
// that any name goes); one that is there already is taken.
::testing::AssertionResult madeFolders(const std::string& path) {
  std::error_code made;
  std::filesystem::create_directories(path, made);
  if (made) return ::testing::AssertionFailure() << "cannot make " << path << ": " << made.message();
  return ::testing::AssertionSuccess();
}

// A picture of a box of pixels, RGB(A) rows.
struct Picture {
  std::vector<uint8_t> rgba;
  int width = 0, height = 0;
};

// The product's editor in process (off screen) draws the reference pictures; the
// bundle's editor runs in the harness on Xvfb beside it.
class StoreMessages : public producteditor::EditorFixture {
 protected:
  void SetUp() override {
    (void)storesEnv;
    if (!tarnotest::XvfbServer::isAvailable()) GTEST_SKIP() << "Xvfb is not installed";
    ASSERT_NO_FATAL_FAILURE(producteditor::EditorFixture::SetUp());
    ASSERT_NO_FATAL_FAILURE(openEditor(1.0));
    ASSERT_TRUE(server.start(screenWidth, screenHeight)) << server.failure();
    // The reference windows in process fit the same screen.
    bvk::CPlatformScreen screen;
    screen.frame = bvk::CPlatformRect{0.0, 0.0, double(screenWidth), double(screenHeight)};
    screen.workArea = screen.frame;
    system.setScreens({screen});
    display.emplace("DISPLAY", server.display());
    settingsFolder = storesEnv->settings.dir + "/Brenvik/Audio Plug-Ins/Tarnovelite/";
  }
  void TearDown() override {
    closeBundle();
    producteditor::EditorFixture::TearDown();
  }

  // ---- the bundle --------------------------------------------------------------------
  void openBundle(const std::string& bundle = TARNO_PRODUCT_BUNDLE) {
    ASSERT_NO_FATAL_FAILURE(producteditor::openActiveBundle(bundle.c_str(), bundlePlugin));
    EDITOR_ASSERT_OK(bundlePlugin->openEditor(server.display().c_str(), harness));
    harness->moveWindow(kEditorX, kEditorY);
    ASSERT_EQ(harness->waitFor("the editor's first frame", [&] {
      std::vector<uint8_t> rgba;
      int w = 0, h = 0;
      return harness->editorWindow() != 0 && harness->capture(rgba, w, h) && tarnotest::colourCount(rgba) > 50u;
    }), "");
    park();
  }
  void closeBundle() {
    harness.reset();
    if (bundlePlugin) bundlePlugin->deactivate();
    bundlePlugin.reset();
  }
  void run(double seconds) { harness->runFor(seconds); }
  void click(int x, int y) {
    harness->click(x, y);
    run(0.2);
  }
  void clickIn(const TopWindow& w, int x, int y) { click(w.x + x - kEditorX, w.y + y - kEditorY); }
  void park() {
    harness->moveTo(40, 12);
    run(0.2);
  }
  std::vector<TopWindow> windows() { return harness->topWindows(); }
  // The window open now that was not among the given ones. Without a time, waited for
  // as long as the test's wait limit allows (a failure, and id 0, when none came); with
  // one, looked for that long (id 0 when none came: the cases that see that none does).
  TopWindow waitNewWindow(const std::vector<TopWindow>& before, double seconds = -1.0) {
    TopWindow found;
    auto came = [&] {
      for (const TopWindow& w : windows()) {
        const bool known = std::any_of(before.begin(), before.end(), [&](const TopWindow& b) { return b.id == w.id; });
        if (!known && w.width > 0) {
          found = w;
          return true;
        }
      }
      return false;
    };
    if (seconds >= 0.0) {
      harness->runUntil(came, seconds);
      return found;
    }
    const std::string waited = harness->waitFor("a new window", came);
    if (!waited.empty()) ADD_FAILURE() << waited;
    return found;
  }
  bool isOpen(const TopWindow& w) {
    const std::vector<TopWindow> now = windows();
    return std::any_of(now.begin(), now.end(), [&](const TopWindow& o) { return o.id == w.id; });
  }
  // A window gone from the screen, as long as one wait may take.
  bool waitClosed(const TopWindow& w, const std::string& what) {
    const std::string waited = harness->waitFor(what + " to close", [&] { return !isOpen(w); });
    if (!waited.empty()) ADD_FAILURE() << waited;
    return waited.empty();
  }
  // A box of the screen once it is drawn whole and at rest (the same in looks that span a
  // quarter of a second) and shows what accept takes, as long as one wait may take.
  Picture steadyBox(const TopWindow& box, const std::string& what,
                    const std::function<bool(const Picture&)>& accept = nullptr) {
    Picture last;
    int looks = 0;
    auto since = std::chrono::steady_clock::now();
    const std::string waited = harness->waitFor(what, [&] {
      Picture now = screenBox(box);
      if (now.rgba != last.rgba) {
        last = now;
        looks = 1;
        since = std::chrono::steady_clock::now();
        return false;
      }
      return ++looks >= 3 && std::chrono::steady_clock::now() - since >= std::chrono::milliseconds(250) &&
             (!accept || accept(last));
    });
    if (!waited.empty()) ADD_FAILURE() << waited;
    return last;
  }
  Picture screenBox(const TopWindow& w) {
    std::vector<uint8_t> screen;
    int sw = 0, sh = 0;
    harness->captureScreen(screen, sw, sh);
    Picture p;
    p.width = w.width, p.height = w.height;
    for (int y = w.y; y < w.y + w.height; ++y)
      for (int x = w.x; x < w.x + w.width; ++x) {
        const bool inside = x >= 0 && y >= 0 && x < sw && y < sh;
        const uint8_t* px = screen.data() + (static_cast<size_t>(y) * sw + x) * 4u;
        for (int c = 0; c < 4; ++c) p.rgba.push_back(inside ? px[c] : 0);
      }
    return p;
  }
  // The screen as a picture, "stores-<name>.png": where it went, or why it is not there.
  ::testing::AssertionResult keepScreen(const std::string& name) {
    return tarnotest::screenPicture(harness.get(), tarnotest::picturePath("stores", name));
  }

  // ---- the reference: the product's message window in process --------------------------
  Picture reference(const std::string& title, const std::string& text, bool copyButton) {
    Picture p;
    bvk::CView* from = find<bvk::CView>("ui.main-window");
    auto* shared = find<bvk::CWindowSharedData>("ui.window-shared-data");
    if (!from || !shared) return p;
    bvk::CAttrMap params;
    params.findOrAdd("popup-tag")->setString(CString("ui:win-error-message"));
    params.findOrAdd("is-popup-toggle-always-create")->setInt(1);
    params.findOrAdd("title")->setString(CString::fromUtf8(title.c_str()));
    params.findOrAdd("title-message")->setString(CString::fromUtf8(text.c_str()));
    params.findOrAdd("is-copy-to-clipboard-hidden")->setInt(copyButton ? 0 : 1);
    bvk::CError* err = from->runEvent(CString("popup-toggle"), params);
    EXPECT_EQ(producteditor::errorText(err), "");
    pump.runPending();
    bvk::CWindowRenderer* w = shared->getPopupWindow();
    if (!w) return p;
    frame(w);
    frame(w);
    bvk::CPlatformWindowOffscreen* surface = platformOf(w);
    if (!surface) return p;
    p.width = surface->getPixelWidth(), p.height = surface->getPixelHeight();
    p.rgba.assign(surface->getPixels(), surface->getPixels() + static_cast<size_t>(p.height) * surface->getStride());
    EXPECT_EQ(producteditor::errorText(w->runEventNoParams(CString("close-window"))), "");
    pump.runPending();
    return p;
  }
  // The new window on the screen is the product's message window of the title and text:
  // the same size and the same pixels (the fourth byte and the corners, which blend with
  // what lies behind, aside). It is closed afterwards by its close button.
  void expectMessage(const TopWindow& w, const std::string& title, const std::string& text, bool copyButton,
                     const std::string& what) {
    ASSERT_NE(w.id, 0u) << what << ": no window opened";
    park();
    const Picture want = reference(title, text, copyButton);
    ASSERT_GT(want.width, 0) << what;
    bool same = false;
    int differ = 0;
    // The window once it is drawn as the reference is, at rest (a failure, and the last
    // look, when it never is).
    const Picture got = steadyBox(w, what + ": the message window drawn", [&](const Picture& now) {
      same = want.width == now.width && want.height == now.height;
      differ = 0;
      for (int y = 0; same && y < want.height; ++y)
        for (int x = 0; x < want.width; ++x) {
          // The rounded corners blend with what lies behind the window.
          if ((x < 2 || x >= want.width - 2) && (y < 2 || y >= want.height - 2)) continue;
          const size_t i = (static_cast<size_t>(y) * want.width + x) * 4u;
          differ += want.rgba[i] != now.rgba[i] || want.rgba[i + 1] != now.rgba[i + 1] || want.rgba[i + 2] != now.rgba[i + 2];
        }
      return same && differ == 0;
    });
    const bool keep = std::getenv("TARNO_STORES_PICTURES") != nullptr;  // to look at each window
    if (!same || differ > 0 || keep) {
      if (!keep) ADD_FAILURE() << keepScreen(what).message();
      for (const auto& pic : {std::make_pair("want", &want), std::make_pair("got", &got)})
        EXPECT_TRUE(tarnotest::writePicture(tarnotest::picturePath("stores", what + "-" + pic.first), pic.second->rgba,
                                            pic.second->width, pic.second->height));
      if (!same || differ > 0)
        ADD_FAILURE() << what << ": the window of " << got.width << " x " << got.height << " is not the message window \""
                    << title << "\" / \"" << text << "\" (" << want.width << " x " << want.height << ", " << differ
                    << " pixels differ)";
    }
    clickIn(w, w.width - 14, 10);
    EXPECT_TRUE(waitClosed(w, what + ": the message window")) << what << ": the message window did not close";
  }
  void expectMessage(const TopWindow& w, const Message& m, const std::string& what) {
    expectMessage(w, m.title, m.text, false, what);
  }

  // The in-process message window of the title and text, opened from the main window
  // and drawn; null when it did not open.
  bvk::CWindowRenderer* openMessage(const std::string& title, const std::string& text) {
    bvk::CView* from = find<bvk::CView>("ui.main-window");
    auto* shared = find<bvk::CWindowSharedData>("ui.window-shared-data");
    if (!from || !shared) return nullptr;
    bvk::CAttrMap params;
    params.findOrAdd("popup-tag")->setString(CString("ui:win-error-message"));
    params.findOrAdd("is-popup-toggle-always-create")->setInt(1);
    params.findOrAdd("title")->setString(CString::fromUtf8(title.c_str()));
    params.findOrAdd("title-message")->setString(CString::fromUtf8(text.c_str()));
    params.findOrAdd("is-copy-to-clipboard-hidden")->setInt(0);
    EXPECT_EQ(producteditor::errorText(from->runEvent(CString("popup-toggle"), params)), "");
    pump.runPending();
    bvk::CWindowRenderer* w = shared->getPopupWindow();
    for (int i = 0; w && i < 4; ++i) frame(w);
    if (w && std::getenv("TARNO_STORES_PICTURES")) keepWindowPicture(w, title);
    return w;
  }
  // The picture of an in-process window, "stores-<name>-in-process.png".
  void keepWindowPicture(bvk::CWindowRenderer* w, const std::string& name) {
    bvk::CPlatformWindowOffscreen* surface = platformOf(w);
    if (!surface) return;
    const int width = surface->getPixelWidth(), height = surface->getPixelHeight();
    std::vector<uint8_t> rgba;
    for (int y = 0; y < height; ++y) {
      const uint8_t* row = surface->getPixels() + static_cast<size_t>(y) * surface->getStride();
      rgba.insert(rgba.end(), row, row + static_cast<size_t>(width) * 4u);
    }
    EXPECT_TRUE(tarnotest::writePicture(tarnotest::picturePath("stores", name + "-in-process"), rgba, width, height));
  }

  int screenWidth = kScreenWidth, screenHeight = kScreenHeight;
  tarnotest::XvfbServer server;
  std::optional<tarnotest::Variable> display;  // the server's, for the test's life
  std::unique_ptr<CPluginInstance> bundlePlugin;
  std::unique_ptr<CEditorHost> harness;
  std::string settingsFolder;
};

// The settings item of one user bank (the preset manager's stored form), as a store of
// this process writes it into the settings folder.
void storeOneBank(const std::string& name) {
  bvk::CAppDataLocal local("Brenvik", "Audio Plug-Ins", "Tarnovelite");
  bvk::CPresetManagerBanks banks;
  banks.storeName = CString("shared-banks");
  banks.addBank(CString(name.c_str()), -1);
  bvk::CByteArray bytes;
  bvk::CError* err = banks.serialize(bytes);
  ASSERT_EQ(producteditor::errorText(err), "");
  ASSERT_TRUE(local.saveItem(CString("shared-banks"), bytes, nullptr, bvk::CAppData::tagList));
}

// The screen of a small laptop: 1280 x 800.
class StoreMessagesSmallScreen : public StoreMessages {
 protected:
  StoreMessagesSmallScreen() {
    screenWidth = 1280;
    screenHeight = 800;
  }
};

// Each line of the text view's paragraphs lies inside the view; false (with the line)
// when one runs past an edge.
::testing::AssertionResult linesInside(bvk::CTextView* view) {
  if (!view || !view->wrapper || !view->area) return ::testing::AssertionFailure() << "no text view";
  const double width = view->area->totalRect().width;
  for (int32_t p = 0; p < view->wrapper->paragraphCount(); ++p)
    for (const bvk::CTextWrapper::CLine* line : view->wrapper->paragraphAt(p).lines)
      if (line->x < -0.5 || line->x + line->width > width + 0.5)
        return ::testing::AssertionFailure() << "paragraph " << p << ": a line of " << line->width << " at "
                                             << line->x << " in a view " << width << " wide";
  return ::testing::AssertionSuccess();
}

}  // namespace

// In process: a path without blanks wider than the message window breaks after a '/'
// and stays inside it; a message taller than the screen scrolls in a window that fits
// the screen, with its title bar and buttons.
TEST_F(StoreMessagesSmallScreen, LongPathsWrapAndALongMessageScrollsInAWindowThatFitsTheScreen) {
  const std::string path = "/home/someone/.config/Brenvik/Audio-Plug-Ins/Tarnovelite/presets/"
                           "a-folder-with-a-long-name/drums-and-bass.cbf";
  bvk::CWindowRenderer* w = openMessage("Bank file load", "The file \"" + path + "\" could not be read.");
  ASSERT_NE(w, nullptr);
  auto* message = dynamic_cast<bvk::CTextView*>(w->rootView->findObject(CString(".message")));
  ASSERT_NE(message, nullptr);
  EXPECT_TRUE(linesInside(message));
  // The path breaks after its slashes: each of its lines but the last ends in '/'.
  const bvk::CTextWrapper::CParagraph& text = message->wrapper->paragraphAt(0);
  ASSERT_GE(text.lines.count, 3);
  const CString shown = message->getAttrString("title");
  for (int32_t i = 1; i + 1 < text.lines.count; ++i) {
    const bvk::CTextWrapper::CLine* line = text.lines[i];
    ASSERT_GT(line->glyphs.count, 0);
    EXPECT_EQ(shown.charAt(int32_t(line->glyphs[line->glyphs.count - 1].textIndex)), uint32_t('/')) << "line " << i;
  }
  EDITOR_ASSERT_OK(w->runEventNoParams(CString("close-window")));
  pump.runPending();

  // Fourteen notices of long paths: the window keeps to the screen and the text scrolls.
  std::string many;
  for (int i = 0; i < 14; ++i)
    many += (i ? "\n\n" : "") + std::string("The stored settings \"Setting ") + std::to_string(i) +
            "\" could not be read (its data is damaged or incomplete). They were kept beside them as \"item-" +
            std::to_string(i) + ".damaged-2026-12-15\" in \"" + path + "\", and new settings were started in their place.";
  w = openMessage("Damaged settings", many);
  ASSERT_NE(w, nullptr);
  message = dynamic_cast<bvk::CTextView*>(w->rootView->findObject(CString(".message")));
  ASSERT_NE(message, nullptr);
  bvk::CPlatformWindowOffscreen* surface = platformOf(w);
  ASSERT_NE(surface, nullptr);
  EXPECT_LE(surface->getPixelHeight(), screenHeight - 32) << "the window does not fit the screen";
  EXPECT_GT(surface->getPixelHeight(), screenHeight / 2) << "the window does not use the screen";
  EXPECT_LT(message->getAttrDouble("ratio-y"), 0.5) << "the message does not scroll";
  EXPECT_GT(message->getAttrDouble("scroller-width"), 0.0) << "the message has no scroll bar";
  EXPECT_TRUE(linesInside(message));
  EDITOR_ASSERT_OK(w->runEventNoParams(CString("close-window")));
  pump.runPending();
}

// On a screen 800 pixels high, every setting damaged at once: the one message window of
// them all stands on the screen whole (its close button closes it), and the wheel
// scrolls its text.
TEST_F(StoreMessagesSmallScreen, ManyDamagedSettingsShowInAWindowThatFitsTheScreen) {
  const std::string brenvik = storesEnv->settings.dir + "/Brenvik/";
  const struct {
    std::string folder;
    std::vector<const char*> items;
  } damaged[] = {{brenvik,
                  {"frames-per-second", "drag-precision", "mouse-wheel-precision", "shift-key-precision",
                   "radial-knob-mode", "show-knob-labels", "show-preset-selector", "show-virtual-keyboard",
                   "tablet-mode", "is-mouse-wheel-on-lists", "ui-shadows", "ui-spotlight", "ui-textures"}},
                 {brenvik + "Audio Plug-Ins/", {"oversampling-level"}},
                 {settingsFolder, {"lp-oversampling-enable", "ui-scale"}}};
  for (const auto& d : damaged) {
    ASSERT_TRUE(madeFolders(d.folder));
    for (const char* item : d.items)
      ASSERT_TRUE(tarnotest::writeBytes(d.folder + item, {'n', 'o', 't', ' ', 'a', ' ', 's', 'e', 't', 't', 'i', 'n', 'g'}));
  }
  ASSERT_NO_FATAL_FAILURE(openBundle());
  const TopWindow first = waitNewWindow({});
  ASSERT_NE(first.id, 0u) << "nothing was told";
  park();
  // Where it stands once its text is laid out: at rest in its place.
  TopWindow told;
  steadyBox(TopWindow{0, 0, 0, screenWidth, screenHeight}, "the message window at rest", [&](const Picture&) {
    told = TopWindow{};
    for (const TopWindow& w : windows())
      if (w.id == first.id) told = w;
    return told.id == first.id;
  });
  ASSERT_EQ(told.id, first.id);
  const bool keep = std::getenv("TARNO_STORES_PICTURES") != nullptr;
  if (keep) {
    EXPECT_TRUE(keepScreen("many damaged settings"));
  }
  EXPECT_GE(told.y, 0) << "the title bar is above the screen";
  EXPECT_LE(told.y + told.height, screenHeight) << "the buttons are below the screen";
  EXPECT_GT(told.height, screenHeight / 2);
  // The wheel over the text scrolls it: the picture of the text changes.
  const TopWindow text{0, told.x + 10, told.y + 30, told.width - 30, told.height / 2};
  const Picture before = screenBox(text);
  harness->wheel(text.x + 40 - kEditorX, text.y + 40 - kEditorY, -3);
  EXPECT_NE(steadyBox(text, "the text to scroll", [&](const Picture& p) { return p.rgba != before.rgba; }).rgba,
            before.rgba)
      << "the text did not scroll";
  if (keep) {
    EXPECT_TRUE(keepScreen("many damaged settings scrolled"));
  }
  clickIn(told, told.width - 14, 10);
  EXPECT_TRUE(waitClosed(told, "the message window")) << "the message window did not close";
  closeBundle();
  // What was kept aside goes: the other cases start from settings of their own.
  for (const auto& d : damaged)
    for (const char* item : d.items)
      for (const std::string& kept : tarnotest::keptAside(d.folder, item))
        for (const std::string& gone : {kept, tarnotest::keptNotice(kept), tarnotest::shownNotice(kept)})
          tarnotest::removeTree(gone);
}

// A damaged store of user banks: kept aside whole beside it, told once when the editor
// opens (not again the next time), and a new bank is stored afresh.
TEST_F(StoreMessages, ADamagedUserBankStoreIsKeptAsideAndToldOnce) {
  ASSERT_NO_FATAL_FAILURE(storeOneBank("My drums"));
  const std::string item = settingsFolder + "shared-banks";
  ASSERT_TRUE(tarnotest::damageFile(item, tarnotest::Damage::bitFlipped));
  const std::vector<uint8_t> damaged = tarnotest::fileBytes(item);
  ASSERT_NO_FATAL_FAILURE(openBundle());
  const TopWindow told = waitNewWindow({});
  const std::vector<std::string> aside = tarnotest::keptAside(settingsFolder, "shared-banks");
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(tarnotest::fileBytes(aside[0]), damaged);
  expectMessage(told, "Damaged settings",
                "The stored settings \"Preset Manager user banks\" could not be read (its data is damaged or incomplete). "
                "They were "
                "kept beside them as \"" + aside[0].substr(settingsFolder.size()) + "\" in \"" + settingsFolder +
                    "\", and new settings were started in their place.",
                true, "damaged store");
  // Told once: the editor opened again says nothing.
  closeBundle();
  ASSERT_NO_FATAL_FAILURE(openBundle());
  EXPECT_EQ(waitNewWindow({}, 1.0).id, 0u) << "the damaged store was told of again";
  // A bank added is stored afresh; what was kept aside stays.
  click(551, 15);
  const TopWindow pm = waitNewWindow({});
  ASSERT_NE(pm.id, 0u) << "the preset manager did not open";
  clickIn(pm, kBankAddX, kButtonsTopY);
  EXPECT_EQ(harness->waitFor("the new bank stored", [&] {
    return tarnotest::entryKind(item) == 'f' && tarnotest::fileBytes(item) != damaged;
  }), "");
  EXPECT_EQ(tarnotest::entryKind(item), 'f');
  EXPECT_NE(tarnotest::fileBytes(item), damaged);
  EXPECT_EQ(tarnotest::fileBytes(aside[0]), damaged);
}

// A damaged store that a process without an editor kept aside (a render, a host that
// never opened the editor): the next editor to open tells it, once.
TEST_F(StoreMessages, ANoticeLeftByAProcessWithoutAnEditorIsToldByTheNextEditor) {
  tarnotest::removeTree(settingsFolder);
  ASSERT_NO_FATAL_FAILURE(storeOneBank("My drums"));
  const std::string item = settingsFolder + "shared-banks";
  ASSERT_TRUE(tarnotest::damageFile(item, tarnotest::Damage::truncated));
  {
    // The other process: a store of the folder that reads the item and is gone before
    // anyone takes its notice.
    bvk::CAppDataLocal other("Brenvik", "Audio Plug-Ins", "Tarnovelite");
    bvk::CByteArray bytes;
    other.loadItem(CString("shared-banks"), bytes, bvk::CAppData::tagList, false);
    EXPECT_EQ(bytes.size, 0);
  }
  const std::vector<std::string> aside = tarnotest::keptAside(settingsFolder, "shared-banks");
  ASSERT_EQ(aside.size(), 1u);
  ASSERT_NO_FATAL_FAILURE(openBundle());
  expectMessage(waitNewWindow({}), "Damaged settings",
                "The stored settings \"Preset Manager user banks\" could not be read (its data is damaged or "
                "incomplete). They were kept beside them as \"" + aside[0].substr(settingsFolder.size()) + "\" in \"" +
                    settingsFolder + "\", and new settings were started in their place.",
                true, "notice of another process");
  EXPECT_EQ(tarnotest::entryKind(tarnotest::shownNotice(aside[0])), 'f');
  closeBundle();
  ASSERT_NO_FATAL_FAILURE(openBundle());
  EXPECT_EQ(waitNewWindow({}, 1.5).id, 0u) << "the notice was told again";
}

// A named pipe where a settings item of the plug-in should be: the plug-in starts without
// waiting on it (a writer stands by that would let a reader that waits go on with a good
// item), keeps it aside and tells the user when the editor opens.
TEST_F(StoreMessages, ANamedPipeAsASettingsItemHoldsNothingUp) {
  const std::string item = settingsFolder + "lp-oversampling-enable";
  {
    bvk::CAppDataLocal local("Brenvik", "Audio Plug-Ins", "Tarnovelite");
    bvk::setAppDataString(&local, CString("lp-oversampling-enable"), CString("1"), nullptr);
  }
  const std::vector<uint8_t> good = tarnotest::fileBytes(item);
  ASSERT_FALSE(good.empty());
  ASSERT_TRUE(tarnotest::damageFile(item, tarnotest::Damage::fifo));
  tarnotest::FifoFeeder feeder(item, good);
  ASSERT_NO_FATAL_FAILURE(openBundle());
  EXPECT_FALSE(feeder.fed()) << "the plug-in waited on the pipe";
  const std::vector<std::string> aside = tarnotest::keptAside(settingsFolder, "lp-oversampling-enable");
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(tarnotest::entryKind(aside[0]), 'p');
  expectMessage(waitNewWindow({}), "Damaged settings",
                "The stored settings \"Oversampling filter\" could not be read (it is not a file). They were kept "
                "beside them as \"" + aside[0].substr(settingsFolder.size()) + "\" in \"" + settingsFolder +
                    "\", and new settings were started in their place.",
                true, "pipe as a settings item");
}

// A store that cannot be written (a full disk): the user is told from the preset
// manager, whose bank list stays as it was, and the store keeps what it held.
TEST_F(StoreMessages, AStoreThatCannotBeWrittenIsSaidAndTheManagerShowsWhatIsStored) {
  ASSERT_NO_FATAL_FAILURE(storeOneBank("Stored"));
  const std::string item = settingsFolder + "shared-banks";
  const std::vector<uint8_t> stored = tarnotest::fileBytes(item);
  ASSERT_NO_FATAL_FAILURE(openBundle());
  click(551, 15);
  const TopWindow pm = waitNewWindow({});
  ASSERT_NE(pm.id, 0u) << "the preset manager did not open";
  park();
  const TopWindow list{0, pm.x + 6, pm.y + 35, 186, 186};
  const Picture banksBefore = steadyBox(list, "the bank list at rest");
  TopWindow told;
  {
    tarnotest::FileSizeLimit full(16);
    ASSERT_TRUE(full.active());
    clickIn(pm, kBankAddX, kButtonsTopY);
    told = waitNewWindow({pm});
  }
  EXPECT_EQ(tarnotest::fileBytes(item), stored);
  expectMessage(told, "Settings not saved",
                "The settings \"Preset Manager user banks\" could not be saved in \"" + settingsFolder +
                    "\" (File too large). What was stored before is kept.",
                true, "store not written");
  ASSERT_TRUE(isOpen(pm)) << "the preset manager closed";
  park();
  EXPECT_EQ(steadyBox(list, "the bank list as it was", [&](const Picture& p) { return p.rgba == banksBefore.rgba; })
                .rgba,
            banksBefore.rgba)
      << "the bank list shows what was not stored";
}

// The user banks as another process changes them: it reads what is stored and stores
// the banks the change makes of them (each keeping its identity).
void changeBanksElsewhere(const std::function<void(bvk::CPresetBankList&, bvk::CPresetBankIds&)>& change) {
  bvk::CAppDataLocal other("Brenvik", "Audio Plug-Ins", "Tarnovelite");
  bvk::CByteArray bytes;
  other.loadItem(CString("shared-banks"), bytes, bvk::CAppData::tagList, false);
  bvk::CPresetBankList banks;
  bvk::CPresetBankIds ids;
  ASSERT_EQ(producteditor::errorText(bvk::CPresetManagerBanks::parseBanks(bytes, banks, &ids)), "");
  change(banks, ids);
  ASSERT_EQ(producteditor::errorText(bvk::CPresetManagerBanks::serialize(banks, ids, bytes)), "");
  ASSERT_TRUE(other.saveItem(CString("shared-banks"), bytes, nullptr, bvk::CAppData::tagList));
}

// Another process changes the user banks while the preset manager is open: a bank added
// here goes beside the one it added, unsaid; deleting here the bank it renamed is not
// saved, and the preset manager says which bank and shows what is stored.
TEST_F(StoreMessages, BanksAnotherProcessChangedAreMergedAndAClashIsSaid) {
  ASSERT_NO_FATAL_FAILURE(storeOneBank("Stored"));
  const std::string item = settingsFolder + "shared-banks";
  ASSERT_NO_FATAL_FAILURE(openBundle());
  click(551, 15);
  const TopWindow pm = waitNewWindow({});
  ASSERT_NE(pm.id, 0u) << "the preset manager did not open";
  park();
  auto storedNames = [&] {
    std::vector<std::string> names;
    bvk::CByteArray bytes;
    bvk::CAppDataLocal reader("Brenvik", "Audio Plug-Ins", "Tarnovelite");
    reader.loadItem(CString("shared-banks"), bytes, bvk::CAppData::tagList, false);
    bvk::CPresetBankList banks;
    EXPECT_EQ(producteditor::errorText(bvk::CPresetManagerBanks::parseBanks(bytes, banks)), "");
    for (const bvk::CAudioPresetBank* bank : banks) names.push_back(str(bank->name));
    return names;
  };
  ASSERT_NO_FATAL_FAILURE(changeBanksElsewhere([](bvk::CPresetBankList& banks, bvk::CPresetBankIds& ids) {
    std::unique_ptr<bvk::CAudioPresetBank> added(new bvk::CAudioPresetBank());
    added->name = CString("Theirs");
    ASSERT_TRUE(banks.append(added));
    ASSERT_TRUE(ids.append(42));
  }));
  clickIn(pm, kBankAddX, kButtonsTopY);
  EXPECT_EQ(waitNewWindow({pm}, 1.0).id, 0u) << "a bank added beside another process's was told of";
  EXPECT_EQ(storedNames(), (std::vector<std::string>{"Stored", "Theirs", "Bank"}));
  // The other process renames the first bank, which is then deleted here.
  ASSERT_NO_FATAL_FAILURE(changeBanksElsewhere(
      [](bvk::CPresetBankList& banks, bvk::CPresetBankIds&) { banks[0]->name = CString("Renamed"); }));
  const std::vector<uint8_t> theirs = tarnotest::fileBytes(item);
  clickIn(pm, kListX, kFirstRowY + 2 * kRowHeight);
  clickIn(pm, kBankDeleteX, kButtonsTopY);
  const TopWindow told = waitNewWindow({pm});
  EXPECT_EQ(tarnotest::fileBytes(item), theirs);
  expectMessage(told, "Settings not saved",
                "The change to the settings \"Preset Manager user banks\" in \"" + settingsFolder +
                    "\" was not saved: another program changed the bank \"Stored\" meanwhile, which this one deleted. "
                    "What is stored now is shown.",
                true, "bank changed elsewhere");
  ASSERT_TRUE(isOpen(pm)) << "the preset manager closed";
  if (std::getenv("TARNO_STORES_PICTURES")) {
    EXPECT_TRUE(keepScreen("banks-merged"));
  }
}

// Every failed file of the preset manager and of the colour scheme, loaded or saved,
// shows its message window; a named pipe picked in a Load dialog is refused at once.
TEST_F(StoreMessages, EveryFailedFileShowsItsMessageWindow) {
  presetuitest::FakeChooser chooser;
  const std::string none = chooser.folder + "/no-such-folder/x";
  ASSERT_NO_FATAL_FAILURE(openBundle());
  click(551, 15);
  const TopWindow pm = waitNewWindow({});
  ASSERT_NE(pm.id, 0u) << "the preset manager did not open";

  // Good files first, saved as a user does: the factory bank and a program of the session.
  const std::string goodBank = chooser.folder + "/factory.cbf", goodPreset = chooser.folder + "/program.cpf";
  clickIn(pm, kListX, kFirstRowY + kRowHeight);  // "Factory ROM"
  chooser.answer(goodBank);
  clickIn(pm, kBankSaveX, kButtonsBottomY);
  EXPECT_EQ(harness->waitFor("goodBank to be written", [&] { return tarnotest::entryKind(goodBank) == 'f'; }), "");
  ASSERT_EQ(tarnotest::entryKind(goodBank), 'f') << "the factory bank was not saved";
  clickIn(pm, kListX, kFirstRowY);                // "Session Bank"
  clickIn(pm, kPresetListX, kFirstRowY);          // its first program
  chooser.answer(goodPreset);
  clickIn(pm, kPresetSaveX, kButtonsBottomY);
  EXPECT_EQ(harness->waitFor("goodPreset to be written", [&] { return tarnotest::entryKind(goodPreset) == 'f'; }), "");
  ASSERT_EQ(tarnotest::entryKind(goodPreset), 'f') << "the program was not saved";

  // Saves into a folder that is not there.
  chooser.answer(none + ".cpf");
  clickIn(pm, kPresetSaveX, kButtonsBottomY);
  expectMessage(waitNewWindow({pm}), kPresetSave.title, saveFailure(none + ".cpf", "the folder does not exist"), true,
                "preset save");
  clickIn(pm, kListX, kFirstRowY + kRowHeight);
  chooser.answer(none + ".cbf");
  clickIn(pm, kBankSaveX, kButtonsBottomY);
  expectMessage(waitNewWindow({pm}), kBankSave.title, saveFailure(none + ".cbf", "the folder does not exist"), true,
                "bank save");
  // Over a read-only bank file, which stays as it was.
  const std::string readOnly = chooser.folder + "/read-only.cbf";
  ASSERT_TRUE(tarnotest::writeBytes(readOnly, {'k', 'e', 'p', 't'}));
  ASSERT_EQ(chmod(readOnly.c_str(), 0444), 0);
  chooser.answer(readOnly);
  clickIn(pm, kBankSaveX, kButtonsBottomY);
  expectMessage(waitNewWindow({pm}), kBankSave.title,
                saveFailure(readOnly, "it is read-only") + " The file that was there is kept as it was.", true,
                "bank save over a read-only file");
  EXPECT_EQ(tarnotest::fileBytes(readOnly), (std::vector<uint8_t>{'k', 'e', 'p', 't'}));

  // Loads of a damaged bank, and of a named pipe whose writer would hand a good bank to
  // a reader that waited.
  const std::string cut = chooser.folder + "/cut.cbf";
  ASSERT_TRUE(tarnotest::writeBytes(cut, tarnotest::fileBytes(goodBank)));
  ASSERT_TRUE(tarnotest::damageFile(cut, tarnotest::Damage::truncated));
  chooser.answer(cut);
  clickIn(pm, kBankLoadX, kButtonsBottomY);
  expectMessage(waitNewWindow({pm}), kBankLoad.title, loadFailure(cut, "its data is damaged or incomplete"), true,
                "bank load");
  // A file deep in folders whose names have no blanks: its path wraps after a '/'.
  const std::string deep = chooser.folder + "/a-folder-with-a-long-name-and-no-blanks/another-folder-inside-it";
  ASSERT_TRUE(madeFolders(deep));
  chooser.answer(deep + "/no-such-bank.cbf");
  clickIn(pm, kBankLoadX, kButtonsBottomY);
  expectMessage(waitNewWindow({pm}), kBankLoad.title, loadFailure(deep + "/no-such-bank.cbf", "there is no such file"),
                true, "bank load of a long path");
  const std::string pipe = chooser.folder + "/pipe.cbf";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0644), 0);
  {
    tarnotest::FifoFeeder feeder(pipe, tarnotest::fileBytes(goodBank));
    chooser.answer(pipe);
    clickIn(pm, kBankLoadX, kButtonsBottomY);
    expectMessage(waitNewWindow({pm}), kBankLoad.title, loadFailure(pipe, "it is not a file"), true,
                  "bank load from a pipe");
    EXPECT_FALSE(feeder.fed()) << "the load waited on the pipe";
  }

  // A preset file that is a bank, loaded into a user bank.
  clickIn(pm, kBankAddX, kButtonsTopY);
  harness->key("Return");  // the new bank's name as it is
  run(0.3);
  clickIn(pm, kListX, kFirstRowY + 2 * kRowHeight);
  chooser.answer(goodBank);
  clickIn(pm, kPresetLoadX, kButtonsBottomY);
  expectMessage(waitNewWindow({pm}), kPresetLoad.title,
                loadFailure(goodBank, "it is a bank file, not a preset file"), true, "preset load");
  clickIn(pm, pm.width - 14, 10);
  ASSERT_TRUE(waitClosed(pm, "the preset manager")) << "the preset manager did not close";

  // The colour scheme in the settings window: a good file saved, a damaged one loaded,
  // one saved into a folder that is not there.
  click(525, 15);
  const TopWindow settings = waitNewWindow({});
  ASSERT_NE(settings.id, 0u) << "the settings did not open";
  const std::string goodScheme = chooser.folder + "/scheme.ccf";
  chooser.answer(goodScheme);
  clickIn(settings, kSchemeSaveX, kSchemeY);
  EXPECT_EQ(harness->waitFor("goodScheme to be written", [&] { return tarnotest::entryKind(goodScheme) == 'f'; }), "");
  ASSERT_EQ(tarnotest::entryKind(goodScheme), 'f') << "the colour scheme was not saved";
  const std::string flipped = chooser.folder + "/flipped.ccf";
  ASSERT_TRUE(tarnotest::writeBytes(flipped, tarnotest::fileBytes(goodScheme)));
  ASSERT_TRUE(tarnotest::damageFile(flipped, tarnotest::Damage::bitFlipped));
  chooser.answer(flipped);
  clickIn(settings, kSchemeLoadX, kSchemeY);
  expectMessage(waitNewWindow({settings}), kSchemeLoad.title, loadFailure(flipped, "its data is damaged or incomplete"),
                true, "colour scheme load");
  chooser.answer(none + ".ccf");
  clickIn(settings, kSchemeSaveX, kSchemeY);
  expectMessage(waitNewWindow({settings}), kSchemeSave.title, saveFailure(none + ".ccf", "the folder does not exist"),
                true, "colour scheme save");
}

// In process: each command opens the message window with the product's title and text.
TEST_F(StoreMessages, EachCommandOpensItsMessageWindowWithThePartsTitleAndText) {
  auto* shared = find<bvk::CWindowSharedData>("ui.window-shared-data");
  ASSERT_NE(shared, nullptr);
  // A window as the main window's root view opens it.
  auto openFromMain = [&](const char* tag) -> bvk::CWindowRenderer* {
    bvk::CAttrMap p;
    p.findOrAdd("popup-tag")->setText(CString(tag));
    EXPECT_EQ(producteditor::errorText(window->rootView->runEvent(CString("popup-toggle"), p)), "");
    pump.runPending();
    bvk::CWindowRenderer* w = shared->getPopupWindow();
    if (w) frame(w);
    return w;
  };
  const struct {
    const char* command;
    Message message;
  } cases[] = {{"error-bank-load", kBankLoad},     {"error-bank-save", kBankSave}, {"error-preset-load", kPresetLoad},
               {"error-preset-save", kPresetSave}, {"error-preset-type", kPresetType}};
  auto expectOpened = [&](const char* what, const Message& m) {
    bvk::CWindowRenderer* w = shared->getPopupWindow();
    ASSERT_NE(w, nullptr) << what;
    ASSERT_NE(w->rootView, nullptr) << what;
    EXPECT_EQ(str(w->rootView->tag), "ui:win-error-message") << what;
    auto* title = dynamic_cast<bvk::CView*>(w->rootView->findObject(CString(".title-bar.title")));
    auto* message = dynamic_cast<bvk::CView*>(w->rootView->findObject(CString(".message")));
    ASSERT_TRUE(title && message) << what;
    EXPECT_EQ(str(title->getAttrString("title")), m.title) << what;
    EXPECT_EQ(str(message->getAttrString("title")), m.text) << what;
    EDITOR_ASSERT_OK(w->runEventNoParams(CString("close-window")));
    pump.runPending();
  };
  // The preset manager and the routing presets, the same window over other parameters.
  for (const char* tag : {"tn:win-preset-manager", "tn:win-routing-presets"}) {
    SCOPED_TRACE(tag);
    bvk::CWindowRenderer* manager = openFromMain(tag);
    ASSERT_NE(manager, nullptr);
    auto* pm = dynamic_cast<bvk::CPresetManager*>(manager->rootView);
    ASSERT_NE(pm, nullptr);
    for (const auto& c : cases) {
      EDITOR_ASSERT_OK(pm->runErrorCommand(c.command));
      pump.runPending();
      expectOpened(c.command, c.message);
    }
    EDITOR_ASSERT_OK(manager->runEventNoParams(CString("close-window")));
    pump.runPending();
  }
  // The colour scheme selector of the settings window.
  bvk::CWindowRenderer* settings = openFromMain("ui:win-settings");
  ASSERT_NE(settings, nullptr);
  auto* scheme =
      dynamic_cast<bvk::CQuickPresetSelector*>(settings->rootView->findObject(CString(".body.scheme-row.scheme")));
  ASSERT_NE(scheme, nullptr);
  const struct {
    const char* command;
    Message message;
  } schemeCases[] = {{"error-preset-load", kSchemeLoad}, {"error-preset-save", kSchemeSave},
                     {"error-preset-type", kSchemeType}};
  for (const auto& c : schemeCases) {
    bvk::CAttrMap params;
    EDITOR_ASSERT_OK(scheme->runCommand(CString(c.command), params));
    pump.runPending();
    expectOpened(c.command, c.message);
  }
}

// In process: a settings item's title, which a message names it by, is the caption of
// its control in the Settings windows, for every control bound to a stored setting.
TEST_F(StoreMessages, SettingsItemsAreNamedAsTheSettingsWindowsCaptionThem) {
  auto* shared = find<bvk::CWindowSharedData>("ui.window-shared-data");
  ASSERT_NE(shared, nullptr);
  std::vector<std::string> checked;
  for (const char* tag : {"ui:win-settings", "ui:win-global-settings"}) {
    SCOPED_TRACE(tag);
    bvk::CAttrMap p;
    p.findOrAdd("popup-tag")->setText(CString(tag));
    EDITOR_ASSERT_OK(window->rootView->runEvent(CString("popup-toggle"), p));
    pump.runPending();
    bvk::CWindowRenderer* w = shared->getPopupWindow();
    ASSERT_NE(w, nullptr);
    std::vector<bvk::CObject*> stack{w->rootView};
    while (!stack.empty()) {
      bvk::CObject* o = stack.back();
      stack.pop_back();
      for (int32_t i = 0; i < o->children.count; ++i) stack.push_back(o->children[i]);
      const std::string bound = str(o->getAttrString("shared-attribute"));
      if (bound.rfind("ui.", 0) != 0) continue;
      // The caption of the row: the nearest "caption" or "label" beside the control or
      // one of its parents.
      std::string caption;
      for (bvk::CObject* up = o; up && up->parent && caption.empty(); up = up->parent)
        for (const char* name : {"caption", "label"}) {
          bvk::CObject* c = up->parent->findChild(CString(name));
          if (c && c != up && caption.empty()) caption = str(c->getAttrString("title"));
        }
      bvk::CObject* attribute = root->findObject(CString(bound.c_str()));
      ASSERT_NE(attribute, nullptr) << bound;
      EXPECT_EQ(str(attribute->getAttrString("title")), caption) << bound;
      // What a notice of the item says.
      bvk::CAppDataNotice notice;
      notice.itemName = CString(bound.substr(bound.rfind('.') + 1).c_str());
      notice.text = CString("The stored settings \"") + notice.itemName + "\" could not be read.";
      bvk::CAppData* store = bound.rfind("ui.global-data.", 0) == 0  ? bvk::appDataGlobal
                             : bound.rfind("ui.group-data.", 0) == 0 ? bvk::appDataGroup
                                                                      : bvk::appDataLocal;
      EXPECT_EQ(str(bvk::CSettingsNotices::textFor(window->rootView, store, notice)),
                "The stored settings \"" + caption + "\" could not be read.")
          << bound;
      checked.push_back(bound);
    }
    EDITOR_ASSERT_OK(w->runEventNoParams(CString("close-window")));
    pump.runPending();
  }
  EXPECT_GE(checked.size(), 16u);
  EXPECT_NE(std::find(checked.begin(), checked.end(), "ui.local-data.lp-oversampling-enable"), checked.end());
}

// The user guide opens from a bundle below a folder whose name is not UTF-8: the file
// URL names the bundle's own bytes, percent-encoded.
TEST_F(StoreMessages, TheUserGuideOpensFromABundleFolderThatIsNotUtf8) {
  presetuitest::FakeChooser opener({"xdg-open"});
  const std::string odd = opener.folder + "/Plug\xff" "ins";
  ASSERT_EQ(mkdir(odd.c_str(), 0755), 0);
  const std::string copy = odd + "/Tarnovelite.vst3";
  // The bundle's files with their modes, and its links as links.
  std::error_code copied;
  std::filesystem::copy(TARNO_PRODUCT_BUNDLE, copy,
                        std::filesystem::copy_options::recursive | std::filesystem::copy_options::copy_symlinks,
                        copied);
  ASSERT_FALSE(copied) << "cannot copy " << TARNO_PRODUCT_BUNDLE << " to " << copy << ": " << copied.message();
  ASSERT_NO_FATAL_FAILURE(openBundle(copy));
  click(525, 15);
  const TopWindow settings = waitNewWindow({});
  ASSERT_NE(settings.id, 0u) << "the settings did not open";
  clickIn(settings, kGuideX, kGuideY);
  EXPECT_EQ(harness->waitFor("the opener to be called", [&] { return !opener.calls().empty(); }), "");
  const auto calls = opener.calls();
  ASSERT_EQ(calls.size(), 1u) << "nothing was started";
  char real[PATH_MAX];
  ASSERT_NE(realpath(opener.folder.c_str(), real), nullptr);
  EXPECT_EQ(calls[0], (std::vector<std::string>{"xdg-open", "file://" + tarnotest::urlPath(real) +
                                                                 "/Plug%FFins/Tarnovelite.vst3/Contents/Resources/"
                                                                 "guide/index.html"}));
}

// Without the desktop's browser opener (no xdg-open on PATH), the User guide and the
// update check each say which package to install and give the page's address.
TEST_F(StoreMessages, WithoutABrowserOpenerTheGuideAndTheUpdateCheckSayWhatToInstall) {
  presetuitest::FakeChooser nothing(std::vector<std::string>{});
  const tarnotest::Variable path("PATH", nothing.folder);  // no system folder: no xdg-open anywhere
  ASSERT_NO_FATAL_FAILURE(openBundle());
  click(525, 15);
  const TopWindow settings = waitNewWindow({});
  ASSERT_NE(settings.id, 0u) << "the settings did not open";
  char real[PATH_MAX];
  ASSERT_NE(realpath(TARNO_PRODUCT_BUNDLE, real), nullptr);
  const std::string resources = "file://" + std::string(real) + "/Contents/Resources/";
  const std::string missing =
      "No web browser opener found: the program 'xdg-open' could not be started. Please install the package "
      "'xdg-utils'. The page is ";
  const struct {
    int x, y;
    const char* page;
    const char* what;
  } buttons[] = {{kGuideX, kGuideY, "guide/index.html", "user guide without xdg-open"},
                 {kGuideX, kUpdateY, "guide/release-notes.html", "update check without xdg-open"}};
  for (const auto& b : buttons) {
    clickIn(settings, b.x, b.y);
    expectMessage(waitNewWindow({settings}), "Web page", missing + resources + b.page, true, b.what);
  }
}
