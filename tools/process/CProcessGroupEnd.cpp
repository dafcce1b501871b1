#include "tools/process/CProcessGroupEnd.h"

#include "tools/process/CProcessState.h"
#include "tools/wait_limit/CWaitLimit.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <vector>

namespace bvk::host {

namespace {

using Clock = CWaitLimit::Clock;

// A signal to a group's leader and to every process of its group. Never to the caller's
// own group.
void signalGroup(pid_t leader, int signal) {
  if (leader > 1 && leader != ::getpgrp() && ::kill(-leader, signal) == 0) return;
  ::kill(leader, signal);
}

// The processes of a list ("1234 (sh), 1240 (sleep)").
std::string namesOf(const std::vector<pid_t>& pids) {
  std::string names;
  for (const pid_t pid : pids) names += (names.empty() ? "" : ", ") + processName(pid);
  return names;
}

}  // namespace

bool hasEnded(pid_t pid) {
  siginfo_t info{};
  if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0) return info.si_pid == pid;
  return errno == ECHILD;
}

ProcessGroupEnd endProcessGroup(pid_t leader, double seconds) {
  ProcessGroupEnd ending;
  const std::string what = "the end of the process group of " + processName(leader);
  const auto began = Clock::now(), until = CWaitLimit::after(began, seconds);
  const bool endedBefore = hasEnded(leader);
  signalGroup(leader, SIGTERM);
  signalGroup(leader, SIGCONT);
  // The leader is looked at every 10 ms, the rest of its group (in /proc) every 100 ms
  // once the leader has ended.
  std::vector<pid_t> running = {leader};
  if (CWaitLimit::waitUntil(what, until, std::chrono::milliseconds(10), [&] { return hasEnded(leader); }))
    CWaitLimit::waitUntil(what, until, std::chrono::milliseconds(100), [&] {
      running = runningInGroup(leader);
      return running.empty();
    });
  if (!running.empty()) {
    // What runs now: the leader, should it still run, is in its group's list too.
    running = runningInGroup(leader);
    if (!hasEnded(leader) && std::find(running.begin(), running.end(), leader) == running.end())
      running.insert(running.begin(), leader);
  }
  auto killedAt = began;
  if (running.empty()) {
    ending.what = endedBefore ? "it had ended" : "SIGTERM ended it";
  } else {
    const double waited = CWaitLimit::secondsSince(began);
    signalGroup(leader, SIGKILL);
    ending.killed = true;
    ending.what = namesOf(running) + " still ran " + CWaitLimit::secondsText(waited) +
                  " after SIGTERM: SIGKILL ended " + (running.size() == 1 ? "it" : "them");
    // A killed process goes as soon as it gets a processor; one that sleeps in the kernel
    // without waking for a signal (a file system that does not answer) may take longer.
    killedAt = Clock::now();
    std::vector<pid_t> still;
    if (!CWaitLimit::waitUntil(what, CWaitLimit::after(killedAt, seconds), std::chrono::milliseconds(100), [&] {
          still = runningInGroup(leader);
          return still.empty();
        }))
      ending.what += ", but " + namesOf(still) + " still ran " +
                     CWaitLimit::secondsText(CWaitLimit::secondsSince(killedAt)) + " after SIGKILL";
  }
  // The leader is waited for within the same bound: once it has ended that takes one look,
  // and one still in the kernel after SIGKILL is left a child of the caller, not waited
  // for without end. (ECHILD: the kernel has waited for it, and its status is not known.)
  const auto waitBy = ending.killed ? CWaitLimit::after(killedAt, seconds) : Clock::now();
  ending.waited = CWaitLimit::waitUntil(what, waitBy, std::chrono::milliseconds(10), [&] {
    pid_t waited = 0;
    while ((waited = ::waitpid(leader, &ending.status, WNOHANG)) < 0 && errno == EINTR) {
    }
    return waited != 0;
  });
  if (!ending.waited)
    ending.what += "; " + processName(leader) + " was not waited for: it had not ended " +
                   CWaitLimit::secondsText(CWaitLimit::secondsSince(killedAt)) +
                   (ending.killed ? " after SIGKILL" : " after SIGTERM");
  return ending;
}

}  // namespace bvk::host
