// The image drawer: a description drawn into PNG layers and compiled by the image-set
// compiler at build time, then loaded like the product's image sets. Frames are cut
// into the nine pieces at the design scale, shapes are anti-aliased, turned frames
// turn, gradients run, and offsets and ranges reach the set.
#include <gtest/gtest.h>

#include "Graphics/CImageLayer.h"
#include "Graphics/CImageSet.h"
#include "UI/Resources/CImageSetObject.h"
#include "ViewTestSupport.h"

namespace bvk {
extern const CResourceTableEntry isdrawTestResources[];
}

namespace {

using bvk::CImageLayer;
using bvk::CImageSetObject;
using bvk::CObject;
using bvk::CString;
using viewtest::TreeNode;

class ImageDrawer : public viewtest::ViewTest {
 protected:
  static void SetUpTestSuite() { bvk::CResourceReader::registerTable(bvk::isdrawTestResources); }

  const bvk::CImageSet* load() {
    CObject* o = nullptr;
    buildOk(ui, TreeNode{"imageset", "drawn", {{"file", "drawn.is"}}, {}}, &o);
    auto* is = dynamic_cast<CImageSetObject*>(o);
    return is ? is->getImageSet() : nullptr;
  }
  // One byte of a raw layer: component c of pixel (x, y).
  static int at(const CImageLayer& l, int x, int y, int c = 0) {
    return l.getPixelData()[(static_cast<size_t>(y) * l.width + x) * l.bytesPerPixel + c];
  }
};

TEST_F(ImageDrawer, FramesAreCutIntoNinePiecesAtTheDesignScale) {
  const bvk::CImageSet* set = load();
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(set->findRange(CString("Box")), 0);
  // Piece: image, width and height in pixels (corners 4 x 3 units, edges 2 units, scale 2).
  const struct {
    int image, width, height;
  } pieces[] = {{0, 4, 6}, {1, 8, 4}, {2, 8, 4}, {3, 4, 6}, {4, 8, 6}, {5, 8, 6}, {6, 8, 6}, {7, 8, 6}, {8, 4, 4}};
  for (const auto& p : pieces) {
    const bvk::CImage* image = set->getImage(p.image);
    ASSERT_NE(image, nullptr) << p.image;
    ASSERT_EQ(image->layers.count, 2) << p.image;
    for (const CImageLayer* l : {image->layers[0], image->layers[1]}) {
      EXPECT_EQ(l->width, p.width) << p.image;
      EXPECT_EQ(l->height, p.height) << p.image;
      EXPECT_EQ(l->scale, 2.0);
      EXPECT_EQ(l->isEncoded, 0);
    }
    EXPECT_EQ(image->layers[0]->kind, 0);
    EXPECT_EQ(image->layers[0]->bytesPerPixel, 2);
    EXPECT_EQ(image->layers[1]->kind, 1);
    EXPECT_EQ(image->layers[1]->bytesPerPixel, 1);
  }
  // The top-left corner: the rounded face is clear at the very corner, full inside with
  // its value; the border layer is set on the 1-unit rim and cut out inside.
  const CImageLayer& face = *set->getImage(6)->layers[0];
  EXPECT_EQ(at(face, 0, 0, 1), 0);
  EXPECT_EQ(at(face, 7, 5, 0), 200);
  EXPECT_EQ(at(face, 7, 5, 1), 255);
  const CImageLayer& rim = *set->getImage(6)->layers[1];
  EXPECT_EQ(at(rim, 0, 5), 255);
  EXPECT_EQ(at(rim, 7, 5), 0);
  // The bottom edge's last row is rim, its first row inside.
  const CImageLayer& bottom = *set->getImage(0)->layers[1];
  EXPECT_EQ(at(bottom, 1, 5), 255);
  EXPECT_EQ(at(bottom, 1, 0), 0);
}

TEST_F(ImageDrawer, ShapesAreAntiAliasedTurnedAndPlaced) {
  const bvk::CImageSet* set = load();
  ASSERT_NE(set, nullptr);
  ASSERT_EQ(set->findRange(CString("Dot")), 9);
  const CImageLayer& dot = *set->getImage(9)->layers[0];
  EXPECT_EQ(dot.x, -4);
  EXPECT_EQ(dot.y, -4);
  EXPECT_EQ(at(dot, 4, 4), 255);
  EXPECT_EQ(at(dot, 0, 0), 0);
  const int edge = at(dot, 1, 0);  // the disc's rim crosses this pixel
  EXPECT_GT(edge, 0);
  EXPECT_LT(edge, 255);

  // A stroke from the centre up, turned by 90 degrees a frame: up, right, down.
  EXPECT_EQ(set->findRange(CString("Turns")), 10);
  const struct {
    int image, x, y;
    bool covered;
  } probes[] = {{10, 10, 3, true}, {10, 17, 10, false}, {11, 17, 10, true},
                {11, 10, 3, false}, {12, 10, 17, true}, {12, 17, 10, false}};
  for (const auto& p : probes) {
    const CImageLayer& l = *set->getImage(p.image)->layers[0];
    EXPECT_EQ(at(l, p.x, p.y) > 200, p.covered) << p.image << " " << p.x << "," << p.y;
  }

  // The value gradient: dark at the top, the full value at the bottom, opaque throughout.
  const CImageLayer& ramp = *set->getImage(set->findRange(CString("Ramp")))->layers[0];
  EXPECT_LT(at(ramp, 2, 0, 0), 20);
  EXPECT_GT(at(ramp, 2, 15, 0), 235);
  EXPECT_LT(at(ramp, 2, 7, 0), at(ramp, 2, 8, 0));
  EXPECT_EQ(at(ramp, 2, 8, 1), 255);
}

}  // namespace
