// Helpers of the control tests: the text tests' fonts and button set, image sets made
// here and entered as image-set objects under "ui", and the off-screen renderer of
// the view tests.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "UI/Controls/CFrame.h"
#include "UI/Controls/Readouts/CCaption.h"
#include "UI/Layout/CViewArea.h"
#include "UI/Views/CViewColorTable.h"
#include "text/TextTestSupport.h"

namespace controlstest {

using bvk::CCaption;
using bvk::CFrame;
using bvk::CImageSet;
using bvk::CString;
using bvk::CView;
using viewtest::TreeNode;
using Attrs = std::vector<std::pair<std::string, std::string>>;

// The image-set object "<parent>.<name>" holding the set.
inline bvk::CImageSetObject* addImageSet(bvk::CObject* parent, const char* name, CImageSet* set) {
  bvk::CObject* o = nullptr;
  texttest::buildInto(parent, TreeNode{"imageset", name, {}, {}}, &o);
  auto* object = dynamic_cast<bvk::CImageSetObject*>(o);
  if (!object) {
    bvk::memDelete(set);
    return nullptr;
  }
  object->imageSet = set;
  return object;
}

// The frame pieces as boxes of distinct sizes (width x height): bottom and top edges
// 1 x 3, left and right edges 3 x 1, bottom-left 4 x 6, bottom-right 6 x 6, top-left
// 5 x 4, top-right 3 x 5, centre 4 x 4. So left 5, right 6, top 5 and bottom 6.
inline CImageSet* boxFrameSet() {
  CImageSet* set = bvk::memNew<CImageSet>();
  const int sizes[9][2] = {{1, 3}, {3, 1}, {3, 1}, {1, 3}, {4, 6}, {6, 6}, {5, 4}, {3, 5}, {4, 4}};
  for (int i = 0; i < 9; ++i) set->setImage(i, texttest::boxImage(sizes[i][0], sizes[i][1], 0, 0, 0.0));
  return set;
}

// A view tree with the text tests' fonts and buttons, and the renderer of a root view.
class ControlsTest : public texttest::TextTest {
 protected:
  std::unique_ptr<viewtest::OffscreenRenderer> renderer;

  // The root view "ui.main" with the children, and its renderer.
  void make(double width, double height, std::vector<TreeNode> children) {
    main = rootView("main", width, height, std::move(children));
    ASSERT_NE(main, nullptr);
    renderer = std::make_unique<viewtest::OffscreenRenderer>(main, window, windowData);
  }
  void scale(double s) {
    main->area->setScale(s, 1.0);
    renderer->frame();
  }
  // A view's draw layer relative to the root, as "x,y,w,h" (unclipped).
  std::string layerOf(CView* v, int32_t layer) const {
    if (layer < 0) return "none";
    const bvk::CIntRect& r = v->drawLayers[layer].unclipped;
    return std::to_string(r.x) + "," + std::to_string(r.y) + "," + std::to_string(r.width) + "," +
           std::to_string(r.height);
  }
};

// A caption of the test font at (x, y) in its parent, its size given by "width" and
// "height" (compact by default).
inline TreeNode captionNode(const char* name, int x, int y, const char* title, Attrs more = {},
                            const char* width = "compact", const char* height = "compact") {
  Attrs attrs = {{"placement", "overlay"},
                 {"alignment-h", "left"},
                 {"alignment-v", "top"},
                 {"outer-border", "L" + std::to_string(x) + " T" + std::to_string(y)},
                 {"width", width},
                 {"height", height},
                 {"font-name", "shared::font.test"},
                 {"title", title}};
  attrs.insert(attrs.end(), more.begin(), more.end());
  return TreeNode{"ui:caption", name, attrs, {}};
}

}  // namespace controlstest
