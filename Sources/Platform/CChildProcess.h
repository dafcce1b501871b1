// Child processes of the platform layer: helper programs of the desktop (file
// choosers, the URL opener) started by posix_spawnp with an argument vector, never
// through a shell, so no text handed in can change which program runs or how its
// arguments split.
//
// - The child's standard input is /dev/null and its standard error is /dev/null; its
//   standard output is either /dev/null too or a pipe that a watcher reads.
// - Every child is reaped: a watcher thread of this layer reads the output to its end,
//   waits for the child and then calls the finish procedure on the watcher thread (the
//   caller posts to the main loop from there when it needs the main thread).
// - shutdown (exit time, or a test) asks the children still running to end (SIGTERM)
//   and joins every watcher.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace bvk {

struct CChildProcessResult {
  bool exited = false;     // ended by exit (not by a signal)
  int32_t exitCode = -1;   // exit code when exited
  std::string output;      // the standard output read (capture only)
};

class CChildProcess {
 public:
  using FinishProc = void (*)(void* data, CChildProcessResult& result);

  CChildProcess() = delete;

  // Starts argv[0] (sought on PATH as posix_spawnp does) with the arguments. With
  // capture the standard output is read. finish (may be null) runs on the watcher
  // thread once the child has been reaped. Returns 0, or the system's error number
  // when the child could not be started (finish is not called then).
  static int32_t start(const std::vector<std::string>& argv, bool capture, FinishProc finish, void* data);
  // Starts and waits on the calling thread (same rules as start).
  static int32_t run(const std::vector<std::string>& argv, bool capture, CChildProcessResult& result);
  // The executable file a program name is on PATH, as posix_spawnp looks for it: each
  // folder of PATH in turn (an empty one is the current folder), "/bin:/usr/bin" without
  // a PATH; a name with a '/' is checked as it is. "" when there is none.
  static std::string programPath(const std::string& name);
  // True when programPath finds the program.
  static bool findProgram(const std::string& name) { return !programPath(name).empty(); }
  // Terminates running children and joins every watcher thread.
  static void shutdown();
  // Watchers not yet joined (running or finished).
  static int32_t watcherCount();
};

}  // namespace bvk
