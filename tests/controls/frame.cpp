// Framed panels: the nine pieces and how corners that do not fit shrink, the gap for
// a caption, corners only, textured centres and their offset, the fixed frame, the
// flat fill of a plain frame and what covers the views beneath, and the drawn frame.
// The image set's pieces are boxes of distinct sizes (controlstest::boxFrameSet).
#include <gtest/gtest.h>

#include <algorithm>

#include "ControlsTestSupport.h"

using bvk::CFrame;
using bvk::CString;
using controlstest::Attrs;
using controlstest::captionNode;
using viewtest::linearColor;
using viewtest::LogCapture;
using viewtest::placed;
using viewtest::str;
using viewtest::TreeNode;

namespace {

class Frames : public controlstest::ControlsTest {
 protected:
  bvk::CDrawContext anyContext;  // the cover does not look at the tile

  void SetUp() override {
    ControlsTest::SetUp();
    ASSERT_NE(controlstest::addImageSet(ui, "fs", controlstest::boxFrameSet()), nullptr);
    palette->set("Frame", linearColor(255, 255, 255));
  }
  static TreeNode frameNode(const char* name, int x, int y, int w, int h, Attrs more = {},
                            const char* tag = "ui:frame-base") {
    Attrs attrs = {{"image-set", "ui.fs"}, {"color", "Frame"}};
    attrs.insert(attrs.end(), more.begin(), more.end());
    return placed(tag, name, x, y, w, h, attrs);
  }
  CFrame* frame(const char* name = "frame") { return find<CFrame>(std::string("ui.main.") + name); }
  std::string piece(CFrame* f, int column, int row) { return layerOf(f, f->pieces[column][row].layer); }
  std::string position(CFrame* f, int column, int row) {
    const bvk::CIntPoint& p = f->pieces[column][row].position;
    return std::to_string(p.x) + "," + std::to_string(p.y);
  }
  // The pixels of a rectangle: '#' full white, '+' the fill (entry 128), '.' nothing.
  std::string picture(int x0, int y0, int x1, int y1) {
    std::string out;
    for (int y = y0; y <= y1; ++y) {
      for (int x = x0; x <= x1; ++x) {
        const int r = renderer->pixel(x, y).r;
        out += r == 255 ? '#' : r == 128 ? '+' : r == 0 ? '.' : '?';
      }
      out += '\n';
    }
    return out;
  }
};

TEST_F(Frames, NinePieces) {
  make(120, 80, {frameNode("frame", 10, 10, 40, 30), frameNode("shadow", 10, 50, 40, 20, {}, "ui:shadow")});
  CFrame* f = frame();
  renderer->frame();
  EXPECT_TRUE(f->valid);
  const char* rects[3][3] = {{"10,10,5,5", "10,15,5,19", "10,34,5,6"},
                             {"15,10,29,5", "15,15,29,19", "15,34,29,6"},
                             {"44,10,6,5", "44,15,6,19", "44,34,6,6"}};
  for (int c = 0; c < 3; ++c)
    for (int r = 0; r < 3; ++r) EXPECT_EQ(piece(f, c, r), rects[c][r]) << c << " " << r;
  EXPECT_EQ(piece(f, 3, 0), "0,0,0,0");
  // Right-aligned in the right column, bottom-aligned in the bottom row.
  EXPECT_EQ(position(f, 0, 0), "10,10");
  EXPECT_EQ(position(f, 2, 0), "47,10");
  EXPECT_EQ(position(f, 2, 1), "47,15");
  EXPECT_EQ(position(f, 0, 2), "10,34");
  EXPECT_EQ(position(f, 1, 2), "15,37");
  EXPECT_EQ(position(f, 2, 2), "44,34");
  // Both names make the same class.
  EXPECT_NE(frame("shadow"), nullptr);
}

TEST_F(Frames, CornersThatDoNotFitMeet) {
  // Left 5 and right 6 in 8 pixels: both lose 1.5; top 5 and bottom 6 in 9: both lose 1.
  make(120, 80, {frameNode("frame", 10, 10, 8, 9)});
  CFrame* f = frame();
  renderer->frame();
  EXPECT_TRUE(f->valid);
  EXPECT_EQ(piece(f, 0, 0), "10,10,4,4");
  EXPECT_EQ(piece(f, 2, 0), "14,10,4,4");
  EXPECT_EQ(piece(f, 0, 2), "10,14,4,5");
  EXPECT_EQ(piece(f, 2, 2), "14,14,4,5");
  // The centre column and the middle row are empty: no edges.
  for (int r = 0; r < 3; ++r) EXPECT_EQ(piece(f, 1, r), "0,0,0,0") << r;
  EXPECT_EQ(piece(f, 0, 1), "0,0,0,0");
}

TEST_F(Frames, TooThinToDraw) {
  palette->set("Dark", linearColor(20, 30, 40));
  make(120, 80, {frameNode("frame", 10, 10, 40, 30, {{"width", "0.05"}}),
                 frameNode("plain", 10, 50, 40, 20, {{"height", "0.05"}, {"has-borders", "false"}})});
  CFrame* f = frame();
  CFrame* plain = frame("plain");
  renderer->frame();
  EXPECT_TRUE(f->prepareDraw());
  EXPECT_FALSE(f->valid);
  EXPECT_EQ(f->getCoverOpacity(anyContext, bvk::CIntRect()), 0.0);
  // A plain frame still reports the cover of its fill.
  EXPECT_TRUE(plain->prepareDraw());
  EXPECT_EQ(plain->getCoverOpacity(anyContext, bvk::CIntRect()), 1.0);
}

TEST_F(Frames, PlainFrameCoverAndFill) {
  make(120, 80, {frameNode("plain", 10, 10, 40, 20, {{"has-borders", "false"}})});
  CFrame* plain = frame("plain");
  // No draw layers of its own; the fill is image 5's colour at its mean value.
  EXPECT_EQ(plain->drawLayers.count, 2);
  EXPECT_EQ(plain->pieces[0][0].layer, -1);
  EXPECT_TRUE(plain->prepareDraw());
  EXPECT_EQ(plain->fillColor, palette->getColor(CString("Frame"), 0));
  EXPECT_EQ(plain->fillIndex, 128u);
  EXPECT_EQ(plain->getCoverOpacity(anyContext, bvk::CIntRect()), 1.0);
  palette->set("Frame", linearColor(255, 255, 255, 0.99));
  EXPECT_TRUE(plain->prepareDraw());
  EXPECT_EQ(plain->getCoverOpacity(anyContext, bvk::CIntRect()), 0.0);
  renderer->frame();
  // An image set without image 5: no fill, not drawn.
  plain->imageSet->setImage(5, nullptr);
  EXPECT_FALSE(plain->prepareDraw());
}

TEST_F(Frames, CaptionGap) {
  make(240, 120, {frameNode("frame", 10, 10, 100, 40, {{"path-caption", "ui.main.cap"}}),
                  captionNode("cap", 50, 6, "Ab")});
  CFrame* f = frame();
  bvk::CCaption* cap = find<bvk::CCaption>("ui.main.cap");
  renderer->frame();
  // The top edge of 89 less the caption's 11 and two gaps of 5, in two halves of 34.
  EXPECT_EQ(piece(f, 1, 0), "15,10,34,5");
  EXPECT_EQ(piece(f, 3, 0), "70,10,34,5");
  EXPECT_EQ(position(f, 3, 0), "70,10");
  // At scale 2: 178 less 22 and two gaps of 10.
  scale(2.0);
  renderer->frame();
  EXPECT_EQ(piece(f, 1, 0), "30,20,68,10");
  EXPECT_EQ(piece(f, 3, 0), "140,20,68,10");
  scale(1.0);
  renderer->frame();
  // A new title lays the frame out again: "WW" is 50 wide.
  ASSERT_EQ(nullptr, cap->setAttrString(CString("title"), CString("WW"), true));
  EXPECT_TRUE(f->needsLayout);
  renderer->frame();
  EXPECT_EQ(piece(f, 1, 0), "15,10,15,5");  // 14.5 wide from 15
  EXPECT_EQ(piece(f, 3, 0), "90,10,14,5");  // from 89.5
  // A title wider than the edge less the gaps leaves both halves empty.
  ASSERT_EQ(nullptr, cap->setAttrString(CString("title"), CString("WWWW"), true));
  renderer->frame();
  EXPECT_EQ(piece(f, 1, 0), "0,0,0,0");
  EXPECT_EQ(piece(f, 3, 0), "0,0,0,0");
  // Without a title the edge is whole again.
  ASSERT_EQ(nullptr, cap->setAttrString(CString("title"), CString(""), true));
  renderer->frame();
  EXPECT_EQ(piece(f, 1, 0), "15,10,89,5");
  EXPECT_EQ(piece(f, 3, 0), "0,0,0,0");
}

TEST_F(Frames, ACaptionThatIsNotThere) {
  LogCapture log;
  make(120, 80, {frameNode("frame", 10, 10, 40, 30, {{"path-caption", "ui.main.nope"}})});
  renderer->frame();
  EXPECT_NE(std::find(log.lines.begin(), log.lines.end(), "Target object not found: ui.main.nope (attr: path-caption)"),
            log.lines.end());
  EXPECT_EQ(piece(frame(), 1, 0), "15,10,29,5");
  EXPECT_EQ(piece(frame(), 3, 0), "0,0,0,0");
}

TEST_F(Frames, CornersOnlyAndTexturedCentres) {
  make(120, 80, {frameNode("corners", 10, 10, 40, 30, {{"has-corners-only", "true"}}),
                 frameNode("textured", 60, 10, 40, 30, {{"is-textured-background", "true"}, {"has-center", "false"}})});
  CFrame* corners = frame("corners");
  CFrame* textured = frame("textured");
  renderer->frame();
  // Corners and the flat centre fill; no edges.
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 3; ++r) {
      const bool corner = c != 1 && c != 3 && r != 1;
      EXPECT_EQ(corners->isDrawn(c, r), corner) << c << " " << r;
      EXPECT_EQ(corners->pieces[c][r].item.count > 0, corner) << c << " " << r;
    }
  EXPECT_EQ(corners->fillColor, palette->getColor(CString("Frame"), 0));
  EXPECT_EQ(renderer->pixel(30, 25).r, 128);
  EXPECT_EQ(renderer->pixel(30, 10).r, 0);
  // The centre texture instead of a fill: nothing covers what lies beneath.
  EXPECT_TRUE(textured->isDrawn(1, 1));
  EXPECT_GT(textured->pieces[1][1].item.count, 0);
  EXPECT_EQ(textured->fillColor, nullptr);
  EXPECT_EQ(textured->getCoverOpacity(anyContext, bvk::CIntRect()), 0.0);
  // Nor does a frame with corner pieces, whatever its fill: what lies beneath shows
  // through the corners' transparent pixels, so it must be drawn.
  EXPECT_EQ(corners->getCoverOpacity(anyContext, bvk::CIntRect()), 0.0);
}

TEST_F(Frames, IgnoringTheColoursOpacity) {
  palette->set("Frame", linearColor(255, 255, 255, 0.5));
  make(120, 80, {frameNode("plain", 10, 10, 40, 30), frameNode("full", 60, 10, 40, 30, {{"is-ignore-color-opacity", "true"}})});
  renderer->frame();
  EXPECT_EQ(frame("plain")->pieces[0][0].item.layers[0]->alpha, 16384);
  EXPECT_EQ(frame("full")->pieces[0][0].item.layers[0]->alpha, 32768);
}

TEST_F(Frames, TextureOffset) {
  make(240, 120, {frameNode("plus", 10, 10, 40, 30, {{"is-textured-background", "true"}, {"textured-background-offset-x", "3"}}),
                  frameNode("minus", 60, 10, 40, 30, {{"is-textured-background", "true"}, {"textured-background-offset-x", "-3"}})});
  scale(1.5);
  renderer->frame();
  // 3 x 1.5 = 4.5, rounded half away from zero: 5 to either side, in the centre column.
  for (CFrame* f : {frame("plus"), frame("minus")}) {
    const int shift = f == frame("plus") ? 5 : -5;
    for (int r = 0; r < 3; ++r) {
      const bvk::CViewDrawLayer& layer = f->drawLayers[f->pieces[1][r].layer];
      EXPECT_EQ(f->pieces[1][r].position.x, layer.unclipped.x + shift) << r;
    }
    EXPECT_EQ(f->pieces[0][1].position.x, f->drawLayers[f->pieces[0][1].layer].unclipped.x);
  }
}

TEST_F(Frames, SecondLayerColourAndFixedFrame) {
  make(120, 80, {frameNode("frame", -10, 10, 40, 30, {{"second-layer-color", "Glow"}, {"is-fixed-frame", "true"}}),
                 frameNode("loose", -10, 45, 40, 30)});
  CFrame* f = frame();
  ASSERT_EQ(f->colorTable->slotNames.count, 2);
  EXPECT_EQ(str(*f->colorTable->slotNames[0]), "");
  EXPECT_EQ(str(*f->colorTable->slotNames[1]), "/Glow");
  renderer->frame();
  // The fixed frame lies on its visible 30 pixels; the other one on all 40.
  EXPECT_EQ(piece(f, 0, 0), "0,10,5,5");
  EXPECT_EQ(piece(f, 2, 0), "24,10,6,5");
  EXPECT_EQ(piece(frame("loose"), 0, 0), "-10,45,5,5");
  EXPECT_EQ(piece(frame("loose"), 2, 0), "24,45,6,5");
}

TEST_F(Frames, DrawsTheNinePieces) {
  make(40, 30, {frameNode("frame", 2, 2, 16, 14)});
  renderer->frame();
  EXPECT_EQ(picture(1, 1, 18, 16),
            "..................\n"
            ".##########...###.\n"
            ".##########...###.\n"
            ".##########...###.\n"
            ".#####........###.\n"
            "..............###.\n"
            ".###..+++++...###.\n"
            ".###..+++++...###.\n"
            ".###..+++++...###.\n"
            ".####......######.\n"
            ".####......######.\n"
            ".####......######.\n"
            ".####.###########.\n"
            ".####.###########.\n"
            ".####.###########.\n"
            "..................\n");
}

}  // namespace
