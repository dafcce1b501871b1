// Every text of the product's editor lies whole inside its frame, at every interface
// size: the editor over the plug-in's wrapper in the off-screen window system, each
// window and pop-up list opened as a click on its opener opens it (every view of a
// window that carries pop-up parameters is such an opener), and after each frame the
// glyphs every caption, text view and read-out placed are measured against the view's
// rectangle and the part of it its ancestors leave visible. An offender is named by its
// path, its text and both rectangles.
//
// The ring of value labels a knob opens under the pointer stands inside the knob's panel
// and on no other text of the window; a small knob's labels also stand clear of its ring
// of value and of each other.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Core/System/CAppData.h"
#include "Platform/CPlatformWindowOffscreen.h"
#include "ProductEditorSupport.h"
#include "ProductTestSupport.h"
#include "UI/Bitmaps/CLinearBitmap.h"
#include "UI/Controls/CFrame.h"
#include "UI/Controls/Knobs/CKnob.h"
#include "UI/Controls/Knobs/CKnobLabels.h"
#include "UI/Controls/Readouts/CCaption.h"
#include "UI/Controls/Readouts/CReadOutAlt.h"
#include "UI/Layout/CViewArea.h"
#include "UI/Text/CTextView.h"
#include "UI/Views/CView.h"
#include "UI/Windows/CWindowRenderer.h"
#include "UI/Windows/CWindowSharedData.h"

namespace {

using bvk::CObject;
using bvk::CRect;
using bvk::CString;
using bvk::CView;
using bvk::CWindowRenderer;
using producttest::str;

producttest::ProductEnvironment* const textEnv = producttest::environment();

// The interface sizes of the settings window's list.
const double kScales[] = {0.8, 0.9, 1.0, 1.1, 1.25, 1.5, 1.75};

// The middle of a knob's value arc, a part of the knob's size (the arc runs from 0.40 to
// 0.455 in the knob image set's drawing, Gfx/Imagesets/knob4.isd): a small knob's label
// may touch the arc's outer edge, not lie on it. (A large knob's labels stand at the
// ticks beyond its arc.)
constexpr double kValueArcRadius = 0.4275;

// The glyphs of one line of text a view placed: their box in window pixels.
struct Ink {
  CRect box;
  std::string text;
};

std::string rectText(const CRect& r) {
  std::ostringstream s;
  s << r.width << " x " << r.height << " at (" << r.x << ", " << r.y << ")";
  return s.str();
}

bool inside(const CRect& inner, const CRect& outer) {
  const double e = 1e-6;
  return inner.x >= outer.x - e && inner.y >= outer.y - e && inner.right() <= outer.right() + e &&
         inner.bottom() <= outer.bottom() + e;
}

bool overlap(const CRect& a, const CRect& b) {
  return a.x < b.right() && b.x < a.right() && a.y < b.bottom() && b.y < a.bottom();
}

// How far a rectangle lies from a point (0 when the point is inside it).
double distanceTo(const CRect& r, double x, double y) {
  const double dx = std::max({r.x - x, 0.0, x - r.right()});
  const double dy = std::max({r.y - y, 0.0, y - r.bottom()});
  return std::sqrt(dx * dx + dy * dy);
}

CRect intersect(const CRect& a, const CRect& b) {
  const double x = std::max(a.x, b.x), y = std::max(a.y, b.y);
  const double r = std::min(a.right(), b.right()), btm = std::min(a.bottom(), b.bottom());
  return CRect(x, y, std::max(0.0, r - x), std::max(0.0, btm - y));
}

// The glyphs' pixels from the start of the line: a glyph drawn at x whose image reaches
// left of its origin (a font's bearing, as the crossbar of a "T") counts from x, since the
// line starts there by the text's own measure.
struct InkBox {
  CRect box;
  double start = 1e300;
  void add(int32_t x, int32_t y, const bvk::CLayerBlit* b) {
    if (!b || b->width <= 0 || b->height <= 0 || b->alpha < 1) return;
    box.unite(CRect(x + b->x, y + b->y, b->width, b->height));
    start = std::min(start, static_cast<double>(x));
  }
  CRect get() const {
    CRect r = box;
    if (!r.isEmpty() && r.x < start) {
      r.width -= start - r.x;
      r.x = start;
    }
    return r;
  }
};

// The lines of text a view placed in its last frame (none for a view that shows no text).
// A list's line carries "list" as its text's prefix, so that its rows are judged across
// only.
std::vector<Ink> inkOf(CView* v) {
  std::vector<Ink> out;
  if (auto* c = dynamic_cast<bvk::CCaption*>(v)) {
    Ink ink;
    InkBox b;
    for (const auto& item : c->caption.items) b.add(item.x, item.y, item.image);
    ink.box = b.get();
    ink.text = str(c->caption.text);
    if (!ink.box.isEmpty()) out.push_back(ink);
  } else if (auto* r = dynamic_cast<bvk::CReadOutAlt*>(v)) {
    Ink ink;
    InkBox b;
    for (const auto& g : r->glyphList) b.add(g.x, g.y, g.image);
    ink.box = b.get();
    ink.text = str(r->editText);
    if (!ink.box.isEmpty()) out.push_back(ink);
  } else if (auto* t = dynamic_cast<bvk::CTextView*>(v)) {
    for (bvk::CTextView::CLineDraw* line : t->drawLines) {
      Ink ink;
      InkBox b;
      for (bvk::CTextView::CGlyphDraw* g : line->glyphs)
        for (int32_t k = 0; k < g->layerCount; ++k) b.add(g->px, g->py, g->layers[k]);
      ink.box = b.get();
      if (ink.box.isEmpty()) continue;
      auto* node = t->wrapper ? t->wrapper->lineIndex.find(line->y) : nullptr;
      if (node && static_cast<int32_t>(node->value->paragraphIndex) < t->wrapper->paragraphs.count)
        ink.text = str(t->wrapper->paragraphs[static_cast<int32_t>(node->value->paragraphIndex)]->text);
      out.push_back(ink);
    }
  }
  return out;
}

bool shown(CView* v) {
  if (!v->area || !v->area->isEffectivelyVisible()) return false;
  return std::fabs(v->effectiveOpacity) > 1e-9;
}

// Every view of a window's tree, depth first.
void eachView(CObject* o, const std::function<void(CView*)>& f) {
  if (auto* v = dynamic_cast<CView*>(o)) {
    if (v->area && !v->area->isEffectivelyVisible()) return;
    f(v);
  }
  for (CObject* c : o->children) eachView(c, f);
}

class EditorText : public producteditor::EditorFixture {
 protected:
  void SetUp() override {
    EditorFixture::SetUp();
    if (HasFatalFailure()) return;
    // A date of the update check, as the settings window shows it after a check.
    bvk::setAppDataString(bvk::appDataLocal, CString("last-check-date"), CString("Dec 14, 2025"), nullptr);
  }
  void openAt(double scale) {
    ASSERT_NO_FATAL_FAILURE(openEditor(scale));
    shared = find<bvk::CWindowSharedData>("ui.window-shared-data");
    ASSERT_NE(shared, nullptr);
    frame(window);
    frame(window);
  }
  void closeEditor() override {
    shared = nullptr;
    EditorFixture::closeEditor();
  }

  // The offenders of a window: the lines of text that leave their view's rectangle or
  // the part of it that shows.
  std::vector<std::string> textFaults(CWindowRenderer* w, const std::string& where) {
    std::vector<std::string> faults;
    eachView(w->rootView, [&](CView* v) {
      if (!shown(v)) return;
      const CRect& total = v->area->totalRect();
      const CRect frame = intersect(total, v->area->clipRect());
      auto* list = dynamic_cast<bvk::CTextView*>(v);
      const bool scrolls = list && list->findScrollBar() != nullptr;
      for (const Ink& ink : inkOf(v)) {
        CRect judged = frame;
        if (scrolls) judged.y = ink.box.y, judged.height = ink.box.height;  // rows scroll by
        if (inside(ink.box, judged)) continue;
        faults.push_back(where + ": " + str(v->getFullName()) + " \"" + ink.text + "\": glyphs " + rectText(ink.box) +
                         ", view " + rectText(total) + ", shown " + rectText(frame));
      }
    });
    return faults;
  }

  // A click in the middle of a view, in its window.
  void click(CView* view) {
    CWindowRenderer* w = view->getWindow();
    ASSERT_NE(w, nullptr);
    EDITOR_ASSERT_OK(w->updateActualPos(true));
    const CRect& r = view->area->totalRect();
    const double k = 1.0 / view->area->scaleRecord()->backing;
    const double x = w->actualX + (r.x + r.width / 2) * k, y = w->actualY + (r.y + r.height / 2) * k;
    system.injectMouseMove(platformOf(w), x, y);
    system.injectMouseDown(platformOf(w), bvk::platformButtonLeft, x, y, 1);
    system.injectMouseUp(platformOf(w), bvk::platformButtonLeft, x, y);
    roundTrip(2);
  }
  std::vector<std::string> windowNames() {
    pump.runPending();
    std::vector<std::string> names;
    for (int32_t i = 0; i < shared->windowList.count; ++i) names.push_back(str(*shared->windowList[i]));
    return names;
  }
  CWindowRenderer* windowNamed(const std::string& name) {
    return dynamic_cast<CWindowRenderer*>(root->findObject(CString(name.c_str())));
  }
  void closeWindow(const std::string& name) {
    CWindowRenderer* w = windowNamed(name);
    if (w && !w->closing) EDITOR_ASSERT_OK(w->runEventNoParams(CString("close-window")));
    pump.runPending();
  }

  // Every row of the window's scrolling lists: each list scrolled down half a view at a
  // time to its end, its rows measured at each step (a fault once), then back to the top.
  void scrollEachList(CWindowRenderer* w, const std::string& where, std::vector<std::string>& faults) {
    std::vector<bvk::CTextView*> lists;
    eachView(w->rootView, [&](CView* v) {
      auto* list = dynamic_cast<bvk::CTextView*>(v);
      if (list && shown(v) && list->findScrollBar()) lists.push_back(list);
    });
    std::set<std::string> seenFaults;
    for (bvk::CTextView* list : lists) {
      const double ratio = list->area->var(bvk::CViewArea::varRatioY);
      if (!(ratio > 0.0 && ratio < 1.0)) continue;
      for (double offset = 0.0;; offset = std::min(offset + ratio * 0.5, 1.0 - ratio)) {
        EDITOR_ASSERT_OK(list->setAttrDouble(CString("offset-y"), offset, true));
        frame(w);
        frame(w);
        // A row counts once, wherever the scrolling put it.
        for (const std::string& f : textFaults(w, where + " (" + str(list->getShortName()) + " scrolled)"))
          if (seenFaults.insert(f.substr(0, f.find("\": glyphs"))).second) faults.push_back(f);
        if (offset >= 1.0 - ratio - 1e-9) break;
      }
      EDITOR_ASSERT_OK(list->setAttrDouble(CString("offset-y"), 0.0, true));
      frame(w);
    }
  }

  // The openers of a window: its views with pop-up parameters, in tree order.
  static std::vector<CView*> openers(CWindowRenderer* w) {
    std::vector<CView*> out;
    eachView(w->rootView, [&](CView* v) {
      if (!shown(v) || v->isDecorative) return;
      for (CObject* c : v->children)
        if (str(c->getShortName()) == "popup-params") {
          out.push_back(v);
          break;
        }
    });
    return out;
  }

  // Checks window w, then opens each of its openers' windows in turn (down to the depth)
  // and checks those, closing each before the next.
  void visit(CWindowRenderer* w, const std::string& where, int depth, std::vector<std::string>& faults,
             std::set<std::string>& seen) {
    frame(w);
    frame(w);
    for (const std::string& f : textFaults(w, where)) faults.push_back(f);
    scrollEachList(w, where, faults);
    if (depth == 0) return;
    const std::vector<CView*> list = openers(w);
    std::vector<std::string> paths;
    for (CView* v : list) paths.push_back(str(v->getFullName()));
    for (const std::string& path : paths) {
      auto* opener = dynamic_cast<CView*>(root->findObject(CString(path.c_str())));
      if (!opener || !opener->area) continue;
      const std::vector<std::string> before = windowNames();
      click(opener);
      const std::vector<std::string> after = windowNames();
      std::string opened;
      for (const std::string& n : after)
        if (std::find(before.begin(), before.end(), n) == before.end()) opened = n;
      if (opened.empty()) continue;
      CWindowRenderer* child = windowNamed(opened);
      if (child) {
        seen.insert(path);
        visit(child, where + " > " + path, depth - 1, faults, seen);
      }
      // Every window the click opened, the newest first.
      for (auto n = after.rbegin(); n != after.rend(); ++n)
        if (std::find(before.begin(), before.end(), *n) == before.end()) closeWindow(*n);
    }
  }

  bvk::CWindowSharedData* shared = nullptr;
};

TEST_F(EditorText, EveryTextOfEveryWindowAndListLiesWholeInsideItsFrameAtEveryInterfaceSize) {
  for (const double scale : kScales) {
    SCOPED_TRACE(scale);
    ASSERT_NO_FATAL_FAILURE(openAt(scale));
    std::vector<std::string> faults;
    std::set<std::string> seen;
    visit(window, "scale " + std::to_string(scale), 2, faults, seen);
    // The windows reached: the settings window and its own, the lists of the drop-downs.
    for (const char* opener : {"ui.main-window.header.settings", "ui.main-window.groupbar.io",
                               "ui.main-window.header.manager", "ui.main-window.header.presets"})
      EXPECT_TRUE(seen.count(opener)) << opener << " opened no window";
    std::string all;
    for (const std::string& f : faults) all += "\n  " + f;
    EXPECT_TRUE(faults.empty()) << faults.size() << " texts leave their frames:" << all;
    closeEditor();
  }
}

// The header's program name shows each factory program's name whole, however long (the
// limit of 18 characters is for a typed name), inside its frame at every size: the
// programs stepped through with the header's next button.
TEST_F(EditorText, TheHeaderShowsEveryProgramsNameWholeAtEveryInterfaceSize) {
  for (const double scale : kScales) {
    SCOPED_TRACE(scale);
    ASSERT_NO_FATAL_FAILURE(openAt(scale));
    auto* next = find<CView>("ui.main-window.header.preset.next");
    auto* name = find<bvk::CTextView>("ui.main-window.header.preset.name.readout");
    ASSERT_NE(next, nullptr);
    ASSERT_NE(name, nullptr);
    std::set<std::string> shownNames;
    std::vector<std::string> faults;
    for (int i = 0; i < 19; ++i) {
      ASSERT_NO_FATAL_FAILURE(click(next));
      roundTrip(2);
      frame();
      frame();
      for (const Ink& ink : inkOf(name)) shownNames.insert(ink.text);
      for (const std::string& f : textFaults(window, "program " + std::to_string(i + 1)))
        if (f.find("header.preset") != std::string::npos) faults.push_back(f);
    }
    for (const char* whole : {"Smooth Vocal Compressor", "Mastering Compressor", "Tight and Punchy Mix",
                              "Mid-Side Compressor", "Default"})
      EXPECT_TRUE(shownNames.count(whole)) << "\"" << whole << "\" was not shown whole";
    std::string all;
    for (const std::string& f : faults) all += "\n  " + f;
    EXPECT_TRUE(faults.empty()) << all;
    closeEditor();
  }
}

// The key filter's frequency read-out gives its value in the unit its ring of labels
// uses ("1.00k" for 1 kHz, as the scale's "20k"), whole inside its box at every size.
TEST_F(EditorText, TheKeyFilterFrequencyReadOutShowsItsUnit) {
  for (const double scale : kScales) {
    SCOPED_TRACE(scale);
    ASSERT_NO_FATAL_FAILURE(openAt(scale));
    auto* value = find<bvk::CReadOutAlt>("ui.main-window.body.key.filter-knobs.freq.readout.value");
    ASSERT_NE(value, nullptr);
    roundTrip(2);
    frame();
    EXPECT_EQ(str(value->editText), "1.00k");
    std::string all;
    for (const std::string& f : textFaults(window, "main"))
      if (f.find("filter-knobs") != std::string::npos) all += "\n  " + f;
    EXPECT_TRUE(all.empty()) << all;
    closeEditor();
  }
}

// A button that shows the drop-down arrow opens a list, not a window: in the main window
// and in Settings, every opener (a view with pop-up parameters) whose caption or picture
// carries the arrow names a pop-up list as what it opens.
TEST_F(EditorText, OnlyAButtonThatOpensAListShowsTheDropDownArrow) {
  ASSERT_NO_FATAL_FAILURE(openAt(1.0));
  auto showsArrow = [](CView* opener) {
    bool arrow = false;
    eachView(opener, [&](CView* v) {
      if (v == opener) return;
      if (v->getAttrString("image-set-range") == "ArrowSm" || str(v->getAttrString("title")).find("ArrowSm") != std::string::npos)
        arrow = true;
    });
    return arrow;
  };
  auto opensList = [](CView* opener) {
    for (CObject* c : opener->children) {
      if (str(c->getShortName()) != "popup-params") continue;
      for (CObject* p : c->children)
        if (str(p->getAttrString("attr")) == "popup-tag") return str(p->getAttrString("value")).find("popup-list") != std::string::npos;
    }
    return false;
  };
  std::vector<std::string> faults;
  int arrows = 0;
  auto check = [&](CWindowRenderer* w) {
    for (CView* opener : openers(w)) {
      const bool arrow = showsArrow(opener), list = opensList(opener);
      if (arrow) ++arrows;
      if (arrow && !list) faults.push_back(str(opener->getFullName()) + " shows the arrow but opens a window");
    }
  };
  check(window);
  auto* gear = find<CView>("ui.main-window.header.settings");
  ASSERT_NE(gear, nullptr);
  const std::vector<std::string> before = windowNames();
  ASSERT_NO_FATAL_FAILURE(click(gear));
  std::string opened;
  for (const std::string& n : windowNames())
    if (std::find(before.begin(), before.end(), n) == before.end()) opened = n;
  ASSERT_FALSE(opened.empty()) << "Settings did not open";
  frame(windowNamed(opened));
  check(windowNamed(opened));
  EXPECT_GE(arrows, 5) << "the drop-downs' arrows were not found";
  std::string all;
  for (const std::string& f : faults) all += "\n  " + f;
  EXPECT_TRUE(faults.empty()) << all;
  closeWindow(opened);
  closeEditor();
}

// The ring of labels of each knob, opened as the pointer rests on the knob, at each size.
TEST_F(EditorText, EachKnobsRingOfLabelsStandsInsideItsPanelAndOnNoOtherText) {
  for (const double scale : kScales) {
    SCOPED_TRACE(scale);
    ASSERT_NO_FATAL_FAILURE(openAt(scale));
    std::vector<bvk::CKnob*> knobs;
    eachView(window->rootView, [&](CView* v) {
      auto* k = dynamic_cast<bvk::CKnob*>(v);
      if (k && k->labelsEnabled && shown(v)) knobs.push_back(k);
    });
    ASSERT_GE(knobs.size(), 9u);
    for (bvk::CKnob* knob : knobs) {
      const std::string name = str(knob->getFullName());
      SCOPED_TRACE(name);
      // The pointer on the knob's centre.
      EDITOR_ASSERT_OK(window->updateActualPos(true));
      const CRect& kr = knob->area->totalRect();
      const double b = 1.0 / knob->area->scaleRecord()->backing;
      system.injectMouseMove(platform(), window->actualX + (kr.x + kr.width / 2) * b,
                             window->actualY + (kr.y + kr.height / 2) * b);
      roundTrip(2);
      for (int i = 0; i < 4; ++i) frame();
      ASSERT_NE(knob->labelsView, nullptr) << "no labels under the pointer";
      // The knob's panel: its nearest framed ancestor.
      CView* panel = knob->parentView;
      while (panel && !dynamic_cast<bvk::CFrame*>(panel)) panel = panel->parentView;
      ASSERT_NE(panel, nullptr);
      const CRect panelRect = panel->area->totalRect();
      const double ringX = kr.x + kr.width * knob->getAttrDouble("center-x");
      const double ringY = kr.y + kr.height * knob->getAttrDouble("center-y");
      const double ringRadius = std::min(kr.width, kr.height) * kValueArcRadius;
      const bool small = knob->getAttrDouble("width") < 40.0;
      std::vector<Ink> ring;
      // The other texts of the window.
      std::vector<std::pair<std::string, Ink>> others;
      eachView(window->rootView, [&](CView* v) {
        if (!shown(v) || v == knob->labelsView) return;
        for (CView* p = v; p; p = p->parentView)
          if (p == knob->labelsView) return;
        for (const Ink& ink : inkOf(v)) others.emplace_back(str(v->getFullName()), ink);
      });
      int labels = 0;
      for (bvk::CCaption* label : knob->labelsView->getLabelViews()) {
        if (!label) continue;
        for (const Ink& ink : inkOf(label)) {
          ++labels;
          ring.push_back(ink);
          EXPECT_TRUE(inside(ink.box, panelRect)) << "label \"" << ink.text << "\" " << rectText(ink.box)
                                                  << " leaves the panel " << str(panel->getFullName()) << " "
                                                  << rectText(panelRect);
          EXPECT_TRUE(inside(ink.box, intersect(label->area->totalRect(), label->area->clipRect())))
              << "label \"" << ink.text << "\" " << rectText(ink.box) << " is cut: shown "
              << rectText(label->area->clipRect());
          // A small knob's labels stand clear of its ring of value, and of each other.
          if (small) {
            EXPECT_GE(distanceTo(ink.box, ringX, ringY), ringRadius - 0.5)
                << "label \"" << ink.text << "\" " << rectText(ink.box) << " lies on the knob's ring (radius "
                << ringRadius << " about (" << ringX << ", " << ringY << "))";
          }
          for (const auto& o : others)
            EXPECT_FALSE(overlap(ink.box, o.second.box))
                << "label \"" << ink.text << "\" " << rectText(ink.box) << " lies on " << o.first << " \""
                << o.second.text << "\" " << rectText(o.second.box);
        }
      }
      EXPECT_EQ(labels, knob->getAttrInt("knob-label-count")) << "the ring does not show each of its labels";
      for (size_t i = 0; small && i < ring.size(); ++i)
        for (size_t j = i + 1; j < ring.size(); ++j)
          EXPECT_FALSE(overlap(ring[i].box, ring[j].box))
              << "labels \"" << ring[i].text << "\" and \"" << ring[j].text << "\" lie on each other";
      // The pointer away, on the header's logo.
      system.injectMouseMove(platform(), window->actualX + 20, window->actualY + 8);
      roundTrip(2);
      frame();
    }
    closeEditor();
  }
}

}  // namespace
