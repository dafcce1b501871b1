// The level meter ("ui:level-meter"): draws what its level-meter base collects as one
// bar per channel (or band of a multiband meter), each a row of lamps or, with
// "is-flat", a strip of one-pixel lamps. Lamp colours blend three zone colours (slots
// "Zone1", "Zone2", "Zone3") at the thresholds "zone-yellow" and "zone-red" inside the
// range of the "min-max" object; "is-peak-shown" adds a peak lamp ("Peak", "PeakRed"
// from the red zone on), a threshold bridge a threshold line ("Threshold") per bar,
// "is-density-mode" a display of where the levels have recently been (fading with the
// "ui-param-peaktime" parameter), "is-zerobase" bars that grow from 0 dB. Linked rulers:
// "ruler-scale" along the bars (with "is-update-ruler-scale" the meter sets its ends),
// "ruler-channels" and "ruler-corr-freqs" across them. With thresholds, mouse gestures
// go to the knob at "target-knob" + ".knob-base".
//
// Drawing: after each layout the meter renders a grey lamp image and, per bar width, a
// bar image with every lamp lit in its zone colour; each frame's display list shows
// runs of lamps as windows onto the bar image at an intensity (0.1 + 0.9 t of the
// opacity), plus the peak lamp and the threshold line.
//
// Events, parameters and listener callbacks on the main thread; prepareDraw (which
// rebuilds stale layout, images and colours) and draw on the render threads.
#pragma once
#include <cstdint>

#include "Core/Memory/CArray.h"
#include "Core/Objects/CTarget.h"
#include "Graphics/CColor.h"
#include "Graphics/CImageLayer.h"
#include "UI/Meters/CLevelMeterBase.h"

namespace bvk {

class CKnob;
class CMinMax;
class CRuler;

class CLevelMeter : public CLevelMeterBase {
 public:
  struct CMeterItem {
    double opacity = 0.0;
    CRect rect;
    int32_t x = 0, y = 0;
    CImageLayer* image = nullptr;
    const CColor* colour = nullptr;
    CLayerBlit* request = nullptr;
    uint8_t hasOwnLayer = 0;
  };
  struct CRgb {
    double r = 1.0, g = 1.0, b = 1.0;
  };
  // The mapping of values to pixels along the bars: the scale ruler's, or, without
  // one, the meter's own range between the ends the layout gives.
  struct CScale {
    double start = 0.0, end = 0.0;
    double minimum = 0.0, maximum = 0.0;
    bool logarithmic = false;
    double power = 1.0;
    double valueToPosition(bool reversed, bool absolute, double value) const;
  };
  // Lamps a level lights: a..b, the end lamps with their partial weights.
  struct CLampRun {
    int32_t a = 0, b = 0;
    double fa = 0.0, fb = 0.0;
  };
  using CDensity = CArray<double>;

  CArray<double> deltaTimes;
  CArray<double> lastTimes;
  CArray<double> previousLevels;
  CArray<CDensity*> densities;  // owned
  CArray<CMeterItem> items;
  CArray<int32_t> itemLayers;
  uint8_t isForward = 0;
  uint8_t isDensityMode = 0;
  uint8_t dragMovedLeft = 0, dragMovedRight = 0;
  uint8_t isFlat = 0;
  uint8_t isHalfLampMargin = 0;
  uint8_t isMinimal = 0;
  uint8_t hasRange = 0;
  uint8_t isMirroredZones = 0;
  uint8_t isPeakShown = 0;
  uint8_t isUpdateRulerScale = 0;
  uint8_t isVertical = 0;
  int32_t zeroLampOffset = 0;
  CImageLayer lampImages[2];
  CArray<int32_t> barExtras;
  CImageLayer barImages[2];
  uint32_t lampWidth = 0, lampHeight = 0;
  double colorsTime = 0.0;
  CTarget<CMinMax*> minMax;
  double rangeMin = 0.0;
  double rangeSpan = -1.0;
  double zeroPos = 0.0;
  double redPos = 0.0, yellowPos = 0.0;
  int32_t lampCount = 1;
  double peakTime = 1.0;
  int32_t partialLamp = 0;
  // The rulers (CRuler) are views; their class is checked where they are used.
  CTarget<CView*> channelRuler;
  CTarget<CView*> corrFreqsRuler;
  double rulerLabelSize = 0.0;
  CTarget<CView*> scaleRuler;
  CColor lampColor;
  CUIParam* peakTimeParam = nullptr;
  CUIParam* zoneRedParam = nullptr;
  CUIParam* zoneYellowParam = nullptr;
  CArray<CRgb> zoneColors;
  double zoneRed = 0.0, zoneYellow = 0.0;
  // The meter's own scale (ends from the layout, range from the min-max object), used
  // while no scale ruler resolves.
  CScale ownScale;
  CColor plainColor;  // tints nothing: the bar images carry their colours

  CLevelMeter();
  ~CLevelMeter() override;

  [[nodiscard]] CError* init() override;
  [[nodiscard]] CError* initChilds() override;

  // ---- parameters and owner operations ---------------------------------------------------
  void performRegisterUIParam(CUIParam* param) override;
  [[nodiscard]] CError* onUIParamChanged(CUIParam* param, int32_t firstElement, int32_t elementCount) override;
  [[nodiscard]] CError* onLevelsUpdated() override;
  void onBandLevelChanged(int32_t listenerIndex, int32_t band, double time) override;
  void onChannelLevelChanged(int32_t listenerIndex, int32_t channel, double time) override;
  [[nodiscard]] virtual CError* attrIsDensityMode(CAttrValue& value);
  [[nodiscard]] virtual CError* attrIsFlat(CAttrValue& value);
  [[nodiscard]] virtual CError* onMinMaxUpdate();
  [[nodiscard]] virtual CError* onShowRulerChannels(CAttrMap& params);
  void readMinMax();
  // Range position of a value (1 - p inverted; -0.0001 without range).
  double rangePos(double v) const;

  // ---- layout (CLevelMeterLayout.cpp) -----------------------------------------------------
  [[nodiscard]] CError* handleViewAreaUpdate(const CRect& total, const CRect& clip) override { return onAreaUpdated(total, clip); }
  [[nodiscard]] virtual CError* onAreaUpdated(const CRect& total, const CRect& clip);
  [[nodiscard]] CError* updateLayout();
  [[nodiscard]] CError* updateLamps();
  int32_t layoutBars(double across);
  [[nodiscard]] CError* updateRulers();
  CIntPoint getBarOrigin(int32_t bar, int32_t lamp) const;
  int32_t barCount() const;
  double axisLength() const;
  double acrossLength() const;
  // Lamp size along the axis and bar pitch across it.
  int32_t lampAlong() const { return static_cast<int32_t>(isVertical ? lampHeight : lampWidth); }
  int32_t lampAcross() const { return static_cast<int32_t>(isVertical ? lampWidth : lampHeight); }
  int32_t barExtraSum(int32_t bar) const;
  int32_t barExtra(int32_t bar) const { return bar >= 0 && bar < barExtras.count ? barExtras[bar] : 0; }
  // The scale in force: the scale ruler's when it resolves, else the meter's own.
  CScale activeScale();

  // ---- images (CLevelMeterLayout.cpp) -----------------------------------------------------
  [[nodiscard]] CError* renderLampImage(int32_t barWidth, int32_t size, int32_t variant);
  // The grey pixels of a lamp image of W x H (false when there are none).
  bool lampPixels(int32_t W, int32_t H, CArray<Pixel32>& pixels) const;
  [[nodiscard]] CError* updateZoneColors();
  [[nodiscard]] CError* renderBarImage(int32_t variant);
  // The zone colour of a slot as RGB 0..1 (white without a palette).
  CRgb zoneColor(int32_t slot);

  // ---- drawing (CLevelMeterDraw.cpp) -------------------------------------------------------
  bool prepareDraw() override;
  void draw(CDrawContext& context) override;
  void buildDisplayList();
  // Builds the display list again for the levels now; true when it differs from the
  // one built before (or cannot be compared: a layout or the density display pending).
  bool displayListChanged();
  void addBar(int32_t bar, bool hasData, int32_t source, double level);
  void addLevelBar(int32_t bar, double level);
  CLampRun levelToLamps(double level, double base);
  void addSegment(int32_t bar, int32_t first, int32_t last, double intensity);
  void addPeakMarker(int32_t bar, double peak);
  void addThresholdMarker(int32_t bar);

  // ---- density (CLevelMeterDraw.cpp) -------------------------------------------------------
  void accumulateDensity(int32_t index, bool hasData, double level);
  void updateDensityTime(int32_t index, double time);
  void resetDensity();
  void addDensityRuns(int32_t bar, int32_t source);

  // ---- mouse forwarding -------------------------------------------------------------------
  CKnob* getTargetKnob();
  void moveCursorToThreshold();
  [[nodiscard]] CError* onMouseEnter(CAttrMap& params) override;
  [[nodiscard]] CError* onMouseExit(CAttrMap& params) override;
  [[nodiscard]] CError* onMouseMove(CAttrMap& params) override;
  [[nodiscard]] CError* onMousePress(CAttrMap& params) override;
  [[nodiscard]] CError* onMousePressR(CAttrMap& params) override;
  [[nodiscard]] CError* onMouseRelease(CAttrMap& params) override;
  [[nodiscard]] CError* onMouseReleaseR(CAttrMap& params) override;
  [[nodiscard]] CError* onMouseWheel(CAttrMap& params) override;
  [[nodiscard]] CError* onMouseXButtonRelease(CAttrMap& params) override;

  BVK_ATTR_HANDLER(CLevelMeter, attrIsDensityMode)
  BVK_ATTR_HANDLER(CLevelMeter, attrIsFlat)
  static void regAttrs(CObjectClassInfo& info);

 private:
  void clearListenerValues();
};

}  // namespace bvk
