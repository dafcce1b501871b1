// The scale record of a window (kept in the area of its root view): the pixel ratio
// (device pixels per point), the total scale (visual scale x pixel ratio: from the
// description's units to device pixels) and their inverses, with the rules by which
// the window renderer computes it.
#pragma once

namespace bvk {

struct CWindowScale {
  double pixelRatio = 1.0;
  double invPixelRatio = 1.0;
  double totalScale = 1.0;
  double invTotalScale = 1.0;

  // The visual scale: the root object's "VisualScale", unless it is zero (or not a
  // number), when the wrapper's "ui-scale" setting is taken.
  static double visualScale(double visualScaleAttr, double uiScale);
  // The backing ratio: 1.0 for the initial computation or without a content view;
  // else the backing scale factor of the content's window when it is above 0.01, and
  // 1.0 when it is not.
  static double backingRatio(bool initial, bool hasContentView, double backingFactor);

  // Pixel ratio := 2.0 in retina mode, else the backing ratio; total scale := visual
  // scale x pixel ratio. Unless initial, a record whose pixel ratio and total scale
  // both stay equal is left alone. Returns whether the record was written.
  bool update(double visualScale, double backingRatio, bool retinaMode, bool initial);
};

}  // namespace bvk
