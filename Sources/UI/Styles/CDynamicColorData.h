// The colour tables of one named palette colour: a gradient of one or more 256-entry
// colour tables (CColor) and an optional hover table, with the seven values they were
// computed from. The palette owns one record per colour name and keeps them in its
// cache between runs, so that a colour whose values did not change starts from the
// stored tables instead of computing them again.
//
// A new record's tables are filled at once with opaque dark grey (64, 64, 64): a colour
// that is never computed still draws, and nothing is filled later while views draw.
//
// Stored form (little-endian, packed):
//   f64 brightness, f64 contrast, f64 hover brightness, f64 opacity,
//   u32 tone, u32 tone 2, u32 tone 3, u32 n (entry count, 1 to 256),
//   n x stored CColor (f64 opacity, then 256 red, 256 green and 256 blue bytes),
//   u8 has-hover (0 or 1), then the hover table as a stored CColor when it is 1.
//
// Tones are 0x00RRGGBB; 0xFFFFFFFF means none (white when used).
//
// Computed on the main thread, in place; the render threads read the tables only while
// the main thread renders a frame with them, never while it computes.
#pragma once
#include <cstdint>

#include "Core/Memory/CArray.h"

namespace bvk {

class CColor;
class CError;
class CInputStream;
class COutputStream;
class CString;

class CDynamicColorData {
 public:
  static constexpr uint32_t noTone = 0xFFFFFFFFu;
  // Entry counts a stored record may hold.
  static constexpr uint32_t maxStoredEntries = 256;
  // Bytes of one stored CColor.
  static constexpr uint32_t storedColorSize = 8 + 3 * 256;

  double brightness = -1.0;
  double contrast = -1.0;
  double hoverBrightness = 0.0;
  double opacity = -1.0;
  uint32_t tone = noTone;
  uint32_t tone2 = noTone;
  uint32_t tone3 = noTone;
  CArray<CColor*> entries;  // owned, never null; the gradient, entry 0 first
  CColor* hover = nullptr;  // owned, or null

  // gradientSize entries (none for 0 or less) and a hover table when hoverable, every
  // table filled with the dark grey.
  CDynamicColorData(int32_t gradientSize, bool hoverable);
  ~CDynamicColorData();
  CDynamicColorData(const CDynamicColorData&) = delete;
  CDynamicColorData& operator=(const CDynamicColorData&) = delete;

  static void* operator new(size_t size) noexcept;
  static void operator delete(void* block) noexcept;

  int32_t entryCount() const { return entries.count; }
  bool hasHover() const { return hover != nullptr; }

  // Recomputes every table when any of the seven values differs from the stored one
  // (doubles compared with the relative tolerance 2.2204461e-16); true when it did.
  // Entry i of a gradient of n mixes the tones at t = i / (n - 1): tone to tone 2, or
  // with a tone 3 tone to tone 2 over the first half and tone 2 to tone 3 over the
  // second. The hover table is made from the first tone alone, with the brightness
  // raised by the hover brightness.
  bool compute(uint32_t newTone, uint32_t newTone2, uint32_t newTone3, double newBrightness, double newContrast,
               double newOpacity, double newHoverBrightness);

  // The entry for a gradient position 0..1: index (n - 1) x position rounded half
  // away from zero; an index outside the gradient (or a position that is not a
  // number) gives entry 0. Null only for a record without entries.
  CColor* entryAt(double position) const;

  // The stored form. A count of 0 or above 256, or more entries than the bytes left
  // in the stream hold, and a has-hover byte other than 0 and 1 are refused. The entry
  // count and the hover table follow the stream; a failed read leaves a record that
  // is still whole (every entry a table), partly filled.
  [[nodiscard]] CError* read(CInputStream& stream);
  [[nodiscard]] CError* write(COutputStream& stream) const;

  // Sets the table to the dark grey every new record starts with.
  static void fillPlaceholder(CColor& color);

 private:
  CColor* newEntry();
  bool resizeEntries(int32_t n);
};

// Six hexadecimal digits (red first) as 0x00RRGGBB: the text is read as "$" + text by
// the framework's integer reader; an empty or malformed text gives -1 (0xFFFFFFFF).
int32_t parseHexColor(const CString& text);
// "%02x%02x%02x" of the red, green and blue bytes; empty for 0xFFFFFFFF.
CString formatHexColor(uint32_t value);

}  // namespace bvk
