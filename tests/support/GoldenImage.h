// Golden images for the user-interface tests: a rendered picture is compared with a
// PNG file kept beside the tests.
//
//   EXPECT_TRUE(tarnotest::matchesGolden("fixture-1", pixels, width, height, stride,
//                                        {TARNO_GOLDEN_DIR, TARNO_GOLDEN_OUT, 0, 0}));
//
// Pixels are 4 bytes in memory order red, green, blue and an ignored fourth byte, rows
// top to bottom. A pixel differs when one of its channels differs by more than the
// tolerance; the comparison fails when more pixels differ than allowed, or when the
// sizes differ or the golden file is missing. On failure the actual picture and a
// difference picture (matching pixels dimmed to a quarter, differing ones red) are
// written to the output folder as <name>-actual.png and <name>-diff.png.
//
// Regeneration: with the environment variable TARNO_UPDATE_GOLDEN set to 1 the actual
// picture is written as the golden file (and the comparison passes); review the
// pictures before committing them.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace tarnotest {

struct GoldenOptions {
  std::string goldenDir;  // where <name>.png lives
  std::string outputDir;  // where failures leave their pictures
  int tolerance = 0;      // per channel
  int maxDiffering = 0;   // pixels allowed to differ beyond the tolerance
};

::testing::AssertionResult matchesGolden(const std::string& name, const uint8_t* pixels, int width, int height,
                                         int stride, const GoldenOptions& options);

}  // namespace tarnotest
