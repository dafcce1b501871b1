#include "tools/host/CPluginInstance.h"

namespace bvk::host {

int32_t channelCount(uint64_t arrangement) { return __builtin_popcountll(arrangement); }

std::string arrangementName(uint64_t arrangement) {
  switch (arrangement) {
    case 0:
      return "off";
    case speakers::mono:
      return "mono";
    case speakers::stereo:
      return "stereo";
    case speakers::surround51:
      return "5.1";
    default:
      return std::to_string(channelCount(arrangement)) + " ch";
  }
}

}  // namespace bvk::host
