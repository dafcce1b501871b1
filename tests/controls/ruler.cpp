// The ruler: the scale arithmetic (marks, labels, positions, texts) on a bare record,
// the texts the ruler parses, and rulers beside a view in an off-screen window
// (hairline points and their ends, captions in the label view, long and short label
// forms, the read-outs of the range ends on hover, the hint).
#include <cmath>
#include <set>

#include "GoldenImage.h"
#include "UI/Controls/Pickers/CColorFill.h"
#include "UI/Controls/Readouts/CRuler.h"
#include "UI/Controls/Readouts/CRulerArea.h"
#include "UI/Controls/Readouts/CRulerScale.h"
#include "UI/Params/NumberFormat.h"
#include "UI/Text/CCaptionText.h"
#include "ValueControlsSupport.h"

using namespace valuetest;
using bvk::CRuler;
using bvk::CRulerArea;
using bvk::CRulerScale;
using bvk::CRulerStep;

namespace {

// A linear or logarithmic scale on a vertical ruler of a height (maximum at the top).
struct RulerScaleCase {
  CRulerScale scale;
  RulerScaleCase(double min, double max, int height, const char* format, double labelSize) {
    scale.minimum = min;
    scale.maximum = max;
    scale.start = 0.0;
    scale.end = height - 1.0;
    scale.labelFormat = CString(format);
    scale.labelSize = labelSize;
    scale.labelDistance = labelSize * 1.6;
  }
  void step(double fine, double medium, double coarse) {
    CRulerStep s;
    s.absolute[0] = fine;
    s.absolute[1] = medium;
    s.absolute[2] = coarse;
    scale.stepping.append(s);
  }
  // Positions of a level's hairlines, to 1e-6 pixels.
  std::vector<double> level(int32_t l) const {
    std::vector<double> out;
    if (const auto* h = scale.hairlinesOf(l))
      for (const auto& m : *h) out.push_back(std::round(m.position * 1e6) / 1e6);
    return out;
  }
  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (int32_t i = 0; i < scale.labels.count(); ++i) out.push_back(str(scale.labels[i].text));
    return out;
  }
  // Position of the label with a text (-1: none).
  double labelAt(const std::string& text) const {
    for (int32_t i = 0; i < scale.labels.count(); ++i)
      if (str(scale.labels[i].text) == text) return std::round(scale.labels[i].position * 1e6) / 1e6;
    return -1.0;
  }
};

std::vector<double> rulerRange(double from, double to, double step) {
  std::vector<double> out;
  for (double v = from; v <= to + 1e-9; v += step) out.push_back(v);
  return out;
}

TEST(RulerScale, EmptyRangeAndZeroLength) {
  RulerScaleCase none(0, 0, 601, "%.0f", 10);
  none.step(1, 5, 10);
  none.scale.layout(true);
  EXPECT_TRUE(none.scale.hairlines.empty());
  EXPECT_EQ(none.scale.labels.count(), 0);

  RulerScaleCase flat(-60, 0, 1, "%.0f", 10);
  flat.step(1, 5, 10);
  flat.scale.layout(true);
  EXPECT_TRUE(flat.scale.hairlines.empty());
  EXPECT_EQ(flat.texts(), std::vector<std::string>{"0"});
}

TEST(RulerScale, LinearDecibelsOnAVerticalRuler) {
  RulerScaleCase c(-60, 0, 601, "%.0f", 12);
  c.step(1, 5, 10);
  c.scale.layout(true);
  // Ten pixels per dB from the top.
  EXPECT_EQ(c.level(3), std::vector<double>{0.0});
  EXPECT_EQ(c.level(2), rulerRange(100, 500, 100));
  EXPECT_EQ(c.level(1), rulerRange(50, 550, 50));
  std::vector<double> fine;
  for (double p : rulerRange(10, 590, 10)) fine.push_back(p);
  EXPECT_EQ(c.level(0), fine);
  for (const auto& h : *c.scale.hairlinesOf(0)) EXPECT_EQ(h.flag, 1);
  for (const auto& h : *c.scale.hairlinesOf(2)) EXPECT_EQ(h.flag, 0);
  // The maximum is labelled first, the minimum never.
  ASSERT_GT(c.scale.labels.count(), 0);
  EXPECT_EQ(str(c.scale.labels[0].text), "0");
  EXPECT_EQ(c.scale.labels[0].position, 0.0);
  EXPECT_EQ(c.labelAt("-10"), 100.0);
  EXPECT_EQ(c.labelAt("-55"), 550.0);
  EXPECT_EQ(c.labelAt("-60"), -1.0);
}

TEST(RulerScale, NothingCrowdsAZeroInsideTheRange) {
  RulerScaleCase c(-30, 30, 601, "%.0f", 12);
  c.step(1, 5, 10);
  c.scale.layout(true);
  const double zero = c.scale.valueToPosition(0.0, false, false);
  EXPECT_EQ(zero, 300.0);
  for (int32_t level = 0; level <= 3; ++level)
    for (double p : c.level(level)) EXPECT_GT(std::fabs(p - zero), 3.0) << level << " at " << p;
  for (int32_t i = 0; i < c.scale.labels.count(); ++i)
    EXPECT_GT(std::fabs(c.scale.labels[i].position - zero), 12.0) << str(c.scale.labels[i].text);
  EXPECT_EQ(c.labelAt("0"), -1.0);
}

TEST(RulerScale, LogarithmicFrequencies) {
  RulerScaleCase c(20, 20000, 601, "%g", 8);
  c.scale.logarithmic = true;
  c.step(1, 2, 5);
  c.scale.layout(true);
  const std::vector<std::string> t = c.texts();
  ASSERT_FALSE(t.empty());
  EXPECT_EQ(t[0], "20k");
  const std::set<std::string> shown(t.begin(), t.end());
  for (const char* expected : {"10k", "1k", "900", "100", "30"}) EXPECT_EQ(shown.count(expected), 1u) << expected;
  EXPECT_EQ(shown.count("20"), 0u);
  // Every mark of a logarithmic scale has level 1; 20 (the minimum) has none.
  EXPECT_EQ(c.scale.hairlinesOf(0), nullptr);
  EXPECT_EQ(c.scale.hairlinesOf(2), nullptr);
  for (double p : c.level(1)) EXPECT_LT(p, 599.0);
  EXPECT_EQ(str(c.scale.formatLabel(1000)), "1k");
  EXPECT_EQ(str(c.scale.formatLabel(999)), "999");
}

TEST(RulerScale, LabelTexts) {
  RulerScaleCase c(-1, 1, 101, "%.0f", 10);
  EXPECT_EQ(str(c.scale.formatLabel(-0.0)), "0");
  EXPECT_EQ(str(c.scale.formatLabel(-0.3)), "0");
  EXPECT_EQ(str(c.scale.formatLabel(-0.7)), "-1");
  // A format that is not one floating-point conversion prints as "%g".
  c.scale.labelFormat = CString("%s");
  EXPECT_EQ(str(c.scale.formatLabel(2.5)), "2.5");
}

TEST(RulerScale, DuplicateTextsKeepTheNearestValue) {
  // Steps of 0.5 with no decimals: 2.5 and 1.5 print as "2" like 2 itself.
  RulerScaleCase c(0, 3, 301, "%.0f", 10);
  c.step(0.25, 0.5, 1);
  c.scale.layout(true);
  const std::vector<std::string> t = c.texts();
  EXPECT_EQ(std::set<std::string>(t.begin(), t.end()).size(), t.size());
  EXPECT_EQ(c.labelAt("2"), 100.0);
  EXPECT_EQ(c.labelAt("1"), 200.0);
}

TEST(RulerScale, ValueToPosition) {
  RulerScaleCase c(-60, 0, 101, "%g", 10);
  struct Case {
    double value;
    bool reversed;
    double position;
  };
  const Case cases[] = {{-60, false, 100}, {0, false, 0}, {-30, false, 50}, {-60, true, 0}, {-15, true, 75}};
  for (const Case& k : cases) EXPECT_EQ(c.scale.valueToPosition(k.value, k.reversed, false), k.position) << k.value;
  // Absolute positions start at the start position; horizontal rulers run the other way.
  c.scale.start = 10;
  c.scale.end = 110;
  EXPECT_EQ(c.scale.valueToPosition(-30, false, true), 60.0);
  c.scale.start = 100;
  c.scale.end = 0;
  EXPECT_EQ(c.scale.valueToPosition(0, false, true), 100.0);
  EXPECT_EQ(c.scale.valueToPosition(-60, false, true), 0.0);
  // Power 2 bends the scale towards the minimum; values below it sit at t = 0.
  c.scale.start = 0;
  c.scale.end = 100;
  c.scale.power = 2.0;
  EXPECT_EQ(c.scale.valueToPosition(-30, false, false), 75.0);
  EXPECT_EQ(c.scale.valueToPosition(-90, false, false), 100.0);
}

TEST(RulerScale, WaveformMirrorsAboutTheMiddle) {
  RulerScaleCase c(0, 1, 201, "%.1f", 10);
  c.scale.waveform = true;
  c.step(0.1, 0.5, 1);
  c.scale.layout(true);
  const std::vector<double> fine = c.level(0);
  ASSERT_FALSE(fine.empty());
  std::multiset<double> positions(fine.begin(), fine.end());
  for (double p : fine) EXPECT_EQ(positions.count(200.0 - p), positions.count(p)) << p;
  // The passes stop at the middle; the mirror completes the lower half.
  for (size_t i = 0; i < fine.size(); i += 2) EXPECT_LE(fine[i], 100.0);
}

TEST(RulerScale, EqualDivisions) {
  RulerScaleCase c(0, 1, 401, "%g", 10);
  c.scale.lineCount = 5;
  c.scale.visibleStart = 0;
  c.scale.visibleEnd = 400;
  c.scale.layout(true);
  EXPECT_EQ(c.level(1), (std::vector<double>{400, 300, 200, 100, 0}));
  EXPECT_EQ(c.scale.labels.count(), 5);
  // With the lower half hidden, midpoints fill the visible half.
  c.scale.visibleEnd = 200;
  c.scale.layout(true);
  EXPECT_EQ(c.level(1), (std::vector<double>{200, 100, 0}));
  EXPECT_EQ(c.level(0), (std::vector<double>{150, 50}));
}

// ---- texts the ruler parses ------------------------------------------------------------

TEST(RulerTexts, Stepping) {
  struct Case {
    const char* text;
    bool ok;
    std::vector<std::vector<double>> entries;  // three steps each, relative ones as fractions
  };
  const Case cases[] = {
      {"", true, {}},
      {"0.5/1/3 1/3/6  3/6/12", true, {{0.5, 1, 3}, {1, 3, 6}, {3, 6, 12}}},
      {"1/2", true, {{1, 1, 2}}},
      {"1//2", true, {{1, 1, 2}}},
      {"50%/1/2", true, {{0.5, 1, 2}}},
      {"5%/10%", true, {{0.05, 0.05, 0.1}}},
      {"1", false, {}},
      {"1/2/3/4", false, {}},
      {"1/2/3 4", false, {}},
  };
  for (const Case& c : cases) {
    bvk::CArray<CRulerStep> out;
    EXPECT_EQ(CRuler::parseRulerStepping(CString(c.text), out), c.ok) << c.text;
    ASSERT_EQ(out.count, static_cast<int32_t>(c.entries.size())) << c.text;
    for (int32_t i = 0; i < out.count; ++i)
      for (int k = 0; k < 3; ++k) {
        const double v = out[i].relative[k] ? out[i].relativeStep[k] : out[i].absolute[k];
        EXPECT_DOUBLE_EQ(v, c.entries[i][k]) << c.text << " entry " << i << " step " << k;
      }
  }
  bvk::CArray<CRulerStep> out;
  ASSERT_TRUE(CRuler::parseRulerStepping(CString("50%/1/2"), out));
  EXPECT_EQ(out[0].relative[0], 1);
  EXPECT_EQ(out[0].relative[1], 0);
}

TEST(RulerTexts, HairlineLengths) {
  struct Case {
    const char* text;
    bool ok;
    std::vector<int32_t> lengths;
  };
  const Case cases[] = {{"4 5 6 8", true, {4, 5, 6, 8}},  {"4.5 5 6 8", true, {5, 5, 6, 8}},
                        {"4 x 6 8", true, {4, 0, 6, 8}},  {"4 5 6", false, {}},
                        {"", false, {}},                  {"1 2 3 4 5", false, {}}};
  for (const Case& c : cases) {
    bvk::CArray<int32_t> out;
    EXPECT_EQ(CRuler::parseHairlineLengths(CString(c.text), out), c.ok) << c.text;
    std::vector<int32_t> got(out.begin(), out.end());
    EXPECT_EQ(got, c.lengths) << c.text;
  }
}

TEST(RulerTexts, LabelFormatsAreCheckedOnce) {
  EXPECT_EQ(str(bvk::checkedNumberFormat(CString("%0.1f dB"), "label-format", CString("x"))), "%0.1f dB");
  EXPECT_EQ(str(bvk::checkedNumberFormat(CString("%s"), "label-format", CString("x"))), "%g");
  EXPECT_EQ(str(bvk::checkedNumberFormat(CString("%f%f"), "label-format", CString("x"))), "%g");
  EXPECT_EQ(str(bvk::formatNumberText(CString("%n"), 1.5)), "1.5");
}

// ---- rulers in a window ------------------------------------------------------------------

class RulerWindow : public ValueControlsTest {
 protected:
  void SetUp() override {
    ValueControlsTest::SetUp();
    palette->set("RulerHair", viewtest::linearColor(200, 200, 90));
    palette->set("RulerLabelText", viewtest::linearColor(170, 175, 185));
  }
  static Attrs rulerAttrs(Attrs more, const std::string& window = "main") {
    Attrs a = {{"ruled-view", "^meter"},       {"min-max", "ui." + window + ".range"}, {"hairline-lengths", "4 5 6 8"},
               {"ruler-size", "30"},           {"label-size", "12"},         {"label-format", "%.0f"},
               {"ruler-stepping", "1/5/10"},   {"is-show-hairlines", "true"}, {"is-show-labels", "true"},
               {"font-name", "shared::font.sans"}, {"label-area-path", "ui." + window + ".labels"}, {"color", "RulerHair"}};
    for (auto& m : more) {
      bool replaced = false;
      for (auto& x : a)
        if (x.first == m.first) x.second = m.second, replaced = true;
      if (!replaced) a.push_back(m);
    }
    return a;
  }
  // A box at (20, 40) with the ruler on one side ("left", "right", "top", "bottom") and
  // the ruled view "meter" filling the rest; the label view at the window's origin.
  CRuler* open(const char* side, int boxW, int boxH, Attrs more = {}, Attrs range = {{"min", "-60"}, {"max", "0"}},
               std::vector<TreeNode> rulerKids = {}, const std::string& name = "main") {
    Attrs r = rulerAttrs(more, name);
    r.insert(r.begin(), {"placement", side});
    current = name;
    openWindow(name, 300, 700,
               {TreeNode{"ui:min-max", "range", range, {}},
                placed("ui:view", "box", 20, 40, boxW, boxH, {},
                       {TreeNode{"ui:ruler", "ruler", r, std::move(rulerKids)},
                        TreeNode{"ui:view", "meter", {{"placement", "full"}}, {}}}),
                placed("ui:ruler-area", "labels", 0, 0, 1, 1, {{"text-color", "RulerLabelText"}})});
    frame();
    return find<CRuler>("ui." + name + ".box.ruler");
  }
  std::string current = "main";
  std::vector<std::pair<int, int>> points(CRuler* ruler, int32_t level) {
    std::vector<std::pair<int, int>> out;
    if (const auto* list = ruler->hairlinePoints.get(level))
      for (const auto& p : *list) out.emplace_back(p.x, p.y);
    return out;
  }
  std::vector<std::string> captions() {
    std::vector<std::string> out;
    CRulerArea* labels = find<CRulerArea>("ui." + current + ".labels");
    for (int32_t i = 0; labels && i < labels->captionCount(); ++i) out.push_back(str(labels->captionAt(i)->text));
    return out;
  }
};

TEST_F(RulerWindow, VerticalRulerBesideItsView) {
  CRuler* ruler = open("left", 60, 601);
  ASSERT_NE(ruler, nullptr);
  EXPECT_TRUE(ruler->vertical);
  EXPECT_EQ(ruler->area->totalRect().width, 30.0);
  // Marks along the ruled view's left edge (x 50) from its top (y 40).
  EXPECT_EQ(points(ruler, 3), (std::vector<std::pair<int, int>>{{50, 40}}));
  EXPECT_EQ(points(ruler, 2), (std::vector<std::pair<int, int>>{{50, 140}, {50, 240}, {50, 340}, {50, 440}, {50, 540}}));
  EXPECT_EQ(points(ruler, 0).size(), 59u);
  // Captions in the label view: the maximum first, boxes in the ruler's band.
  const std::vector<std::string> texts = captions();
  ASSERT_FALSE(texts.empty());
  EXPECT_EQ(texts[0], "0");
  CRulerArea* labels = find<CRulerArea>("ui.main.labels");
  const bvk::CRect& first = labels->captionAt(0)->box;
  EXPECT_EQ(first.x, 20.0);
  EXPECT_EQ(first.y, 34.0);
  EXPECT_EQ(first.width, 30.0);
  EXPECT_EQ(first.height, 12.0);
  EXPECT_EQ(labels->area->totalRect().x, 20.0);
  EXPECT_EQ(labels->area->totalRect().y, 34.0);
  EXPECT_TRUE(labels->prepareDraw());

  // Without labels the captions go; the hairlines stay.
  Err off(ruler->setAttrString(CString("is-show-labels"), CString("false"), true));
  ruler->showLabels = false;
  ruler->requestAreaUpdate();
  frame();
  EXPECT_TRUE(captions().empty());
  EXPECT_EQ(points(ruler, 2).size(), 5u);
}

TEST_F(RulerWindow, HairlineEnds) {
  CRuler* ruler = open("right", 60, 601);
  ASSERT_NE(ruler, nullptr);
  bvk::CIntPoint a, b;
  ruler->hairlineEnds(0, bvk::CIntPoint{100, 50}, a, b);
  EXPECT_EQ(std::make_pair(a.x, b.x), std::make_pair(107, 110));
  EXPECT_EQ(std::make_pair(a.y, b.y), std::make_pair(50, 50));
  ruler->hairlineInward = true;
  ruler->hairlineEnds(0, bvk::CIntPoint{100, 50}, a, b);
  EXPECT_EQ(std::make_pair(a.x, b.x), std::make_pair(103, 106));
  ruler->hairlineEnds(3, bvk::CIntPoint{100, 50}, a, b);
  EXPECT_EQ(std::make_pair(a.x, b.x), std::make_pair(103, 110));
}

TEST_F(RulerWindow, HairlineEndsAtScale1_5) {
  ASSERT_EQ(nullptr, root->setAttrDouble(CString("VisualScale"), 1.5, true));
  CRuler* ruler = open("left", 60, 401);
  ASSERT_NE(ruler, nullptr);
  ASSERT_DOUBLE_EQ(ruler->totalScale(), 1.5);
  bvk::CIntPoint a, b;
  // Gap round(4.5) = 5; level 1 is round(7.5) = 8 long, level 3 round(12) = 12.
  ruler->hairlineInward = true;
  ruler->hairlineEnds(1, bvk::CIntPoint{100, 50}, a, b);
  EXPECT_EQ(std::make_pair(a.x, b.x), std::make_pair(94, 87));
  ruler->hairlineInward = false;
  ruler->hairlineEnds(1, bvk::CIntPoint{100, 50}, a, b);
  EXPECT_EQ(std::make_pair(a.x, b.x), std::make_pair(90, 83));
}

TEST_F(RulerWindow, InitNeedsFourHairlineLengthsAndAValidStepping) {
  ASSERT_NE(open("left", 60, 101), nullptr);
  CObject* main = root->findObject(CString("ui.main"));
  struct Case {
    const char* attr;
    const char* value;
    const char* key;
  };
  const Case cases[] = {{"hairline-lengths", "4 5 6", "Invalid 'hairline-lengths' value."},
                        {"hairline-lengths", "", "Invalid 'hairline-lengths' value."},
                        {"ruler-stepping", "1/2/3/4", "Invalid ruler-stepping format."}};
  int n = 0;
  for (const Case& c : cases) {
    Attrs r = rulerAttrs({{c.attr, c.value}});
    r.insert(r.begin(), {"placement", "left"});
    CObject* made = nullptr;
    const std::string name = "bad" + std::to_string(n++);
    Err e(viewtest::build(main, placed("ui:view", name.c_str(), 0, 0, 10, 10, {}, {TreeNode{"ui:ruler", "ruler", r, {}}}),
                          &made));
    ASSERT_TRUE(e.failed()) << c.value;
    EXPECT_NE(e.all().find(c.key), std::string::npos) << e.all();
  }
}

TEST_F(RulerWindow, LongAndShortChannelLabels) {
  struct Case {
    const char* side;
    const char* labelSize;
    bool channelLabels;
    std::vector<std::string> expected;
  };
  const Case cases[] = {{"bottom", "80", true, {"Left", "Right"}},
                        {"bottom", "8", true, {"L", "R"}},
                        {"bottom", "80", false, {"L", "R"}},
                        {"left", "80", true, {"L", "R"}}};
  int n = 0;
  for (const Case& c : cases) {
    const std::string name = "w" + std::to_string(n++);
    Attrs more = {{"is-labels-linear", "true"}, {"titles", "ui." + name + ".box.ruler.channels"}, {"label-size", c.labelSize}};
    if (c.channelLabels) more.push_back({"is-use-in-channel-labels", "true"});
    CRuler* ruler =
        open(c.side, 200, 200, more, {{"min", "0"}, {"max", "1"}},
             {TreeNode{"ui:value-list-manual",
                       "channels",
                       {},
                       {TreeNode{"ui:textview-p", "", {{"content", "Left;L"}}, {}},
                        TreeNode{"ui:textview-p", "", {{"content", "Right;R"}}, {}}}}},
             name);
    ASSERT_NE(ruler, nullptr) << c.side;
    std::vector<std::string> got = captions();
    std::multiset<std::string> a(got.begin(), got.end()), b(c.expected.begin(), c.expected.end());
    EXPECT_EQ(a, b) << c.side << " " << c.labelSize;
  }
}

TEST_F(RulerWindow, RangeEndReadoutsShowOnHover) {
  const Attrs readout = {{"placement", "overlay"}, {"alignment-h", "left"}, {"alignment-v", "top"}, {"height", "12"}};
  CRuler* ruler = open("left", 60, 601, {{"readout-min", ".rmin"}, {"readout-max", ".rmax"}}, {{"min", "-60"}, {"max", "0"}},
                       {TreeNode{"ui:view", "rmin", readout, {}}, TreeNode{"ui:view", "rmax", readout, {}}});
  ASSERT_NE(ruler, nullptr);
  CView* rmin = find("ui.main.box.ruler.rmin");
  CView* rmax = find("ui.main.box.ruler.rmax");
  ASSERT_NE(rmin, nullptr);
  ASSERT_NE(rmax, nullptr);
  EXPECT_EQ(rmax->opacity, 0.0);
  EXPECT_EQ(rmin->opacity, 0.0);
  CAttrMap none;
  Err enter(ruler->onMouseEnter(none));
  frame();
  // Only the maximum is labelled at its end: its read-out shows, beside its label.
  EXPECT_EQ(rmax->opacity, 1.0);
  EXPECT_EQ(rmin->opacity, 0.0);
  EXPECT_EQ(rmax->area->totalRect().y, 34.0);
  EXPECT_EQ(rmax->area->totalRect().x, 20.0);
  Err exit(ruler->onMouseExit(none));
  frame();
  EXPECT_EQ(rmax->opacity, 0.0);
  // An open edit box keeps them shown.
  Err shown(ruler->runEventNoParams(CString("readout-editbox-shown")));
  frame();
  EXPECT_EQ(rmax->opacity, 1.0);
  // A maxed ruler ignores enter and exit.
  ruler->maxed = true;
  ruler->hovered = false;
  Err enter2(ruler->onMouseEnter(none));
  EXPECT_FALSE(ruler->hovered);
}

TEST_F(RulerWindow, LabelReadoutsStayWhenTheLabelsGetFewer) {
  CRuler* ruler = open("left", 60, 601,
                       {{"is-label-readout", "true"}, {"label-readout-tag", "ruler-label"}, {"ruler-stepping", "10/20/30"}});
  ASSERT_NE(ruler, nullptr);
  const int32_t first = ruler->labelReadouts.count;
  ASSERT_GE(first, 3);
  EXPECT_EQ(ruler->scale.labels.count(), first);
  EXPECT_EQ(str(ruler->labelReadouts[0]->getAttrString("title")), "0");
  EXPECT_EQ(ruler->labelReadouts[0]->opacity, 1.0);
  EXPECT_EQ(ruler->labelReadouts[0]->area->totalRect().y, 34.0);
  EXPECT_TRUE(captions().empty());
  // A narrower range has fewer labels: the read-outs beyond them stay, hidden.
  CObject* range = root->findObject(CString("ui.main.range"));
  Err e(range->setAttrString(CString("min"), CString("-20"), true));
  frame();
  const int32_t now = ruler->scale.labels.count();
  ASSERT_LT(now, first);
  EXPECT_EQ(ruler->labelReadouts.count, first);
  for (int32_t i = now; i < first; ++i) EXPECT_EQ(ruler->labelReadouts[i]->opacity, 0.0) << i;
  for (int32_t i = 0; i < now; ++i) EXPECT_EQ(ruler->labelReadouts[i]->opacity, 1.0) << i;
}

TEST_F(RulerWindow, HintNamesTheChannels) {
  const std::vector<TreeNode> kids = {
      TreeNode{"ui:value-list-manual",
               "names",
               {},
               {TreeNode{"ui:textview-p", "", {{"content", "L"}}, {}}, TreeNode{"ui:textview-p", "", {{"content", "R"}}, {}}}},
      TreeNode{"ui:value-list-manual", "empty", {}, {}}};
  struct Case {
    const char* list;
    const char* hint;
  };
  const Case cases[] = {{".names", "Channels: L, R (L, R)"}, {".empty", "Channels: N/A (N/A)"}, {".missing", "Channels: N/A (N/A)"}};
  int n = 0;
  for (const Case& c : cases) {
    const std::string name = "w" + std::to_string(n++);
    CRuler* ruler = open("left", 60, 101,
                         {{"is-export-channels-to-hint", "true"}, {"hint", "Channels: %s (%s)"}, {"audio-routing-labels", c.list}},
                         {{"min", "-60"}, {"max", "0"}}, kids, name);
    ASSERT_NE(ruler, nullptr);
    EXPECT_EQ(str(ruler->getAttrString("hint")), c.hint) << c.list;
  }
}

TEST_F(RulerWindow, MissingLabelViewSkipsTheCaptions) {
  CRuler* ruler = open("left", 60, 601, {{"label-area-path", "ui.main.nothing"}, {"label-format", "%s"}});
  ASSERT_NE(ruler, nullptr);
  EXPECT_EQ(points(ruler, 2).size(), 5u);
  // The format was not one floating-point conversion: the labels print as "%g".
  EXPECT_EQ(str(ruler->scale.labelFormat), "%g");
  ASSERT_GT(ruler->scale.labels.count(), 1);
  EXPECT_EQ(str(ruler->scale.labels[1].text), "-10");
}

// A vertical ruler with its labels beside a meter-sized area, in the tests' palette.
TEST_F(RulerWindow, GoldenVerticalRulerBesideAMeter) {
  openWindow("main", 120, 340,
             {TreeNode{"ui:color-fill", "panel", {{"placement", "full"}}, {}},
              TreeNode{"ui:min-max", "range", {{"min", "-60"}, {"max", "0"}}, {}},
              placed("ui:view", "box", 20, 20, 60, 301, {},
                     {TreeNode{"ui:ruler", "ruler",
                               {{"placement", "left"}, {"ruled-view", "^meter"}, {"min-max", "ui.main.range"},
                                {"hairline-lengths", "2 3 4 6"}, {"ruler-size", "36"}, {"label-size", "12"},
                                {"label-shift", "10"}, {"label-format", "%.0f"}, {"ruler-stepping", "1/5/10"},
                                {"is-show-hairlines", "true"}, {"is-show-labels", "true"},
                                {"label-text-align", "right"}, {"font-name", "shared::font.sans"},
                                {"label-area-path", "ui.main.labels"}, {"color", "RulerHair"}},
                               {}},
                      TreeNode{"ui:color-fill", "meter", {{"placement", "full"}}, {}}}),
              placed("ui:ruler-area", "labels", 0, 0, 1, 1, {{"text-color", "RulerLabelText"}})});
  find<bvk::CColorFill>("ui.main.panel")->color = viewtest::linearColor(40, 44, 52);
  find<bvk::CColorFill>("ui.main.box.meter")->color = viewtest::linearColor(16, 18, 22);
  window->rootView->invalidate();
  frame();
  frame();
  bvk::CPlatformWindowOffscreen* p = platform();
  ASSERT_NE(p, nullptr);
  tarnotest::GoldenOptions options;
  options.goldenDir = TARNO_GOLDEN_DIR;
  options.outputDir = TARNO_GOLDEN_OUT;
  EXPECT_TRUE(tarnotest::matchesGolden("ruler-vertical", p->getPixels(), p->getPixelWidth(), p->getPixelHeight(),
                                       p->getStride(), options));
}

}  // namespace
