#include "Platform/CPlatform.h"

#include <sys/time.h>
#include <time.h>
#include <unistd.h>

namespace bvk {

uint64_t CPlatform::monotonicRawNs() {
  timespec ts;
  if (clock_gettime(CLOCK_MONOTONIC_RAW, &ts) != 0) clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}

CTimeOfDay CPlatform::timeOfDay() {
  timeval tv;
  gettimeofday(&tv, nullptr);
  CTimeOfDay t;
  t.seconds = static_cast<int64_t>(tv.tv_sec);
  t.microseconds = static_cast<int32_t>(tv.tv_usec);
  return t;
}

int32_t CPlatform::onlineProcessorCount() {
  const long n = sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? static_cast<int32_t>(n) : 1;
}

}  // namespace bvk
