// The sole owner of one object made with memNew: the object goes back to its pool with
// memDelete when the pointer is reset or goes.
#pragma once
#include <memory>

#include "Platform/CMemPool.h"

namespace bvk {

struct CMemDeleter {
  template <class T>
  void operator()(T* object) const {
    memDelete(object);
  }
};

template <class T>
using CMemPtr = std::unique_ptr<T, CMemDeleter>;

}  // namespace bvk
