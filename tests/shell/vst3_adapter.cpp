// The VST 3 adapter's rules on their own: the factory and class records made from the
// plug-in's identity (class id parsing, field sizes), the standard arrangements and
// speaker names, the answer to bus arrangement requests, the thinning of parameter
// queues and the text conversion to the SDK's strings.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Audio/VST/Adapter/CAudioWrapperVST3.h"
#include "Audio/VST/Adapter/CVst3Layout.h"
#include "Core/CArray.h"
#include "Core/CString.h"

namespace {

using namespace Steinberg;
using Arr = CVst3Layout::Arrangement;

constexpr Arr mono = 0x80000, stereo = 0x3, s30 = 0x103, s51 = 0x3F, s71 = 0x63F;

CAudioWrapperVST3::CIdentity identity(const char* uuid) {
  CAudioWrapperVST3::CIdentity id;
  id.uuid = uuid;
  id.vendor = "Brenvik";
  id.url = "https://vendor.invalid/";
  id.email = "support@vendor.invalid";
  id.name = "Tarnovelite";
  id.category = "Fx|Dynamics";
  id.version = "1.0.0";
  return id;
}

TEST(Vst3Factory, ClassIdFromUuidText) {
  const uint8_t expected[16] = {0x5A, 0x1B, 0x2C, 0x3D, 0x01, 0x23, 0x45, 0x67,
                                0x89, 0xAB, 0xCD, 0xEF, 0x01, 0x23, 0x45, 0x67};
  struct Case {
    const char* text;
    bool ok;
  } cases[] = {
      {"5A1B2C3D-0123-4567-89AB-CDEF01234567", true},
      {"5a1b2c3d-0123-4567-89ab-cdef01234567", true},      // lower case: the same id
      {"5a1b2c3dx0123y4567z89ab_cdef01234567", true},      // separators not examined
      {"5a1b2c3d-0123-4567-89ab-cdef01234567ZZZZ", true},  // 40 characters: the first 36 count
      {"5a1b2c3d-0123-4567-89ab-cdef0123456g", false},     // a "g" among the digits
      {"5a1b2c3d-0123-4567-89ab-cdef0123456", false},      // 35 characters
      {"", false},
  };
  for (const Case& c : cases) {
    PFactoryInfo factory;
    PClassInfo2 info;
    ASSERT_EQ(CAudioWrapperVST3::makeFactoryRecords(identity(c.text), factory, info), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(std::memcmp(info.cid, expected, 16), 0) << c.text;
    }
  }
}

TEST(Vst3Factory, RecordsCarryTheIdentity) {
  CAudioWrapperVST3::CIdentity id = identity("5A1B2C3D-0123-4567-89AB-CDEF01234567");
  id.vendor = std::string(80, 'v').c_str();
  PFactoryInfo factory;
  PClassInfo2 info;
  ASSERT_TRUE(CAudioWrapperVST3::makeFactoryRecords(id, factory, info));
  EXPECT_EQ(std::string(factory.vendor), std::string(63, 'v'));  // cut to the field
  EXPECT_STREQ(factory.url, "https://vendor.invalid/");
  EXPECT_STREQ(factory.email, "support@vendor.invalid");
  EXPECT_EQ(factory.flags, 16);
  EXPECT_EQ(info.cardinality, 0x7FFFFFFF);
  EXPECT_STREQ(info.category, "Audio Module Class");
  EXPECT_STREQ(info.name, "Tarnovelite");
  EXPECT_EQ(info.classFlags, 0u);
  EXPECT_STREQ(info.subCategories, "Fx|Dynamics");
  EXPECT_STREQ(info.vendor, "");
  EXPECT_STREQ(info.version, "1.0.0");
  EXPECT_STREQ(info.sdkVersion, "VST 3.6.5");
}

TEST(Vst3Layout, StandardArrangementsAndSpeakerNames) {
  const Arr byCount[] = {mono, mono, stereo, s30, 0x10B, 0x3B, s51, 0x63B, s71, s71, s71};
  for (int32_t n = 0; n <= 10; ++n) EXPECT_EQ(CVst3Layout::standardArrangement(n), byCount[n]) << n;
  bvk::CStringArray names;
  CVst3Layout::speakerNames(s71, names);
  std::string joined;
  for (int32_t i = 0; i < names.count; ++i) joined += std::string(names[i]->c_str()) + " ";
  EXPECT_EQ(joined, "L R C Lfe Ls Rs Sl Sr ");
  EXPECT_STREQ(CVst3Layout::speakerName(19), "M");
  EXPECT_STREQ(CVst3Layout::speakerName(27), "Rcs");
  EXPECT_STREQ(CVst3Layout::speakerName(28), "");
  EXPECT_STREQ(CVst3Layout::speakerName(63), "");
}

TEST(Vst3Layout, BusArrangementRequests) {
  struct Case {
    int32_t max;
    bool symmetric;
    std::vector<Arr> ins, outs;
    bool accepted;
    Arr in, out, sc;
  } cases[] = {
      {8, false, {stereo}, {stereo}, true, stereo, stereo, 0},
      {8, false, {mono}, {mono}, true, mono, mono, 0},
      {8, false, {mono}, {stereo}, true, mono, stereo, 0},
      {8, false, {s51}, {s51}, true, s51, s51, 0},
      {8, false, {s51}, {mono}, false, mono, stereo, 0},
      {8, false, {s51}, {stereo}, true, s51, stereo, 0},  // any input with stereo out
      {8, true, {s51}, {stereo}, false, s51, s51, 0},
      {8, true, {s51}, {s51}, true, s51, s51, 0},
      {2, false, {s51}, {s51}, false, stereo, stereo, 0},
      {8, false, {0}, {stereo}, false, s71, stereo, 0},      // no input channel: the most
      {8, false, {stereo, stereo}, {stereo}, true, stereo, stereo, stereo},
      {8, false, {stereo, s30}, {stereo}, false, stereo, stereo, stereo},  // 3-channel side-chain
      {8, false, {stereo, mono}, {stereo}, true, stereo, stereo, mono},
      {8, false, {stereo, 0}, {stereo}, true, stereo, stereo, 0},
  };
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    const Case& c = cases[i];
    CVst3Layout::CBusChoice choice;
    ASSERT_TRUE(CVst3Layout::chooseBuses(c.ins.data(), static_cast<int32_t>(c.ins.size()), c.outs.data(),
                                         static_cast<int32_t>(c.outs.size()), c.max, true, c.symmetric, choice))
        << i;
    EXPECT_EQ(choice.accepted, c.accepted) << i;
    EXPECT_EQ(choice.input, c.in) << i;
    EXPECT_EQ(choice.output, c.out) << i;
    EXPECT_EQ(choice.sidechain, c.sc) << i;
  }
  // Without a side-chain setting a second input is not looked at; no input or output
  // changes nothing.
  const Arr ins[] = {stereo, s30}, outs[] = {stereo};
  CVst3Layout::CBusChoice choice;
  ASSERT_TRUE(CVst3Layout::chooseBuses(ins, 2, outs, 1, 8, false, false, choice));
  EXPECT_TRUE(choice.accepted);
  EXPECT_EQ(choice.sidechain, 0u);
  EXPECT_FALSE(CVst3Layout::chooseBuses(ins, 0, outs, 1, 8, true, false, choice));
  EXPECT_FALSE(CVst3Layout::chooseBuses(ins, 1, outs, 0, 8, true, false, choice));
}

TEST(Vst3Layout, ParameterQueueThinning) {
  int32_t points[CVst3Layout::maxQueuePoints];
  ASSERT_EQ(CVst3Layout::thinQueue(0, points), 0);
  ASSERT_EQ(CVst3Layout::thinQueue(1, points), 1);
  EXPECT_EQ(points[0], 0);
  ASSERT_EQ(CVst3Layout::thinQueue(2, points), 2);
  EXPECT_EQ(points[0], 0);
  EXPECT_EQ(points[1], 1);
  ASSERT_EQ(CVst3Layout::thinQueue(32, points), 32);
  for (int32_t k = 0; k < 32; ++k) EXPECT_EQ(points[k], k);
  const std::vector<int32_t> expected = {0,  3,  6,  9,  12, 15, 18, 21, 25, 28, 31, 34, 37, 40, 43, 46,
                                         50, 53, 56, 59, 62, 65, 68, 71, 75, 78, 81, 84, 87, 90, 93, 99};
  ASSERT_EQ(CVst3Layout::thinQueue(100, points), 32);
  EXPECT_EQ(std::vector<int32_t>(points, points + 32), expected);
}

TEST(Vst3Layout, Strings128) {
  Vst::String128 s;
  CVst3Layout::toString128(bvk::CString(std::string(200, 'x').c_str()), s);
  int32_t n = 0;
  while (s[n]) ++n;
  EXPECT_EQ(n, 127);
  bvk::CString wide;
  wide.appendCode('A');
  wide.appendCode(0x1F3B5);  // narrowed to its low byte
  CVst3Layout::toString128(wide, s);
  EXPECT_EQ(s[0], 'A');
  EXPECT_EQ(s[1], 0xB5);
  EXPECT_EQ(s[2], 0);
  const Vst::TChar units[] = {'B', 0x263A, 0xD83C, 0, 'z'};
  const bvk::CString back = CVst3Layout::fromString128(units);
  ASSERT_EQ(back.length(), 3);
  EXPECT_EQ(back.charAt(1), 0x263Au);
  EXPECT_EQ(back.charAt(2), 0xD83Cu);  // surrogates are not combined
}

}  // namespace
