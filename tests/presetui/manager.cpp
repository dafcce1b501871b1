// The preset manager window over text views and value lists in the text tests' view
// tree: the fixed banks and the user banks from the settings store, button states and
// the sort button, adding, renaming and deleting, sharing between two windows, the
// selection memory, routing marks, registry answers, and bank and preset files
// through a fake chooser with their error commands.
#include "PresetUiTestSupport.h"

#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/CWriteSeqBuffer.h"
#include "Core/System/CAppData.h"
#include "UI/Params/CValueList.h"
#include "UI/Presets/CPresetManager.h"
#include "UI/Text/CTextView.h"
#include "param/RuntimeSupport.h"
#include "support/FileFaults.h"
#include "text/TextTestSupport.h"
#include "view/ViewTestSupport.h"

namespace {

using bvk::CAudioPreset;
using bvk::CAudioPresetBank;
using bvk::CPresetManager;
using bvk::CString;
using bvk::CTextView;
using presetuitest::FakeChooser;
using viewtest::TreeNode;
using Rows = std::vector<std::string>;

// A numeric parameter's value blob: definition path, then one group of values.
bvk::CByteArray numericBlobOf(const char* path, const std::vector<double>& values) {
  bvk::CWriteSeqBuffer out;
  bvk::CError::destroy(out.writeString(CString(path)));
  for (uint32_t v : {1u, 1u, 0u, 1u}) bvk::CError::destroy(out.writeUInt32(v));
  bvk::CError::destroy(out.writeUInt32(static_cast<uint32_t>(values.size())));
  for (double v : values) bvk::CError::destroy(out.write(&v, 8));
  bvk::CByteArray bytes;
  out.moveTo(bytes);
  return bytes;
}

// "test:preset-manager": records the message windows it opens (title and text).
class RecordingManager : public CPresetManager {
 public:
  std::vector<std::pair<std::string, std::string>> shown;
  [[nodiscard]] bvk::CError* onPopupToggle(bvk::CAttrMap& p) override {
    bvk::CAttrValue* title = p.findValue("title");
    bvk::CAttrValue* text = p.findValue("title-message");
    shown.emplace_back(title ? presetuitest::utf8(title->toText()) : "", text ? presetuitest::utf8(text->toText()) : "");
    return nullptr;
  }
};

const char* const errorCommands[] = {"error-bank-load", "error-bank-save", "error-preset-load", "error-preset-save",
                                    "error-preset-type"};

class PresetManagerTest : public texttest::TextTest {
 protected:
  paramtest::StoreFolder stores;
  bvk::CMainLoopPump pump;
  // One sink per error command, poked when the command runs.
  std::vector<std::pair<std::string, viewtest::CTestEventSink*>> sinks;

  void SetUp() override {
    texttest::TextTest::SetUp();
    presetuitest::registerPresetUiClasses();
    static bool registered = false;
    if (!registered) {
      registered = true;
      paramtest::SharedTree::reg<RecordingManager>("test:preset-manager", CPresetManager::regAttrs);
    }
    ASSERT_TRUE(pump.attach());
    for (const char* c : errorCommands) {
      bvk::CObject* o = nullptr;
      buildOk(ui, TreeNode{"test:event-sink", std::string("sink-") + c, {}, {}}, &o);
      sinks.emplace_back(c, dynamic_cast<viewtest::CTestEventSink*>(o));
    }
  }
  void TearDown() override {
    bvk::CFileDialog::releaseShared();
    texttest::TextTest::TearDown();
    pump.runPending();
  }

  // A window "ui.<name>" holding the manager "pm" with both lists, the buttons and the
  // error commands (each pokes the sink with its name).
  CPresetManager* makeManager(const std::string& name, std::vector<std::pair<std::string, std::string>> extra = {},
                              const char* tag = "ui:preset-manager") {
    buildOk(ui, TreeNode{"ui:value-list-manual", name + "-banks", {}, {}}, nullptr);
    buildOk(ui, TreeNode{"ui:value-list-manual", name + "-presets", {}, {}}, nullptr);
    std::vector<TreeNode> bankButtons, presetButtons, children;
    for (const char* b : {"add", "delete", "load", "save"}) bankButtons.push_back(TreeNode{"ui:view", b, {}, {}});
    for (const char* b : {"add", "delete", "replace", "load", "save", "activate", "set-default"})
      presetButtons.push_back(TreeNode{"ui:view", b, {}, {}});
    children.push_back(TreeNode{"ui:textview", "banks", {{"text-source", "ui." + name + "-banks"}, {"font-name", "shared::font.test"}, {"text-source-single-value", "-1"}, {"is-paragraph-selectable", "true"}}, {}});
    children.push_back(TreeNode{"ui:textview", "presets", {{"text-source", "ui." + name + "-presets"}, {"font-name", "shared::font.test"}, {"text-source-single-value", "-1"}, {"is-paragraph-selectable", "true"}}, {}});
    children.push_back(TreeNode{"ui:view", "bank-buttons", {}, bankButtons});
    children.push_back(TreeNode{"ui:view", "preset-buttons", {}, presetButtons});
    for (const char* c : errorCommands)
      children.push_back(
          TreeNode{"ui:view-command", c, {{"on-event", c}, {"run-event", "poke"}, {"run-event-target", std::string("ui.sink-") + c}}, {}});
    std::vector<std::pair<std::string, std::string>> attrs = {
        {"bank-list-path", "banks"},          {"preset-list-path", "presets"},
        {"bank-buttons-path", "bank-buttons"}, {"preset-buttons-path", "preset-buttons"},
        {"store-name", "shared-banks"},        {"defbankname", "Bank"},
        {"defpresetname", "Preset"},           {"filename-prefix", "Tarno_"}};
    attrs.insert(attrs.end(), extra.begin(), extra.end());
    rootView(name, 400, 300, {TreeNode{tag, "pm", attrs, children}});
    return find<CPresetManager>("ui." + name + ".pm");
  }
  static Rows rows(CTextView* list) {
    Rows out;
    list->wrapper->updateLayout();
    if (list->showsNoItems) return out;
    for (int32_t i = 0; i < list->wrapper->paragraphs.count; ++i) out.push_back(viewtest::str(list->wrapper->paragraphs[i]->text));
    return out;
  }
  static void select(CPresetManager* pm, int32_t bankRow, int32_t presetRow = -1) {
    CPresetManager::selectRow(pm->bankList, bankRow);
    EXPECT_EQ(nullptr, pm->onPresetUpdate());
    if (presetRow >= 0) {
      CPresetManager::selectRow(pm->presetList, presetRow);
      EXPECT_EQ(nullptr, pm->onPresetUpdate());
    }
  }
  static std::string disabledButtons(CPresetManager* pm) {
    std::string s;
    for (int i = 0; i < CPresetManager::buttonCount; ++i) s += pm->buttons[i] && pm->buttons[i]->disabled ? '1' : '0';
    return s;
  }
  // User banks (name, stored preset names) written to the settings item.
  static void storeBanks(std::vector<std::pair<const char*, std::vector<const char*>>> list) {
    bvk::CPresetManagerBanks banks;
    banks.storeName = CString("shared-banks");
    for (const auto& b : list) {
      const int32_t i = banks.addBank(CString(b.first), -1);
      for (const char* n : b.second) CAudioPresetBank::addPreset(banks.getBank(i)->presets)->name = CString(n);
    }
    EXPECT_EQ(nullptr, banks.saveSessionBanks(nullptr));
  }
  static Rows bankNames(CPresetManager* pm) {
    Rows out;
    for (const CAudioPresetBank* b : pm->banks) out.push_back(viewtest::str(b->name));
    return out;
  }
  [[nodiscard]] static bvk::CError* run(CPresetManager* pm, const char* event, std::vector<std::pair<const char*, std::string>> params = {}) {
    bvk::CAttrMap p;
    for (auto& kv : params) p.findOrAdd(kv.first)->setText(CString(kv.second.c_str()));
    return pm->runEvent(CString(event), p);
  }
  // The error commands run since the last call.
  std::vector<std::string> errorsRun() {
    std::vector<std::string> out;
    for (auto& sink : sinks) {
      if (!sink.second->calls.empty()) out.push_back(sink.first);
      sink.second->calls.clear();
    }
    return out;
  }
  void finishDialogs() {
    for (int i = 0; i < 500 && bvk::CFileDialog::openCount() > 0; ++i) {
      pump.waitForWork(0.01);
      pump.runPending();
    }
    EXPECT_EQ(0, bvk::CFileDialog::openCount());
  }
};

TEST_F(PresetManagerTest, FixedBanksButtonsAndTheSortButton) {
  CPresetManager* pm = makeManager("w");
  ASSERT_NE(pm, nullptr);
  EXPECT_EQ(rows(pm->bankList), (Rows{"Session Bank", "Factory ROM"}));
  for (int32_t row : {0, 1}) {
    select(pm, row);
    const std::string d = disabledButtons(pm);
    EXPECT_EQ('1', d[CPresetManager::bankDelete]) << row;
    EXPECT_EQ('1', d[CPresetManager::presetAdd]) << row;
    EXPECT_EQ(1, pm->getAttrInt("is-sort-button-hidden"));
  }
  // The registry's names show in the fixed banks, the current program marked.
  pm->listenerId = 3;
  bvk::CStringArray names;
  names.add("97d2:Default");
  names.add("97d2:Vocal;Voc");
  names.add("Plain");
  pm->onRegistryUpdate(false, CString("97d2"), names, 1);
  select(pm, 0, 1);
  EXPECT_EQ(rows(pm->presetList), (Rows{"Default", "Vocal;Voc", "Plain"}));
  EXPECT_EQ(1, pm->presetList->wrapper->markedParagraph);
  EXPECT_EQ('0', disabledButtons(pm)[CPresetManager::presetLoad]);  // the current program's row
  select(pm, 0, 0);
  EXPECT_EQ('1', disabledButtons(pm)[CPresetManager::presetLoad]);
  pm->listenerId = 0xFFFFFFFFu;
}

TEST_F(PresetManagerTest, UserBanksAddRenameDeleteAndSharing) {
  storeBanks({{"Mine", {"97d2:Lead", "Bare"}}});
  CPresetManager* one = makeManager("one");
  CPresetManager* two = makeManager("two");
  ASSERT_TRUE(one && two);
  EXPECT_EQ(rows(one->bankList), (Rows{"Session Bank", "Factory ROM", "Mine"}));
  // A right-click add while "Factory ROM" is selected: the first user bank.
  select(one, 1);
  ASSERT_EQ(nullptr, run(one, "bank-add", {{"is-insert", "true"}}));
  EXPECT_EQ(bankNames(one), (Rows{"Bank", "Mine"}));
  EXPECT_EQ(2, CPresetManager::selectedRow(one->bankList));
  ASSERT_EQ(nullptr, run(one, "bank-add"));
  EXPECT_EQ(bankNames(one), (Rows{"Bank", "Mine", "Bank"}));
  // The other window follows on the main loop.
  pump.runPending();
  EXPECT_EQ(rows(two->bankList), (Rows{"Session Bank", "Factory ROM", "Bank", "Mine", "Bank"}));

  // Renames keep the tag; a name without one gets ':' and the text.
  select(two, 3);
  EXPECT_EQ(rows(two->presetList), (Rows{"Lead", "Bare"}));
  EXPECT_EQ(0, two->getAttrInt("is-sort-button-hidden"));
  two->presetList->wrapper->paragraphs[0]->text = CString("Solo");
  two->presetList->wrapper->paragraphs[1]->text = CString("Dressed");
  ASSERT_EQ(nullptr, run(two, "preset-rename", {{"paragraph-index", "0"}}));
  ASSERT_EQ(nullptr, run(two, "preset-rename", {{"paragraph-index", "1"}}));
  EXPECT_EQ("97d2:Solo", viewtest::str(two->banks.getBank(1)->presets[0]->name));
  EXPECT_EQ(":Dressed", viewtest::str(two->banks.getBank(1)->presets[1]->name));
  // Deleting a preset leaves one: the sort button hides.
  select(two, 3, 1);
  ASSERT_EQ(nullptr, run(two, "preset-delete"));
  pump.runPending();
  select(two, 3);
  EXPECT_EQ(rows(two->presetList), (Rows{"Solo"}));
  EXPECT_EQ(1, two->getAttrInt("is-sort-button-hidden"));
  select(one, 2);
  ASSERT_EQ(nullptr, run(one, "bank-delete"));
  pump.runPending();
  EXPECT_EQ(bankNames(two), (Rows{"Mine", "Bank"}));
}

TEST_F(PresetManagerTest, SelectionMemoryAndRoutingMarks) {
  storeBanks({{"A", {}}, {"B", {"97d2:0", "97d2:1", "97d2:2", "97d2:3", "97d2:4", "97d2:5"}}});
  bvk::setAppDataString(bvk::appDataLocal, CString("preset-manager-selection"), CString("3 5"), nullptr);
  CPresetManager* pm = makeManager("w");
  EXPECT_EQ(3, CPresetManager::selectedRow(pm->bankList));
  EXPECT_EQ(5, CPresetManager::selectedRow(pm->presetList));
  select(pm, 2);
  ASSERT_EQ(nullptr, pm->release());
  CString stored;
  bvk::getAppDataString(stored, bvk::appDataLocal, CString("preset-manager-selection"), CString());
  EXPECT_EQ("2 0", viewtest::str(stored));

  // A preset that needs mid/side is marked in a window without it.
  bvk::CPresetManagerBanks banks;
  banks.storeName = CString("routing");
  banks.addBank(CString("R"), -1);
  CAudioPreset* ms = CAudioPresetBank::addPreset(banks.getBank(0)->presets);
  ms->name = CString("97d2:Wide");
  *CAudioPreset::findOrAddValue(ms->values, CString("ms-pairs")) = numericBlobOf("a.ms", {1, 0});
  CAudioPresetBank::addPreset(banks.getBank(0)->presets)->name = CString("97d2:Plain");
  ASSERT_EQ(nullptr, banks.saveSessionBanks(nullptr));
  CPresetManager* routing = makeManager("r", {{"store-name", "routing"}, {"is-check-routing-compatibility", "true"}});
  select(routing, 2);
  EXPECT_EQ(rows(routing->presetList), (Rows{"(n/a) Wide", "Plain"}));
  EXPECT_TRUE(routing->presetList->wrapper->paragraphs[0]->isDisabled);
  EXPECT_FALSE(routing->presetList->wrapper->paragraphs[1]->isDisabled);
}

// A registry without factory presets of its own (the routing presets): the Factory ROM
// row shows the first bank of the stored list named by "factory-store-name", read-only,
// with the routing marks; a preset of it is saved to a file, the whole list saved as a
// bank named as its row, and a preset made the default, each from that copy.
TEST_F(PresetManagerTest, AStoredFactoryListIsTheFactoryROM) {
  FakeChooser chooser;
  bvk::CPresetManagerBanks stored;
  stored.storeName = CString("routing-sys");
  stored.addBank(CString(), -1);
  CAudioPresetBank::addPreset(stored.getBank(0)->presets)->name = CString("BKIO:Stereo");
  CAudioPreset* wide = CAudioPresetBank::addPreset(stored.getBank(0)->presets);
  wide->name = CString("BKIO:Wide");
  *CAudioPreset::findOrAddValue(wide->values, CString("ms-pairs")) = numericBlobOf("a.ms", {1, 1});
  ASSERT_EQ(nullptr, stored.saveSessionBanks(nullptr));
  CPresetManager* pm = makeManager("r", {{"store-name", "routing"},
                                         {"factory-store-name", "routing-sys"},
                                         {"is-check-routing-compatibility", "true"}});
  ASSERT_NE(pm, nullptr);
  pm->banks.registryPresetId = CString("BKIO");
  select(pm, 1);
  EXPECT_EQ(rows(pm->presetList), (Rows{"Stereo", "(n/a) Wide"}));
  select(pm, 1, 0);
  // Read-only: nothing to add, replace, delete or load into; the rest acts on the copy.
  const std::string d = disabledButtons(pm);
  for (int b : {CPresetManager::presetAdd, CPresetManager::presetReplace, CPresetManager::presetDelete,
                CPresetManager::presetLoad})
    EXPECT_EQ('1', d[static_cast<size_t>(b)]) << b;
  for (int b : {CPresetManager::presetSave, CPresetManager::presetActivate, CPresetManager::presetSetDefault})
    EXPECT_EQ('0', d[static_cast<size_t>(b)]) << b;

  chooser.answer(chooser.folder + "/stereo");
  ASSERT_EQ(nullptr, run(pm, "preset-save"));
  finishDialogs();
  CAudioPreset saved;
  ASSERT_EQ(nullptr, pm->banks.readPresetFile(CString((chooser.folder + "/stereo.cpf").c_str()), saved));
  EXPECT_EQ("BKIO:Stereo", viewtest::str(saved.name));
  chooser.answer(chooser.folder + "/all");
  ASSERT_EQ(nullptr, run(pm, "bank-save"));
  finishDialogs();
  CAudioPresetBank all;
  ASSERT_EQ(nullptr, pm->banks.readBankFile(CString((chooser.folder + "/all.cbf").c_str()), all));
  EXPECT_EQ("Factory ROM", viewtest::str(all.name));
  EXPECT_EQ(2, all.getCount());
  ASSERT_EQ(nullptr, run(pm, "preset-set-default"));
  bvk::CByteArray bytes;
  bvk::appDataLocal->loadItem(CString("default-preset"), bytes, bvk::CAppData::tagPresets, false);
  CAudioPreset byDefault;
  bvk::CMemoryReader reader(bytes.data, bytes.size);
  ASSERT_EQ(nullptr, byDefault.load(reader));
  EXPECT_EQ("BKIO:Stereo", viewtest::str(byDefault.name));
  EXPECT_TRUE(errorsRun().empty());
  // Nothing of the stored list changed.
  bvk::CPresetManagerBanks again;
  again.storeName = CString("routing-sys");
  ASSERT_EQ(nullptr, again.loadStoredBanks());
  ASSERT_NE(again.getBank(0), nullptr);
  EXPECT_EQ(2, again.getBank(0)->getCount());
}

TEST_F(PresetManagerTest, BankFilesRoundTripThroughTheChooser) {
  FakeChooser chooser;
  storeBanks({{"Mine", {"97d2:Lead", "97d2:Pad", "97d2:Keys"}}});
  CPresetManager* pm = makeManager("w", {{"preset-id-compat", "a1b2"}});
  pm->banks.registryPresetId = CString("97d2");
  select(pm, 2);
  const std::string file = chooser.folder + "/saved.cbf";
  chooser.answer(chooser.folder + "/saved");
  ASSERT_EQ(nullptr, run(pm, "bank-save"));
  finishDialogs();
  const auto calls = chooser.calls();
  ASSERT_EQ(1u, calls.size());
  EXPECT_NE(std::find(calls[0].begin(), calls[0].end(), "--filename=Tarno_Mine"), calls[0].end());
  // Loaded back below the selected bank, every preset as saved.
  chooser.answer(file);
  ASSERT_EQ(nullptr, run(pm, "bank-load"));
  finishDialogs();
  ASSERT_EQ(bankNames(pm), (Rows{"Mine", "Mine"}));
  auto names = [](const CAudioPresetBank* b) {
    Rows out;
    for (const CAudioPreset* p : b->presets) out.push_back(viewtest::str(p->name));
    return out;
  };
  EXPECT_EQ(names(pm->banks.getBank(0)), names(pm->banks.getBank(1)));
  EXPECT_EQ(3, CPresetManager::selectedRow(pm->bankList));
  EXPECT_TRUE(errorsRun().empty());

  // A damaged file and a preset file are refused: the error command runs, nothing changes.
  const Rows before = bankNames(pm);
  {
    std::ofstream(chooser.folder + "/bad.cbf") << "abnk garbage";
  }
  chooser.answer(chooser.folder + "/bad.cbf");
  ASSERT_EQ(nullptr, run(pm, "bank-load"));
  finishDialogs();
  EXPECT_EQ(errorsRun(), (std::vector<std::string>{"error-bank-load"}));
  EXPECT_EQ(before, bankNames(pm));
  // A bank that cannot be written back runs the save error and writes nothing.
  pm->banks.getBank(pm->getBankIndex())->name = CString(std::string(61441, 'x').c_str());
  chooser.answer(chooser.folder + "/long.cbf");
  ASSERT_EQ(nullptr, run(pm, "bank-save"));
  finishDialogs();
  EXPECT_EQ(errorsRun(), (std::vector<std::string>{"error-bank-save"}));
  EXPECT_FALSE(std::ifstream(chooser.folder + "/long.cbf").good());
}

TEST_F(PresetManagerTest, PresetFilesAndAStaleBankIndex) {
  FakeChooser chooser;
  storeBanks({{"A", {"97d2:One"}}, {"B", {}}});
  CPresetManager* pm = makeManager("w");
  pm->banks.registryPresetId = CString("97d2");
  select(pm, 2, 0);
  chooser.answer(chooser.folder + "/one");
  ASSERT_EQ(nullptr, run(pm, "preset-save"));
  finishDialogs();
  // Into the empty bank: row 0.
  select(pm, 3);
  chooser.answer(chooser.folder + "/one.cpf");
  ASSERT_EQ(nullptr, run(pm, "preset-load"));
  finishDialogs();
  EXPECT_EQ(rows(pm->presetList), (Rows{"One"}));
  EXPECT_EQ(0, CPresetManager::selectedRow(pm->presetList));
  // A foreign preset is refused.
  pm->banks.registryPresetId = CString("ffff");
  ASSERT_EQ(nullptr, run(pm, "preset-load"));
  finishDialogs();
  EXPECT_EQ(errorsRun(), (std::vector<std::string>{"error-preset-load"}));
  EXPECT_EQ(rows(pm->presetList), (Rows{"One"}));

  // A captured preset whose bank was deleted meanwhile is dropped.
  bvk::CPresetManagerRequest request;
  request.storeIntoBank = true;
  request.bankIndex = 1;
  const uint32_t id = pm->addRequest(request);
  ASSERT_TRUE(pm->banks.removeBank(1));
  CAudioPreset captured;
  captured.name = CString("97d2:New");
  ASSERT_EQ(nullptr, pm->onPresetData(id, captured));
  EXPECT_EQ(bankNames(pm), (Rows{"A"}));
  EXPECT_EQ(1, pm->banks.getBank(0)->getCount());
  EXPECT_EQ(nullptr, pm->requests.find(static_cast<int>(id)));
}

// A bank whose files are bigger than a file size limit of 64 bytes (names that do not
// compress).
void fillBank(CAudioPresetBank& bank) {
  uint32_t x = 7;
  for (int i = 0; i < 40; ++i) {
    std::string name = "97d2:";
    for (int k = 0; k < 120; ++k) name += static_cast<char>('a' + ((x = x * 1103515245u + 12345u) >> 16) % 26);
    CAudioPresetBank::addPreset(bank.presets)->name = CString(name.c_str());
  }
}

// Bank and preset files damaged each way: the load says so with the window's error
// command, waits on nothing and changes nothing. Saves to a read-only folder, to a full
// disk or into no folder say so and leave the file that was there as it was.
TEST_F(PresetManagerTest, DamagedFilesAndFailedWritesAreSaidAndChangeNothing) {
  FakeChooser chooser;
  storeBanks({{"Mine", {"97d2:Lead"}}});
  CPresetManager* pm = makeManager("w");
  pm->banks.registryPresetId = CString("97d2");
  fillBank(*pm->banks.getBank(0));
  select(pm, 2, 0);
  const std::string bankFile = chooser.folder + "/good.cbf", presetFile = chooser.folder + "/good.cpf";
  ASSERT_EQ(nullptr, pm->banks.writeBankFile(CString(bankFile.c_str()), *pm->banks.getBank(0)));
  ASSERT_EQ(nullptr, pm->banks.writePresetFile(CString(presetFile.c_str()), *pm->banks.getPreset(0, 0)));
  for (const bool bank : {true, false}) {
    const std::string good = bank ? bankFile : presetFile;
    const std::vector<uint8_t> goodBytes = tarnotest::fileBytes(good);
    for (const tarnotest::Damage damage : tarnotest::kAllDamage) {
      SCOPED_TRACE(std::string(bank ? "bank " : "preset ") + tarnotest::damageName(damage));
      const std::string path = chooser.folder + "/damaged" + (bank ? ".cbf" : ".cpf");
      std::system(("rm -rf '" + path + "'").c_str());
      ASSERT_TRUE(tarnotest::writeBytes(path, goodBytes));
      ASSERT_TRUE(tarnotest::damageFile(path, damage));
      std::unique_ptr<tarnotest::PermissionBits> bits;
      if (damage == tarnotest::Damage::unreadable) {
        bits.reset(new tarnotest::PermissionBits());
        if (!bits->active()) {
          std::printf("[  SKIPPED ] unreadable file: %s\n", tarnotest::PermissionBits::skipMessage());
          continue;
        }
      }
      // A load that waited on the pipe would read the good file through it.
      std::unique_ptr<tarnotest::FifoFeeder> feeder;
      if (damage == tarnotest::Damage::fifo) feeder.reset(new tarnotest::FifoFeeder(path, goodBytes));
      const int32_t before = pm->banks.getCount(), presets = pm->banks.getBank(0)->getCount();
      chooser.answer(path);
      ASSERT_EQ(nullptr, run(pm, bank ? "bank-load" : "preset-load"));
      finishDialogs();
      bits.reset();
      EXPECT_EQ(errorsRun(), (std::vector<std::string>{bank ? "error-bank-load" : "error-preset-load"}));
      EXPECT_EQ(pm->banks.getCount(), before);
      EXPECT_EQ(pm->banks.getBank(0)->getCount(), presets);
      if (feeder) {
        EXPECT_FALSE(feeder->fed());
      }
      select(pm, 2, 0);
    }

    // Saves that cannot be written: the file that was there stays whole. (The preset
    // saved is one with a long name.)
    select(pm, 2, 1);
    const std::string target = chooser.folder + "/kept" + (bank ? ".cbf" : ".cpf");
    ASSERT_TRUE(tarnotest::writeBytes(target, goodBytes));
    const char* saveError = bank ? "error-bank-save" : "error-preset-save";
    struct Write {
      const char* name;
      std::string folder, file;
    } writes[] = {{"full disk", chooser.folder + "/", target.substr(chooser.folder.size() + 1)},
                  {"read-only folder", chooser.folder + "/", target.substr(chooser.folder.size() + 1)},
                  {"no folder", chooser.folder + "/none/", "x.cbf"}};
    for (const Write& w : writes) {
      SCOPED_TRACE(std::string(bank ? "bank save, " : "preset save, ") + w.name);
      const bool readOnly = std::string(w.name) == "read-only folder";
      tarnotest::PermissionBits bits;
      if (readOnly && !bits.active()) {
        std::printf("[  SKIPPED ] read-only folder: %s\n", tarnotest::PermissionBits::skipMessage());
        continue;
      }
      if (readOnly) chmod(chooser.folder.c_str(), 0555);
      {
        std::unique_ptr<tarnotest::FileSizeLimit> full;
        if (std::string(w.name) == "full disk") full.reset(new tarnotest::FileSizeLimit(64));
        // The chooser's answer, as the file dialog raises it.
        ASSERT_EQ(nullptr, run(pm, bank ? "perform-bank-save" : "perform-preset-save", {{"path", w.folder}, {"filename", w.file}}));
      }
      if (readOnly) chmod(chooser.folder.c_str(), 0755);
      EXPECT_EQ(errorsRun(), (std::vector<std::string>{saveError}));
      EXPECT_EQ(tarnotest::fileBytes(target), goodBytes);
    }
  }
}

// A change of the user banks the store cannot write is taken back (the window shows
// what is stored) and the window says why; stored bytes that are no banks are kept
// aside, and the window starts without user banks that it can then store afresh.
TEST_F(PresetManagerTest, AStoreThatCannotBeWrittenOrReadIsSaidAndNothingStoredIsLost) {
  storeBanks({{"Mine", {"97d2:Lead"}}});
  auto* pm = dynamic_cast<RecordingManager*>(makeManager("w", {}, "test:preset-manager"));
  ASSERT_NE(pm, nullptr);
  const std::string folder = viewtest::str(bvk::appDataLocal->primaryFolder);
  const std::string item = folder + "shared-banks";
  const std::vector<uint8_t> stored = tarnotest::fileBytes(item);
  select(pm, 2);
  {
    tarnotest::FileSizeLimit full(16);
    ASSERT_TRUE(full.active());
    ASSERT_EQ(nullptr, run(pm, "bank-add"));
  }
  EXPECT_EQ(bankNames(pm), (Rows{"Mine"}));
  EXPECT_EQ(rows(pm->bankList), (Rows{"Session Bank", "Factory ROM", "Mine"}));
  EXPECT_EQ(tarnotest::fileBytes(item), stored);
  ASSERT_EQ(pm->shown.size(), 1u);
  EXPECT_EQ(pm->shown[0].first, "Settings not saved");
  EXPECT_EQ(pm->shown[0].second, "The settings \"shared-banks\" could not be saved in \"" + folder +
                                     "\" (File too large). What was stored before is kept.");
  EXPECT_EQ(bvk::appDataLocal->pendingNotices(), 0);
  // A read-only folder the same way: each failed change is said.
  {
    tarnotest::PermissionBits bits;
    if (bits.active()) {
      chmod(folder.c_str(), 0555);
      ASSERT_EQ(nullptr, run(pm, "bank-delete"));
      chmod(folder.c_str(), 0755);
      EXPECT_EQ(bankNames(pm), (Rows{"Mine"}));
      ASSERT_EQ(pm->shown.size(), 2u);
      EXPECT_EQ(pm->shown[1].second, "The settings \"shared-banks\" could not be saved in \"" + folder +
                                         "\" (Permission denied). What was stored before is kept.");
    } else {
      std::printf("[  SKIPPED ] read-only folder: %s\n", tarnotest::PermissionBits::skipMessage());
    }
  }
  EXPECT_EQ(tarnotest::fileBytes(item), stored);

  // Bytes that are a good block but no banks: kept aside when a window reads them.
  {
    bvk::CByteArray junk;
    junk.assign("\xff\xff\xff\x7f junk", 9);
    ASSERT_TRUE(bvk::appDataLocal->saveItem(CString("shared-banks"), junk, nullptr, bvk::CAppData::tagList));
  }
  const std::vector<uint8_t> junkFile = tarnotest::fileBytes(item);
  const size_t told = pm->shown.size();
  pump.runPending();
  EXPECT_TRUE(pm->banks.getCount() == 0);
  EXPECT_EQ(tarnotest::entryKind(item), '-');
  ASSERT_EQ(pm->shown.size(), told + 1);
  EXPECT_EQ(pm->shown.back().first, "Damaged settings");
  const std::vector<std::string> kept = tarnotest::keptAside(folder, "shared-banks");
  ASSERT_EQ(kept.size(), 1u);
  const std::string aside = kept[0];
  EXPECT_EQ(pm->shown.back().second, "The stored settings \"shared-banks\" could not be read (its contents are not what "
                                 "they should be). They were kept beside them as \"" + aside.substr(folder.size()) +
                                     "\" in \"" + folder + "\", and new settings were started in their place.");
  EXPECT_EQ(tarnotest::fileBytes(aside), junkFile) << aside;
  // A new bank is stored afresh; what was kept aside stays.
  ASSERT_EQ(nullptr, run(pm, "bank-add"));
  EXPECT_EQ(bankNames(pm), (Rows{"Bank"}));
  EXPECT_EQ(tarnotest::fileBytes(aside), junkFile);
}

// Another process with the banks open adds a bank ("FromA") after this window read them:
// the bank this window adds does not write over it. The window says so and shows what is
// stored; the bank added again lands beside the other's.
TEST_F(PresetManagerTest, ABankAnotherProcessAddedIsNotWrittenOver) {
  storeBanks({{"Mine", {"97d2:Lead"}}});
  auto* pm = dynamic_cast<RecordingManager*>(makeManager("w", {}, "test:preset-manager"));
  ASSERT_NE(pm, nullptr);
  const std::string folder = viewtest::str(bvk::appDataLocal->primaryFolder);
  select(pm, 2);
  {
    // The other process's store over the same folder: it reads the banks and adds one.
    bvk::CAppDataLocal other("Brenvik", "Audio Plug-Ins", "Tarnovelite");
    bvk::CByteArray bytes;
    other.loadItem(CString("shared-banks"), bytes, bvk::CAppData::tagList, false);
    bvk::CPresetManagerBanks banks;
    banks.storeName = CString("shared-banks");
    const int32_t mine = banks.addBank(CString("Mine"), -1);
    CAudioPresetBank::addPreset(banks.getBank(mine)->presets)->name = CString("97d2:Lead");
    banks.addBank(CString("FromA"), -1);
    ASSERT_EQ(nullptr, banks.serialize(bytes));
    ASSERT_TRUE(other.saveItem(CString("shared-banks"), bytes, nullptr, bvk::CAppData::tagList));
  }
  ASSERT_EQ(nullptr, run(pm, "bank-add"));
  pump.runPending();
  EXPECT_EQ(bankNames(pm), (Rows{"Mine", "FromA"}));
  ASSERT_EQ(pm->shown.size(), 1u);
  EXPECT_EQ(pm->shown[0].first, "Settings not saved");
  EXPECT_EQ(pm->shown[0].second, "The settings \"shared-banks\" in \"" + folder +
                                     "\" were changed by another program since this one read them, so this change was "
                                     "not saved over theirs. What is stored now is shown: make the change again to add it.");
  ASSERT_EQ(nullptr, run(pm, "bank-add"));
  pump.runPending();
  EXPECT_EQ(bankNames(pm), (Rows{"Mine", "FromA", "Bank"}));
  EXPECT_EQ(pm->shown.size(), 1u);
  // What is stored holds both.
  bvk::CAppDataLocal reader("Brenvik", "Audio Plug-Ins", "Tarnovelite");
  bvk::CByteArray bytes;
  reader.loadItem(CString("shared-banks"), bytes, bvk::CAppData::tagList, false);
  bvk::CPresetBankList stored;
  ASSERT_EQ(nullptr, bvk::CPresetManagerBanks::parseBanks(bytes, stored));
  ASSERT_EQ(stored.getCount(), 3);
  EXPECT_EQ(viewtest::str(stored[1]->name), "FromA");
  EXPECT_EQ(viewtest::str(stored[2]->name), "Bank");
}

}  // namespace
