#include "Platform/CPlatformModule.h"

#include <dlfcn.h>
#include <link.h>

#include <climits>
#include <cstdlib>

namespace bvk {

namespace {

// The last path component of path[0, end) starts at the returned index.
size_t componentStart(const std::string& path, size_t end) {
  size_t i = end;
  while (i > 0 && path[i - 1] != '/') --i;
  return i;
}

bool endsWith(const std::string& s, size_t start, size_t end, const char* suffix) {
  const std::string tail(suffix);
  return end - start >= tail.size() && s.compare(end - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

std::string CPlatformModule::pathOf(const void* address) {
  Dl_info info;
  struct link_map* map = nullptr;
  if (!dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP)) return std::string();
  // The main program has an empty name in the link map.
  const char* name = map && map->l_name && map->l_name[0] ? map->l_name : "/proc/self/exe";
  char resolved[PATH_MAX];
  if (!realpath(name, resolved)) return std::string();
  return resolved;
}

std::string CPlatformModule::bundleOf(const std::string& module) {
  const size_t nameStart = componentStart(module, module.size());
  if (nameStart < 2) return module;
  const size_t archEnd = nameStart - 1;
  const size_t archStart = componentStart(module, archEnd);
  if (!endsWith(module, archStart, archEnd, "-linux") || archStart < 2) return module;
  const size_t contentsEnd = archStart - 1;
  const size_t contentsStart = componentStart(module, contentsEnd);
  if (module.compare(contentsStart, contentsEnd - contentsStart, "Contents") != 0 || contentsStart < 2) return module;
  const size_t bundleEnd = contentsStart - 1;
  const size_t bundleStart = componentStart(module, bundleEnd);
  if (!endsWith(module, bundleStart, bundleEnd, ".vst3")) return module;
  return module.substr(0, bundleEnd);
}

}  // namespace bvk
