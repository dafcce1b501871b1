#include "Audio/Params/CAudioPreset.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "Core/Streams/CFile.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/CWriteSeqBuffer.h"
#include "Core/System/CError.h"
#include "Core/System/CFileReplacement.h"
#include "Platform/CMemPool.h"

namespace bvk {

namespace {

// Smallest stream form of one preset (name length, entry count) and of one entry
// (key length, value length).
constexpr uint64_t minPresetBytes = 8;
constexpr uint64_t minEntryBytes = 8;

// False for a count of records of at least recordBytes bytes each that the bytes
// left cannot hold, or of 2^31 and more; left is then the bytes left (-1: unknown).
bool countFits(CInputStream& stream, uint32_t count, uint64_t recordBytes, CString& left) {
  uint64_t remaining = 0;
  const bool known = stream.getRemaining(remaining);
  if (count < 0x80000000u && (!known || static_cast<uint64_t>(count) * recordBytes <= remaining)) return true;
  left = decimalText(known ? static_cast<int64_t>(remaining) : -1);
  return false;
}

// Reads one compressed block with the id and runs load over its bytes.
template <class Load>
[[nodiscard]] CError* loadFromBlock(CInputStream& stream, uint32_t id, Load&& load) {
  CByteArray bytes;
  if (CError* err = stream.readCompressedData(bytes, id)) return BVK_PASS(err);
  CMemoryReader reader(bytes.data, bytes.size);
  if (CError* err = load(reader)) return BVK_PASS(err);
  return nullptr;
}

// Writes the stream form into memory, then as one compressed block with the id.
template <class Save>
[[nodiscard]] CError* saveAsBlock(COutputStream& stream, uint32_t id, Save&& save) {
  CWriteSeqBuffer buffer;
  if (CError* err = save(buffer)) return BVK_PASS(err);
  CByteArray bytes;
  buffer.moveTo(bytes);
  if (CError* err = stream.writeCompressedData(bytes, id)) return BVK_PASS(err);
  return nullptr;
}

// Writes the whole block into memory, then into a file beside the target, which then
// replaces the target (CFileReplacement): a failed write never leaves a damaged file
// under its name.
template <class SaveBlock>
[[nodiscard]] CError* saveToFile(const CString& path, SaveBlock&& saveBlock) {
  CWriteSeqBuffer buffer;
  if (CError* err = saveBlock(buffer)) return BVK_PASS(err);
  CFileReplacement file;
  if (!file.open(path) || !file.commitAfter(buffer.writeTo(file)))
    return BVK_ERR(nullptr, "@bvkstr_CAudioPreset_saveFile_WriteError Unable to write the file '%1' (%2).", path,
                   file.reason());
  return nullptr;
}

}  // namespace

// ---- presets ------------------------------------------------------------------------

void* CAudioPreset::operator new(size_t size) noexcept { return memAlloc(size); }
void CAudioPreset::operator delete(void* block) noexcept {
  if (block) memFree(block);
}

void CAudioPreset::assign(const CAudioPreset& other) {
  if (this == &other) return;
  name = other.name;
  copyValueNode(values, other.values);
}

CByteArray* CAudioPreset::findOrAddValue(ValueMap& map, const CString& key) {
  ValueMap::Node* node = map.findOrInsert(key);
  return node ? &node->value : nullptr;
}

void CAudioPreset::copyValueNode(ValueMap& destination, const ValueMap& source) {
  if (&destination == &source) return;
  ValueMap copy;
  for (ValueMap::Node* n = source.first(); n; n = ValueMap::next(n)) copy.insert(n->key, n->value);
  destination = std::move(copy);
}

CError* CAudioPreset::save(COutputStream& stream) const {
  CError* err = nullptr;
  if ((err = stream.writeString(name)) || (err = stream.writeUInt32(static_cast<uint32_t>(values.count))))
    return BVK_PASS(err);
  for (ValueMap::Node* n = values.first(); n; n = ValueMap::next(n))
    if ((err = stream.writeString(n->key)) || (err = stream.writeBytes(n->value))) return BVK_PASS(err);
  return nullptr;
}

CError* CAudioPreset::load(CInputStream& stream) {
  // Read into a scratch preset; this one changes only when all of it was read.
  CString readName;
  ValueMap readValues;
  uint32_t count = 0;
  CError* err = nullptr;
  if ((err = stream.readString(readName)) || (err = stream.readUInt32(count))) return BVK_PASS(err);
  // A count of 2^31 and more is refused as a bank's preset count is: read as no entries,
  // it would leave the entries in the stream to be taken for what follows the preset.
  CString left;
  if (!countFits(stream, count, minEntryBytes, left))
    return BVK_ERR(nullptr, "@bvkstr_CAudioPreset_load_CountError Invalid entry count %1 (%2 bytes left).",
                   decimalText(count), left);
  CString key;
  for (uint32_t k = 0; k < count; ++k) {
    if ((err = stream.readString(key))) return BVK_PASS(err);
    CByteArray* value = findOrAddValue(readValues, key);
    if (!value) return BVK_ERR(nullptr, "@bvkstr_CAudioPreset_load_NoMemory No memory for preset values.");
    if ((err = stream.readBytes(*value))) return BVK_PASS(err);
  }
  name = std::move(readName);
  values = std::move(readValues);
  return nullptr;
}

CError* CAudioPreset::saveBlock(COutputStream& stream) const {
  if (CError* err = saveAsBlock(stream, blockId, [this](COutputStream& s) { return save(s); }))
    return BVK_PASS(err);
  return nullptr;
}

CError* CAudioPreset::loadBlock(CInputStream& stream) {
  if (CError* err = loadFromBlock(stream, blockId, [this](CInputStream& s) { return load(s); }))
    return BVK_PASS(err);
  return nullptr;
}

CError* CAudioPreset::loadResource(const CString& resource) {
  CResourceReader reader;
  if (CError* err = reader.open(resource)) return BVK_PASS(err);
  if (CError* err = loadBlock(reader)) return BVK_PASS(err);
  return nullptr;
}

CError* CAudioPreset::saveFile(const CString& path) const {
  if (CError* err = saveToFile(path, [this](COutputStream& s) { return saveBlock(s); }))
    return BVK_PASS(err);
  return nullptr;
}

// ---- banks --------------------------------------------------------------------------

CError* CAudioPresetBank::save(COutputStream& stream) const {
  CError* err = nullptr;
  if ((err = stream.writeString(name)) || (err = stream.writeUInt32(static_cast<uint32_t>(presets.getCount()))))
    return BVK_PASS(err);
  for (const CAudioPreset* preset : presets)
    if ((err = preset->save(stream))) return BVK_PASS(err);
  return nullptr;
}

CError* CAudioPresetBank::load(CInputStream& stream) {
  CString readName;
  uint32_t count = 0;
  CError* err = nullptr;
  if ((err = stream.readString(readName)) || (err = stream.readUInt32(count))) return BVK_PASS(err);
  CString left;
  if (!countFits(stream, count, minPresetBytes, left))
    return BVK_ERR(nullptr, "@bvkstr_CAudioPresetBank_load_CountError Invalid preset count %1 (%2 bytes left).",
                   decimalText(count), left);
  // The array grows with the presets actually read, so that a stream that cannot tell
  // its size does not size anything by the count alone.
  PresetArray scratch;
  for (uint32_t i = 0; i < count; ++i) {
    CAudioPreset* preset = addPreset(scratch);
    if (!preset) return BVK_ERR(nullptr, "@bvkstr_CAudioPresetBank_load_NoMemory No memory for presets.");
    if ((err = preset->load(stream))) return BVK_PASS(err);
  }
  if (!presets.replaceWith(scratch))
    return BVK_ERR(nullptr, "@bvkstr_CAudioPresetBank_load_NoMemory No memory for presets.");
  name = std::move(readName);
  return nullptr;
}

CError* CAudioPresetBank::saveList(COutputStream& stream, int32_t flag) const {
  if (CError* err = stream.writeInt32(flag)) return BVK_PASS(err);
  if (flag >= 1)
    if (CError* err = save(stream)) return BVK_PASS(err);
  return nullptr;
}

CError* CAudioPresetBank::loadList(CInputStream& stream, int32_t& flag) {
  int32_t read = 0;
  if (CError* err = stream.readInt32(read)) return BVK_PASS(err);
  if (read >= 1) {
    if (CError* err = load(stream)) return BVK_PASS(err);
  } else {
    name = CString();
    resizePresets(presets, 0);
  }
  flag = read;
  return nullptr;
}

CError* CAudioPresetBank::saveBlock(COutputStream& stream) const {
  if (CError* err = saveAsBlock(stream, blockId, [this](COutputStream& s) { return save(s); }))
    return BVK_PASS(err);
  return nullptr;
}

CError* CAudioPresetBank::loadBlock(CInputStream& stream) {
  if (CError* err = loadFromBlock(stream, blockId, [this](CInputStream& s) { return load(s); }))
    return BVK_PASS(err);
  return nullptr;
}

CError* CAudioPresetBank::saveListBlock(COutputStream& stream, int32_t flag) const {
  if (CError* err =
          saveAsBlock(stream, listBlockId, [this, flag](COutputStream& s) { return saveList(s, flag); }))
    return BVK_PASS(err);
  return nullptr;
}

CError* CAudioPresetBank::loadListBlock(CInputStream& stream, int32_t& flag) {
  // The flag is handed out only with a list that was read completely.
  int32_t read = 0;
  if (CError* err =
          loadFromBlock(stream, listBlockId, [this, &read](CInputStream& s) { return loadList(s, read); }))
    return BVK_PASS(err);
  flag = read;
  return nullptr;
}

CError* CAudioPresetBank::loadResource(const CString& resource) {
  CResourceReader reader;
  if (CError* err = reader.open(resource)) return BVK_PASS(err);
  if (CError* err = loadBlock(reader)) return BVK_PASS(err);
  return nullptr;
}

CError* CAudioPresetBank::saveFile(const CString& path) const {
  if (CError* err = saveToFile(path, [this](COutputStream& s) { return saveBlock(s); }))
    return BVK_PASS(err);
  return nullptr;
}

CAudioPreset* CAudioPresetBank::addPreset(PresetArray& list) {
  std::unique_ptr<CAudioPreset> preset(new CAudioPreset());
  if (!preset || !list.append(preset)) return nullptr;
  return list[list.getCount() - 1];
}

CAudioPreset* CAudioPresetBank::appendCopy(PresetArray& list, const CAudioPreset& preset) {
  // The copy is made before the array may move: the preset can be one of its own.
  std::unique_ptr<CAudioPreset> copy(new CAudioPreset());
  if (!copy) return nullptr;
  copy->assign(preset);
  if (!list.append(copy)) return nullptr;
  return list[list.getCount() - 1];
}

void CAudioPresetBank::resizePresets(PresetArray& list, int32_t count) {
  if (count < 0) count = 0;
  if (count < list.getCount()) {
    list.truncate(count);
    return;
  }
  if (!list.ensure(count)) return;
  while (list.getCount() < count)
    if (!addPreset(list)) return;
}

void CAudioPresetBank::copyPresets(PresetArray& destination, const PresetArray& source) {
  // Copies first: the two arrays may be one.
  PresetArray scratch;
  scratch.ensure(source.getCount());
  for (const CAudioPreset* preset : source) appendCopy(scratch, *preset);
  destination.replaceWith(scratch);
}

int CAudioPresetBank::comparePresetNames(const void* a, const void* b) {
  const CAudioPreset* pa = *static_cast<CAudioPreset* const*>(a);
  const CAudioPreset* pb = *static_cast<CAudioPreset* const*>(b);
  return CString::compare(CString::toLower(pa->name), CString::toLower(pb->name));
}

void CAudioPresetBank::sortPresets(const CAudioPresetBank& source, CAudioPresetBank& destination) {
  // Lower-cased once per preset; a stable sort keeps equal names in bank order.
  const int32_t n = source.presets.getCount();
  CStringArray lower;
  CArray<int32_t> order;
  lower.ensure(n);
  order.ensure(n);
  for (int32_t i = 0; i < n; ++i) {
    lower.addCopy(CString::toLower(source.presets[i]->name));
    order.append(i);
  }
  std::stable_sort(order.begin(), order.end(),
                   [&lower](int32_t x, int32_t y) { return CString::compare(*lower[x], *lower[y]) < 0; });
  // Copies first: source and destination may be one bank.
  PresetArray scratch;
  scratch.ensure(n);
  for (int32_t i = 0; i < n; ++i) appendCopy(scratch, *source.presets[order[i]]);
  destination.name = CString(source.name);
  destination.presets.replaceWith(scratch);
}

// ---- names ----------------------------------------------------------------------------

void splitPresetName(const CString& name, CString& tag, CString& display) {
  const int32_t colon = name.findChar(':');
  if (colon < 0) {
    display = name;
    tag = CString();
    return;
  }
  // Taken before tag is written: name may be either of the outputs.
  CString head = name.substring(0, colon);
  display = name.substring(colon + 1);
  tag = std::move(head);
}

}  // namespace bvk
