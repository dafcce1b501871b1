#include "tools/host/CWaitLimit.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace bvk::host {

namespace {

// The process's start (well, the host library's static initialisation, before main).
const CWaitLimit::Clock::time_point processStart = CWaitLimit::Clock::now();

double limitSeconds() {
  double total = 300.0;
  if (const char* text = std::getenv("TARNO_SUITE_TIMEOUT")) {
    char* end = nullptr;
    const double v = std::strtod(text, &end);
    if (end != text && v > 0.0) total = v - std::max(10.0, v / 10.0);
  }
  return std::max(total, 1.0);
}

}  // namespace

CWaitLimit::Clock::time_point CWaitLimit::deadline() {
  static const Clock::time_point at =
      processStart + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(limitSeconds()));
  return at;
}

std::string CWaitLimit::waited(const std::string& what, Clock::time_point since) {
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.1f", std::chrono::duration<double>(Clock::now() - since).count());
  return std::string("waited ") + seconds + " s for " + what;
}

}  // namespace bvk::host
