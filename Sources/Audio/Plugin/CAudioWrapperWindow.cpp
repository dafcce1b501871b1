// The plug-in wrapper's editor size (the window-size parameter in unscaled pixels,
// shown at the user's UI scale) and the oversampling mode handed to the graph.
#include <cmath>

#include "Audio/Blocks/CAudioEnv.h"
#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamInfo.h"
#include "Audio/Params/CAudioParamRecord.h"
#include "Audio/Plugin/CAudioWrapper.h"
#include "Core/Objects/CObject.h"
#include "Core/System/CAppData.h"

namespace bvk {

namespace {

int32_t roundToInt(double v) { return static_cast<int32_t>(CAudioWrapper::roundHalfAway(v)); }

// Element e of group 0; an element the group lacks comes from the defaults (element 1
// from default 1 when there are two, else from default 0).
double sizeElement(const CAudioParam* p, int32_t e) {
  if (p->values.getElementCount(0) > e) return p->values.readValue(0, e, 0);
  const int32_t defaults = p->defaults.getElementCount(0);
  if (defaults > e) return p->defaults.readValue(0, e, 0);
  if (defaults > 0) return p->defaults.readValue(0, 0, 0);
  return p->values.readValue(0, e, 0);
}

}  // namespace

double CAudioWrapper::getUIScale() {
  CString text;
  getAppDataString(text, appDataLocal, CString("ui-scale"), CString("1.0"));
  bool ok = false;
  const double scale = parseDouble(text, &ok);
  // A scale that is no positive finite number would give an editor of no size.
  if (!ok || !std::isfinite(scale) || scale <= 0.0) return 1.0;
  return scale;
}

bool CAudioWrapper::scaledWindowSize(int32_t& width, int32_t& height) { return windowSizeAt(uiScale, width, height); }

bool CAudioWrapper::windowSizeAt(double scale, int32_t& width, int32_t& height) {
  double w = 400.0, h = 300.0;
  bool defined = false;
  if (windowSizeParam) {
    CParamLock section(windowSizeParam, nullptr);
    if (windowSizeParam->info) {
      defined = true;
      w = sizeElement(windowSizeParam, 0);
      h = sizeElement(windowSizeParam, 1);
    }
  }
  width = roundToInt(w * scale);
  height = roundToInt(h * scale);
  int32_t minWidth = 0, minHeight = 0;
  if (minWindowSizeAt(scale, minWidth, minHeight)) {
    if (minWidth > width) width = minWidth;
    if (minHeight > height) height = minHeight;
  }
  return defined;
}

void CAudioWrapper::updateWindowSize() {
  uiScale = getUIScale();
  scaledWindowSize(windowWidth, windowHeight);
}

bool CAudioWrapper::onWindowSizeParamChanged() {
  if (!useWindowResizing) return false;
  int32_t width = 0, height = 0;
  if (!scaledWindowSize(width, height)) return false;
  if (width == windowWidth && height == windowHeight) return true;
  windowWidth = width;
  windowHeight = height;
  return started.load() ? requestWindowResize(width, height) : true;
}

bool CAudioWrapper::getMinWindowSize(int32_t& width, int32_t& height) { return minWindowSizeAt(uiScale, width, height); }

bool CAudioWrapper::minWindowSizeAt(double scale, int32_t& width, int32_t& height) {
  if (!project) return false;
  const int32_t w = project->getAttrInt("min-window-width");
  const int32_t h = project->getAttrInt("min-window-height");
  if (w < 1 || h < 1) return false;
  width = roundToInt(w * scale);
  height = roundToInt(h * scale);
  return true;
}

void CAudioWrapper::setWindowSize(int32_t width, int32_t height) {
  if (!useWindowResizing || !windowSizeParam) return;
  CParamLock section(windowSizeParam, nullptr);
  if (!windowSizeParam->info || windowSizeParam->info->dataType != 0) return;
  CAudioParamRecordValues rv(false);
  rv.addValue(static_cast<double>(roundToInt(width / uiScale)));
  rv.addValue(static_cast<double>(roundToInt(height / uiScale)));
  const CAudioParamChange record = makeParamRecord(0, 0, 2, false, this, *windowSizeParam->info, &rv);
  windowSizeParam->applyChange(record, &section, CParamUpdateContext());
}

void CAudioWrapper::updateOversamplingMode(bool offlineFlag) {
  int32_t value = 0;
  if (offlineFlag) {
    CString text;
    getAppDataString(text, appDataGroup, CString("oversampling-level"), CString("1"));
    int32_t level = CString::toInt(text, 1);
    const double rate = getSampleRate();
    if (rate < 72000.0)
      ++level;
    else if (rate >= 144000.0)
      --level;
    level = level < 0 ? 0 : (level > 3 ? 3 : level);
    getAppDataString(text, appDataLocal, CString("force-auto-oversampling"), CString("0"));
    value = CString::toBool(text, false) ? -level : level;
  } else {
    value = rtOversamplingMode - 1;
  }
  if (value == hostOversamplingMode) return;
  hostOversamplingMode = value;
  writeHostFact(factOversampling, static_cast<double>(value), isEngineProcessing());
}

}  // namespace bvk
