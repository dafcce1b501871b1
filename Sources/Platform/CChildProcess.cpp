#include "Platform/CChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <list>
#include <mutex>
#include <thread>

extern char** environ;

namespace bvk {

namespace {

struct CChildWatcher {
  std::thread thread;
  pid_t pid = 0;
  bool finished = false;
};

struct CChildRegistry {
  std::mutex mutex;
  std::list<CChildWatcher> watchers;
};

CChildRegistry& registry() {
  static CChildRegistry* r = new CChildRegistry();  // lives with the process
  return *r;
}

// Joins the watchers that have finished; the caller holds no lock.
void joinFinished() {
  std::list<CChildWatcher> done;
  {
    CChildRegistry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    for (auto it = r.watchers.begin(); it != r.watchers.end();) {
      auto next = std::next(it);
      if (it->finished) done.splice(done.end(), r.watchers, it);
      it = next;
    }
  }
  for (CChildWatcher& w : done)
    if (w.thread.joinable()) w.thread.join();
}

// Starts the child; outFd receives the read end of its output pipe (capture), else -1.
int32_t spawnChild(const std::vector<std::string>& argv, bool capture, pid_t& pid, int& outFd) {
  outFd = -1;
  if (argv.empty() || argv[0].empty()) return EINVAL;
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  int pipeFds[2] = {-1, -1};
  if (capture && pipe2(pipeFds, O_CLOEXEC) != 0) return errno;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (capture)
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  else
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // The child starts with the default signal actions and an empty mask, whatever the
  // host set for its own threads.
  posix_spawnattr_t attrs;
  posix_spawnattr_init(&attrs);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attrs, &none);
  posix_spawnattr_setsigdefault(&attrs, &all);
  posix_spawnattr_setflags(&attrs, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  const int rc = posix_spawnp(&pid, args[0], &actions, &attrs, args.data(), environ);
  posix_spawnattr_destroy(&attrs);
  posix_spawn_file_actions_destroy(&actions);
  if (capture) close(pipeFds[1]);
  if (rc != 0) {
    if (capture) close(pipeFds[0]);
    return rc;
  }
  outFd = capture ? pipeFds[0] : -1;
  return 0;
}

// Reads the output to its end, then reaps the child.
void collect(pid_t pid, int fd, CChildProcessResult& result) {
  if (fd >= 0) {
    char buffer[4096];
    for (;;) {
      const ssize_t n = read(fd, buffer, sizeof buffer);
      if (n > 0) {
        result.output.append(buffer, static_cast<size_t>(n));
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else {
        break;
      }
    }
    close(fd);
  }
  int status = 0;
  pid_t r;
  do r = waitpid(pid, &status, 0);
  while (r < 0 && errno == EINTR);
  if (r == pid && WIFEXITED(status)) {
    result.exited = true;
    result.exitCode = WEXITSTATUS(status);
  }
}

}  // namespace

int32_t CChildProcess::start(const std::vector<std::string>& argv, bool capture, FinishProc finish, void* data) {
  joinFinished();
  pid_t pid = 0;
  int fd = -1;
  if (int32_t rc = spawnChild(argv, capture, pid, fd)) return rc;
  CChildRegistry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.watchers.emplace_back();
  CChildWatcher* watcher = &r.watchers.back();
  watcher->pid = pid;
  watcher->thread = std::thread([watcher, pid, fd, finish, data] {
    CChildProcessResult result;
    collect(pid, fd, result);
    {
      std::lock_guard<std::mutex> l(registry().mutex);
      watcher->pid = 0;
    }
    if (finish) finish(data, result);
    std::lock_guard<std::mutex> l(registry().mutex);
    watcher->finished = true;
  });
  return 0;
}

int32_t CChildProcess::run(const std::vector<std::string>& argv, bool capture, CChildProcessResult& result) {
  pid_t pid = 0;
  int fd = -1;
  if (int32_t rc = spawnChild(argv, capture, pid, fd)) return rc;
  collect(pid, fd, result);
  return 0;
}

std::string CChildProcess::programPath(const std::string& name) {
  if (name.empty()) return "";
  auto executable = [](const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
  };
  if (name.find('/') != std::string::npos) return executable(name) ? name : "";
  const char* path = getenv("PATH");
  std::string list = path ? path : "/bin:/usr/bin";
  size_t start = 0;
  for (;;) {
    const size_t end = list.find(':', start);
    std::string folder = list.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (folder.empty()) folder = ".";
    const std::string file = folder + "/" + name;
    if (executable(file)) return file;
    if (end == std::string::npos) return "";
    start = end + 1;
  }
}

void CChildProcess::shutdown() {
  std::list<CChildWatcher> all;
  {
    CChildRegistry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    for (CChildWatcher& w : r.watchers)
      if (w.pid > 0) kill(w.pid, SIGTERM);
    all.splice(all.end(), r.watchers);
  }
  for (CChildWatcher& w : all)
    if (w.thread.joinable()) w.thread.join();
}

int32_t CChildProcess::watcherCount() {
  CChildRegistry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  return static_cast<int32_t>(r.watchers.size());
}

}  // namespace bvk
