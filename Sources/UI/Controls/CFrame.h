// The framed panel ("ui:frame-base", and "ui:shadow" for drop shadows): a view that
// draws a frame cut from its image set into nine pieces, tiling the edges instead of
// stretching them, can leave a gap in its top edge for a caption, and without borders
// fills its rectangle with the flat colour of its image set. Base of the buttons and of
// the window-drag frames.
//
// Images, counted from the start of the view's current image-set range:
//   0 bottom edge, 1 left edge, 2 right edge, 3 top edge (both halves of a split top),
//   4 bottom-left, 5 bottom-right (its first layer also gives the flat fill colour),
//   6 top-left, 7 top-right, 8 centre texture.
//
// Attributes (read once by init): "has-borders" (default true), "has-center" (true),
// "has-corners-only", "is-fixed-frame" (lay the frame on the visible part of the view),
// "is-ignore-color-opacity", "is-textured-background" (the tiled centre image instead
// of the flat fill), "textured-background-offset-x" (design units, shifts the images of
// the centre column), "second-layer-color" (palette colour of image layers of kind 1)
// and "path-caption" (a view whose non-empty "title" opens a gap of the caption's width
// plus 5 x scale on each side, centred in the top edge; the frame follows its
// "title-changed").
//
// The pieces are laid out lazily (on the first preparation after an area update or a
// caption change); corners that do not fit shrink by half the excess each, so that
// they meet. A frame without borders whose flat fill is opaque (opacity above 0.99)
// covers what lies beneath it; a bordered one never does (its corners may be partly
// transparent).
//
// Attributes, events and area updates on the main thread; prepareDraw (with the
// layout) on the main thread while a frame is prepared, draw on the render threads.
#pragma once

#include "Core/Objects/CTarget.h"
#include "UI/Views/CView.h"

namespace bvk {

class CFrame : public CView {
 public:
  static constexpr int32_t columns = 4;  // left, centre, right, and the right half of a split top
  static constexpr int32_t rows = 3;     // top, middle, bottom

  struct CPiece {
    int32_t layer = -1;  // secondary draw layer, -1 without borders
    CImageDrawItem item;
    CIntPoint position;  // window pixels
    CRect rect;          // view-relative, empty when the piece is not there
  };

  CPiece pieces[columns][rows];
  CColor* fillColor = nullptr;
  uint32_t fillIndex = 0;
  bool valid = false;
  bool needsLayout = true;
  bool opaque = false;
  bool hasBorders = true, hasCenter = true, cornersOnly = false, fixedFrame = false, ignoreColorOpacity = false,
       texturedBackground = false;
  int32_t textureOffsetX = 0;
  CTarget<CView*> captionView;  // "path-caption"

  CFrame() = default;
  ~CFrame() override = default;

  [[nodiscard]] CError* init() override;
  [[nodiscard]] CError* handleViewAreaUpdate(const CRect& total, const CRect& clip) override;
  bool prepareDraw() override;
  void draw(CDrawContext& context) override;
  double getCoverOpacity(const CDrawContext& context, const CIntRect& rect) override;

  // "caption-changed": lay out again and redraw.
  [[nodiscard]] virtual CError* onCaptionChanged();
  // The piece rectangles and the valid flag.
  virtual void layoutFrame();
  // The image positions of the drawn pieces.
  virtual void updateImageCoords();

  // The image index of a piece, and whether the piece is drawn.
  static int32_t pieceImage(int32_t column, int32_t row);
  bool isDrawn(int32_t column, int32_t row) const;

  static void regAttrs(CObjectClassInfo& info);

 private:
  void takeFill();
};

}  // namespace bvk
