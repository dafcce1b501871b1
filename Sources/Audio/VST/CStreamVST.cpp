#include "Audio/VST/CStreamVST.h"

#include "Core/CError.h"
#include "Core/CString.h"
#include "pluginterfaces/base/ibstream.h"

using bvk::CError;
using bvk::CString;

namespace {

// The most bytes asked of the host stream in one call (its counts are 32-bit signed).
constexpr uint32_t vstStreamChunk = 0x40000000u;

CString vstStreamNum(int64_t v) { return CString::fromInt64(v, 0, 10); }

// One host call: asks for up to count bytes; moved receives what the host reports.
// False (an error in err) when the host reports a count outside 0..count.
bool vstStreamCall(Steinberg::IBStream* stream, bool reading, void* data, uint32_t count, int32_t& moved,
                   Steinberg::tresult& result) {
  Steinberg::int32 n = 0;
  result = reading ? stream->read(data, static_cast<Steinberg::int32>(count), &n)
                   : stream->write(data, static_cast<Steinberg::int32>(count), &n);
  moved = n;
  return n >= 0 && static_cast<uint32_t>(n) <= count;
}

}  // namespace

CError* CInputStreamVST::read(void* buffer, uint32_t count) {
  if (!m_stream)
    return BVK_ERR(nullptr, "@bvkstr_CInputStreamVST_read_NoStream No host stream to read from.");
  auto* p = static_cast<uint8_t*>(buffer);
  uint32_t done = 0;
  while (done < count) {
    const uint32_t ask = count - done < vstStreamChunk ? count - done : vstStreamChunk;
    int32_t moved = 0;
    Steinberg::tresult result = Steinberg::kResultOk;
    if (!vstStreamCall(m_stream, true, p + done, ask, moved, result))
      return BVK_ERR(nullptr,
                     "@bvkstr_CInputStreamVST_read_BadCount The host stream reported %1 bytes read for a request of "
                     "%2 bytes.",
                     vstStreamNum(moved), vstStreamNum(ask));
    if (moved == 0)
      return BVK_ERR(nullptr,
                     "@bvkstr_CInputStreamVST_read_Short Premature end of the host stream (%1 of %2 bytes read, "
                     "result %3).",
                     vstStreamNum(done), vstStreamNum(count), vstStreamNum(result));
    done += static_cast<uint32_t>(moved);
  }
  return nullptr;
}

CError* CInputStreamVST::readSome(void* buffer, uint32_t* count) {
  const uint32_t ask = *count < vstStreamChunk ? *count : vstStreamChunk;
  *count = 0;
  if (!m_stream)
    return BVK_ERR(nullptr, "@bvkstr_CInputStreamVST_readSome_NoStream No host stream to read from.");
  if (ask == 0) return nullptr;
  int32_t moved = 0;
  Steinberg::tresult result = Steinberg::kResultOk;
  if (!vstStreamCall(m_stream, true, buffer, ask, moved, result))
    return BVK_ERR(nullptr,
                   "@bvkstr_CInputStreamVST_readSome_BadCount The host stream reported %1 bytes read for a request "
                   "of %2 bytes.",
                   vstStreamNum(moved), vstStreamNum(ask));
  *count = static_cast<uint32_t>(moved);
  return nullptr;
}

CError* COutputStreamVST::write(const void* data, uint32_t count) {
  if (!m_stream)
    return BVK_ERR(nullptr, "@bvkstr_COutputStreamVST_write_NoStream No host stream to write to.");
  // The host interface takes a non-const buffer but only reads it.
  auto* p = static_cast<uint8_t*>(const_cast<void*>(data));
  uint32_t done = 0;
  while (done < count) {
    const uint32_t ask = count - done < vstStreamChunk ? count - done : vstStreamChunk;
    int32_t moved = 0;
    Steinberg::tresult result = Steinberg::kResultOk;
    if (!vstStreamCall(m_stream, false, p + done, ask, moved, result))
      return BVK_ERR(nullptr,
                     "@bvkstr_COutputStreamVST_write_BadCount The host stream reported %1 bytes written for a "
                     "request of %2 bytes.",
                     vstStreamNum(moved), vstStreamNum(ask));
    if (moved == 0)
      return BVK_ERR(nullptr,
                     "@bvkstr_COutputStreamVST_write_Short The host stream took %1 of %2 bytes (result %3).",
                     vstStreamNum(done), vstStreamNum(count), vstStreamNum(result));
    done += static_cast<uint32_t>(moved);
  }
  return nullptr;
}
