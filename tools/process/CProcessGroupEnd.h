// The bounded end of a process group whose leader is a child of the caller: the private
// X server (tools/host_editor/CXvfbServer.h) is ended with it, and so are a window
// manager the tests run on its display and a run of a test program that does not end
// (tests/core/ChildProcess.h). It needs no X library (tarno_process).
//
//   const bvk::host::ProcessGroupEnd end = bvk::host::endProcessGroup(pid, 5.0);
//   if (end.killed) ... end.what;  // what SIGKILL had to end
#pragma once
#include <sys/types.h>

#include <string>

namespace bvk::host {

// How a process group's end went.
struct ProcessGroupEnd {
  int status = 0;       // the leader's wait status (once it was waited for)
  bool killed = false;  // something of the group still ran the bound after SIGTERM
  bool waited = false;  // the leader was waited for (it is no child of the caller any more)
  std::string what;     // "SIGTERM ended it", "it had ended", or what SIGKILL had to end
};

// Ends a process group (leader: its leader, a child of the caller) and every process of
// it: SIGTERM (and SIGCONT, should a debugger have left them stopped), and SIGKILL to the
// group when the leader or any process of its group still runs seconds later; then the
// leader is waited for. A leader that has ended already is waited for once the rest of
// its group has ended the same way. The caller's own group is never signalled. The waits
// mark progress for the process's watchdog (CWaitLimit.h), and each is bounded by
// seconds, whatever the group does: a process that sleeps in the kernel without waking
// for SIGKILL (a file system that does not answer) is said to run on, and a leader that
// still runs seconds after SIGKILL is not waited for (waited is false, and what says so):
// it stays a child of the caller.
ProcessGroupEnd endProcessGroup(pid_t leader, double seconds);

// Whether a child process has ended. It is not waited for (it stays a zombie, which keeps
// its process id and its group's from being given to another process): only
// endProcessGroup waits for it, once its group has been sent its last signal. (A process
// that is no child of the caller any more has ended too: one that ignores SIGCHLD has its
// children waited for by the kernel.)
bool hasEnded(pid_t pid);

}  // namespace bvk::host
