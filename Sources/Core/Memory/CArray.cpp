#include "Core/Memory/CArray.h"
#include "Core/Text/CString.h"

namespace bvk {

// ---- CByteArray -------------------------------------------------------------

CByteArray::CByteArray(const CByteArray& other) { assign(other.data, other.size); }

CByteArray& CByteArray::operator=(const CByteArray& other) {
  if (this != &other) assign(other.data, other.size);
  return *this;
}

CByteArray::CByteArray(CByteArray&& other) noexcept { *this = static_cast<CByteArray&&>(other); }

CByteArray& CByteArray::operator=(CByteArray&& other) noexcept {
  if (this == &other) return *this;
  if (other.data && !other.isInline()) {
    reset();
    data = other.data;
    size = other.size;
  } else if (!other.data || !assign(other.data, other.size)) {
    reset();  // inline bytes always fit our inline area, so only an empty source lands here
  }
  other.data = nullptr;
  other.size = 0;
  return *this;
}

CByteArray::~CByteArray() { reset(); }

void CByteArray::reset() {
  if (data && !isInline()) memFree(data);
  data = nullptr;
  size = 0;
}

bool CByteArray::setSize(int32_t n) {
  if (!data || isInline()) {
    if (n <= inlineBytes) {
      data = inlineArea;
    } else {
      uint8_t* block = static_cast<uint8_t*>(memAlloc(static_cast<size_t>(n)));
      if (!block) return false;
      if (data && size > 0) std::memcpy(block, inlineArea, static_cast<size_t>(size));
      data = block;
    }
  } else {
    uint8_t* block = static_cast<uint8_t*>(memRealloc(data, n > 0 ? static_cast<size_t>(n) : 1));
    if (!block) return false;
    data = block;
  }
  size = n;
  return true;
}

bool CByteArray::alloc(int32_t n) {
  reset();
  return setSize(n);
}

bool CByteArray::assign(const void* p, int32_t n) {
  if (p == data && data && n <= size) return setSize(n);  // own bytes: keep the first n
  if (!alloc(n)) return false;
  if (n > 0) std::memcpy(data, p, static_cast<size_t>(n));
  return true;
}

// ---- CStringArray ------------------------------------------------------------

CStringArray::CStringArray(const CStringArray& other) : Base() { assign(other); }

CStringArray::~CStringArray() { destroyRange(data, count, 0); }

void CStringArray::destroyRange(CString** items, int32_t n, int32_t index) {
  for (int32_t i = n - 1; i >= index; --i) memDelete(items[i]);
}

// The count is raised before the string exists; pooled blocks never come back null.
CString* CStringArray::addCopy(const CString& s) {
  CString** slot = Base::add();
  return slot ? (*slot = memNew<CString>(s)) : nullptr;
}

CString* CStringArray::add() {
  CString** slot = Base::add();
  return slot ? (*slot = memNew<CString>()) : nullptr;
}

CString* CStringArray::add(const char* text) {
  CString** slot = Base::add();
  return slot ? (*slot = memNew<CString>(text)) : nullptr;
}

void CStringArray::clear() {
  destroyRange(data, count, 0);
  count = 0;
}

void CStringArray::removeAt(int32_t index) {
  memDelete(data[index]);
  Base::removeAt(index);
}

void CStringArray::resize(int32_t n) {
  if (n > count) {
    if (!ensure(n)) return;
    while (count < n) add();
  } else {
    destroyRange(data, count, n);
    count = n;
  }
}

CStringArray& CStringArray::assign(const CStringArray& other) {
  if (this == &other) return *this;
  clear();
  if (!ensure(other.count)) return *this;
  for (int32_t i = 0; i < other.count; ++i) {
    if (other.data[i])
      addCopy(*other.data[i]);
    else
      *Base::add() = nullptr;  // room was ensured above
  }
  return *this;
}

CString CStringArray::join(const CString& separator) const {
  CString out;
  for (int32_t i = 0; i < count; ++i) {
    if (i > 0) out.append(separator);
    if (data[i]) out.append(*data[i]);
  }
  return out;
}

CString CStringArray::join(const char* separator) const { return join(CString(separator)); }

}  // namespace bvk
