// The product's bundle as a host runs it, its editor in the host library's editor harness
// on a private Xvfb: the editor shows the whole main window, closes, and opens again with
// the same picture, three times over, and nothing of it writes to the standard error
// (the bundle's own log has no sink of its own there: what it reports reaches the host
// only that way, as do the X library's and the sanitizers' reports). And host automation
// through the plug-in's edit controller turns every knob of the main window on screen;
// and the harness reads an X image's pixels as the X library does.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Audio/Link/CParamInterfaceUni.h"
#include "Audio/Plugin/CAudioWrapper.h"
#include "Core/Objects/CObjectRootContext.h"
#include "Platform/CMainLoop.h"
#include "Platform/CPlatformWindowOffscreen.h"
#include "ProductEditorSupport.h"
#include "ProductTestSupport.h"
#include "UI/Layout/CViewArea.h"
#include "UI/Views/CView.h"
#include "support/Environment.h"
#include "support/ScreenTestSupport.h"
#include "support/TestFolder.h"
#include "support/XvfbServer.h"
#include "tools/host_editor/CEditorHost.h"
#include "tools/host/CPluginInstance.h"
#include "tools/host/CVst3Host.h"
#include "tools/host/CWrapperHost.h"
// Last: the X library's macros (None, Bool) stay out of the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using bvk::CError;
using bvk::CObject;
using bvk::CString;
using bvk::host::CEditorHost;
using bvk::host::CPluginInstance;

// Settings stores below a fresh folder for the whole program (the bundle's own copy of
// the framework sets itself up and reads them).
producttest::ProductEnvironment* const hostEnv = producttest::environment();

// The largest difference of one channel between two pictures of one size.
int largestDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  if (a.size() != b.size()) return 256;
  int d = 0;
  for (size_t i = 0; i < a.size(); ++i) d = std::max(d, std::abs(static_cast<int>(a[i]) - static_cast<int>(b[i])));
  return d;
}

class EditorHost : public producteditor::HostWindowTest {};

// The editor's window drawn and at rest: many colours, the same for ten looks in a row
// (a freshly opened editor's controls light up once its link to the audio side is up);
// the picture then, as long as one wait may take.
std::vector<uint8_t> atRest(CEditorHost& editor) {
  std::vector<uint8_t> rgba, last;
  int same = 0;
  const std::string waited = editor.waitFor("the editor drawn and at rest", [&] {
    int w = 0, h = 0;
    if (editor.editorWindow() == 0 || !editor.capture(rgba, w, h) || tarnotest::colourCount(rgba) <= 50u) return false;
    same = rgba == last ? same + 1 : 0;
    last = rgba;
    return same >= 10;
  });
  EXPECT_EQ(waited, "");
  return rgba;
}

TEST_F(EditorHost, TheBundlesEditorOpensClosesAndOpensAgainWithoutErrorOutput) {
  (void)hostEnv;

  tarnotest::StderrCapture capture;
  ASSERT_TRUE(capture.active());
  std::vector<std::string> failures;
  {
    std::unique_ptr<CPluginInstance> plugin;
    ASSERT_NO_FATAL_FAILURE(producteditor::openActiveBundle(TARNO_PRODUCT_BUNDLE, plugin));
    std::vector<uint8_t> first;
    for (int round = 0; round < 3; ++round) {
      SCOPED_TRACE(round);
      std::unique_ptr<CEditorHost> editor;
      EDITOR_ASSERT_OK(plugin->openEditor(server.display().c_str(), editor));
      EXPECT_EQ(editor->width(), 570);
      EXPECT_EQ(editor->height(), 284);
      atRest(*editor);
      EXPECT_NE(editor->editorWindow(), 0u);
      EXPECT_GT(editor->timerCount(), 0);
      std::vector<uint8_t> rgba;
      int w = 0, h = 0;
      ASSERT_TRUE(editor->capture(rgba, w, h));
      ASSERT_EQ(w, 570);
      ASSERT_EQ(h, 284);
      EXPECT_GT(tarnotest::colourCount(rgba), 50u);
      if (round == 0)
        first = rgba;
      else
        // (Colour tables computed at the first opening, taken from the palette's cache at
        // the next, may differ by one.)
        EXPECT_LE(largestDifference(rgba, first), 1) << "the reopened editor draws another picture";
      editor.reset();
    }
    plugin->deactivate();
    plugin.reset();
  }
  capture.restore();
  const std::string written = capture.text();
  EXPECT_TRUE(written.empty()) << "standard error:\n" << written;
}

// The knobs of the main window: the cell below "ui.main-window.body" and the host
// parameter.
const struct HostKnob {
  const char* path;
  const char* host;
} hostKnobs[] = {{"dynamics.row1.drive", "Drive"},    {"dynamics.row1.attack", "Attack"},
                 {"dynamics.row1.release", "Release"}, {"dynamics.row2.mix", "DryMix"},
                 {"dynamics.row2.output", "Output"},   {"key.filter-knobs.freq", "SCFreq"},
                 {"key.filter-knobs.gain", "SCGain"},  {"key.filter-knobs.bw", "SCBW"},
                 {"key.keygain-row.keygain", "KeyGain"}};

struct HostRect {
  int x = 0, y = 0, width = 0, height = 0;
};

// Where the knobs lie in the main window at scale 1: the product's description laid out
// in process over the wrapper, in the off-screen window system.
void layOutKnobs(std::vector<HostRect>& rects) {
  bvk::CMainLoopPump pump;
  ASSERT_TRUE(pump.attach());
  bvk::CPlatformWindowSystemOffscreen system;
  system.followClock(&pump);
  bvk::CPlatformWindowSystem* previous = bvk::CPlatformWindowSystem::setCurrent(&system);
  std::unique_ptr<bvk::host::CWrapperInstance> plugin;
  CError* err = bvk::host::openWrapperPlugin(plugin);
  CObject* audioRoot = plugin ? plugin->wrapper().root : nullptr;
  CObject* root = new CObject();
  root->initAsRoot(new bvk::CObjectRootContext());
  if (!err) err = root->setAttrPointer(CString("BaseConnectorRootPtr"), &audioRoot, true);
  if (!err) err = root->setAttrDouble(CString("VisualScale"), 1.0, true);
  if (!err) err = root->loadXMLData(CString("UserInterface.xml"), true);
  pump.runPending();
  for (const HostKnob& k : hostKnobs) {
    auto* view = dynamic_cast<bvk::CView*>(
        root->findObject(CString((std::string("ui.main-window.body.") + k.path + ".well.knob-base").c_str())));
    HostRect r;
    if (view && view->area) {
      const bvk::CRect& t = view->area->totalRect();
      r = {static_cast<int>(t.x), static_cast<int>(t.y), static_cast<int>(t.width), static_cast<int>(t.height)};
    }
    rects.push_back(r);
  }
  CObject::destroyTree(root);
  pump.runPending();
  plugin.reset();
  pump.runPending();
  bvk::CPlatformWindowSystem::setCurrent(previous);
  pump.detach();
  const std::string e = producteditor::errorText(err);
  ASSERT_TRUE(e.empty()) << e;
}

// A rectangle of the host's window (RGB, rows top to bottom).
std::vector<uint8_t> hostPixels(CEditorHost& editor, const HostRect& r) {
  std::vector<uint8_t> rgba, out;
  int w = 0, h = 0;
  if (!editor.capture(rgba, w, h)) return out;
  for (int y = std::max(0, r.y); y < std::min(h, r.y + r.height); ++y)
    for (int x = std::max(0, r.x); x < std::min(w, r.x + r.width); ++x)
      for (int c = 0; c < 3; ++c) out.push_back(rgba[(static_cast<size_t>(y) * w + x) * 4 + c]);
  return out;
}

TEST_F(EditorHost, HostAutomationThroughTheControllerTurnsEveryKnobOnScreen) {
  std::vector<HostRect> rects;
  layOutKnobs(rects);
  ASSERT_EQ(rects.size(), sizeof hostKnobs / sizeof hostKnobs[0]);
  std::unique_ptr<CPluginInstance> plugin;
  ASSERT_NO_FATAL_FAILURE(producteditor::openActiveBundle(TARNO_PRODUCT_BUNDLE, plugin));
  std::vector<float> silence[2] = {std::vector<float>(256, 0.0f), std::vector<float>(256, 0.0f)};
  std::vector<float> out[2] = {std::vector<float>(256, 0.0f), std::vector<float>(256, 0.0f)};
  // A host block of silence: it carries the parameter changes to the processor.
  auto block = [&]() -> std::string {
    const void* in[2] = {silence[0].data(), silence[1].data()};
    void* o[2] = {out[0].data(), out[1].data()};
    bvk::host::CProcessBlock b;
    b.frames = 256;
    b.input = in;
    b.output = o;
    return producteditor::errorText(plugin->process(b));
  };
  {
    std::unique_ptr<CEditorHost> editor;
    EDITOR_ASSERT_OK(plugin->openEditor(server.display().c_str(), editor));
    atRest(*editor);
    for (size_t i = 0; i < rects.size(); ++i) {
      const HostKnob& k = hostKnobs[i];
      SCOPED_TRACE(k.path);
      ASSERT_GT(rects[i].width, 0);
      uint32_t id = 0;
      ASSERT_TRUE(plugin->findParam(k.host, id));
      const std::vector<uint8_t> before = hostPixels(*editor, rects[i]);
      ASSERT_FALSE(before.empty());
      const double value = plugin->paramValue(id);
      EDITOR_ASSERT_OK(plugin->setParam(id, value < 0.5 ? value + 0.3 : value - 0.3));
      ASSERT_EQ(block(), "");
      EXPECT_EQ(editor->waitFor("the knob to turn", [&] { return hostPixels(*editor, rects[i]) != before; }), "");
      // Back where it was: the knob shows its first picture again.
      EDITOR_ASSERT_OK(plugin->setParam(id, value));
      ASSERT_EQ(block(), "");
      EXPECT_EQ(editor->waitFor("the knob to turn back", [&] { return hostPixels(*editor, rects[i]) == before; }), "");
    }
  }
  plugin->deactivate();
  plugin.reset();
}

// The settings window's "User guide" and "Check for Tarnovelite update" open the user
// guide and the release notes that ship in the bundle itself, as file:// URLs of the
// bundle's files handed to xdg-open (a fake one first on PATH writes down its argument).
TEST_F(EditorHost, TheSettingsWindowOpensTheGuideAndReleaseNotesOfTheBundle) {
  const tarnotest::TempFolder folder("tarno-guide-opener");
  ASSERT_TRUE(folder.ok());
  const std::string dir = folder.path();
  const std::string record = dir + "/opened";
  {
    std::ofstream script(dir + "/xdg-open");
    script << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << record << "'\n";
  }
  chmod((dir + "/xdg-open").c_str(), 0755);
  const tarnotest::Variable path("PATH", dir + ":" + tarnotest::currentPath());
  auto opened = [&]() {
    std::ifstream in(record);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  };

  std::unique_ptr<CPluginInstance> plugin;
  ASSERT_NO_FATAL_FAILURE(producteditor::openActiveBundle(TARNO_PRODUCT_BUNDLE, plugin));
  {
    std::unique_ptr<CEditorHost> editor;
    EDITOR_ASSERT_OK(plugin->openEditor(server.display().c_str(), editor));
    atRest(*editor);
    int ox = 0, oy = 0;
    editor->origin(ox, oy);
    editor->click(525, 15);  // the header's settings button
    ASSERT_EQ(editor->waitFor("the settings window", [&] { return !editor->topWindows().empty(); }), "");
    const CEditorHost::CTopWindow settings = editor->topWindows().back();
    ASSERT_EQ(settings.width, 300);
    // The buttons' places in the settings window.
    const struct {
      int x, y;
      const char* page;
    } buttons[] = {{75, 183, "index.html"}, {100, 211, "release-notes.html"}};
    char real[PATH_MAX];
    ASSERT_NE(realpath(TARNO_PRODUCT_BUNDLE, real), nullptr);
    std::vector<std::string> expected;
    for (const auto& b : buttons) {
      editor->click(settings.x + b.x - ox, settings.y + b.y - oy);
      expected.push_back(std::string("file://") + real + "/Contents/Resources/guide/" + b.page);
      EXPECT_EQ(editor->waitFor("the page opened", [&] { return opened().size() >= expected.size(); }), "") << b.page;
    }
    EXPECT_EQ(opened(), expected);
  }
  plugin->deactivate();
  plugin.reset();
}

// The captures read a 32-bit image a row at a time: each pixel as Xlib's own XGetPixel
// reads it, in either byte order, at depth 24 (the top byte ignored) and 32, with the
// channels where the masks put them and rows padded beyond their pixels; an image of
// 16 bits a pixel goes through Xlib pixel by pixel.
TEST(EditorHostPixels, TheRowReaderReadsEachPixelAsXlibDoes) {
  struct Case {
    const char* name;
    int bitsPerPixel, depth, byteOrder;
    unsigned long red, green, blue;
    int rowPad;
  };
  const Case cases[] = {
      {"depth 24, LSB first", 32, 24, LSBFirst, 0xff0000, 0x00ff00, 0x0000ff, 0},
      {"depth 24, MSB first", 32, 24, MSBFirst, 0xff0000, 0x00ff00, 0x0000ff, 0},
      {"depth 24, blue high, padded rows", 32, 24, LSBFirst, 0x0000ff, 0x00ff00, 0xff0000, 12},
      {"depth 32, red in the top byte", 32, 32, MSBFirst, 0xff000000, 0x00ff0000, 0x0000ff00, 4},
      {"depth 32, LSB first, padded rows", 32, 32, LSBFirst, 0x00ff0000, 0x0000ff00, 0x000000ff, 8},
      {"16 bits a pixel", 16, 16, LSBFirst, 0xf800, 0x07e0, 0x001f, 2},
  };
  uint32_t seed = 12345;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    constexpr int width = 13, height = 7;
    const int bytesPerLine = width * c.bitsPerPixel / 8 + c.rowPad;
    std::vector<char> data(static_cast<size_t>(bytesPerLine) * height);
    for (char& b : data) {
      seed = seed * 1664525u + 1013904223u;
      b = static_cast<char>(seed >> 24);
    }
    XImage image{};
    image.width = width;
    image.height = height;
    image.format = ZPixmap;
    image.data = data.data();
    image.byte_order = c.byteOrder;
    image.bitmap_unit = 32;
    image.bitmap_bit_order = MSBFirst;
    image.bitmap_pad = 32;
    image.depth = c.depth;
    image.bytes_per_line = bytesPerLine;
    image.bits_per_pixel = c.bitsPerPixel;
    image.red_mask = c.red;
    image.green_mask = c.green;
    image.blue_mask = c.blue;
    ASSERT_NE(XInitImage(&image), 0);
    std::vector<uint8_t> rgba;
    CEditorHost::imagePixels(&image, rgba);
    ASSERT_EQ(rgba.size(), static_cast<size_t>(width) * height * 4u);
    auto shiftOf = [](unsigned long mask) {
      int s = 0;
      for (; mask && !(mask & 1); mask >>= 1) ++s;
      return s;
    };
    int differing = 0;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        const unsigned long p = XGetPixel(&image, x, y);
        const uint8_t* o = rgba.data() + (static_cast<size_t>(y) * width + x) * 4u;
        const uint8_t want[4] = {static_cast<uint8_t>((p >> shiftOf(c.red)) & 255),
                                 static_cast<uint8_t>((p >> shiftOf(c.green)) & 255),
                                 static_cast<uint8_t>((p >> shiftOf(c.blue)) & 255), 255};
        if (std::memcmp(o, want, 4) != 0 && differing++ < 3)
          ADD_FAILURE() << "pixel (" << x << ", " << y << "): read " << int(o[0]) << " " << int(o[1]) << " "
                        << int(o[2]) << " " << int(o[3]) << ", Xlib " << int(want[0]) << " " << int(want[1]) << " "
                        << int(want[2]);
      }
    EXPECT_EQ(differing, 0);
  }
}

}  // namespace
