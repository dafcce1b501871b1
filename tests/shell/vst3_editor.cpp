// The VST 3 editor view in the host's window, in process over the adapter's fixture:
// the view's answers before it is attached (platform type, sizes at the UI scale,
// content scale, the wheel), and, on a private Xvfb through the host library's editor
// harness, the attached editor: its window inside the host's, what it shows, clicks,
// drags and keys reaching the views of the description, a popup placed on the screen
// below its view and closed by an outside click or a move of the host's window, a host
// resize laid out, a fresh tree after removed and attached, text typed into a text
// view whose copy a second X client pastes, and no editor without a run loop.
// GoogleTest before the X11 headers: they define plain-word macros.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <stdlib.h>

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>


#include "Audio/VST/Adapter/CAudioWrapperVST3.h"
#include "Audio/VST/Adapter/CAudioWrapperVST3Editor.h"
#include "Core/System/CAppData.h"
#include "Platform/X11/CClipboardX11.h"
#include "Platform/X11/CPlatformWindowX11.h"
#include "UI/Text/CTextView.h"
#include "UI/Text/CTextWrapper.h"
#include "UI/Views/CView.h"
#include "UI/Windows/CWindowRenderer.h"
#include "UI/Windows/CWindowSharedData.h"
#include "WrapperTestSupport.h"
#include "core/CoreTestSupport.h"
#include "support/Environment.h"
#include "support/XvfbServer.h"
#include "tools/host_editor/CEditorHost.h"
#include "window/InputTestSupport.h"

namespace {

using namespace Steinberg;
using bvk::host::CEditorHost;
using inputtest::inputLog;
using inputtest::inputTexts;

CAudioWrapperVST3Editor* editorOf(IPlugView* view) {
  return static_cast<CAudioWrapperVST3Editor*>(static_cast<Vst::EditorView*>(view));
}

void registerEditorClasses() {
  static bool done = false;
  if (done) return;
  done = true;
  bvk::CError* err = bvk::CApplication::registerFactoryTable(inputtest::inputTestTable());
  EXPECT_EQ(err, nullptr);
  bvk::CError::destroy(err);
}

class Vst3Editor : public ::testing::Test {
 protected:
  std::unique_ptr<shelltest::Framework> framework;
  CAudioWrapperVST3* plugin = nullptr;

  // The framework and an initialised instance, after the project's attributes.
  void makePlugin(std::vector<std::pair<const char*, const char*>> project = {}, const char* uiScale = nullptr) {
    framework.reset(new shelltest::Framework("Vst3.xml"));
    registerEditorClasses();
    for (const auto& a : project) framework->setProject(a.first, a.second);
    if (uiScale) bvk::setAppDataString(bvk::appDataLocal, bvk::CString("ui-scale"), bvk::CString(uiScale), nullptr);
    plugin = static_cast<CAudioWrapperVST3*>(static_cast<Vst::IAudioProcessor*>(CAudioWrapperVST3::createInstance(nullptr)));
    ASSERT_NE(plugin, nullptr);
    ASSERT_EQ(plugin->initialize(nullptr), kResultOk);
  }
  void TearDown() override {
    if (plugin) {
      plugin->terminate();
      EXPECT_EQ(plugin->release(), 0u);
    }
    framework.reset();
  }
};

TEST_F(Vst3Editor, AnswersBeforeItIsAttached) {
  makePlugin({{"min-window-width", "400"}, {"min-window-height", "300"}}, "1.5");
  EXPECT_EQ(plugin->createView("other"), nullptr);
  EXPECT_EQ(plugin->createView(nullptr), nullptr);
  IPlugView* view = plugin->createView(Vst::ViewType::kEditor);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->isPlatformTypeSupported(kPlatformTypeX11EmbedWindowID), kResultTrue);
  EXPECT_EQ(view->isPlatformTypeSupported("NSView"), kResultFalse);
  EXPECT_EQ(view->isPlatformTypeSupported(kPlatformTypeHWND), kResultFalse);
  // The size: the window-size parameter (570 x 284) at the UI scale, at least the
  // minimum (300 x 1.5 = 450 high).
  ViewRect size;
  ASSERT_EQ(view->getSize(&size), kResultOk);
  EXPECT_EQ(size.right - size.left, 855);
  EXPECT_EQ(size.bottom - size.top, 450);
  // A minimum of 400 x 300 at UI scale 1.5.
  ViewRect r(10, 10, 500, 800);
  EXPECT_EQ(view->checkSizeConstraint(&r), kResultTrue);
  EXPECT_EQ(r.left, 10);
  EXPECT_EQ(r.top, 10);
  EXPECT_EQ(r.right, 610);
  EXPECT_EQ(r.bottom, 800);
  // The content scale is the plug-in's own setting.
  IPlugViewContentScaleSupport* scale = nullptr;
  ASSERT_EQ(view->queryInterface(IPlugViewContentScaleSupport::iid, reinterpret_cast<void**>(&scale)), kResultOk);
  EXPECT_EQ(scale->setContentScaleFactor(2.0f), kResultFalse);
  scale->release();
  EXPECT_EQ(editorOf(view)->getUIScale(), 1.5);
  // The wheel before attached: true, nothing else.
  EXPECT_EQ(view->onWheel(-1.0f), kResultTrue);
  EXPECT_EQ(view->canResize(), kResultFalse);
  view->release();
}

TEST_F(Vst3Editor, WithoutAMinimumTheSizeConstraintChangesNothing) {
  makePlugin();
  IPlugView* view = plugin->createView(Vst::ViewType::kEditor);
  ASSERT_NE(view, nullptr);
  ViewRect r(10, 10, 50, 80);
  EXPECT_EQ(view->checkSizeConstraint(&r), kResultFalse);
  EXPECT_EQ(r.right, 50);
  EXPECT_EQ(r.bottom, 80);
  view->release();
}

// ---- attached on Xvfb -------------------------------------------------------------------------

class AttachedEditor : public Vst3Editor {
 protected:
  tarnotest::XvfbServer server;
  std::optional<tarnotest::Variable> display;  // the server's, for the test's life
  std::unique_ptr<CEditorHost> editor;
  CAudioWrapperVST3Editor* view = nullptr;

  void SetUp() override {
    if (!tarnotest::XvfbServer::isAvailable()) GTEST_SKIP() << "Xvfb is not installed";
    ASSERT_TRUE(server.start(800, 600)) << server.failure();
    // The plug-in's windows open on the display of the environment, as in a host.
    display.emplace("DISPLAY", server.display());
    makePlugin();
    inputLog().clear();
    IPlugView* v = plugin->createView(Vst::ViewType::kEditor);
    ASSERT_NE(v, nullptr);
    view = editorOf(v);
    coretest::LogCapture log;
    bvk::CError* err = CEditorHost::open(v, server.display().c_str(), editor);
    std::string lines;
    for (const std::string& line : log.lines) lines += line + "\n";
    ASSERT_EQ(err, nullptr) << coretest::str(bvk::CError::toString(err)) << lines;
    // The first frames.
    editor->runFor(0.3);
  }
  void TearDown() override {
    editor.reset();
    Vst3Editor::TearDown();
  }
  // The record heard, waited for as long as the test's wait limit allows.
  ::testing::AssertionResult waitFor(const std::string& record) {
    const std::string waited = editor->waitFor("the input record " + record, [&] {
      const auto texts = inputTexts();
      return std::find(texts.begin(), texts.end(), record) != texts.end();
    });
    if (waited.empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << waited;
  }
  const inputtest::InputRecord* last(const char* event) {
    for (auto it = inputLog().rbegin(); it != inputLog().rend(); ++it)
      if (it->event == event) return &*it;
    return nullptr;
  }
  uint32_t rgbAt(const std::vector<uint8_t>& rgba, int width, int x, int y) {
    const uint8_t* p = rgba.data() + (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4u;
    return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
  }
};

TEST_F(AttachedEditor, ShowsTheDescriptionInAChildOfTheHostsWindow) {
  ASSERT_NE(view->getUIRoot(), nullptr);
  ASSERT_NE(view->getWindow(), nullptr);
  const unsigned long child = editor->editorWindow();
  ASSERT_NE(child, 0u);
  // The plug-in watches its X connection and drives its main loop on the host's loop.
  EXPECT_GE(editor->handlerCount(), 2);
  EXPECT_TRUE(plugin->isHostLoopAttached());
  std::vector<uint8_t> rgba;
  int w = 0, h = 0;
  ASSERT_TRUE(editor->capture(rgba, w, h));
  ASSERT_EQ(w, 570);  // the host's window has the view's size; the description is 300 x 200
  EXPECT_EQ(rgbAt(rgba, w, 5, 5), 0x203040u);
  EXPECT_EQ(rgbAt(rgba, w, 60, 50), 0xC04020u);
  EXPECT_EQ(rgbAt(rgba, w, 200, 50), 0x2080C0u);
}

TEST_F(AttachedEditor, ClicksDragsAndKeysReachTheViews) {
  editor->click(50, 40);
  ASSERT_TRUE(waitFor("pad:mouse-release"));
  EXPECT_EQ(inputTexts("mouse-press"), (std::vector<std::string>{"pad:mouse-press"}));
  EXPECT_EQ(inputTexts("focus"), (std::vector<std::string>{"pad:focus"}));
  const inputtest::InputRecord* press = last("mouse-press");
  ASSERT_NE(press, nullptr);
  EXPECT_EQ(press->doubleParam("x"), 30.0);
  EXPECT_EQ(press->doubleParam("y"), 20.0);

  // Keys go to the focus view, with the editing commands made of Control.
  struct Case {
    const char* key;
    uint32_t modifiers;
    int32_t code;
  } cases[] = {
      {"Return", 0, 0xE006},
      {"KP_Enter", 0, 0xE006},
      {"z", CEditorHost::modControl, 0xE018},
      {"z", CEditorHost::modControl | CEditorHost::modShift, 0xE019},
      {"Insert", CEditorHost::modShift, 0xE017},
      {"k", 0, 'k'},
  };
  Display* dpy = static_cast<Display*>(editor->display());
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(dpy, &focus, &revert);
  EXPECT_EQ(focus, editor->editorWindow());
  for (const Case& c : cases) {
    inputLog().clear();
    ASSERT_TRUE(editor->key(c.key, c.modifiers)) << c.key;
    ASSERT_TRUE(waitFor("pad:key-press")) << c.key << " " << ::testing::PrintToString(inputTexts());
    EXPECT_EQ(last("key-press")->intParam("keycode"), c.code) << c.key;
  }
  // Control-Q sends nothing.
  inputLog().clear();
  editor->key("q", CEditorHost::modControl);
  editor->key("k", 0);
  ASSERT_TRUE(waitFor("pad:key-press"));
  EXPECT_EQ(last("key-press")->intParam("keycode"), 'k');
  EXPECT_EQ(inputTexts("key-press").size(), 1u);

  // A drag of the intercepting knob stays with it beyond its edge.
  inputLog().clear();
  editor->drag(200, 50, 290, 150, 6);
  ASSERT_TRUE(waitFor("knob:mouse-release"));
  EXPECT_EQ(inputTexts("mouse-press"), (std::vector<std::string>{"knob:mouse-press"}));
  const inputtest::InputRecord* move = last("mouse-move");
  ASSERT_NE(move, nullptr);
  EXPECT_EQ(move->view, "knob");
  EXPECT_EQ(move->doubleParam("x"), 130.0);
  EXPECT_EQ(move->doubleParam("y"), 130.0);
  EXPECT_EQ(move->intParam("button"), 'L');

  // The wheel over the pad.
  inputLog().clear();
  editor->wheel(50, 40, -1);
  ASSERT_TRUE(waitFor("pad:mouse-wheel"));
  EXPECT_EQ(last("mouse-wheel")->intParam("delta"), -1);
}

TEST_F(AttachedEditor, APopupOpensBelowItsViewAndClosesOnAClickOutsideOrWhenTheHostsWindowMoves) {
  bvk::CObject* root = view->getUIRoot();
  ASSERT_NE(root, nullptr);
  auto* shared = dynamic_cast<bvk::CWindowSharedData*>(root->findObject(bvk::CString("ui.window-shared-data")));
  bvk::CObject* pad = root->findObject(bvk::CString("ui.main-window.pad"));
  ASSERT_TRUE(shared && pad);
  Display* dpy = static_cast<Display*>(editor->display());
  editor->moveWindow(100, 50);
  editor->runFor(0.1);
  auto openPopup = [&]() -> bvk::CWindowRenderer* {
    bvk::CAttrMap p;
    p.findOrAdd("popup-tag")->setText(bvk::CString("test-popup"));
    bvk::CError* err = pad->runEvent(bvk::CString("popup-toggle"), p);
    EXPECT_EQ(err, nullptr) << coretest::str(bvk::CError::toString(err));
    bvk::CError::destroy(err);
    EXPECT_EQ(editor->waitFor("the popup's window",
                              [&] { return shared->getPopupWindow() && shared->getPopupWindow()->nativeOpen; }),
              "");
    return shared->getPopupWindow();
  };
  bvk::CWindowRenderer* popup = openPopup();
  ASSERT_NE(popup, nullptr);
  ASSERT_NE(popup->platformWindow.get(), nullptr);
  // Below the pad (20, 20, 100 x 60 in the editor) of the editor at (100, 50) on the
  // screen: an override-redirect window at (120, 130).
  const Window x = static_cast<Window>(bvk::CPlatformWindowSystemX11::getXWindow(popup->platformWindow.get()));
  ASSERT_NE(x, 0u);
  XWindowAttributes attrs;
  Window child = 0;
  int sx = 0, sy = 0;
  EXPECT_EQ(editor->waitFor("the popup's window shown below the pad", [&] {
    XTranslateCoordinates(dpy, x, DefaultRootWindow(dpy), 0, 0, &sx, &sy, &child);
    return XGetWindowAttributes(dpy, x, &attrs) && attrs.map_state == IsViewable && sx == 120 && sy == 130;
  }), "");
  ASSERT_TRUE(XGetWindowAttributes(dpy, x, &attrs));
  EXPECT_TRUE(attrs.override_redirect);
  EXPECT_EQ(attrs.map_state, IsViewable);
  EXPECT_EQ(sx, 120);
  EXPECT_EQ(sy, 130);
  EXPECT_EQ(attrs.width, 80);
  EXPECT_EQ(attrs.height, 40);
  // A click in the editor outside the popup closes it.
  editor->click(250, 150);
  EXPECT_EQ(editor->waitFor("the popup to close", [&] { return shared->getPopupWindow() == nullptr; }), "");
  EXPECT_EQ(editor->waitFor("the popup's object to go", [&] {
    return root->findObject(bvk::CString("ui.main-window.pad.popup-1")) == nullptr;
  }), "");
  // Opened again, it closes when the host's window moves.
  popup = openPopup();
  ASSERT_NE(popup, nullptr);
  editor->runFor(0.1);
  ASSERT_NE(shared->getPopupWindow(), nullptr);
  editor->moveWindow(160, 90);
  EXPECT_EQ(editor->waitFor("the popup to close", [&] { return shared->getPopupWindow() == nullptr; }), "");
}

TEST_F(AttachedEditor, RemovedAndAttachedAgainBuildsAFreshTree) {
  bvk::CObject* first = view->getUIRoot();
  ASSERT_NE(first, nullptr);
  ASSERT_EQ(first->setAttrInt(bvk::CString("test-mark"), 1, true), nullptr);
  ASSERT_EQ(editor->detach(), nullptr);
  EXPECT_EQ(view->getUIRoot(), nullptr);
  EXPECT_EQ(view->getWindow(), nullptr);
  EXPECT_EQ(editor->editorWindow(), 0u);
  editor->runFor(0.05);
  ASSERT_EQ(editor->attach(), nullptr);
  ASSERT_NE(view->getUIRoot(), nullptr);
  EXPECT_EQ(view->getUIRoot()->findAttr("test-mark"), nullptr);
  ASSERT_NE(view->getWindow(), nullptr);
  EXPECT_NE(editor->editorWindow(), 0u);
  // A second attached while attached is refused.
  EXPECT_EQ(view->attached(reinterpret_cast<void*>(editor->parentWindow()), kPlatformTypeX11EmbedWindowID),
            kResultFalse);
  editor->runFor(0.2);
  editor->click(50, 40);
  EXPECT_TRUE(waitFor("pad:mouse-release"));
}

// A host that gives every editor window a frame with a run loop of its own: once the
// first editor is closed with its frame, the next one lives on its own frame's loop.
TEST_F(AttachedEditor, TheNextEditorRunsOnTheRunLoopOfItsOwnFrame) {
  editor.reset();
  IPlugView* v = plugin->createView(Vst::ViewType::kEditor);
  ASSERT_NE(v, nullptr);
  view = editorOf(v);
  ASSERT_EQ(CEditorHost::open(v, server.display().c_str(), editor), nullptr);
  EXPECT_EQ(editor->waitFor("the editor's descriptors and timers on its frame's loop",
                            [&] { return editor->handlerCount() >= 2 && editor->timerCount() >= 1; }),
            "");
  EXPECT_GE(editor->handlerCount(), 2);
  EXPECT_GE(editor->timerCount(), 1);
  editor->click(50, 40);
  EXPECT_TRUE(waitFor("pad:mouse-release"));
}

TEST_F(AttachedEditor, AHostResizeIsLaidOut) {
  ASSERT_EQ(editor->resize(400, 260), nullptr);
  Display* dpy = static_cast<Display*>(editor->display());
  auto childSize = [&](int& w, int& h) {
    XWindowAttributes attrs;
    if (!XGetWindowAttributes(dpy, editor->editorWindow(), &attrs)) return false;
    w = attrs.width;
    h = attrs.height;
    return true;
  };
  int w = 0, h = 0;
  EXPECT_EQ(editor->waitFor("the editor's window at 400 x 260", [&] { return childSize(w, h) && w == 400 && h == 260; }),
            "")
      << w << " x " << h;
  bvk::CView* root = dynamic_cast<bvk::CView*>(view->getUIRoot()->findObject(bvk::CString("ui.main-window")));
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->area->totalRect().width, 400.0);
  EXPECT_EQ(root->area->totalRect().height, 260.0);
}

// A second X client that pastes the CLIPBOARD selection as UTF-8 text.
bool pasteAsSecondClient(const std::string& display, std::string& text) {
  Display* dpy = XOpenDisplay(display.c_str());
  if (!dpy) return false;
  const Window win = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 1, 1, 0, 0, 0);
  const Atom clipboard = XInternAtom(dpy, "CLIPBOARD", False);
  const Atom prop = XInternAtom(dpy, "PASTED", False);
  XConvertSelection(dpy, clipboard, XInternAtom(dpy, "UTF8_STRING", False), prop, win, CurrentTime);
  XFlush(dpy);
  bool got = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (!got && std::chrono::steady_clock::now() < deadline) {
    while (XPending(dpy) > 0) {
      XEvent ev;
      XNextEvent(dpy, &ev);
      if (ev.type != SelectionNotify || ev.xselection.requestor != win) continue;
      got = true;
      if (ev.xselection.property == None) break;
      Atom actual;
      int format;
      unsigned long items, after;
      unsigned char* bytes = nullptr;
      if (XGetWindowProperty(dpy, win, prop, 0, 1 << 20, True, AnyPropertyType, &actual, &format, &items, &after,
                             &bytes) == Success) {
        text.assign(reinterpret_cast<const char*>(bytes), items);
        if (bytes) XFree(bytes);
      }
      break;
    }
    pollfd fd{ConnectionNumber(dpy), POLLIN, 0};
    ::poll(&fd, 1, 50);
  }
  XCloseDisplay(dpy);
  return got;
}

TEST_F(AttachedEditor, TextTypedIntoAFocusedTextViewArrivesAndItsCopyReachesAnotherClient) {
  bvk::CClipboardX11* clipboard = bvk::CClipboardX11::open(server.display().c_str());
  ASSERT_NE(clipboard, nullptr);
  bvk::CClipboard* before = bvk::CClipboard::setCurrent(clipboard);
  auto* field = dynamic_cast<bvk::CTextView*>(view->getUIRoot()->findObject(bvk::CString("ui.main-window.field")));
  ASSERT_NE(field, nullptr);
  auto text = [&] {
    field->wrapper->updateLayout();
    return coretest::str(field->wrapper->paragraphAt(0).text);
  };
  editor->click(60, 125);
  EXPECT_EQ(editor->waitFor("the field's focus", [&] { return field->hasFocus != 0; }), "");
  // A doubled letter typed quickly stays doubled (only a held key's repeats are dropped).
  for (const char* k : {"h", "i", "space", "t", "o", "o", "p"}) ASSERT_TRUE(editor->key(k, 0)) << k;
  EXPECT_EQ(editor->waitFor("the text typed", [&] { return text() == "hi toop"; }), "") << text();
  // Select all and copy with Control; a second client pastes the text.
  ASSERT_TRUE(editor->key("a", CEditorHost::modControl));
  ASSERT_TRUE(editor->key("c", CEditorHost::modControl));
  EXPECT_EQ(editor->waitFor("the copy to own the clipboard", [&] { return clipboard->ownsSelection(); }), "");
  EXPECT_TRUE(clipboard->ownsSelection());
  std::string pasted;
  EXPECT_TRUE(pasteAsSecondClient(server.display(), pasted));
  EXPECT_EQ(pasted, "hi toop");
  bvk::CClipboard::setCurrent(before);
  delete clipboard;
}

TEST(EditorViewRunLoop, AHostWithoutARunLoopGetsNoEditor) {
  if (!tarnotest::XvfbServer::isAvailable()) GTEST_SKIP() << "Xvfb is not installed";
  tarnotest::XvfbServer server;
  ASSERT_TRUE(server.start(400, 300)) << server.failure();
  const tarnotest::Variable display("DISPLAY", server.display());
  shelltest::Framework framework("Vst3.xml");
  registerEditorClasses();
  auto* plugin = static_cast<CAudioWrapperVST3*>(static_cast<Vst::IAudioProcessor*>(CAudioWrapperVST3::createInstance(nullptr)));
  ASSERT_EQ(plugin->initialize(nullptr), kResultOk);
  IPlugView* view = plugin->createView(Vst::ViewType::kEditor);
  ASSERT_NE(view, nullptr);
  Display* dpy = XOpenDisplay(server.display().c_str());
  ASSERT_NE(dpy, nullptr);
  const Window parent = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 300, 200, 0, 0, 0);
  XSync(dpy, False);
  coretest::LogCapture log;
  EXPECT_EQ(view->attached(reinterpret_cast<void*>(parent), kPlatformTypeX11EmbedWindowID), kResultFalse);
  bool said = false;
  for (const std::string& line : log.lines) said = said || line.find("run loop") != std::string::npos;
  EXPECT_TRUE(said);
  EXPECT_EQ(editorOf(view)->getUIRoot(), nullptr);
  view->release();
  XCloseDisplay(dpy);
  plugin->terminate();
  EXPECT_EQ(plugin->release(), 0u);
}

}  // namespace
