// A private X server for the tests that need a display (the clipboard, the X11 window
// system, the plug-in's editor): the host library's Xvfb launcher, which lets the
// server choose a free display so that tests run in parallel never meet. Tests skip
// when Xvfb is not installed:
//
//   if (!tarnotest::XvfbServer::isAvailable()) GTEST_SKIP() << "Xvfb is not installed";
//   tarnotest::XvfbServer server;
//   ASSERT_TRUE(server.start()) << server.failure();
//   Display* d = XOpenDisplay(server.display().c_str());
//
// Its start, and the editor harness's, start the watchdog of the process
// (tools/host/CWaitLimit.h); each test's start and end is progress to it, and a test
// that hangs is named in its message.
//
// Targets that use it link tarno_host_editor.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "tools/host/CWaitLimit.h"
#include "tools/host/CXvfbServer.h"

namespace tarnotest {
using XvfbServer = bvk::host::CXvfbServer;

// Tells the watchdog of each test's start and end.
class WaitWatchListener : public ::testing::EmptyTestEventListener {
 public:
  void OnTestStart(const ::testing::TestInfo& test) override {
    bvk::host::CWaitLimit::testBegins(std::string(test.test_suite_name()) + "." + test.name());
  }
  void OnTestEnd(const ::testing::TestInfo&) override { bvk::host::CWaitLimit::progress("the test's end"); }
};
inline const bool waitWatchListens = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new WaitWatchListener);
  return true;
}();
}  // namespace tarnotest
