// Golden images of captions and a framed panel at scales 1 and 2: captions in the
// compiled DejaVu test fonts (regular, bold, the superscript size, an outlined one,
// inline images and right alignment) on a framed panel whose top edge opens for its
// bold title, drawn in one colour scheme of the dynamic palette and again after the
// palette's scheme parameter switched to another. The frame's pieces and the inline
// images are drawn here at the window's scale.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

#include "Audio/Link/CAudioInterfaceBase.h"
#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "ControlsTestSupport.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/System/CAppData.h"
#include "GoldenImage.h"
#include "Platform/CMainLoop.h"
#include "shell/LinkTestSupport.h"

namespace bvk {
extern const CResourceTableEntry controlsTestResources[];
}

using bvk::CImage;
using bvk::CImageLayer;
using bvk::CImageSet;
using bvk::CString;
using controlstest::Attrs;
using viewtest::placed;
using viewtest::TreeNode;

namespace {

// A layer of w x h pixels at a scale from a function giving each pixel's value and
// coverage (0..255); with bytes 1 only the coverage is kept.
CImageLayer* goldenLayer(int w, int h, double scale, int bytes, int mean,
                         const std::function<void(int, int, int&, int&)>& pixel) {
  std::vector<uint8_t> px(static_cast<size_t>(w) * h * bytes);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      int value = 255, alpha = 0;
      pixel(x, y, value, alpha);
      uint8_t* p = &px[(static_cast<size_t>(y) * w + x) * bytes];
      if (bytes == 1) {
        p[0] = static_cast<uint8_t>(alpha);
      } else {
        p[0] = static_cast<uint8_t>(value);
        p[1] = static_cast<uint8_t>(alpha);
      }
    }
  CImageLayer* layer = bvk::memNew<CImageLayer>();
  layer->setup(0, w, h, 0, 0, 0, 0, 0, bytes, mean, px.data(), bytes * 8, scale, 0.0);
  layer->setPixels(px.data(), bytes * 8);
  return layer;
}

CImage* goldenImage(CImageLayer* layer) {
  CImage* image = new CImage();
  image->layers.append(layer);
  return image;
}

double goldenClamp(double v) { return v < 0 ? 0 : v > 1 ? 1 : v; }

// The frame: rounded corners of radius 6 with a border line of 1 (times the scale),
// the inside drawn at palette entry 70 of the frame's colour, the line at 255.
CImageSet* goldenFrameSet(double s) {
  const int fill = 70;
  const int r = static_cast<int>(std::lround(6 * s));
  const double line = s;
  auto shade = [&](double weight, int& value) { value = static_cast<int>(std::lround(fill + (255 - fill) * weight)); };
  // A corner whose arc is centred on (cx, cy) in its own pixels.
  auto corner = [&](bool right, bool bottom, int mean) {
    return goldenLayer(r, r, s, 2, mean, [&](int x, int y, int& value, int& alpha) {
      const double dx = (x + 0.5) - (right ? 0 : r), dy = (y + 0.5) - (bottom ? 0 : r);
      const double d = std::sqrt(dx * dx + dy * dy);
      alpha = static_cast<int>(std::lround(255 * goldenClamp(r - d + 0.5)));
      shade(goldenClamp(d - (r - line) + 0.5), value);
    });
  };
  // An edge of thickness r whose line lies at its outer side.
  auto edge = [&](bool vertical, bool outerAtEnd) {
    const int w = vertical ? r : 1, h = vertical ? 1 : r;
    return goldenLayer(w, h, s, 2, fill, [&](int x, int y, int& value, int& alpha) {
      const int along = vertical ? x : y;
      const double fromOuter = outerAtEnd ? r - along - 0.5 : along + 0.5;
      alpha = 255;
      shade(goldenClamp(line - fromOuter + 0.5), value);
    });
  };
  CImageSet* set = bvk::memNew<CImageSet>();
  set->setImage(0, goldenImage(edge(false, true)));   // bottom
  set->setImage(1, goldenImage(edge(true, false)));   // left
  set->setImage(2, goldenImage(edge(true, true)));    // right
  set->setImage(3, goldenImage(edge(false, false)));  // top
  set->setImage(4, goldenImage(corner(false, true, fill)));
  set->setImage(5, goldenImage(corner(true, true, fill)));
  set->setImage(6, goldenImage(corner(false, false, fill)));
  set->setImage(7, goldenImage(corner(true, false, fill)));
  return set;
}

// A flat fill: image 5 gives palette entry 255.
CImageSet* goldenFlatSet() {
  CImageSet* set = bvk::memNew<CImageSet>();
  set->setImage(5, goldenImage(goldenLayer(1, 1, 1.0, 1, 255, [](int, int, int&, int& a) { a = 255; })));
  return set;
}

// Inline images: "Arrow" (a triangle pointing right, 7 x 9) and "Dot" (a disc of 6).
CImageSet* goldenInlineSet(double s) {
  const int aw = static_cast<int>(std::lround(7 * s)), ah = static_cast<int>(std::lround(9 * s));
  CImageSet* set = bvk::memNew<CImageSet>();
  set->setImage(0, goldenImage(goldenLayer(aw, ah, s, 1, 128, [&](int x, int y, int&, int& a) {
    // Inside when |y - h/2| <= (w - x) * (h / 2) / w, supersampled 4 x 4.
    int inside = 0;
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) {
        const double px = x + (i + 0.5) / 4, py = y + (j + 0.5) / 4;
        if (std::fabs(py - ah / 2.0) <= (aw - px) * (ah / 2.0) / aw) ++inside;
      }
    a = inside * 255 / 16;
  })));
  const int dd = static_cast<int>(std::lround(6 * s));
  set->setImage(1, goldenImage(goldenLayer(dd, dd, s, 1, 128, [&](int x, int y, int&, int& a) {
    const double dx = x + 0.5 - dd / 2.0, dy = y + 0.5 - dd / 2.0;
    a = static_cast<int>(std::lround(255 * goldenClamp(dd / 2.0 - std::sqrt(dx * dx + dy * dy) + 0.5)));
  })));
  set->names.insert(CString("Arrow"), bvk::CImageSetRange{0, 0});
  set->names.insert(CString("Dot"), bvk::CImageSetRange{1, 0});
  return set;
}

// A colour scheme as the palette parameter holds it: version 1, then one record per
// colour in name order (brightness, contrast, opacity and three tones), ended by the
// empty name.
struct GoldenScheme {
  const char* name;
  std::vector<std::pair<const char*, uint32_t>> tones;  // in name order

  std::vector<uint8_t> blob() const {
    std::vector<uint8_t> b;
    auto u32 = [&](uint32_t v) {
      for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    auto f64 = [&](double v) {
      uint64_t bits = 0;
      std::memcpy(&bits, &v, 8);
      for (int i = 0; i < 8; ++i) b.push_back(static_cast<uint8_t>(bits >> (8 * i)));
    };
    u32(1);
    for (const auto& t : tones) {
      u32(static_cast<uint32_t>(std::strlen(t.first)));
      b.insert(b.end(), t.first, t.first + std::strlen(t.first));
      f64(0.0);
      f64(0.5);
      f64(1.0);
      u32(t.second);
      u32(0xFFFFFFFFu);
      u32(0xFFFFFFFFu);
    }
    u32(0);
    return b;
  }
};

const GoldenScheme goldenSchemes[] = {
    {"gray",
     {{"Action", 0xf08c28},
      {"Back", 0x2c2e34},
      {"Frame", 0x9698a2},
      {"Heading", 0xffffff},
      {"Label", 0xdee0e6},
      {"Shadow", 0x000000}}},
    {"ocean",
     {{"Action", 0x5adc8c},
      {"Back", 0x0e1e2e},
      {"Frame", 0x50a0cd},
      {"Heading", 0xffecaa},
      {"Label", 0xc8e6ff},
      {"Shadow", 0x001024}}},
};

void registerGoldenClasses() {
  static bool done = false;
  if (done) return;
  done = true;
  viewtest::registerClasses();
  static bvk::CObjectClassInfo connectorInfo;
  bvk::CParamInterfaceClientConnectorUni::regAttrs(connectorInfo);
  bvk::CError::destroy(bvk::CObject::registerCreator(
      CString("test:link-connector"), bvk::createObjectOf<linktest::RecordingConnector>, &connectorInfo));
  bvk::CResourceReader::registerTable(bvk::controlsTestResources);
}

// A plug-in instance with the colour-scheme parameter and a headless editor bound to
// it ("ui", from "controls-editor") with the dynamic palette "ui.palette"; the views
// are built under "ui" and rendered off-screen.
class Golden : public ::testing::Test {
 protected:
  bvk::CMainLoopPump pump;
  linktest::Provider provider;
  bvk::CAppData* savedLocal = nullptr;
  bvk::CObject* shared = nullptr;
  bvk::CObject* audioRoot = nullptr;
  bvk::CObject* plugin = nullptr;
  bvk::CAudioParamCollector* collector = nullptr;
  bvk::CAudioInterfaceBase* base = nullptr;
  bvk::CObject* editorRoot = nullptr;
  bvk::CObject* ui = nullptr;
  bvk::CParamInterfaceClientConnectorUni* connector = nullptr;
  bvk::CView* main = nullptr;
  std::unique_ptr<viewtest::OffscreenRenderer> renderer;

  void SetUp() override {
    registerGoldenClasses();
    ASSERT_TRUE(pump.attach());
    // The palette's cache stays out of the user's settings.
    savedLocal = bvk::appDataLocal;
    bvk::appDataLocal = nullptr;
    shared = new bvk::CObject();
    shared->initAsRoot(nullptr);
    bvk::CObject::sharedObject = shared;
    viewtest::ErrorText load(shared->loadXMLData(CString("Controls.xml"), true));
    ASSERT_FALSE(load.failed()) << load.text();
    texttest::buildInto(shared, TreeNode{"core:object", "font", {}, {}}, nullptr);
    texttest::buildInto(shared, TreeNode{"core:object", "is", {}, {}}, nullptr);

    audioRoot = linktest::newRoot();
    viewtest::ErrorText made(audioRoot->createChild(plugin, CString("controls-plugin"), CString("plugin"), true,
                                                    nullptr, nullptr));
    ASSERT_FALSE(made.failed()) << made.text();
    collector = dynamic_cast<bvk::CAudioParamCollector*>(plugin->findObject(CString(".param-collector")));
    base = dynamic_cast<bvk::CAudioInterfaceBase*>(plugin->findObject(CString(".interface-base")));
    ASSERT_TRUE(collector && base && schemeParam());
    base->setDataProvider(&provider);
    bvk::CArray<bvk::CAudioParamDefRemap*> remaps;
    bvk::CAudioParamDefRemap pair{CString("plugin"), CString("audio")};
    remaps.append(&pair);
    bvk::CParamUpdateContext now;
    now.applyNow = 1;
    ASSERT_TRUE(schemeParam()->bindDefinition(remaps, nullptr, now));
    collector->bindParams();
    collector->applyQueuedChanges();
  }
  void TearDown() override {
    renderer.reset();
    if (editorRoot) bvk::CObject::destroyTree(editorRoot);
    if (base) base->setDataProvider(nullptr);
    if (audioRoot) bvk::CObject::destroyTree(audioRoot);
    bvk::CObject::destroyTree(shared);
    bvk::CObject::sharedObject = nullptr;
    bvk::appDataLocal = savedLocal;
    pump.detach();
  }

  bvk::CAudioParam* schemeParam() const {
    return collector->getParam(CString("plugin.modMain.uicolor-params.palette"));
  }

  // The editor with its palette, bound to the instance.
  void openEditor() {
    editorRoot = linktest::newRoot();
    viewtest::ErrorText attr(editorRoot->setAttrPointer(CString("BaseConnectorRootPtr"), &audioRoot, true));
    ASSERT_FALSE(attr.failed()) << attr.text();
    viewtest::ErrorText made(
        editorRoot->createChild(ui, CString("controls-editor"), CString("ui"), true, nullptr, nullptr));
    ASSERT_FALSE(made.failed()) << made.text();
    connector = dynamic_cast<bvk::CParamInterfaceClientConnectorUni*>(ui->findObject(CString(".connector")));
    ASSERT_NE(connector, nullptr);
    poll();
  }
  void poll() {
    viewtest::ErrorText e(connector->poll());
    EXPECT_FALSE(e.failed()) << e.text();
  }

  // A new scheme as a preset or the host brings it, then the editor's poll: the
  // palette applies it and tells the views.
  void useScheme(const GoldenScheme& scheme) {
    const std::vector<uint8_t> blob = scheme.blob();
    bvk::CAudioParam* p = schemeParam();
    bvk::CParamLock lock(p, nullptr);
    bvk::CByteArray a;
    a.assign(blob.data(), static_cast<int32_t>(blob.size()));
    p->setRaw(0, 0, a, nullptr, &lock, bvk::CParamUpdateContext());
    poll();
  }

  // A font object "font.<name>" whose regular style is the compiled file.
  void addCompiledFont(const char* name, const std::string& file) {
    texttest::buildInto(shared->findObject(CString("font")),
                        TreeNode{"font", name, {}, {{"core:object", "regular", {{"is-font-style", "true"}, {"file", file}}, {}}}},
                        nullptr);
  }

  static TreeNode label(const char* name, int y, const char* font, const char* title, Attrs more = {}) {
    Attrs attrs = {{"font-name", std::string("shared::font.") + font}, {"title", title}, {"text-color", "/Label"}};
    attrs.insert(attrs.end(), more.begin(), more.end());
    TreeNode node = placed("ui:caption", name, 20, y, 0, 0, attrs);
    for (auto& a : node.attrs)
      if (a.first == "width" || a.first == "height") a.second = "compact";
    return node;
  }

  void build(double s) {
    const std::string x2 = s > 1 ? "-x2" : "";
    addCompiledFont("sans", "sans" + x2 + ".fnt");
    addCompiledFont("sans-bold", "sans-bold" + x2 + ".fnt");
    addCompiledFont("sans-sup", "sans-sup" + x2 + ".fnt");
    ASSERT_NE(controlstest::addImageSet(shared->findObject(CString("is")), "golden", goldenInlineSet(s)), nullptr);
    openEditor();
    ASSERT_NE(ui, nullptr);
    ASSERT_NE(controlstest::addImageSet(ui, "frame", goldenFrameSet(s)), nullptr);
    ASSERT_NE(controlstest::addImageSet(ui, "flat", goldenFlatSet()), nullptr);
    useScheme(goldenSchemes[0]);
    TreeNode rightAligned = placed("ui:caption", "right", 20, 116, 200, 14,
                                   {{"font-name", "shared::font.sans"},
                                    {"title", "Right aligned 100%"},
                                    {"text-color", "/Label"},
                                    {"text-alignment", "right"},
                                    {"right-side-gap", "2"},
                                    {"text-alignment-v", "center"}});
    TreeNode title = placed("ui:caption", "title", 0, 5, 0, 0,
                            {{"font-name", "shared::font.sans-bold"},
                             {"title", "Dynamics"},
                             {"text-color", "/Heading"},
                             {"alignment-h", "center"},
                             {"outer-border", "T5"},
                             {"width", "compact"},
                             {"height", "compact"}});
    TreeNode root{"ui:view",
                  "main",
                  {{"is-root-view", "true"}, {"window", "ui.window"}, {"width", "240"}, {"height", "150"}},
                  {TreeNode{"ui:frame-base",
                            "back",
                            {{"placement", "full"}, {"image-set", "ui.flat"}, {"color", "Back"}, {"has-borders", "false"}},
                            {}},
                   placed("ui:frame-base", "panel", 8, 12, 224, 130,
                          {{"image-set", "ui.frame"}, {"color", "Frame"}, {"path-caption", "ui.main.title"}}),
                   title,
                   label("regular", 24, "sans", "Gain 4.5 dB, Ratio 4:1 (Sidechain)"),
                   label("bold", 42, "sans-bold", "Threshold -18.0 dB", {{"text-color", "/Heading"}}),
                   label("sup", 60, "sans-sup", "Release 250 ms, Knee 6 dB"),
                   label("outline", 76, "sans", "Outlined Label", {{"text-color", "/Shadow"}, {"shadow-color", "/Action"}}),
                   label("inline", 94, "sans", "[IMG=is.golden#Arrow:Action] Preset [IMG=is.golden#Dot] A/B"),
                   rightAligned}};
    bvk::CObject* o = nullptr;
    texttest::buildInto(ui, root, &o);
    main = dynamic_cast<bvk::CView*>(o);
    ASSERT_NE(main, nullptr);
    renderer = std::make_unique<viewtest::OffscreenRenderer>(
        main, ui->findObject(CString(".window")),
        dynamic_cast<viewtest::CTestWindowData*>(ui->findObject(CString(".window-shared-data"))));
    if (s != 1.0) main->area->setScale(s, 1.0);
    renderer->frame();
    renderer->frame();
  }

  ::testing::AssertionResult matches(const std::string& name) {
    renderer->frame();
    int w = 0, h = 0;
    const std::vector<uint8_t> pixels = renderer->pixels(w, h);
    tarnotest::GoldenOptions options;
    options.goldenDir = TARNO_GOLDEN_DIR;
    options.outputDir = TARNO_GOLDEN_OUT;
    return tarnotest::matchesGolden(name, pixels.data(), w, h, w * 4, options);
  }

  void expectBothSchemes(double s) {
    build(s);
    ASSERT_NE(renderer, nullptr);
    const std::string suffix = s > 1 ? "-2" : "-1";
    EXPECT_TRUE(matches(std::string("captions-") + goldenSchemes[0].name + suffix));
    // The switch reaches the views through the palette alone.
    useScheme(goldenSchemes[1]);
    EXPECT_TRUE(matches(std::string("captions-") + goldenSchemes[1].name + suffix));
  }
};

TEST_F(Golden, CaptionsAndFramedPanelAtScale1) { expectBothSchemes(1.0); }

TEST_F(Golden, CaptionsAndFramedPanelAtScale2) { expectBothSchemes(2.0); }

}  // namespace
