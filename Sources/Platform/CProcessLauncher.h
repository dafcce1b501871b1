// Starting helper programs that run on by themselves (the web-browser opener) through
// a narrow interface: the default launcher starts them as child processes
// (CChildProcess: posix_spawnp with an argument vector, never a shell, the child
// reaped by a watcher thread); the recording launcher is the test double.
#pragma once
#include <mutex>
#include <string>
#include <vector>

namespace bvk {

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
  // child-process launcher. The default lives until exit.
  static CProcessLauncher& current();
  // Installs a launcher for the process; null goes back to the default. The caller
  // keeps ownership and uninstalls it before destroying it. Returns the one installed
  // before (null when the default was in use).
  static CProcessLauncher* setCurrent(CProcessLauncher* launcher);
};

// A child process, reaped in the background.
class CProcessLauncherChild : public CProcessLauncher {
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
