// Positioned input streams over memory blocks, and the resource reader that serves a
// compiled-in resource from memory or else a file of that name.
#pragma once
#include <cstdint>

#include "Core/Streams/CStream.h"

namespace bvk {

class CString;

// Reads a block that must outlive the reader (typically a CByteArray's bytes).
class CMemoryReader : public CPosInputStream {
 public:
  CMemoryReader(const void* data, int32_t size) : m_data(static_cast<const uint8_t*>(data)), m_size(size) {}

  [[nodiscard]] CError* skip(uint32_t count) override;
  [[nodiscard]] CError* read(void* buffer, uint32_t count) override;
  [[nodiscard]] CError* readSome(void* buffer, uint32_t* count) override;
  [[nodiscard]] CError* getPosition(int64_t& position) override;
  [[nodiscard]] CError* setPosition(int64_t position) override;
  [[nodiscard]] CError* getSize(int64_t& size) override;

 protected:
  const uint8_t* m_data;
  int32_t m_size;
  int32_t m_position = 0;
};

// Reads a block that lives as long as the program, and offers its bytes in place.
class CMemoryReaderStatic : public CMemoryReader {
 public:
  using CMemoryReader::CMemoryReader;
  const uint8_t* getDirectData() override { return m_position < m_size ? m_data + m_position : nullptr; }
};

// One row of a compiled-in resource table. A blob is its content length N (unsigned
// 32-bit little-endian) followed by the N content bytes. A table ends with a row whose
// blob pointer is null.
struct CResourceTableEntry {
  const uint8_t* blob;
  const char* name;
};

// A registered resource: its content and length.
struct CResourceRecord {
  const uint8_t* data = nullptr;
  uint32_t size = 0;
};

class CResourceReader : public CPosInputStream {
 public:
  CResourceReader() = default;
  ~CResourceReader() override;
  CResourceReader(const CResourceReader&) = delete;
  CResourceReader& operator=(const CResourceReader&) = delete;

  // A registered resource of that name from memory, else the file of that name.
  [[nodiscard]] CError* open(const CString& name);

  const uint8_t* getDirectData() override;
  [[nodiscard]] CError* skip(uint32_t count) override;
  [[nodiscard]] CError* read(void* buffer, uint32_t count) override;
  [[nodiscard]] CError* readSome(void* buffer, uint32_t* count) override;
  [[nodiscard]] CError* getPosition(int64_t& position) override;
  [[nodiscard]] CError* setPosition(int64_t position) override;
  [[nodiscard]] CError* getSize(int64_t& size) override;

  // The process-wide registry of compiled-in resources (exact, case-sensitive names).
  // Filled once at start-up and unchanged afterwards; a later row of the same name
  // replaces an earlier one.
  static void initRegistry();
  static void registerTable(const CResourceTableEntry* table);
  static bool findResource(const CString& name, CResourceRecord& record);
  static void releaseRegistry();

 private:
  [[nodiscard]] CError* notOpen();
  CPosInputStream* m_inner = nullptr;
};

}  // namespace bvk
