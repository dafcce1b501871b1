// The parameter registry: attributes and start-up (ROM, session and enumerated banks,
// the user default preset), taking parameters by hierarchy, the preset-name listener
// and the queries; then the preset operations with their undo steps and titles.
#include <cstdlib>
#include <string>
#include <vector>

#include "Audio/Params/CAudioParamChangeList.h"
#include "Audio/Params/CAudioParamStorage.h"
#include "RegistrySupport.h"

using namespace paramtest;

namespace {

std::vector<std::string> keys(CAudioParamRegistry* r) {
  r->flushClaims();
  std::vector<std::string> out;
  for (auto* n = r->params.first(); n; n = r->params.next(n)) out.push_back(str(n->key));
  return out;
}

std::vector<std::string> names(CAudioParamRegistry* r, bool fromROM, int32_t& current) {
  bvk::CStringArray list;
  r->getPresetNames(fromROM, list, current);
  std::vector<std::string> out;
  for (int32_t i = 0; i < list.count; ++i) out.push_back(str(*list[i]));
  return out;
}

std::vector<std::string> presetKeys(const CAudioPreset& preset) {
  std::vector<std::string> out;
  for (auto* n = preset.values.first(); n; n = preset.values.next(n)) out.push_back(str(n->key));
  return out;
}

// The numbers of group 0 of a preset entry's blob.
std::vector<double> blobValues(const CAudioPreset& preset, const char* key) {
  const bvk::CByteArray* bytes = preset.values.get(CString(key));
  if (!bytes) return {-999};
  bvk::CMemoryReader reader(bytes->data, bytes->size);
  CString path;
  bvk::CAudioParamStorage s;
  s.setFormat(1, 0, false, false);
  Err err(reader.readString(path));
  Err loaded(s.load(reader));
  return row(s, 0);
}

class ParamRegistry : public ::testing::Test {
 protected:
  StoreFolder stores;  // before the tree: the enumerated registry reads its list at init
  RegistryTree tree;

  // A preset image with the given name and numeric entries (key, definition, groups).
  struct Entry {
    const char* key;
    const char* def;
    std::vector<std::vector<double>> groups;
  };
  static Bytes preset(const char* name, const std::vector<Entry>& entries) {
    CAudioPreset p;
    p.name = CString(name);
    for (const Entry& e : entries) *CAudioPreset::findOrAddValue(p.values, CString(e.key)) = numericBlob(e.def, e.groups);
    return presetImage(p);
  }
};

class PresetOps : public ParamRegistry {
 protected:
  Plugin p{tree};
  CAudioParamRegistry* m = p.master;
  CAudioParam* gain = p.param("gain");
  CAudioParam* drive = p.param("drive");
  CAudioParam* pairs = p.param("pairs");
  CAudioParam* persist = p.param("persist");
  CAudioParam* plain = p.param("plain");
  CAudioParam* name = p.param("preset-name");

  static void edit(CAudioParam* param, double v, uint32_t group = 0) { param->setValue(group, nullptr, nullptr, v); }
  static std::string text(CAudioParam* param, uint32_t group = 0) { return str(param->getString(group, 0)); }
  std::vector<std::string> titles() { return p.undo->titles(); }
  void typeName(const char* display) {
    name->setString(0, 0, CString(display), nullptr, nullptr, CParamUpdateContext());
  }
};

}  // namespace

// ---- the registry object ------------------------------------------------------------------

TEST_F(ParamRegistry, ParametersAreClaimedByHierarchy) {
  Plugin p(tree);
  // The enumerated registry keeps its parameters alone; master and plain share theirs.
  EXPECT_EQ(keys(p.master), (std::vector<std::string>{"color", "drive", "gain", "instance-name", "io-params.group-names",
                                                        "modTarnovelite.filter-params.filter-name",
                                                        "modTarnovelite.filter-params.sc-freq", "modTarnovelite.mode",
                                                        "modTarnovelite.style", "pairs", "persist", "plain",
                                                        "preset-name"}));
  EXPECT_EQ(keys(p.mode), (std::vector<std::string>{"attack-type", "mode-name", "tr-attack"}));
  EXPECT_EQ(keys(p.filter), (std::vector<std::string>{"filter-name", "sc-freq"}));
  // Only a plain registry with a preset-name parameter marks its parameters' edits,
  // and never through its own preset-name parameter.
  CAudioParam* freq = p.param("modTarnovelite.filter-params.sc-freq");
  EXPECT_EQ(freq->registries.count, 1);
  EXPECT_EQ(freq->registries.indexOf(p.filter), 0);
  EXPECT_EQ(p.param("modTarnovelite.filter-params.filter-name")->registries.count, 0);
  EXPECT_EQ(p.param("gain")->registries.count, 0);

  // After binding, new parameters are offered as they are made; the hierarchy needs
  // its dot.
  p.collector->getParam(CString("plugin.modMain"));
  p.collector->getParam(CString("plugin.modMainX.gain"));
  p.collector->getParam(CString("plugin.modMain.later"));
  const std::vector<std::string> after = keys(p.master);
  EXPECT_EQ(after.size(), 14u);
  EXPECT_NE(std::find(after.begin(), after.end(), "later"), after.end());

  // Without "hierarchy" the prefix is ".".
  auto* bare = tree.make<CAudioParamRegistry>("audio:param-registry", "bare", {{"param-collector", "plugin.param-collector"}});
  ASSERT_NE(bare, nullptr);
  EXPECT_EQ(str(bare->hierarchy), ".");
  EXPECT_FALSE(bare->claimParam(CString("plugin.modMain.gain"), p.param("gain")));
  EXPECT_FALSE(bare->claimParam(CString("."), p.param("gain")));
  EXPECT_TRUE(bare->claimParam(CString(".x"), p.collector->getParam(CString(".x"))));
  EXPECT_EQ(keys(bare), (std::vector<std::string>{"x"}));
}

TEST_F(ParamRegistry, InitReadsTheRemapPairsAndNeedsTheCollector) {
  Plugin p(tree, false);
  struct Case {
    const char* remap;
    std::vector<std::string> pairs;
    const char* error;
  };
  const std::vector<Case> cases = {
      {"plugin=audio  x=y", {"plugin>audio", "x>y"}, nullptr},
      {"a==b", {"a>b"}, nullptr},
      {"p=q a=b=c", {"p>q"}, "Invalid remapping string 'p=q a=b=c' defined."},
      {"abc", {}, "Invalid remapping string 'abc' defined."},
  };
  int n = 0;
  for (const Case& c : cases) {
    CObject* object = nullptr;
    const std::string objName = "r" + std::to_string(n++);
    Err err(tree.make(object, "audio:param-registry", objName.c_str(),
                      {{"def-name-remap", c.remap}, {"param-collector", "plugin.param-collector"}}));
    auto* r = dynamic_cast<CAudioParamRegistry*>(object);
    ASSERT_NE(r, nullptr);
    std::vector<std::string> got;
    for (int32_t i = 0; i < r->remaps.count; ++i) got.push_back(str(r->remaps[i]->prefix) + ">" + str(r->remaps[i]->replacement));
    EXPECT_EQ(got, c.pairs) << c.remap;
    if (c.error) {
      EXPECT_EQ(err.first(), c.error);
      EXPECT_TRUE(err.hasLocation("CAudioParamRegistry.cpp", objName)) << err.all();
    } else {
      EXPECT_FALSE(err.failed()) << err.all();
    }
  }
  CObject* object = nullptr;
  Err err(tree.make(object, "audio:param-registry", "nocollector", {{"hierarchy", "x"}}));
  EXPECT_EQ(err.first(), "Object name attribute 'param-collector' cannot be empty at nocollector.");
}

TEST_F(ParamRegistry, StartUpReadsTheROMTheSessionAndTheEnumeratedLists) {
  Plugin p(tree);
  CAudioParamRegistry* m = p.master;
  EXPECT_EQ(str(m->romBank->name), "Factory ROM");
  EXPECT_EQ(str(m->sessionBank->name), "Session Bank");
  EXPECT_EQ(m->getPresetCount(), 3);
  int32_t current = 7;
  EXPECT_EQ(names(m, false, current), (std::vector<std::string>{"97d2:Default", "97d2:Loud", "97d2:Partial"}));
  EXPECT_EQ(current, 0);
  EXPECT_EQ(names(m, true, current), (std::vector<std::string>{"97d2:Default", "97d2:Loud", "97d2:Partial"}));
  EXPECT_EQ(current, -1);
  EXPECT_EQ(str(m->getCurrentPresetName()), "97d2:Default");
  EXPECT_EQ(str(m->getPresetName(2)), "97d2:Partial");
  EXPECT_EQ(str(m->getPresetName(-1)), "");
  EXPECT_EQ(str(m->getPresetName(3)), "");
  EXPECT_EQ(m->presetHistories.count, 3);
  EXPECT_FALSE(m->hasUserDefault);

  // The enumerated registry's list comes from the settings store's compiled-in default.
  ASSERT_NE(p.mode->enumList, nullptr);
  EXPECT_EQ(p.mode->enumList->getCount(), 3);
  EXPECT_EQ(str(p.mode->enumList->presets[1]->name), "BVKc1:Crisp Soft F;CrSftF");
  // Registries that are not master answer empty.
  EXPECT_EQ(p.filter->getPresetCount(), 0);
  EXPECT_EQ(names(p.filter, false, current), std::vector<std::string>());
  EXPECT_EQ(current, -1);
  EXPECT_EQ(str(p.filter->getCurrentPresetName()), "");
  EXPECT_EQ(p.filter->getCurrentPreset(), 0);

  // A master without a readable bank has its id's default preset alone.
  for (const char* file : {"", "missing.cbf"}) {
    CObject* object = nullptr;
    Err err(tree.make(object, "audio:param-registry", file[0] ? "unreadable" : "nofile",
                      {{"hierarchy", "other"}, {"id", "abcd"}, {"is-master", "true"}, {"file", file},
                       {"param-collector", "plugin.param-collector"}}));
    ASSERT_FALSE(err.failed()) << err.all();
    auto* r = dynamic_cast<CAudioParamRegistry*>(object);
    EXPECT_EQ(names(r, false, current), (std::vector<std::string>{"abcd:Default"}));
    EXPECT_EQ(names(r, true, current), std::vector<std::string>());
    EXPECT_EQ(r->getPresetCount(), 1);
  }
  // An enumerated registry whose item the store lacks has no list.
  auto* none = tree.make<CAudioParamRegistry>(
      "audio:param-registry", "nolist",
      {{"is-enumerated", "true"}, {"store-name", "nothing-here"}, {"param-collector", "plugin.param-collector"}});
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(none->enumList, nullptr);
}

// Master registries that read the same compiled-in bank share one decoded copy of it;
// a bank read from a file is each registry's own (the file may have changed).
TEST_F(ParamRegistry, MastersShareACompiledInROMBankButNotOneReadFromAFile) {
  Plugin p(tree);
  const std::string bankFile = std::string(getenv("HOME")) + "/rom.cbf";
  {
    Err saved(p.master->romBank->saveFile(CString(bankFile.c_str())));
    ASSERT_FALSE(saved.failed()) << saved.all();
  }
  auto master = [&](const char* name, const std::string& file) {
    CObject* object = nullptr;
    Err err(tree.make(object, "audio:param-registry", name,
                      {{"hierarchy", name}, {"id", "97d2"}, {"is-master", "true"}, {"file", file.c_str()},
                       {"param-collector", "plugin.param-collector"}}));
    EXPECT_FALSE(err.failed()) << err.all();
    return dynamic_cast<CAudioParamRegistry*>(object);
  };
  CAudioParamRegistry* compiled = master("compiled", "RegistryROM.cbf");
  CAudioParamRegistry* fileA = master("fileA", bankFile);
  CAudioParamRegistry* fileB = master("fileB", bankFile);
  ASSERT_TRUE(compiled && fileA && fileB);
  EXPECT_EQ(compiled->romBank.get(), p.master->romBank.get());
  EXPECT_NE(fileA->romBank.get(), p.master->romBank.get());
  EXPECT_NE(fileA->romBank.get(), fileB->romBank.get());
  int32_t current = 0;
  const std::vector<std::string> rom = {"97d2:Default", "97d2:Loud", "97d2:Partial"};
  for (CAudioParamRegistry* r : {compiled, fileA, fileB}) {
    EXPECT_EQ(str(r->romBank->name), "Factory ROM");
    EXPECT_EQ(names(r, true, current), rom);
    EXPECT_EQ(names(r, false, current), rom);
  }
}

TEST_F(ParamRegistry, TheUserDefaultPresetReplacesSessionPresetZero) {
  CAudioPreset user;
  user.name = CString("97d2:My Default");
  *CAudioPreset::findOrAddValue(user.values, CString("gain")) = numericBlob("audio.modMain.gain", {{-12}});
  *CAudioPreset::findOrAddValue(user.values, CString("preset-name")) = stringBlob("audio.modMain.preset-name", "My Default");
  const Bytes image = presetImage(user);
  bvk::CByteArray item;
  item.assign(image.data(), static_cast<int32_t>(image.size()));
  bvk::appDataLocal->saveItem(CString("default-preset"), item, nullptr, bvk::CAppData::tagPresets);

  Plugin p(tree, false);
  p.bindDefinitions();
  p.param("instance-name")->setString(0, 0, CString("Mine"), nullptr, nullptr, CParamUpdateContext());
  p.bindCollector();
  CAudioParamRegistry* m = p.master;
  EXPECT_TRUE(m->hasUserDefault);
  EXPECT_EQ(str(m->getPresetName(0)), "97d2:My Default");
  EXPECT_EQ(presetKeys(*m->sessionBank->presets[0]), (std::vector<std::string>{"gain", "preset-name"}));
  EXPECT_EQ(str(p.param("preset-name")->getString(0, 0)), "My Default");
  EXPECT_EQ(str(m->romBank->presets[0]->name), "97d2:Default");
  EXPECT_EQ(row(p.param("gain")->values, 0), (std::vector<double>{-12}));
  // With a user default the instance keeps its name.
  EXPECT_EQ(str(p.param("instance-name")->getString(0, 0)), "Mine");
}

TEST_F(ParamRegistry, TheInitialPresetSetsValuesAndDefaults) {
  Plugin p(tree, false);
  p.bindDefinitions();
  p.param("instance-name")->setString(0, 0, CString("Mine"), nullptr, nullptr, CParamUpdateContext());
  p.bindCollector();
  CAudioParam* pairs = p.param("pairs");
  CAudioParam* persist = p.param("persist");
  EXPECT_EQ(row(pairs->values, 0), (std::vector<double>{1, 2, 3, 4}));
  EXPECT_EQ(row(pairs->defaults, 0), (std::vector<double>{1, 2, 3, 4}));
  EXPECT_EQ(row(pairs->audioValues, 0), (std::vector<double>{1, 2, 3, 4}));
  // Persistent values are applied, but do not become defaults.
  EXPECT_EQ(row(persist->values, 0), (std::vector<double>{8}));
  EXPECT_EQ(row(persist->defaults, 0), (std::vector<double>{5}));
  EXPECT_EQ(str(p.param("preset-name")->getString(0, 0)), "Default");
  // Without a user default the instance name goes back to its default.
  EXPECT_EQ(str(p.param("instance-name")->getString(0, 0)), "Instance");
  // The mode selector chose "Clean" for both groups of the mode parameters.
  EXPECT_EQ(texts(p.param("modTarnovelite.mode-params.mode-name")->values, 1), (std::vector<std::string>{"Clean"}));
}

TEST_F(ParamRegistry, PresetNamesSplitAtTheFirstColon) {
  const std::vector<std::vector<std::string>> cases = {
      {"97d2:Default", "97d2", "Default"},
      {"Plain", "", "Plain"},
      {":Lead", "", "Lead"},
      {"BVKc1:Crisp Soft F;CrSftF", "BVKc1", "Crisp Soft F;CrSftF"},
      {"a:b:c", "a", "b:c"},
  };
  for (const auto& c : cases) {
    CString tag, display;
    CAudioParamRegistry::splitPresetName(CString(c[0].c_str()), tag, display);
    EXPECT_EQ(str(tag), c[1]) << c[0];
    EXPECT_EQ(str(display), c[2]) << c[0];
  }
}

TEST_F(PresetOps, TypingANameRenamesTheCurrentSessionPreset) {
  RegistryListener heard(m);
  typeName("Typed");
  EXPECT_EQ(str(m->getCurrentPresetName()), "97d2:Typed");
  EXPECT_EQ(heard.payloads, (std::vector<void*>{m}));
  // Group 1, and writes by the registry itself, rename nothing.
  name->setString(1, 0, CString("Other"), nullptr, nullptr, CParamUpdateContext());
  name->setString(0, 0, CString("Quiet"), m, nullptr, CParamUpdateContext());
  EXPECT_EQ(str(m->getCurrentPresetName()), "97d2:Typed");
  EXPECT_EQ(heard.payloads.size(), 1u);
}

// ---- preset operations ---------------------------------------------------------------------

TEST_F(PresetOps, SelectKeepsTheOldPresetAndItsHistory) {
  RegistryListener heard(m);
  int sender = 0;
  edit(gain, -20);
  edit(persist, 77);
  m->activateROMPreset(2);  // one step in preset 0's history
  edit(gain, -21);
  EXPECT_EQ(titles(), (std::vector<std::string>{"Undo history start", "ROM preset activate", "@1"}));
  heard.payloads.clear();

  m->selectPreset(1, &sender);
  EXPECT_EQ(m->getCurrentPreset(), 1);
  EXPECT_EQ(row(gain->values, 0), (std::vector<double>{6}));
  EXPECT_EQ(row(drive->values, 0), (std::vector<double>{4}));
  EXPECT_EQ(row(persist->values, 0), (std::vector<double>{77})) << "persistent values stay";
  EXPECT_EQ(text(name), "Loud");
  EXPECT_EQ(titles(), (std::vector<std::string>{"Undo history start", "@0"}));
  ASSERT_FALSE(heard.payloads.empty());
  EXPECT_EQ(heard.payloads.back(), &sender);
  // The old preset kept what it held when left.
  EXPECT_EQ(blobValues(*m->sessionBank->presets[0], "gain"), (std::vector<double>{-21}));
  EXPECT_EQ(str(m->getPresetName(0)), "97d2:Partial");

  m->selectPreset(0, &sender);
  EXPECT_EQ(row(gain->values, 0), (std::vector<double>{-21}));
  EXPECT_EQ(text(name), "Partial");
  EXPECT_EQ(titles(), (std::vector<std::string>{"Undo history start", "ROM preset activate", "@1"}));

  // The current index and indexes out of range change nothing and say nothing.
  heard.payloads.clear();
  for (int32_t i : {0, -1, 3}) m->selectPreset(i, &sender);
  EXPECT_TRUE(heard.payloads.empty());
  EXPECT_EQ(m->getCurrentPreset(), 0);
}

TEST_F(PresetOps, ActivatingAROMPresetIsOneStep) {
  m->activateROMPreset(1);
  EXPECT_EQ(row(gain->values, 0), (std::vector<double>{6}));
  EXPECT_EQ(str(m->getCurrentPresetName()), "97d2:Loud");
  EXPECT_EQ(text(name), "Loud");
  EXPECT_EQ(titles(), (std::vector<std::string>{"Undo history start", "ROM preset activate", "@1"}));
  // The session bank's stored copy changes only when captured.
  EXPECT_EQ(blobValues(*m->sessionBank->presets[0], "gain"), (std::vector<double>{0}));
  p.undo->gotoStep(0, true);
  EXPECT_EQ(row(gain->values, 0), (std::vector<double>{0}));
  EXPECT_EQ(row(drive->values, 0), (std::vector<double>{1, 2, 3}));
  EXPECT_EQ(text(name), "Default");
  EXPECT_EQ(str(m->getCurrentPresetName()), "97d2:Default") << "the undone name reached the listener";
  p.undo->gotoStep(1, true);
  EXPECT_EQ(row(gain->values, 0), (std::vector<double>{6}));
  p.collector->applyQueuedChanges();
  EXPECT_EQ(row(gain->audioValues, 0), (std::vector<double>{6}));
  // Out of range: nothing.
  m->activateROMPreset(3);
  m->activateROMPreset(-1);
  EXPECT_EQ(titles().size(), 3u);
}

TEST_F(PresetOps, ActivatingAPresetResetsWhatItLacks) {
  const Bytes image =
      preset("97d2:Mine", {{"gain", "audio.modMain.gain", {{3}}}, {"extra", "audio.modMain.extra", {{42}}}});
  Reader r(image);
  Err err(m->activatePreset(*r.reader, false, -1));
  ASSERT_FALSE(err.failed()) << err.all();
  EXPECT_EQ(row(gain->values, 0), (std::vector<double>{3}));
  // A parameter that did not exist yet is made, finds its definition and takes the value.
  EXPECT_EQ(row(p.param("extra")->values, 0), (std::vector<double>{42}));
  // Not mentioned: back to the definition's defaults.
  EXPECT_EQ(row(drive->values, 0), (std::vector<double>{1, 2, 3}));
  EXPECT_EQ(row(pairs->values, 0), (std::vector<double>{0, 0}));
  EXPECT_EQ(row(persist->values, 0), (std::vector<double>{8})) << "persistent values excluded";
  EXPECT_EQ(row(plain->values, 0), (std::vector<double>{7}));
  EXPECT_EQ(str(m->getCurrentPresetName()), "97d2:Mine");
  EXPECT_EQ(text(name), "Mine");
  EXPECT_EQ(titles(), (std::vector<std::string>{"Undo history start", "Master preset activate", "@1"}));
  p.undo->gotoStep(0, true);
  EXPECT_EQ(row(pairs->values, 0), (std::vector<double>{1, 2, 3, 4}));
  EXPECT_EQ(row(gain->values, 0), (std::vector<double>{0}));

  // Into defaults, an entry the preset lacks leaves that parameter's defaults alone.
  const Bytes defaults = preset("97d2:Defaults", {{"gain", "audio.modMain.gain", {{-6}}}});
  Reader d(defaults);
  m->setDefaultPreset(*d.reader);
  EXPECT_EQ(row(gain->defaults, 0), (std::vector<double>{-6}));
  EXPECT_EQ(row(pairs->defaults, 0), (std::vector<double>{1, 2, 3, 4}));
  EXPECT_EQ(row(gain->values, 0), (std::vector<double>{0}));
  EXPECT_EQ(titles().size(), 3u);
}

TEST_F(PresetOps, ActivatingForOneGroupNamesTheGroup) {
  const Bytes image = preset("97d2:Side", {{"gain", "audio.modMain.gain", {{-9}}}});
  Reader r(image);
  Err err(m->activatePreset(*r.reader, false, 1));
  ASSERT_FALSE(err.failed()) << err.all();
  EXPECT_EQ(row(gain->values, 1), (std::vector<double>{-9}));
  EXPECT_EQ(row(gain->values, 0), (std::vector<double>{0}));
  EXPECT_EQ(titles(), (std::vector<std::string>{"Undo history start", "Master preset activate (Side)", "@1"}));

  // Without a group-names parameter the group's number names it.
  const Bytes filterImage = preset("BVKc3:Hi", {{"sc-freq", "audio.modMain.modTarnovelite.filter-params.sc-freq", {{5000}}}});
  Reader f(filterImage);
  Err ferr(p.filter->activatePreset(*f.reader, false, 2));
  ASSERT_FALSE(ferr.failed()) << ferr.all();
  CAudioParam* freq = p.param("modTarnovelite.filter-params.sc-freq");
  EXPECT_EQ(row(freq->values, 2), (std::vector<double>{5000}));
  EXPECT_EQ(str(p.param("modTarnovelite.filter-params.filter-name")->getString(2, 0)), "Hi");
  EXPECT_EQ(titles().back(), "@2");
  EXPECT_EQ(titles()[2], "Filter preset activate (3)");
}

TEST_F(PresetOps, ForeignAndDamagedPresetsAreRefused) {
  const Bytes foreign = preset("BVKc3:Hi", {{"gain", "audio.modMain.gain", {{3}}}});
  Reader r(foreign);
  Err err(m->activatePreset(*r.reader, false, -1));
  EXPECT_EQ(err.first(), "Incompatible preset.");
  EXPECT_TRUE(err.hasLocation("CAudioParamRegistryPresets.cpp", "plugin.param-registry")) << err.all();
  const Bytes whole = preset("97d2:X", {{"gain", "audio.modMain.gain", {{3}}}});
  Reader cut(whole, whole.size() - 1);
  Err damaged(m->activatePreset(*cut.reader, false, -1));
  EXPECT_TRUE(damaged.failed());
  EXPECT_TRUE(damaged.hasLocation("CAudioParamRegistryPresets.cpp", "plugin.param-registry")) << damaged.all();
  EXPECT_EQ(row(gain->values, 0), (std::vector<double>{0}));
  EXPECT_EQ(titles().size(), 2u);
  // A preset name without a tag fits only a registry without an id.
  CAudioPreset untagged;
  untagged.name = CString("Default");
  EXPECT_FALSE(m->isPresetCompatible(untagged));
}

TEST_F(PresetOps, APartiallyFailedApplicationStillReachesTheAudioSide) {
  // "drive" loads, then "gain" fails: drive's new value must reach the audio side.
  CAudioPreset::ValueMap values;
  *CAudioPreset::findOrAddValue(values, CString("drive")) = numericBlob("audio.modMain.drive", {{7}});
  bvk::CByteArray broken = numericBlob("audio.modMain.gain", {{3}});
  broken.setSize(broken.size - 3);
  *CAudioPreset::findOrAddValue(values, CString("gain")) = broken;
  p.env->setProcessing(true);
  Err err(m->applyPresetValues(values, false, false, CParamUpdateContext(), -1, -1, false));
  EXPECT_TRUE(err.hasLocation("CAudioParamRegistryPresets.cpp", "plugin.param-registry")) << err.all();
  EXPECT_EQ(row(drive->values, 0), (std::vector<double>{7}));
  p.collector->applyQueuedChanges();
  EXPECT_EQ(row(drive->audioValues, 0), (std::vector<double>{7}));
  EXPECT_EQ(p.collector->registrySections, 0);
  EXPECT_EQ(p.collector->writeSections, 0);
}

TEST_F(PresetOps, AcquireCapturesTheCurrentPreset) {
  edit(gain, 2);
  Bytes out = written([&](bvk::COutputStream& s) { return m->acquirePreset(false, -1, -1, s); });
  CAudioPreset read;
  Reader r(out);
  Err loaded(read.load(*r.reader));
  EXPECT_EQ(str(read.name), "97d2:Default");
  EXPECT_EQ(presetKeys(read),
            (std::vector<std::string>{"drive", "gain", "modTarnovelite.filter-params.filter-name",
                                      "modTarnovelite.filter-params.sc-freq", "modTarnovelite.mode", "modTarnovelite.style",
                                      "pairs", "persist", "preset-name"}));
  EXPECT_EQ(blobValues(read, "gain"), (std::vector<double>{2}));
  EXPECT_EQ(blobValues(*m->sessionBank->presets[0], "gain"), (std::vector<double>{2}));

  // A ROM preset as it is; bad indexes name themselves.
  Bytes rom = written([&](bvk::COutputStream& s) { return m->acquirePreset(true, 1, -1, s); });
  EXPECT_EQ(rom, presetImage(*m->romBank->presets[1]));
  bvk::CWriteSeqBuffer sink;
  Err romErr(m->acquirePreset(true, -1, -1, sink));
  EXPECT_EQ(romErr.first(), "Invalid preset index -1 specified.");
  Err sessionErr(m->acquirePreset(false, 3, -1, sink));
  EXPECT_EQ(sessionErr.first(), "Invalid preset index 3 specified.");

  // A plain registry captures one group under its own name.
  p.param("modTarnovelite.filter-params.sc-freq")->setValue(1, nullptr, nullptr, 300);
  p.param("modTarnovelite.filter-params.filter-name")
      ->setString(1, 0, CString("Low"), nullptr, nullptr, CParamUpdateContext());
  Bytes one = written([&](bvk::COutputStream& s) { return p.filter->acquirePreset(false, 5, 1, s); });
  Reader o(one);
  Err oneLoaded(read.load(*o.reader));
  EXPECT_EQ(str(read.name), "BVKc3:Low");
  EXPECT_EQ(presetKeys(read), (std::vector<std::string>{"filter-name", "sc-freq"}));
  EXPECT_EQ(blobValues(read, "sc-freq"), (std::vector<double>{300}));
}

TEST_F(PresetOps, AcquiringTheBankSharesPersistentValues) {
  edit(persist, 33);
  Bytes out = written([&](bvk::COutputStream& s) { return m->acquireBank(false, s); });
  CAudioPresetBank bank;
  Reader r(out);
  Err loaded(bank.load(*r.reader));
  ASSERT_EQ(bank.getCount(), 3);
  EXPECT_EQ(str(bank.name), "Session Bank");
  for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(blobValues(*bank.presets[i], "persist"), (std::vector<double>{33})) << i;
  EXPECT_EQ(blobValues(*bank.presets[1], "gain"), (std::vector<double>{6}));
  EXPECT_EQ(written([&](bvk::COutputStream& s) { return m->acquireBank(true, s); }), bankImage(*m->romBank));
  bvk::CWriteSeqBuffer sink;
  Err err(p.filter->acquireBank(false, sink));
  EXPECT_EQ(err.first(), "Acquiring bank in a non-master registry is an error.");
}

TEST_F(PresetOps, RenamingTheCurrentPresetIsAStep) {
  RegistryListener heard(m);
  int sender = 0;
  m->renamePreset(2, CString("Soft"), &sender);
  EXPECT_EQ(str(m->getPresetName(2)), "97d2:Soft");
  EXPECT_EQ(heard.payloads, (std::vector<void*>{&sender}));
  EXPECT_EQ(titles().size(), 2u) << "no step for another preset";
  m->renamePreset(9, CString("Nowhere"), &sender);
  EXPECT_EQ(heard.payloads.size(), 1u);

  m->renamePreset(0, CString("Mine"), &sender);
  EXPECT_EQ(str(m->getCurrentPresetName()), "97d2:Mine");
  EXPECT_EQ(text(name), "Mine");
  EXPECT_EQ(heard.payloads.back(), &sender);
  EXPECT_EQ(titles(), (std::vector<std::string>{"Undo history start", "Program name change", "@1"}));
  p.undo->gotoStep(0, true);
  EXPECT_EQ(text(name), "Default");
  EXPECT_EQ(str(m->getCurrentPresetName()), "97d2:Default");
}

TEST_F(PresetOps, ResetRestoresStorableDefaultsOnly) {
  edit(gain, 5);
  edit(pairs, 9);
  edit(persist, 44);
  edit(plain, 1);
  typeName("Edited");
  EXPECT_EQ(str(m->getCurrentPresetName()), "97d2:Edited");
  m->resetParams();
  EXPECT_EQ(row(gain->values, 0), (std::vector<double>{0}));
  EXPECT_EQ(row(pairs->values, 0), (std::vector<double>{1, 2, 3, 4})) << "the initial preset's defaults";
  EXPECT_EQ(row(persist->values, 0), (std::vector<double>{44}));
  EXPECT_EQ(row(plain->values, 0), (std::vector<double>{1}));
  EXPECT_EQ(text(name), "Default");
  EXPECT_EQ(str(m->getCurrentPresetName()), "97d2:Default");
  EXPECT_EQ(titles(), (std::vector<std::string>{"Undo history start", "Master reset", "@1"}));
  p.collector->applyQueuedChanges();
  EXPECT_EQ(row(pairs->audioValues, 0), (std::vector<double>{1, 2, 3, 4}));
  p.undo->gotoStep(0, true);
  EXPECT_EQ(row(gain->values, 0), (std::vector<double>{5}));
  EXPECT_EQ(text(name), "Edited");
  EXPECT_EQ(str(m->getCurrentPresetName()), "97d2:Edited");

  // A default preset set by the editor is what the reset returns to.
  const Bytes defaults = preset("97d2:D", {{"gain", "audio.modMain.gain", {{4}}}});
  Reader d(defaults);
  m->setDefaultPreset(*d.reader);
  EXPECT_EQ(row(gain->values, 0), (std::vector<double>{5}));
  m->resetParams();
  EXPECT_EQ(row(gain->values, 0), (std::vector<double>{4}));
}

TEST_F(PresetOps, ExchangingTwiceIsTheIdentity) {
  // The first exchange without an update applies the current state to itself.
  edit(gain, 1);
  m->activateROMPreset(2);
  edit(gain, 2);
  const auto state = [&] {
    CAudioPreset now;
    m->capturePreset(now, -1);
    return presetImage(now);
  };
  const Bytes a = state();
  const auto historyA = titles();
  m->exchangeShadowPreset();
  EXPECT_EQ(state(), a);
  EXPECT_EQ(titles(), historyA);

  // A and B exchanged twice: values, name and history as they were.
  m->updateShadowPreset();
  m->activateROMPreset(1);
  const Bytes b = state();
  const auto historyB = titles();
  ASSERT_NE(a, b);
  m->exchangeShadowPreset();
  EXPECT_EQ(state(), a);
  EXPECT_EQ(str(m->getCurrentPresetName()), "97d2:Partial");
  EXPECT_EQ(titles(), historyA);
  m->exchangeShadowPreset();
  EXPECT_EQ(state(), b);
  EXPECT_EQ(str(m->getCurrentPresetName()), "97d2:Loud");
  EXPECT_EQ(titles(), historyB);
  // The exchanged history is the saved one: undo works on it.
  p.undo->gotoStep(1, true);
  EXPECT_EQ(row(gain->values, 0), (std::vector<double>{2}));
}

TEST_F(PresetOps, ABankReplacesOnlyTheSessionPresetsItHolds) {
  RegistryListener heard(m);
  m->activateROMPreset(1);
  CAudioPresetBank bank;
  CAudioPreset* fresh = CAudioPresetBank::addPreset(bank.presets);
  fresh->name = CString("97d2:Fresh");
  *CAudioPreset::findOrAddValue(fresh->values, CString("gain")) = numericBlob("audio.modMain.gain", {{9}});
  const Bytes one = bankImage(bank);

  // A foreign tag among the presets it would use rejects the whole bank.
  CAudioPresetBank foreign;
  CAudioPresetBank::appendCopy(foreign.presets, *fresh);
  CAudioPresetBank::addPreset(foreign.presets)->name = CString("BKIO:Stereo");
  Reader f(bankImage(foreign));
  Err err(m->activateBank(*f.reader, false));
  EXPECT_EQ(err.first(), "Incompatible bank.");
  EXPECT_EQ(str(m->getPresetName(1)), "97d2:Loud");

  // Current preset 0 is replaced and applied; the running history goes.
  Reader r(one);
  Err ok(m->activateBank(*r.reader, false));
  ASSERT_FALSE(ok.failed()) << ok.all();
  int32_t current = 0;
  EXPECT_EQ(names(m, false, current), (std::vector<std::string>{"97d2:Fresh", "97d2:Loud", "97d2:Partial"}));
  EXPECT_EQ(row(gain->values, 0), (std::vector<double>{9}));
  EXPECT_EQ(row(drive->values, 0), (std::vector<double>{1, 2, 3}));
  EXPECT_EQ(titles(), (std::vector<std::string>{"Undo history start", "@0"}));

  // With preset 2 current, a bank of one leaves it alone and only notifies.
  m->selectPreset(2, nullptr);
  edit(gain, -1);
  heard.payloads.clear();
  Reader again(one);
  Err ok2(m->activateBank(*again.reader, false));
  ASSERT_FALSE(ok2.failed()) << ok2.all();
  EXPECT_EQ(row(gain->values, 0), (std::vector<double>{-1}));
  EXPECT_EQ(heard.payloads, (std::vector<void*>{m}));

  // A longer bank's surplus is ignored.
  for (int i = 0; i < 3; ++i) CAudioPresetBank::appendCopy(bank.presets, *fresh);
  Reader four(bankImage(bank));
  Err ok3(m->activateBank(*four.reader, false));
  ASSERT_FALSE(ok3.failed()) << ok3.all();
  EXPECT_EQ(m->sessionBank->getCount(), 3);
  EXPECT_EQ(str(m->getPresetName(2)), "97d2:Fresh");
}

TEST_F(PresetOps, SelectorsApplyTheEnumeratedListPerGroup) {
  CAudioParam* selector = p.param("modTarnovelite.mode");
  CAudioParam* attack = p.param("modTarnovelite.mode-params.attack-type");
  CAudioParam* modeName = p.param("modTarnovelite.mode-params.mode-name");
  selector->setValue(1, nullptr, nullptr, 1);
  EXPECT_EQ(row(attack->values, 1), (std::vector<double>{1}));
  EXPECT_EQ(texts(modeName->values, 1), (std::vector<std::string>{"Crisp Soft F"}));
  EXPECT_EQ(row(attack->values, 0), (std::vector<double>{0}));
  selector->setValue(0, nullptr, nullptr, 2);
  EXPECT_EQ(row(attack->values, 0), (std::vector<double>{2}));
  // Only element 0 selects.
  selector->writeElement(1, 1, 2, nullptr, nullptr, CParamUpdateContext());
  EXPECT_EQ(row(attack->values, 1), (std::vector<double>{1}));
  // An index outside the list resets the group.
  selector->setValue(1, nullptr, nullptr, 12);
  EXPECT_EQ(row(attack->values, 1), (std::vector<double>()));
  p.collector->applyQueuedChanges();
  EXPECT_EQ(row(attack->audioValues, 0), (std::vector<double>{2}));
}

TEST_F(PresetOps, ElementSelectorsApplyTheListPerElement) {
  CAudioParam* selector = p.param("modTarnovelite.style");
  CAudioParam* attack = p.param("modTarnovelite.style-params.attack-type");
  // Element 1 chooses preset 2 for element 1 only.
  selector->writeElement(0, 1, 2, nullptr, nullptr, CParamUpdateContext());
  EXPECT_EQ(row(attack->values, 0), (std::vector<double>{0, 2}));
  // Two elements at once: each its own preset, the last one truncating.
  attack->writeElement(0, 2, 5, nullptr, nullptr, CParamUpdateContext());
  Rec both(0, 0, {1, 2}, true);
  selector->applyChange(both.c, nullptr, CParamUpdateContext());
  EXPECT_EQ(row(attack->values, 0), (std::vector<double>{1, 2}));
  // An index outside the list resets the element; an empty truncating write the group.
  selector->writeElement(0, 1, 9, nullptr, nullptr, CParamUpdateContext());
  EXPECT_EQ(row(attack->values, 0), (std::vector<double>{1, 0}));
  Rec none(0, 0, {}, true);
  selector->applyChange(none.c, nullptr, CParamUpdateContext());
  EXPECT_EQ(row(attack->values, 0), (std::vector<double>{0}));
}

TEST_F(PresetOps, RoutingPresetsTellWhatTheyUse) {
  struct Case {
    std::vector<double> ms, sidechain, mute;
    bool midSide, sideChain;
  };
  const std::vector<Case> cases = {
      {{0, 0}, {0, 1, 2, 3}, {0, 0}, false, false},
      {{1, 0}, {}, {}, true, false},
      {{}, {1, 0}, {}, false, true},
      {{}, {}, {0, 1}, false, true},
      {{0.4}, {0.4, 1.4}, {-0.4}, false, false},
  };
  for (const Case& c : cases) {
    CAudioPreset::ValueMap values;
    if (!c.ms.empty()) *CAudioPreset::findOrAddValue(values, CString("ms-pairs")) = numericBlob("a.ms", {c.ms});
    if (!c.sidechain.empty())
      *CAudioPreset::findOrAddValue(values, CString("sidechain")) = numericBlob("a.sc", {c.sidechain});
    if (!c.mute.empty()) *CAudioPreset::findOrAddValue(values, CString("sidechain-mute")) = numericBlob("a.m", {c.mute});
    for (int allowed = 0; allowed < 4; ++allowed) {
      const bool ms = allowed & 1, sc = allowed & 2;
      EXPECT_EQ(CAudioParamRegistry::isRoutingCompatible(values, ms, sc), (!c.midSide || ms) && (!c.sideChain || sc));
    }
  }
  // An unreadable entry counts as unused.
  CAudioPreset::ValueMap broken;
  bvk::CByteArray cut = numericBlob("a.ms", {{1}});
  cut.setSize(cut.size - 1);
  *CAudioPreset::findOrAddValue(broken, CString("ms-pairs")) = cut;
  EXPECT_TRUE(CAudioParamRegistry::isRoutingCompatible(broken, false, false));
}
