// The "def-values" grammar: groups ';', elements ',', components ' ', the tokens
// converted by the component's converter, and the error positions.
#include <string>
#include <vector>

#include "Audio/Params/CAudioParamConverter.h"
#include "Audio/Params/CAudioParamInfo.h"
#include "Audio/Params/CAudioParamStorage.h"
#include "ParamTestSupport.h"

using bvk::CAudioParamInfo;
using bvk::CAudioParamStorage;
using namespace paramtest;

namespace {

// An information of the shape whose every component reads plain numbers in -10000..10000.
void shape(CAudioParamInfo& info, bvk::CAudioParamConverter* converter, int32_t esize, int32_t dtype) {
  info.elementSize = esize;
  info.dataType = dtype;
  for (int32_t i = 0; i < esize; ++i) {
    info.converters.append(converter);
    info.minValues.append(-10000.0);
    info.maxValues.append(10000.0);
  }
}

using Groups = std::vector<std::vector<std::string>>;

Groups contents(const CAudioParamStorage& s) {
  Groups out;
  for (int32_t g = 0; g < s.getGroupCount(); ++g) {
    out.emplace_back();
    for (int32_t e = 0; e < s.getElementCount(g); ++e) {
      std::string element;
      for (int32_t c = 0; c < s.elementSize; ++c) {
        if (c) element += ' ';
        if (s.dataType == 1)
          element += "'" + str(s.readString(g, e)) + "'";
        else if (s.dataType == 2)
          element += "raw" + std::to_string(s.data.getRaw(s.readId(g, e)).size);
        else
          element += str(CString::fromInt64(static_cast<int64_t>(s.readValue(g, e, c) * 100)));
      }
      out.back().push_back(element);
    }
  }
  return out;
}

}  // namespace

TEST(DefValues, GrammarTable) {
  SharedTree tree(nullptr);
  auto* real = tree.make<bvk::CAudioParamConverter>("audio:cvt-real", "real", {});
  ASSERT_NE(real, nullptr);
  const char* parseError = "Default values parsing error.";
  struct Case {
    int32_t esize, dtype;
    const char* text;
    Groups groups;        // values x 100, or quoted texts
    std::string message;  // empty on success
  };
  const std::vector<Case> cases = {
      {1, 0, "0.5", {{"50"}}, ""},
      {1, 0, "1000,2000,3000", {{"100000", "200000", "300000"}}, ""},
      {1, 0, "7;7;7", {{"700"}, {"700"}, {"700"}}, ""},
      {1, 0, "1,2;3", {{"100", "200"}, {"300"}}, ""},
      {1, 0, "99999", {{"1000000"}}, ""},  // clamped by the converter
      {1, 0, "-2,5", {{"-200", "500"}}, ""},
      {1, 0, "", {}, parseError},
      {1, 0, "1,,2", {}, parseError},
      {1, 0, "1;", {}, parseError},
      {1, 0, "1 2", {}, parseError},  // a blank separates components only
      {1, 0, "x", {}, parseError},
      {2, 0, "0 1;2 3", {{"0 100"}, {"200 300"}}, ""},
      {2, 0, "0 1,2 3", {{"0 100", "200 300"}}, ""},
      {2, 0, "0 1,2", {}, "Not enough default elements at pos 5."},
      {2, 0, "0;1 2", {}, "Not enough default elements at pos 1."},
      {2, 0, "0 1,2;3 4", {}, "Not enough default elements at pos 5."},
      {2, 0, "0  1", {}, parseError},
      {2, 0, "0 1 2", {}, parseError},
      {2, 0, "0 1;", {}, parseError},
      {3, 0, "1 2 3,4 5 6;7 8 9", {{"100 200 300", "400 500 600"}, {"700 800 900"}}, ""},
      {1, 1, "a, b", {{"'a'", "' b'"}}, ""},
      {1, 1, "L,R; b", {{"'L'", "'R'"}, {"' b'"}}, ""},
      {1, 1, "", {{"''"}}, ""},
      {1, 1, "x y,;", {{"'x y'", "''"}, {"''"}}, ""},
      {1, 2, "anything,else", {{"raw0", "raw0"}}, ""},
  };
  for (const Case& c : cases) {
    CAudioParamInfo info;
    shape(info, real, c.esize, c.dtype);
    CAudioParamStorage s;
    Err err(s.parseDefValues(CString(c.text), info));
    const std::string what = std::string("'") + c.text + "' esize " + std::to_string(c.esize);
    EXPECT_TRUE(s.formatValid) << what;
    if (!c.message.empty()) {
      EXPECT_EQ(err.first(), c.message) << what;
      continue;
    }
    ASSERT_FALSE(err.failed()) << what << ": " << err.all();
    EXPECT_EQ(contents(s), c.groups) << what;
    // Group 0 becomes the base row.
    EXPECT_EQ(s.getBaseRowCount(), s.getElementCount(0) * c.esize) << what;
  }
}

TEST(DefValues, ValuesParsedBeforeAnErrorStay) {
  SharedTree tree(nullptr);
  auto* real = tree.make<bvk::CAudioParamConverter>("audio:cvt-real", "real", {});
  CAudioParamInfo info;
  shape(info, real, 1, 0);
  CAudioParamStorage s;
  Err err(s.parseDefValues(CString("1,2;3,x"), info));
  ASSERT_TRUE(err.failed());
  EXPECT_EQ(contents(s), (Groups{{"100", "200"}, {"300"}}));
  EXPECT_TRUE(err.hasLocation("Sources/Audio/Params/CAudioParamStorage.cpp", ""));
}
