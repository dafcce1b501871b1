// Value converters: the base, logarithmic and rounded mappings, one table of texts and
// parsing per converter class, initialisation errors and text -> value -> text.
#include <cmath>
#include <string>
#include <vector>

#include "Audio/Converters/CAudioParamConverterBW.h"
#include "Audio/Converters/CAudioParamConverterEnum.h"
#include "Audio/Converters/CAudioParamConverterFreq.h"
#include "Audio/Converters/CAudioParamConverterGain.h"
#include "Audio/Converters/CAudioParamConverterPercent.h"
#include "Audio/Converters/CAudioParamConverterReal.h"
#include "Audio/Converters/CAudioParamConverterText.h"
#include "Audio/Converters/CAudioParamConverterTime.h"
#include "Audio/Params/CAudioParamData.h"
#include "Audio/Params/CAudioParamInfo.h"
#include "ParamTestSupport.h"

using bvk::CAudioParamConverter;
using bvk::CAudioParamInfo;
using namespace paramtest;

namespace {

using Attrs = std::vector<std::pair<const char*, const char*>>;

// One component with the range.
void range(CAudioParamInfo& info, double mn, double mx) {
  info.elementSize = 1;
  info.minValues.clear();
  info.maxValues.clear();
  info.minValues.append(mn);
  info.maxValues.append(mx);
}

void switchPair(CAudioParamInfo& info, double value, const char* name) {
  info.switchValues.append(value);
  info.switchNames.add(name);
}

struct TextCase {
  double value;
  int32_t format;
  const char* text;
};

struct ParseCase {
  const char* text;
  bool ok;
  double value;  // checked when ok
};

void checkTexts(const CAudioParamConverter& c, const CAudioParamInfo& info, const std::vector<TextCase>& cases,
                const bvk::CAudioParamData* data = nullptr) {
  for (const TextCase& t : cases)
    EXPECT_EQ(str(c.valueToText(info, 0, data, t.format, t.value)), t.text) << t.value << " format " << t.format;
}

void checkParsing(const CAudioParamConverter& c, const CAudioParamInfo& info, const std::vector<ParseCase>& cases) {
  for (const ParseCase& p : cases) {
    bool ok = !p.ok;
    const double v = c.textToValue(info, 0, CString(p.text), &ok);
    EXPECT_EQ(ok, p.ok) << "'" << p.text << "'";
    if (p.ok) {
      EXPECT_NEAR(v, p.value, std::fabs(p.value) * 1e-12 + 1e-15) << "'" << p.text << "'";
    }
  }
}

// Text of a value, read back, written again: the same text; and the value read back
// lies within the text's precision.
void checkRoundTrips(const CAudioParamConverter& c, const CAudioParamInfo& info, const std::vector<double>& values,
                     double relative) {
  for (double v : values) {
    const CString text = c.valueToText(info, 0, nullptr, 0, v);
    bool ok = false;
    const double back = c.textToValue(info, 0, text, &ok);
    EXPECT_TRUE(ok) << str(text);
    EXPECT_EQ(str(c.valueToText(info, 0, nullptr, 0, back)), str(text)) << v;
    EXPECT_NEAR(back, v, std::fabs(v) * relative + 1e-12) << v << " -> " << str(text);
  }
}

class ConverterTest : public ::testing::Test {
 protected:
  SharedTree tree{nullptr};
  int counter = 0;
  template <class T>
  T* make(const char* tag, const Attrs& attrs) {
    const std::string name = "c" + std::to_string(++counter);
    return tree.make<T>(tag, name.c_str(), attrs);
  }
};

}  // namespace

TEST_F(ConverterTest, BaseMappingIsLinearAndUnclamped) {
  auto* c = make<bvk::CAudioParamConverterReal>("audio:cvt-real", {});
  CAudioParamInfo info;
  range(info, 0, 10);
  EXPECT_EQ(c->normalizedToValue(info, 0, 0.25), 2.5);
  EXPECT_DOUBLE_EQ(c->valueToNormalized(info, 0, 12), 1.2);
  EXPECT_EQ(c->normalizedToDisplayValue(info, 0, 0.5), 5);
  EXPECT_EQ(c->displayValueToNormalized(info, 0, 12), 1.0);  // clamped first
  range(info, 10, 0);
  EXPECT_EQ(c->displayValueToNormalized(info, 0, 12), 0.0);
  EXPECT_EQ(c->normalizedToValue(info, 0, 1), 0);
}

TEST_F(ConverterTest, LogarithmicMapping) {
  auto* plain = make<bvk::CAudioParamConverterFreq>("audio:cvt-freq", {});
  auto* squared = make<bvk::CAudioParamConverterFreq>("audio:cvt-freq", {{"scale-power", "2"}});
  auto* nearlyOne = make<bvk::CAudioParamConverterFreq>("audio:cvt-freq", {{"scale-power", "1.0000000000000002"}});
  CAudioParamInfo info;
  range(info, 20, 20000);
  EXPECT_NEAR(plain->normalizedToValue(info, 0, 0.5), 632.455532033676, 1e-9);
  EXPECT_DOUBLE_EQ(squared->normalizedToValue(info, 0, 0.25), plain->normalizedToValue(info, 0, 0.5));
  EXPECT_DOUBLE_EQ(squared->valueToNormalized(info, 0, plain->normalizedToValue(info, 0, 0.5)), 0.25);
  EXPECT_TRUE(nearlyOne->isUnitPower());
  EXPECT_EQ(nearlyOne->normalizedToValue(info, 0, 0.3), plain->normalizedToValue(info, 0, 0.3));
  EXPECT_NEAR(plain->valueToNormalized(info, 0, 200), 1.0 / 3.0, 1e-12);

  auto* threshold = make<bvk::CAudioParamConverterGain>("audio:cvt-gain", {{"scale-threshold", "0.75"}});
  range(info, 0.001, 4);
  EXPECT_EQ(threshold->normalizedToValue(info, 0, 0.75), 1.0);
  EXPECT_DOUBLE_EQ(threshold->normalizedToValue(info, 0, 1), 4);
  EXPECT_DOUBLE_EQ(threshold->normalizedToValue(info, 0, 0), 0.001);
  EXPECT_EQ(threshold->valueToNormalized(info, 0, 1.0), 0.75);
  EXPECT_DOUBLE_EQ(threshold->valueToNormalized(info, 0, 2.0), 0.875);
  EXPECT_NEAR(threshold->valueToNormalized(info, 0, threshold->normalizedToValue(info, 0, 0.3)), 0.3, 1e-12);
  // The display value of a gain is its level in decibels.
  EXPECT_NEAR(threshold->normalizedToDisplayValue(info, 0, 1), 12.0411998, 1e-6);
  EXPECT_DOUBLE_EQ(threshold->displayValueToNormalized(info, 0, 0), 0.75);
  EXPECT_DOUBLE_EQ(threshold->displayValueToNormalized(info, 0, 40), 1.0);  // clamped to 4

  auto* top = make<bvk::CAudioParamConverterFreq>("audio:cvt-freq", {{"scale-threshold", "1"}});
  EXPECT_DOUBLE_EQ(top->normalizedToValue(info, 0, 1), 4);  // no division by zero at the top
}

TEST_F(ConverterTest, RoundedMapping) {
  auto* c = make<bvk::CAudioParamConverterEnum>("audio:cvt-enum", {});
  CAudioParamInfo info;
  range(info, 0, 3);
  EXPECT_EQ(c->normalizedToValue(info, 0, 0.5), 2);
  EXPECT_EQ(c->normalizedToValue(info, 0, 0.49), 1);
  EXPECT_EQ(c->valueToNormalized(info, 0, 1.5), 0.5);
  range(info, 0, -3);
  EXPECT_EQ(c->normalizedToValue(info, 0, 0.5), -2);
}

TEST_F(ConverterTest, Frequency) {
  auto* c = make<bvk::CAudioParamConverterFreq>("audio:cvt-freq", {{"label", "Hz"}});
  EXPECT_EQ(str(c->label), "Hz");
  CAudioParamInfo info;
  range(info, 20, 20000);
  checkTexts(*c, info,
             {{440, 0, "440"}, {440, 1, "440"}, {440, 2, "440"}, {440, 3, "440.00"}, {1500, 0, "1.50k"},
              {1500, 1, "1.5k"}, {1500, 2, "1.50k"}, {12000, 0, "12.0k"}, {12000, 1, "12k"}, {9.94, 0, "9.9"},
              {999.96, 0, "1.00k"}, {99.96, 0, "100"}, {12345, 0, "12.3k"}, {50, 1, "50"}, {9.9, 1, "9.9"},
              {20000, 0, "20.0k"}, {20000, 1, "20k"}, {1000, 7, "1.00k"}});
  checkParsing(*c, info,
               {{"2k", true, 2000}, {"2,5K", true, 2500}, {"1.00k", true, 1000}, {"1.5k", true, 1500},
                {"20", true, 20}, {"440.5", true, 440.5}, {"30000", true, 20000}, {"5", true, 20},
                {"k", false, 0}, {"1 k", false, 0}, {"abc", false, 0}, {"", false, 0}, {"2kHz", false, 0}});
  EXPECT_EQ(c->textToValueUnbounded(info, 0, CString("30k"), nullptr), 30000);
  EXPECT_EQ(c->textToValueUnbounded(info, 0, CString("x"), nullptr), 0.0);
  switchPair(info, 20, "Off");
  checkTexts(*c, info, {{20, 0, "Off"}, {20.09, 1, "Off"}, {20.2, 0, "20.2"}});
  checkParsing(*c, info, {{"Off", true, 20}, {"off", false, 0}});
  checkRoundTrips(*c, info, {25, 99.5, 440, 999, 1234, 12345, 19999}, 0.005);
}

TEST_F(ConverterTest, Gain) {
  auto* c = make<bvk::CAudioParamConverterGain>("audio:cvt-gain", {{"decimals", "1"}, {"scale-threshold", "0.75"}});
  auto* whole = make<bvk::CAudioParamConverterGain>("audio:cvt-gain", {});
  CAudioParamInfo info;
  range(info, 0.001, 4);
  checkTexts(*c, info,
             {{0.5, 0, "-6.0"}, {0.5, 1, "-6.0"}, {0.5, 2, "-6.0"}, {0.5, 3, "-6.02"}, {1.0, 0, "0.0"},
              {1.0, 1, "0"}, {4.0, 0, "12.0"}, {4.0, 1, "12"}, {0.001, 0, "-60.0"}, {0.0, 0, "-inf"}});
  checkTexts(*whole, info, {{0.5, 0, "-6"}, {0.5, 1, "-6.0"}, {2.0, 0, "6"}, {0.9, 1, "-0.9"}});
  checkParsing(*c, info,
               {{"-6", true, 0.5011872336272722}, {"-6.0", true, 0.5011872336272722}, {"0", true, 1.0},
                {"+20", true, 4.0}, {"-100", true, 0.001}, {"x", false, 0}, {"-6 dB", false, 0}});
  EXPECT_EQ(c->textToValueUnbounded(info, 0, CString("x"), nullptr), 1.0);
  EXPECT_NEAR(c->textToValueUnbounded(info, 0, CString("-60"), nullptr), 0.001, 1e-15);
  checkRoundTrips(*c, info, {0.002, 0.25, 0.5, 0.9, 1.0, 1.5, 3.9}, 0.006);
}

TEST_F(ConverterTest, Percent) {
  auto* c = make<bvk::CAudioParamConverterPercent>("audio:cvt-percent", {});
  CAudioParamInfo info;
  range(info, 0, 1);
  checkTexts(*c, info, {{0.5, 0, "50.0"}, {0.5, 1, "50"}, {0.123, 0, "12.3"}, {1, 3, "100.0"}, {0.0005, 0, "0.1"}});
  checkParsing(*c, info, {{"50", true, 0.5}, {"12,5", true, 0.125}, {"150", true, 1}, {"-", false, 0}, {"50%", false, 0}});
  EXPECT_EQ(c->normalizedToDisplayValue(info, 0, 0.25), 25);
  EXPECT_EQ(c->displayValueToNormalized(info, 0, 25), 0.25);
  EXPECT_EQ(c->textToValueUnbounded(info, 0, CString("250"), nullptr), 2.5);
  switchPair(info, 0, "Off");
  checkTexts(*c, info, {{0, 0, "Off"}, {0.004, 0, "Off"}, {0.006, 0, "0.6"}});
  checkParsing(*c, info, {{"Off", true, 0}, {"OFF", false, 0}});
  checkRoundTrips(*c, info, {0.01, 0.333, 0.5, 0.999}, 0.001);
}

TEST_F(ConverterTest, PlainNumbers) {
  auto* c = make<bvk::CAudioParamConverterReal>("audio:cvt-real", {{"decimals", "2"}});
  auto* whole = make<bvk::CAudioParamConverterReal>("audio:cvt-real", {});
  CAudioParamInfo info;
  range(info, -100, 100);
  checkTexts(*c, info,
             {{1.234, 0, "1.23"}, {1.234, 1, "1.2"}, {12.3, 1, "12"}, {9.95, 1, "10"}, {9.94, 1, "9.9"},
              {-0.004, 0, "0.00"}, {-0.005, 0, "-0.01"}});
  checkTexts(*whole, info, {{2.5, 0, "3"}, {-2.5, 0, "-3"}, {0.05, 1, "0.1"}, {-0.05, 1, "-0.1"}, {-0.04, 1, "0.0"}});
  checkParsing(*c, info,
               {{"1,5", true, 1.5}, {"1e1", true, 10}, {".5", true, 0.5}, {"-2.5e-1", true, -0.25},
                {"1000", true, 100}, {"", false, 0}, {"5.", false, 0}, {"1 ", false, 0}});
  checkRoundTrips(*c, info, {-99.99, -1.5, 0, 0.01, 3.14159, 42}, 0.001);
}

TEST_F(ConverterTest, Times) {
  auto* c = make<bvk::CAudioParamConverterTime>("audio:cvt-time", {{"scale", "0.001"}});
  auto* precise = make<bvk::CAudioParamConverterTime>("audio:cvt-time", {{"scale", "0.001"}, {"is-precise", "true"}});
  auto* exact = make<bvk::CAudioParamConverterTime>("audio:cvt-time", {{"scale", "0.001"}, {"is-exact", "true"}});
  auto* log = make<bvk::CAudioParamConverterTime>("audio:cvt-time", {{"scale", "1"}, {"is-log", "true"}});
  CAudioParamInfo info;
  range(info, 0, 30);
  checkTexts(*c, info,
             {{0.0125, 0, "12.5"}, {0.0125, 1, "13"}, {2.5, 0, "2500"}, {2.5, 1, "2.5*"}, {0.00123, 0, "1.23"},
              {0.05, 0, "50.0"}, {0.2, 0, "200"}, {25, 1, "25*"}, {0.00004, 1, "0"}, {0.005, 1, "5.0"}});
  checkTexts(*precise, info, {{0.00123, 0, "1.230"}, {0.05, 0, "50.00"}, {0.2, 0, "200.0"}});
  checkTexts(*exact, info, {{0.2, 0, "200.00"}});
  checkParsing(*c, info, {{"10", true, 0.01}, {"2500", true, 2.5}, {"99999", true, 30}, {"x", false, 0}});
  EXPECT_EQ(c->textToValueUnbounded(info, 0, CString("x"), nullptr), 0.0);
  range(info, 0, 1);
  EXPECT_EQ(c->normalizedToValue(info, 0, 0.5), 0.25);
  EXPECT_EQ(c->valueToNormalized(info, 0, 0.25), 0.5);
  EXPECT_EQ(exact->normalizedToValue(info, 0, 0.5), 0.5);
  EXPECT_EQ(c->normalizedToDisplayValue(info, 0, 0.5), 250);
  EXPECT_EQ(c->displayValueToNormalized(info, 0, 250), 0.5);
  range(info, 0.001, 1);
  EXPECT_NEAR(log->normalizedToValue(info, 0, 0.5), std::sqrt(0.001), 1e-15);
  EXPECT_NEAR(log->valueToNormalized(info, 0, std::sqrt(0.001)), 0.5, 1e-12);
  range(info, 0.0001, 5);
  checkRoundTrips(*c, info, {0.0001, 0.00123, 0.0125, 0.05, 0.2, 1.234, 4.5}, 0.005);
}

TEST_F(ConverterTest, Bandwidths) {
  auto* c = make<bvk::CAudioParamConverterBW>("audio:cvt-bw", {});
  CAudioParamInfo info;
  range(info, 0.1, 4);
  checkTexts(*c, info, {{1.125, 0, "1.13"}, {1.125, 3, "1.125"}, {1.125, 1, "1.13"}, {0.5, 2, "0.50"}});
  checkParsing(*c, info, {{"2", true, 2}, {"9", true, 4}, {"0,5", true, 0.5}, {"oct", false, 0}});
  EXPECT_EQ(c->textToValueUnbounded(info, 0, CString(""), nullptr), 0.001);
  range(info, 0, 4);
  EXPECT_EQ(c->normalizedToValue(info, 0, 0.5), 1);
  EXPECT_EQ(c->valueToNormalized(info, 0, 1), 0.5);
  checkRoundTrips(*c, info, {0.1, 0.67, 1.41, 3.99}, 0.01);
}

TEST_F(ConverterTest, EnumerationsWithShortNames) {
  auto* c = make<bvk::CAudioParamConverterEnum>("audio:cvt-enum", {{"state-names", "Off|O;Low;High Gain|HiGain"}});
  ASSERT_EQ(c->stateNames.count, 3);
  EXPECT_EQ(str(*c->stateShortNames[0]), "O");
  EXPECT_EQ(str(*c->stateShortNames[1]), "Low");
  CAudioParamInfo info;
  range(info, 0, 3);
  checkTexts(*c, info,
             {{1, 0, "Low"}, {1, 2, "Low"}, {1, 1, "Low"}, {2, 0, "High Gain"}, {2, 2, "HiGain"}, {2, 1, "HiG"},
              {3, 0, "Reserve"}, {3, 2, "Reserve"}, {3, 1, "Rsv"}, {0.4, 0, "Off"}, {-1, 0, "Reserve"}});
  checkParsing(*c, info,
               {{"  high gain\t", true, 2}, {"HIGAIN", true, 2}, {"2", true, 2}, {"0x3", true, 3}, {"#1", true, 1},
                {"o", true, 0}, {"HiGain2", false, 0}, {"true", false, 0}, {"9", true, 3}});
  checkRoundTrips(*c, info, {0, 1, 2}, 0);

  auto* boolean = make<bvk::CAudioParamConverterEnum>("audio:cvt-enum", {{"is-boolean", "true"}});
  range(info, 0, 1);
  checkParsing(*boolean, info, {{"TRUE", true, 1}, {"false", true, 0}, {" 1 ", true, 1}, {"yes", false, 0}});
  info.stateNames.add("No");
  info.shortNames.add("No");
  info.stateNames.add("Yes");
  info.shortNames.add("Yes");
  checkParsing(*boolean, info, {{"yes", true, 1}});

  // No state names anywhere: the integer text.
  auto* plain = make<bvk::CAudioParamConverterEnum>("audio:cvt-enum", {});
  CAudioParamInfo bare;
  range(bare, 0, 9);
  checkTexts(*plain, bare, {{3.4, 0, "3"}, {-2.5, 0, "-3"}});

  // The information's states, counted from the minimum.
  CAudioParamInfo listed;
  range(listed, 2, 5);
  for (const char* n : {"Alpha", "Beta"}) {
    listed.stateNames.add(n);
    listed.shortNames.add(n);
  }
  checkTexts(*plain, listed, {{3, 0, "Beta"}, {3, 1, "Bet"}, {2, 2, "Alpha"}, {5, 0, "Reserve"}, {1, 1, "Rsv"}});
  checkParsing(*plain, listed, {{"beta", true, 3}, {"4", true, 4}, {"gamma", false, 0}});
  EXPECT_EQ(plain->textToValueUnbounded(listed, 0, CString("beta"), nullptr), 1);
}

TEST_F(ConverterTest, StringsFromTheDataStore) {
  auto* c = make<bvk::CAudioParamConverterText>("audio:cvt-text", {});
  CAudioParamInfo info;
  range(info, 0, bvk::CAudioParamInfo::itemRangeMax);
  bvk::CAudioParamData data;
  data.addString(CString("one"));
  data.addEmptyRaw();
  data.addString(CString("three"));
  checkTexts(*c, info, {{3.4, 0, "three"}, {1, 2, "one"}, {2, 0, ""}, {9, 0, ""}}, &data);
  EXPECT_EQ(str(c->valueToText(info, 0, nullptr, 0, 1)), "");
  checkParsing(*c, info, {{"anything", true, 0}, {"", true, 0}});
}

TEST_F(ConverterTest, InitialisationErrors) {
  struct Case {
    const char* tag;
    Attrs attrs;
    const char* message;  // empty: accepted
    const char* file;
  };
  const char* logFile = "Sources/Audio/Params/CAudioParamConverter.cpp";
  const std::vector<Case> cases = {
      {"audio:cvt-freq", {{"scale-power", "abc"}}, "", nullptr},
      {"audio:cvt-freq", {{"scale-power", "0"}}, "Invalid 'scale-power' attribute value 0 specified.", logFile},
      {"audio:cvt-freq", {{"scale-power", "-2"}}, "Invalid 'scale-power' attribute value -2 specified.", logFile},
      {"audio:cvt-gain", {{"scale-threshold", "1.5"}}, "Invalid 'scale-threshold' attribute value 1.5 specified.", logFile},
      {"audio:cvt-gain", {{"scale-threshold", "1"}}, "", nullptr},
      {"audio:cvt-gain", {{"decimals", "11"}}, "Invalid 'decimals' attribute value 11 specified.",
       "Sources/Audio/Converters/CAudioParamConverterGain.cpp"},
      {"audio:cvt-gain", {{"decimals", "-1"}}, "Invalid 'decimals' attribute value -1 specified.",
       "Sources/Audio/Converters/CAudioParamConverterGain.cpp"},
      {"audio:cvt-gain", {{"decimals", "10"}}, "", nullptr},
      {"audio:cvt-real", {{"decimals", "11"}}, "Invalid decimals 11 specified.",
       "Sources/Audio/Converters/CAudioParamConverterReal.cpp"},
      {"audio:cvt-time", {}, "Invalid scale 0.0000 specified.", "Sources/Audio/Converters/CAudioParamConverterTime.cpp"},
      {"audio:cvt-time", {{"scale", "-0.5"}}, "Invalid scale -0.5000 specified.",
       "Sources/Audio/Converters/CAudioParamConverterTime.cpp"},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string name = "bad" + std::to_string(++n);
    CObject* object = nullptr;
    Err err(tree.make(object, c.tag, name.c_str(), c.attrs));
    if (!*c.message) {
      EXPECT_FALSE(err.failed()) << name << ": " << err.all();
      continue;
    }
    EXPECT_EQ(err.first(), c.message) << name << "\n" << err.all();
    EXPECT_TRUE(err.hasLocation(c.file, name)) << err.all();
  }
  // The field keeps what was read.
  CObject* object = nullptr;
  Err err(tree.make(object, "audio:cvt-real", "kept", {{"decimals", "12"}}));
  EXPECT_EQ(dynamic_cast<bvk::CAudioParamConverterReal*>(object)->decimals, 12);
}

TEST_F(ConverterTest, LabelAndDiscreteFlag) {
  auto* c = make<bvk::CAudioParamConverterReal>("audio:cvt-real", {{"label", "ms"}, {"is-discrete", "true"}});
  EXPECT_EQ(str(c->label), "ms");
  EXPECT_TRUE(c->isDiscrete);
  auto* d = make<bvk::CAudioParamConverterReal>("audio:cvt-real", {});
  EXPECT_EQ(str(d->label), "");
  EXPECT_FALSE(d->isDiscrete);
}
