// The palette cache and the scheme blob.
#include "UI/Styles/CPaletteData.h"

#include "Core/Streams/CStream.h"
#include "Core/System/CError.h"
#include "Platform/CMemPool.h"
#include "UI/Styles/CDynamicColorData.h"

namespace bvk {

CError* CPaletteCache::read(const CByteArray& bytes, CColorDataTable& out, bool& versionMatched) {
  versionMatched = false;
  if (bytes.size < 4) return nullptr;
  CMemoryReader reader(bytes.data, bytes.size);
  uint32_t v = 0;
  if (CError* err = reader.readUInt32(v)) return BVK_PASS(err);
  if (v != version) return nullptr;
  versionMatched = true;
  uint32_t count = 0;
  if (CError* err = reader.readUInt32(count)) return BVK_PASS(err);
  for (uint32_t i = 0; i < count; ++i) {
    CString name;
    if (CError* err = reader.readString(name)) return BVK_PASS(err);
    CDynamicColorData* record = new CDynamicColorData(0, false);
    if (!record) return BVK_ERR(nullptr, "@bvkstr_CPaletteCache_read_NoMemory Out of memory.");
    CColorDataTable::Node* node = out.findOrInsert(name);
    if (!node) {
      delete record;
      return BVK_ERR(nullptr, "@bvkstr_CPaletteCache_read_NoMemory Out of memory.");
    }
    delete node->value;
    node->value = record;
    if (CError* err = record->read(reader)) return BVK_ERR_NOTE(err, name, emptyString);
  }
  return nullptr;
}

void CPaletteCache::write(COutputStream& stream, const CColorDataTable& table) {
  CError::logAndDestroy(stream.writeUInt32(version));
  CError::logAndDestroy(stream.writeUInt32(static_cast<uint32_t>(table.count)));
  for (auto* node = table.first(); node; node = table.next(node)) {
    CError::logAndDestroy(stream.writeString(node->key));
    if (node->value) CError::logAndDestroy(node->value->write(stream));
  }
}

void CPaletteCache::clear(CColorDataTable& table) {
  for (auto* node = table.first(); node; node = table.next(node)) delete node->value;
  table.destroy();
}

CError* CPaletteSchemeRecord::write(COutputStream& stream) const {
  if (CError* err = stream.writeString(name)) return BVK_PASS(err);
  for (double v : {brightness, contrast, opacity})
    if (CError* err = stream.writeDouble(v)) return BVK_PASS(err);
  for (uint32_t t : {tone, tone2, tone3})
    if (CError* err = stream.writeUInt32(t)) return BVK_PASS(err);
  return nullptr;
}

CPaletteSchemeReader::CPaletteSchemeReader(const CByteArray& bytes) : m_reader(bytes.data, bytes.size) {}

CError* CPaletteSchemeReader::readVersion(uint32_t& out) {
  if (CError* err = m_reader.readUInt32(out)) return BVK_PASS(err);
  return nullptr;
}

CError* CPaletteSchemeReader::next(CPaletteSchemeRecord& record, bool& end) {
  end = false;
  CString name;
  if (CError* err = m_reader.readString(name)) return BVK_PASS(err);
  if (name.isEmpty()) {
    end = true;
    return nullptr;
  }
  double values[3];
  for (double& v : values)
    if (CError* err = m_reader.readDouble(v)) return BVK_PASS(err);
  uint32_t tones[3];
  for (uint32_t& t : tones)
    if (CError* err = m_reader.readUInt32(t)) return BVK_PASS(err);
  record.name = name;
  record.brightness = values[0];
  record.contrast = values[1];
  record.opacity = values[2];
  record.tone = tones[0];
  record.tone2 = tones[1];
  record.tone3 = tones[2];
  return nullptr;
}

}  // namespace bvk
