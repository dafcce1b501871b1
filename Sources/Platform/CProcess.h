// Child processes of the host system: a program started by name (searched on PATH)
// with an argument vector, never through a command interpreter, so no argument is
// split, expanded or taken as a command whatever it holds.
//
// CProcess is the low level (start, wait, hand a child to the reaper); CProcessLauncher
// is the narrow interface through which the editor starts helper programs that run on
// by themselves (the web-browser opener): the POSIX backend starts them and collects
// their exit in the background, the recording backend is the test double.
#pragma once
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace bvk {

class CProcess {
 public:
  // Starts argv[0] with the argument vector (argv[0] included) and the process's
  // environment; the child's standard input reads /dev/null, its signal mask is empty
  // and its signal dispositions are the defaults. Returns 0 and the child's id, or the
  // system's error number (nothing started; also EINVAL for an empty vector).
  static int32_t spawn(const std::vector<std::string>& argv, int32_t& pid);
  // Waits for the child to end; its exit code, or -1 when it did not exit normally or
  // could not be waited for.
  static int32_t wait(int32_t pid);
  // Hands the child to the process's reaper thread, which collects its exit status when
  // it ends, so that the caller never blocks and no zombie is left behind.
  static void reapLater(int32_t pid);
  // Children handed to the reaper that it has not collected yet.
  static int32_t pendingReapCount();
};

class CProcessLauncher {
 public:
  CProcessLauncher() = default;
  CProcessLauncher(const CProcessLauncher&) = delete;
  CProcessLauncher& operator=(const CProcessLauncher&) = delete;
  virtual ~CProcessLauncher();

  // Starts the program argv[0] with the argument vector and leaves it running; false
  // when it could not be started.
  virtual bool launch(const std::vector<std::string>& argv) = 0;

  // The process's launcher, never null: the installed one (setCurrent), else the
  // POSIX launcher. The default lives until exit.
  static CProcessLauncher& current();
  // Installs a launcher for the process; null goes back to the default. The caller
  // keeps ownership and uninstalls it before destroying it. Returns the one installed
  // before (null when the default was in use).
  static CProcessLauncher* setCurrent(CProcessLauncher* launcher);
};

// posix_spawnp, then the child goes to the reaper.
class CProcessLauncherPosix : public CProcessLauncher {
 public:
  bool launch(const std::vector<std::string>& argv) override;
};

// Records every argument vector instead of starting anything.
class CProcessLauncherRecorder : public CProcessLauncher {
 public:
  bool launch(const std::vector<std::string>& argv) override;
  std::vector<std::vector<std::string>> takeLaunched();
  // launch reports failure (still recording) while set.
  void setFails(bool fails);

 private:
  std::mutex m_mutex;
  std::vector<std::vector<std::string>> m_launched;
  bool m_fails = false;
};

}  // namespace bvk
