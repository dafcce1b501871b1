// The dynamic palette against the colour-scheme parameter of a plug-in instance: colours
// by name and gradient position, hover names and copies, the scheme applied (left-out
// colours restored, features that a colour lacks left alone, damaged blobs), edits
// written back within one gesture, the palette cache in the local settings store
// (saved when the palette goes, reloaded without recomputing, other versions and
// damaged items), the colour editor's list and the initialisation failures.
#include <algorithm>

#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/CWriteSeqBuffer.h"
#include "UI/Params/CUIParam.h"
#include "UI/Params/CValueList.h"
#include "WidgetsTestSupport.h"
#include "core/CoreTestSupport.h"

namespace {

using namespace widgetstest;

// The names and entry counts of a cache item.
std::vector<std::pair<std::string, uint32_t>> cacheRecords(const Bytes& item, uint32_t* version = nullptr) {
  std::vector<std::pair<std::string, uint32_t>> out;
  bvk::CMemoryReader reader(item.data(), static_cast<int32_t>(item.size()));
  uint32_t v = 0, count = 0;
  if (reader.readUInt32(v) || reader.readUInt32(count)) return out;
  if (version) *version = v;
  for (uint32_t i = 0; i < count; ++i) {
    CString name;
    CDynamicColorData record(0, false);
    Err e1(reader.readString(name));
    if (e1.failed()) break;
    Err e2(record.read(reader));
    if (e2.failed()) break;
    out.emplace_back(str(name), static_cast<uint32_t>(record.entryCount()));
  }
  return out;
}

const Bytes kEmptyScheme = Blob().u32(1).u32(0).b;

class Palette : public PaletteTest {
 protected:
  CDynamicPalette* build() { return open(); }
  CDynamicColorData* record(const char* name) {
    CDynamicColorData* const* r = palette->colorData.get(CString(name));
    return r ? *r : nullptr;
  }
  CColor* get(const char* name, double position = 0.0) { return palette->getColor(CString(name), position); }
  // Builds a colour under the palette the way a description does; the first error line.
  std::string colorFailure(const std::vector<std::pair<const char*, const char*>>& attrs) {
    CObject* o = nullptr;
    Err added(palette->addChild(o, CString("ui:dynamic-color"), CString("Extra"), false));
    if (added.failed()) return added.first();
    for (const auto& a : attrs) {
      Err set(o->setAttrString(CString(a.first), CString(a.second), true));
      if (set.failed()) return set.first();
    }
    Err init(o->init());
    return init.first();
  }
};

TEST_F(Palette, ColoursByNameAndPosition) {
  coretest::LogCapture log;
  ASSERT_TRUE(build());
  applyScheme(kEmptyScheme);

  // A gradient of 16: position to entry, rounded half away from zero.
  CDynamicColorData* alarm = record("Alarm");
  ASSERT_TRUE(alarm && alarm->entryCount() == 16);
  const std::pair<double, int> positions[] = {{0.0, 0}, {1.0, 15}, {0.5, 8}, {0.49, 7}, {2.0, 0}};
  for (const auto& p : positions) EXPECT_EQ(get("Alarm", p.first), alarm->entries[p.second]) << p.first;

  // Hover names; a hover name of a colour without a hover table gives its gradient.
  EXPECT_EQ(str(color("Panel")->hoverName), "Panel_Hover");
  EXPECT_EQ(str(color("Panel_Border")->hoverName), "Panel_BorderHover");
  EXPECT_EQ(get("Panel_Hover"), record("Panel")->hover);
  EXPECT_EQ(get("Panel_BorderHover"), record("Panel_Border")->hover);
  EXPECT_EQ(get("PanelText_Hover"), record("PanelText")->entries[0]);
  EXPECT_EQ(get("Alarm_Hover", 1.0), alarm->hover);

  // A copy answers with its parent's tables under both of its names.
  EXPECT_EQ(color("Button"), color("Action"));
  EXPECT_EQ(get("Button"), get("Action"));
  EXPECT_EQ(get("Button_Hover"), record("Action")->hover);
  EXPECT_EQ(record("Button"), nullptr);

  // Unknown names: the default grey, and a log line.
  log.lines.clear();
  CColor* unknown = get("Nope");
  EXPECT_EQ(unknown, palette->getDefaultColor());
  EXPECT_EQ(rgb(unknown, 255), (std::vector<int>{69, 69, 69}));
  EXPECT_TRUE(containsLine(log.lines, "Color not found: 'Nope' // ui.palette")) << log.lines.size();
}

TEST_F(Palette, WithoutASchemeNoColourIsComputed) {
  ASSERT_TRUE(build());
  EXPECT_FALSE(color("Panel")->active);
  EXPECT_EQ(rgb(get("Panel"), 255), (std::vector<int>{64, 64, 64}));
  EXPECT_EQ(rgb(get("Panel_Hover"), 0), (std::vector<int>{64, 64, 64}));
  // Binding the parameter told the colour editor, and no colour changed.
  EXPECT_FALSE(containsLine(editor->takeEvents(), "dynamic-palette-updated"));
  // An edit of an inactive colour computes nothing.
  Err set(color("Panel")->setAttrDouble(CString("brightness"), 5.0, true));
  EXPECT_EQ(rgb(get("Panel"), 255), (std::vector<int>{64, 64, 64}));
  EXPECT_TRUE(editor->sent().empty());

  applyScheme(kEmptyScheme);
  EXPECT_TRUE(color("Panel")->active);
  EXPECT_TRUE(sameTable(get("Panel"), tableOf(0x2b, 0x2f, 0x36, 0.5, 1.0, 0.0)));
  EXPECT_TRUE(sameTable(get("Panel_Hover"), tableOf(0x2b, 0x2f, 0x36, 0.5, 1.0, 6.0)));
  EXPECT_EQ(get("Invisible")->opacity, 0.0);
  EXPECT_TRUE(color("FlatPanels")->enabled);
  EXPECT_FALSE(color("LargerPanelBorder")->enabled);
  EXPECT_FALSE(color("Panel")->enabled);  // brightness exactly 0
  EXPECT_EQ(editor->takeEvents(), (Strings{"dynamic-palette-updated", "palette-updated-from-param"}));
}

TEST_F(Palette, SchemesSetTheEditableFeaturesAndRestoreLeftOutColours) {
  ASSERT_TRUE(build());
  editor->takeEvents();
  applyScheme(Blob()
                  .u32(1)
                  .record("Custom2", 1.0, 0.5, 1.0, 0xaabbcc)
                  .record("Ghost", 1.0, 0.5, 1.0, 0x123456)
                  .record("Panel", 4.0, 0.6, 0.9, 0x102030, 0x111111, 0x222222)
                  .record("PanelText", 9.0, 0.9, 0.1, 0x010203)
                  .u32(0)
                  .b);
  // Every feature of a colour that has it; tone 2 and 3 of a record are not applied.
  EXPECT_EQ(attr("Panel", "brightness"), 4.0);
  EXPECT_EQ(attr("Panel", "contrast"), 0.6);
  EXPECT_EQ(attr("Panel", "opacity"), 1.0);  // no opacity feature
  EXPECT_EQ(tone("Panel"), "102030");
  EXPECT_EQ(color("Panel")->getAttrString("tone2").length(), 0);
  EXPECT_TRUE(sameTable(get("Panel"), tableOf(0x10, 0x20, 0x30, 0.6, 1.0, 4.0)));
  // A colour whose only feature is its tone.
  EXPECT_EQ(tone("PanelText"), "010203");
  EXPECT_EQ(attr("PanelText", "brightness"), 3.0);
  EXPECT_EQ(attr("PanelText", "contrast"), 0.3);
  EXPECT_EQ(attr("PanelText", "opacity"), 1.0);
  EXPECT_EQ(tone("Custom2"), "aabbcc");
  // Left out with "copy-default-from": the named colour's current values.
  EXPECT_EQ(attr("Custom1", "brightness"), 4.0);
  EXPECT_EQ(attr("Custom1", "contrast"), 0.6);
  EXPECT_EQ(attr("Custom1", "opacity"), 1.0);
  EXPECT_EQ(tone("Custom1"), "102030");
  EXPECT_EQ(editor->takeEvents(), (Strings{"dynamic-palette-updated", "palette-updated-from-param"}));

  // Left out without it: the colour's own values from the description. A blob of
  // another version applies nothing and restores every colour in the same way.
  for (const Bytes& blob : {kEmptyScheme, Blob().u32(7).record("Custom2", 1.0, 0.5, 1.0, 0xaabbcc).u32(0).b}) {
    applyScheme(Blob().u32(1).record("Custom2", 1.0, 0.5, 1.0, 0xaabbcc).u32(0).b);
    applyScheme(blob);
    EXPECT_EQ(attr("Custom2", "brightness"), -2.0);
    EXPECT_EQ(attr("Custom2", "contrast"), 0.75);
    EXPECT_EQ(attr("Custom2", "opacity"), 0.8);
    EXPECT_EQ(tone("Custom2"), "445566");
    EXPECT_TRUE(sameTable(get("Custom2"), tableOf(0x44, 0x55, 0x66, 0.75, 0.8, -2.0)));
    EXPECT_TRUE(color("Custom2")->active);
  }
  EXPECT_TRUE(containsLine(editor->takeEvents(), "dynamic-palette-updated"));
}

TEST_F(Palette, AnEditIsWrittenBackWithinOneGesture) {
  ASSERT_TRUE(build());
  applyScheme(kEmptyScheme);
  editor->sent();
  editor->takeEvents();
  provider.edits.clear();

  Err set(color("Panel")->setAttrDouble(CString("brightness"), 10.0, true));
  ASSERT_FALSE(set.failed()) << set.all();
  EXPECT_TRUE(sameTable(get("Panel"), tableOf(0x2b, 0x2f, 0x36, 0.5, 1.0, 10.0)));
  EXPECT_EQ(editor->sent(), (Strings{"create-undo-data", "change-param", "submit-undo-data"}));
  EXPECT_EQ(provider.edits, (Strings{"begin plugin.modMain.uicolor-params.palette 0 0",
                                     "end plugin.modMain.uicolor-params.palette 0 0"}));
  EXPECT_TRUE(containsLine(editor->takeEvents(), "dynamic-palette-updated"));

  // One record per editable colour in name order, a copy with its parent's values.
  const Bytes expected = Blob()
                             .u32(1)
                             .record("Action", 0.0, 0.4112, 1.0, 0xd0d0d0)
                             .record("Button", 0.0, 0.4112, 1.0, 0xd0d0d0)
                             .record("Custom1", 0.0, 0.5, 1.0, 0x2b2f36)
                             .record("Custom2", -2.0, 0.75, 0.8, 0x445566)
                             .record("Panel", 10.0, 0.5, 1.0, 0x2b2f36)
                             .record("PanelText", 3.0, 0.3, 1.0, 0xd8dce2)
                             .record("Panel_Border", 0.0, 0.5, 1.0, 0x454545)
                             .u32(0)
                             .b;
  editor->poll();
  EXPECT_EQ(plugin.currentScheme(), expected);
  EXPECT_EQ(attr("Panel", "brightness"), 10.0);

  // The same value again: nothing computed, nothing sent.
  Err same(color("Panel")->setAttrDouble(CString("brightness"), 10.0, true));
  EXPECT_TRUE(editor->sent().empty());
  // A hover brightness of a colour without hover table computes nothing either.
  Err hover(color("PanelText")->setAttrDouble(CString("hover-brightness"), 3.0, true));
  EXPECT_TRUE(editor->sent().empty());
}

TEST_F(Palette, ADamagedSchemeKeepsItsGoodRecordsAndTheColoursStillFollowEdits) {
  coretest::LogCapture log;
  ASSERT_TRUE(build());
  applyScheme(Blob().u32(1).record("Custom2", 1.0, 0.5, 1.0, 0xaabbcc).u32(0).b);
  Blob damaged;
  damaged.u32(1).record("Custom1", 7.0, 0.5, 1.0, 0x010101).str("Panel").f64(1.0);
  applyScheme(damaged.b);
  EXPECT_TRUE(containsLine(log.lines, "Premature end")) << log.lines.size();
  EXPECT_FALSE(palette->updatingFromScheme);
  EXPECT_EQ(attr("Custom1", "brightness"), 7.0);
  EXPECT_EQ(attr("Custom2", "brightness"), -2.0);  // restored
  EXPECT_TRUE(color("Custom2")->active);
  editor->sent();
  Err set(color("Custom2")->setAttrDouble(CString("brightness"), 2.0, true));
  EXPECT_EQ(editor->sent(), (Strings{"create-undo-data", "change-param", "submit-undo-data"}));
}

TEST_F(Palette, TheColourEditorsList) {
  ASSERT_TRUE(build());
  auto* list = editor->find<bvk::CValueList>("color-list");
  ASSERT_NE(list, nullptr);
  Strings items;
  for (int32_t i = 0; i < list->itemTexts.count; ++i) items.push_back(str(*list->itemTexts[i]));
  EXPECT_EQ(items, (Strings{"[N/A][IMG=is.button#Color:Invisible] [B]Accents[/B][IMG=is.button#IconCMD:Invisible]",
                            "[IMG=is.button#Color:Action] Accent;Action",
                            "[N/A][IMG=is.button#Color:Invisible] [B]Panels[/B][IMG=is.button#IconCMD:Invisible]",
                            "[IMG=is.button#Color:Panel] Panel;Panel",
                            "[IMG=is.button#Color:Panel_Border] Panel border;Panel_Border",
                            "[IMG=is.button#Color:PanelText] Panel text;PanelText",
                            "[IMG=is.button#Color:Custom1] Custom 1;Custom1",
                            "[IMG=is.button#Color:Custom2] Custom 2;Custom2"}));
}

TEST_F(Palette, InitFailures) {
  ASSERT_TRUE(build());
  struct Case {
    std::vector<std::pair<const char*, const char*>> attrs;
    const char* message;
  };
  const Case cases[] = {
      {{{"palette", "ui.palette"}, {"gradient-size", "1"}, {"editable-features", "b+x"}},
       "Invalid characters in editable-features attribute."},
      {{{"palette", "ui.palette"}, {"is-copy-parent-color", "true"}}, "Parent dynamic color not found."},
      {{{"palette", "ui.palette"}, {"tone", "454545"}}, "Gradient size not defined."},
      {{{"gradient-size", "1"}}, "Object name attribute 'palette' cannot be empty"},
      {{{"palette", "ui.color-list"}, {"gradient-size", "1"}}, "of incompatible type"},
  };
  for (const Case& c : cases) EXPECT_NE(colorFailure(c.attrs).find(c.message), std::string::npos) << c.message;
  // Empty features leave every feature off.
  EXPECT_EQ(colorFailure({{"palette", "ui.palette"}, {"gradient-size", "1"}}), "");

  // A palette without the colour editor's list fails once its children exist.
  CObject* bare = nullptr;
  Err added(editor->ui->addChild(bare, CString("ui:dynamic-palette"), CString("bare"), false));
  ASSERT_FALSE(added.failed());
  Err init(bare->init());
  EXPECT_FALSE(init.failed()) << init.all();
  Err children(bare->initChilds());
  EXPECT_NE(children.first().find("Object name attribute 'color-list' cannot be empty"), std::string::npos)
      << children.first();
}

// ---- the palette cache -------------------------------------------------------------------

class PaletteCache : public Palette {
 protected:
  TempStore store;
  ~PaletteCache() override { editor.reset(); }  // the palette saves into the store
  void rebuild() { open(); }
};

TEST_F(PaletteCache, SavedWhenThePaletteGoesAndReloadedWithoutRecomputing) {
  ASSERT_TRUE(build());
  EXPECT_FALSE(palette->cacheDirty);
  applyScheme(kEmptyScheme);
  EXPECT_TRUE(palette->cacheDirty);
  const CColor computed = *get("Panel");

  rebuild();
  uint32_t version = 0;
  const auto records = cacheRecords(store.load("ui-palette-cache"), &version);
  EXPECT_EQ(version, 2u);
  EXPECT_EQ(records, (std::vector<std::pair<std::string, uint32_t>>{{"Action", 1},
                                                                    {"Alarm", 16},
                                                                    {"Custom1", 1},
                                                                    {"Custom2", 1},
                                                                    {"FlatPanels", 1},
                                                                    {"Invisible", 1},
                                                                    {"LargerPanelBorder", 1},
                                                                    {"MeterInnerBorder", 1},
                                                                    {"Panel", 1},
                                                                    {"PanelText", 1},
                                                                    {"Panel_Border", 1}}));
  // The new palette applied the same scheme at its start: the cached tables stay, none
  // is computed again, and nothing needs saving.
  ASSERT_TRUE(color("Panel")->active);
  EXPECT_TRUE(sameTable(get("Panel"), computed));
  EXPECT_EQ(get("Panel")->changeCount, 0u);
  EXPECT_EQ(get("Alarm", 1.0)->changeCount, 0u);
  EXPECT_FALSE(palette->cacheDirty);
}

TEST_F(PaletteCache, RecordsOfOtherShapesAndUnknownNames) {
  store.save("ui-palette-cache", Blob()
                                     .u32(2)
                                     .u32(2)
                                     .str("Ghost")
                                     .bytes(storedRecord(0, 0.5, 6, 1, 0x454545, 1, false))
                                     .str("Panel")
                                     .bytes(storedRecord(0, 0.5, 6, 1, 0x2b2f36, 2, false))
                                     .b);
  ASSERT_TRUE(build());
  // Another gradient size or hover choice: a new record in the description's shape.
  EXPECT_EQ(record("Panel")->entryCount(), 1);
  EXPECT_TRUE(record("Panel")->hasHover());
  // A record without a colour stays and is saved again.
  ASSERT_NE(record("Ghost"), nullptr);
  EXPECT_EQ(rgb(record("Ghost")->entries[0], 0), (std::vector<int>{10, 10, 10}));
  applyScheme(kEmptyScheme);
  rebuild();
  const auto saved = cacheRecords(store.load("ui-palette-cache"));
  EXPECT_EQ(saved.size(), 12u);
  EXPECT_NE(std::find(saved.begin(), saved.end(), std::pair<std::string, uint32_t>{"Ghost", 1}), saved.end());
}

TEST_F(PaletteCache, ACacheOfAnotherVersionLoadsNothing) {
  store.save("ui-palette-cache",
             Blob().u32(1).u32(1).str("Panel").bytes(storedRecord(0, 0.5, 6, 1, 0x2b2f36, 1, true)).b);
  ASSERT_TRUE(build());
  EXPECT_FALSE(palette->cacheDirty);
  EXPECT_EQ(rgb(get("Panel"), 0), (std::vector<int>{64, 64, 64}));
}

TEST_F(PaletteCache, ADamagedCacheIsLoggedAndDropped) {
  coretest::LogCapture log;
  store.save("ui-palette-cache", Blob()
                                     .u32(2)
                                     .u32(2)
                                     .str("Panel")
                                     .bytes(storedRecord(0, 0.5, 6, 1, 0x2b2f36, 1, true))
                                     .str("Zed")
                                     .bytes(storedRecord(0, 0.5, 6, 1, 0x2b2f36, 0, false))
                                     .b);
  ASSERT_TRUE(build());  // the editor still opens
  EXPECT_TRUE(containsLine(log.lines, "palette cache")) << log.lines.size();
  EXPECT_TRUE(containsLine(log.lines, "Invalid colour entry count 0."));
  EXPECT_EQ(palette->colorData.get(CString("Zed")), nullptr);
  EXPECT_EQ(rgb(get("Panel"), 0), (std::vector<int>{64, 64, 64}));  // nothing of it kept
  applyScheme(kEmptyScheme);
  EXPECT_TRUE(sameTable(get("Panel"), tableOf(0x2b, 0x2f, 0x36, 0.5, 1.0, 0.0)));
}

// The compiled-in default of a settings item that the palette defaults compiler made of
// the fixture description.
Bytes compiledPaletteItem(const char* name) {
  bvk::CResourceReader reader;
  Err opened(reader.open(CString(name)));
  EXPECT_FALSE(opened.failed()) << opened.all();
  CByteArray out;
  Err read(reader.readCompressedData(out, bvk::CAppData::tagData));
  EXPECT_FALSE(read.failed()) << read.all();
  return bytesOf(out);
}

TEST_F(PaletteCache, TheCompiledDefaultsAreWhatThePaletteComputesAndWrites) {
  store.save("ui-palette-cache", compiledPaletteItem("palette-cache"));
  const Bytes scheme = compiledPaletteItem("palette-scheme");
  plugin.setScheme(scheme);
  ASSERT_TRUE(build());
  // Every colour active with the description's values on the cached tables: none of
  // them was computed, and the cache needs no saving.
  ASSERT_TRUE(color("Panel")->active);
  for (auto* n = palette->colorData.first(); n; n = palette->colorData.next(n)) {
    for (int32_t k = 0; k < n->value->entryCount(); ++k)
      EXPECT_EQ(n->value->entries[k]->changeCount, 0u) << str(n->key) << " " << k;
    if (n->value->hover) {
      EXPECT_EQ(n->value->hover->changeCount, 0u) << str(n->key);
    }
  }
  EXPECT_EQ(palette->colorData.count, 11);
  EXPECT_FALSE(palette->cacheDirty);
  EXPECT_EQ(attr("Custom1", "brightness"), 5.0);  // its own record, not Panel's values
  EXPECT_TRUE(sameTable(get("Custom1"), tableOf(0x11, 0x22, 0x33, 0.25, 0.5, 5.0)));

  // The default scheme is what the palette writes back for the same values.
  Err up(color("Panel")->setAttrDouble(CString("brightness"), 10.0, true));
  Err down(color("Panel")->setAttrDouble(CString("brightness"), 0.0, true));
  editor->poll();
  EXPECT_EQ(plugin.currentScheme(), scheme);
}

}  // namespace
