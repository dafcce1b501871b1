// Colour data records of the palette colours: computing, storing and reading the tables.
#include "UI/Styles/CDynamicColorData.h"

#include <cmath>
#include <cstdio>

#include "Core/Streams/CStream.h"
#include "Core/System/CError.h"
#include "Core/Text/CString.h"
#include "Graphics/CColor.h"
#include "Platform/CMemPool.h"

namespace bvk {

namespace dynamicColorImpl {

inline bool sameValue(double a, double b) { return (std::fabs(a) + std::fabs(b)) * 2.2204461e-16 >= std::fabs(a - b); }

inline double roundHalfAway(double x) { return x >= 0.0 ? std::floor(x + 0.5) : -std::floor(0.5 - x); }

inline void channels(uint32_t tone, double out[3]) {
  out[0] = static_cast<double>(tone >> 16 & 255);
  out[1] = static_cast<double>(tone >> 8 & 255);
  out[2] = static_cast<double>(tone & 255);
}

}  // namespace dynamicColorImpl

void* CDynamicColorData::operator new(size_t size) noexcept { return memAlloc(size); }
void CDynamicColorData::operator delete(void* block) noexcept {
  if (block) memFree(block);
}

void CDynamicColorData::fillPlaceholder(CColor& color) { color.fillTable(Pixel32{64, 64, 64, 255}); }

CColor* CDynamicColorData::newEntry() {
  CColor* c = memNew<CColor>();
  if (c) fillPlaceholder(*c);
  return c;
}

CDynamicColorData::CDynamicColorData(int32_t gradientSize, bool hoverable) {
  resizeEntries(gradientSize > 0 ? gradientSize : 0);
  if (hoverable) hover = newEntry();
}

CDynamicColorData::~CDynamicColorData() {
  for (int32_t i = entries.count - 1; i >= 0; --i) memDelete(entries[i]);
  entries.clear();
  memDelete(hover);
}

bool CDynamicColorData::resizeEntries(int32_t n) {
  while (entries.count > n) {
    memDelete(entries.last());
    entries.removeAt(entries.count - 1);
  }
  if (!entries.reserve(n)) return false;
  while (entries.count < n) {
    CColor* c = newEntry();
    if (!c) return false;
    entries.append(c);
  }
  return true;
}

bool CDynamicColorData::compute(uint32_t newTone, uint32_t newTone2, uint32_t newTone3, double newBrightness,
                                double newContrast, double newOpacity, double newHoverBrightness) {
  using namespace dynamicColorImpl;
  if (sameValue(brightness, newBrightness) && sameValue(contrast, newContrast) &&
      sameValue(hoverBrightness, newHoverBrightness) && sameValue(opacity, newOpacity) && tone == newTone &&
      tone2 == newTone2 && tone3 == newTone3)
    return false;
  brightness = newBrightness;
  contrast = newContrast;
  hoverBrightness = newHoverBrightness;
  opacity = newOpacity;
  tone = newTone;
  tone2 = newTone2;
  tone3 = newTone3;

  // A tone of none is white, as a base tone and as a gradient end.
  double c1[3], c2[3], c3[3];
  channels(tone, c1);
  channels(tone2, c2);
  channels(tone3, c3);
  auto put = [&](CColor* color, const double rgb[3], double lightness) {
    color->setColor(static_cast<int32_t>(roundHalfAway(rgb[0])), static_cast<int32_t>(roundHalfAway(rgb[1])),
                    static_cast<int32_t>(roundHalfAway(rgb[2])), contrast, opacity, lightness);
  };
  const int32_t n = entries.count;
  if (n == 1) {
    put(entries[0], c1, brightness);
  } else if (n >= 2) {
    const double step = 1.0 / (n - 1);
    for (int32_t i = 0; i < n; ++i) {
      const double t = i * step;
      double mix[3];
      for (int k = 0; k < 3; ++k) {
        if (tone3 == noTone)
          mix[k] = c1[k] + (c2[k] - c1[k]) * t;
        else if (t < 0.5)
          mix[k] = c1[k] + (c2[k] - c1[k]) * (2.0 * t);
        else
          mix[k] = c2[k] + (c3[k] - c2[k]) * (2.0 * (t - 0.5));
      }
      put(entries[i], mix, brightness);
    }
  }
  if (hover) put(hover, c1, brightness + hoverBrightness);
  return true;
}

CColor* CDynamicColorData::entryAt(double position) const {
  const int32_t n = entries.count;
  if (n == 0) return nullptr;
  const double index = dynamicColorImpl::roundHalfAway((n - 1) * position);
  if (!(index >= 0.0) || index >= n) return entries[0];
  return entries[static_cast<int32_t>(index)];
}

CError* CDynamicColorData::read(CInputStream& stream) {
  double values[4];
  for (double& v : values)
    if (CError* err = stream.readDouble(v)) return BVK_PASS(err);
  uint32_t tones[3];
  for (uint32_t& t : tones)
    if (CError* err = stream.readUInt32(t)) return BVK_PASS(err);
  uint32_t count = 0;
  if (CError* err = stream.readUInt32(count)) return BVK_PASS(err);
  uint64_t remaining = 0;
  const bool known = stream.getRemaining(remaining);
  if (count < 1 || count > maxStoredEntries || (known && static_cast<uint64_t>(count) * storedColorSize > remaining))
    return BVK_ERR(nullptr, "@bvkstr_CDynamicColorData_read_BadEntryCount Invalid colour entry count %1.",
                   CString::fromInt64(count, 0, 10));
  brightness = values[0];
  contrast = values[1];
  hoverBrightness = values[2];
  opacity = values[3];
  tone = tones[0];
  tone2 = tones[1];
  tone3 = tones[2];
  if (!resizeEntries(static_cast<int32_t>(count)))
    return BVK_ERR(nullptr, "@bvkstr_CDynamicColorData_read_NoMemory Out of memory.");
  for (int32_t i = 0; i < entries.count; ++i)
    if (CError* err = entries[i]->read(stream)) return BVK_PASS(err);
  uint8_t hasHover = 0;
  if (CError* err = stream.readUInt8(hasHover)) return BVK_PASS(err);
  if (hasHover > 1)
    return BVK_ERR(nullptr, "@bvkstr_CDynamicColorData_read_BadHoverFlag Invalid hover flag %1.",
                   CString::fromInt(hasHover, 0, 10));
  if (!hasHover) {
    memDelete(hover);
    hover = nullptr;
    return nullptr;
  }
  if (!hover && !(hover = newEntry()))
    return BVK_ERR(nullptr, "@bvkstr_CDynamicColorData_read_NoMemory Out of memory.");
  if (CError* err = hover->read(stream)) return BVK_PASS(err);
  return nullptr;
}

CError* CDynamicColorData::write(COutputStream& stream) const {
  for (double v : {brightness, contrast, hoverBrightness, opacity})
    if (CError* err = stream.writeDouble(v)) return BVK_PASS(err);
  for (uint32_t t : {tone, tone2, tone3})
    if (CError* err = stream.writeUInt32(t)) return BVK_PASS(err);
  if (CError* err = stream.writeUInt32(static_cast<uint32_t>(entries.count))) return BVK_PASS(err);
  for (int32_t i = 0; i < entries.count; ++i)
    if (CError* err = entries[i]->write(stream)) return BVK_PASS(err);
  if (CError* err = stream.writeUInt8(hover ? 1 : 0)) return BVK_PASS(err);
  if (hover)
    if (CError* err = hover->write(stream)) return BVK_PASS(err);
  return nullptr;
}

int32_t parseHexColor(const CString& text) { return CString::toInt(CString("$") + text, -1); }

CString formatHexColor(uint32_t value) {
  if (value == CDynamicColorData::noTone) return CString();
  char text[8];
  std::snprintf(text, sizeof text, "%02x%02x%02x", value >> 16 & 255u, value >> 8 & 255u, value & 255u);
  return CString(text);
}

}  // namespace bvk
