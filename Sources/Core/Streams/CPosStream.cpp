// The 2 GB guards of positioned streams.
#include "Core/Streams/CStream.h"
#include "Core/System/CError.h"

namespace bvk {

CError* CPosStream::getPositionInt(uint32_t& position) {
  int64_t p = 0;
  if (CError* err = getPosition(p)) return BVK_PASS(err);
  if (p < 0 || p > 0x7FFFFFFF)
    return BVK_ERR(nullptr, "@bvkstr_CPosStream_getPositionInt_Greater2GB The size of the stream is above allowed 2 GB.");
  position = static_cast<uint32_t>(p);
  return nullptr;
}

CError* CPosStream::getSizeInt(uint32_t& size) {
  int64_t s = 0;
  if (CError* err = getSize(s)) return BVK_PASS(err);
  if (s < 0 || s > 0x7FFFFFFF)
    return BVK_ERR(nullptr, "@bvkstr_CPosStream_getSizeInt_Greater2GB The size of the stream is above allowed 2 GB.");
  size = static_cast<uint32_t>(s);
  return nullptr;
}

}  // namespace bvk
