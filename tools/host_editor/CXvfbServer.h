// A private X server (Xvfb) for headless editors: the editor harness of the tests and
// tarno-shot run the plug-in's editor on it.
//
// The server picks a free display itself (-displayfd) and tells its number through a
// pipe, so that servers started at the same time (ctest runs tests in parallel, other
// users share the machine) never race for one. It listens on no TCP port, and it is
// stopped (and waited for) when the object goes.
//
// It runs without GLX, which nothing here draws with: the software renderer that GLX
// loads pins the starting server to each processor of the machine in turn, whatever
// processors its caller may use, so that on a loaded machine a start waited for the
// busiest processor (on 2 pinned cores with two busy loops, 58 of 1,025 starts with GLX
// took more than 10 s, up to 110 s; none of 3,897 without it took 3 s).
//
// The server leads a process group of its own, and it is ended with its group (what it
// started, unless that made a group of its own): SIGTERM, then SIGKILL for what still
// runs kEndSeconds later (tools/process/CProcessGroupEnd.h), on stop() as for a server that hangs in
// its start. A stop that had to kill says so on the standard error. The caller's own
// group is never signalled.
//
// The server is sent SIGTERM when the process that started it goes, however that ends
// (PR_SET_PDEATHSIG; a terminal's Ctrl-C reaches it that way too, for it is not in the
// terminal's group). Linux sends that signal when the thread that started the server
// ends, even while the process lives on: start it from a thread that outlives the server
// (the tests and tarno-shot start theirs from the main thread). The signal reaches the
// server only, not its group: a real Xvfb ends on it, and the helper programs it runs
// (the keyboard compiler) end with their work; but should the process end while its
// server ignores SIGTERM (a wedged one acts on it from its main loop only), that server
// and its group stay (`kill -KILL -- -PGID`: the group's id is the server's process id,
// NSpgid in its state).
//
//   bvk::host::CXvfbServer server;
//   if (!server.start()) ... server.failure();  // Xvfb missing or failing: false
//   Display* d = XOpenDisplay(server.display().c_str());
#pragma once
#include <sys/types.h>

#include <chrono>
#include <string>

namespace bvk::host {

class CXvfbServer {
 public:
  CXvfbServer() = default;
  ~CXvfbServer() { stop(); }
  CXvfbServer(const CXvfbServer&) = delete;
  CXvfbServer& operator=(const CXvfbServer&) = delete;

  // The Xvfb program that start() runs: the first on the PATH, as a shell finds it; ""
  // when there is none.
  static std::string program();
  // Whether an Xvfb program is on the PATH.
  static bool isAvailable() { return !program().empty(); }
  // Starts a server with one screen of width x height at 24 bits and waits until it is
  // ready (it writes its display number) and answers a connection, all within the limit of
  // one wait (CWaitLimit.h); false when it could not, and failure() says what it waited
  // for, how long and what happened. Each time a message gives is one measured.
  //
  // A server that gives no display number for hungSeconds() (30 s) is taken as hung: its
  // state (processState, tools/process/CProcessState.h says what it holds) goes to the
  // standard error, it is ended with its group, and another server is started. A start
  // that reaches the limit fails with the state of its last server in failure().
  //
  // A server that writes anything but a display number on -displayfd (a line that is no
  // number, or the end of the pipe), or that ends, fails the start: failure() quotes what
  // it wrote and says how it ended. It is waited for to end by itself (its exit, or the
  // pipe's end from a server that is not exiting), within the limit, and then ended with
  // its group. A number that cannot be a display (over 59535, whose TCP port would be over
  // 65535) fails the start at once, naming it; the server is ended.
  //
  // After its number the server must answer the X connection's set-up on that display's
  // socket (its whole reply read without blocking, and when that is a set-up that
  // succeeded, Xlib's XOpenDisplay); a server that writes its number and exits fails the
  // start at once, saying so, and a socket of that number held by a process of another
  // group (another user's server) is not taken for it. A server that has not answered by
  // the limit is named and ended as a hung one is, and so is one whose answer is not
  // whole by then (the failure quotes what came) or that only refuses the set-up (the
  // failure gives its reason), or that answers with something else than a reply (its
  // first byte shows it: the failure quotes what came, 64 bytes at most). A reply may
  // come in parts, however far apart within the limit.
  //
  // The report of a server given up on (gdb for 20 s at most) and its end (kEndSeconds
  // after SIGTERM, then SIGKILL) mark progress for the watchdog of the process, so that
  // with any wait limit the server is ended before the watchdog, at twice that limit,
  // could abort the process and leave it running.
  bool start(int width = 1280, int height = 1024);
  // How long a server may take to give its display number before it is taken as hung
  // (a test of the hung server sets less; none or less than none keeps 30 s).
  static constexpr double kHungSeconds = 30.0;
  // How long a server and its group are given to end after SIGTERM before SIGKILL.
  static constexpr double kEndSeconds = 5.0;
  // The last display number: a display's TCP port (6000 and its number) is 65535 at most.
  static constexpr long kLastDisplay = 65535 - 6000;
  double hungSeconds() const { return m_hungSeconds; }
  void setHungSeconds(double seconds) { m_hungSeconds = seconds > 0.0 ? seconds : kHungSeconds; }
  const std::string& failure() const { return m_failure; }
  // Ends the server and its group, and waits for the server (kEndSeconds and a moment
  // at most, twice that when SIGKILL is needed: a server still in the kernel then is not
  // waited for, which the note of the stop says).
  void stop();
  bool isRunning() const { return m_pid > 0; }
  // ":N", empty while not running.
  const std::string& display() const { return m_display; }

 private:
  // One server's start (path: the program), its display number awaited until the time
  // given: it came (m_pid, m_display, m_err); none came by then (hung: m_pid is the server,
  // still running, what it wrote on -displayfd without a line feed goes to said, and
  // readEnd is the pipe's end, for the caller to close once the server is ended); or the
  // start failed (said tells why, and the server has been ended).
  // A server that wrote something else than a display number is waited for to end until
  // deadline.
  enum class Launch { started, hung, failed };
  Launch launch(const std::string& path, const std::string& screen, std::chrono::steady_clock::time_point until,
                std::chrono::steady_clock::time_point deadline, std::string& said, int& readEnd);
  // The wait for the started server's whole answer on its display, until deadline; false
  // when the start failed (failure() says why, and the server has been ended).
  bool awaitAnswer(std::chrono::steady_clock::time_point deadline);

  double m_hungSeconds = kHungSeconds;
  pid_t m_pid = -1;
  int m_err = -1;  // the file in memory of the server's standard error, while it starts
  std::string m_display;
  std::string m_failure;
};

}  // namespace bvk::host
