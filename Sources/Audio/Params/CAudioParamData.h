// The texts and byte arrays of string and raw parameters. A value of such a parameter
// is the id of an item of a CAudioParamData, stored as a double. Each store owns its
// items; copying a value between stores always copies its item under a new id.
//
// Stream form of a store: u32 item count, then per item in ascending id: u32 id, u32
// type code (1 string, 2 raw) and the item's content (u32 byte length, then the
// bytes: UTF-8 for a string).
#pragma once
#include <cstdint>

#include "Core/Memory/CArray.h"
#include "Core/Memory/CPoolMap.h"
#include "Core/Objects/CCheckedObject.h"
#include "Core/Text/CString.h"

namespace bvk {

class CError;
class CInputStream;
class COutputStream;

class CAudioParamDataItem : public CCheckedObject {
 public:
  static constexpr uint32_t typeString = 1;
  static constexpr uint32_t typeRaw = 2;

  ~CAudioParamDataItem() override = default;
  // A new item of the same class with a copy of the content (null when no memory).
  virtual CAudioParamDataItem* clone() const = 0;
  [[nodiscard]] virtual CError* save(COutputStream& stream) const = 0;
  [[nodiscard]] virtual CError* load(CInputStream& stream) = 0;
  virtual uint32_t getType() const = 0;

  // Items live in pooled blocks; a failed allocation yields null.
  static void* operator new(size_t size) noexcept;
  static void operator delete(void* block) noexcept;
};

class CAudioParamDataItemString : public CAudioParamDataItem {
 public:
  CString text;

  CAudioParamDataItemString() = default;
  explicit CAudioParamDataItemString(const CString& t) : text(t) {}
  CAudioParamDataItem* clone() const override;
  [[nodiscard]] CError* save(COutputStream& stream) const override;
  // A stored text of exactly one blank reads as the empty text.
  [[nodiscard]] CError* load(CInputStream& stream) override;
  uint32_t getType() const override { return typeString; }
};

class CAudioParamDataItemRaw : public CAudioParamDataItem {
 public:
  CByteArray bytes;

  CAudioParamDataItem* clone() const override;
  [[nodiscard]] CError* save(COutputStream& stream) const override;
  [[nodiscard]] CError* load(CInputStream& stream) override;
  uint32_t getType() const override { return typeRaw; }
};

class CAudioParamData {
 public:
  // Ids read from a stream must lie below this; larger ones are refused.
  static constexpr uint32_t idLimit = 0x80000000u;

  uint32_t idCounter = 0;  // the last id handed out
  CPoolIntMap<CAudioParamDataItem*> items;

  CAudioParamData() = default;
  ~CAudioParamData() { clear(); }
  CAudioParamData(const CAudioParamData&) = delete;
  CAudioParamData& operator=(const CAudioParamData&) = delete;

  // Each adds one item under counter + 1 (replacing an item filed there) and returns
  // its id; 0 when no memory was obtained.
  uint32_t addString(const CString& text);
  // Takes over the array's bytes; the array is left empty.
  uint32_t addRaw(CByteArray& bytes);
  uint32_t addEmptyRaw();
  // An empty item of the type (1 string, anything else raw).
  uint32_t addEmpty(uint32_t type);

  // The item's text or bytes when the id names an item of that kind; else the shared
  // empty text or byte array.
  const CString& getString(uint32_t id) const;
  const CByteArray& getRaw(uint32_t id) const;
  CAudioParamDataItem* findItem(uint32_t id) const;

  // Clones the source's item with that id under counter + 1 and returns the new id;
  // 0 (nothing added) when the source has no such item.
  uint32_t copyItem(uint32_t id, const CAudioParamData& source);
  // Deletes the item with that id, if any.
  void removeItem(uint32_t id);
  // Deletes every item; the counter becomes 0.
  void clear();
  // This store becomes a copy of the other: same counter, every item cloned under the
  // same id.
  void assign(const CAudioParamData& other);

  [[nodiscard]] CError* save(COutputStream& stream) const;
  // Replaces the content with a store read from the stream. The item count is bounded
  // by the bytes left (when the stream knows them) before any item is made; ids of
  // 2^31 and above and type codes other than 1 and 2 are refused. The items read
  // before a failure stay.
  [[nodiscard]] CError* load(CInputStream& stream);

  // One entry of the stream form: id, the item's type and content. A missing item is
  // written as an empty item of the fallback type.
  [[nodiscard]] static CError* saveEntry(COutputStream& stream, uint32_t id, const CAudioParamDataItem* item, uint32_t fallbackType);

 private:
  uint32_t file(CAudioParamDataItem* item);
};

// An id stored as a double: the nearest integer (halves away from zero); 0, which
// names no item, for anything outside 1 .. 2^31 - 1 and for NaN.
uint32_t paramDataIdOf(double value);

}  // namespace bvk
