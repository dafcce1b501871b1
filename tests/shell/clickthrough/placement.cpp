// Where the windows open: Routing centred over the editor, Global settings over Settings
// so that only its own title bar shows.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "ClickThroughSupport.h"

namespace placementcases {

using namespace clickthrough;

TEST_F(ClickThrough, RoutingOpensCentredOverTheEditorAndGlobalSettingsCoversSettings) {
  // Routing (I/O), the editor at 100 %: 570 x 284 at (kEditorX, kEditorY).
  const TopWindow routing = openBy(427, 41);
  ASSERT_NE(routing.id, 0u) << "Routing did not open";
  EXPECT_LE(std::abs(routing.x + routing.width / 2 - (kEditorX + 570 / 2)), 1)
      << "Routing at x " << routing.x << ", " << routing.width << " wide";
  EXPECT_LE(std::abs(routing.y + routing.height / 2 - (kEditorY + 284 / 2)), 1)
      << "Routing at y " << routing.y << ", " << routing.height << " high";
  if (HasFailure()) keepPicture("routing-placed");
  ASSERT_TRUE(closeAll());

  // Settings, then its Global settings button: the new window lies over Settings whole.
  park();
  const TopWindow settings = openBy(525, 15);
  ASSERT_NE(settings.id, 0u) << "Settings did not open";
  const TopWindow global = openIn(settings, 70, 155, {settings});
  ASSERT_NE(global.id, 0u) << "Global settings did not open";
  EXPECT_EQ(global.x, settings.x);
  EXPECT_EQ(global.y, settings.y) << "Settings' title bar shows above Global settings'";
  EXPECT_GE(global.width, settings.width);
  EXPECT_GE(global.height, settings.height);
  if (HasFailure()) keepPicture("global-settings-placed");
  ASSERT_TRUE(closeAll());
}

}  // namespace placementcases
