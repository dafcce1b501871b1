// Whether a process runs, as /proc says: the tests that end processes (the watchdog's,
// the private X server's) look with it at what should be gone.
//
//   EXPECT_FALSE(tarnotest::runs(pid)) << "process " << pid << " still runs";
#pragma once
#include <fstream>
#include <string>

namespace tarnotest {

// True while /proc has the process, and not as a zombie (ps shows one as <defunct>: it
// has ended, and only waits for its parent to take its status) or a dead one.
inline bool runs(long pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(stat, text)) return false;
  // "PID (name) STATE ...": the name, in the last brackets, may hold anything.
  const size_t close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z' && text[close + 2] != 'X';
}

}  // namespace tarnotest
