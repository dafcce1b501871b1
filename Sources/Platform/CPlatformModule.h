// Where the code of this process lives on disk, as the system's own bytes: a path on
// Linux is any bytes but '/' and zero, not necessarily UTF-8, and a conversion to text
// would lose what is not, so these paths are kept as the system gives them.
#pragma once

#include <string>

namespace bvk {

class CPlatformModule {
 public:
  // The real path of the module (shared object, or the program) that holds the
  // address; empty when it cannot be found.
  static std::string pathOf(const void* address);
  // The bundle of a module file: B.vst3 for B.vst3/Contents/<arch>-linux/name, else the
  // module path itself.
  static std::string bundleOf(const std::string& modulePath);
};

}  // namespace bvk
