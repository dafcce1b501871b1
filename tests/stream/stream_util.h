// Helpers shared by the stream tests.
#pragma once
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Core/Memory/CArray.h"
#include "Core/Streams/CStream.h"
#include "Core/System/CError.h"
#include "Core/Text/CString.h"
#include "support/TestFolder.h"

namespace streamtest {

using Bytes = std::vector<uint8_t>;

// The first line of the error (its message), and the error is deleted. Empty for null.
inline std::string message(bvk::CError* err) {
  if (!err) return std::string();
  std::string text(bvk::CError::toString(err).c_str());
  bvk::CError::destroy(err);
  const size_t nl = text.find('\n');
  return nl == std::string::npos ? text : text.substr(0, nl);
}

// All lines of the error, and the error is deleted.
inline std::vector<std::string> lines(bvk::CError* err) {
  std::vector<std::string> out;
  if (!err) return out;
  for (int32_t i = 0; i < err->lineCount(); ++i) out.emplace_back(err->line(i).c_str());
  bvk::CError::destroy(err);
  return out;
}

#define EXPECT_OK(expr)                                              \
  do {                                                               \
    bvk::CError* e_ = (expr);                                        \
    EXPECT_EQ(e_, nullptr) << bvk::CError::toString(e_).c_str();     \
    bvk::CError::destroy(e_);                                        \
  } while (0)
#define ASSERT_OK(expr)                                              \
  do {                                                               \
    bvk::CError* e_ = (expr);                                        \
    ASSERT_EQ(e_, nullptr) << bvk::CError::toString(e_).c_str();     \
  } while (0)

inline Bytes toBytes(const bvk::CByteArray& a) { return Bytes(a.data, a.data + a.size); }

// Output stream that records every write call.
class RecordingOutput : public bvk::COutputStream {
 public:
  [[nodiscard]] bvk::CError* write(const void* data, uint32_t count) override {
    calls.push_back(count);
    const uint8_t* p = static_cast<const uint8_t*>(data);
    bytes.insert(bytes.end(), p, p + count);
    if (failAfter >= 0 && static_cast<int64_t>(bytes.size()) > failAfter)
      return BVK_ERR(nullptr, "@bvkstr_RecordingOutput_write_Fail Test stream full.");
    return nullptr;
  }
  Bytes bytes;
  std::vector<uint32_t> calls;
  int64_t failAfter = -1;  // fail once more than this many bytes were written
};

// Input stream over memory that is not positioned (knows no size), and records the
// sizes of its read calls.
class PlainInput : public bvk::CInputStream {
 public:
  explicit PlainInput(Bytes b) : bytes(std::move(b)) {}
  [[nodiscard]] bvk::CError* read(void* buffer, uint32_t count) override {
    calls.push_back(count);
    if (count > bytes.size() - pos)
      return BVK_ERR(nullptr, "@bvkstr_PlainInput_read_EOF End of test data.");
    if (count) std::memcpy(buffer, bytes.data() + pos, count);
    pos += count;
    return nullptr;
  }
  [[nodiscard]] bvk::CError* readSome(void* buffer, uint32_t* count) override {
    if (*count > bytes.size() - pos) *count = static_cast<uint32_t>(bytes.size() - pos);
    if (*count) std::memcpy(buffer, bytes.data() + pos, *count);
    pos += *count;
    return nullptr;
  }
  Bytes bytes;
  size_t pos = 0;
  std::vector<uint32_t> calls;
};

inline void writeFile(const std::string& path, const Bytes& b) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return;
  if (!b.empty()) std::fwrite(b.data(), 1, b.size(), f);
  std::fclose(f);
}

inline Bytes readFile(const std::string& path) {
  Bytes out;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return out;
  uint8_t buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0) out.insert(out.end(), buf, buf + n);
  std::fclose(f);
  return out;
}

inline bool fileExists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

inline void putU32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

}  // namespace streamtest
