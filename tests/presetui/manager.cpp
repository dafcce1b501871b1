// The preset manager window over text views and value lists in the text tests' view
// tree: the fixed banks and the user banks from the settings store, button states and
// the sort button, adding, renaming and deleting, sharing between two windows, the
// selection memory, routing marks, registry answers, and bank and preset files
// through a fake chooser with their error commands.
#include "PresetUiTestSupport.h"

#include <thread>

#include "Core/System/CSystem.h"
#include "Core/Text/CStringUtf8.h"
#include "core/ChildProcess.h"

#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/CWriteSeqBuffer.h"
#include "Core/System/CAppData.h"
#include "UI/Params/CValueList.h"
#include "UI/Presets/CPresetManager.h"
#include "UI/Text/CTextView.h"
#include "param/RuntimeSupport.h"
#include "support/Environment.h"
#include "support/FileFaults.h"
#include "support/TestFolder.h"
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
    shown.emplace_back(title ? bvk::utf8String(title->toText()) : "", text ? bvk::utf8String(text->toText()) : "");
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
      tarnotest::removeTree(path);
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

// Bytes that are no banks, read by this window's process and by another store of the
// folder (as another process), which keeps them aside and stores its banks ("FromOther")
// before this window comes to them: the window keeps aside nothing of the other's, shows
// its banks and tells of nothing; the one entry kept aside is what both read.
TEST_F(PresetManagerTest, BanksAnotherProcessStoredInPlaceOfDamagedOnesAreReadNotSetAside) {
  storeBanks({{"Mine", {"97d2:Lead"}}});
  auto* pm = dynamic_cast<RecordingManager*>(makeManager("w", {}, "test:preset-manager"));
  ASSERT_NE(pm, nullptr);
  const std::string folder = viewtest::str(bvk::appDataLocal->primaryFolder);
  bvk::CByteArray junk;
  junk.assign("\xff\xff\xff\x7f junk", 9);
  ASSERT_TRUE(bvk::appDataLocal->saveItem(CString("shared-banks"), junk, nullptr, bvk::CAppData::tagList));
  const std::vector<uint8_t> junkFile = tarnotest::fileBytes(folder + "shared-banks");
  {
    bvk::CAppDataLocal other("Brenvik", "Audio Plug-Ins", "Tarnovelite");
    bvk::CByteArray found;
    other.loadItem(CString("shared-banks"), found, bvk::CAppData::tagList, false);
    ASSERT_EQ(other.setItemAside(CString("shared-banks"), found, bvk::CAppData::tagList), bvk::CAppData::asideDone);
    bvk::CPresetBankList banks;
    bvk::CPresetBankIds ids;
    std::unique_ptr<CAudioPresetBank> bank(new CAudioPresetBank());
    bank->name = CString("FromOther");
    ASSERT_TRUE(banks.append(bank));
    ASSERT_TRUE(ids.append(7));
    bvk::CByteArray bytes;
    ASSERT_EQ(nullptr, bvk::CPresetManagerBanks::serialize(banks, ids, bytes));
    ASSERT_TRUE(other.saveItem(CString("shared-banks"), bytes, nullptr, bvk::CAppData::tagList));
  }
  const std::vector<uint8_t> otherFile = tarnotest::fileBytes(folder + "shared-banks");
  // The window comes to the bytes its process read.
  pump.runPending();
  EXPECT_EQ(bankNames(pm), (Rows{"FromOther"}));
  EXPECT_EQ(rows(pm->bankList), (Rows{"Session Bank", "Factory ROM", "FromOther"}));
  EXPECT_TRUE(pm->shown.empty());
  EXPECT_EQ(tarnotest::fileBytes(folder + "shared-banks"), otherFile);
  const std::vector<std::string> kept = tarnotest::keptAside(folder, "shared-banks");
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(tarnotest::fileBytes(kept[0]), junkFile);
}

// Another store of the folder (as another process) adds a bank ("FromA") after this
// window read the banks: the bank this window adds goes beside it, nobody is told of
// anything, and what is stored holds both.
TEST_F(PresetManagerTest, ABankAnotherProcessAddedStaysBesideOneAddedHere) {
  storeBanks({{"Mine", {"97d2:Lead"}}});
  auto* pm = dynamic_cast<RecordingManager*>(makeManager("w", {}, "test:preset-manager"));
  ASSERT_NE(pm, nullptr);
  select(pm, 2);
  {
    // The other process's store over the same folder: it reads the banks and adds one.
    bvk::CAppDataLocal other("Brenvik", "Audio Plug-Ins", "Tarnovelite");
    bvk::CByteArray bytes;
    other.loadItem(CString("shared-banks"), bytes, bvk::CAppData::tagList, false);
    bvk::CPresetBankList banks;
    bvk::CPresetBankIds ids;
    ASSERT_EQ(nullptr, bvk::CPresetManagerBanks::parseBanks(bytes, banks, &ids));
    std::unique_ptr<CAudioPresetBank> added(new CAudioPresetBank());
    added->name = CString("FromA");
    ASSERT_TRUE(banks.append(added));
    ASSERT_TRUE(ids.append(7));
    ASSERT_EQ(nullptr, bvk::CPresetManagerBanks::serialize(banks, ids, bytes));
    ASSERT_TRUE(other.saveItem(CString("shared-banks"), bytes, nullptr, bvk::CAppData::tagList));
  }
  ASSERT_EQ(nullptr, run(pm, "bank-add"));
  EXPECT_EQ(bankNames(pm), (Rows{"Mine", "FromA", "Bank"}));
  EXPECT_EQ(4, CPresetManager::selectedRow(pm->bankList));
  pump.runPending();
  EXPECT_EQ(rows(pm->bankList), (Rows{"Session Bank", "Factory ROM", "Mine", "FromA", "Bank"}));
  EXPECT_TRUE(pm->shown.empty());
  bvk::CAppDataLocal reader("Brenvik", "Audio Plug-Ins", "Tarnovelite");
  bvk::CByteArray bytes;
  reader.loadItem(CString("shared-banks"), bytes, bvk::CAppData::tagList, false);
  bvk::CPresetBankList stored;
  ASSERT_EQ(nullptr, bvk::CPresetManagerBanks::parseBanks(bytes, stored));
  ASSERT_EQ(stored.getCount(), 3);
  EXPECT_EQ(viewtest::str(stored[1]->name), "FromA");
  EXPECT_EQ(viewtest::str(stored[2]->name), "Bank");
}

// ---- banks merged with another process's ----------------------------------------------

// "A[p1,p2] B[]": the banks with their presets' display names.
std::string describeBanks(const bvk::CPresetBankList& banks) {
  std::string out;
  for (const CAudioPresetBank* bank : banks) {
    out += (out.empty() ? "" : " ") + viewtest::str(bank->name) + "[";
    for (int32_t i = 0; i < bank->getCount(); ++i) {
      CString tag, display;
      bvk::splitPresetName(bank->presets[i]->name, tag, display);
      out += (i ? "," : "") + viewtest::str(display);
    }
    out += "]";
  }
  return out;
}

// Banks from "1:A[p1,p2] 2:B[]": identity, name and the presets' display names.
void parseDescribed(const std::string& text, bvk::CPresetBankList& banks, bvk::CPresetBankIds& ids) {
  std::istringstream in(text);
  for (std::string word; in >> word;) {
    const size_t colon = word.find(':'), open = word.find('[');
    std::unique_ptr<CAudioPresetBank> bank(new CAudioPresetBank());
    bank->name = CString(word.substr(colon + 1, open - colon - 1).c_str());
    std::istringstream presets(word.substr(open + 1, word.size() - open - 2));
    for (std::string name; std::getline(presets, name, ',');)
      CAudioPresetBank::addPreset(bank->presets)->name = CString(("97d2:" + name).c_str());
    ASSERT_TRUE(ids.append(std::stoull(word.substr(0, colon))));
    ASSERT_TRUE(banks.append(bank));
  }
}

// The merge of a change made here (mine) with the other side's (theirs) on the banks
// both had (base), presets compared whole: changes of other presets and banks join,
// presets added at one place on both sides all stay (theirs first), the same change on
// both sides counts once, and two changes of one preset or one bank name are refused.
TEST(PresetManagerMerge, ChangesOfOtherEntriesJoinAndChangesOfOneEntryAreRefused) {
  struct Case {
    const char* base;
    const char* mine;
    const char* theirs;
    const char* merged;  // or the reason of the refusal
  };
  const Case cases[] = {
      {"1:A[p1,p2]", "1:A[x1,p2]", "1:A[p1,p2,n]", "A[x1,p2,n]"},
      {"1:A[p1,p2,p3]", "1:A[p2,p3]", "1:A[p1,p2,y3]", "A[p2,y3]"},
      {"1:A[c,a,b]", "1:A[a,b,c]", "1:A[c,a,b,d]", "A[a,b,d,c]"},
      {"1:A[p1] 2:B[]", "1:X[p1]", "1:X[p1]", "X[p1]"},
      {"1:A[p1]", "1:X[p1]", "1:A[p1,n]", "X[p1,n]"},
      {"1:A[]", "3:N[] 1:A[]", "1:A[] 2:T[]", "N[] A[] T[]"},
      {"1:A[] 2:B[]", "1:A[] 3:M[] 2:B[]", "1:A[] 4:T[] 2:B[]", "A[] T[] M[] B[]"},
      {"1:A[p1,p2]", "1:A[p1,x]", "1:A[p1,y]",
       "another program changed the preset \"p2\" of the bank \"A\" meanwhile, and this one changed it too"},
      {"1:A[p1,p2]", "1:A[p1]", "1:A[p1,y]",
       "another program changed the preset \"p2\" of the bank \"A\" meanwhile, and this one changed it too"},
      {"1:A[] 2:B[]", "1:A[] 2:B[n]", "1:A[]",
       "another program deleted the bank \"B\" meanwhile, which this one changed"},
      {"1:A[] 2:B[]", "1:A[]", "1:A[] 2:Bee[]",
       "another program changed the bank \"B\" meanwhile, which this one deleted"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.base) + " / " + c.mine + " / " + c.theirs);
    bvk::CPresetBankList base, mine, theirs, merged;
    bvk::CPresetBankIds baseIds, mineIds, theirIds, mergedIds;
    parseDescribed(c.base, base, baseIds);
    parseDescribed(c.mine, mine, mineIds);
    parseDescribed(c.theirs, theirs, theirIds);
    CString conflict;
    const bool joined = bvk::CPresetManagerBanks::mergeLists(base, baseIds, mine, mineIds, theirs, theirIds, merged,
                                                             mergedIds, conflict);
    EXPECT_EQ(joined ? describeBanks(merged) : viewtest::str(conflict), c.merged);
  }
}



// ---- two processes on one settings folder -------------------------------------------

// Waits up to 20 s for a file to appear.
bool waitForFile(const std::string& path) {
  for (int i = 0; i < 2000 && access(path.c_str(), F_OK) != 0; ++i) usleep(10000);
  return access(path.c_str(), F_OK) == 0;
}

void touch(const std::string& path) { std::ofstream(path) << "x"; }

// One side of the test below, in a process of its own: a preset manager window on the
// shared settings folder reads the banks, waits for its turn, makes one change as the
// user does and writes what its window then shows ("<side>-result": the banks, the
// selected bank and preset rows, then the title and text of each message window).
class PresetManagerChildHalf : public PresetManagerTest {};

TEST_F(PresetManagerChildHalf, MakesOneChange) {
  if (!coretest::isChild("TARNO_PM_CHILD")) GTEST_SKIP() << "runs in a child process";
  const std::string home = getenv("TARNO_PM_HOME"), side = getenv("TARNO_PM_SIDE");
  const std::string action = getenv("TARNO_PM_ACTION");
  // The stores of the shared folder in place of the fixture's.
  setenv("XDG_CONFIG_HOME", home.c_str(), 1);
  delete bvk::appDataLocal;
  bvk::appDataLocal = new bvk::CAppDataLocal("Brenvik", "Audio Plug-Ins", "Tarnovelite");
  const size_t colon = action.find(':'), second = action.find(':', colon + 1);
  const std::string verb = action.substr(0, colon), bank = action.substr(colon + 1, second - colon - 1);
  const std::string text = second == std::string::npos ? "" : action.substr(second + 1);
  auto* pm = dynamic_cast<RecordingManager*>(
      makeManager("w", {{"defbankname", verb == "add" ? bank : "Bank"}}, "test:preset-manager"));
  ASSERT_NE(pm, nullptr);
  touch(home + "/" + side + "-read");
  ASSERT_TRUE(waitForFile(home + "/" + side + "-go"));
  const Rows names = bankNames(pm);
  const int32_t index = static_cast<int32_t>(std::find(names.begin(), names.end(), bank) - names.begin());
  if (verb != "add") select(pm, index + 2);
  if (verb == "add") {
    ASSERT_EQ(nullptr, run(pm, "bank-add"));
  } else if (verb == "rename") {
    pm->bankList->wrapper->paragraphs[index + 2]->text = CString(text.c_str());
    ASSERT_EQ(nullptr, run(pm, "bank-rename"));
  } else if (verb == "delete") {
    ASSERT_EQ(nullptr, run(pm, "bank-delete"));
  } else {
    // The preset the audio side hands over after the user's click on add.
    pm->banks.registryPresetId = CString("97d2");
    bvk::CPresetManagerRequest request;
    request.storeIntoBank = true;
    request.bankIndex = index;
    CAudioPreset captured;
    captured.name = CString(("97d2:" + text).c_str());
    ASSERT_EQ(nullptr, pm->onPresetData(pm->addRequest(request), captured));
  }
  pump.runPending();
  std::ofstream result(home + "/" + side + "-result");
  bvk::CPresetBankList shown;
  for (const CAudioPresetBank* b : pm->banks) {
    std::unique_ptr<CAudioPresetBank> copy(new CAudioPresetBank());
    copy->name = b->name;
    CAudioPresetBank::copyPresets(copy->presets, b->presets);
    ASSERT_TRUE(shown.append(copy));
  }
  result << describeBanks(shown) << "\n";
  const int32_t presetRow = CPresetManager::selectedRow(pm->presetList);
  result << viewtest::str(CPresetManager::rowText(pm->bankList, CPresetManager::selectedRow(pm->bankList))) << "/"
         << (pm->isPresetSelected() ? viewtest::str(CPresetManager::rowText(pm->presetList, presetRow)) : "") << "\n";
  for (const auto& message : pm->shown) result << message.first << "|" << message.second << "\n";
}

// Two processes with the preset manager open on one settings folder, each with the banks
// read: P makes its change, then Q makes its own on the banks it read before. Q's change
// goes onto what P stored (both stay, and Q's window shows both, what it made selected);
// only a change of the entry P changed too is refused, and Q's window says which. Banks
// stored without identities (by an earlier version) take their positions in both.
TEST(PresetManagerShared, AChangeMadeOnBanksAnotherProcessChangedIsMergedUnlessBothChangedOneEntry) {
  struct Case {
    const char* p;
    const char* q;
    const char* stored;
    const char* said;      // the reason Q is told, or nothing
    const char* selected;  // Q's selected bank and preset rows after its change, or nothing
    bool oldItem;          // the banks stored without their identities
  };
  const Case cases[] = {
      {"add:FromP", "add:FromQ", "A[p1,p2] B[q1] FromP[] FromQ[]", "", "FromQ/", false},
      {"add:FromP", "rename:A:Alpha", "Alpha[p1,p2] B[q1] FromP[]", "", "", false},
      {"add:FromP", "rename:A:Alpha", "Alpha[p1,p2] B[q1] FromP[]", "", "", true},
      {"delete:B", "store:A:New", "A[p1,p2,New]", "", "A/New", false},
      {"store:A:FromP", "store:A:FromQ", "A[p1,p2,FromP,FromQ] B[q1]", "", "A/FromQ", false},
      {"rename:A:One", "rename:A:Two", "One[p1,p2] B[q1]",
       "another program renamed the bank \"A\" to \"One\" meanwhile, and this one to \"Two\"", "", false},
      {"delete:A", "store:A:New", "B[q1]", "another program deleted the bank \"A\" meanwhile, which this one changed",
       "", true},
      {"rename:A:Alpha", "delete:A", "Alpha[p1,p2] B[q1]",
       "another program changed the bank \"A\" meanwhile, which this one deleted", "Alpha/p1", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.p) + " then " + c.q + (c.oldItem ? " (old item)" : ""));
    const tarnotest::TempFolder shared("tarno-pm-shared");
    ASSERT_TRUE(shared.ok());
    const std::string home = shared.path();
    const std::string folder = home + "/Brenvik/Audio Plug-Ins/Tarnovelite/";
    {
      // The banks both read: A (p1, p2) and B (q1).
      bvk::CSystem::createFolder(CString(folder.c_str()));
      const tarnotest::Variable config("XDG_CONFIG_HOME", home);
      bvk::CAppDataLocal store("Brenvik", "Audio Plug-Ins", "Tarnovelite");
      bvk::CPresetManagerBanks banks;
      CAudioPresetBank::addPreset(banks.getBank(banks.addBank(CString("A"), -1))->presets)->name = CString("97d2:p1");
      CAudioPresetBank::addPreset(banks.getBank(0)->presets)->name = CString("97d2:p2");
      CAudioPresetBank::addPreset(banks.getBank(banks.addBank(CString("B"), -1))->presets)->name = CString("97d2:q1");
      bvk::CByteArray bytes;
      ASSERT_EQ(nullptr, banks.serialize(bytes));
      // Without the identities: the banks alone.
      if (c.oldItem) {
        ASSERT_TRUE(bytes.setSize(bytes.size - 8 - 2 * 8));
      }
      EXPECT_TRUE(store.saveItem(CString("shared-banks"), bytes, nullptr, bvk::CAppData::tagList));
    }
    std::vector<std::thread> sides;
    for (const char* side : {"p", "q"})
      sides.emplace_back([&home, &c, side] {
        const coretest::ChildResult r = coretest::runSelf(
            "PresetManagerChildHalf.MakesOneChange",
            {{"TARNO_PM_CHILD", "1"}, {"TARNO_PM_HOME", home}, {"TARNO_PM_SIDE", side},
             {"TARNO_PM_ACTION", side[0] == 'p' ? c.p : c.q}});
        EXPECT_EQ(r.status, 0) << r.output;
      });
    EXPECT_TRUE(waitForFile(home + "/p-read") && waitForFile(home + "/q-read"));
    touch(home + "/p-go");
    EXPECT_TRUE(waitForFile(home + "/p-result"));
    touch(home + "/q-go");
    for (std::thread& t : sides) t.join();
    std::ifstream in(folder + "shared-banks", std::ios::binary);
    const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    bvk::CMemoryReader reader(file.data(), static_cast<int32_t>(file.size()));
    bvk::CByteArray bytes;
    bvk::CError* err = reader.readCompressedData(bytes, bvk::CAppData::tagList);
    EXPECT_EQ(err, nullptr);
    bvk::CError::destroy(err);
    bvk::CPresetBankList stored;
    ASSERT_EQ(nullptr, bvk::CPresetManagerBanks::parseBanks(bytes, stored));
    EXPECT_EQ(describeBanks(stored), c.stored);
    // Q's window shows what is stored, and says why its change was not saved.
    std::ifstream q(home + "/q-result");
    std::vector<std::string> lines;
    for (std::string line; std::getline(q, line);) lines.push_back(line);
    if (lines.size() > 1 && !*c.selected) lines.erase(lines.begin() + 1);
    std::vector<std::string> expected = {c.stored};
    if (*c.selected) expected.push_back(c.selected);
    if (*c.said)
      expected.push_back("Settings not saved|The change to the settings \"shared-banks\" in \"" + folder +
                         "\" was not saved: " + c.said + ". What is stored now is shown.");
    EXPECT_EQ(lines, expected);
  }
}

}  // namespace
