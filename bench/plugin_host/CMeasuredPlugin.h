// One plug-in instance as the benchmark host drives it: prepared for a fixed sample rate
// and block size and fed blocks of audio, with flush-to-zero and denormals-are-zero on
// during each call. The caller times whole runs of calls itself.
#pragma once
#include <cstdint>
#include <string>

namespace tarnobench {

class CMeasuredPlugin {
 public:
  virtual ~CMeasuredPlugin() = default;
  // Audio channels in and out (the same count).
  virtual int32_t channels() const = 0;
  // One block of frames samples (at most the block size it was prepared for); in and
  // out hold channels() arrays each, which stay the same from call to call. False
  // when the plug-in failed; why then says what happened.
  virtual bool process(const float* const* in, float* const* out, int32_t frames, std::string& why) = 0;
  // The value a control output of the plug-in (a meter, by its symbol) holds after the
  // last call; false when it has no such output.
  virtual bool controlOutput(const std::string& /*symbol*/, float& /*value*/) const { return false; }
};

}  // namespace tarnobench
