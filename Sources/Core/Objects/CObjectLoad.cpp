// Loading compiled descriptions: the string pool, the node builder and the run-time
// templates kept from a description.
#include "Core/Objects/CObjectLoad.h"

#include <cstdio>
#include <cstring>

#include "Core/Startup/ProcessGlobals.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/CStream.h"
#include "Core/System/CError.h"
#include "Platform/CMemPool.h"
#include "Platform/CPlatform.h"

namespace bvk {

namespace {

bool readU8(CObjectLoadCursor& c, uint8_t& v) {
  if (c.remaining() < 1) return false;
  v = *c.pos++;
  return true;
}

bool readU16(CObjectLoadCursor& c, uint16_t& v) {
  if (c.remaining() < 2) return false;
  v = static_cast<uint16_t>(c.pos[0] | c.pos[1] << 8);
  c.pos += 2;
  return true;
}

bool readU32(CObjectLoadCursor& c, uint32_t& v) {
  if (c.remaining() < 4) return false;
  v = static_cast<uint32_t>(c.pos[0]) | static_cast<uint32_t>(c.pos[1]) << 8 | static_cast<uint32_t>(c.pos[2]) << 16 |
      static_cast<uint32_t>(c.pos[3]) << 24;
  c.pos += 4;
  return true;
}

uint32_t load32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace

// A damaged node stream: what could not be read, and where.
#define BVK_OBJLOAD_DAMAGED(cursor, what)                                                                              \
  BVK_ERR_NOTE(nullptr, getFullName(), "@bvkstr_CObject_buildFromNodes_Damaged Damaged description: %1 at offset %2.", \
               CString(what), CString::fromInt64(static_cast<int64_t>((cursor).offset()), 0, 10))

// ---- string pool ------------------------------------------------------------------

CObjectStringPool::~CObjectStringPool() = default;

CObjectStringPool* CObjectStringPool::create() { return memNew<CObjectStringPool>(); }

void CObjectStringPool::release(CObjectStringPool* pool) {
  if (pool && --pool->refCount <= 0) memDelete(pool);
}

CError* CObjectStringPool::decode() {
  strings.clear();
  if (static_cast<uint64_t>(count) * 4 > blockSize)
    return BVK_ERR(nullptr, "@bvkstr_CObjectStringPool_read_Damaged Damaged description string pool: %1.",
                   CString("the string offsets exceed the block"));
  strings.resize(static_cast<int32_t>(count));
  if (strings.count != static_cast<int32_t>(count))
    return BVK_ERR(nullptr, "@bvkstr_CObjectStringPool_read_NoMemory No memory for %1 description strings.",
                   CString::fromInt64(count, 0, 10));
  for (uint32_t i = 0; i < count; ++i) {
    const int32_t offset = static_cast<int32_t>(load32(block + 4 * i));
    const void* zero = offset >= 0 && static_cast<uint32_t>(offset) < blockSize
                           ? std::memchr(block + offset, 0, blockSize - static_cast<uint32_t>(offset))
                           : nullptr;
    if (!zero) {
      strings.clear();
      return BVK_ERR(nullptr, "@bvkstr_CObjectStringPool_read_Damaged Damaged description string pool: %1.",
                     CString("string ") + CString::fromInt64(i, 0, 10) + " lies outside the block");
    }
    const uint32_t length = static_cast<uint32_t>(static_cast<const uint8_t*>(zero) - (block + offset));
    strings[static_cast<int32_t>(i)]->setUtf8(block + offset, length);
  }
  return nullptr;
}

CError* CObjectStringPool::borrow(const uint8_t* data, uint32_t size, uint32_t n) {
  ownBlock.reset();
  block = data;
  blockSize = size;
  blockBorrowed = 1;
  count = n;
  if (CError* err = decode()) return BVK_PASS(err);
  return nullptr;
}

CError* CObjectStringPool::read(CInputStream& stream) {
  if (CError* err = stream.readUInt32(count)) return BVK_PASS(err);
  uint32_t size = 0;
  if (CError* err = stream.readUInt32(size)) return BVK_PASS(err);
  ownBlock.reset();
  block = nullptr;
  blockSize = 0;
  blockBorrowed = 0;
  // Checked against the bytes left (and read in growing pieces where that is not
  // known), so a damaged size allocates nothing it cannot fill.
  if (CError* err = stream.readToArray(ownBlock, size)) return BVK_PASS(err);
  block = ownBlock.data;
  blockSize = size;
  if (CError* err = decode()) return BVK_PASS(err);
  return nullptr;
}

// ---- run-time templates -----------------------------------------------------------

CObjectDescTemplate::~CObjectDescTemplate() { CObjectStringPool::release(pool); }

CError* CObjectDescTemplate::buildPass(CObject* target, bool secondPass) {
  CObjectLoadCursor cursor;
  cursor.pos = cursor.start = data;
  cursor.end = data + size;
  if (CError* err = target->buildFromNodes(cursor, pool, external != 0, false, true, secondPass, !secondPass))
    return BVK_PASS(err);
  return nullptr;
}

// ---- builder ----------------------------------------------------------------------

CError* CObject::buildFromNodes(CObjectLoadCursor& c, CObjectStringPool* pool, bool external, bool phases,
                                bool skipTagIndex, bool skipAttributes, bool skipChildren) {
  if (c.depth > CObjectLoadCursor::maxDepth) return BVK_OBJLOAD_DAMAGED(c, "nesting too deep");
  if (skipTagIndex) {
    if (c.remaining() < 4) return BVK_OBJLOAD_DAMAGED(c, "truncated tag index");
    c.pos += 4;
  }
  uint8_t kind = 0;
  if (!readU8(c, kind)) return BVK_OBJLOAD_DAMAGED(c, "truncated node");

  if (kind != 0) {
    // A template node: its content is kept, not built.
    uint16_t rootIndex = 0;
    uint32_t length = 0;
    if (!readU16(c, rootIndex) || !readU32(c, length)) return BVK_OBJLOAD_DAMAGED(c, "truncated template header");
    const CString* rootTag = pool->get(rootIndex);
    if (!rootTag) return BVK_OBJLOAD_DAMAGED(c, "template root tag index outside the string pool");
    if (length > c.remaining()) return BVK_OBJLOAD_DAMAGED(c, "truncated template content");
    // The content's root must be an object node: a template root that is a template
    // again would make its instances definition objects of themselves.
    if (length < 5 || c.pos[4] != 0) return BVK_OBJLOAD_DAMAGED(c, "template root is not an object node");
    CObjectDescTemplate* tmpl = new CObjectDescTemplate();
    if (!tmpl)
      return BVK_ERR_NOTE(nullptr, getFullName(),
                          "@bvkstr_CObject_buildFromNodes_NoMemory No memory for a run-time template.");
    delete runTimeTemplate;
    runTimeTemplate = tmpl;
    tmpl->pool = pool;
    pool->addRef();
    tmpl->tag = *rootTag;
    tmpl->size = length;
    if (external) {
      tmpl->external = 1;
      tmpl->data = c.pos;
    } else if (!tmpl->bytes.assign(c.pos, static_cast<int32_t>(length))) {
      tmpl->size = 0;
      return BVK_ERR_NOTE(nullptr, getFullName(),
                          "@bvkstr_CObject_buildFromNodes_NoMemory No memory for a run-time template.");
    } else {
      tmpl->data = tmpl->bytes.data;
    }
    c.pos += length;
    if (CError* err = postInit()) return BVK_NOTE(err, getFullName());
    if (CError* err = initChilds()) return BVK_NOTE(err, getFullName());
    initState = 4;
    return nullptr;
  }

  uint16_t attrCount = 0;
  if (!readU16(c, attrCount)) return BVK_OBJLOAD_DAMAGED(c, "truncated attribute count");
  if (skipAttributes) {
    if (c.remaining() < 4u * attrCount) return BVK_OBJLOAD_DAMAGED(c, "truncated attributes");
    c.pos += 4u * attrCount;
  } else {
    for (uint32_t i = 0; i < attrCount; ++i) {
      uint16_t nameIndex = 0, valueIndex = 0;
      if (!readU16(c, nameIndex) || !readU16(c, valueIndex)) return BVK_OBJLOAD_DAMAGED(c, "truncated attributes");
      const CString* name = pool->get(nameIndex);
      const CString* value = pool->get(valueIndex);
      if (!name || !value) return BVK_OBJLOAD_DAMAGED(c, "attribute index outside the string pool");
      // Empty and "false" values stay unset: their absence reads the same.
      if (value->isEmpty() || value->equals("false")) continue;
      if (CError* err = setAttrString(*name, *value, false)) return BVK_NOTE(err, getFullName());
    }
  }

  if (phases) {
    if (CError* err = init()) return BVK_NOTE(err, getFullName());
    if (CError* err = postInit()) return BVK_NOTE(err, getFullName());
  }

  if (!skipChildren) {
    uint16_t childCount = 0;
    if (!readU16(c, childCount)) return BVK_OBJLOAD_DAMAGED(c, "truncated child count");
    for (uint32_t i = 0; i < childCount; ++i) {
      uint16_t tagIndex = 0, nameIndex = 0;
      if (!readU16(c, tagIndex) || !readU16(c, nameIndex)) return BVK_OBJLOAD_DAMAGED(c, "truncated child entry");
      const CString* tagText = pool->get(tagIndex);
      const CString* nameText = pool->get(nameIndex);
      if (!tagText || !nameText) return BVK_OBJLOAD_DAMAGED(c, "child index outside the string pool");
      CObject* child = nullptr;
      if (CError* err = addChild(child, *tagText, *nameText, false)) return BVK_NOTE(err, getFullName());
      ++c.depth;
      CError* err = child->buildFromNodes(c, pool, external, true, false, false, false);
      --c.depth;
      if (err) {
        destroyTree(child);
        return BVK_NOTE(err, getFullName());
      }
      if (child->runTimeTemplate) addTemplate(child);
    }
  }

  if (phases) {
    if (CError* err = initChilds()) return BVK_NOTE(err, getFullName());
    initState = 4;
  }
  return nullptr;
}

#undef BVK_OBJLOAD_DAMAGED

// ---- loading ----------------------------------------------------------------------

CError* CObject::loadXMLData(const CString& name, bool phases) {
  const uint64_t startNs = CPlatform::monotonicRawNs();
  CResourceReader reader;
  if (CError* err = reader.open(name)) return BVK_NOTE(err, getFullName());

  CObjectStringPool* pool = CObjectStringPool::create();
  CByteArray content;
  CObjectLoadCursor cursor;
  bool external = false;
  CError* err = nullptr;

  if (const uint8_t* direct = reader.getDirectData()) {
    // A compiled-in description, used in place.
    int64_t position = 0, size = 0;
    if ((err = reader.getPosition(position)) != nullptr || (err = reader.getSize(size)) != nullptr) {
      err = BVK_NOTE(err, getFullName());
    } else {
      const uint64_t available = static_cast<uint64_t>(size - position);
      const uint32_t blockSize = available >= 8 ? load32(direct + 4) : 0;
      if (available < 8 || static_cast<int32_t>(blockSize) < 0 || blockSize > available - 8) {
        err = BVK_ERR_NOTE(nullptr, getFullName(),
                           "@bvkstr_CObjectStringPool_read_Damaged Damaged description string pool: %1.",
                           CString("truncated header or block"));
      } else if ((err = pool->borrow(direct + 8, blockSize, load32(direct))) != nullptr) {
        err = BVK_NOTE(err, getFullName());
      } else {
        cursor.pos = cursor.start = direct + 8 + blockSize;
        cursor.end = direct + available;
        external = true;
      }
    }
  } else {
    // A file: the pool, then the node stream read into memory.
    uint32_t position = 0, size = 0;
    if ((err = pool->read(reader)) != nullptr) {
      err = BVK_NOTE(err, getFullName());
    } else if ((err = reader.getPositionInt(position)) != nullptr) {
      err = BVK_NOTE(err, getFullName());
    } else if ((err = reader.getSizeInt(size)) != nullptr) {
      err = BVK_NOTE(err, getFullName());
    } else if (position > size) {
      err = BVK_ERR_NOTE(nullptr, getFullName(),
                         "@bvkstr_CObject_loadXMLData_Position Read position %1 beyond the size %2.",
                         CString::fromInt64(position, 0, 10), CString::fromInt64(size, 0, 10));
    } else if ((err = reader.readToArray(content, size - position)) != nullptr) {
      err = BVK_NOTE(err, getFullName());
    } else {
      cursor.pos = cursor.start = content.data;
      cursor.end = content.data + content.size;
    }
  }

  if (!err) {
    err = buildFromNodes(cursor, pool, external, phases, true, false, false);
    if (err) err = BVK_NOTE(err, getFullName());
  }

  if (!err) {
    const uint64_t nowNs = CPlatform::monotonicRawNs();
    char text[1024];
    std::snprintf(text, sizeof text, "loadXMLData \"%s\" init time: %.4f s @ %.4f s", CString::copyNarrow(name).c_str(),
                  static_cast<double>(nowNs - startNs) * 1e-9, static_cast<double>(nowNs - startTimeNs) * 1e-9);
    logWithName(text);
  }
  CObjectStringPool::release(pool);
  return err;
}

}  // namespace bvk
