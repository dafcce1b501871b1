// A private X server for the tests that need a display (the clipboard, the X11 window
// system, the plug-in's editor): the host library's Xvfb launcher, which lets the
// server choose a free display so that tests run in parallel never meet, and which ends
// the server with what it started however it acts on SIGTERM. Tests skip when Xvfb is
// not installed (XvfbServer::program() is the one the server runs, "" when none):
//
//   if (!tarnotest::XvfbServer::isAvailable()) GTEST_SKIP() << "Xvfb is not installed";
//   tarnotest::XvfbServer server;
//   ASSERT_TRUE(server.start()) << server.failure();
//   Display* d = XOpenDisplay(server.display().c_str());
//
// Its start, and the editor harness's open, inputs and waits, are steps to the watchdog
// of the process (tools/wait_limit/CWaitLimit.h, started by every test program's main): a test
// that hangs in one is named in its message, with the step.
//
// Targets that use it link tarno_host_editor.
#pragma once

#include "tools/host_editor/CXvfbServer.h"

namespace tarnotest {
using XvfbServer = bvk::host::CXvfbServer;
}  // namespace tarnotest
