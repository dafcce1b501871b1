// Spotlights.
#include "UI/Controls/CSpotlightBase.h"

#include <cmath>

#include "Graphics/CColor.h"
#include "UI/Layout/CLayoutNetwork.h"
#include "UI/Views/CRenderTileGrid.h"
#include "UI/Views/CViewColorTable.h"
#include "UI/Views/CViewServices.h"

namespace bvk {

CError* CSpotlightBase::init() {
  if (CError* err = CView::init()) return BVK_NOTE(err, getFullName());
  brightness = findAttr("brightness") ? getAttrDouble("brightness") : 1.0;
  useWindowCenter = findAttr("use-window-size-center") ? getAttrBool("use-window-size-center") : true;
  const CString name(findAttr("color") ? getAttrString("color") : CString("SpotlightColor"));
  CViewPalette* palette = rootView && rootView->colorTable ? rootView->colorTable->palette : nullptr;
  lightColor = palette ? palette->getColor(name, 0.0) : nullptr;
  recompute = true;
  strength = -1.0;
  return nullptr;
}

CError* CSpotlightBase::handleViewAreaUpdate(const CRect& total, const CRect& clip) {
  if (CError* err = CView::handleViewAreaUpdate(total, clip)) return BVK_NOTE(err, getFullName());
  recompute = true;
  return nullptr;
}

double CSpotlightBase::lengthWorth(const CString& text, double reference, double scale) {
  const CString t = CString::trimmed(text);
  const int32_t n = t.length();
  bool ok = false;
  if (n > 0 && t.charAt(n - 1) == '%') {
    const double v = parseDouble(CString::trimmed(t.substring(0, n - 1)), &ok);
    return ok ? v * 0.01 * reference : 0.0;
  }
  const double v = parseDouble(t, &ok);
  return ok ? v * scale : 0.0;
}

void CSpotlightBase::buildTable(double* t, double s) {
  const double A = 11.768513091756, B = 0.7445819484211781, C = 5.82967906616499;
  for (int32_t i = 0; i < 100; ++i) {
    const double x = 0.07 * i;
    t[i] = s * (A - x) / (A + B * i + (x * x + C) * x * x);
  }
  t[100] = s * 0.0017196962734455372;
}

bool CSpotlightBase::prepareDraw() {
  if (recompute) {
    recompute = false;
    const CRect& own = lastTotal;
    const CRect rootRect = rootView ? rootView->lastTotal : own;
    const double scale = totalScale();
    auto attr = [&](const char* name, const char* fallback) {
      return findAttr(name) ? CString(getAttrString(name)) : CString(fallback);
    };
    centerX = lengthWorth(attr("center-x", "30%"), useWindowCenter ? rootRect.width : own.width, scale) +
              lengthWorth(attr("offset-x", "-75%"), own.x, scale);
    centerY = lengthWorth(attr("center-y", "20%"), useWindowCenter ? rootRect.height : own.height, scale) +
              lengthWorth(attr("offset-y", "-75%"), own.y, scale);
    radius = lengthWorth(attr("radius", "320"), own.width > own.height ? own.width : own.height, scale);
  }
  const double s = (lightColor ? lightColor->opacity : 1.0) * 32768.0 * brightness;
  if (CLayoutNetwork::differ(s, strength) || strength < 0.0) {
    strength = s;
    buildTable(table, s);
  }
  return true;
}

void CSpotlightBase::lightRow(uint8_t* row, int32_t n, double dx, double dy2, double k, const double* t,
                              uint32_t light) {
  const int32_t lr = static_cast<int32_t>(light & 0xFF);
  const int32_t lg = static_cast<int32_t>((light >> 8) & 0xFF);
  const int32_t lb = static_cast<int32_t>((light >> 16) & 0xFF);
  for (int32_t i = 0; i < n; ++i, dx += 1.0, row += 4) {
    const double d = k * (dx * dx + dy2);
    double a;
    if (d < 100.0) {
      const int32_t j = static_cast<int32_t>(d);
      a = t[j] + (t[j + 1] - t[j]) * (d - j);
    } else {
      a = t[100];
    }
    const int64_t alpha = static_cast<int64_t>(a);
    row[0] = static_cast<uint8_t>(row[0] + ((static_cast<int64_t>(lr - row[0]) * alpha) >> 15));
    row[1] = static_cast<uint8_t>(row[1] + ((static_cast<int64_t>(lg - row[1]) * alpha) >> 15));
    row[2] = static_cast<uint8_t>(row[2] + ((static_cast<int64_t>(lb - row[2]) * alpha) >> 15));
  }
}

void CSpotlightBase::draw(CDrawContext& context) {
  // A radius of 0 (or one that is no number) gives no falloff: nothing is drawn.
  if (!(radius > 0.0) || !std::isfinite(radius) || !context.target) return;
  const CIntRect& clip = context.clip;
  if (clip.width <= 0 || clip.height <= 0) return;
  const Pixel32 lightPixel = lightColor ? lightColor->entryOrWhite(255) : Pixel32{255, 255, 255, 255};
  const uint32_t light = static_cast<uint32_t>(lightPixel.r) | static_cast<uint32_t>(lightPixel.g) << 8 |
                         static_cast<uint32_t>(lightPixel.b) << 16;
  const double q = 1.5 / radius;
  const double k = q * q * 14.285714285714285;
  const double cx = lastTotal.x + centerX, cy = lastTotal.y + centerY;
  for (int32_t y = clip.y; y < clip.y + clip.height; ++y) {
    const double dy = context.origin.y + y - cy;
    lightRow(reinterpret_cast<uint8_t*>(context.target->pixelAt(clip.x, y)), clip.width,
             context.origin.x + clip.x - cx, dy * dy, k, table, light);
  }
}

}  // namespace bvk
