#include "Audio/Meters/CAudioVizData.h"

#include <cstring>

#include "Core/Streams/CStream.h"
#include "Core/Streams/CWriteSeqBuffer.h"
#include "Core/System/CError.h"
#include "Platform/CMemPool.h"

namespace bvk {

namespace {

// Whether the stream, when it knows its size, still holds count items of itemBytes.
bool vizFitsInStream(CInputStream& in, uint64_t count, uint64_t itemBytes) {
  uint64_t remaining = 0;
  return !in.getRemaining(remaining) || count * itemBytes <= remaining;
}

}  // namespace

// --- CAudioVizData -------------------------------------------------------------

void* CAudioVizData::operator new(size_t size) { return memAlloc(size); }
void CAudioVizData::operator delete(void* p) { memFree(p); }

CError* CAudioVizData::writeHeader(COutputStream& out) const {
  CError* err = out.writeUInt32(channelKind);
  if (!err) err = out.writeUInt32(groupIndex);
  if (!err) err = out.writeUInt32(elementIndex);
  if (!err) err = out.writeDouble(time);
  if (!err) err = out.writeUInt32(exportSlot);
  return err ? BVK_PASS(err) : nullptr;
}

CError* CAudioVizData::readHeader(CInputStream& in) {
  uint32_t group = 0;
  CError* err = in.readUInt32(channelKind);
  if (!err) err = in.readUInt32(group);
  if (!err) err = in.readUInt32(elementIndex);
  if (!err) err = in.readDouble(time);
  if (!err) err = in.readUInt32(exportSlot);
  if (err) return BVK_PASS(err);
  if (group >= groupCount)
    return BVK_ERR(nullptr,
                   "@bvkstr_CAudioVizData_read_GroupIndex Visualisation record of group %1: groups run from 0 to 7.",
                   decimalText(group));
  groupIndex = group;
  return nullptr;
}

void CAudioVizData::copyHeader(const CAudioVizData& from) {
  channelKind = from.channelKind;
  groupIndex = from.groupIndex;
  elementIndex = from.elementIndex;
  time = from.time;
  exportSlot = from.exportSlot;
}

CError* CAudioVizData::write(COutputStream& out) const {
  if (CError* err = writeHeader(out)) return BVK_PASS(err);
  return nullptr;
}

CError* CAudioVizData::read(CInputStream& in) {
  if (CError* err = readHeader(in)) return BVK_PASS(err);
  return nullptr;
}

CAudioVizData* CAudioVizData::create(uint32_t kind) {
  switch (kind) {
    case kindMeter:
      return new CAudioVizDataMeter();
    case kindInfo:
      return new CAudioVizDataInfo();
    case kindSpectrum:
      return new CAudioVizDataSpectrum();
    case kindScope:
      return new CAudioVizDataVScope();
    default:
      return nullptr;
  }
}

CAudioVizData* CAudioVizData::clone(const CAudioVizData* record) {
  CAudioVizData* copy = nullptr;
  if (auto* m = dynamic_cast<const CAudioVizDataMeter*>(record)) {
    auto* c = new CAudioVizDataMeter();
    c->level = m->level;
    c->peak = m->peak;
    copy = c;
  } else if (auto* i = dynamic_cast<const CAudioVizDataInfo*>(record)) {
    auto* c = new CAudioVizDataInfo();
    c->text = i->text;
    c->value = i->value;
    copy = c;
  } else if (auto* s = dynamic_cast<const CAudioVizDataSpectrum*>(record)) {
    auto* c = new CAudioVizDataSpectrum();
    c->values.resizeDiscard(s->values.count);
    if (s->values.count) std::memcpy(c->values.data, s->values.data, sizeof(double) * s->values.count);
    c->values.count = s->values.count;
    c->param1 = s->param1;
    c->param2 = s->param2;
    c->param3 = s->param3;
    c->param4 = s->param4;
    c->param5 = s->param5;
    copy = c;
  } else if (auto* v = dynamic_cast<const CAudioVizDataVScope*>(record)) {
    auto* c = new CAudioVizDataVScope();
    c->cells.resizeDiscard(v->cells.count);
    if (v->cells.count) std::memcpy(c->cells.data, v->cells.data, sizeof(uint32_t) * v->cells.count);
    c->cells.count = v->cells.count;
    c->sizes.resize(v->sizes.count);
    if (v->sizes.count) std::memcpy(c->sizes.data, v->sizes.data, sizeof(int32_t) * v->sizes.count);
    c->layoutChannels(false);
    copy = c;
  } else {
    copy = new CAudioVizData(kindPlain);
  }
  copy->copyHeader(*record);
  return copy;
}

CError* CAudioVizData::readRecord(CInputStream& in, CAudioVizData*& record) {
  uint32_t kind = 0;
  uint32_t length = 0;
  CError* err = in.readUInt32(kind);
  if (!err) err = in.readUInt32(length);
  if (err) return BVK_PASS(err);
  if (CAudioVizData* fresh = create(kind)) {
    // The kind's reader consumes exactly its own fields; the length is not consulted.
    if ((err = fresh->read(in))) {
      delete fresh;
      return BVK_PASS(err);
    }
    delete record;
    record = fresh;
    return nullptr;
  }
  if ((err = in.skip(length))) return BVK_PASS(err);
  delete record;
  record = nullptr;
  return nullptr;
}

CError* CAudioVizData::writeFrame(COutputStream& out, const CAudioVizData& record, CWriteSeqBuffer& scratch) {
  scratch.reset();
  CError* err = record.write(scratch);
  if (!err) err = out.writeUInt32(record.kind);
  if (!err) err = out.writeUInt32(scratch.getSize());
  if (!err) err = scratch.writeTo(out);
  scratch.reset();
  return err ? BVK_PASS(err) : nullptr;
}

CError* CAudioVizData::writeSection(COutputStream& out, const CString& source, const CAudioVizData* const* records,
                                    uint32_t count, CWriteSeqBuffer& scratch) {
  CError* err = out.writeUInt32(count);
  if (!err) err = out.writeString(source);
  for (uint32_t i = 0; !err && i < count; ++i) err = writeFrame(out, *records[i], scratch);
  return err ? BVK_PASS(err) : nullptr;
}

CError* CAudioVizData::readSectionHeader(CInputStream& in, uint32_t& count, CString& source) {
  uint32_t n = 0;
  if (CError* err = in.readUInt32(n)) return BVK_PASS(err);
  if (n > maxSectionRecords)
    return BVK_ERR(nullptr,
                   "@bvkstr_CAudioVizData_readSectionHeader_Count Visualisation section of %1 records: at most %2 "
                   "are allowed.",
                   decimalText(n), decimalText(maxSectionRecords));
  count = n;
  if (n == 0) return nullptr;
  if (CError* err = in.readString(source)) return BVK_PASS(err);
  return nullptr;
}

// --- CAudioVizDataMeter --------------------------------------------------------

CError* CAudioVizDataMeter::write(COutputStream& out) const {
  CError* err = writeHeader(out);
  if (!err) err = out.writeDouble(level);
  if (!err) err = out.writeDouble(peak);
  return err ? BVK_PASS(err) : nullptr;
}

CError* CAudioVizDataMeter::read(CInputStream& in) {
  CError* err = readHeader(in);
  if (!err) err = in.readDouble(level);
  if (!err) err = in.readDouble(peak);
  return err ? BVK_PASS(err) : nullptr;
}

// --- CAudioVizDataInfo ---------------------------------------------------------

CError* CAudioVizDataInfo::write(COutputStream& out) const {
  CError* err = writeHeader(out);
  if (!err) err = out.writeString(text);
  if (!err) err = out.writeUInt32(value);
  return err ? BVK_PASS(err) : nullptr;
}

CError* CAudioVizDataInfo::read(CInputStream& in) {
  CError* err = readHeader(in);
  if (!err) err = in.readString(text);
  if (!err) err = in.readUInt32(value);
  return err ? BVK_PASS(err) : nullptr;
}

// --- CAudioVizDataSpectrum -----------------------------------------------------

CError* CAudioVizDataSpectrum::write(COutputStream& out) const {
  CError* err = writeHeader(out);
  if (!err) err = out.writeUInt32(static_cast<uint32_t>(values.count));
  for (int32_t i = 0; !err && i < values.count; ++i) err = out.writeDouble(values[i]);
  if (!err) err = out.writeDouble(param1);
  if (!err) err = out.writeUInt32(param2);
  if (!err) err = out.writeUInt32(param3);
  if (!err) err = out.writeDouble(param4);
  if (!err) err = out.writeUInt32(param5);
  return err ? BVK_PASS(err) : nullptr;
}

CError* CAudioVizDataSpectrum::read(CInputStream& in) {
  uint32_t n = 0;
  CError* err = readHeader(in);
  if (!err) err = in.readUInt32(n);
  if (err) return BVK_PASS(err);
  if (n > maxValues || !vizFitsInStream(in, n, 8))
    return BVK_ERR(nullptr, "@bvkstr_CAudioVizDataSpectrum_read_Count Spectrum of %1 values cannot be read.",
                   decimalText(n));
  values.resizeDiscard(static_cast<int32_t>(n));
  values.count = static_cast<int32_t>(n);
  for (uint32_t i = 0; !err && i < n; ++i) err = in.readDouble(values[static_cast<int32_t>(i)]);
  if (!err) err = in.readDouble(param1);
  if (!err) err = in.readUInt32(param2);
  if (!err) err = in.readUInt32(param3);
  if (!err) err = in.readDouble(param4);
  if (!err) err = in.readUInt32(param5);
  return err ? BVK_PASS(err) : nullptr;
}

// --- CAudioVizDataVScope -------------------------------------------------------

CError* CAudioVizDataVScope::write(COutputStream& out) const {
  CError* err = writeHeader(out);
  if (!err) err = out.writeUInt32(static_cast<uint32_t>(cells.count));
  if (!err && cells.count) err = out.write(cells.data, static_cast<uint32_t>(cells.count) * 4u);
  if (!err) err = out.writeUInt32(static_cast<uint32_t>(sizes.count));
  for (int32_t i = 0; !err && i < sizes.count; ++i) err = out.writeInt32(sizes[i]);
  return err ? BVK_PASS(err) : nullptr;
}

CError* CAudioVizDataVScope::read(CInputStream& in) {
  uint32_t m = 0;
  uint32_t c = 0;
  CError* err = readHeader(in);
  if (!err) err = in.readUInt32(m);
  if (err) return BVK_PASS(err);
  if (m > maxCells || !vizFitsInStream(in, m, 4))
    return BVK_ERR(nullptr, "@bvkstr_CAudioVizDataVScope_read_CellCount Scope of %1 cells cannot be read.",
                   decimalText(m));
  cells.resizeDiscard(static_cast<int32_t>(m));
  cells.count = static_cast<int32_t>(m);
  // Cells travel bit for bit: four little-endian bytes each.
  if (m && (err = in.read(cells.data, m * 4u))) return BVK_PASS(err);
  if ((err = in.readUInt32(c))) return BVK_PASS(err);
  if (c > maxChannels || !vizFitsInStream(in, c, 4))
    return BVK_ERR(nullptr, "@bvkstr_CAudioVizDataVScope_read_ChannelCount Scope of %1 channels cannot be read.",
                   decimalText(c));
  sizes.resize(static_cast<int32_t>(c));
  for (uint32_t i = 0; !err && i < c; ++i) err = in.readInt32(sizes[static_cast<int32_t>(i)]);
  if (err) return BVK_PASS(err);
  bool negative = false;
  for (int32_t i = 0; i < sizes.count; ++i) negative = negative || sizes[i] < 0;
  if (negative || cellsNeeded() != static_cast<int64_t>(m)) {
    sizes.clear();
    layoutChannels(false);
    return BVK_ERR(nullptr,
                   "@bvkstr_CAudioVizDataVScope_read_Layout Scope channel sizes do not match its %1 cells.",
                   decimalText(m));
  }
  layoutChannels(false);
  return nullptr;
}

int64_t CAudioVizDataVScope::cellsNeeded() const {
  int64_t total = 0;
  for (int32_t i = 0; i < sizes.count; ++i) total += static_cast<int64_t>(sizes[i]) * sizes[i];
  return total;
}

bool CAudioVizDataVScope::layoutChannels(bool reallocate) {
  const int32_t c = sizes.count;
  layoutSizes.resize(c);
  channelCells.resize(c);
  const int64_t total = cellsNeeded();
  bool ok = true;
  if (reallocate) {
    ok = total <= static_cast<int64_t>(maxCells);
    const int32_t n = ok ? static_cast<int32_t>(total) : 0;
    cells.resizeDiscard(n);
    cells.count = n;
    if (n) std::memset(cells.data, 0, sizeof(uint32_t) * static_cast<size_t>(n));
  }
  int64_t offset = 0;
  for (int32_t i = 0; i < c; ++i) {
    layoutSizes[i] = sizes[i];
    const int64_t area = static_cast<int64_t>(sizes[i]) * sizes[i];
    channelCells[i] = cells.data && offset + area <= cells.count ? cells.data + offset : nullptr;
    offset += area;
  }
  return ok;
}

}  // namespace bvk
