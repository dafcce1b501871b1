#include "Audio/Params/CAudioParamData.h"

#include <cmath>

#include "Core/Streams/CStream.h"
#include "Core/System/CError.h"
#include "Platform/CMemPool.h"

namespace bvk {

namespace {

const CByteArray emptyBytes{};

}  // namespace

uint32_t paramDataIdOf(double value) {
  if (!(value >= 0.5) || !(value < 2147483647.5)) return 0;
  return static_cast<uint32_t>(std::floor(value + 0.5));
}

// ---- items -----------------------------------------------------------------------

void* CAudioParamDataItem::operator new(size_t size) noexcept { return memAlloc(size); }
void CAudioParamDataItem::operator delete(void* block) noexcept {
  if (block) memFree(block);
}

CAudioParamDataItem* CAudioParamDataItemString::clone() const { return new CAudioParamDataItemString(text); }

CError* CAudioParamDataItemString::save(COutputStream& stream) const {
  if (CError* err = stream.writeString(text)) return BVK_PASS(err);
  return nullptr;
}

CError* CAudioParamDataItemString::load(CInputStream& stream) {
  if (CError* err = stream.readString(text)) return BVK_PASS(err);
  if (text.length() == 1 && text.charAt(0) == ' ') text = CString();
  return nullptr;
}

CAudioParamDataItem* CAudioParamDataItemRaw::clone() const {
  auto* item = new CAudioParamDataItemRaw();
  if (item && bytes.size > 0 && !item->bytes.assign(bytes.data, bytes.size)) {
    delete item;
    return nullptr;
  }
  return item;
}

CError* CAudioParamDataItemRaw::save(COutputStream& stream) const {
  if (CError* err = stream.writeBytes(bytes)) return BVK_PASS(err);
  return nullptr;
}

CError* CAudioParamDataItemRaw::load(CInputStream& stream) {
  if (CError* err = stream.readBytes(bytes)) return BVK_PASS(err);
  return nullptr;
}

// ---- the store ---------------------------------------------------------------------

uint32_t CAudioParamData::file(CAudioParamDataItem* item) {
  if (!item) return 0;
  const uint32_t id = idCounter + 1;
  auto* node = items.findOrInsert(static_cast<int32_t>(id));
  if (!node) {
    delete item;
    return 0;
  }
  delete node->value;
  node->value = item;
  idCounter = id;
  return id;
}

uint32_t CAudioParamData::addString(const CString& text) { return file(new CAudioParamDataItemString(text)); }

uint32_t CAudioParamData::addRaw(CByteArray& bytes) {
  auto* item = new CAudioParamDataItemRaw();
  if (!item) return 0;
  item->bytes = static_cast<CByteArray&&>(bytes);
  return file(item);
}

uint32_t CAudioParamData::addEmptyRaw() { return file(new CAudioParamDataItemRaw()); }

uint32_t CAudioParamData::addEmpty(uint32_t type) {
  return type == CAudioParamDataItem::typeString ? addString(emptyString) : addEmptyRaw();
}

CAudioParamDataItem* CAudioParamData::findItem(uint32_t id) const {
  if (id >= idLimit) return nullptr;
  CAudioParamDataItem* const* item = items.get(static_cast<int32_t>(id));
  return item ? *item : nullptr;
}

const CString& CAudioParamData::getString(uint32_t id) const {
  auto* item = dynamic_cast<CAudioParamDataItemString*>(findItem(id));
  return item ? item->text : emptyString;
}

const CByteArray& CAudioParamData::getRaw(uint32_t id) const {
  auto* item = dynamic_cast<CAudioParamDataItemRaw*>(findItem(id));
  return item ? item->bytes : emptyBytes;
}

uint32_t CAudioParamData::copyItem(uint32_t id, const CAudioParamData& source) {
  const CAudioParamDataItem* item = source.findItem(id);
  return item ? file(item->clone()) : 0;
}

void CAudioParamData::removeItem(uint32_t id) {
  if (id >= idLimit) return;
  auto* node = items.find(static_cast<int32_t>(id));
  if (!node) return;
  delete node->value;
  items.remove(node);
}

void CAudioParamData::clear() {
  for (auto* n = items.first(); n; n = items.next(n)) {
    delete n->value;
    n->value = nullptr;
  }
  items.destroy();
  idCounter = 0;
}

void CAudioParamData::assign(const CAudioParamData& other) {
  if (this == &other) return;
  clear();
  for (auto* n = other.items.first(); n; n = other.items.next(n)) {
    CAudioParamDataItem* copy = n->value ? n->value->clone() : nullptr;
    if (!copy) continue;
    auto* node = items.findOrInsert(n->key);
    if (!node) {
      delete copy;
      continue;
    }
    node->value = copy;
  }
  idCounter = other.idCounter;
}

CError* CAudioParamData::saveEntry(COutputStream& stream, uint32_t id, const CAudioParamDataItem* item,
                                   uint32_t fallbackType) {
  if (CError* err = stream.writeUInt32(id)) return BVK_PASS(err);
  if (CError* err = stream.writeUInt32(item ? item->getType() : fallbackType)) return BVK_PASS(err);
  if (item) {
    if (CError* err = item->save(stream)) return BVK_PASS(err);
  } else if (CError* err = stream.writeUInt32(0)) {
    return BVK_PASS(err);
  }
  return nullptr;
}

CError* CAudioParamData::save(COutputStream& stream) const {
  if (CError* err = stream.writeUInt32(static_cast<uint32_t>(items.count))) return BVK_PASS(err);
  for (auto* n = items.first(); n; n = items.next(n)) {
    if (CError* err = saveEntry(stream, static_cast<uint32_t>(n->key), n->value, CAudioParamDataItem::typeString))
      return BVK_PASS(err);
  }
  return nullptr;
}

CError* CAudioParamData::load(CInputStream& stream) {
  clear();
  uint32_t count = 0;
  if (CError* err = stream.readUInt32(count)) return BVK_PASS(err);
  // Every item takes at least its id, its type code and a content length.
  uint64_t remaining = 0;
  if (stream.getRemaining(remaining) && static_cast<uint64_t>(count) * 12u > remaining)
    return BVK_ERR(nullptr, "@bvkstr_CAudioParamData_load_CountError Item count %1 exceeds the data (%2 bytes left).",
                   decimalText(count), decimalText(remaining));
  for (uint32_t k = 0; k < count; ++k) {
    uint32_t id = 0;
    uint32_t type = 0;
    if (CError* err = stream.readUInt32(id)) return BVK_PASS(err);
    if (id >= idLimit)
      return BVK_ERR(nullptr, "@bvkstr_CAudioParamData_load_IdError Invalid data id %1 encountered.",
                     decimalText(id));
    if (id > idCounter) idCounter = id;
    if (CError* err = stream.readUInt32(type)) return BVK_PASS(err);
    CAudioParamDataItem* item = nullptr;
    if (type == CAudioParamDataItem::typeString)
      item = new CAudioParamDataItemString();
    else if (type == CAudioParamDataItem::typeRaw)
      item = new CAudioParamDataItemRaw();
    else
      return BVK_ERR(nullptr, "@bvkstr_CAudioParamData_load_TypeError Unknown data type %1 encountered",
                     decimalText(type));
    if (!item) return BVK_ERR(nullptr, "@bvkstr_CAudioParamData_load_NoMemory No memory for a data item.");
    auto* node = items.findOrInsert(static_cast<int32_t>(id));
    if (!node) {
      delete item;
      return BVK_ERR(nullptr, "@bvkstr_CAudioParamData_load_NoMemory No memory for a data item.");
    }
    delete node->value;
    node->value = item;
    if (CError* err = item->load(stream)) return BVK_PASS(err);
  }
  return nullptr;
}

}  // namespace bvk
