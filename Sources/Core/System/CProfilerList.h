// Profiling helpers: stable ids for profiling names shared between processes, and the
// bench counters that report in the log when the module is unloaded.
//
// The profiler list keeps "id;name" lines (UTF-8, one per line) in the file listPath.
// A process opens the list (locking the file against other processes), takes ids for
// its names and saves the list, which releases the lock; so concurrent processes never
// hand out one id twice. Use: open, any number of getId, save.
#pragma once
#include <cstdint>

#include "Core/Memory/CPoolMap.h"
#include "Core/Text/CString.h"

namespace bvk {

class CError;
class CFileReader;

class CProfilerList {
 public:
  // The list file; relative paths are taken from the working folder.
  static constexpr const char* listPath = "d:/libbvk/Obj/profiler.lst";

  int32_t maxId = -1;                    // the highest id, -1 for an empty list
  CFileReader* file = nullptr;           // the open, locked list file between open and save
  CPoolIntMap<const CString*> byId;      // id -> name (the key held in byName)
  CPoolStringMap<int32_t> byName;        // name -> id

  CProfilerList() = default;
  ~CProfilerList();
  CProfilerList(const CProfilerList&) = delete;
  CProfilerList& operator=(const CProfilerList&) = delete;

  // Loads the list. The file is locked first: timeoutMs 0 one attempt (failing with
  // "File was not locked." when another process holds it), above 0 waits up to that
  // long, below 0 without limit. With timeoutMs >= 0 the file stays open and locked
  // for save; below 0 it is closed again at once. A lock error or the time-out keeps
  // no file open.
  [[nodiscard]] CError* open(int32_t timeoutMs);
  // The name's id; a new name gets maxId + 1. Never fails.
  int32_t getId(const CString& name);
  // Writes the list back (ascending ids) into the file kept by open, or, without one,
  // into a newly opened listPath; the file is cut after the new content and closed,
  // which releases the lock.
  [[nodiscard]] CError* save();
};

// A timing counter: calls, measured ticks and the largest single measurement.
// Destroying a counter that counted at least one call writes its "BENCH" line to the
// log, with the ticks taken at 3.5 * 10^9 per second.
struct CBenchCounter {
  static constexpr double ticksPerSecond = 3.5e9;

  uint64_t calls = 0;
  uint64_t ticks = 0;
  uint64_t peakTicks = 0;

  ~CBenchCounter();

  // Back to no calls, without a report.
  void reset() { calls = ticks = peakTicks = 0; }
  // One measured call.
  void add(uint64_t measuredTicks) {
    ++calls;
    ticks += measuredTicks;
    if (measuredTicks > peakTicks) peakTicks = measuredTicks;
  }
  // The report line ("BENCH <index>: ..."), without a line feed, into out (at least
  // 1,024 bytes); false for a counter without calls.
  bool formatReport(char* out, int32_t outSize, int32_t index) const;
};

// The process's bench counters; destroyed at unload from the last to the first, so
// their lines appear in descending index order.
constexpr int32_t benchCounterCount = 10;
extern CBenchCounter benchCounters[benchCounterCount];

// The load-time set-up's step: every counter zero.
void clearBenchCounters();
// The teardown's step: the counters report as at their destruction, from the last to
// the first, and are zeroed (so that they do not report again at process exit).
void releaseBenchCounters();

}  // namespace bvk
