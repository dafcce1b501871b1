// Visualisation records: one measurement that a producer on the audio side hands to
// the editor (the two levels of a meter, a text with a number, a spectrum, square scope
// images), with their stream form.
//
// Record frame: kind (u32), payload length (u32), payload. Every payload begins with
// the 24-byte common header {channel kind u32, group index u32, element index u32,
// time f64, export slot u32}, followed by the kind's fields:
//   0 meter     level f64, peak f64                                   (payload 40)
//   1 info      text (string), value u32                              (32 + text bytes)
//   2 plain     nothing                                               (24)
//   3 spectrum  n u32, n values f64, p1 f64, p2 u32, p3 u32, p4 f64, p5 u32  (56 + 8n)
//   4 scope     m u32, m cells u32, c u32, c channel sizes i32        (32 + 4m + 4c)
// The payload of "viz-data" is a block end time (f64), then sections {record count
// u32 (at least 1), source name (string), that many record frames}, then u32 0.
//
// Records come from the pooled allocator and carry a reference count and a list link
// for the collector and the export slots; they take no lock themselves.
#pragma once
#include <cstdint>

#include "Core/Memory/CArray.h"
#include "Core/Objects/CCheckedObject.h"
#include "Core/Text/CString.h"

namespace bvk {

class CError;
class CInputStream;
class COutputStream;
class CWriteSeqBuffer;

class CAudioVizData : public CCheckedObject {
 public:
  static constexpr uint32_t kindMeter = 0;
  static constexpr uint32_t kindInfo = 1;
  static constexpr uint32_t kindPlain = 2;
  static constexpr uint32_t kindSpectrum = 3;
  static constexpr uint32_t kindScope = 4;
  // Export slot of a record of the instance itself.
  static constexpr uint32_t ownSlot = 0xFFFFFFFF;
  // Channel groups: group indexes run from 0 to groupCount - 1.
  static constexpr uint32_t groupCount = 8;
  static constexpr uint32_t headerBytes = 24;
  // The most records one source section of "viz-data" may carry (the collector keeps
  // at most that many per source).
  static constexpr uint32_t maxSectionRecords = 1024;

  uint32_t kind;
  uint32_t channelKind = 0;
  uint32_t groupIndex = 0;
  uint32_t elementIndex = 0;
  double time = 0.0;
  uint32_t exportSlot = ownSlot;
  uint32_t refCount = 1;
  CAudioVizData* next = nullptr;

  // A plain record (a record of any kind without a class of its own).
  explicit CAudioVizData(uint32_t recordKind = kindPlain) : kind(recordKind) {}
  ~CAudioVizData() override = default;
  CAudioVizData(const CAudioVizData&) = delete;
  CAudioVizData& operator=(const CAudioVizData&) = delete;

  static void* operator new(size_t size);
  static void operator delete(void* p);

  // The payload: common header, then the kind's fields. Stops at the first error.
  [[nodiscard]] virtual CError* write(COutputStream& out) const;
  // Reads what write produced into this record. Group indexes from 8 on and counts
  // that cannot be stored or do not fit together are refused.
  [[nodiscard]] virtual CError* read(CInputStream& in);

  // An empty record of a kind that has a class (0, 1, 3, 4); null for any other kind.
  static CAudioVizData* create(uint32_t kind);
  // A deep copy (reference count 1, no next); a kind without a class gives a plain
  // record of kind 2 with the same header.
  static CAudioVizData* clone(const CAudioVizData* record);

  // Reads one record frame. On success `record` holds the new record (the one it held
  // before is deleted), or null when the frame's kind has no class (its payload is
  // passed over); on failure `record` is left as it was.
  [[nodiscard]] static CError* readRecord(CInputStream& in, CAudioVizData*& record);
  // Writes one record frame: the payload goes through the scratch stream first (to
  // learn its length), which is emptied afterwards.
  [[nodiscard]] static CError* writeFrame(COutputStream& out, const CAudioVizData& record, CWriteSeqBuffer& scratch);

  // One source section of "viz-data": the count, the source name, then the frames of
  // records[0 .. count-1] (count 1 .. maxSectionRecords).
  [[nodiscard]] static CError* writeSection(COutputStream& out, const CString& source, const CAudioVizData* const* records,
                              uint32_t count, CWriteSeqBuffer& scratch);
  // Reads a section's count and source name; a count of 0 is the end marker (no name
  // follows). Counts above maxSectionRecords are refused.
  [[nodiscard]] static CError* readSectionHeader(CInputStream& in, uint32_t& count, CString& source);

 protected:
  [[nodiscard]] CError* writeHeader(COutputStream& out) const;
  [[nodiscard]] CError* readHeader(CInputStream& in);
  void copyHeader(const CAudioVizData& from);
};

class CAudioVizDataMeter : public CAudioVizData {
 public:
  double level = 0.0;
  double peak = 0.0;

  CAudioVizDataMeter() : CAudioVizData(kindMeter) {}
  ~CAudioVizDataMeter() override = default;
  [[nodiscard]] CError* write(COutputStream& out) const override;
  [[nodiscard]] CError* read(CInputStream& in) override;
};

class CAudioVizDataInfo : public CAudioVizData {
 public:
  CString text;
  uint32_t value = 0;

  CAudioVizDataInfo() : CAudioVizData(kindInfo) {}
  ~CAudioVizDataInfo() override = default;
  [[nodiscard]] CError* write(COutputStream& out) const override;
  [[nodiscard]] CError* read(CInputStream& in) override;
};

class CAudioVizDataSpectrum : public CAudioVizData {
 public:
  static constexpr uint32_t maxValues = 65536;

  CArray<double, 64> values;  // 8 inside the record
  double param1 = 0.0;
  uint32_t param2 = 0;
  uint32_t param3 = 0;
  double param4 = 0.0;
  uint32_t param5 = 0;

  CAudioVizDataSpectrum() : CAudioVizData(kindSpectrum) {}
  ~CAudioVizDataSpectrum() override = default;
  [[nodiscard]] CError* write(COutputStream& out) const override;
  [[nodiscard]] CError* read(CInputStream& in) override;
};

// Square scope images: channel c owns a grid of size[c] x size[c] cells starting at
// the sum of the squares of the sizes before it.
class CAudioVizDataVScope : public CAudioVizData {
 public:
  static constexpr uint32_t maxCells = 1u << 22;
  static constexpr uint32_t maxChannels = 64;

  CArray<uint32_t, 64> cells;          // 16 inside the record
  CArray<int32_t, 64> sizes;           // 16
  CArray<uint32_t*, 64> channelCells;  // 8; derived by layoutChannels
  CArray<int32_t, 64> layoutSizes;     // 16; derived by layoutChannels

  CAudioVizDataVScope() : CAudioVizData(kindScope) {}
  ~CAudioVizDataVScope() override = default;
  [[nodiscard]] CError* write(COutputStream& out) const override;
  [[nodiscard]] CError* read(CInputStream& in) override;

  // Recomputes the channel pointers and the layout copy from the sizes. With
  // `reallocate` the cells are replaced by zeroed grids for the sizes (false, leaving
  // no cells, when they would exceed maxCells). A channel whose grid does not lie
  // within the cells gets a null pointer.
  bool layoutChannels(bool reallocate);
  // The cell count that the sizes call for (negative sizes count as their squares).
  int64_t cellsNeeded() const;
};

}  // namespace bvk
