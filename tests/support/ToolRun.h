// Runs one of the tree's data compilers as the build does, for the tests of what it
// writes and says: the program with its arguments (never through a shell), its standard
// error kept, waited for within the limit of one wait (CWaitLimit.h) as runSelf
// (core/ChildProcess.h) waits for its run.
#pragma once
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tools/process/CProcessGroupEnd.h"
#include "tools/wait_limit/CWaitLimit.h"

extern "C" char** environ;

namespace tarnotest {

struct ToolRun {
  int status = -1;     // the exit status; -1 when the program did not start or did not exit
  std::string errors;  // its standard error
};

// Runs program with args and waits for it, its standard error written to errFile, which
// is read and removed. The program starts with every signal at its default (the test
// program's main gives SIGCHLD its default, so the wait gets the status), leading a
// process group of its own: one still running at the limit is ended with its group
// (endProcessGroup), its status left -1 and its errors ending with a line that says so.
inline ToolRun runTool(const std::string& program, const std::vector<std::string>& args, const std::string& errFile) {
  ToolRun run;
  std::vector<std::string> all{program};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawnattr_t attrs;
  posix_spawnattr_init(&attrs);
  sigset_t everySignal;
  sigfillset(&everySignal);
  posix_spawnattr_setsigdefault(&attrs, &everySignal);
  posix_spawnattr_setpgroup(&attrs, 0);
  posix_spawnattr_setflags(&attrs, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, &attrs, argv.data(), environ);
  posix_spawnattr_destroy(&attrs);
  posix_spawn_file_actions_destroy(&actions);
  std::string killed;
  if (spawned == 0) {
    using bvk::host::CWaitLimit;
    const auto since = CWaitLimit::Clock::now();
    const std::string what = "the program " + program;
    int wstatus = 0;
    pid_t ended = 0;
    if (CWaitLimit::waitUntil(what, std::chrono::milliseconds(10), [&] {
          while ((ended = ::waitpid(pid, &wstatus, WNOHANG)) < 0 && errno == EINTR) {
          }
          return ended != 0;
        })) {
      if (ended == pid && WIFEXITED(wstatus)) run.status = WEXITSTATUS(wstatus);
    } else {
      killed = "\n(" + CWaitLimit::waited(what + " to end", since) +
               ", the limit of one wait; its group: " + bvk::host::endProcessGroup(pid, 5.0).what + ")";
    }
  }
  std::ifstream in(errFile);
  std::stringstream text;
  text << in.rdbuf();
  run.errors = text.str() + killed;
  std::remove(errFile.c_str());
  return run;
}

}  // namespace tarnotest
