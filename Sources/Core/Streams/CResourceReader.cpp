// Resource reader and the registry of compiled-in resources.
#include <cstring>

#include "Core/Memory/CPoolMap.h"
#include "Core/Streams/CFile.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/System/CError.h"

namespace bvk {

namespace {

using ResourceMap = CPoolMap<CString, CResourceRecord>;

// Built by the load-time set-up (or at the first registration) and released at exit.
ResourceMap* resourceRegistry = nullptr;

// Deletes a pooled stream through its interface: the block starts at the complete
// object, which need not be where the interface part lies.
void resourceDeleteStream(CPosInputStream* s) {
  if (!s) return;
  void* block = dynamic_cast<void*>(s);
  s->~CPosInputStream();
  memFree(block);
}

}  // namespace

void CResourceReader::initRegistry() {
  if (!resourceRegistry) resourceRegistry = memNew<ResourceMap>();
}

void CResourceReader::registerTable(const CResourceTableEntry* table) {
  initRegistry();
  for (const CResourceTableEntry* row = table; row && row->blob; ++row) {
    uint32_t n = 0;
    std::memcpy(&n, row->blob, 4);  // little-endian host
    ResourceMap::Node* node = resourceRegistry->findOrInsert(CString(row->name));
    if (node) {
      node->value.data = row->blob + 4;
      node->value.size = n;
    }
  }
}

bool CResourceReader::findResource(const CString& name, CResourceRecord& record) {
  if (!resourceRegistry) return false;
  const CResourceRecord* r = resourceRegistry->get(name);
  if (!r) return false;
  record = *r;
  return true;
}

void CResourceReader::releaseRegistry() {
  memDelete(resourceRegistry);
  resourceRegistry = nullptr;
}

CResourceReader::~CResourceReader() {
  resourceDeleteStream(m_inner);
}

CError* CResourceReader::open(const CString& name) {
  resourceDeleteStream(m_inner);
  m_inner = nullptr;
  CResourceRecord record;
  if (findResource(name, record)) {
    m_inner = memNew<CMemoryReaderStatic>(record.data, static_cast<int32_t>(record.size));
    return nullptr;
  }
  CFileReader* file = memNew<CFileReader>();
  m_inner = file;
  if (CError* err = file->open(name, false)) return BVK_PASS(err);
  return nullptr;
}

CError* CResourceReader::notOpen() {
  return BVK_ERR(nullptr, "@bvkstr_CResourceReader_open_NotOpen Resource not opened.");
}

const uint8_t* CResourceReader::getDirectData() {
  return m_inner ? m_inner->getDirectData() : nullptr;
}

CError* CResourceReader::skip(uint32_t count) {
  if (!m_inner) return notOpen();
  if (CError* err = m_inner->skip(count)) return BVK_PASS(err);
  return nullptr;
}

CError* CResourceReader::read(void* buffer, uint32_t count) {
  if (!m_inner) return notOpen();
  if (CError* err = m_inner->read(buffer, count)) return BVK_PASS(err);
  return nullptr;
}

CError* CResourceReader::readSome(void* buffer, uint32_t* count) {
  if (!m_inner) return notOpen();
  if (CError* err = m_inner->readSome(buffer, count)) return BVK_PASS(err);
  return nullptr;
}

CError* CResourceReader::getPosition(int64_t& position) {
  if (!m_inner) return notOpen();
  if (CError* err = m_inner->getPosition(position)) return BVK_PASS(err);
  return nullptr;
}

CError* CResourceReader::setPosition(int64_t position) {
  if (!m_inner) return notOpen();
  if (CError* err = m_inner->setPosition(position)) return BVK_PASS(err);
  return nullptr;
}

CError* CResourceReader::getSize(int64_t& size) {
  if (!m_inner) return notOpen();
  if (CError* err = m_inner->getSize(size)) return BVK_PASS(err);
  return nullptr;
}

}  // namespace bvk
