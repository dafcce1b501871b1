// A host whose window keeps its size while the interface size changes: one that refuses
// the plug-in's resizeView, and one whose window has a fixed size under a window manager
// (openbox), which takes the resize, tells the view the size asked for and then the size
// its window kept. At each size chosen in Settings the plug-in asks for the editor's own
// size at 100 % times that size, and the editor stays whole and usable in the window the
// host kept: drawn as at 100 %, and answering its input there.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "ClickThroughSupport.h"

namespace clickthrough_hostsize {

using namespace clickthrough;

enum class Host { refuses, fixedUnderOpenbox };

class HostSize : public ClickThrough, public ::testing::WithParamInterface<Host> {
 protected:
  void beforeEditor() override {
    if (GetParam() == Host::fixedUnderOpenbox) {
      ASSERT_NO_FATAL_FAILURE(manager.start(server.display()));
    }
  }
  void SetUp() override {
    ClickThrough::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    if (GetParam() == Host::refuses) {
      editor->refuseResize(true);
    } else {
      editor->fixSize();
      WindowManager::place(*editor);
    }
    park();
  }

  // The host's window, RGBA rows (false when it is not 570 x 284).
  bool window(std::vector<uint8_t>& rgba) {
    int w = 0, h = 0;
    return editor->capture(rgba, w, h) && w == 570 && h == 284;
  }

  WindowManager manager;
};

TEST_P(HostSize, TheEditorStaysWholeAt100PercentInAWindowTheHostKeepsAtItsSize) {
  std::vector<uint8_t> atStart;
  ASSERT_TRUE(window(atStart));
  // Above the status line, which names what the pointer rests on.
  const size_t statusTop = 268u * 570u * 4u;
  const struct {
    int percent, row, width, height;
  } sizes[] = {{150, 5, 855, 426}, {175, 6, 998, 497}, {100, 2, 570, 284}};
  for (const auto& size : sizes) {
    SCOPED_TRACE(std::to_string(size.percent) + " %");
    // Settings opened at the editor's pixels at 100 %: the editor answers there.
    ASSERT_NO_FATAL_FAILURE(chooseScale(size.row));
    ASSERT_FALSE(editor->resizeRequests().empty()) << "the plug-in asked its frame for no size";
    EXPECT_EQ(editor->resizeRequests().back(), std::make_pair(size.width, size.height))
        << "not the editor's size at 100 % times the size chosen";
    EXPECT_EQ(editor->width(), 570);
    EXPECT_EQ(editor->height(), 284);
    // Drawn as at 100 % once it is at rest in the window the host kept.
    std::vector<uint8_t> now;
    auto differing = [&]() {
      int differ = 0;
      for (size_t i = 0; i + 2 < statusTop && i + 2 < now.size(); i += 4)
        if (std::abs(now[i] - atStart[i]) + std::abs(now[i + 1] - atStart[i + 1]) + std::abs(now[i + 2] - atStart[i + 2]) > 24)
          ++differ;
      return differ;
    };
    steady("the editor drawn as at 100 % in the host's window", [&] {
      now.clear();
      window(now);
      return now;
    }, [&](const Pixels&) { return differing() <= 200; });
    ASSERT_TRUE(window(now)) << "the host's window changed its size";
    const int differ = differing();
    EXPECT_LE(differ, 200) << "the editor in the host's window is not drawn as at 100 %";
    if (differ > 200) keepPicture("host-kept-size-" + std::to_string(size.percent));
  }
}

INSTANTIATE_TEST_SUITE_P(Refuses, HostSize, ::testing::Values(Host::refuses));
INSTANTIATE_TEST_SUITE_P(FixedUnderOpenbox, HostSize, ::testing::Values(Host::fixedUnderOpenbox));

}  // namespace clickthrough_hostsize
