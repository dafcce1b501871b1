// An ordered array of objects that it owns: an element handed in is deleted with the
// array (the last first), when it is removed or when the array is cleared, unless it
// was handed back out with take(). The pointers live in a CArray (pooled storage);
// none of this locks anything.
#pragma once
#include <cstdint>
#include <memory>

#include "Core/Memory/CArray.h"

namespace bvk {

template <class T>
class COwnedArray {
 public:
  COwnedArray() = default;
  ~COwnedArray() { clear(); }
  COwnedArray(const COwnedArray&) = delete;
  COwnedArray& operator=(const COwnedArray&) = delete;

  int32_t getCount() const { return items.count; }
  bool empty() const { return items.count == 0; }
  // No index is checked; callers keep indexes within the count.
  T* operator[](int32_t index) const { return items.data[index]; }
  T* const* begin() const { return items.data; }
  T* const* end() const { return items.data + items.count; }

  // Takes the object over at the index (0 to the count). Without memory for it false
  // is returned and the object stays with the caller.
  bool insertAt(int32_t index, std::unique_ptr<T>& item) {
    if (!items.insertAt(index, item.get())) return false;
    item.release();
    return true;
  }
  bool append(std::unique_ptr<T>& item) { return insertAt(items.count, item); }
  // Hands the object at the index back out of the array.
  std::unique_ptr<T> take(int32_t index) {
    std::unique_ptr<T> item(items.data[index]);
    items.removeAt(index);
    return item;
  }
  // Deletes the object at the index.
  void removeAt(int32_t index) { take(index); }
  // The objects of the other array replace these (deleted); the other array is left
  // empty. Without memory for them false is returned and both stay as they were.
  bool replaceWith(COwnedArray& other) {
    if (&other == this) return true;
    if (!items.ensure(other.items.count)) return false;
    clear();
    for (T* item : other.items) items.append(item);
    other.items.clear();
    return true;
  }
  // Deletes every object, the last first.
  void clear() {
    for (int32_t i = items.count - 1; i >= 0; --i) delete items.data[i];
    items.clear();
  }

 private:
  CArray<T*> items;
};

}  // namespace bvk
