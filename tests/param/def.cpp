// Parameter definitions from a fixture description: shapes, flags, converters, ranges,
// state names, switch values and defaults; the keyed errors of bad definitions; state
// names from preset lists of the settings store.
#include <cmath>
#include <string>
#include <vector>

#include "Audio/Params/CAudioParamConverter.h"
#include "Audio/Params/CAudioParamDef.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/System/CAppData.h"
#include "ParamTestSupport.h"
#include "support/Environment.h"
#include "support/TestFolder.h"

namespace bvk {
extern const CResourceTableEntry paramTestResources[];
}

using bvk::CAudioParamDef;
using bvk::CAudioParamInfo;
using namespace paramtest;

namespace {

std::vector<std::string> list(const bvk::CStringArray& a) {
  std::vector<std::string> out;
  for (int32_t i = 0; i < a.count; ++i) out.push_back(str(*a[i]));
  return out;
}

// Group g of the default values as numbers, or as texts for string parameters.
std::vector<double> defaults(const CAudioParamInfo& info, int32_t g) {
  const double* v = info.defaultValues.getGroupValues(g);
  const int32_t n = info.defaultValues.getElementCount(g) * info.elementSize;
  return v ? std::vector<double>(v, v + n) : std::vector<double>();
}
std::vector<std::string> defaultTexts(const CAudioParamInfo& info, int32_t g) {
  std::vector<std::string> out;
  for (int32_t e = 0; e < info.defaultValues.getElementCount(g); ++e)
    out.push_back(str(info.defaultValues.readString(g, e)));
  return out;
}

double db(double v) { return std::exp(v / 8.685889638065037); }

class DefTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { bvk::CResourceReader::registerTable(bvk::paramTestResources); }
  SharedTree tree{"Params.xml"};

  const CAudioParamInfo& info(const char* name) {
    auto* d = tree.find<CAudioParamDef>((std::string("audio.modMain.") + name).c_str());
    EXPECT_NE(d, nullptr) << name;
    static CAudioParamInfo none;
    return d ? d->info : none;
  }
  // A definition made from a template of the fixture (its init runs).
  [[nodiscard]] CError* instantiate(const char* templateName, const char* name) {
    CObject* object = nullptr;
    return tree.root->createChild(object, CString(templateName), CString(name), true, nullptr, nullptr);
  }
};

}  // namespace

TEST_F(DefTest, ShapesFlagsAndNames) {
  struct Case {
    const char* name;
    int32_t esize, dtype;
    uint8_t singleGroup, singleElement, global, storable, persistent;
  };
  for (const Case& c : std::vector<Case>{{"bypass-enable", 1, 0, 0, 0, 1, 1, 0},
                                         {"gain", 1, 0, 0, 0, 1, 0, 1},
                                         {"xover", 3, 0, 0, 1, 0, 0, 0},
                                         {"names", 1, 1, 1, 0, 1, 0, 0},
                                         {"palette", 1, 2, 0, 0, 0, 0, 0},
                                         {"trim", 1, 0, 0, 0, 0, 0, 0}}) {
    const CAudioParamInfo& i = info(c.name);
    EXPECT_EQ(i.elementSize, c.esize) << c.name;
    EXPECT_EQ(i.dataType, c.dtype) << c.name;
    EXPECT_EQ(i.singleGroup, c.singleGroup) << c.name;
    EXPECT_EQ(i.singleElement, c.singleElement) << c.name;
    EXPECT_EQ(i.global, c.global) << c.name;
    EXPECT_EQ(i.storable, c.storable) << c.name;
    EXPECT_EQ(i.persistent, c.persistent) << c.name;
    EXPECT_EQ(i.defaultValues.elementSize, c.esize) << c.name;
    EXPECT_EQ(i.defaultValues.dataType, c.dtype) << c.name;
    EXPECT_TRUE(i.defaultValues.formatValid) << c.name;
  }
  const CAudioParamInfo& bypass = info("bypass-enable");
  EXPECT_EQ(str(bypass.name), "audio.modMain.bypass-enable");
  EXPECT_EQ(str(bypass.displayName), "Bypass");
  EXPECT_EQ(str(bypass.registryPath), "plugin.registry");
}

TEST_F(DefTest, ConvertersAndRanges) {
  const CAudioParamInfo& x = info("xover");
  EXPECT_EQ(list(x.converterNames), (std::vector<std::string>{"cvt.freq", "cvt.gain", "cvt.ms"}));
  ASSERT_EQ(x.converters.count, 3);
  EXPECT_EQ(x.converters[2], tree.find<bvk::CAudioParamConverter>("cvt.ms"));
  EXPECT_EQ(x.getMin(0), 20);
  EXPECT_EQ(x.getMax(0), 20000);
  EXPECT_DOUBLE_EQ(x.getMin(1), db(-24));
  EXPECT_DOUBLE_EQ(x.getMax(1), db(24));
  EXPECT_DOUBLE_EQ(x.getMin(2), 0.001);
  EXPECT_DOUBLE_EQ(x.getMax(2), 0.5);
  EXPECT_EQ(x.minValues.count, 3);  // the fourth minimum is ignored

  const CAudioParamInfo& g = info("gain");
  EXPECT_NEAR(g.getMin(0), 0.001, 1e-15);
  EXPECT_NEAR(g.getMax(0), 3.981071705534973, 1e-12);
  // String and raw parameters have the id range whatever the texts say.
  for (const char* name : {"names", "palette"}) {
    EXPECT_EQ(info(name).getMin(0), 0.0) << name;
    EXPECT_EQ(info(name).getMax(0), 8388608.0) << name;
  }
}

TEST_F(DefTest, StateNamesAndSwitches) {
  const CAudioParamInfo& mode = info("mode");
  EXPECT_EQ(list(mode.stateNames), (std::vector<std::string>{"Off", "Low", "Very High Level"}));
  EXPECT_EQ(list(mode.shortNames), (std::vector<std::string>{"Off", "Lo", "Very Hi"}));
  EXPECT_EQ(mode.switchValues.count, 0);  // "0,x": one part does not parse
  EXPECT_EQ(mode.switchNames.count, 0);

  const CAudioParamInfo& cutoff = info("cutoff");
  ASSERT_EQ(cutoff.switchValues.count, 2);
  EXPECT_EQ(cutoff.switchValues[0], 10);
  EXPECT_EQ(cutoff.switchValues[1], 20);
  EXPECT_EQ(list(cutoff.switchNames), (std::vector<std::string>{"Off", ""}));

  const CAudioParamInfo& trim = info("trim");
  ASSERT_EQ(trim.switchValues.count, 1);
  EXPECT_EQ(trim.switchValues[0], -1);
  EXPECT_EQ(list(trim.switchNames), (std::vector<std::string>{""}));
  EXPECT_EQ(info("gain").stateNames.count, 0);
}

TEST_F(DefTest, DefaultValues) {
  const CAudioParamInfo& g = info("gain");
  ASSERT_EQ(g.defaultValues.getGroupCount(), 3);
  EXPECT_EQ(defaults(g, 0), (std::vector<double>{1.0}));
  EXPECT_EQ(defaults(g, 1), (std::vector<double>{1.0}));
  EXPECT_DOUBLE_EQ(defaults(g, 2)[0], db(-6));
  EXPECT_EQ(g.defaultValues.getBaseRowCount(), 1);

  const CAudioParamInfo& x = info("xover");
  ASSERT_EQ(x.defaultValues.getGroupCount(), 2);
  const std::vector<double> g0 = defaults(x, 0);
  ASSERT_EQ(g0.size(), 6u);
  EXPECT_EQ(g0[0], 100);
  EXPECT_EQ(g0[1], 1.0);
  EXPECT_DOUBLE_EQ(g0[2], 0.01);
  EXPECT_EQ(g0[3], 1000);
  EXPECT_DOUBLE_EQ(g0[4], db(-6));
  EXPECT_DOUBLE_EQ(g0[5], 0.02);
  EXPECT_EQ(x.defaultValues.getElementCount(1), 1);
  EXPECT_EQ(x.defaultValues.getBaseRowCount(), 6);

  EXPECT_EQ(defaultTexts(info("names"), 0), (std::vector<std::string>{"L", "R"}));
  EXPECT_EQ(defaultTexts(info("names"), 1), (std::vector<std::string>{" b"}));
  const CAudioParamInfo& palette = info("palette");
  EXPECT_EQ(palette.defaultValues.getElementCount(0), 1);
  EXPECT_EQ(palette.defaultValues.data.getRaw(palette.defaultValues.readId(0, 0)).size, 0);
  // A state name and a switch name are defaults that the converters read.
  EXPECT_EQ(defaults(info("mode"), 0), (std::vector<double>{1}));
  EXPECT_EQ(defaults(info("cutoff"), 0), (std::vector<double>{10}));
  EXPECT_EQ(defaults(info("trim"), 0), (std::vector<double>{0.25}));
}

TEST_F(DefTest, BadDefinitionsFailWithTheirKeyedMessages) {
  struct Case {
    const char* templateName;
    const char* message;
    const char* file;
  };
  const char* defFile = "Sources/Audio/Params/CAudioParamDef.cpp";
  const std::vector<Case> cases = {
      {"bad-esize-absent", "Invalid element size  specified.", defFile},
      {"bad-esize-zero", "Invalid element size 0 specified.", defFile},
      {"bad-esize-negative", "Invalid element size -3 specified.", defFile},
      {"bad-esize-string", "Invalid element size 2 for non-float data specified.", defFile},
      {"bad-converter-absent", "Audio parameter converter '' not found.", defFile},
      {"bad-converter-unknown", "Audio parameter converter 'cvt.nope' not found.", defFile},
      {"bad-converter-class", "Audio parameter converter 'audio.modMain' not found.", defFile},
      {"bad-converter-second", "Audio parameter converter '' not found.", defFile},
      {"bad-min-count", "Not enough minimum values defined 1 (should be 2).", defFile},
      {"bad-max-count", "Not enough maximum values defined 1 (should be 2).", defFile},
      {"bad-range-zero", "Zero default min-max values difference detected in element 1.", defFile},
      {"bad-def-parse", "Default values parsing error.", defFile},
      {"bad-def-empty", "Default values parsing error.", defFile},
      {"bad-def-short", "Not enough default elements at pos 5.", defFile},
      {"bad-state-list", "No state names data available in '@no-such-list'.", defFile},
  };
  for (const Case& c : cases) {
    const std::string name = std::string("made-") + c.templateName;
    Err err(instantiate(c.templateName, name.c_str()));
    EXPECT_EQ(err.first(), c.message) << c.templateName << "\n" << err.all();
    // The definition's own location line names it.
    EXPECT_TRUE(err.hasLocation(c.file, name)) << err.all();
  }
}

// ---- state names from preset lists ------------------------------------------------------

namespace {

Bytes presetList(uint32_t flag, const std::vector<std::pair<std::string, int>>& presets, bool cut) {
  Bytes b;
  u32(b, flag);
  if (flag == 0) return b;
  text(b, "");
  u32(b, static_cast<uint32_t>(presets.size()));
  for (auto& p : presets) {
    text(b, p.first);
    u32(b, static_cast<uint32_t>(p.second));
    for (int e = 0; e < p.second; ++e) {
      text(b, "key" + std::to_string(e));
      u32(b, 3);
      for (int k = 0; k < 3; ++k) b.push_back(static_cast<uint8_t>(k));
    }
  }
  if (cut) b.resize(b.size() - 2);
  return b;
}

Bytes listBlock(const Bytes& content) {
  return written([&](bvk::COutputStream& out) {
    return out.writeCompressedData(content.data(), static_cast<uint32_t>(content.size()), bvk::CAppData::tagList);
  });
}

// Compiled-in defaults of the stores, and stores over an empty preferences folder.
class StoreFixture {
 public:
  StoreFixture() {
    add("AppDataLocal_test-modes",
        listBlock(presetList(1, {{"BVKc1:Clean", 0}, {"BVKc1:Crisp Soft F;CrSftF", 2}, {"Plain Name Here", 1},
                                 {"T: Spaced ; Short Text Long ", 0}, {"T:;", 0}},
                             false)));
    add("AppDataGlobal_test-none", listBlock(presetList(0, {}, false)));
    add("AppDataLocal_test-broken", listBlock(presetList(1, {{"A", 1}}, true)));
    table.push_back({nullptr, nullptr});
    bvk::CResourceReader::registerTable(table.data());
    savedLocal = bvk::appDataLocal;
    savedGlobal = bvk::appDataGlobal;
    bvk::appDataLocal = new bvk::CAppDataLocal("Brenvik", "Audio Plug-Ins", "Tarnovelite");
    bvk::appDataGlobal = new bvk::CAppDataGlobal("Brenvik", "Audio Plug-Ins");
  }
  ~StoreFixture() {
    delete bvk::appDataLocal;
    delete bvk::appDataGlobal;
    bvk::appDataLocal = savedLocal;
    bvk::appDataGlobal = savedGlobal;
  }

 private:
  void add(const char* name, const Bytes& content) {
    Bytes blob;
    u32(blob, static_cast<uint32_t>(content.size()));
    blob.insert(blob.end(), content.begin(), content.end());
    blobs.push_back(blob);
    table.push_back({nullptr, name});
    for (size_t i = 0; i < blobs.size(); ++i) table[i].blob = blobs[i].data();
  }
  const tarnotest::TempFolder folder{"tarno-param"};
  const tarnotest::Variable homeSet{"HOME", folder.path()}, configSet{"XDG_CONFIG_HOME", folder.path()};
  std::vector<Bytes> blobs;
  std::vector<bvk::CResourceTableEntry> table;
  bvk::CAppData* savedLocal = nullptr;
  bvk::CAppData* savedGlobal = nullptr;
};

}  // namespace

TEST_F(DefTest, StateNamesFromPresetLists) {
  StoreFixture stores;
  Err local(instantiate("state-list-local", "local"));
  ASSERT_FALSE(local.failed()) << local.all();
  const CAudioParamInfo& i = tree.find<CAudioParamDef>("local")->info;
  EXPECT_EQ(list(i.stateNames), (std::vector<std::string>{"Clean", "Crisp Soft F", "Plain Name Here", "Spaced", ""}));
  EXPECT_EQ(list(i.shortNames), (std::vector<std::string>{"Clean", "CrSftF", "Plain N", "Short T", ""}));

  Err none(instantiate("state-list-global", "global"));
  ASSERT_FALSE(none.failed()) << none.all();
  EXPECT_EQ(tree.find<CAudioParamDef>("global")->info.stateNames.count, 0);

  Err broken(instantiate("state-list-broken", "broken"));
  ASSERT_TRUE(broken.failed());
  EXPECT_TRUE(broken.hasLocation("Sources/Audio/Params/CAudioParamDef.cpp", "broken")) << broken.all();
}
