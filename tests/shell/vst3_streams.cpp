// The framework's streams over a host's VST 3 stream: every byte asked for must go
// through, however the host splits it; a host stream that ends, fills up or misreports
// its counts fails the call.
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "Audio/VST/CStreamVST.h"
#include "Core/Memory/CArray.h"
#include "Core/System/CError.h"
#include "pluginterfaces/base/ibstream.h"
#include "public.sdk/source/common/memorystream.h"

namespace {

using Steinberg::int32;
using Steinberg::tresult;

// A host stream over a byte vector that moves at most perCall bytes a call, takes at
// most capacity bytes in all and can be made to report a wrong count or a failure.
class CHostStream : public Steinberg::IBStream {
 public:
  std::vector<uint8_t> bytes;
  size_t position = 0;
  int32 perCall = 1 << 30;
  size_t capacity = 1u << 20;
  int32 reportExtra = 0;                              // added to the reported count
  tresult result = Steinberg::kResultOk;              // returned by every call
  bool failWhenEmpty = false;                         // kResultFalse when nothing moves

  tresult PLUGIN_API queryInterface(const Steinberg::TUID, void** obj) override {
    *obj = nullptr;
    return Steinberg::kNoInterface;
  }
  Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
  Steinberg::uint32 PLUGIN_API release() override { return 1; }

  tresult PLUGIN_API read(void* buffer, int32 numBytes, int32* numBytesRead) override {
    size_t n = std::min<size_t>({static_cast<size_t>(numBytes), static_cast<size_t>(perCall), bytes.size() - position});
    std::memcpy(buffer, bytes.data() + position, n);
    position += n;
    *numBytesRead = static_cast<int32>(n) + reportExtra;
    return n == 0 && failWhenEmpty ? Steinberg::kResultFalse : result;
  }
  tresult PLUGIN_API write(void* buffer, int32 numBytes, int32* numBytesWritten) override {
    size_t n = std::min<size_t>({static_cast<size_t>(numBytes), static_cast<size_t>(perCall), capacity - bytes.size()});
    const auto* p = static_cast<const uint8_t*>(buffer);
    bytes.insert(bytes.end(), p, p + n);
    *numBytesWritten = static_cast<int32>(n) + reportExtra;
    return n == 0 && failWhenEmpty ? Steinberg::kResultFalse : result;
  }
  tresult PLUGIN_API seek(Steinberg::int64, int32, Steinberg::int64*) override { return Steinberg::kNotImplemented; }
  tresult PLUGIN_API tell(Steinberg::int64*) override { return Steinberg::kNotImplemented; }
};

// True when the call failed; the error is dropped.
bool failed(bvk::CError* err) {
  const bool f = err != nullptr;
  bvk::CError::destroy(err);
  return f;
}

std::vector<uint8_t> pattern(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 37 + 11);
  return v;
}

TEST(Vst3Streams, ReadAndWriteGatherEveryByteOfSplitTransfers) {
  for (int32 perCall : {1, 3, 1000}) {
    SCOPED_TRACE(perCall);
    CHostStream host;
    host.perCall = perCall;
    const std::vector<uint8_t> data = pattern(100);
    COutputStreamVST out(&host);
    ASSERT_FALSE(failed(out.write(data.data(), 100)));
    EXPECT_EQ(host.bytes, data);

    CInputStreamVST in(&host);
    std::vector<uint8_t> back(100);
    ASSERT_FALSE(failed(in.read(back.data(), 100)));
    EXPECT_EQ(back, data);
    // Nothing left: a further byte is a short read.
    uint8_t extra = 0;
    EXPECT_TRUE(failed(in.read(&extra, 1)));
  }
}

TEST(Vst3Streams, ShortOrMisreportedTransfersFail) {
  struct Case {
    const char* name;
    size_t available;      // bytes the host can deliver or take
    int32 reportExtra;
    tresult result;
  };
  const Case cases[] = {
      {"ends early", 9, 0, Steinberg::kResultOk},
      {"ends early with failure", 9, 0, Steinberg::kResultFalse},
      {"reports more than asked", 10, 1, Steinberg::kResultOk},
      {"reports a negative count", 10, -20, Steinberg::kResultOk},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CHostStream source;
    source.bytes = pattern(c.available);
    source.reportExtra = c.reportExtra;
    source.result = c.result;
    uint8_t buffer[10];
    CInputStreamVST in(&source);
    EXPECT_TRUE(failed(in.read(buffer, 10)));

    CHostStream sink;
    sink.capacity = c.available;
    sink.reportExtra = c.reportExtra;
    sink.result = c.result;
    COutputStreamVST out(&sink);
    EXPECT_TRUE(failed(out.write(pattern(10).data(), 10)));
  }
  uint8_t b = 0;
  CInputStreamVST noIn(nullptr);
  COutputStreamVST noOut(nullptr);
  EXPECT_TRUE(failed(noIn.read(&b, 1)));
  EXPECT_TRUE(failed(noOut.write(&b, 1)));
  // Nothing asked, nothing to fail.
  CHostStream empty;
  CInputStreamVST in(&empty);
  EXPECT_FALSE(failed(in.read(&b, 0)));
}

TEST(Vst3Streams, ReadSomeReportsWhatTheHostDelivered) {
  CHostStream host;
  host.bytes = pattern(5);
  host.failWhenEmpty = true;
  CInputStreamVST in(&host);
  uint8_t buffer[8];
  uint32_t count = 8;
  ASSERT_FALSE(failed(in.readSome(buffer, &count)));
  EXPECT_EQ(count, 5u);
  EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 5), pattern(5));
  // At the end: nothing, and no error, also when the host calls that a failure.
  count = 8;
  ASSERT_FALSE(failed(in.readSome(buffer, &count)));
  EXPECT_EQ(count, 0u);
  host.reportExtra = 100;
  count = 8;
  EXPECT_TRUE(failed(in.readSome(buffer, &count)));
  EXPECT_EQ(count, 0u);
}

// Typed values and a compressed block, as a plug-in state is written and read back
// through the SDK's memory stream.
TEST(Vst3Streams, CompressedStateRoundTripsThroughMemoryStream) {
  Steinberg::MemoryStream stream;
  const std::vector<uint8_t> payload = pattern(5000);
  {
    COutputStreamVST out(&stream);
    ASSERT_FALSE(failed(out.writeUInt32(0x01020304)));
    ASSERT_FALSE(failed(out.writeDouble(-0.375)));
    ASSERT_FALSE(failed(out.writeCompressedData(payload.data(), static_cast<uint32_t>(payload.size()),
                                                bvk::streamId("aprs"))));
  }
  ASSERT_EQ(stream.seek(0, Steinberg::IBStream::kIBSeekSet, nullptr), Steinberg::kResultOk);
  CInputStreamVST in(&stream);
  uint32_t u = 0;
  double d = 0;
  bvk::CByteArray block;
  ASSERT_FALSE(failed(in.readUInt32(u)));
  ASSERT_FALSE(failed(in.readDouble(d)));
  ASSERT_FALSE(failed(in.readCompressedData(block, bvk::streamId("aprs"))));
  EXPECT_EQ(u, 0x01020304u);
  EXPECT_EQ(d, -0.375);
  ASSERT_EQ(block.size, static_cast<int32_t>(payload.size()));
  EXPECT_EQ(std::memcmp(block.data, payload.data(), payload.size()), 0);
}

}  // namespace
