// The quick preset selector: its pop-up items from the stored and the user banks, the
// parameters of a choice, activation, stepping over the combined list, the forced
// title, and preset files saved and loaded through the file dialog's result events.
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "Audio/Params/CAudioPreset.h"
#include "Core/Streams/CFile.h"
#include "Core/Streams/CWriteSeqBuffer.h"
#include "UI/Presets/CQuickPresetSelector.h"
#include "support/FileFaults.h"
#include "support/TestFolder.h"
#include "widgets/ButtonsTestSupport.h"

namespace {

using buttonstest::Attrs;
using uiparamtest::Err;
using uiparamtest::Node;
using uiparamtest::str;
using uiparamtest::uiParam;
using bvk::CAttrMap;
using bvk::CError;
using bvk::CObject;
using bvk::CQuickPresetSelector;
using bvk::CString;
using Strings = std::vector<std::string>;

// "test:quick-selector": records the list and index of every "popup-result".
class RecordingSelector : public CQuickPresetSelector {
 public:
  Strings results;
  [[nodiscard]] CError* onPopupResult(CAttrMap& p) override {
    bvk::CAttrValue* list = p.findValue("selected-list");
    bvk::CAttrValue* index = p.findValue("selected-index");
    results.push_back((list ? str(list->toText()) : "?") + " " + (index ? str(index->toText()) : "?"));
    return CQuickPresetSelector::onPopupResult(p);
  }
};

class QuickSelector : public buttonstest::ButtonsTest {
 protected:
  QuickSelector() {
    static bool done = false;
    if (!done) {
      done = true;
      paramtest::SharedTree::reg<RecordingSelector>("test:quick-selector", CQuickPresetSelector::regAttrs);
    }
  }
  // A settings item of banks, each bank (name, preset names).
  static void storeBanks(const char* item, std::vector<std::pair<const char*, Strings>> banks) {
    bvk::CWriteSeqBuffer buffer;
    EXPECT_EQ(nullptr, buffer.writeUInt32(static_cast<uint32_t>(banks.size())));
    for (const auto& b : banks) {
      bvk::CAudioPresetBank bank;
      bank.name = CString(b.first);
      for (const std::string& name : b.second) {
        bvk::CAudioPreset* preset = bvk::CAudioPresetBank::addPreset(bank.presets);
        ASSERT_NE(preset, nullptr);
        preset->name = CString(name.c_str());
      }
      EXPECT_EQ(nullptr, bank.save(buffer));
    }
    bvk::CByteArray bytes;
    buffer.moveTo(bytes);
    bvk::appDataLocal->saveItem(CString(item), bytes, nullptr, bvk::CAppData::tagList);
  }
  RecordingSelector* make(Attrs attrs, bool withTitle = true) {
    attrs.insert(attrs.end(), {{"interface-client", "ui.interface-client"},
                               {"param-registry", "plugin.param-registry-filter"},
                               {"store-name", "filter-presets"},
                               {"store-name-user", "filter-presets-user"}});
    std::vector<Node> kids;
    if (withTitle) kids.push_back(uiParam("ui-param-title", {{"bridge", "ui.label-bridge"}}));
    // Each failure's command turns a flag of the selector on.
    for (const char* command : {"error-preset-load", "error-preset-save", "error-preset-type"})
      kids.push_back(Node{"ui:view-command", command,
                          {{"on-event", command}, {"toggle-attr", std::string(command) + "-shown"}}, {}});
    return button<RecordingSelector>("quick", attrs, kids, "test:quick-selector");
  }
  static Strings titles(CQuickPresetSelector* s) {
    bvk::CStringArray t;
    s->getItems(0, t);
    Strings out;
    for (int32_t i = 0; i < t.count; ++i) out.push_back(str(*t[i]));
    return out;
  }
  static std::string params(CQuickPresetSelector* s, int32_t index) {
    bvk::CPoolStringMap<CString> p;
    s->getItemParams(0, index, p);
    auto* list = p.find(CString("selected-list"));
    auto* i = p.find(CString("selected-index"));
    return (list ? str(list->value) : "?") + " " + (i ? str(i->value) : "?");
  }
  // The current name, as the registry's name parameter reports it.
  void name(const char* text) {
    editor->bridge("label")->setValueText(0, 0, 0, CString(text));
    editor->poll();
  }
};

TEST_F(QuickSelector, PopupItemsAndTheirChoices) {
  storeBanks("filter-presets", {{"", {"a:One", "b:Two", "c:Three"}}});
  RecordingSelector* s = make({});
  ASSERT_NE(s, nullptr);
  // No user presets: no separator.
  EXPECT_EQ(titles(s), (Strings{"One", "Two", "Three"}));
  storeBanks("filter-presets-user", {{"", {"d:Four", "e:Five"}}});
  Err reload(s->runEventNoParams(CString("shared-banks-update")));
  EXPECT_EQ(titles(s), (Strings{"One", "Two", "Three", "[IMG=is.button#HR:Action]", "Four", "Five"}));
  EXPECT_EQ(params(s, 1), "preset-list 1");
  EXPECT_EQ(params(s, 3), "preset-list-user -1");
  EXPECT_EQ(params(s, 4), "preset-list-user 0");
  // Choices: a user preset is activated; the separator and an index past the end are not.
  editor->sent();
  for (const auto& c : std::vector<std::pair<std::string, Strings>>{{"4", {"activate-preset"}}, {"3", {}}, {"9", {}}}) {
    CAttrMap p;
    const int32_t index = std::stoi(c.first);
    bvk::CPoolStringMap<CString> extra;
    s->getItemParams(0, index, extra);
    for (auto* n = extra.first(); n; n = extra.next(n)) p.findOrAdd(n->key)->setText(n->value);
    p.findOrAdd("index")->setInt(index);
    Err err(s->runEvent(CString("popup-result"), p));
    EXPECT_FALSE(err.failed()) << err.all();
    EXPECT_EQ(editor->sent(), c.second) << c.first;
  }
  // A saved item with no bank leaves the titles.
  storeBanks("filter-presets-user", {});
  Err again(s->runEventNoParams(CString("shared-banks-update")));
  EXPECT_EQ(titles(s).size(), 6u);
}

TEST_F(QuickSelector, StepsWrapOverTheCombinedList) {
  storeBanks("filter-presets", {{"", {"a:One", "b:Two", "c:Three"}}});
  storeBanks("filter-presets-user", {{"", {"d:Four", "e:Five"}}});
  RecordingSelector* s = make({});
  ASSERT_NE(s, nullptr);
  struct Case {
    const char* current;
    int32_t step;
    const char* result;
  } cases[] = {{"Three", 1, "preset-list-user 0"}, {"Five", 1, "preset-list 0"}, {"One", -1, "preset-list-user 1"},
               {"Unknown", 1, "preset-list 1"}, {"Four", -1, "preset-list 2"}};
  for (const Case& c : cases) {
    name(c.current);
    s->results.clear();
    Err err(s->stepItem(c.step, false));
    EXPECT_FALSE(err.failed()) << err.all();
    EXPECT_EQ(s->results, Strings{c.result}) << c.current << " " << c.step;
  }
  // Without a title parameter steps and choices fail.
  RecordingSelector* bare = make({}, false);
  ASSERT_NE(bare, nullptr);
  Err step(bare->stepItem(1, false));
  EXPECT_EQ(step.first(), "No 'title' parameter.");
  CAttrMap p;
  Err choice(bare->runEvent(CString("popup-result"), p));
  EXPECT_EQ(choice.first(), "No 'title' parameter.");
}

TEST_F(QuickSelector, ForcedTitle) {
  RecordingSelector* s = make({{"forced-title-filter", "Off*"}});
  ASSERT_NE(s, nullptr);
  name("Off 2");
  EXPECT_EQ(str(s->getAttrString("title")), "Off 2");
  Err forced(s->setAttrString(CString("forced-title"), CString("Filter"), true));
  EXPECT_EQ(str(s->getAttrString("title")), "Filter");
  name("Snare");
  EXPECT_EQ(str(s->getAttrString("title")), "Snare");
  name("Offset");
  EXPECT_EQ(str(s->getAttrString("title")), "Filter");
}

TEST_F(QuickSelector, PresetFilesRoundTrip) {
  RecordingSelector* s = make({{"preset-file-ext", "ccf"}});
  ASSERT_NE(s, nullptr);
  const tarnotest::TempFolder made("tarno-quick");
  ASSERT_TRUE(made.ok());
  const std::string folder = made.path() + "/";

  // The dialog's answer (its result event, raised with the selector as sender) to a save asks the audio side for the current preset.
  editor->sent();
  CAttrMap save;
  save.findOrAdd("filename")->setText(CString("Mine.ccf"));
  save.findOrAdd("path")->setText(CString(folder.c_str()));
  Err perform(s->sendEvent(CString("on-save-preset"), save, 0));
  EXPECT_FALSE(perform.failed()) << perform.all();
  EXPECT_EQ(editor->sent(), Strings{"request-preset"});
  ASSERT_EQ(s->pendingSaves.count, 1);
  const uint32_t requestId = static_cast<uint32_t>(s->pendingSaves.first()->key);

  // Its answer writes the file; an answer to another request writes nothing.
  bvk::CAudioPreset preset;
  preset.name = CString("97d2:Mine");
  Err other(s->onPresetReceived(requestId + 1, preset));
  EXPECT_NE(access((folder + "Mine.ccf").c_str(), F_OK), 0);
  Err written(s->onPresetReceived(requestId, preset));
  EXPECT_FALSE(written.failed()) << written.all();
  EXPECT_EQ(s->pendingSaves.count, 0);
  bvk::CAudioPreset back;
  {
    bvk::CFileReader file;
    Err open(file.open(CString((folder + "Mine.ccf").c_str())));
    ASSERT_FALSE(open.failed()) << open.all();
    Err load(back.loadBlock(file));
    EXPECT_FALSE(load.failed()) << load.all();
  }
  EXPECT_EQ(str(back.name), "97d2:Mine");

  // Loading it back activates it; a missing file is an error and activates nothing.
  CAttrMap load;
  load.findOrAdd("filename")->setText(CString("Mine.ccf"));
  load.findOrAdd("path")->setText(CString(folder.c_str()));
  Err loaded(s->sendEvent(CString("on-load-preset"), load, 0));
  EXPECT_FALSE(loaded.failed()) << loaded.all();
  EXPECT_EQ(editor->sent(), Strings{"activate-preset"});
  // A file that cannot be read is said (its cause logged) and activates nothing.
  load.findOrAdd("filename")->setText(CString("None.ccf"));
  EXPECT_FALSE(s->getAttrBool("error-preset-load-shown"));
  Err missing(s->sendEvent(CString("on-load-preset"), load, 0));
  EXPECT_FALSE(missing.failed()) << missing.all();
  EXPECT_TRUE(s->getAttrBool("error-preset-load-shown"));
  EXPECT_TRUE(editor->sent().empty());
  // A file that cannot be written is said too, and the request is done with.
  save.findOrAdd("path")->setText(CString((folder + "no-such-folder/").c_str()));
  Err perform2(s->sendEvent(CString("on-save-preset"), save, 0));
  ASSERT_EQ(s->pendingSaves.count, 1);
  const uint32_t second = static_cast<uint32_t>(s->pendingSaves.first()->key);
  EXPECT_FALSE(s->getAttrBool("error-preset-save-shown"));
  Err unwritten(s->onPresetReceived(second, preset));
  EXPECT_FALSE(unwritten.failed()) << unwritten.all();
  EXPECT_TRUE(s->getAttrBool("error-preset-save-shown"));
  EXPECT_EQ(s->pendingSaves.count, 0);
  editor->sent();
  // An empty file name does nothing.
  load.findOrAdd("filename")->setText(CString(""));
  Err empty(s->sendEvent(CString("on-load-preset"), load, 0));
  EXPECT_FALSE(empty.failed());
}


// A colour scheme saved over a file the user made a link, over a read-only file, and
// beside what a save killed part-way left: written through the link (which stays, the
// file keeping its permission bits), the read-only file kept and the failure said, the
// killed save's temporary gone.
TEST_F(QuickSelector, AColourSchemeIsSavedAsEveryFileIs) {
  RecordingSelector* s = make({{"preset-file-ext", "ccf"}});
  ASSERT_NE(s, nullptr);
  const tarnotest::TempFolder made("tarno-quick");
  ASSERT_TRUE(made.ok());
  const std::string folder = made.path() + "/";
  ASSERT_EQ(mkdir((folder + "sub").c_str(), 0755), 0);
  bvk::CAudioPreset preset;
  preset.name = CString("97d2:Mine");
  // Saves the scheme as the dialog's answer and the audio side's preset make it.
  auto saveAs = [&](const char* name) {
    CAttrMap save;
    save.findOrAdd("filename")->setText(CString(name));
    save.findOrAdd("path")->setText(CString(folder.c_str()));
    Err perform(s->sendEvent(CString("on-save-preset"), save, 0));
    ASSERT_EQ(s->pendingSaves.count, 1);
    Err written(s->onPresetReceived(static_cast<uint32_t>(s->pendingSaves.first()->key), preset));
    EXPECT_FALSE(written.failed()) << written.all();
  };
  auto holdsScheme = [](const std::string& path) {
    bvk::CFileReader file;
    bvk::CAudioPreset back;
    CError* err = file.open(CString(path.c_str()));
    if (!err) err = back.loadBlock(file);
    const bool read = !err;
    CError::destroy(err);
    return read && str(back.name) == "97d2:Mine";
  };
  {
    std::ofstream(folder + "sub/real.ccf") << "old";
    ASSERT_EQ(chmod((folder + "sub/real.ccf").c_str(), 0600), 0);
    ASSERT_EQ(symlink((folder + "sub/real.ccf").c_str(), (folder + "Linked.ccf").c_str()), 0);
    saveAs("Linked.ccf");
    EXPECT_EQ(tarnotest::entryKind(folder + "Linked.ccf"), 'l');
    EXPECT_TRUE(holdsScheme(folder + "sub/real.ccf"));
    struct stat st {};
    ASSERT_EQ(stat((folder + "sub/real.ccf").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
  }
  {
    std::ofstream(folder + "Kept.ccf") << "old";
    ASSERT_EQ(chmod((folder + "Kept.ccf").c_str(), 0444), 0);
    EXPECT_FALSE(s->getAttrBool("error-preset-save-shown"));
    saveAs("Kept.ccf");
    EXPECT_TRUE(s->getAttrBool("error-preset-save-shown"));
    EXPECT_EQ(tarnotest::fileBytes(folder + "Kept.ccf"), (std::vector<uint8_t>{'o', 'l', 'd'}));
  }
  {
    const std::string left = tarnotest::killedWritersTemporary(folder + "Mine.ccf");
    ASSERT_EQ(tarnotest::entryKind(left), 'f');
    saveAs("Mine.ccf");
    EXPECT_TRUE(holdsScheme(folder + "Mine.ccf"));
    EXPECT_EQ(tarnotest::temporaries(folder), std::vector<std::string>());
  }
  editor->sent();
}

}  // namespace
