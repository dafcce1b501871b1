// A generator array: an indexed list of generators, from its item children. A filter
// module picks one generator of its array by index.
#pragma once
#include <cstdint>

#include "Core/Memory/CArray.h"
#include "Core/Objects/CObject.h"

namespace bvk {

class CAudioFilterGen;
class CAudioFilterGenArrayItem;

class CAudioFilterGenArray : public CObject {
 public:
  CArray<CAudioFilterGenArrayItem*> table;  // by index; null entries are holes

  [[nodiscard]] CError* initChilds() override;
  // The generator of the table entry; null for a negative index, one beyond the table
  // or a hole.
  CAudioFilterGen* getGen(int32_t index) const;
};

// One indexed entry: "fltgen" (object path of a generator, required), "index" (0).
class CAudioFilterGenArrayItem : public CObject {
 public:
  CAudioFilterGen* generator = nullptr;
  int32_t index = 0;

  [[nodiscard]] CError* init() override;
};

}  // namespace bvk
