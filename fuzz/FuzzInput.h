// Helpers shared by the libFuzzer targets.
#pragma once
#include <cstring>

#include "Core/Streams/CStream.h"
#include "Core/System/CError.h"

namespace fuzzsupport {

// An input stream over memory that offers no direct access and cannot tell its size.
class FuzzPlainInput : public bvk::CInputStream {
 public:
  FuzzPlainInput(const uint8_t* d, size_t n) : data(d), size(n) {}
  [[nodiscard]] bvk::CError* read(void* buffer, uint32_t count) override {
    if (count > size - pos) return BVK_ERR(nullptr, "@bvkstr_FuzzPlainInput_read_EOF End of input.");
    if (count) std::memcpy(buffer, data + pos, count);
    pos += count;
    return nullptr;
  }
  [[nodiscard]] bvk::CError* readSome(void* buffer, uint32_t* count) override {
    if (*count > size - pos) *count = static_cast<uint32_t>(size - pos);
    if (*count) std::memcpy(buffer, data + pos, *count);
    pos += *count;
    return nullptr;
  }
  const uint8_t* data;
  size_t size;
  size_t pos = 0;
};

}  // namespace fuzzsupport
