// Runs tests of the same test program in a new process: for what only a fresh
// process shows (the load-time set-up and teardown, settings read back by another
// process). The tests run in the child go in a test suite whose name ends in
// "ChildHalf" (for instance TEST(SetupChildHalf, ...)): ctest does not list such
// suites, only the parent test that starts them; run directly, they skip themselves
// outside a child (isChild).
#pragma once
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace coretest {

struct ChildResult {
  int status = -1;     // exit status, or -1 when the child did not exit normally
  std::string output;  // standard output and standard error together
};

// Runs this test program with --gtest_filter=filter and the environment changed by
// env (name, value; an empty value removes the variable). The child's sanitizers run
// at its exit as in any test program.
inline ChildResult runSelf(const std::string& filter, const std::vector<std::pair<std::string, std::string>>& env) {
  ChildResult result;
  char outPath[] = "/tmp/tarno-child-XXXXXX";
  const int fd = mkstemp(outPath);
  if (fd < 0) return result;
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(fd, 1);
    dup2(fd, 2);
    close(fd);
    for (const auto& e : env) {
      if (e.second.empty())
        unsetenv(e.first.c_str());
      else
        setenv(e.first.c_str(), e.second.c_str(), 1);
    }
    const std::string arg = "--gtest_filter=" + filter;
    execl("/proc/self/exe", "child", arg.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fd);
  int status = 0;
  if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) result.status = WEXITSTATUS(status);
  std::ifstream in(outPath);
  result.output.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  unlink(outPath);
  return result;
}

// True inside a child started by runSelf with the variable set.
inline bool isChild(const char* variable) {
  const char* v = std::getenv(variable);
  return v && *v;
}

}  // namespace coretest
