// Runs tests of the same test program in a new process: for what only a fresh
// process shows (the load-time set-up and teardown, settings read back by another
// process, a death test's children, the watchdog's abort). The tests run in the child go
// in a test suite whose name ends in "ChildHalf" (for instance TEST(SetupChildHalf, ...)):
// ctest does not list such suites, only the parent test that starts them; run directly,
// they skip themselves outside a child (isChild). The test programs of several labels
// run a child so; every test program links the end of a process group (tarno_process)
// with its main (tests/support/targets.cmake).
#pragma once
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "support/TestFolder.h"
#include "tools/process/CProcessGroupEnd.h"
#include "tools/wait_limit/CWaitLimit.h"

namespace coretest {

struct ChildResult {
  int status = -1;     // exit status, or -1 when the child did not exit normally or was ended
  std::string output;  // standard output and standard error together
};

// How long a run that reached the limit is given to end after SIGTERM before SIGKILL.
constexpr double kChildEndSeconds = 5.0;

// This process's environment changed by env (name, value; an empty value removes the
// variable), as "NAME=value" strings.
inline std::vector<std::string> changedEnvironment(const std::vector<std::pair<std::string, std::string>>& env) {
  std::vector<std::string> out;
  for (char** e = environ; e && *e; ++e) {
    const std::string entry = *e;
    bool changed = false;
    for (const auto& change : env) changed = changed || entry.rfind(change.first + "=", 0) == 0;
    if (!changed) out.push_back(entry);
  }
  for (const auto& change : env)
    if (!change.second.empty()) out.push_back(change.first + "=" + change.second);
  return out;
}

// Runs this test program again, under its own path (which a death test's child runs again
// in turn), with --gtest_filter=filter and the environment changed by env (name, value;
// an empty value removes the variable). The run leads a process group of its own and is
// sent SIGKILL should this process end first; its standard output and error go to a file
// of a folder of its own under the temporary folder (tarnotest::TempFolder), removed once
// read. It is waited for until the limit of one wait (CWaitLimit.h); a run still going
// then is ended with its group (SIGTERM, SIGKILL kChildEndSeconds later: endProcessGroup),
// and its output ends with a line that says so. The child's sanitizers run at its exit as
// in any test program.
inline ChildResult runSelf(const std::string& filter, const std::vector<std::pair<std::string, std::string>>& env) {
  using bvk::host::CWaitLimit;
  ChildResult result;
  char exe[PATH_MAX] = {};
  if (::readlink("/proc/self/exe", exe, sizeof exe - 1) <= 0) return result;
  const tarnotest::TempFolder folder("tarno-child");
  if (!folder.ok()) return result;
  const std::string outPath = folder.file("output");
  const int fd = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return result;
  // Everything the child needs is made before the fork: the child of a process with
  // threads only calls what is safe after one.
  const std::string filterArg = "--gtest_filter=" + filter;
  const std::vector<std::string> environment = changedEnvironment(env);
  std::vector<char*> envp;
  for (const std::string& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  char* const argv[] = {exe, const_cast<char*>(filterArg.c_str()), nullptr};
  const pid_t parent = ::getpid();
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setpgid(0, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(127);
    ::dup2(fd, 1);
    ::dup2(fd, 2);
    ::execve(exe, argv, envp.data());
    ::_exit(127);
  }
  ::close(fd);
  if (pid < 0) return result;
  // (Made here too, so that the group is there whichever of the two runs first.)
  (void)::setpgid(pid, pid);
  const auto since = CWaitLimit::Clock::now();
  const std::string what = "a run of this program (" + filterArg + ")";
  int status = 0;
  pid_t ended = 0;
  std::string killed;
  if (CWaitLimit::waitUntil(what, std::chrono::milliseconds(20), [&] {
        while ((ended = ::waitpid(pid, &status, WNOHANG)) < 0 && errno == EINTR) {
        }
        return ended != 0;
      })) {
    if (ended == pid && WIFEXITED(status)) result.status = WEXITSTATUS(status);
  } else {
    const std::string waited = CWaitLimit::waited(what + " to end", since);
    killed = "\n(" + waited + ", the limit of one wait; its group: " +
             bvk::host::endProcessGroup(pid, kChildEndSeconds).what + ")";
  }
  std::ifstream in(outPath);
  result.output.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  result.output += killed;
  return result;
}

// True inside a child started by runSelf with the variable set.
inline bool isChild(const char* variable) {
  const char* v = std::getenv(variable);
  return v && *v;
}

}  // namespace coretest
