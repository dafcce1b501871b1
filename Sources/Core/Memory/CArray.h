// Growable arrays with inline room for their first elements, the array of owned
// strings and the plain byte buffer. Storage beyond the inline room comes from the
// pooled allocator (a large block above 4080 bytes). None of these lock anything.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Platform/CMemPool.h"

namespace bvk {

class CString;

// Capacity after growing a full array: c + c*10/16 + 1, repeated until it reaches
// `needed` (from empty: 1, 2, 4, 7, 12, 20, 33, 54, 88, 144, 235, 382, ...).
inline int32_t arrayGrowCapacity(int32_t capacity, int32_t needed) {
  int32_t c = capacity;
  while (c < needed) c = c + c * 10 / 16 + 1;
  return c;
}

// CArray: capacity, element pointer, inline area, count (in this order).
//
// The elements are moved bytewise when the storage grows (inline area -> block,
// memRealloc of a block) and are neither constructed nor destroyed by the array:
// use it for trivially relocatable elements only (pointers, PODs, small records).
// Owners of elements that need destruction destroy them before the array goes.
//
// An empty array has capacity 0, a null element pointer and count 0; the inline
// area (InlineBytes / sizeof(T) slots, 8 pointers by default) is taken at the first
// reservation. Once in a block, the array never moves back into the inline area.
// No index argument is checked; callers keep indexes within the count.
template <class T, size_t InlineBytes = 64>
class CArray {
 public:
  static constexpr int32_t inlineSlots = static_cast<int32_t>(InlineBytes / sizeof(T));

  int32_t capacity = 0;
  T* data = nullptr;
  alignas(T) unsigned char inlineArea[InlineBytes];
  int32_t count = 0;

  CArray() = default;
  ~CArray() { freeStorage(); }
  CArray(const CArray&) = delete;
  CArray& operator=(const CArray&) = delete;

  bool isInline() const { return data == inlineData(); }
  bool empty() const { return count == 0; }
  T& operator[](int32_t i) { return data[i]; }
  const T& operator[](int32_t i) const { return data[i]; }
  T* begin() { return data; }
  T* end() { return data + count; }
  const T* begin() const { return data; }
  const T* end() const { return data + count; }
  T& last() { return data[count - 1]; }

  // Room for n elements (the count is not touched). Returns false, leaving the
  // array as it was, when no memory was obtained.
  bool reserve(int32_t n) {
    const size_t bytes = static_cast<size_t>(n) * sizeof(T);
    if (!data || isInline()) {
      if (n <= inlineSlots) {
        data = inlineData();
      } else {
        T* block = static_cast<T*>(memAlloc(bytes));
        if (!block) return false;
        if (data && capacity > 0)
          std::memcpy(static_cast<void*>(block), inlineArea,
                      static_cast<size_t>(capacity < inlineSlots ? capacity : inlineSlots) * sizeof(T));
        data = block;
      }
    } else {
      T* block = static_cast<T*>(memRealloc(data, bytes ? bytes : 1));
      if (!block) return false;
      data = block;
    }
    capacity = n;
    return true;
  }

  // Grows (by the growth rule) until n elements fit.
  bool ensure(int32_t n) {
    if (n <= capacity) return true;
    return reserve(arrayGrowCapacity(capacity, n));
  }

  // Room for n elements without keeping the old contents; the count becomes 0.
  bool resizeDiscard(int32_t n) {
    freeStorage();
    data = nullptr;
    capacity = 0;
    count = 0;
    return reserve(n);
  }

  // A new, uninitialised last element (null when no memory was obtained).
  T* add() {
    if (count == capacity && !ensure(count + 1)) return nullptr;
    return &data[count++];
  }

  // Copies the value to the end and returns the stored element.
  T* append(const T& value) {
    T* slot = add();
    if (slot) std::memcpy(static_cast<void*>(slot), static_cast<const void*>(&value), sizeof(T));
    return slot;
  }

  // Inserts a copy of the value at the index, moving the later elements up.
  T* insertAt(int32_t index, const T& value) {
    if (count == capacity && !ensure(count + 1)) return nullptr;
    std::memmove(static_cast<void*>(data + index + 1), static_cast<const void*>(data + index),
                 static_cast<size_t>(count - index) * sizeof(T));
    std::memcpy(static_cast<void*>(data + index), static_cast<const void*>(&value), sizeof(T));
    ++count;
    return data + index;
  }

  // Removes the element at the index, moving the later elements down.
  void removeAt(int32_t index) {
    std::memmove(static_cast<void*>(data + index), static_cast<const void*>(data + index + 1),
                 static_cast<size_t>(count - index - 1) * sizeof(T));
    --count;
  }

  // Sets the count to n; new elements are zero-filled, dropped ones are forgotten.
  bool resize(int32_t n) {
    if (n > capacity && !ensure(n)) return false;
    if (n > count)
      std::memset(static_cast<void*>(data + count), 0, static_cast<size_t>(n - count) * sizeof(T));
    count = n;
    return true;
  }

  // Index of the first element equal (bytewise) to the value, or -1.
  int32_t indexOf(const T& value) const {
    for (int32_t i = 0; i < count; ++i)
      if (std::memcmp(static_cast<const void*>(data + i), static_cast<const void*>(&value), sizeof(T)) == 0)
        return i;
    return -1;
  }

  // Count 0; the storage stays.
  void clear() { count = 0; }

 private:
  T* inlineData() { return reinterpret_cast<T*>(inlineArea); }
  const T* inlineData() const { return reinterpret_cast<const T*>(inlineArea); }
  void freeStorage() {
    if (data && !isInline()) memFree(data);
  }
};

// Array of owned strings: each slot holds a pooled block with a CString, or null.
class CStringArray : private CArray<CString*> {
  using Base = CArray<CString*>;

 public:
  using Base::begin;
  using Base::capacity;
  using Base::count;
  using Base::data;
  using Base::empty;
  using Base::end;
  using Base::ensure;
  using Base::isInline;
  using Base::reserve;

  CStringArray() = default;
  CStringArray(const CStringArray& other);
  CStringArray& operator=(const CStringArray& other) { return assign(other); }
  ~CStringArray();

  // The string at the index (slots may hold null; no index check).
  CString* operator[](int32_t i) const { return data[i]; }
  CString* get(int32_t i) const { return data[i]; }

  // Appends a pooled copy of the string and returns it (null when no memory).
  CString* addCopy(const CString& s);
  // Appends a new empty string and returns it (null when no memory).
  CString* add();
  // Appends a new string made from NUL-terminated 8-bit text.
  CString* add(const char* text);
  CString* addText(const char* text) { return add(text); }

  // Frees every string, last first; count 0, the element storage stays.
  void clear();
  // Frees the string at the index and moves the later ones down.
  void removeAt(int32_t index);
  // n above the count: appends empty strings; otherwise frees from the last down to n.
  void resize(int32_t n);
  // Replaces the content by copies of the other array's strings.
  CStringArray& assign(const CStringArray& other);
  // The strings concatenated with the separator between them (null slots count as empty).
  CString join(const CString& separator) const;
  CString join(const char* separator) const;

  // Frees, from index count - 1 down to index, each non-null string of a pointer
  // array of owned strings; the caller sets the new count.
  static void destroyRange(CString** items, int32_t count, int32_t index);
};

// Byte buffer: size, data pointer, 64-byte inline area (in this order). The size is
// also the allocation: code that fills it bit by bit keeps its own room counter.
class CByteArray {
 public:
  static constexpr int32_t inlineBytes = 64;

  int32_t size = 0;
  uint8_t* data = nullptr;
  alignas(16) uint8_t inlineArea[inlineBytes];

  CByteArray() = default;
  CByteArray(const CByteArray& other);
  CByteArray& operator=(const CByteArray& other);
  // Moving takes over a pooled block; inline bytes are copied. The source is left empty.
  CByteArray(CByteArray&& other) noexcept;
  CByteArray& operator=(CByteArray&& other) noexcept;
  ~CByteArray();

  bool isInline() const { return data == inlineArea; }
  uint8_t& operator[](int32_t i) { return data[i]; }
  const uint8_t& operator[](int32_t i) const { return data[i]; }

  // Resizes to n bytes keeping the first min(old size, n). False (array unchanged)
  // when no memory was obtained.
  bool setSize(int32_t n);
  // Gives the array n bytes without keeping the old contents (not cleared).
  bool alloc(int32_t n);
  // n bytes copied from p.
  bool assign(const void* p, int32_t n);
  // Frees the storage: size 0, no data.
  void reset();
};

}  // namespace bvk
