// Bulk data of the graphics records, in place or copied.
#include "Graphics/CRecordBytes.h"

#include "Core/Memory/CArray.h"
#include "Core/Streams/CStream.h"
#include "Core/System/CError.h"

namespace bvk {

[[nodiscard]] CError* readRecordBytes(CInputStream& stream, CByteArray& owned, const uint8_t*& inPlace, uint32_t& size) {
  if (const uint8_t* direct = stream.getDirectData()) {
    uint32_t n = 0;
    if (CError* err = stream.readUInt32(n)) return BVK_PASS(err);
    if (CError* err = stream.skip(n)) return BVK_PASS(err);
    owned.reset();
    inPlace = direct + 4;
    size = n;
    return nullptr;
  }
  inPlace = nullptr;
  if (CError* err = stream.readBytes(owned)) return BVK_PASS(err);
  size = static_cast<uint32_t>(owned.size);
  return nullptr;
}

[[nodiscard]] CError* writeRecordBytes(COutputStream& stream, const CByteArray& owned, const uint8_t* inPlace, uint32_t inPlaceSize) {
  if (!inPlace) {
    if (CError* err = stream.writeBytes(owned)) return BVK_PASS(err);
    return nullptr;
  }
  if (CError* err = stream.writeUInt32(inPlaceSize)) return BVK_PASS(err);
  if (inPlaceSize > 0)
    if (CError* err = stream.write(inPlace, inPlaceSize)) return BVK_PASS(err);
  return nullptr;
}

}  // namespace bvk
