// Clocks and processor information of the host system (POSIX underneath).
#pragma once
#include <cstdint>

namespace bvk {

// The time of day as a 16-byte record: seconds and microseconds since the epoch,
// then 4 zero bytes.
struct CTimeOfDay {
  int64_t seconds = 0;
  int32_t microseconds = 0;
  int32_t zero = 0;
};
static_assert(sizeof(CTimeOfDay) == 16, "time-of-day record is 16 bytes");

class CPlatform {
 public:
  // Monotonic raw clock (not slewed by time adjustments), in nanoseconds.
  static uint64_t monotonicRawNs();
  static CTimeOfDay timeOfDay();
  // Number of online processors, at least 1.
  static int32_t onlineProcessorCount();
};

}  // namespace bvk
