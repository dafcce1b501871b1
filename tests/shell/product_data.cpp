// The product's compiled-in data: the shared tree built from "SharedData.xml" at start-up,
// an instance made from its template with every parameter bound to its definition, the
// host-exported parameter list, the factory bank and the five preset lists, activated
// through the registries, and the editor palette's settings items. The identifiers checked here (plug-in id, exported parameters,
// parameter paths, preset tags and keys) are stored by hosts and users: they never change.
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <fstream>
#include <regex>
#include <sstream>
#include <map>
#include <tuple>

#include "Audio/Blocks/CAudioEnv.h"
#include "Audio/Converters/CAudioParamConverterBW.h"
#include "Audio/Converters/CAudioParamConverterEnum.h"
#include "Audio/Converters/CAudioParamConverterFreq.h"
#include "Audio/Converters/CAudioParamConverterGain.h"
#include "Audio/Converters/CAudioParamConverterPercent.h"
#include "Audio/Converters/CAudioParamConverterReal.h"
#include "Audio/Converters/CAudioParamConverterText.h"
#include "Audio/Converters/CAudioParamConverterTime.h"
#include "Audio/Filters/CAudioFilterGenArray.h"
#include "Audio/Graph/CAudioProcess.h"
#include "Audio/Link/CAudioInterfaceBase.h"
#include "Audio/Meters/CAudioVizCollector.h"
#include "Audio/Params/CAudioCCTable.h"
#include "Audio/Params/CAudioParamConverter.h"
#include "Audio/Params/CAudioParamStorage.h"
#include "Graphics/CColor.h"
#include "Graphics/CImageLayer.h"
#include "Graphics/CImageSet.h"
#include "ProductTestSupport.h"
#include "UI/Resources/CFontObject.h"
#include "UI/Resources/CImageSetObject.h"
#include "UI/Styles/CDynamicColorData.h"
#include "UI/Styles/CPaletteData.h"
#include "UI/Windows/CURLOpener.h"
#include "param/ParamTestSupport.h"

namespace {

using namespace producttest;

ProductEnvironment* const env = environment();

TEST(ProductData, SharedTreeIsBuiltFromTheCompiledInDescription) {
  ASSERT_NE(shared(), nullptr);
  EXPECT_EQ(shared()->initState, 4) << joined(env->startLog);
  EXPECT_TRUE(errorLines(env->startLog).empty()) << joined(env->startLog);
  // Every tag has its class: a tag without one would be logged as a plain object made.
  for (const std::string& line : env->startLog) EXPECT_EQ(line.find("Creating CObject"), std::string::npos) << line;

  CObject* project = shared()->findObject(CString("project"));
  ASSERT_NE(project, nullptr);
  auto attr = [&](const char* name) { return str(project->getAttrString(name)); };
  EXPECT_EQ(attr("plugin-uuid"), "34EB2B45-9B17-4201-926F-9EBF14E9081D");
  EXPECT_EQ(attr("app-name"), "Tarnovelite");
  EXPECT_EQ(attr("app-vendor"), "Brenvik");
  EXPECT_EQ(attr("plugin-category-vst3"), "Fx|Dynamics");
  EXPECT_EQ(attr("app-version"), "1.0.0");
  EXPECT_EQ(attr("plugin-code").size(), 4u);
  EXPECT_EQ(project->getAttrInt("plugin-intchannel-count"), 8);
  EXPECT_EQ(project->getAttrInt("plugin-group-count"), 8);
  for (const char* placeholder : {"app-vendor-url", "app-vendor-email"})
    EXPECT_NE(attr(placeholder).find("vendor.invalid"), std::string::npos) << placeholder;
  // The user guide and the release notes are files of the bundle (ProductData.GuideShipsInTheBundle).
  EXPECT_EQ(attr("manual-url"), "bundle-resource:guide/index.html");
  EXPECT_EQ(attr("update-url"), "bundle-resource:guide/release-notes.html");
  for (const char* flag : {"use-sidechain", "use-routing", "use-mid-side", "use-denorm"})
    EXPECT_TRUE(project->getAttrBool(flag)) << flag;
  // The editor has a fixed size that scales as a whole: hosts do not resize it.
  EXPECT_FALSE(project->getAttrBool("use-window-resizing"));

  // The change log: the newest entry first among the root's children, with its lines.
  CObject* news = shared()->children.count > 0 ? shared()->children[0] : nullptr;
  ASSERT_NE(news, nullptr);
  EXPECT_EQ(str(news->getShortName()), "whatsnew");
  EXPECT_EQ(str(news->getAttrString("version")), "1.0.0");
  ASSERT_GE(news->children.count, 1);
  EXPECT_FALSE(str(news->children[0]->findObject(CString(".content"))->getAttrString("value")).empty());

  // Converters, one per mapping style, of their classes.
  const std::vector<std::pair<const char*, bool (*)(CObject*)>> converters = {
      {"enum-enable", [](CObject* o) { return dynamic_cast<bvk::CAudioParamConverterEnum*>(o) != nullptr; }},
      {"enum", [](CObject* o) { return dynamic_cast<bvk::CAudioParamConverterEnum*>(o) != nullptr; }},
      {"text", [](CObject* o) { return dynamic_cast<bvk::CAudioParamConverterText*>(o) != nullptr; }},
      {"int", [](CObject* o) { return dynamic_cast<bvk::CAudioParamConverterReal*>(o) != nullptr; }},
      {"pixels", [](CObject* o) { return dynamic_cast<bvk::CAudioParamConverterReal*>(o) != nullptr; }},
      {"real2", [](CObject* o) { return dynamic_cast<bvk::CAudioParamConverterReal*>(o) != nullptr; }},
      {"real3", [](CObject* o) { return dynamic_cast<bvk::CAudioParamConverterReal*>(o) != nullptr; }},
      {"gain-db", [](CObject* o) { return dynamic_cast<bvk::CAudioParamConverterGain*>(o) != nullptr; }},
      {"gain-drive", [](CObject* o) { return dynamic_cast<bvk::CAudioParamConverterGain*>(o) != nullptr; }},
      {"freq", [](CObject* o) { return dynamic_cast<bvk::CAudioParamConverterFreq*>(o) != nullptr; }},
      {"time-ms", [](CObject* o) { return dynamic_cast<bvk::CAudioParamConverterTime*>(o) != nullptr; }},
      {"time-ms-lin", [](CObject* o) { return dynamic_cast<bvk::CAudioParamConverterTime*>(o) != nullptr; }},
      {"bw", [](CObject* o) { return dynamic_cast<bvk::CAudioParamConverterBW*>(o) != nullptr; }},
      {"percent", [](CObject* o) { return dynamic_cast<bvk::CAudioParamConverterPercent*>(o) != nullptr; }}};
  for (const auto& c : converters) {
    CObject* o = shared()->findObject(CString((std::string("shared::audio.paramcvt.") + c.first).c_str()));
    EXPECT_TRUE(o && c.second(o)) << c.first;
  }

  // Filter generator arrays with their items in index order.
  const std::vector<std::pair<const char*, std::vector<const char*>>> arrays = {
      {"std", {"bypass", "peak_magnusB", "ls_rbj", "hs_rbj", "lp_rbj", "hp_rbj"}},
      {"hp1", {"bypass", "hp1", "hp2"}},
      {"hbf-oversample", {"hbf159t12", "hbf151t8"}},
      {"firlp", {"firlp"}}};
  for (const auto& a : arrays) {
    CObject* array = shared()->findObject(CString((std::string("shared::audio.fltarray.") + a.first).c_str()));
    ASSERT_NE(dynamic_cast<bvk::CAudioFilterGenArray*>(array), nullptr) << a.first;
    ASSERT_EQ(array->children.count, static_cast<int32_t>(a.second.size())) << a.first;
    for (size_t i = 0; i < a.second.size(); ++i) {
      CObject* item = array->children[static_cast<int32_t>(i)];
      EXPECT_EQ(item->getAttrInt("index"), static_cast<int32_t>(i));
      EXPECT_EQ(str(item->getAttrString("fltgen")), std::string("shared::audio.flt.") + a.second[i]);
      EXPECT_NE(shared()->findObject(item->getAttrString("fltgen")), nullptr) << a.second[i];
    }
  }

  // The graph definitions the wrapper instantiates.
  EXPECT_NE(dynamic_cast<bvk::CAudioProcessDefBase*>(shared()->findObject(CString("shared::audio.modMain"))), nullptr);
  EXPECT_NE(dynamic_cast<bvk::CAudioProcessDefBase*>(shared()->findObject(CString("shared::audio.modOutput"))), nullptr);
  for (const char* name : {"modUpsamplerInterpolator", "modDownsamplerDecimator", "modUpsamplerFilterSteep",
                           "modDownsamplerFilterSteep", "modResamplerFilterSoft"})
    EXPECT_NE(shared()->findObject(CString((std::string("shared::audio.") + name).c_str())), nullptr) << name;
}

// The main path in child order, then the side branches: what the automatic links chain.
TEST(ProductData, MainGraphNodesStandInChainOrder) {
  auto names = [](const char* path) {
    std::vector<std::string> out;
    for (CObject* c : shared()->findObject(CString(path))->children)
      if (dynamic_cast<bvk::CAudioProcessDefBase*>(c)) out.push_back(str(c->getShortName()));
    return out;
  };
  EXPECT_EQ(names("shared::audio.modMain"),
            (std::vector<std::string>{"modInRouter", "modInputNode", "modMSEncoder", "modPreUpsampler", "modUpsampler",
                                      "modMainPre", "modSidechainMute", "modTarnovelite", "modDownsampler",
                                      "modOutGain", "modMSDecoder", "modPostDownsampler", "modBypass", "modSolo",
                                      "modLatencyUniformer", "modOutRouter", "modSidechain", "modMeterIn",
                                      "modMeterOut", "modMeterIODiff"}));
  EXPECT_EQ(names("shared::audio.modMain.modTarnovelite"),
            (std::vector<std::string>{"modApplyGain", "modTubeAmp", "modDCBlock", "modStylePre", "modTrFilter",
                                      "modTrMix", "modMix", "modKeyMonitor", "modKeySelect", "modKeyFilter",
                                      "modKeyGain", "modSCMeter", "modKeyLink", "modGrumelRls",
                                      "modRestKey", "modGrumelRest", "modKneeRef", "modGrumelAtk", "modGrumelTR",
                                      "modGrumelEnvMix", "modKneeMix", "modGrumelEnvFlt", "modGRMeter"}));
  // No bypass state may use id 0: every process without a state id has it.
  for (const char* path : {"shared::audio.modMain", "shared::audio.modMain.modTarnovelite"})
    for (CObject* c : shared()->findObject(CString(path))->children) {
      if (str(c->tag) != "audio:process-bypass-state") continue;
      EXPECT_NE(c->getAttrInt("id"), 0) << str(c->getFullName());
    }
}

TEST(ProductData, InstanceTemplateGivesTheObjectsTheWrapperRequires) {
  Instance in;
  ASSERT_NE(in.plugin, nullptr);
  EXPECT_NE(in.find<bvk::CAudioEnv>(".audio-env"), nullptr);
  EXPECT_NE(in.collector, nullptr);
  EXPECT_NE(in.find<bvk::CAudioVizCollector>(".viz-collector"), nullptr);
  EXPECT_NE(in.find<bvk::CAudioInterfaceBase>(".interface-base"), nullptr);
  EXPECT_NE(in.find<bvk::CAudioExtParamList>(".ext-param-list"), nullptr);
  EXPECT_NE(in.find<bvk::CAudioCCTable>(".cctable"), nullptr);
  ASSERT_NE(in.master, nullptr);

  // The six registries: ids and what they cover.
  const std::vector<std::vector<const char*>> registries = {
      {"param-registry-io", "BKIO", "plugin.modMain.io-params"},
      {"param-registry", "97d2", "plugin.modMain"},
      {"param-registry-uicolor", "BKUS", "plugin.modMain.uicolor-params"},
      {"param-registry-mode", "BVKc1", "plugin.modMain.modTarnovelite.mode-params"},
      {"param-registry-style", "BVKc2", "plugin.modMain.modTarnovelite.style-params"},
      {"param-registry-filter", "BVKc3", "plugin.modMain.modTarnovelite.filter-params"}};
  for (const auto& r : registries) {
    auto* reg = in.find<CAudioParamRegistry>((std::string(".") + r[0]).c_str());
    ASSERT_NE(reg, nullptr) << r[0];
    EXPECT_EQ(str(reg->id), r[1]);
    EXPECT_EQ(str(reg->getAttrString("hierarchy")), r[2]);
  }
  // The enumerated registries read their lists from the compiled-in defaults.
  auto* modes = in.find<CAudioParamRegistry>(".param-registry-mode");
  auto* styles = in.find<CAudioParamRegistry>(".param-registry-style");
  ASSERT_TRUE(modes->enumList && styles->enumList);
  EXPECT_EQ(modes->enumList->getCount(), 13);
  EXPECT_EQ(styles->enumList->getCount(), 9);
  EXPECT_EQ(in.master->romBank->getCount(), 19);
}

// The host's parameter list: position = the host's parameter id.
TEST(ProductData, HostExportedParametersAreFrozen) {
  Instance in;
  auto* list = in.find<bvk::CAudioExtParamList>(".ext-param-list");
  ASSERT_NE(list, nullptr);
  std::vector<std::tuple<std::string, std::string, int32_t>> expected = {
      {"Bypass", "plugin.modMain.bypass-enable", 0},
      {"Drive", "plugin.modMain.modTarnovelite.drive", 0},
      {"Attack", "plugin.modMain.modTarnovelite.attack", 0},
      {"Release", "plugin.modMain.modTarnovelite.release", 0},
      {"DryMix", "plugin.modMain.modTarnovelite.drymix", 0},
      {"KeyGain", "plugin.modMain.modTarnovelite.keygain", 0},
      {"Output", "plugin.modMain.modOutGain.gain", 0},
      {"KeySrc", "plugin.modMain.modTarnovelite.keysrc", 0},
      {"SCMode", "plugin.modMain.modTarnovelite.filter-params.sc-mode", 0},
      {"SCFreq", "plugin.modMain.modTarnovelite.filter-params.sc-freq", 0},
      {"SCGain", "plugin.modMain.modTarnovelite.filter-params.sc-gain", 0},
      {"SCBW", "plugin.modMain.modTarnovelite.filter-params.sc-bw", 0}};
  for (int32_t n = 2; n <= 8; ++n) {
    const std::string k = std::to_string(n);
    expected.emplace_back("Drive" + k, "plugin.modMain.modTarnovelite.drive", n - 1);
    expected.emplace_back("Atk" + k, "plugin.modMain.modTarnovelite.attack", n - 1);
    expected.emplace_back("Rel" + k, "plugin.modMain.modTarnovelite.release", n - 1);
    expected.emplace_back("DryMix" + k, "plugin.modMain.modTarnovelite.drymix", n - 1);
    expected.emplace_back("Out" + k, "plugin.modMain.modOutGain.gain", n - 1);
  }
  ASSERT_EQ(expected.size(), 47u);
  std::vector<std::tuple<std::string, std::string, int32_t>> actual;
  for (CObject* c : list->children) {
    auto* ext = dynamic_cast<bvk::CAudioExtParam*>(c);
    ASSERT_NE(ext, nullptr);
    ASSERT_NE(ext->param, nullptr) << str(ext->name);
    EXPECT_NE(ext->param->info, nullptr) << str(ext->name);
    EXPECT_EQ(ext->elementIndex, 0);
    actual.emplace_back(str(ext->name), str(ext->param->getPath()), ext->group);
  }
  EXPECT_EQ(actual, expected);
}

// Every run-time parameter path of the main graph resolves to its definition through
// "plugin=audio"; the list is what presets, host states and the editor address.
TEST(ProductData, ParameterPathsAreFrozen) {
  Instance in;
  std::vector<std::string> paths = in.paths;
  std::sort(paths.begin(), paths.end());
  const char* const M = "plugin.modMain.";
  std::vector<std::string> expected;
  for (const char* p :
       {"ab-state", "bypass-enable", "channel-counts", "group-solo", "groupsel", "host-latency-change", "host-offline",
        "host-oversampling-mode", "host-track-name", "instance-name", "io-params.group-names", "io-params.grouping",
        "io-params.in-channel-names", "io-params.in-routing", "io-params.ms-pairs", "io-params.out-routing",
        "io-params.show-all-channels", "io-params.sidechain", "io-params.sidechain-mute", "lp-oversampling-enable",
        "main-window-size", "modOutGain.gain", "modTarnovelite.attack", "modTarnovelite.drive", "modTarnovelite.drymix",
        "modTarnovelite.filter-params.filter-name", "modTarnovelite.filter-params.sc-bw",
        "modTarnovelite.filter-params.sc-freq", "modTarnovelite.filter-params.sc-gain",
        "modTarnovelite.filter-params.sc-mode", "modTarnovelite.keygain", "modTarnovelite.keysrc",
        "modTarnovelite.mode", "modTarnovelite.mode-params.attack-type", "modTarnovelite.mode-params.env-inverse",
        "modTarnovelite.mode-params.env1-freq", "modTarnovelite.mode-params.env1-gain",
        "modTarnovelite.mode-params.env2-freq", "modTarnovelite.mode-params.env2-gain",
        "modTarnovelite.mode-params.mode-name", "modTarnovelite.mode-params.ta-biasfreq",
        "modTarnovelite.mode-params.ta-biasgain", "modTarnovelite.mode-params.ta-bypass",
        "modTarnovelite.mode-params.ta-curvature", "modTarnovelite.mode-params.ta-ingain",
        "modTarnovelite.mode-params.ta-outgain", "modTarnovelite.mode-params.tr-attack",
        "modTarnovelite.mode-params.tr-freq", "modTarnovelite.mode-params.tr-release", "modTarnovelite.release",
        "modTarnovelite.scmon", "modTarnovelite.style", "modTarnovelite.style-params.env2-release",
        "modTarnovelite.style-params.style-name", "modTarnovelite.style-params.trf-band-count",
        "modTarnovelite.style-params.trf-bw", "modTarnovelite.style-params.trf-freq",
        "modTarnovelite.style-params.trf-gain", "modTarnovelite.style-params.trf-mode", "ms-bypass", "os-bypass",
        "oversampling", "preset-name", "solo-bypass", "uicolor-params.mode-name", "uicolor-params.palette"})
    expected.push_back(M + std::string(p));
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(paths, expected);

  // Defaults in stored units (the texts of the description are display units).
  EXPECT_NEAR(in.value("modTarnovelite.drive"), std::pow(10.0, 24.0 / 20.0), 1e-12);
  EXPECT_NEAR(in.value("modTarnovelite.attack"), 0.01, 1e-15);
  EXPECT_NEAR(in.value("modTarnovelite.release"), 0.25, 1e-15);
  EXPECT_EQ(in.value("modTarnovelite.drymix"), 0.0);
  EXPECT_NEAR(in.value("modTarnovelite.keygain"), 1.0, 1e-15);
  EXPECT_NEAR(in.value("modTarnovelite.mode-params.tr-attack"), 0.005, 1e-15);
  EXPECT_NEAR(in.value("modTarnovelite.filter-params.sc-bw"), 1.9, 1e-12);
  EXPECT_EQ(in.values("main-window-size"), (std::vector<double>{570, 284}));
  EXPECT_EQ(in.values("io-params.in-routing"), (std::vector<double>{1, 2, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(in.value("os-bypass"), 1.0);
  EXPECT_EQ(in.text("uicolor-params.mode-name"), "Gray");
  // The selectors take their state names from the lists.
  const bvk::CAudioParamInfo* mode = in.main("modTarnovelite.mode")->info;
  ASSERT_NE(mode, nullptr);
  ASSERT_EQ(mode->stateNames.count, 13);
  EXPECT_EQ(str(*mode->stateNames[7]), "Valve Soft F");
  EXPECT_EQ(str(*mode->shortNames[7]), "VlSftF");
  const bvk::CAudioParamInfo* style = in.main("modTarnovelite.style")->info;
  ASSERT_NE(style, nullptr);
  ASSERT_EQ(style->stateNames.count, 9);
  EXPECT_EQ(str(*style->stateNames[4]), "Lo-Pump");
}

// ---- the factory bank and the lists ------------------------------------------------------

const std::vector<std::string>& bankKeys() {
  static const std::vector<std::string> keys = {
      "ab-state", "bypass-enable", "groupsel", "instance-name", "io-params.group-names", "io-params.grouping",
      "io-params.in-channel-names", "io-params.in-routing", "io-params.ms-pairs", "io-params.out-routing",
      "io-params.show-all-channels", "io-params.sidechain", "io-params.sidechain-mute", "modOutGain.gain",
      "modTarnovelite.attack", "modTarnovelite.drive", "modTarnovelite.drymix",
      "modTarnovelite.filter-params.filter-name", "modTarnovelite.filter-params.sc-bw",
      "modTarnovelite.filter-params.sc-freq", "modTarnovelite.filter-params.sc-gain",
      "modTarnovelite.filter-params.sc-mode", "modTarnovelite.keygain", "modTarnovelite.keysrc", "modTarnovelite.mode",
      "modTarnovelite.release", "modTarnovelite.style", "oversampling", "preset-name"};
  return keys;
}

TEST(ProductData, FactoryBankHoldsTheNineteenPresetsWithOneKeySet) {
  CAudioPresetBank bank;
  Err err(bank.loadResource(CString("FactoryROM.cbf")));
  ASSERT_FALSE(err.failed()) << err.all();
  EXPECT_EQ(str(bank.name), "Factory ROM");
  const std::vector<std::string> names = {"Default", "Smooth Vocal Compressor", "Smooth Vocals", "Tight Vocals",
                                          "Drum Snap", "Slapping Bass", "Acoustic Guitar", "Snappy Mix",
                                          "Tight and Punchy Mix", "Mastering Compressor", "Club Is Pumping",
                                          "Tape Drums", "Electric Guitar", "Mid-Side Compressor", "Bright Boost",
                                          "Pronounced Drums", "Drum Punch", "Extra Ploppy Drums", "2A"};
  ASSERT_EQ(bank.getCount(), static_cast<int32_t>(names.size()));
  for (int32_t i = 0; i < bank.getCount(); ++i) {
    EXPECT_EQ(str(bank.getPreset(i)->name), "97d2:" + names[static_cast<size_t>(i)]);
    EXPECT_EQ(keysOf(*bank.getPreset(i)), bankKeys()) << names[static_cast<size_t>(i)];
  }
  CAudioPresetBank sorted;
  CAudioPresetBank::sortPresets(bank, sorted);
  ASSERT_EQ(sorted.getCount(), bank.getCount());
  EXPECT_EQ(str(sorted.getPreset(0)->name), "97d2:2A");
  EXPECT_EQ(str(sorted.getPreset(sorted.getCount() - 1)->name), "97d2:Tight Vocals");
}

TEST(ProductData, PresetListsHoldTheirPresetsAndKeys) {
  struct ListCase {
    const char* item;
    const char* tag;
    int32_t count;
    std::vector<size_t> keyCounts;  // allowed key counts
    const char* first;
  };
  const std::vector<ListCase> lists = {{"mode-presets", "BVKc1", 13, {16}, "BVKc1:Clean"},
                                       {"style-presets", "BVKc2", 9, {7}, "BVKc2:Neutral"},
                                       {"filter-presets", "BVKc3", 8, {5}, "BVKc3:Off"},
                                       {"/routing-presets-sys", "BKIO", 15, {7, 9}, "BKIO:Stereo"},
                                       {"/uicolor-presets", "BKUS", 15, {2}, "BKUS:Gray"}};
  for (const ListCase& c : lists) {
    CAudioPresetBank list;
    ASSERT_TRUE(loadList(c.item, list)) << c.item;
    EXPECT_TRUE(list.name.isEmpty()) << c.item;
    ASSERT_EQ(list.getCount(), c.count) << c.item;
    EXPECT_EQ(str(list.getPreset(0)->name), c.first);
    for (int32_t i = 0; i < list.getCount(); ++i) {
      const CAudioPreset& p = *list.getPreset(i);
      EXPECT_EQ(str(p.name).rfind(std::string(c.tag) + ":", 0), 0u) << str(p.name);
      const size_t keys = keysOf(p).size();
      EXPECT_NE(std::find(c.keyCounts.begin(), c.keyCounts.end(), keys), c.keyCounts.end()) << str(p.name);
    }
  }
  CAudioPresetBank modes;
  ASSERT_TRUE(loadList("mode-presets", modes));
  EXPECT_EQ(str(modes.getPreset(1)->name), "BVKc1:Crisp Soft F;CrSftF");
}

// ---- activation through the registries ----------------------------------------------------

// A preset's stream form.
paramtest::Bytes imageOf(const CAudioPreset& preset) {
  return paramtest::written([&](bvk::COutputStream& s) { return preset.save(s); });
}

// The value blobs of a preset by key.
std::map<std::string, std::vector<uint8_t>> blobsOf(const CAudioPreset& preset) {
  std::map<std::string, std::vector<uint8_t>> out;
  for (auto* n = preset.values.first(); n; n = CAudioPreset::ValueMap::next(n))
    out[str(n->key)] = std::vector<uint8_t>(n->value.data, n->value.data + n->value.size);
  return out;
}

TEST(ProductData, DefaultIsActiveAtStartAndEveryFactoryPresetActivatesAndCapturesBack) {
  Instance in;
  ASSERT_NE(in.master, nullptr);
  console().take();
  // The start: session preset 0 ("Default") applied, mode 7 in every group with its values.
  EXPECT_EQ(in.text("preset-name"), "Default");
  for (int32_t g = 0; g < 8; ++g) EXPECT_EQ(in.value("modTarnovelite.mode", g), 7.0) << g;
  EXPECT_EQ(in.text("modTarnovelite.mode-params.mode-name"), "Valve Soft F");

  const CAudioPresetBank& rom = *in.master->romBank;
  for (int32_t i = 0; i < rom.getCount(); ++i) {
    const CAudioPreset& preset = *rom.getPreset(i);
    SCOPED_TRACE(str(preset.name));
    in.master->activateROMPreset(i);
    EXPECT_TRUE(errorLines(console().take()).empty());
    EXPECT_EQ("97d2:" + in.text("preset-name"), str(preset.name));
    CAudioPreset captured;
    in.master->capturePreset(captured, -1);
    EXPECT_EQ(keysOf(captured), bankKeys());
    const auto want = blobsOf(preset);
    const auto got = blobsOf(captured);
    for (const auto& kv : want) {
      auto it = got.find(kv.first);
      EXPECT_TRUE(it != got.end() && it->second == kv.second) << kv.first;
    }
  }

  // Selections reach the list registries: "Club Is Pumping" is Crisp Hard F, Lo-Pump, BDrum.
  in.master->activateROMPreset(10);
  for (int32_t g = 0; g < 8; ++g) {
    EXPECT_EQ(in.text("modTarnovelite.mode-params.mode-name", g), "Crisp Hard F") << g;
    EXPECT_EQ(in.value("modTarnovelite.mode-params.attack-type", g), 2.0) << g;
    EXPECT_EQ(in.value("modTarnovelite.mode-params.ta-bypass", g), 1.0) << g;
    EXPECT_EQ(in.text("modTarnovelite.style-params.style-name", g), "Lo-Pump") << g;
    EXPECT_EQ(in.value("modTarnovelite.style-params.trf-band-count", g), 1.0) << g;
  }
  EXPECT_EQ(in.value("modTarnovelite.keysrc"), 1.0);
  EXPECT_EQ(in.value("modTarnovelite.filter-params.sc-mode"), 4.0);
  EXPECT_NEAR(in.value("modTarnovelite.drive"), std::pow(10.0, 36.0 / 20.0), 1e-9);
  // Neutral switches the style chain off.
  in.master->activateROMPreset(0);
  EXPECT_EQ(in.value("modTarnovelite.style-params.trf-band-count"), 0.0);
  // Mid-Side Compressor: its own routing and two groups.
  in.master->activateROMPreset(13);
  EXPECT_EQ(in.values("io-params.ms-pairs"), (std::vector<double>{1, 1, 0, 0, 0, 0, 0, 0}));
  EXPECT_NEAR(in.value("modTarnovelite.drive", 1), std::pow(10.0, 10.0 / 20.0), 1e-9);
  EXPECT_NEAR(in.value("modOutGain.gain", 1), std::pow(10.0, 1.0 / 20.0), 1e-9);
}

// Group 0 of a value blob (definition path, storage image) and of a parameter hold the
// same elements. (Texts are compared as texts: an item's number in an image depends on
// the items its storage held before.)
bool sameGroup0(const std::vector<uint8_t>& blob, CAudioParam& param) {
  bvk::CParamLock lock(&param, nullptr);
  const bvk::CAudioParamStorage& have = param.values;
  bvk::CMemoryReader reader(blob.data(), static_cast<int64_t>(blob.size()));
  CString path;
  bvk::CAudioParamStorage want;
  want.setFormat(have.elementSize, have.dataType, have.singleGroup != 0, have.singleElement != 0);
  CError* err = reader.readString(path);
  if (!err) err = want.load(reader);
  if (err) {
    CError::destroy(err);
    return false;
  }
  if (want.getElementCount(0) != have.getElementCount(0) || want.dataType != have.dataType) return false;
  for (int32_t e = 0; e < want.getElementCount(0); ++e) {
    if (want.dataType == 1) {
      if (str(want.readString(0, e)) != str(have.readString(0, e))) return false;
    } else if (want.dataType == 0) {
      for (int32_t c = 0; c < want.elementSize; ++c)
        if (want.readValue(0, e, c) != have.readValue(0, e, c)) return false;
    }
  }
  return true;
}

// Each list preset activates through its registry: the registry captures its keys, and
// the parameters hold its values.
TEST(ProductData, EveryListPresetActivatesThroughItsRegistry) {
  Instance in;
  struct ListCase {
    const char* item;
    const char* registry;
    int32_t group;
  };
  for (const ListCase& c : std::vector<ListCase>{{"mode-presets", ".param-registry-mode", 0},
                                                 {"style-presets", ".param-registry-style", 0},
                                                 {"filter-presets", ".param-registry-filter", 0},
                                                 {"/routing-presets-sys", ".param-registry-io", 0},
                                                 {"/uicolor-presets", ".param-registry-uicolor", 0}}) {
    CAudioPresetBank list;
    ASSERT_TRUE(loadList(c.item, list)) << c.item;
    auto* reg = in.find<CAudioParamRegistry>(c.registry);
    ASSERT_NE(reg, nullptr) << c.registry;
    console().take();
    for (int32_t i = 0; i < list.getCount(); ++i) {
      const CAudioPreset& preset = *list.getPreset(i);
      SCOPED_TRACE(str(preset.name));
      const paramtest::Bytes image = imageOf(preset);
      bvk::CMemoryReader reader(image.data(), static_cast<int64_t>(image.size()));
      Err err(reg->activatePreset(reader, false, c.group));
      EXPECT_FALSE(err.failed()) << err.all();
      EXPECT_TRUE(errorLines(console().take()).empty());
      CAudioPreset captured;
      reg->capturePreset(captured, c.group);
      const auto got = blobsOf(captured);
      for (const auto& kv : blobsOf(preset)) {
        ASSERT_TRUE(got.count(kv.first)) << kv.first;
        const std::string path = str(reg->getAttrString("hierarchy")) + "." + kv.first;
        if (path == str(reg->getAttrString("preset-name-param"))) {
          // The activation names the registry's preset: the stored name after the tag.
          const std::string name = str(preset.name);
          EXPECT_EQ(str(in.param(path)->getString(0, 0)), name.substr(name.find(':') + 1));
        } else {
          EXPECT_TRUE(sameGroup0(kv.second, *in.param(path))) << kv.first;
        }
      }
    }
  }
  // The selector path: writing the mode selector of a group applies that list preset.
  CAudioParam* selector = in.main("modTarnovelite.mode");
  {
    bvk::CParamLock lock(selector, nullptr);
    selector->writeElement(3, 0, 11.0, nullptr, &lock, bvk::CParamUpdateContext());
  }
  EXPECT_EQ(in.text("modTarnovelite.mode-params.mode-name", 3), "Valve Hard F");
  EXPECT_NEAR(in.value("modTarnovelite.mode-params.ta-biasgain", 3), 0.6291655290358853, 1e-15);
}

// The palette's items fall back on defaults made of the editor's description: the cache
// holds every colour computed, the default scheme every editable colour.
TEST(ProductData, ThePalettesSettingsItemsFollowTheEditorsDescription) {
  ASSERT_NE(bvk::appDataLocal, nullptr);
  bvk::CByteArray cache;
  bvk::appDataLocal->loadItem(CString("ui-palette-cache"), cache, bvk::CAppData::tagData, false);
  bvk::CColorDataTable records;
  bool matched = false;
  Err read(bvk::CPaletteCache::read(cache, records, matched));
  EXPECT_FALSE(read.failed()) << read.all();
  EXPECT_TRUE(matched);
  std::vector<std::string> names;
  for (auto* n = records.first(); n; n = records.next(n)) names.push_back(str(n->key));
  // Every colour of the editor's palette, the four without editable features included.
  EXPECT_EQ(names.size(), 92u);
  for (const char* n : {"Alarm", "Background", "Default", "FlatPanels", "Invisible", "KnobIndicator", "Text"})
    EXPECT_NE(std::find(names.begin(), names.end(), n), names.end()) << n;
  bvk::CDynamicColorData* const* grey = records.get(CString("Default"));
  ASSERT_NE(grey, nullptr);
  EXPECT_EQ((*grey)->tone, 0x454545u);
  EXPECT_EQ((*grey)->hoverBrightness, 6.0);
  ASSERT_EQ((*grey)->entryCount(), 1);
  EXPECT_EQ((*grey)->entries[0]->palette[255].r, 69);
  bvk::CPaletteCache::clear(records);

  bvk::CByteArray scheme;
  bvk::appDataLocal->loadItem(CString("uicolor-palette"), scheme, bvk::CAppData::tagData, false);
  bvk::CPaletteSchemeReader reader(scheme);
  uint32_t version = 0;
  Err v(reader.readVersion(version));
  EXPECT_EQ(version, 1u);
  names.clear();
  for (;;) {
    bvk::CPaletteSchemeRecord record;
    bool end = false;
    Err next(reader.next(record, end));
    if (next.failed() || end) break;
    names.push_back(str(record.name));
  }
  // The editable ones only.
  EXPECT_EQ(names.size(), 88u);
  for (const char* n : {"Alarm", "Default", "Invisible", "OfflineRender_Active"})
    EXPECT_EQ(std::find(names.begin(), names.end(), n), names.end()) << n;
  for (const char* n : {"Action", "Background", "FlatPanels", "Shadow"})
    EXPECT_NE(std::find(names.begin(), names.end(), n), names.end()) << n;

  CString name;
  bvk::getAppDataString(name, bvk::appDataLocal, CString("uicolor-name"), CString("none"));
  EXPECT_EQ(str(name), "Gray");
}

}  // namespace

namespace {

// The editor's fonts and image sets in the shared tree: every font object has its regular
// style with the glyphs of a sample text (the fallback glyph included) and advances, and
// every image set loads with each range's first and last image inside the set.
TEST(ProductData, TheEditorsFontsAndImageSetsLoad) {
  CObject* shared = CObject::sharedObject ? CObject::sharedObject->root : nullptr;
  ASSERT_NE(shared, nullptr);
  const char* const fonts[] = {"base", "micro", "micro-sm", "micro-sm2", "small", "compact", "title"};
  const std::string sample = "Tarnovelite \xa4 0123";  // Latin-1: "¤" is 164
  for (const char* name : fonts) {
    auto* f = dynamic_cast<bvk::CFontObject*>(shared->findObject(CString((std::string("font.") + name).c_str())));
    ASSERT_NE(f, nullptr) << name;
    const bvk::CFont* regular = f->font(bvk::CFontObject::styleRegular);
    ASSERT_NE(regular, nullptr) << name;
    for (unsigned char c : sample) {
      const bvk::CImage* glyph = regular->getImage(c);
      ASSERT_TRUE(glyph && glyph->layers.count == 1) << name << " " << int(c);
      EXPECT_GT(glyph->layers[0]->advance, 0.0) << name << " " << int(c);
    }
    EXPECT_GT(regular->ascent, 0.0) << name;
  }
  auto* base = dynamic_cast<bvk::CFontObject*>(shared->findObject(CString("font.base")));
  ASSERT_NE(base, nullptr);
  EXPECT_NE(base->font(bvk::CFontObject::styleBold), nullptr);
  EXPECT_NE(base->font(bvk::CFontObject::styleSuperscript), nullptr);
  // The knobs' value labels (the micro font) mark thousands of a time with '*' ("5.0*" at
  // Release's maximum), which reads "5.0k" as the frequencies' labels do: the font draws
  // '*' as 'k'.
  auto* micro = dynamic_cast<bvk::CFontObject*>(shared->findObject(CString("font.micro")));
  ASSERT_NE(micro, nullptr);
  const bvk::CFont* labels = micro->font(bvk::CFontObject::styleRegular);
  ASSERT_NE(labels, nullptr);
  const bvk::CImage* star = labels->getImage('*');
  const bvk::CImage* k = labels->getImage('k');
  ASSERT_TRUE(star && k && star->layers.count == 1 && k->layers.count == 1);
  const bvk::CImageLayer& s = *star->layers[0];
  const bvk::CImageLayer& kl = *k->layers[0];
  EXPECT_TRUE(s.width == kl.width && s.height == kl.height && s.x == kl.x && s.y == kl.y && s.advance == kl.advance &&
              s.getPixelDataSize() == kl.getPixelDataSize() &&
              std::equal(s.getPixelData(), s.getPixelData() + s.getPixelDataSize(), kl.getPixelData()))
      << "the labels' '*' is not drawn as 'k'";

  CObject* sets = shared->findObject(CString("is"));
  ASSERT_NE(sets, nullptr);
  ASSERT_EQ(sets->children.count, 27);
  for (int32_t i = 0; i < sets->children.count; ++i) {
    auto* is = dynamic_cast<bvk::CImageSetObject*>(sets->children[i]);
    ASSERT_NE(is, nullptr);
    SCOPED_TRACE(str(is->getFullName()));
    ASSERT_NE(is->getImageSet(), nullptr);
    const bvk::CImageSet& set = *is->imageSet;
    EXPECT_NE(set.getImage(0), nullptr);
    for (auto* n = set.names.first(); n; n = set.names.next(n)) {
      EXPECT_NE(set.getImage(static_cast<int32_t>(n->value.first)), nullptr) << str(n->key);
      if (n->value.second > n->value.first) {
        EXPECT_NE(set.getImage(static_cast<int32_t>(n->value.second)), nullptr) << str(n->key);
      }
    }
  }
  // The knob sets hold both layered families and the small one.
  auto* knobs = dynamic_cast<bvk::CImageSetObject*>(shared->findObject(CString("is.knob2")));
  ASSERT_TRUE(knobs && knobs->getImageSet());
  EXPECT_EQ(knobs->imageSet->findRange(CString("BigBG")), 200);
  EXPECT_EQ(knobs->imageSet->getImage(396)->layers[0]->width, 2 * 3);  // the zero mark, 3 units at scale 2
}

}  // namespace

namespace {

std::string fileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string htmlEscaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '&') out += "&amp;";
    else if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else if (c == '"') out += "&quot;";
    else out += c;
  }
  return out;
}

bool isFile(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

// The built bundle carries the user guide and the release notes that the settings
// window's buttons open: both addresses of the project resolve to files inside the
// bundle's Resources folder; every picture, stylesheet and page a page refers to is in
// the bundle and nothing is fetched from elsewhere; the release notes list every entry
// of the change log the editor shows; the guide describes every factory program and
// every parameter a host lists.
TEST(ProductData, GuideShipsInTheBundle) {
  char real[PATH_MAX];
  ASSERT_NE(realpath(TARNO_PRODUCT_BUNDLE, real), nullptr) << TARNO_PRODUCT_BUNDLE;
  const std::string bundle = real;
  CObject* project = shared()->findObject(CString("project"));
  ASSERT_NE(project, nullptr);
  for (const char* name : {"manual-url", "update-url"}) {
    const std::string url = str(project->getAttrString(name));
    std::string fileUrl, reason;
    EXPECT_TRUE(bvk::CURLOpener::resolveBundleResource(url, bundle, fileUrl, reason)) << name << ": " << reason;
    EXPECT_EQ(fileUrl, "file://" + bundle + "/Contents/Resources/" + url.substr(url.find(':') + 1)) << name;
  }

  const std::string guide = bundle + "/Contents/Resources/guide/";
  const std::regex reference(R"re((src|href)\s*=\s*"([^"]*)")re");
  for (const char* page : {"index.html", "release-notes.html"}) {
    const std::string text = fileText(guide + page);
    ASSERT_FALSE(text.empty()) << page;
    int pictures = 0;
    for (std::sregex_iterator m(text.begin(), text.end(), reference), end; m != end; ++m) {
      const std::string kind = (*m)[1], target = (*m)[2];
      if (target.empty() || target[0] == '#') continue;
      EXPECT_EQ(target.find(':'), std::string::npos) << page << " refers outside the bundle: " << target;
      EXPECT_EQ(target.find(".."), std::string::npos) << page << ": " << target;
      const std::string file = target.substr(0, target.find('#'));
      EXPECT_TRUE(isFile(guide + file)) << page << " refers to a missing file: " << target;
      if (kind == "src" && file.compare(0, 9, "pictures/") == 0) ++pictures;
    }
    if (std::string(page) == "index.html") {
      EXPECT_GE(pictures, 8) << "the main window and its seven windows";
    }
  }

  // The release notes against the change log the editor lists.
  const std::string notes = fileText(guide + "release-notes.html");
  int entries = 0;
  for (CObject* entry : shared()->children) {
    if (!CString::matchWildcard(entry->getShortName(), "whatsnew*")) continue;
    ++entries;
    const std::string heading =
        "Version " + str(entry->getAttrString("version")) + ", " + str(entry->getAttrString("date"));
    EXPECT_NE(notes.find(htmlEscaped(heading)), std::string::npos) << heading;
    for (CObject* paragraph : entry->children)
      for (CObject* line : paragraph->children) {
        const std::string value = str(line->getAttrString("value"));
        EXPECT_NE(notes.find("<li>" + htmlEscaped(value) + "</li>"), std::string::npos) << value;
      }
  }
  EXPECT_GE(entries, 1);

  // The guide names every factory program and every parameter of the first group.
  const std::string index = fileText(guide + "index.html");
  CAudioPresetBank bank;
  Err err(bank.loadResource(CString("FactoryROM.cbf")));
  ASSERT_FALSE(err.failed()) << err.all();
  for (int32_t i = 0; i < bank.getCount(); ++i) {
    const std::string name = str(bank.getPreset(i)->name);
    const std::string program = name.substr(name.find(':') + 1);
    EXPECT_NE(index.find(htmlEscaped(program)), std::string::npos) << "program " << program;
  }
  Instance in;
  auto* list = in.find<bvk::CAudioExtParamList>(".ext-param-list");
  ASSERT_NE(list, nullptr);
  for (CObject* c : list->children) {
    auto* ext = dynamic_cast<bvk::CAudioExtParam*>(c);
    ASSERT_NE(ext, nullptr);
    if (ext->group != 0) continue;
    EXPECT_NE(index.find("<code>" + str(ext->name) + "</code>"), std::string::npos) << "parameter " << str(ext->name);
  }
}
