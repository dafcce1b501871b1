// Bulk data of the graphics records (layer pixels, brush masks): a u32 length and the
// bytes. From a stream over memory the record keeps a pointer into that memory instead
// of a copy.
#pragma once
#include <cstdint>

namespace bvk {

class CError;
class CByteArray;
class CInputStream;
class COutputStream;

// Reads the length and the bytes: in place (owned emptied, inPlace set) when the stream
// offers direct access, else into owned (inPlace cleared). size is the length read.
[[nodiscard]] CError* readRecordBytes(CInputStream& stream, CByteArray& owned, const uint8_t*& inPlace, uint32_t& size);
// Writes the length and the bytes of wherever the record holds them.
[[nodiscard]] CError* writeRecordBytes(COutputStream& stream, const CByteArray& owned, const uint8_t* inPlace, uint32_t inPlaceSize);

}  // namespace bvk
