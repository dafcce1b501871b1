// An ordered array of objects that it owns: an element handed in is deleted with the
// array (the last first), when it is removed or replaced or when the array is cleared,
// unless it was handed back out with take(). The deleter is the one of the unique_ptr
// the elements come in (CMemDeleter for objects made with memNew). Slots may be empty
// (null) where the array was grown with growTo. The pointers live in a CArray (pooled
// storage); none of this locks anything.
#pragma once
#include <cstdint>
#include <memory>

#include "Core/Memory/CArray.h"

namespace bvk {

template <class T, class Deleter = std::default_delete<T>>
class COwnedArray {
 public:
  using Pointer = std::unique_ptr<T, Deleter>;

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
  bool insertAt(int32_t index, Pointer& item) {
    if (!items.insertAt(index, item.get())) return false;
    item.release();
    return true;
  }
  bool append(Pointer& item) { return insertAt(items.count, item); }
  // Hands the object at the index back out of the array.
  Pointer take(int32_t index) {
    Pointer item(items.data[index]);
    items.removeAt(index);
    return item;
  }
  // Deletes the object at the index.
  void removeAt(int32_t index) { take(index); }
  // Room for n objects (the count is not touched); false without memory.
  bool ensure(int32_t n) { return items.ensure(n); }
  // Deletes the objects from the last down to index n (when the count is above it).
  void truncate(int32_t n) {
    for (int32_t i = items.count - 1; i >= n && i >= 0; --i) {
      T* item = items.data[i];
      items.count = i;
      if (item) Deleter()(item);
    }
  }
  // Grows the count to n (when below it) with empty slots. Without memory for them
  // false is returned and the array stays as it was.
  bool growTo(int32_t n) { return n <= items.count || items.resize(n); }
  // The object takes the slot at the index (below the count); the one there before is
  // deleted.
  void reset(int32_t index, Pointer item) {
    T* old = items.data[index];
    items.data[index] = item.release();
    if (old) Deleter()(old);
  }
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
  void clear() { truncate(0); }

 private:
  CArray<T*> items;
};

}  // namespace bvk
