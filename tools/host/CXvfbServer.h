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
// busiest processor (often more than 30 s).
//
// The server goes with the process that started it, however that ends: it gets SIGTERM
// when its parent goes (PR_SET_PDEATHSIG). Linux sends that signal when the thread that
// started the server ends, even while the process lives on: start it from a thread that
// outlives the server (the tests and tarno-shot start theirs from the main thread).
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

  // Whether an Xvfb program is on the PATH.
  static bool isAvailable();
  // Starts a server with one screen of width x height at 24 bits and waits until it is
  // ready (it writes its display number) and accepts a connection, as long as one wait
  // may take (CWaitLimit.h); false when it could not, and failure()
  // says what it waited for, how long and what happened.
  //
  // A server that gives no display number for hungSeconds() (30 s) is taken as hung: its
  // state (program, command line, state, the processors it may use, where each thread
  // sleeps in the kernel and how long it ran and waited for a processor, open files,
  // what it wrote to its standard error, its children described the same way, and gdb's
  // backtrace of every thread when gdb is installed, for 20 s at most) goes to the
  // standard error, it is ended, and another server is started, all within the limit of
  // one wait. A start that reaches that limit fails with the state of its last server
  // in failure(); a server that exits fails the start at once.
  bool start(int width = 1280, int height = 1024);
  // How long a server may take to give its display number before it is taken as hung
  // (a test of the hung server sets less; none or less than none keeps 30 s).
  static constexpr double kHungSeconds = 30.0;
  double hungSeconds() const { return m_hungSeconds; }
  void setHungSeconds(double seconds) { m_hungSeconds = seconds > 0.0 ? seconds : kHungSeconds; }
  const std::string& failure() const { return m_failure; }
  void stop();
  bool isRunning() const { return m_pid > 0; }
  // ":N", empty while not running.
  const std::string& display() const { return m_display; }

 private:
  // One server's start: its display number came (m_pid, m_display), it gave none until
  // the time given (m_pid is the server, still running), or it failed (failure()).
  enum class Launch { started, hung, failed };
  Launch launch(const std::string& screen, std::chrono::steady_clock::time_point until,
                std::chrono::steady_clock::time_point since);

  double m_hungSeconds = kHungSeconds;
  pid_t m_pid = -1;
  std::string m_display;
  std::string m_failure;
};

}  // namespace bvk::host
