// The product's VST 3 bundle as a host loads it: the factory's one class from the
// compiled-in project data, its parameters, the factory programs, processing and the
// host state. The bundle brings its own set-up; nothing of the framework is set up here.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "Core/System/CError.h"
#include "Core/Text/CString.h"
#include "Core/Text/CStringUtf8.h"
#include "ProductTestSupport.h"
#include "tools/host/CParamText.h"
#include "tools/host/CPluginInstance.h"
#include "tools/host/CVst3Host.h"

namespace {

using bvk::CError;
using namespace bvk::host;

std::string text(CError* err) {
  if (!err) return std::string();
  const std::string t = bvk::utf8String(CError::toString(err));
  CError::destroy(err);
  return t;
}

#define PRODUCT_ASSERT_OK(expr)          \
  do {                                   \
    const std::string e_ = text(expr);   \
    ASSERT_TRUE(e_.empty()) << e_;       \
  } while (0)

// The settings stores below a fresh folder.
class Settings : public ::testing::Environment {
 public:
  void SetUp() override { folder.make(); }
  void TearDown() override { folder.remove(); }
  producttest::SettingsFolder folder;
};
::testing::Environment* const settings = ::testing::AddGlobalTestEnvironment(new Settings());

TEST(ProductBundle, FactoryDeclaresOneDynamicsClass) {
  std::vector<CVst3ClassInfo> classes;
  PRODUCT_ASSERT_OK(listVst3Classes(TARNO_PRODUCT_BUNDLE, classes));
  std::vector<CVst3ClassInfo> modules;
  for (const CVst3ClassInfo& c : classes)
    if (c.category == "Audio Module Class") modules.push_back(c);
  ASSERT_EQ(modules.size(), 1u);
  EXPECT_EQ(modules[0].name, "Tarnovelite");
  EXPECT_EQ(modules[0].subCategories, "Fx|Dynamics");
  EXPECT_EQ(modules[0].version, "1.0.0");
  // The class id is the project's plug-in id, bytes in text order: never to change.
  EXPECT_EQ(modules[0].classId, "34EB2B459B174201926F9EBF14E9081D");
}

// Parameters, programs, processing and the state through the SDK interfaces.
TEST(ProductBundle, ParametersProgramsProcessingAndState) {
  std::unique_ptr<CPluginInstance> p;
  PRODUCT_ASSERT_OK(openVst3Plugin(TARNO_PRODUCT_BUNDLE, nullptr, p));
  ASSERT_GE(p->paramCount(), 47);
  CParamInfo info;
  ASSERT_TRUE(p->paramInfo(0, info));
  EXPECT_EQ(info.title, "Bypass");
  EXPECT_TRUE(info.bypass);
  EXPECT_EQ(info.stepCount, 1);
  const std::vector<const char*> titles = {"Drive",  "Attack", "Release", "DryMix", "KeyGain", "Output",
                                           "KeySrc", "SCMode", "SCFreq",  "SCGain", "SCBW"};
  for (size_t i = 0; i < titles.size(); ++i) {
    ASSERT_TRUE(p->paramInfo(static_cast<int32_t>(i + 1), info));
    EXPECT_EQ(info.title, titles[i]);
  }
  ASSERT_TRUE(p->paramInfo(46, info));
  EXPECT_EQ(info.title, "Out8");
  // The programs: the factory bank's 19 presets, Default first.
  int32_t programIndex = -1;
  uint32_t programId = 0;
  for (int32_t i = 0; i < p->paramCount(); ++i)
    if (p->paramInfo(i, info) && info.programChange) programIndex = i, programId = info.id;
  ASSERT_GE(programIndex, 47);
  ASSERT_TRUE(p->paramInfo(programIndex, info));
  EXPECT_EQ(info.stepCount, 18);
  std::string programName;
  EXPECT_TRUE(p->paramText(programId, 0.0, programName));
  EXPECT_EQ(programName, "Default");

  CProcessSetup setup;
  setup.sampleRate = 44100.0;
  setup.maxBlockSize = 256;
  PRODUCT_ASSERT_OK(p->setup(setup));
  PRODUCT_ASSERT_OK(p->activate());
  EXPECT_EQ(p->latencySamples(), 0u);
  // A program, a second of a sine through it, and a drive change after the first blocks.
  PRODUCT_ASSERT_OK(p->setParam(programId, 5.0 / 18.0));
  std::string shown;
  ASSERT_TRUE(p->paramText(1, 0.625, shown));
  EXPECT_EQ(shown, "30.0");  // dB: the knob is linear in dB over 0 to 48
  double drive = 0.0;
  ASSERT_TRUE(p->parseParamText(1, shown.c_str(), drive));
  EXPECT_NEAR(drive, 0.625, 1e-9);
  std::vector<float> l(256), r(256), ol(256), orr(256);
  double peak = 0.0;
  bool finite = true;
  for (int b = 0; b < 172; ++b) {
    if (b == 10) PRODUCT_ASSERT_OK(p->setParam(1, drive));
    for (int i = 0; i < 256; ++i) l[i] = r[i] = static_cast<float>(0.5 * std::sin(0.0712 * (b * 256 + i)));
    const void* in[2] = {l.data(), r.data()};
    void* out[2] = {ol.data(), orr.data()};
    CProcessBlock block;
    block.frames = 256;
    block.input = in;
    block.output = out;
    PRODUCT_ASSERT_OK(p->process(block));
    for (int i = 0; i < 256; ++i) {
      finite = finite && std::isfinite(ol[i]) && std::isfinite(orr[i]);
      peak = std::max(peak, static_cast<double>(std::fabs(ol[i])));
    }
  }
  EXPECT_TRUE(finite);
  // The program took: Slapping Bass's attack of 2 ms (the knob is logarithmic, 0.1 to 300 ms).
  EXPECT_NEAR(p->paramValue(2), std::log(2.0 / 0.1) / std::log(300.0 / 0.1), 1e-9);
  EXPECT_GT(peak, 0.1);
  EXPECT_LT(peak, 2.0);

  // The state restores every host parameter in a second instance.
  CPluginState state;
  PRODUCT_ASSERT_OK(p->saveState(state));
  std::unique_ptr<CPluginInstance> q;
  PRODUCT_ASSERT_OK(openVst3Plugin(TARNO_PRODUCT_BUNDLE, nullptr, q));
  PRODUCT_ASSERT_OK(q->loadState(state));
  for (int32_t i = 0; i < 47; ++i) EXPECT_NEAR(q->paramValue(static_cast<uint32_t>(i)), p->paramValue(static_cast<uint32_t>(i)), 1e-9) << i;
  EXPECT_NEAR(q->paramValue(1), drive, 1e-9);
}

// Settings written as a user writes them: programs by name or number, values by the
// plug-in's text, refused when the plug-in does not read them back.
TEST(ProductBundle, ProgramsByNameAndValuesByCheckedText) {
  std::unique_ptr<CPluginInstance> p;
  PRODUCT_ASSERT_OK(openVst3Plugin(TARNO_PRODUCT_BUNDLE, nullptr, p));
  uint32_t id = 0;
  std::vector<std::string> names;
  ASSERT_TRUE(programList(*p, id, names));
  ASSERT_EQ(names.size(), 19u);
  EXPECT_EQ(names[10], "Club Is Pumping");
  double v = 0.0;
  for (const char* asked : {"Club Is Pumping", "club is pumping", "10"}) {
    PRODUCT_ASSERT_OK(programValue(*p, asked, id, v));
    EXPECT_NEAR(v, 10.0 / 18.0, 1e-12) << asked;
  }
  EXPECT_NE(text(programValue(*p, "19", id, v)).find("no program \"19\""), std::string::npos);
  // The program list is also a parameter that takes the names.
  PRODUCT_ASSERT_OK(valueFromText(*p, id, "Default", v));
  EXPECT_EQ(v, 0.0);

  uint32_t drive = 0, keysrc = 0, bypass = 0;
  ASSERT_TRUE(p->findParam("Drive", drive) && p->findParam("KeySrc", keysrc) && p->findParam("Bypass", bypass));
  PRODUCT_ASSERT_OK(valueFromText(*p, drive, "48", v));
  EXPECT_NEAR(v, 1.0, 1e-12);
  PRODUCT_ASSERT_OK(valueFromText(*p, drive, "18 dB", v));
  EXPECT_NEAR(v, 18.0 / 48.0, 1e-12);
  PRODUCT_ASSERT_OK(valueFromText(*p, drive, "1.2e1", v));
  EXPECT_NEAR(v, 12.0 / 48.0, 1e-12);
  PRODUCT_ASSERT_OK(valueFromText(*p, keysrc, "External", v));
  EXPECT_EQ(v, 1.0);
  PRODUCT_ASSERT_OK(valueFromText(*p, keysrc, "Int", v));
  EXPECT_EQ(v, 0.0);
  // A list the plug-in shows by names without steps: its entries in order, taken by
  // name or by number, each reading back as itself.
  uint32_t scmode = 0;
  ASSERT_TRUE(p->findParam("SCMode", scmode));
  std::vector<CListEntry> entries;
  ASSERT_TRUE(listEntries(*p, scmode, entries));
  std::vector<std::string> shownNames;
  for (const CListEntry& e : entries) shownNames.push_back(e.name);
  EXPECT_EQ(shownNames, (std::vector<std::string>{"Off", "Peak", "LoShelf", "HiShelf", "LoPass", "HiPass"}));
  for (size_t k = 0; k < entries.size(); ++k) {
    double byName = -1.0, byNumber = -2.0;
    PRODUCT_ASSERT_OK(valueFromText(*p, scmode, entries[k].name, byName));
    PRODUCT_ASSERT_OK(valueFromText(*p, scmode, std::to_string(k), byNumber));
    EXPECT_EQ(byName, byNumber) << k;
    std::string shown;
    ASSERT_TRUE(p->paramText(scmode, byName, shown));
    EXPECT_EQ(shown, entries[k].name);
  }
  EXPECT_FALSE(listEntries(*p, drive, entries));
  // The plug-in itself refuses a text it cannot read.
  EXPECT_FALSE(p->parseParamText(drive, "abc", v));
  const struct {
    uint32_t id;
    const char* asked;
    const char* says;
  } refused[] = {{drive, "abc", "does not take \"abc\""},   {drive, "12abc", "does not take \"12abc\""},
                 {drive, "60", "outside the range of Drive"}, {bypass, "maybe", "does not take \"maybe\""},
                 {keysrc, "5", "does not take \"5\""},      {keysrc, "Sidechain", "does not take"},
                 {drive, "12,5", "decimal point"}};
  for (const auto& r : refused) EXPECT_NE(text(valueFromText(*p, r.id, r.asked, v)).find(r.says), std::string::npos) << r.asked;
}

// The side-chain preset through the bundle: while the host leaves the side-chain bus
// inactive it keys from the main input; once the host activates the bus (and feeds it
// silence) the key is the silent side-chain.
TEST(ProductBundle, SideChainPresetFallsBackToTheMainInputWhileTheBusIsInactive) {
  auto levelChange = [](bool busActive) {
    std::unique_ptr<CPluginInstance> p;
    EXPECT_TRUE(text(openVst3Plugin(TARNO_PRODUCT_BUNDLE, nullptr, p)).empty());
    if (!p) return 0.0;
    CBusLayout layout;
    layout.sidechain = busActive ? speakers::stereo : 0;
    bool accepted = false;
    EXPECT_TRUE(text(p->setBusLayout(layout, &accepted)).empty());
    EXPECT_EQ(p->busLayout().sidechain, layout.sidechain);
    CProcessSetup setup;
    EXPECT_TRUE(text(p->setup(setup)).empty());
    uint32_t id = 0;
    double program = 0.0;
    EXPECT_TRUE(text(programValue(*p, "Club Is Pumping", id, program)).empty());
    EXPECT_TRUE(text(p->setParam(id, program)).empty());
    EXPECT_TRUE(text(p->activate()).empty());
    // A 60 Hz sine at -6 dBFS (what its key filter lets through), 2 s; the level change
    // over the second half.
    std::vector<float> l(512), r(512), ol(512), orr(512);
    double in = 0.0, out = 0.0;
    for (int b = 0; b < 188; ++b) {
      for (int i = 0; i < 512; ++i)
        l[i] = r[i] = static_cast<float>(0.5 * std::sin(2.0 * 3.14159265358979 * 60.0 * (b * 512 + i) / 48000.0));
      const void* ins[2] = {l.data(), r.data()};
      void* outs[2] = {ol.data(), orr.data()};
      CProcessBlock block;
      block.frames = 512;
      block.input = ins;
      block.output = outs;
      EXPECT_TRUE(text(p->process(block)).empty());
      if (b < 94) continue;
      for (int i = 0; i < 512; ++i) in += l[i] * l[i], out += ol[i] * ol[i];
    }
    return 10.0 * std::log10(out / in);
  };
  const double inactive = levelChange(false), active = levelChange(true);
  EXPECT_LT(inactive, -3.0);
  EXPECT_GT(active, inactive + 6.0);
}

}  // namespace
