// A window opened from the header while a chain of windows is open (a window opened from
// another one: Settings' "Edit colours...", "Global settings..." and "Version change
// history...", Routing's "Manage...") leaves none of that chain behind: the click that
// opens the preset manager closes the chain whole, its openers look as they did before,
// and the preset manager, the one window then open, closes by Escape. On a bare X server
// and under a window manager (openbox, skipped when it is not installed).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "ClickThroughSupport.h"

namespace chaincases {

using namespace clickthrough;

struct ChainCase {
  const char* name;
  int holderX, holderY;  // the header's opener of the window that holds the child's opener
  int x, y;              // the child's opener, at the holder's pixels
};

const ChainCase kChains[] = {
    {"Settings, Edit colours...", 525, 15, 167, 93},
    {"Settings, Global settings...", 525, 15, 70, 155},
    {"Settings, Version change history...", 525, 15, 212, 155},
    {"Routing, Manage...", 427, 41, 341, 217},
};

constexpr int kMenuX = 551, kMenuY = 15;  // the header's menu (the preset manager)

class Chains : public OnDesk {
 protected:
  // A header button's box on the screen (where the window manager put the editor).
  Box headerBox(int x, int y) {
    int ox = 0, oy = 0;
    editor->origin(ox, oy);
    return Box{ox + x - 10, oy + y - 8, 20, 16};
  }
};

TEST_P(Chains, AWindowOpenedFromTheHeaderLeavesNoWindowOfAChainBehind) {
  for (const ChainCase& c : kChains) {
    SCOPED_TRACE(c.name);
    park();
    ASSERT_TRUE(windows().empty()) << "a window is left open";
    const Box holderOpener = headerBox(c.holderX, c.holderY), menu = headerBox(kMenuX, kMenuY);
    const Pixels holderAtRest = settled(holderOpener, "the holder's opener at rest");
    const Pixels menuAtRest = settled(menu, "the menu at rest");

    const TopWindow holder = openBy(c.holderX, c.holderY);
    ASSERT_NE(holder.id, 0u) << "the window that holds the opener did not open";
    const TopWindow child = openIn(holder, c.x, c.y, {holder});
    ASSERT_NE(child.id, 0u) << "the window it opens did not open";

    // The menu in the header: the preset manager opens, and the chain closes whole.
    const TopWindow manager = openBy(kMenuX, kMenuY, {holder, child});
    ASSERT_NE(manager.id, 0u) << "the preset manager did not open";
    const bool childClosed = waitClosed(child, "the window opened from the holder");
    const bool holderClosed = waitClosed(holder, "the window that holds its opener");
    if (!childClosed || !holderClosed || std::getenv("KB_PICS")) keepPicture(std::string("chain ") + c.name);
    const std::vector<TopWindow> open = windows();
    ASSERT_EQ(open.size(), 1u) << "windows open besides the preset manager";
    EXPECT_EQ(open.front().id, manager.id);
    park();
    steady("the menu lit", [&] { return look(menu); }, [&](const Pixels& p) { return p != menuAtRest; });

    // The usual ways close what is open: Escape closes the preset manager, and nothing
    // stays open or lit (the preset manager may cover the I/O button until then).
    key("Escape");
    ASSERT_TRUE(waitClosed(manager, "Escape closing the preset manager"));
    ASSERT_TRUE(windows().empty()) << "a window stays open";
    park();
    steady("the menu as before", [&] { return look(menu); }, [&](const Pixels& p) { return p == menuAtRest; });
    steady("the holder's opener as before", [&] { return look(holderOpener); },
           [&](const Pixels& p) { return p == holderAtRest; });
  }
}

INSTANTIATE_TEST_SUITE_P(NoWindowManager, Chains, ::testing::Values(Desk::bare));
INSTANTIATE_TEST_SUITE_P(Openbox, Chains, ::testing::Values(Desk::openbox));

}  // namespace chaincases
