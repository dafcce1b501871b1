// Helpers of the palette and style tests: the fixture description "Widgets.xml"
// (embedded as widgetsTestResources) with the colour-scheme parameter, one plug-in
// instance in an audio-side root of its own, a headless editor made from
// "widgets-editor" whose "BaseConnectorRootPtr" names the instance's root, with the
// fixture palette "ui.palette", scheme blobs and cache items
// written byte by byte, and a local settings store in a temporary folder.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Audio/Link/CAudioInterfaceBase.h"
#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Core/System/CAppData.h"
#include "Core/System/CSystem.h"
#include "Graphics/CColor.h"
#include "Platform/CMainLoop.h"
#include "UI/Styles/CDynamicColor.h"
#include "UI/Styles/CDynamicColorData.h"
#include "UI/Styles/CDynamicPalette.h"
#include "param/ParamTestSupport.h"
#include "shell/LinkTestSupport.h"
#include "support/Environment.h"
#include "support/FixturePlugin.h"
#include "support/ProductTables.h"
#include "support/TestFolder.h"

namespace bvk {
extern const CResourceTableEntry widgetsTestResources[];
}

namespace widgetstest {

using bvk::CByteArray;
using bvk::CColor;
using bvk::CDynamicColor;
using bvk::CDynamicColorData;
using bvk::CDynamicPalette;
using bvk::CError;
using bvk::CObject;
using bvk::CString;
using paramtest::Err;
using paramtest::str;
using Bytes = std::vector<uint8_t>;
using Strings = std::vector<std::string>;

// ---- bytes -----------------------------------------------------------------------------

// Little-endian byte writer of the palette's stored forms.
struct Blob {
  Bytes b;
  Blob& u32(uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return *this;
  }
  Blob& u8(uint8_t v) {
    b.push_back(v);
    return *this;
  }
  Blob& f64(double v) {
    uint64_t bits = 0;
    std::memcpy(&bits, &v, 8);
    for (int i = 0; i < 8; ++i) b.push_back(static_cast<uint8_t>(bits >> (8 * i)));
    return *this;
  }
  Blob& str(const std::string& s) {
    u32(static_cast<uint32_t>(s.size()));
    b.insert(b.end(), s.begin(), s.end());
    return *this;
  }
  Blob& bytes(const Bytes& more) {
    b.insert(b.end(), more.begin(), more.end());
    return *this;
  }
  // A scheme record: name, brightness, contrast, opacity, three tones.
  Blob& record(const std::string& name, double brightness, double contrast, double opacity, uint32_t tone,
               uint32_t tone2 = 0xFFFFFFFFu, uint32_t tone3 = 0xFFFFFFFFu) {
    return str(name).f64(brightness).f64(contrast).f64(opacity).u32(tone).u32(tone2).u32(tone3);
  }
  CByteArray array() const {
    CByteArray out;
    out.assign(b.data(), static_cast<int32_t>(b.size()));
    return out;
  }
};

inline Bytes bytesOf(const CByteArray& a) { return Bytes(a.data, a.data + a.size); }

// A stored colour table: the opacity and three planes of one value each.
inline Bytes storedColor(double opacity, uint8_t r, uint8_t g, uint8_t b) {
  Blob x;
  x.f64(opacity);
  for (uint8_t v : {r, g, b}) x.b.insert(x.b.end(), 256, v);
  return x.b;
}

// The stored form of a colour data record with n flat entries and an optional hover.
inline Bytes storedRecord(double brightness, double contrast, double hoverBrightness, double opacity, uint32_t tone,
                          uint32_t n, bool hover, uint8_t grey = 10) {
  Blob x;
  x.f64(brightness).f64(contrast).f64(hoverBrightness).f64(opacity).u32(tone).u32(0xFFFFFFFFu).u32(0xFFFFFFFFu).u32(n);
  for (uint32_t i = 0; i < n; ++i) x.bytes(storedColor(opacity, grey, grey, grey));
  x.u8(hover ? 1 : 0);
  if (hover) x.bytes(storedColor(opacity, grey, grey, grey));
  return x.b;
}

constexpr uint32_t kNoTone = 0xFFFFFFFFu;

// The table that setColor gives a tone with the shaping values.
inline CColor tableOf(int r, int g, int b, double contrast, double opacity, double brightness) {
  CColor c;
  c.setColor(r, g, b, contrast, opacity, brightness);
  return c;
}

inline bool sameTable(const CColor* a, const CColor& b) {
  if (!a || !a->palette || !b.palette) return false;
  for (int i = 0; i < 256; ++i)
    if (std::memcmp(&a->palette[i], &b.palette[i], 4) != 0) return false;
  return a->opacity == b.opacity;
}

inline bool containsLine(const Strings& lines, const std::string& part) {
  for (const std::string& l : lines)
    if (l.find(part) != std::string::npos) return true;
  return false;
}

inline std::vector<int> rgb(const CColor* c, int entry) {
  if (!c || !c->palette) return {};
  const bvk::Pixel32 p = c->palette[entry];
  return {p.r, p.g, p.b};
}

// ---- a local settings store in a folder of its own ------------------------------------

class TempStore {
 public:
  TempStore() {
    previous = bvk::appDataLocal;
    store = new bvk::CAppDataLocal("Widgets Test", "Widgets", "Palette");
    bvk::appDataLocal = store;
  }
  ~TempStore() {
    bvk::appDataLocal = previous;
    delete store;
  }
  TempStore(const TempStore&) = delete;
  TempStore& operator=(const TempStore&) = delete;

  void save(const char* item, const Bytes& bytes) {
    CByteArray a;
    a.assign(bytes.data(), static_cast<int32_t>(bytes.size()));
    store->saveItem(CString(item), a, nullptr, bvk::CAppData::tagData);
  }
  Bytes load(const char* item) {
    CByteArray a;
    store->loadItem(CString(item), a, bvk::CAppData::tagData, false);
    return bytesOf(a);
  }

  bvk::CAppData* store = nullptr;

 private:
  const tarnotest::TempFolder folder{"tarno-widgets"};
  const tarnotest::Variable homeSet{"HOME", folder.path()}, configSet{"XDG_CONFIG_HOME", folder.path()};
  bvk::CAppData* previous = nullptr;
};

// ---- the fixture tree ------------------------------------------------------------------

class WidgetsTree : public linktest::LinkedTree<bvk::widgetsTestResources> {
 public:
  WidgetsTree() : LinkedTree("Widgets.xml") {}
};

// One plug-in instance "plugin" of "widgets-plugin" (support/FixturePlugin.h) with the
// scheme parameter bound to its definition.
struct Plugin : tarnotest::FixturePlugin {
  Plugin() : FixturePlugin("widgets-plugin", {"uicolor-params.palette"}) {}

  bvk::CAudioParam* scheme() const { return param("uicolor-params.palette"); }
  // A new scheme blob as a preset or the host brings it (not through the link).
  void setScheme(const Bytes& blob) {
    bvk::CAudioParam* p = scheme();
    bvk::CParamLock lock(p, nullptr);
    CByteArray a;
    a.assign(blob.data(), static_cast<int32_t>(blob.size()));
    p->setRaw(0, 0, a, nullptr, &lock, bvk::CParamUpdateContext());
  }
  // The scheme blob the audio side holds.
  Bytes currentScheme() const {
    const bvk::CAudioParamStorage& v = scheme()->values;
    if (v.getGroupCount() == 0 || v.getElementCount(0) == 0) return {};
    return bytesOf(v.data.getRaw(bvk::paramDataIdOf(v.getGroupValues(0)[0])));
  }
};

// A headless editor "ui" from "widgets-editor" (with the palette "ui.palette") or
// "widgets-editor-bare" (without), and an event log listening to the palette.
struct Editor : linktest::RecordingEditor {
  Editor(Plugin& plugin, const char* templateName) : RecordingEditor(plugin, templateName) {
    if (!ui) return;
    events = make<linktest::EventLog>("test:link-events", "events");
    for (const char* e : {"dynamic-palette-updated", "palette-updated-from-param"})
      events->listenObject(CString("ui.palette"), CString(e), CString("count"));
  }

  std::vector<std::string> sent() { return linktest::namesOf(recorder->takeSent()); }
  // A child of "ui" made by its factory name, its three phases run.
  template <class T>
  T* make(const char* tag, const char* name) {
    CObject* o = nullptr;
    Err added(ui->addChild(o, CString(tag), CString(name), false));
    EXPECT_FALSE(added.failed()) << added.all();
    if (!o) return nullptr;
    Err init(o->init());
    EXPECT_FALSE(init.failed()) << init.all();
    Err post(o->postInit());
    EXPECT_FALSE(post.failed()) << post.all();
    Err children(o->initChilds());
    EXPECT_FALSE(children.failed()) << children.all();
    return dynamic_cast<T*>(o);
  }
  template <class T = CObject>
  T* find(const std::string& path) {
    return dynamic_cast<T*>(ui->findObject(CString(("." + path).c_str())));
  }
  std::vector<std::string> takeEvents() {
    std::vector<std::string> out;
    out.swap(events->events);
    return out;
  }

  linktest::EventLog* events = nullptr;
};

// Every palette test: the fixture tree, a main loop pumped by the test and one plug-in
// instance; open() makes the editor and binds its bridge (the scheme parameter is
// empty until a test sets it).
class PaletteTest : public ::testing::Test {
 protected:
  PaletteTest() {
    EXPECT_TRUE(pump.attach());
    plugin.base->setDataProvider(&provider);
  }
  ~PaletteTest() override {
    editor.reset();
    if (plugin.base) plugin.base->setDataProvider(nullptr);
  }

  // A new editor (the old one goes first); the palette, or null.
  CDynamicPalette* open(const char* templateName = "widgets-editor") {
    editor.reset();
    palette = nullptr;
    editor = std::make_unique<Editor>(plugin, templateName);
    editor->poll();
    editor->sent();
    palette = editor->find<CDynamicPalette>("palette");
    return palette;
  }
  CDynamicColor* color(const char* name) {
    CDynamicColor* const* c = palette ? palette->colors.get(CString(name)) : nullptr;
    return c ? *c : nullptr;
  }
  // The scheme as the host brings it, then the editor's poll.
  void applyScheme(const Bytes& blob) {
    plugin.setScheme(blob);
    editor->poll();
  }
  double attr(const char* colorName, const char* attrName) {
    CDynamicColor* c = color(colorName);
    return c ? c->getAttrDouble(attrName) : -999.0;
  }
  std::string tone(const char* colorName) {
    CDynamicColor* c = color(colorName);
    return c ? str(c->getAttrString("tone")) : "?";
  }

  bvk::CMainLoopPump pump;
  WidgetsTree tree;
  Plugin plugin;
  linktest::Provider provider;
  std::unique_ptr<Editor> editor;
  CDynamicPalette* palette = nullptr;
};

}  // namespace widgetstest
