// The lock under which the shared tree's fonts and image sets decode their data on
// first use (CFontObject, CImageSetObject): one for the process, so that two editors
// opening on two threads decode each resource once.
#pragma once

#include <mutex>

namespace bvk {

inline std::mutex& resourceDecodeLock() {
  static std::mutex lock;
  return lock;
}

}  // namespace bvk
