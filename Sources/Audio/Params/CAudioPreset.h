// Presets and banks: a preset is a name and a map from a parameter's short name (its
// path below the registry's hierarchy) to the parameter's saved bytes (the value
// blob: definition path, then the storage image); a bank is a name and an ordered
// list of owned presets. Both are plain structures, owned by whoever holds them.
//
// Stream forms (u32 little-endian; strings and byte arrays u32 length + bytes):
//   preset: name, entry count N, N x (key, value bytes) in ascending key order;
//   bank:   name, preset count P, P presets one after another;
//   preset list: u32 flag, then one bank when the flag read as signed is at least 1.
// Stored as compressed blocks: 'aprs' a preset (preset files "cpf", the user default
// preset), 'abnk' a bank (bank files "cbf", the compiled-in factory bank), 'alst' a
// preset list (settings items and their compiled-in defaults).
//
// A stored name is the tag (the registry's id), ':' and the display name
// ("97d2:Default"); the display name may end in ';' and a short form.
//
// Reading is all or nothing: a load that fails leaves the object as it was. Every
// count read is checked against the bytes left (when the stream knows them) before
// anything is sized by it. Nothing here locks; owners serialise access.
#pragma once
#include <cstddef>
#include <cstdint>

#include "Core/Memory/CArray.h"
#include "Core/Memory/COwnedArray.h"
#include "Core/Memory/CPoolMap.h"
#include "Core/Streams/CStream.h"
#include "Core/Text/CString.h"

namespace bvk {

class CError;

class CAudioPreset {
 public:
  // Values up to 64 bytes stay inside their map node (the byte array's inline area).
  // Keys compare whole: two keys that differ only after a NUL are two entries.
  using ValueMap = CPoolWholeStringMap<CByteArray>;

  static constexpr uint32_t blockId = streamId("aprs");

  CString name;
  ValueMap values;

  CAudioPreset() = default;
  // Frees the values (keys and bytes), then the name.
  ~CAudioPreset() = default;
  CAudioPreset(const CAudioPreset&) = delete;
  CAudioPreset& operator=(const CAudioPreset&) = delete;

  // Presets live in pooled blocks.
  static void* operator new(size_t size) noexcept;
  static void operator delete(void* block) noexcept;

  // Removes every value; the name stays.
  void clear() { values.destroy(); }
  // This preset becomes a deep copy of the other (name, keys and bytes).
  void assign(const CAudioPreset& other);

  // Writes the stream form; the first failing write is returned.
  [[nodiscard]] CError* save(COutputStream& stream) const;
  // Reads the stream form, replacing name and values. An entry count of 0 means no
  // entries; one of 2^31 or more, or one that the bytes left cannot hold, is refused.
  // A key given twice keeps its later value.
  [[nodiscard]] CError* load(CInputStream& stream);

  // The preset as one 'aprs' compressed block, and back.
  [[nodiscard]] CError* saveBlock(COutputStream& stream) const;
  [[nodiscard]] CError* loadBlock(CInputStream& stream);
  // Reads an 'aprs' block from the compiled-in resource of that name, else from the
  // file of that path.
  [[nodiscard]] CError* loadResource(const CString& name);
  // Writes an 'aprs' block to the file (a preset file), replacing it only once the
  // whole block is written.
  [[nodiscard]] CError* saveFile(const CString& path) const;

  // The entry for the key, created with an empty value when missing.
  static CByteArray* findOrAddValue(ValueMap& map, const CString& key);
  // The destination becomes a deep copy of the source map (keys and value bytes).
  static void copyValueNode(ValueMap& destination, const ValueMap& source);
};

class CAudioPresetBank {
 public:
  using PresetArray = COwnedArray<CAudioPreset>;

  static constexpr uint32_t blockId = streamId("abnk");
  static constexpr uint32_t listBlockId = streamId("alst");

  CString name;
  PresetArray presets;

  CAudioPresetBank() = default;
  CAudioPresetBank(const CAudioPresetBank&) = delete;
  CAudioPresetBank& operator=(const CAudioPresetBank&) = delete;

  int32_t getCount() const { return presets.getCount(); }
  CAudioPreset* getPreset(int32_t index) const {
    return index >= 0 && index < presets.getCount() ? presets[index] : nullptr;
  }

  // Writes the stream form; the first failing write is returned.
  [[nodiscard]] CError* save(COutputStream& stream) const;
  // Reads the stream form, replacing name and presets. A preset count of 2^31 or
  // more, or one that the bytes left cannot hold, is refused.
  [[nodiscard]] CError* load(CInputStream& stream);

  // The preset-list form: the flag, then (flag >= 1) the bank. saveList writes the
  // bank only for a flag of 1 or more. loadList returns the flag; a flag below 1 means
  // no list: the bank is emptied (name and presets) and nothing more is read.
  [[nodiscard]] CError* saveList(COutputStream& stream, int32_t flag = 1) const;
  [[nodiscard]] CError* loadList(CInputStream& stream, int32_t& flag);

  // The bank as one 'abnk' compressed block, the list as one 'alst' block, and back.
  [[nodiscard]] CError* saveBlock(COutputStream& stream) const;
  [[nodiscard]] CError* loadBlock(CInputStream& stream);
  [[nodiscard]] CError* saveListBlock(COutputStream& stream, int32_t flag = 1) const;
  [[nodiscard]] CError* loadListBlock(CInputStream& stream, int32_t& flag);
  // Reads an 'abnk' block from the compiled-in resource of that name, else from the
  // file of that path.
  [[nodiscard]] CError* loadResource(const CString& name);
  // Writes an 'abnk' block to the file (a bank file), replacing it only once the
  // whole block is written.
  [[nodiscard]] CError* saveFile(const CString& path) const;

  // The destination's presets are replaced by deep copies of the source's, in order
  // (the destination's name stays). Source and destination may be the same array.
  static void copyPresets(PresetArray& destination, const PresetArray& source);
  // Appends a new preset with an empty name and no values and returns it.
  static CAudioPreset* addPreset(PresetArray& presets);
  // Appends a deep copy of the preset and returns it.
  static CAudioPreset* appendCopy(PresetArray& presets, const CAudioPreset& preset);
  // Keeps the first count presets, deleting the rest from the last down, or appends
  // empty presets up to the count.
  static void resizePresets(PresetArray& presets, int32_t count);
  // The destination becomes the source's name and copies of its presets sorted by
  // comparePresetNames (equal names keep their order); the source is unchanged. The
  // two may be the same bank.
  static void sortPresets(const CAudioPresetBank& source, CAudioPresetBank& destination);
  // qsort comparator over two CAudioPreset* elements: the lower-cased full names
  // (tag included) by CString::compare.
  static int comparePresetNames(const void* a, const void* b);
};

// Splits a stored preset name at its first ':' into tag and display name (no ':':
// empty tag, the whole name as display name).
void splitPresetName(const CString& name, CString& tag, CString& display);

}  // namespace bvk
