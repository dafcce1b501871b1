// Child processes: posix_spawnp with an argument vector, and the reaper thread.
#include "Platform/CProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <thread>

extern char** environ;

namespace bvk {

namespace {

// Collects the exit of the children handed to it. One thread, started with the first
// child; it polls without blocking (a child that never ends must not hold up the
// unloading of the library) and ends with the process or the library.
class CReaper {
 public:
  ~CReaper() {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_stop = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable()) m_thread.join();
  }

  void add(pid_t pid) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_stop) return;
    m_pending.push_back(pid);
    if (!m_thread.joinable()) m_thread = std::thread([this] { run(); });
    m_wake.notify_all();
  }

  int32_t pending() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return static_cast<int32_t>(m_pending.size());
  }

 private:
  void run() {
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_stop) {
      for (size_t i = 0; i < m_pending.size();) {
        int status = 0;
        const pid_t r = waitpid(m_pending[i], &status, WNOHANG);
        // Collected, or no longer our child (someone else waited for it).
        if (r == m_pending[i] || (r < 0 && errno != EINTR)) {
          m_pending.erase(m_pending.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
          ++i;
        }
      }
      if (m_pending.empty())
        m_wake.wait(lock, [this] { return m_stop || !m_pending.empty(); });
      else
        m_wake.wait_for(lock, std::chrono::milliseconds(50));
    }
  }

  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::vector<pid_t> m_pending;
  std::thread m_thread;
  bool m_stop = false;
};

CReaper& reaper() {
  static CReaper instance;
  return instance;
}

std::atomic<CProcessLauncher*> installedLauncher{nullptr};

}  // namespace

int32_t CProcess::spawn(const std::vector<std::string>& argv, int32_t& pid) {
  pid = -1;
  if (argv.empty() || argv[0].empty()) return EINVAL;
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  if (int e = posix_spawn_file_actions_init(&actions)) return e;
  if (int e = posix_spawnattr_init(&attr)) {
    posix_spawn_file_actions_destroy(&actions);
    return e;
  }
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  sigset_t empty;
  sigemptyset(&empty);
  posix_spawnattr_setsigmask(&attr, &empty);
  // The host may ignore or catch signals; the child starts with the defaults.
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int s : {SIGPIPE, SIGCHLD, SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGUSR1, SIGUSR2}) sigaddset(&defaults, s);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  pid_t child = -1;
  const int e = posix_spawnp(&child, args[0], &actions, &attr, args.data(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  if (e != 0) return e;
  pid = static_cast<int32_t>(child);
  return 0;
}

int32_t CProcess::wait(int32_t pid) {
  if (pid <= 0) return -1;
  int status = 0;
  pid_t r;
  do {
    r = waitpid(static_cast<pid_t>(pid), &status, 0);
  } while (r < 0 && errno == EINTR);
  if (r != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

void CProcess::reapLater(int32_t pid) {
  if (pid > 0) reaper().add(static_cast<pid_t>(pid));
}

int32_t CProcess::pendingReapCount() { return reaper().pending(); }

CProcessLauncher::~CProcessLauncher() = default;

CProcessLauncher& CProcessLauncher::current() {
  if (CProcessLauncher* l = installedLauncher.load()) return *l;
  static CProcessLauncherPosix posix;
  return posix;
}

CProcessLauncher* CProcessLauncher::setCurrent(CProcessLauncher* launcher) { return installedLauncher.exchange(launcher); }

bool CProcessLauncherPosix::launch(const std::vector<std::string>& argv) {
  int32_t pid = -1;
  if (CProcess::spawn(argv, pid) != 0) return false;
  CProcess::reapLater(pid);
  return true;
}

bool CProcessLauncherRecorder::launch(const std::vector<std::string>& argv) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_launched.push_back(argv);
  return !m_fails;
}

std::vector<std::vector<std::string>> CProcessLauncherRecorder::takeLaunched() {
  std::lock_guard<std::mutex> lock(m_mutex);
  std::vector<std::vector<std::string>> out;
  out.swap(m_launched);
  return out;
}

void CProcessLauncherRecorder::setFails(bool fails) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_fails = fails;
}

}  // namespace bvk
