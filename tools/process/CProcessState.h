// What a process is doing, as /proc and a debugger see it: the report of a process that
// hangs (the private X server's start names a server that never answers with it), and
// the processes of a process group that still run.
//
//   std::fputs((bvk::host::processState(pid, now + std::chrono::seconds(20)) + "\n").c_str(), stderr);
#pragma once
#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace bvk::host {

// /proc's view of a process, on lines of its own: "process PID: program ..., command line
// "..."", then its state, parent, process group, threads, the processors it may use and
// its signals (pending, blocked, ignored, caught); each thread's name, where it sleeps in
// the kernel (wchan and the kernel's stack) and how long it ran and waited for a
// processor; its open files; what its standard error holds when that is a file (a file in
// memory, say); and its children, described the same way, two generations deep. " (gone)"
// after the first line when the process is no more.
std::string describeProcess(pid_t pid);

// describeProcess, then gdb's backtrace of every thread when gdb is installed (its
// "Thread" headers and "#N" frames, without gdb's notes around them), waited for
// until the time given at most (a gdb still running then is ended, and the process it
// held goes on). The wait marks progress for the process's watchdog (CWaitLimit.h) each
// second: it is bounded by the time given, which may be longer than the watchdog's limit.
std::string processState(pid_t pid, std::chrono::steady_clock::time_point until);

// The processes of a process group that still run (zombies, which only wait for their
// parent to take their status, are left out), in order.
std::vector<pid_t> runningInGroup(pid_t group);

// Whether a process is on its way out: the kernel marks it exiting (PF_EXITING in the
// flags of /proc/PID/stat) before it closes its files, and so before a pipe that it alone
// holds ends. A zombie has that mark too; a process /proc does not have has not.
bool isExiting(pid_t pid);

// A process's number and program name ("1234 (sleep)"), its number alone when /proc does
// not say.
std::string processName(pid_t pid);

// Each line of text on a new line of its own ("\n" first), after indent: a report's
// lines set in under a heading.
std::string indented(const std::string& text, const char* indent);

// How a process ended, from its wait status: "exited with status 3", "was killed by
// signal 9 (Killed)".
std::string howEnded(int status);

}  // namespace bvk::host
