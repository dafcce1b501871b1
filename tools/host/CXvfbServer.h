// A private X server (Xvfb) for headless editors: the editor harness of the tests and
// tarno-shot run the plug-in's editor on it.
//
// The server picks a free display itself (-displayfd) and tells its number through a
// pipe, so that servers started at the same time (ctest runs tests in parallel, other
// users share the machine) never race for one. It listens on no TCP port, and it is
// stopped (and waited for) when the object goes.
//
//   bvk::host::CXvfbServer server;
//   if (!server.start()) ... server.failure();  // Xvfb missing or failing: false
//   Display* d = XOpenDisplay(server.display().c_str());
#pragma once
#include <sys/types.h>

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
  bool start(int width = 1280, int height = 1024);
  const std::string& failure() const { return m_failure; }
  void stop();
  bool isRunning() const { return m_pid > 0; }
  // ":N", empty while not running.
  const std::string& display() const { return m_display; }

 private:
  pid_t m_pid = -1;
  std::string m_display;
  std::string m_failure;
};

}  // namespace bvk::host
