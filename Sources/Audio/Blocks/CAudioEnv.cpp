#include "Audio/Blocks/CAudioEnv.h"

namespace bvk {

void CAudioEnv::advanceSongTime(uint32_t samples) {
  const double rate = getSampleRate();
  if (rate > 0.0) songTime += static_cast<double>(samples) / rate;
}

}  // namespace bvk
