// The knob in an off-screen window: radial presses against the sweep's zones, linked
// knobs moving by the same change in display units (and the other way under link
// inversion), multi-group drags with the multi-change display, "adjust-value", the
// enabled state, the zero mark and the frames of the three image-set layouts, and the
// hover glow's fade.
#include <cmath>

#include "Graphics/CImageSet.h"
#include "UI/Controls/Knobs/CKnobLabels.h"
#include "UI/Controls/Readouts/CCaption.h"
#include "ValueControlsSupport.h"

using namespace valuetest;

namespace {

class Knob : public ValueControlsTest {
 protected:
  // A 60 x 60 knob at (20, 20) (centre (50, 50), inner radius 15, outer radius 30).
  CKnob* openKnob(const std::string& bridge, Attrs more = {}) {
    EXPECT_NE(openWindow("main", 300, 200, {knobNode("knob", 20, 20, 60, 60, bridge, more)}), nullptr);
    return find<CKnob>("ui.main.knob");
  }
  // The image indexes a knob prepared for its next draw.
  static std::vector<int32_t> frames(CKnob* k) {
    k->prepareDraw();
    std::vector<int32_t> out;
    for (int32_t i = 0; i < k->drawCount; ++i) out.push_back(k->drawItems[i].frame);
    return out;
  }
  // Half a dB per point of drag: 0.05 x 36 dB x sensitivity.
  static void halfDbPerPoint(CKnob* k) { controllerOf(k)->sensitivity = 1.0 / 3.6; }
};

TEST_F(Knob, ARingPressJumpsToThePressedAngleOfTheSweep) {
  settings->radialKnobMode = true;
  CKnob* knob = openKnob("mix", {{"zone-start", "0.875"}, {"zone-end", "0.625"}});
  ASSERT_NE(knob, nullptr);
  const double r = 22.0;  // on the ring
  const double t08 = (0.8 - 0.5) * 2.0 * M_PI;
  struct Press {
    double x, y, expected;
  } presses[] = {
      {50, 50 - r, 0.5},                                       // straight above: t = 0.25
      {50, 50 + r, 1.0},                                       // straight below: the dead zone's middle
      {50 + r * std::cos(t08), 50 + r * std::sin(t08), 0.0},  // a little left of below: t = 0.8
      {50 - r, 50, (0.0 + 1.0 - 0.875) / 0.75},               // left: t = 0
  };
  system.clearLogs();
  for (const Press& p : presses) {
    move(p.x, p.y);
    press(p.x, p.y);
    EXPECT_EQ(knob->dragMode, bvk::CKnob::DragMode::radial);
    release(p.x, p.y);
    EXPECT_NEAR(stored("mix"), p.expected, 1e-9) << p.x << ", " << p.y;
  }
  // A radial drag leaves the pointer visible and where it is.
  EXPECT_TRUE(system.getCursorLog().empty());
  EXPECT_TRUE(system.getWarpLog().empty());
  // Inside the inner circle the drag stays linear.
  write("mix", {0.25});
  poll();
  drag(50, 50, 0, -2, 2);
  EXPECT_NEAR(stored("mix"), 0.35, 1e-9);
}

TEST_F(Knob, LinkedKnobsFollowByTheSameChangeInDisplayUnits) {
  ASSERT_NE(openWindow("main", 300, 200,
                       {knobFrame("a", 20, 20, 60, "gain", {{"linked-knob", "^b ^missing ^a"}}),
                        knobFrame("b", 120, 20, 60, "trim")}),
            nullptr);
  CKnob* a = find<CKnob>("ui.main.a.knob-base");
  CKnob* b = find<CKnob>("ui.main.b.knob-base");
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  halfDbPerPoint(a);
  // Ctrl held: the gain goes from -6 to -3 dB, the linked trim from -10 to -7 dB.
  drag(50, 50, 0, -6, 3, bvk::platformModCommand);
  EXPECT_NEAR(stored("gain"), -3.0, 1e-9);
  EXPECT_NEAR(stored("trim"), -7.0, 1e-9);
  // Itself and the missing frame are no links.
  EXPECT_EQ(a->linkedKnobs.count, 2);
  EXPECT_EQ(a->linkedKnob(0), b);
  EXPECT_EQ(a->linkedKnob(1), nullptr);
  ASSERT_EQ(history().size(), 1u);
  EXPECT_NE(history()[0].find("gain"), std::string::npos);
  // Without Ctrl the trim stays.
  drag(50, 50, 0, -2, 2);
  EXPECT_NEAR(stored("gain"), -2.0, 1e-9);
  EXPECT_NEAR(stored("trim"), -7.0, 1e-9);
  EXPECT_FALSE(a->linkActive);
}

TEST_F(Knob, TheRightButtonLinksAndItsCtrlStateDecidesTheDirection) {
  struct Case {
    bool right, ctrl, inversed;
    double trimAfter;  // the gain goes up by 2 dB each time
  } cases[] = {
      {false, true, false, -8.0},
      {true, false, false, -8.0},
      {true, true, false, -12.0},
      {true, false, true, -12.0},
      {true, true, true, -8.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.right) + std::to_string(c.ctrl) + std::to_string(c.inversed));
    ASSERT_NE(openWindow("main", 300, 200,
                         {knobFrame("a", 20, 20, 60, "gain",
                                    {{"linked-knob", "^b"}, {"is-link-inversed", c.inversed ? "true" : "false"}}),
                          knobFrame("b", 120, 20, 60, "trim")}),
              nullptr);
    halfDbPerPoint(find<CKnob>("ui.main.a.knob-base"));
    drag(50, 50, 0, -4, 2, c.ctrl ? static_cast<uint32_t>(bvk::platformModCommand) : 0u,
         c.right ? bvk::platformButtonRight : bvk::platformButtonLeft);
    EXPECT_NEAR(stored("gain"), -4.0, 1e-9);
    EXPECT_NEAR(stored("trim"), c.trimAfter, 1e-9);
    CObject::destroyTree(find("ui.main"));
    pump.runPending();
    write("gain", {-6});
    write("trim", {-10});
    poll();
  }
}

TEST_F(Knob, AnAltDragMovesEveryShownGroupAndShowsTheMultiChangeDisplay) {
  write("show-all", {1});
  poll();
  TreeNode display{"ui:multichange-display",
                   "changes",
                   {{"placement", "overlay"},
                    {"alignment-h", "left"},
                    {"alignment-v", "top"},
                    {"width", "100"},
                    {"height", "30"},
                    {"unclip-level", "-1"},
                    {"owner-path", "^"},
                    {"ui-param-controller-path", "^.ui-param-controller"},
                    {"active-audio-groups", "ui.groups"},
                    {"multichange-item-tag", "mc-item"}},
                   {TreeNode{"ui:view", "items", {{"placement", "full"}}, {}}}};
  CKnob* knob = openKnob("gain", {{"multichange-display", ".changes"}, {"show-all-channels-bridge", "ui.show-all-bridge"}});
  ASSERT_NE(knob, nullptr);
  Err made(viewtest::build(knob, display));
  ASSERT_FALSE(made.failed()) << made.all();
  auto* changes = find<bvk::CMultiChangeDisplay>("ui.main.knob.changes");
  ASSERT_NE(changes, nullptr);
  halfDbPerPoint(knob);
  system.setModifiers(bvk::platformModAlt);
  move(50, 50);
  press(50, 50);
  EXPECT_TRUE(changes->isShown);
  EXPECT_TRUE(controllerOf(knob)->isMultiGroupEditing());
  EXPECT_TRUE(changes->isStateSet(CString("show")));
  move(50, 48);
  move(50, 46);
  // -6 and -12 dB, 2 dB up: -4 and -10 dB.
  EXPECT_NEAR(stored("gain", 0), -4.0, 1e-9);
  EXPECT_NEAR(stored("gain", 1), -10.0, 1e-9);
  CView* items = find("ui.main.knob.changes.items");
  ASSERT_EQ(items->children.count, 2);
  EXPECT_EQ(str(items->children[0]->getAttrString("group-name")), "Main");
  EXPECT_EQ(str(items->children[1]->getAttrString("group-name")), "Side");
  EXPECT_EQ(str(items->children[0]->getAttrString("value")), "-4.0");
  EXPECT_EQ(str(items->children[1]->getAttrString("value")), "-10.0");
  EXPECT_EQ(changes->offsetY, -50.0);  // "show-knob-labels" is off
  release(50, 46);
  system.setModifiers(0);
  EXPECT_FALSE(changes->isShown);
  EXPECT_FALSE(controllerOf(knob)->isMultiGroupEditing());
  EXPECT_EQ(history().size(), 1u);
  // Alt on a parameter with one value for all groups shows nothing.
  CObject::destroyTree(find("ui.main"));
  pump.runPending();
  knob = openKnob("mix", {{"multichange-display", ".changes"}});
  Err again(viewtest::build(knob, display));
  ASSERT_FALSE(again.failed()) << again.all();
  system.setModifiers(bvk::platformModAlt);
  move(50, 50);
  press(50, 50);
  EXPECT_FALSE(find<bvk::CMultiChangeDisplay>("ui.main.knob.changes")->isShown);
  release(50, 50);
  system.setModifiers(0);
}

TEST_F(Knob, TheMultiChangeDisplayStaysInsideTheRootView) {
  struct Case {
    int x, width;
    double left;
  } cases[] = {{10, 40, 0.0}, {580, 20, 500.0}, {250, 40, 220.0}};
  for (const Case& c : cases) {
    ASSERT_NE(openWindow("main", 600, 200,
                         {placed("ui:view", "owner", c.x, 100, c.width, 40, {},
                                 {TreeNode{"ui:ui-param-controller", "ui-param-controller", {}, {}},
                                  TreeNode{"ui:multichange-display",
                                           "changes",
                                           {{"placement", "overlay"},
                                            {"alignment-h", "left"},
                                            {"alignment-v", "top"},
                                            {"width", "100"},
                                            {"height", "30"},
                                            {"unclip-level", "-1"},
                                            {"owner-path", "^"},
                                            {"ui-param-controller-path", "^.ui-param-controller"},
                                            {"active-audio-groups", "ui.groups"},
                                            {"offset-y", "-50"},
                                            {"multichange-item-tag", "mc-item"}},
                                           {TreeNode{"ui:view", "items", {}, {}}}}})}),
              nullptr);
    auto* changes = find<bvk::CMultiChangeDisplay>("ui.main.owner.changes");
    ASSERT_NE(changes, nullptr);
    ASSERT_EQ(nullptr, changes->show(true));
    ASSERT_EQ(nullptr, changes->update());
    ASSERT_EQ(nullptr, changes->updateLayout());
    EXPECT_EQ(changes->area->totalRect().x, c.left) << c.x;
    EXPECT_EQ(changes->area->totalRect().y, 50.0);
    CObject::destroyTree(find("ui.main"));
    pump.runPending();
  }
}

TEST_F(Knob, AdjustValueTrimsByTheDeltaAsOneStep) {
  CKnob* knob = openKnob("gain");
  ASSERT_NE(knob, nullptr);
  ASSERT_EQ(nullptr, run(knob, "adjust-value", {{"delta", "2,5"}}));
  EXPECT_NEAR(stored("gain", 0), -8.5, 1e-9);
  EXPECT_NEAR(stored("gain", 1), -12.0, 1e-9);
  for (const char* nothing : {"0", "abc"}) ASSERT_EQ(nullptr, run(knob, "adjust-value", {{"delta", nothing}}));
  EXPECT_NEAR(stored("gain", 0), -8.5, 1e-9);
  EXPECT_EQ(history().size(), 1u);
}

TEST_F(Knob, ANegativeElementDisablesTheKnobUntilAnElementIsSet) {
  CKnob* knob = openKnob("bands", {{"element", "-1"}});
  ASSERT_NE(knob, nullptr);
  EXPECT_TRUE(knob->disabled);
  EXPECT_EQ(knob->currentValue, -1.0);
  ASSERT_EQ(nullptr, knob->setAttrInt(CString("element"), 2, true));
  EXPECT_FALSE(knob->disabled);
  EXPECT_DOUBLE_EQ(knob->currentValue, 0.7);
  // A change of other elements leaves the knob alone.
  write("bands", {0.5, 0.6, 0.7, 0.1});
  poll();
  EXPECT_DOUBLE_EQ(knob->currentValue, 0.7);
}

// "ghost": an unbound bridge, whose display values are all 0: no crossing to mark.
TEST_F(Knob, TheZeroMarkSitsWhereTheDisplayValueCrossesZero) {
  struct Case {
    const char* bridge;
    bool mark;
  } cases[] = {{"gain", true}, {"balance", false}, {"mix", false}, {"ghost", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bridge);
    CKnob* knob = openKnob(c.bridge, {{"image-set", "ui.knob-layered"}, {"image-set-range", "BG"}});
    ASSERT_NE(knob, nullptr);
    EXPECT_EQ(knob->layout, CKnob::layoutLayered);
    if (c.mark) {
      // -24..+12 dB: zero at two thirds, 45 degrees, on the outer radius (30).
      EXPECT_EQ(knob->zeroMarkPosition.x, knob->imagePosition.x + 21);
      EXPECT_EQ(knob->zeroMarkPosition.y, knob->imagePosition.y - 21);
      EXPECT_EQ(frames(knob)[1], 2);
    } else {
      EXPECT_EQ(knob->zeroMarkPosition.x, 0);
      EXPECT_EQ(knob->zeroMarkPosition.y, 0);
    }
    CObject::destroyTree(find("ui.main"));
    pump.runPending();
  }
}

TEST_F(Knob, EachLayoutPreparesTheFramesOfItsValue) {
  write("mix", {0.5});
  poll();
  CKnob* knob = openKnob("mix", {{"image-set", "ui.knob-layered"}, {"image-set-range", "BG"}});
  ASSERT_NE(knob, nullptr);
  // 135 degrees: hairlines, background, base frame (180 mod 10) / 9 = 0, LED and
  // indicator at 0.5, the colour.
  EXPECT_EQ(frames(knob), (std::vector<int32_t>{1, 0, 4, 19, 24, 30}));
  knob->glowLevel = 0.5;
  EXPECT_EQ(frames(knob), (std::vector<int32_t>{1, 0, 3, 4, 19, 24, 30}));
  CObject::destroyTree(find("ui.main"));
  pump.runPending();

  knob = openKnob("mix", {{"image-set", "ui.knob-composite"}});
  ASSERT_NE(knob, nullptr);
  EXPECT_EQ(knob->layout, CKnob::layoutComposite);
  // Pointer 5..20 and light 22..37 at 0.5; the teeth turn with the pointer:
  // 1 + round(15 x 0.5) mod 4 = 1 + 0.
  EXPECT_EQ(frames(knob), (std::vector<int32_t>{0, 1, 13, 21, 30}));
  // An empty teeth range draws no teeth.
  knob->imageSet->names.find(CString("KnobTeeth"))->value.second = 0;
  ASSERT_EQ(nullptr, knob->updateLayout());
  knob->area->network()->queueAreaUpdate(knob->area.get());
  ASSERT_EQ(nullptr, knob->updateLayout());
  EXPECT_TRUE(knob->ranges[CKnob::rangeTeeth].empty());
  EXPECT_EQ(frames(knob), (std::vector<int32_t>{0, 13, 21, 30}));
  CObject::destroyTree(find("ui.main"));
  pump.runPending();

  knob = openKnob("mix");
  ASSERT_NE(knob, nullptr);
  EXPECT_EQ(knob->layout, CKnob::layoutStrip);
  // Layers 0 and 1 of the value's frame, layer 2 of the range's first image; no
  // backdrop in a set of fewer than 201 images.
  EXPECT_EQ(frames(knob), (std::vector<int32_t>{5, 5, 0}));
}

TEST_F(Knob, TheGlowFadesInOverAFifteenthOfASecondAndOutFromWhereItWas) {
  CKnob* knob = openKnob("mix", {{"image-set", "ui.knob-layered"}, {"image-set-range", "BG"}});
  ASSERT_NE(knob, nullptr);
  auto at = [&](double t) {
    sharedData->animationTime = t;
    EXPECT_EQ(nullptr, knob->onWindowRender());
    return knob->glowLevel;
  };
  sharedData->animationTime = 10.0;
  move(50, 50);  // onto the knob
  EXPECT_TRUE(knob->mouseOver);
  EXPECT_TRUE(knob->listeningToRender);
  EXPECT_NEAR(at(10.05), 1.0 / 3.0, 1e-9);
  move(150, 150);  // away, at 10.05
  EXPECT_FALSE(knob->mouseOver);
  EXPECT_NEAR(at(10.075), 1.0 / 6.0, 1e-9);
  EXPECT_NEAR(at(10.1), 0.0, 1e-9);
  EXPECT_DOUBLE_EQ(at(10.11), 0.0);
  EXPECT_FALSE(knob->glowAnimating);
  EXPECT_FALSE(knob->listeningToRender);
  // Fully in, then the read-out takes the hover: out again.
  move(50, 50);
  at(10.5);
  EXPECT_DOUBLE_EQ(knob->glowLevel, 1.0);
  EXPECT_FALSE(knob->listeningToRender);
  ASSERT_EQ(nullptr, knob->runEventNoParams(CString("readout-enter")));
  EXPECT_NEAR(at(10.5 + 0.15 / 2), 0.5, 1e-9);
}

TEST_F(Knob, HoverOpensFiveLabelsOnAnArcAndLeavingClosesThem) {
  settings->showKnobLabels = true;
  CKnob* knob = openKnob("gain", {{"is-knob-labels", "true"}, {"knob-labels-tag", "knob-labels"}});
  ASSERT_NE(knob, nullptr);
  move(50, 50);
  ASSERT_TRUE(knob->labelsShown);
  auto* labels = find<bvk::CKnobLabels>("ui.main.knob.knob-labels");
  ASSERT_NE(labels, nullptr);
  EXPECT_EQ(labels, reinterpret_cast<bvk::CKnobLabels*>(knob->labelsView));
  ASSERT_EQ(nullptr, labels->updateLayout());
  // Centred on the knob.
  const bvk::CRect& k = knob->area->totalRect();
  const bvk::CRect& l = labels->area->totalRect();
  EXPECT_EQ(l.x + l.width / 2, k.x + k.width / 2);
  EXPECT_EQ(l.y + l.height / 2, k.y + k.height / 2);
  ASSERT_EQ(labels->getLabelViews().count, 5);
  const char* texts[] = {"-24", "-15", "-6", "+3", "+12"};
  for (int32_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    bvk::CCaption* c = labels->getLabelViews()[i];
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(str(c->getAttrString("title")), texts[i]);
    // The caption's centre lies 40 from the knob's centre at t = i / 4 of the arc.
    const double a = 2.0 * M_PI * (0.15 + 0.7 * i / 4.0) - M_PI / 2.0;
    const bvk::CRect& r = c->area->totalRect();
    EXPECT_GT(r.width, 0.0);
    EXPECT_NEAR(r.x + r.width / 2 - (k.x + 30), -std::cos(a) * 40.0, 1.0);
    EXPECT_NEAR(r.y + r.height / 2 - (k.y + 30), -std::sin(a) * 40.0, 1.0);
  }
  // The middle text straight above the centre.
  const bvk::CRect& top = labels->getLabelViews()[2]->area->totalRect();
  EXPECT_NEAR(top.x + top.width / 2, k.x + 30, 0.5);
  // Onto the read-out: the labels stay, the glow fades out.
  ASSERT_EQ(nullptr, knob->runEventNoParams(CString("readout-enter")));
  move(200, 150);
  EXPECT_FALSE(knob->mouseOver);
  EXPECT_TRUE(knob->labelsShown);
  EXPECT_FALSE(knob->glowTarget);
  // Off the read-out too: released through the event bridge.
  ASSERT_EQ(nullptr, knob->runEventNoParams(CString("readout-exit")));
  EXPECT_FALSE(knob->labelsShown);
  EXPECT_EQ(knob->labelsView, nullptr);
  pump.runPending();
  EXPECT_EQ(find("ui.main.knob.knob-labels"), nullptr);
  // With the global setting off no labels open; the glow still comes.
  settings->showKnobLabels = false;
  move(50, 50);
  EXPECT_FALSE(knob->labelsShown);
  EXPECT_EQ(knob->labelsView, nullptr);
  EXPECT_TRUE(knob->glowTarget);
}

TEST_F(Knob, TargetsThatDoNotResolveAreSkipped) {
  // No colour swatch (with the pointer colour asked for), no global settings, a
  // multi-change display path that names nothing.
  CKnob* knob = openKnob("mix", {{"color-swatch", "ui.no-swatch"},
                                 {"is-use-knob-pointer-color", "true"},
                                 {"multichange-display", ".no-display"},
                                 {"image-set", "ui.knob-composite"}});
  ASSERT_NE(knob, nullptr);
  CObject::destroyTree(root->findObject(CString("ui.global-settings")));
  settings = nullptr;
  frame();
  EXPECT_EQ(knob->drawCount, 5);
  system.setModifiers(bvk::platformModAlt);
  move(50, 50);
  press(50, 50);
  move(50, 48);
  release(50, 48);
  system.setModifiers(0);
  system.injectWheel(platform(), 1.0);
  pump.runPending();
  // Without the settings the drag and the wheel have no precision: nothing moved.
  EXPECT_DOUBLE_EQ(stored("mix"), 0.25);
  EXPECT_FALSE(knob->labelsShown);
}

}  // namespace
