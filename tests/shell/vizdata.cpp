#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Audio/Meters/CAudioVizData.h"
#include "Core/Memory/CArray.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/CWriteSeqBuffer.h"
#include "Core/System/CError.h"

using bvk::CAudioVizData;
using bvk::CAudioVizDataInfo;
using bvk::CAudioVizDataMeter;
using bvk::CAudioVizDataSpectrum;
using bvk::CAudioVizDataVScope;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes bytesOf(bvk::CWriteSeqBuffer& buf) {
  bvk::CByteArray a;
  buf.moveTo(a);
  return Bytes(a.data, a.data + a.size);
}

// Little-endian building blocks of an expected byte image.
void u32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void f64(Bytes& b, double d) {
  uint64_t v;
  std::memcpy(&v, &d, 8);
  for (int i = 0; i < 8; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void str(Bytes& b, const char* s) {
  u32(b, static_cast<uint32_t>(std::strlen(s)));
  b.insert(b.end(), s, s + std::strlen(s));
}
void header(Bytes& b, uint32_t channelKind, uint32_t group, uint32_t element, double time, uint32_t slot) {
  u32(b, channelKind);
  u32(b, group);
  u32(b, element);
  f64(b, time);
  u32(b, slot);
}

Bytes frameOf(const CAudioVizData& r) {
  bvk::CWriteSeqBuffer out, scratch;
  bvk::CError* err = CAudioVizData::writeFrame(out, r, scratch);
  EXPECT_EQ(err, nullptr);
  bvk::CError::destroy(err);
  EXPECT_EQ(scratch.getSize(), 0u);  // emptied for the next record
  return bytesOf(out);
}

uint32_t payloadLength(const Bytes& frame) {
  uint32_t n;
  std::memcpy(&n, frame.data() + 4, 4);
  return n;
}

void setHeader(CAudioVizData& r) {
  r.channelKind = 3;
  r.groupIndex = 5;
  r.elementIndex = 2;
  r.time = 12.625;
  r.exportSlot = 7;
}

// Reads one frame from the bytes into `record`; the error text (empty on success).
std::string readFrame(const Bytes& b, CAudioVizData*& record, int32_t* consumed = nullptr) {
  bvk::CMemoryReader in(b.data(), static_cast<int32_t>(b.size()));
  bvk::CError* err = CAudioVizData::readRecord(in, record);
  int64_t pos = 0;
  bvk::CError::destroy(in.getPosition(pos));
  if (consumed) *consumed = static_cast<int32_t>(pos);
  std::string text = err ? std::string(bvk::CError::toString(err).c_str()) : "";
  bvk::CError::destroy(err);
  return text;
}

CAudioVizDataVScope* scopeOf(std::initializer_list<int32_t> sizes) {
  auto* s = new CAudioVizDataVScope();
  for (int32_t v : sizes) s->sizes.append(v);
  EXPECT_TRUE(s->layoutChannels(true));
  for (int32_t i = 0; i < s->cells.count; ++i) s->cells[i] = 0x01020304u * (i + 1);
  return s;
}

}  // namespace

TEST(VizRecords, MeterFrameIsByteExact) {
  CAudioVizDataMeter m;
  setHeader(m);
  m.level = 0.5;
  m.peak = 0.75;
  Bytes expected;
  u32(expected, 0);
  u32(expected, 40);
  header(expected, 3, 5, 2, 12.625, 7);
  f64(expected, 0.5);
  f64(expected, 0.75);
  const Bytes frame = frameOf(m);
  ASSERT_EQ(frame.size(), 48u);
  EXPECT_EQ(frame, expected);
  // A fresh record: count 1, no next, the instance's own slot.
  EXPECT_EQ(m.refCount, 1u);
  EXPECT_EQ(m.next, nullptr);
  EXPECT_EQ(CAudioVizDataMeter().exportSlot, CAudioVizData::ownSlot);
}

TEST(VizRecords, PayloadsOfEveryKind) {
  {
    CAudioVizDataInfo info;
    setHeader(info);
    const Bytes empty = frameOf(info);
    EXPECT_EQ(payloadLength(empty), 32u);
    info.text = "abc";
    info.value = 0xA1B2C3D4;
    Bytes expected;
    u32(expected, 1);
    u32(expected, 35);
    header(expected, 3, 5, 2, 12.625, 7);
    str(expected, "abc");
    u32(expected, 0xA1B2C3D4);
    EXPECT_EQ(frameOf(info), expected);
  }
  {
    CAudioVizData plain(5);
    setHeader(plain);
    const Bytes f = frameOf(plain);
    EXPECT_EQ(payloadLength(f), 24u);
    EXPECT_EQ(f[0], 5u);
  }
  {
    CAudioVizDataSpectrum s;
    EXPECT_EQ(payloadLength(frameOf(s)), 56u);
    for (int i = 0; i < 9; ++i) s.values.append(i * 0.5);
    EXPECT_FALSE(s.values.isInline());  // nine values leave the inline room
    s.param1 = 1.5;
    s.param2 = 2;
    s.param3 = 3;
    s.param4 = 4.5;
    s.param5 = 5;
    const Bytes f = frameOf(s);
    EXPECT_EQ(payloadLength(f), 128u);
    Bytes tail;
    f64(tail, 1.5);
    u32(tail, 2);
    u32(tail, 3);
    f64(tail, 4.5);
    u32(tail, 5);
    EXPECT_EQ(Bytes(f.end() - 28, f.end()), tail);
  }
  {
    CAudioVizDataVScope* s = scopeOf({2, 3});
    ASSERT_EQ(s->cells.count, 13);
    EXPECT_EQ(s->channelCells[0], s->cells.data);
    EXPECT_EQ(s->channelCells[1], s->cells.data + 4);
    EXPECT_EQ(s->layoutSizes[1], 3);
    const Bytes f = frameOf(*s);
    EXPECT_EQ(payloadLength(f), 92u);  // 32 + 4 * 13 + 4 * 2
    uint32_t cell4;
    std::memcpy(&cell4, f.data() + 8 + 28 + 16, 4);
    EXPECT_EQ(cell4, 0x01020304u * 5);
    delete s;
  }
}

TEST(VizRecords, RoundTripOfEveryKind) {
  std::vector<CAudioVizData*> records;
  auto* m = new CAudioVizDataMeter();
  m->level = 0.25;
  m->peak = 1e-5;
  records.push_back(m);
  auto* info = new CAudioVizDataInfo();
  info->text = "Gain \xC3\xA9t\xC3\xA9";
  info->value = 77;
  records.push_back(info);
  auto* spectrum = new CAudioVizDataSpectrum();
  for (int i = 0; i < 20; ++i) spectrum->values.append(-i * 1.25);
  spectrum->param4 = -3.5;
  spectrum->param5 = 9;
  records.push_back(spectrum);
  records.push_back(scopeOf({1, 4, 2}));
  for (CAudioVizData* r : records) setHeader(*r);

  for (CAudioVizData* r : records) {
    SCOPED_TRACE(r->kind);
    const Bytes f = frameOf(*r);
    CAudioVizData* back = nullptr;
    int32_t consumed = 0;
    EXPECT_EQ(readFrame(f, back, &consumed), "");
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(consumed, static_cast<int32_t>(f.size()));
    EXPECT_EQ(back->kind, r->kind);
    EXPECT_EQ(frameOf(*back), f);  // every field came back
    EXPECT_EQ(back->refCount, 1u);
    if (auto* s = dynamic_cast<CAudioVizDataVScope*>(back)) {
      ASSERT_EQ(s->channelCells.count, 3);
      EXPECT_EQ(s->channelCells[0], s->cells.data);
      EXPECT_EQ(s->channelCells[1], s->cells.data + 1);
      EXPECT_EQ(s->channelCells[2], s->cells.data + 17);
    }
    delete back;

    // Copies are deep, with count 1 and no link, header as it was.
    r->refCount = 3;
    CAudioVizData* copy = CAudioVizData::clone(r);
    EXPECT_EQ(copy->refCount, 1u);
    EXPECT_EQ(copy->next, nullptr);
    EXPECT_EQ(frameOf(*copy), f);
    delete copy;
  }
  CAudioVizData plain(5);
  setHeader(plain);
  CAudioVizData* copy = CAudioVizData::clone(&plain);
  EXPECT_EQ(copy->kind, CAudioVizData::kindPlain);
  EXPECT_EQ(copy->groupIndex, 5u);
  EXPECT_EQ(copy->time, 12.625);
  EXPECT_EQ(copy->exportSlot, 7u);
  delete copy;
  for (CAudioVizData* r : records) delete r;
}

TEST(VizRecords, KindsWithoutClassArePassedOver) {
  // A plain frame, a kind-7 frame of 10 bytes, then a meter frame.
  CAudioVizData plain;
  Bytes stream = frameOf(plain);
  u32(stream, 7);
  u32(stream, 10);
  for (int i = 0; i < 10; ++i) stream.push_back(0xEE);
  CAudioVizDataMeter m;
  m.level = 0.125;
  const Bytes meter = frameOf(m);
  stream.insert(stream.end(), meter.begin(), meter.end());

  bvk::CMemoryReader in(stream.data(), static_cast<int32_t>(stream.size()));
  CAudioVizData* record = new CAudioVizDataMeter();  // the caller's previous record goes
  bvk::CError* err = CAudioVizData::readRecord(in, record);
  EXPECT_EQ(err, nullptr);
  EXPECT_EQ(record, nullptr);
  int64_t pos = 0;
  bvk::CError::destroy(in.getPosition(pos));
  EXPECT_EQ(pos, 32);
  err = CAudioVizData::readRecord(in, record);
  EXPECT_EQ(err, nullptr);
  EXPECT_EQ(record, nullptr);
  bvk::CError::destroy(in.getPosition(pos));
  EXPECT_EQ(pos, 32 + 18);
  err = CAudioVizData::readRecord(in, record);
  EXPECT_EQ(err, nullptr);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(static_cast<CAudioVizDataMeter*>(record)->level, 0.125);
  delete record;
}

// Frames that cannot be read, or that carry what cannot be stored, fail and leave the
// caller's record as it was.
TEST(VizRecords, DamagedFramesLeaveTheCallersRecord) {
  CAudioVizDataSpectrum s;
  for (int i = 0; i < 3; ++i) s.values.append(i);
  const Bytes good = frameOf(s);

  struct Case {
    const char* what;
    Bytes bytes;
    const char* message;  // part of the error text
  };
  // A frame's start (the length field is not consulted) and the fields after it.
  auto frame = [](uint32_t kind, uint32_t group, std::initializer_list<uint32_t> words) {
    Bytes b;
    u32(b, kind);
    u32(b, 0);
    header(b, 0, group, 0, 0, 0);
    for (uint32_t w : words) u32(b, w);
    return b;
  };
  const uint32_t minus2 = static_cast<uint32_t>(-2);
  const std::vector<Case> cases = {
      {"truncated", Bytes(good.begin(), good.end() - 1), "Premature end"},
      {"no length", Bytes(good.begin(), good.begin() + 6), "Premature end"},
      {"group 8", frame(0, 8, {0, 0, 0, 0}), "groups run from 0 to 7"},
      {"spectrum count", frame(3, 0, {0xFFFFFFFFu}), "Spectrum of 4294967295 values"},
      {"spectrum beyond the stream", frame(3, 0, {1000, 0, 0, 0, 0}), "Spectrum of 1000 values"},
      // Five cells, but sizes 2 and 3 need 13.
      {"scope sizes beyond its cells", frame(4, 0, {5, 0, 1, 2, 3, 4, 2, 2, 3}), "do not match its 5 cells"},
      // (-2)^2 = 4, still refused.
      {"negative size", frame(4, 0, {4, 0, 1, 2, 3, 1, minus2}), "do not match its 4 cells"},
      {"scope channels", frame(4, 0, {0, 100000}), "Scope of 100000 channels"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto* previous = new CAudioVizDataMeter();
    CAudioVizData* record = previous;
    const std::string text = readFrame(c.bytes, record);
    EXPECT_NE(text.find(c.message), std::string::npos) << text;
    EXPECT_NE(text.find("CAudioVizData.cpp( "), std::string::npos) << text;  // the reader's location line
    EXPECT_EQ(record, previous);
    delete previous;
  }
}

TEST(VizRecords, ScopeLayout) {
  CAudioVizDataVScope s;
  for (int32_t v : {3, 0, 1}) s.sizes.append(v);
  EXPECT_TRUE(s.layoutChannels(true));
  ASSERT_EQ(s.cells.count, 10);
  for (int32_t i = 0; i < 10; ++i) EXPECT_EQ(s.cells[i], 0u);
  EXPECT_EQ(s.channelCells[2], s.cells.data + 9);
  // Without reallocation the cells stay; a grid beyond them gets no pointer.
  s.sizes[2] = 2;
  EXPECT_TRUE(s.layoutChannels(false));
  EXPECT_EQ(s.cells.count, 10);
  EXPECT_EQ(s.layoutSizes[2], 2);
  EXPECT_EQ(s.channelCells[0], s.cells.data);
  EXPECT_EQ(s.channelCells[2], nullptr);
  // Sizes whose grids cannot be held: no cells at all.
  s.sizes[0] = 5000;
  EXPECT_FALSE(s.layoutChannels(true));
  EXPECT_EQ(s.cells.count, 0);
  EXPECT_EQ(s.channelCells[0], nullptr);
}

// The "viz-data" payload: block end time, sections, end marker.
TEST(VizRecords, VizDataPayload) {
  bvk::CWriteSeqBuffer out, scratch;
  ASSERT_EQ(out.writeDouble(2.5), nullptr);
  ASSERT_EQ(out.writeUInt32(0), nullptr);
  Bytes expected;
  f64(expected, 2.5);
  u32(expected, 0);
  EXPECT_EQ(bytesOf(out), expected);  // nothing pending: 12 bytes

  CAudioVizDataMeter a, b;
  a.level = 0.5;
  b.level = 0.25;
  b.groupIndex = 7;
  const CAudioVizData* records[] = {&a, &b};
  ASSERT_EQ(out.writeDouble(2.5), nullptr);
  ASSERT_EQ(CAudioVizData::writeSection(out, bvk::CString("plugin.modMeterOut"), records, 2, scratch), nullptr);
  ASSERT_EQ(out.writeUInt32(0), nullptr);
  const Bytes payload = bytesOf(out);
  EXPECT_EQ(payload.size(), 8u + 4 + 4 + 18 + 2 * 48 + 4);

  // Read back the way the editor does.
  bvk::CMemoryReader in(payload.data(), static_cast<int32_t>(payload.size()));
  double time = 0;
  ASSERT_EQ(in.readDouble(time), nullptr);
  EXPECT_EQ(time, 2.5);
  std::vector<double> levels;
  std::string source;
  for (;;) {
    uint32_t count = 0;
    bvk::CString name;
    ASSERT_EQ(CAudioVizData::readSectionHeader(in, count, name), nullptr);
    if (count == 0) break;
    source = name.c_str();
    for (uint32_t i = 0; i < count; ++i) {
      CAudioVizData* r = nullptr;
      ASSERT_EQ(CAudioVizData::readRecord(in, r), nullptr);
      levels.push_back(static_cast<CAudioVizDataMeter*>(r)->level);
      delete r;
    }
  }
  EXPECT_EQ(source, "plugin.modMeterOut");
  EXPECT_EQ(levels, (std::vector<double>{0.5, 0.25}));

  // A section count beyond what the collector keeps per source is refused.
  Bytes big;
  u32(big, 1025);
  str(big, "x");
  bvk::CMemoryReader bigIn(big.data(), static_cast<int32_t>(big.size()));
  uint32_t count = 0;
  bvk::CString name;
  bvk::CError* err = CAudioVizData::readSectionHeader(bigIn, count, name);
  ASSERT_NE(err, nullptr);
  EXPECT_NE(std::string(bvk::CError::toString(err).c_str()).find("1025 records"), std::string::npos);
  bvk::CError::destroy(err);
}
