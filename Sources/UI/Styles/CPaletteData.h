// The two byte forms of the palette, apart from the palette object:
//
// Palette cache (settings item "ui-palette-cache", local store, type "adat"):
//   u32 version 2, u32 count, count x {string name, stored CDynamicColorData},
//   records in ascending name order.
// Scheme blob (the data value of the palette parameter, and the local settings item
// "uicolor-palette"):
//   u32 version 1, then records {string name, f64 brightness, f64 contrast,
//   f64 opacity, u32 tone, u32 tone 2, u32 tone 3} in ascending name order, ended by
//   the empty name (u32 0).
// Strings are the framework's stream strings (u32 byte length, UTF-8 bytes);
// everything is little-endian and packed.
#pragma once
#include <cstdint>

#include "Core/Memory/CArray.h"
#include "Core/Memory/CPoolMap.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Text/CString.h"

namespace bvk {

class CDynamicColorData;
class CError;
class COutputStream;

using CColorDataTable = CPoolStringMap<CDynamicColorData*>;

struct CPaletteCache {
  static constexpr uint32_t version = 2;

  // Reads cache bytes into a table of new records (a name given twice keeps its last
  // record). A cache of another version (or fewer than four bytes) reads nothing and
  // sets versionMatched to false. On an error the table keeps the records read before
  // it; the caller decides what to do with them.
  [[nodiscard]] static CError* read(const CByteArray& bytes, CColorDataTable& out, bool& versionMatched);
  // Writes the version, the count and every record in name order. Write errors are
  // logged and writing goes on (a damaged item is refused when it is read).
  static void write(COutputStream& stream, const CColorDataTable& table);
  // Frees every record of a table and empties it.
  static void clear(CColorDataTable& table);
};

struct CPaletteSchemeRecord {
  CString name;
  double brightness = 0.0;
  double contrast = 0.0;
  double opacity = 0.0;
  uint32_t tone = 0xFFFFFFFFu;
  uint32_t tone2 = 0xFFFFFFFFu;
  uint32_t tone3 = 0xFFFFFFFFu;

  [[nodiscard]] CError* write(COutputStream& stream) const;
};

// Reads a scheme blob record by record. The bytes must outlive the reader.
class CPaletteSchemeReader {
 public:
  static constexpr uint32_t version = 1;

  explicit CPaletteSchemeReader(const CByteArray& bytes);

  [[nodiscard]] CError* readVersion(uint32_t& out);
  // The next record; end is set (and the record untouched) at the empty name.
  [[nodiscard]] CError* next(CPaletteSchemeRecord& record, bool& end);

 private:
  CMemoryReader m_reader;
};

}  // namespace bvk
