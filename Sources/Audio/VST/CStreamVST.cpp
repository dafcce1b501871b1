#include "Audio/VST/CStreamVST.h"

#include "Core/System/CError.h"
#include "Core/Text/CString.h"
#include "pluginterfaces/base/ibstream.h"

using bvk::CError;
using bvk::CString;
using bvk::decimalText;

namespace {

// The most bytes asked of the host stream in one call (its counts are 32-bit signed).
constexpr uint32_t vstStreamChunk = 0x40000000u;

// One host call for up to count bytes; moved receives what the host reports. False
// when the host reports a count outside 0..count.
bool vstStreamCall(Steinberg::IBStream* stream, bool reading, uint8_t* data, uint32_t count, int32_t& moved,
                   Steinberg::tresult& result) {
  Steinberg::int32 n = 0;
  result = reading ? stream->read(data, static_cast<Steinberg::int32>(count), &n)
                   : stream->write(data, static_cast<Steinberg::int32>(count), &n);
  moved = n;
  return n >= 0 && static_cast<uint32_t>(n) <= count;
}

// Moves exactly count bytes in as many host calls as it takes; a call that moves
// nothing ends the transfer short.
[[nodiscard]] CError* vstStreamMoveAll(Steinberg::IBStream* stream, bool reading, uint8_t* data, uint32_t count) {
  if (!stream) return BVK_ERR(nullptr, "@bvkstr_CStreamVST_move_NoStream No host stream.");
  uint32_t done = 0;
  while (done < count) {
    const uint32_t ask = count - done < vstStreamChunk ? count - done : vstStreamChunk;
    int32_t moved = 0;
    Steinberg::tresult result = Steinberg::kResultOk;
    if (!vstStreamCall(stream, reading, data + done, ask, moved, result))
      return BVK_ERR(nullptr,
                     "@bvkstr_CStreamVST_move_BadCount The host stream reported %1 bytes moved for a request of %2 "
                     "bytes.",
                     decimalText(moved), decimalText(ask));
    if (moved == 0)
      return BVK_ERR(nullptr, "@bvkstr_CStreamVST_move_Short The host stream moved %1 of %2 bytes (result %3).",
                     decimalText(done), decimalText(count), decimalText(result));
    done += static_cast<uint32_t>(moved);
  }
  return nullptr;
}

}  // namespace

CError* CInputStreamVST::read(void* buffer, uint32_t count) {
  if (CError* err = vstStreamMoveAll(m_stream, true, static_cast<uint8_t*>(buffer), count)) return BVK_PASS(err);
  return nullptr;
}

CError* CInputStreamVST::readSome(void* buffer, uint32_t* count) {
  const uint32_t ask = *count < vstStreamChunk ? *count : vstStreamChunk;
  *count = 0;
  if (!m_stream) return BVK_ERR(nullptr, "@bvkstr_CInputStreamVST_readSome_NoStream No host stream to read from.");
  if (ask == 0) return nullptr;
  int32_t moved = 0;
  Steinberg::tresult result = Steinberg::kResultOk;
  if (!vstStreamCall(m_stream, true, static_cast<uint8_t*>(buffer), ask, moved, result))
    return BVK_ERR(nullptr,
                   "@bvkstr_CInputStreamVST_readSome_BadCount The host stream reported %1 bytes read for a request "
                   "of %2 bytes.",
                   decimalText(moved), decimalText(ask));
  *count = static_cast<uint32_t>(moved);
  return nullptr;
}

CError* COutputStreamVST::write(const void* data, uint32_t count) {
  // The host interface takes a non-const buffer but only reads it.
  if (CError* err = vstStreamMoveAll(m_stream, false, static_cast<uint8_t*>(const_cast<void*>(data)), count))
    return BVK_PASS(err);
  return nullptr;
}
