// Parameter information: converters by name, ranges, switch lookups and the
// information data set (bytes, round trips and damaged data sets).
#include <string>
#include <vector>

#include "Audio/Params/CAudioParamConverter.h"
#include "Audio/Params/CAudioParamDef.h"
#include "Audio/Params/CAudioParamInfo.h"
#include "Core/Streams/CMemoryReader.h"
#include "ParamTestSupport.h"

namespace bvk {
extern const CResourceTableEntry paramTestResources[];
}

using bvk::CAudioParamInfo;
using namespace paramtest;

namespace {

class InfoTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { bvk::CResourceReader::registerTable(bvk::paramTestResources); }
  SharedTree tree{"Params.xml"};

  const CAudioParamInfo& def(const char* path) {
    auto* d = tree.find<bvk::CAudioParamDef>(path);
    EXPECT_NE(d, nullptr) << path;
    return d->info;
  }
  static void names(CAudioParamInfo& info, std::vector<const char*> n) {
    info.elementSize = static_cast<int32_t>(n.size());
    for (const char* x : n) info.converterNames.add(x);
  }
};

Bytes saved(const CAudioParamInfo& info) {
  return written([&](bvk::COutputStream& out) { return info.save(out); });
}

std::vector<std::string> nameList(const bvk::CStringArray& a) {
  std::vector<std::string> out;
  for (int32_t i = 0; i < a.count; ++i) out.push_back(str(*a[i]));
  return out;
}

}  // namespace

TEST_F(InfoTest, ConvertersByName) {
  CAudioParamInfo info;
  names(info, {"cvt.real", "cvt.gain", "shared::cvt.ms"});
  Err ok(info.parseConverterNames());
  ASSERT_FALSE(ok.failed()) << ok.all();
  ASSERT_EQ(info.converters.count, 3);
  EXPECT_EQ(info.converters[1], tree.find<bvk::CAudioParamConverter>("cvt.gain"));
  for (const char* bad : {"", "cvt.nope", "audio.modMain"}) {
    CAudioParamInfo other;
    names(other, {"cvt.real", bad});
    Err err(other.parseConverterNames());
    EXPECT_EQ(err.first(), std::string("Audio parameter converter '") + bad + "' not found.");
  }
  CAudioParamInfo few;
  names(few, {"cvt.real"});
  few.elementSize = 2;
  Err err(few.parseConverterNames());
  EXPECT_EQ(err.first(), "Not enough converters defined 1 (should be 2).");
}

TEST_F(InfoTest, Ranges) {
  CAudioParamInfo info;
  names(info, {"cvt.real", "cvt.freq"});
  ASSERT_EQ(info.parseConverterNames(), nullptr);
  Err ok(info.parseMinMaxValues(CString("0   1k  2"), CString("5 2k")));
  ASSERT_FALSE(ok.failed()) << ok.all();
  EXPECT_EQ(info.getMin(0), 0);
  EXPECT_EQ(info.getMin(1), 1000);
  EXPECT_EQ(info.getMax(1), 2000);
  EXPECT_EQ(info.minValues.count, 2);
  // A bound the converter cannot read becomes the converter's default.
  Err unread(info.parseMinMaxValues(CString("x x"), CString("5 2k")));
  EXPECT_FALSE(unread.failed());
  EXPECT_EQ(info.getMin(1), 0);

  struct Case {
    const char* mn;
    const char* mx;
    const char* message;
  };
  for (const Case& c : std::vector<Case>{
           {"0 20", "1 20", "Zero default min-max values difference detected in element 1."},
           {"0", "1 1", "Not enough minimum values defined 1 (should be 2)."},
           {"0 0", " 1 ", "Not enough maximum values defined 1 (should be 2)."},
           {"", "", "Not enough minimum values defined 0 (should be 2)."}}) {
    Err err(info.parseMinMaxValues(CString(c.mn), CString(c.mx)));
    EXPECT_EQ(err.first(), c.message) << c.mn << " / " << c.mx;
  }

  CAudioParamInfo text;
  names(text, {"cvt.text"});
  text.dataType = 1;
  Err none(text.parseMinMaxValues(CString("5"), CString("5")));
  EXPECT_FALSE(none.failed());
  EXPECT_EQ(text.getMin(0), 0.0);
  EXPECT_EQ(text.getMax(0), 8388608.0);
}

TEST_F(InfoTest, OnlyTheFirstSwitchCounts) {
  CAudioParamInfo info;
  info.switchValues.append(-1.0);
  info.switchValues.append(0.0);
  info.switchNames.add("Off");
  info.switchNames.add("Min");
  double v = 5;
  EXPECT_FALSE(info.findSwitchValue(CString("Min"), v));
  EXPECT_FALSE(info.findSwitchValue(CString("off"), v));
  EXPECT_TRUE(info.findSwitchValue(CString("Off"), v));
  EXPECT_EQ(v, -1);
  CString t;
  EXPECT_TRUE(info.findSwitchText(t, -1.004));
  EXPECT_EQ(str(t), "Off");
  EXPECT_FALSE(info.findSwitchText(t, 0.0));

  info.switchValues[0] = 1000;
  EXPECT_TRUE(info.findSwitchText(t, 1004.9));
  EXPECT_FALSE(info.findSwitchText(t, 1005));
  info.switchValues[0] = 0;
  EXPECT_TRUE(info.findSwitchText(t, 0.0049));
  EXPECT_FALSE(info.findSwitchText(t, 0.005));
}

TEST_F(InfoTest, DataSetBytes) {
  const CAudioParamInfo& info = def("audio.modMain.bypass-enable");
  Bytes expect;
  for (uint32_t v : {1u, 1u, 1u, 0u}) u32(expect, v);
  text(expect, "Bypass");
  text(expect, "audio.modMain.bypass-enable");
  text(expect, "plugin.registry");
  for (uint32_t v : {1u, 0u, 0u, 0u}) u32(expect, v);
  text(expect, "cvt.onoff");
  f64(expect, 0.0);
  f64(expect, 1.0);
  u32(expect, 0);  // states
  u32(expect, 0);  // switches
  for (uint32_t v : {1u, 1u, 0u, 1u, 1u}) u32(expect, v);
  f64(expect, 0.0);
  EXPECT_EQ(saved(info), expect);
}

TEST_F(InfoTest, DataSetsRoundTrip) {
  for (const char* path : {"audio.modMain.bypass-enable", "audio.modMain.gain", "audio.modMain.xover",
                           "audio.modMain.names", "audio.modMain.palette", "audio.modMain.mode",
                           "audio.modMain.cutoff", "audio.modMain.trim"}) {
    const CAudioParamInfo& info = def(path);
    const Bytes image = saved(info);
    Reader r(image);
    CAudioParamInfo* back = nullptr;
    Err err(CAudioParamInfo::createFromStream(back, *r.reader));
    ASSERT_FALSE(err.failed()) << path << ": " << err.all();
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(r.atEnd()) << path;
    EXPECT_EQ(back->elementSize, info.elementSize) << path;
    EXPECT_EQ(back->dataType, info.dataType) << path;
    EXPECT_EQ(back->singleGroup, info.singleGroup) << path;
    EXPECT_EQ(back->singleElement, info.singleElement) << path;
    EXPECT_EQ(back->global, info.global) << path;
    EXPECT_EQ(back->storable, info.storable) << path;
    EXPECT_EQ(back->persistent, info.persistent) << path;
    EXPECT_EQ(str(back->displayName), str(info.displayName)) << path;
    EXPECT_EQ(str(back->name), path);
    EXPECT_EQ(str(back->registryPath), str(info.registryPath)) << path;
    EXPECT_EQ(nameList(back->converterNames), nameList(info.converterNames)) << path;
    for (int32_t i = 0; i < info.elementSize; ++i) {
      EXPECT_EQ(back->converters[i], info.converters[i]) << path;
      EXPECT_EQ(back->getMin(i), info.getMin(i)) << path;
      EXPECT_EQ(back->getMax(i), info.getMax(i)) << path;
    }
    EXPECT_EQ(nameList(back->stateNames), nameList(info.stateNames)) << path;
    EXPECT_EQ(nameList(back->shortNames), nameList(info.shortNames)) << path;
    EXPECT_EQ(std::vector<double>(back->switchValues.begin(), back->switchValues.end()),
              std::vector<double>(info.switchValues.begin(), info.switchValues.end()))
        << path;
    EXPECT_EQ(nameList(back->switchNames), nameList(info.switchNames)) << path;
    EXPECT_EQ(back->defaultValues.getGroupCount(), info.defaultValues.getGroupCount()) << path;
    EXPECT_EQ(back->defaultValues.getBaseRowCount(), info.defaultValues.getBaseRowCount()) << path;
    EXPECT_EQ(saved(*back), image) << path;  // everything else, byte for byte
    delete back;
  }
}

TEST_F(InfoTest, DamagedDataSetsAreRefused) {
  for (const char* path : {"audio.modMain.mode", "audio.modMain.names", "audio.modMain.cutoff"}) {
    expectOnlyWholeImageLoads(saved(def(path)), [](bvk::CInputStream& in) {
      // A failed load destroys the information and clears the slot.
      CAudioParamInfo* slot = new CAudioParamInfo();
      CError* err = CAudioParamInfo::createFromStream(slot, in);
      EXPECT_EQ(slot == nullptr, err != nullptr);
      delete slot;
      return err;
    });
  }

  auto head = [](uint32_t version, uint32_t esize, uint32_t dtype) {
    Bytes b;
    for (uint32_t v : {version, 0u, 0u, 0u}) u32(b, v);
    for (int i = 0; i < 3; ++i) text(b, "");
    u32(b, esize);
    u32(b, dtype);
    u32(b, 0);
    u32(b, 0);
    return b;
  };
  std::vector<Damaged> cases;
  cases.push_back({"version", head(3, 1, 0), "Unsupported data set version 3."});
  cases.push_back({"element size", head(1, 0, 0), "Invalid parameter format (esize=0, dtype=0)."});
  cases.push_back({"string size", head(1, 2, 1), "Invalid parameter format (esize=2, dtype=1)."});
  cases.push_back({"components", head(1, 100000, 0), "Invalid component count 100000 (0 bytes left)."});
  Bytes b = head(1, 1, 0);
  text(b, "cvt.real");
  f64(b, 0);
  f64(b, 1);
  u32(b, 1000);
  cases.push_back({"states", b, "Invalid state count 1000 (0 bytes left)."});
  b = head(1, 1, 0);
  text(b, "cvt.missing");
  f64(b, 0);
  f64(b, 1);
  cases.push_back({"converter", b, "Audio parameter converter 'cvt.missing' not found."});
  expectRefused(cases, [](bvk::CInputStream& in) {
    CAudioParamInfo info;
    return info.load(in);
  });
}
