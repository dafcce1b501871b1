// Allocation hooks of the FFT library for failure tests (dspSetAllocHooks): while the
// budget is 0 every dspMalloc fails, a positive budget lets that many through first,
// -1 lets everything through.
#pragma once
#include <cstdlib>

namespace tarnotest {

inline int& dspAllocBudget() {
  static int budget = -1;
  return budget;
}

inline void* limitedDspAlloc(size_t n) {
  int& budget = dspAllocBudget();
  if (budget == 0) return nullptr;
  if (budget > 0) --budget;
  return std::malloc(n);
}

inline void plainDspFree(void* p) { std::free(p); }

}  // namespace tarnotest
