// Runs one of the tree's data compilers as the build does, for the tests of what it
// writes and says: the program with its arguments (never through a shell), its standard
// error kept.
#pragma once
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern "C" char** environ;

namespace tarnotest {

struct ToolRun {
  int status = -1;     // the exit status; -1 when the program did not start or did not exit
  std::string errors;  // its standard error
};

// Runs program with args and waits for it, its standard error written to errFile, which
// is read and removed. The program starts with every signal at its default (the test
// program's main gives SIGCHLD its default, so the wait gets the status).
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
  posix_spawnattr_setflags(&attrs, POSIX_SPAWN_SETSIGDEF);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, &attrs, argv.data(), environ);
  posix_spawnattr_destroy(&attrs);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned == 0) {
    int wstatus = 0;
    pid_t waited = -1;
    do {
      waited = ::waitpid(pid, &wstatus, 0);
    } while (waited < 0 && errno == EINTR);
    if (waited == pid && WIFEXITED(wstatus)) run.status = WEXITSTATUS(wstatus);
  }
  std::ifstream in(errFile);
  std::stringstream text;
  text << in.rdbuf();
  run.errors = text.str();
  std::remove(errFile.c_str());
  return run;
}

}  // namespace tarnotest
