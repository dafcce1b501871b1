// Allocation counter for tests: counts the system-heap calls of the calling thread.
//
// Linked only into test executables (the object library tarno_test_alloc of
// tests/support/targets.cmake). It replaces the global operator new and delete (every
// form) and wraps malloc, calloc, realloc, aligned_alloc, posix_memalign and free in
// everything statically linked into the executable (the framework libraries included)
// through the linker's --wrap, so that a test can prove that a piece of code, warmed
// up, touches the system heap no more:
//
//   warmUp();
//   tarnotest::AllocScope scope;
//   runTheHotPath();
//   EXPECT_EQ(scope.allocations(), 0u);
//
// Allocations made inside shared libraries without going through operator new are not
// seen (the framework itself calls only the wrapped functions).
#pragma once
#include <cstdint>

namespace tarnotest {

struct AllocCounts {
  uint64_t allocations = 0;  // operator new, malloc, calloc, realloc, aligned allocations
  uint64_t frees = 0;        // operator delete and free of a non-null pointer
};

// What the calling thread has done since it started.
AllocCounts threadAllocCounts();

// The calling thread's counts from construction on.
class AllocScope {
 public:
  AllocScope() : m_start(threadAllocCounts()) {}
  uint64_t allocations() const { return threadAllocCounts().allocations - m_start.allocations; }
  uint64_t frees() const { return threadAllocCounts().frees - m_start.frees; }

 private:
  AllocCounts m_start;
};

}  // namespace tarnotest
