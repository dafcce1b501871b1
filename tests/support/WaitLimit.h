// The limit of one wait, set for a while: TARNO_WAIT_SECONDS at a number of seconds while
// an object lives, then as it was, with the watchdog's limit following it.
#pragma once

#include <optional>

#include "support/Environment.h"
#include "tools/wait_limit/CWaitLimit.h"

namespace tarnotest {

// TARNO_WAIT_SECONDS set to a number of seconds while the object lives: the watchdog's
// limit (twice that, unless TARNO_WATCHDOG_SECONDS gives one) is read again as it is set
// and as it goes.
class WaitLimitOf {
 public:
  explicit WaitLimitOf(const char* seconds) : m_limit(std::in_place, "TARNO_WAIT_SECONDS", seconds) {
    bvk::host::CWaitLimit::watch();
  }
  ~WaitLimitOf() {
    m_limit.reset();
    bvk::host::CWaitLimit::watch();
  }
  WaitLimitOf(const WaitLimitOf&) = delete;
  WaitLimitOf& operator=(const WaitLimitOf&) = delete;

 private:
  std::optional<Variable> m_limit;
};

}  // namespace tarnotest
