// The private X server (tools/host_editor/CXvfbServer.h): a server started on one processor
// stays there; a server that never gives its display number is named with its state on
// the standard error, ended, and another one is started within the limit of one wait; a
// server is ended with what it started, whether it acts on SIGTERM or not; a server that
// writes something else than its display number fails the start with what it wrote and
// how it ended; one that writes its number and exits fails it at once, saying so, even
// when that display is another server's, and another server's display is never taken for
// the server's own; one that listens and never answers (or answers part of the
// connection's set-up, or refuses it) is named and ended at the limit of one wait, and one
// that hangs is ended before the watchdog of the process could abort it; a server goes
// with the process that started it.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "core/ChildProcess.h"
#include "support/Environment.h"
#include "support/PlantedPrograms.h"
#include "support/ProcessProbe.h"
#include "support/ScreenTestSupport.h"
#include "support/TestFolder.h"
#include "support/WaitLimit.h"
#include "support/XvfbServer.h"
#include "tools/process/CProcessState.h"
#include "tools/wait_limit/CWaitLimit.h"

namespace xvfbserver {

using bvk::host::CWaitLimit;
using bvk::host::runningInGroup;
using tarnotest::FirstOnPath;
using tarnotest::TempFolder;
using tarnotest::Variable;
using tarnotest::WaitLimitOf;
using tarnotest::runs;

// The children of this process (of each of its threads) that run Xvfb.
std::vector<long> xvfbChildren() {
  std::vector<long> found;
  for (const long child : tarnotest::childrenOf("self")) {
    char exe[PATH_MAX] = {};
    const ssize_t n = ::readlink(("/proc/" + std::to_string(child) + "/exe").c_str(), exe, sizeof exe - 1);
    const std::string program(exe, n > 0 ? static_cast<size_t>(n) : 0);
    if (program.size() >= 5 && program.compare(program.size() - 5, 5, "/Xvfb") == 0) found.push_back(child);
  }
  return found;
}

// How often the scheduler moved a process from one processor to another (-1 when the
// kernel does not say).
long migrationsOf(long pid) {
  std::ifstream sched("/proc/" + std::to_string(pid) + "/sched");
  std::string line;
  while (std::getline(sched, line)) {
    if (line.rfind("se.nr_migrations", 0) != 0) continue;
    const size_t colon = line.find(':');
    return colon == std::string::npos ? -1 : std::atol(line.c_str() + colon + 1);
  }
  return -1;
}

// The process ids a planted Xvfb wrote to a file, one a line.
std::vector<long> pidsIn(const std::string& file) {
  std::ifstream in(file);
  std::vector<long> pids;
  long pid = 0;
  while (in >> pid) pids.push_back(pid);
  return pids;
}

// What of the processes given and of their groups still runs, for a failure to say ("":
// nothing). Each is killed once named, so that nothing stays for the next case.
std::string endLeftovers(const std::vector<long>& pids) {
  std::string left;
  for (const long pid : pids) {
    std::vector<pid_t> group = runningInGroup(static_cast<pid_t>(pid));
    if (runs(pid) && std::find(group.begin(), group.end(), pid) == group.end()) group.insert(group.begin(), pid);
    for (const pid_t other : group) {
      left += (left.empty() ? "" : ", ") + std::to_string(other) + " (of group " + std::to_string(pid) + ")";
      ::kill(static_cast<pid_t>(other), SIGKILL);
    }
  }
  return left;
}

// The seconds of the first "waited N s" of a message (-1 when there is none).
double waitedSeconds(const std::string& message) {
  const size_t at = message.find("waited ");
  return at == std::string::npos ? -1.0 : std::atof(message.c_str() + at + 7);
}

// The fixture of the cases that plant an Xvfb of their own first on the PATH: a folder
// for it and the files it writes, and the real Xvfb, which a planted one may run.
class XvfbServerStart : public ::testing::Test {
 protected:
  void SetUp() override {
    m_real = tarnotest::XvfbServer::program();
    if (m_real.empty()) GTEST_SKIP() << "Xvfb is not installed";
    ASSERT_FALSE(m_folder.path().empty());
  }
  // A file of the folder.
  std::string at(const std::string& name) const { return m_folder.path() + "/" + name; }
  // The planted Xvfb (or another program of that name): a shell script of the lines
  // given, in which @REAL@ is the real Xvfb and @DIR@ the folder, both quoted.
  void plant(std::string lines, const std::string& name = "Xvfb") const {
    for (const auto& [word, value] : {std::pair<std::string, std::string>{"@REAL@", "'" + m_real + "'"},
                                      {"@DIR@", "'" + m_folder.path() + "'"}}) {
      for (size_t found = lines.find(word); found != std::string::npos; found = lines.find(word, found + value.size()))
        lines.replace(found, word.size(), value);
    }
    ASSERT_NO_FATAL_FAILURE(tarnotest::writeProgram(at(name), lines));
  }
  const std::string& folder() const { return m_folder.path(); }
  // Starts the server at 320 x 240 with the planted Xvfb first on the PATH and the
  // standard error caught: started says whether it started, said what was written, took
  // (when given) how long the start took in seconds.
  void startPlanted(tarnotest::XvfbServer& server, bool& started, std::string& said, double* took = nullptr) const {
    const FirstOnPath planted(folder());
    tarnotest::StderrCapture err;
    ASSERT_TRUE(err.active());
    const auto began = std::chrono::steady_clock::now();
    started = server.start(320, 240);
    if (took) *took = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    err.restore();
    said = err.text();
  }

 private:
  TempFolder m_folder;
  std::string m_real;
};

// A server started from a thread held to one processor runs on that processor only: its
// start waits for no other processor of the machine (CXvfbServer.h says why it runs
// without GLX, which took it to each processor in turn).
TEST_F(XvfbServerStart, AServerStartedOnOneProcessorStaysOnIt) {
  if (::sysconf(_SC_NPROCESSORS_ONLN) < 2) GTEST_SKIP() << "one processor only";
  if (migrationsOf(::getpid()) < 0) GTEST_SKIP() << "the kernel does not count migrations (/proc/PID/sched)";
  cpu_set_t was, one;
  ASSERT_EQ(::sched_getaffinity(0, sizeof was, &was), 0);
  const int here = ::sched_getcpu();
  ASSERT_GE(here, 0);
  CPU_ZERO(&one);
  CPU_SET(here, &one);
  ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
  tarnotest::XvfbServer server;
  const bool started = server.start(320, 240);
  ::sched_setaffinity(0, sizeof was, &was);
  ASSERT_TRUE(started) << server.failure();
  const std::vector<long> servers = xvfbChildren();
  ASSERT_EQ(servers.size(), 1u);
  EXPECT_EQ(migrationsOf(servers[0]), 0) << "the server left processor " << here;
}

// An Xvfb put first on the PATH that, the first time it runs, writes its process id to a
// file and sleeps without ever giving a display number; later it is the real server.
// The start takes the first as hung after 2 s: it writes what hung and its state to the
// standard error, ends it, and is ready with the next one.
TEST_F(XvfbServerStart, APlantedXvfbThatNeverAnswersIsNamedAndHandled) {
  const std::string hungPidFile = at("hung.pid");
  ASSERT_NO_FATAL_FAILURE(plant("if mkdir @DIR@/once 2>/dev/null; then\n"
        "  echo $$ > @DIR@/hung.pid\n"
        "  exec sleep 600\n"
        "fi\n"
        "exec @REAL@ \"$@\"\n"));
  // A gdb that writes what the real one does around its backtraces.
  ASSERT_NO_FATAL_FAILURE(plant("echo '[Thread debugging using libthread_db enabled]'\n"
        "echo 'Using host libthread_db library \"/lib/x86_64-linux-gnu/libthread_db.so.1\".'\n"
        "echo '0x00007f in __GI___clock_nanosleep (clock_id=0) at clock_nanosleep.c:71'\n"
        "echo '71\t../sysdeps/unix/sysv/linux/clock_nanosleep.c: No such file or directory.'\n"
        "echo; echo 'Thread 1 (Thread 0x7f (LWP 7) \"sleep\"):'\n"
        "echo '#0  0x00007f in __GI___clock_nanosleep (clock_id=0) at clock_nanosleep.c:71'\n"
        "echo '[Inferior 1 (process 7) detached]'\n",
        "gdb"));

  tarnotest::XvfbServer server;
  server.setHungSeconds(2.0);
  std::string said;
  bool started = false;
  ASSERT_NO_FATAL_FAILURE(startPlanted(server, started, said));
  ASSERT_TRUE(started) << server.failure() << "\nstandard error:\n" << said;
  Display* d = XOpenDisplay(server.display().c_str());
  EXPECT_NE(d, nullptr) << server.display();
  if (d) XCloseDisplay(d);

  // The hung server is named with its state (its program, its state, where it sleeps,
  // its open files), and it is said that another server was started.
  std::ifstream pidFile(hungPidFile);
  long hungPid = 0;
  ASSERT_TRUE(pidFile >> hungPid) << "the planted Xvfb never ran";
  const std::string named = "process " + std::to_string(hungPid) + ": program ";
  EXPECT_NE(said.find("from a server, which is ended; another one is started"), std::string::npos)
      << said;
  EXPECT_NE(said.find(named), std::string::npos) << said;
  EXPECT_NE(said.find("sleep 600"), std::string::npos) << said;
  for (const char* part : {"State:", "wchan ", "kernel stack:", "open files:"})
    EXPECT_NE(said.find(part), std::string::npos) << part << "\n" << said;
  // gdb's backtraces are kept, its own notes around them are not.
  EXPECT_NE(said.find("gdb's backtrace:\n    Thread 1 (Thread 0x7f (LWP 7) \"sleep\"):\n"
                      "    #0  0x00007f in __GI___clock_nanosleep (clock_id=0) at clock_nanosleep.c:71\n"),
            std::string::npos)
      << said;
  for (const char* noise : {"libthread_db", "No such file", "[Inferior"})
    EXPECT_EQ(said.find(noise), std::string::npos) << noise << "\n" << said;
  // And it was ended.
  std::ifstream stat("/proc/" + std::to_string(hungPid) + "/cmdline");
  std::string cmdline;
  std::getline(stat, cmdline, '\0');
  EXPECT_NE(cmdline, "sleep") << "the hung server still runs";
}

// Planted servers, each of which leaves processes that do not end on SIGTERM, or that
// get none unless its whole process group does (each writes the ids of its processes to
// a file): one that runs the real server but ignores SIGTERM itself, a real one whose
// child ignores it, and one that hangs in its start with a child. stop() ends each with
// all it started once its wait for SIGTERM's effect is over, saying on the standard error
// when SIGKILL was needed and after how long; a server that hung in its start is ended
// with its child. (How long a stop takes on a loaded machine is the machine's: the stop
// is given a wait's limit, as the harness's waits are.)
TEST_F(XvfbServerStart, AServerIsEndedWithWhatItStartedWhetherItActsOnSigtermOrNot) {
  struct Case {
    const char* what;
    const char* script;
    double hung;  // the hung time of the start (0: the usual one)
    bool killed;  // stop() needs SIGKILL
  };
  const Case cases[] = {
      {"a server that ignores SIGTERM, running the real one",
       "trap '' TERM\n"
       "echo $$ >> @DIR@/pids\n"
       "sh -c \"echo \\$\\$ >> @DIR@/pids; exec @REAL@ \\\"\\$@\\\"\" Xvfb \"$@\" &\n"
       "while :; do sleep 1; done\n",
       0.0, true},
      {"the real server with a child that ignores SIGTERM",
       "echo $$ >> @DIR@/pids\n"
       "(trap '' TERM; exec sleep 600) &\n"
       "echo $! >> @DIR@/pids\n"
       "exec @REAL@ \"$@\"\n",
       0.0, true},
      {"a server that hangs in its start with a child, then the real one",
       "if mkdir @DIR@/once 2>/dev/null; then\n"
       "  echo $$ >> @DIR@/pids\n"
       "  sleep 600 &\n"
       "  echo $! >> @DIR@/pids\n"
       "  exec sleep 600\n"
       "fi\n"
       "exec @REAL@ \"$@\"\n",
       2.0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ::unlink(at("pids").c_str());
    ::rmdir(at("once").c_str());
    ASSERT_NO_FATAL_FAILURE(plant(c.script));
    tarnotest::XvfbServer server;
    server.setHungSeconds(c.hung);
    bool started = false;
    std::string startSaid;
    ASSERT_NO_FATAL_FAILURE(startPlanted(server, started, startSaid));
    ASSERT_TRUE(started) << server.failure() << "\nstandard error:\n" << startSaid;
    const std::vector<long> pids = pidsIn(at("pids"));
    ASSERT_GE(pids.size(), 2u) << "the planted Xvfb did not write its processes";
    for (const long pid : pids) ASSERT_GT(pid, 1);

    // The stop, on a thread of its own: one that waits longer than a wait's limit is
    // failed, and what the planted server started is killed, so that it returns.
    tarnotest::StderrCapture err;
    ASSERT_TRUE(err.active());
    const double limit = bvk::host::CWaitLimit::seconds();
    const auto began = std::chrono::steady_clock::now();
    std::future<void> stopped = std::async(std::launch::async, [&server] { server.stop(); });
    const bool returned =
        stopped.wait_for(std::chrono::duration<double>(limit)) == std::future_status::ready;
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    if (!returned) {
      for (const long pid : pids) {
        ::kill(static_cast<pid_t>(-pid), SIGKILL);
        ::kill(static_cast<pid_t>(pid), SIGKILL);
      }
    }
    stopped.wait();
    err.restore();
    const std::string said = err.text();
    ASSERT_TRUE(returned) << "stop() had not returned after " << took << " s, the limit of one wait";
    if (c.killed) {
      // It says what still ran after how long (the wait for SIGTERM's effect at least).
      const size_t at = said.find(" s after SIGTERM: SIGKILL ended");
      EXPECT_NE(said.find("Xvfb's stop: "), std::string::npos) << said;
      EXPECT_NE(at, std::string::npos) << said;
      if (at != std::string::npos) {
        const double waited = std::atof(said.c_str() + said.rfind(' ', at - 1) + 1);
        EXPECT_GE(waited, tarnotest::XvfbServer::kEndSeconds - 0.05) << said;
        EXPECT_LE(waited, took + 0.05) << said;
      }
    } else {
      EXPECT_EQ(said, "") << "stop() took " << took << " s";
    }

    // Nothing of it runs, nor anything of its process group; the server itself has been
    // waited for (it is no zombie child of this process).
    // (What is left is killed once named.)
    for (const long pid : pids) {
      EXPECT_FALSE(runs(pid)) << "process " << pid << " of the planted Xvfb still runs; stop() said: " << said;
      const std::vector<pid_t> group = runningInGroup(static_cast<pid_t>(pid));
      EXPECT_TRUE(group.empty()) << group.size() << " processes of group " << pid << " still run, the first "
                                 << group.front() << "; stop() said: " << said;
      if (runs(pid)) ::kill(static_cast<pid_t>(pid), SIGKILL);
      for (const pid_t other : group) ::kill(other, SIGKILL);
    }
    errno = 0;
    EXPECT_EQ(::waitpid(static_cast<pid_t>(pids[0]), nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD) << "the server was not waited for";
  }
}

// The lines of a planted Xvfb that find the descriptor of -displayfd among its
// arguments: $fd.
constexpr const char* kDisplayFd =
    "while [ $# -gt 0 ]; do\n"
    "  if [ \"$1\" = -displayfd ]; then fd=$2; fi\n"
    "  shift\n"
    "done\n";

// Planted servers that write something else than a display number on -displayfd, or
// nothing: a line that is no number, then an exit; the same without a line feed; no
// word, then an exit; the pipe closed, and then they go on; a line, then they go on; a
// number that cannot be a display, then they go on. The start fails with one server
// (well within the hung time): failure() quotes what the server wrote and says how it
// ended. A server that exits is waited for, however late a loaded machine lets it exit
// (its status is said); one that goes on having closed the pipe, or having written a
// number that cannot be a display, is ended at once; one that goes on after a line is
// ended at the limit of one wait (set to 5 s for it). The time it gives is the time the
// start took, and nothing of the server is left.
TEST_F(XvfbServerStart, AServerThatWritesNoDisplayNumberFailsTheStartWithWhatItWrote) {
  struct Case {
    const char* what;
    const char* writes;  // the shell command writing on -displayfd, the descriptor in $fd
    const char* then;    // what the server does after
    const char* wrote;   // what failure() says it wrote, and of its end
    const char* ended;   // what it says of its end after a time it measured
    const char* limit;   // the limit of one wait (TARNO_WAIT_SECONDS) for the case, nullptr: the usual one
  };
  const Case cases[] = {
      {"a line, then an exit", "echo 'no display here' >&$fd", "exit 3",
       "Xvfb wrote \"no display here\" instead, and exited with status 3", "", nullptr},
      {"no line feed, then an exit", "printf 'no display here' >&$fd", "exit 3",
       "Xvfb wrote \"no display here\" (and no line feed) instead, and exited with status 3", "", nullptr},
      {"no word, then an exit", ":", "exit 3", "Xvfb exited with status 3", "", nullptr},
      {"the pipe closed, then it goes on", "eval \"exec $fd>&-\"", "exec sleep 600",
       "Xvfb closed -displayfd without writing on it, and still ran ", " s later: SIGTERM ended it", nullptr},
      {"a line, then it goes on", "echo 'no display here' >&$fd", "exec sleep 600",
       "Xvfb wrote \"no display here\" instead, and still ran ",
       " s later, at the limit of one wait, 5 s (TARNO_WAIT_SECONDS): SIGTERM ended it", "5"},
      {"a number that cannot be a display, then it goes on", "echo 99999 >&$fd", "exec sleep 600",
       "Xvfb wrote \"99999\", which is no display number (0 to 59535): SIGTERM ended it", "", nullptr},
  };
  const double hung = 120.0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ::unlink(at("pids").c_str());
    ASSERT_NO_FATAL_FAILURE(
        plant(std::string("echo $$ >> @DIR@/pids\n") + kDisplayFd + c.writes + "\n" + c.then + "\n"));
    tarnotest::XvfbServer server;
    server.setHungSeconds(hung);
    bool started = false;
    double took = 0.0;
    std::string said;
    {
      std::optional<WaitLimitOf> limit;
      if (c.limit) limit.emplace(c.limit);
      ASSERT_NO_FATAL_FAILURE(startPlanted(server, started, said, &took));
    }
    const std::string& failure = server.failure();
    EXPECT_FALSE(started) << server.display();
    EXPECT_LT(took, hung / 2) << failure;
    const std::vector<long> pids = pidsIn(at("pids"));
    EXPECT_EQ(pids.size(), 1u) << "servers started: " << pids.size() << "\n" << failure;
    EXPECT_NE(failure.find(std::string(": ") + c.wrote), std::string::npos) << failure;
    EXPECT_NE(failure.find(c.ended), std::string::npos) << failure;
    // The time it gives is the time the start took (to the tenth of a second it gives,
    // less the moment its return took), and no other it names (a limit reached) is more.
    const double waited = waitedSeconds(failure);
    EXPECT_GE(waited, took - 1.0) << failure;
    for (size_t at = failure.find(" s"); at != std::string::npos; at = failure.find(" s", at + 2)) {
      const size_t number = failure.find_last_not_of("0123456789.", at - 1) + 1;
      if (number < at) {
        EXPECT_LE(std::atof(failure.c_str() + number), took + 0.051) << failure;
      }
    }
    EXPECT_EQ(said, "") << "a server that failed at once was taken for one that hangs";
    const std::string left = endLeftovers(pids);
    EXPECT_EQ(left, "") << "of the planted Xvfb, still running: " << failure;
  }
}

// Planted servers that write a display number and exit: a number no server has, and the
// number of another server (a real one, started first), which runs. The start fails at
// once, saying that the server exited: it is not taken as started on the other server's
// display, which it leaves alone.
TEST_F(XvfbServerStart, AServerThatWritesItsNumberAndExitsFailsTheStartAtOnceSayingSo) {
  tarnotest::XvfbServer other;
  ASSERT_TRUE(other.start(320, 240)) << other.failure();
  struct Case {
    const char* what;
    std::string number;
  };
  const Case cases[] = {{"a display no server has", std::to_string(tarnotest::XvfbServer::kLastDisplay)},
                        {"the display of another server, which runs", other.display().substr(1)}};
  const double hung = 120.0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ::unlink(at("pids").c_str());
    ASSERT_NO_FATAL_FAILURE(
        plant(std::string("echo $$ >> @DIR@/pids\n") + kDisplayFd + "echo " + c.number + " >&$fd\nexit 0\n"));
    tarnotest::XvfbServer server;
    server.setHungSeconds(hung);
    bool started = false;
    double took = 0.0;
    std::string said;
    ASSERT_NO_FATAL_FAILURE(startPlanted(server, started, said, &took));
    const std::string& failure = server.failure();
    EXPECT_FALSE(started) << "it took display " << server.display() << " for its own";
    EXPECT_LT(took, hung / 2) << failure;
    EXPECT_NE(failure.find("for an answer from Xvfb on :" + c.number + " "), std::string::npos) << failure;
    EXPECT_NE(failure.find("it wrote that display number, then exited with status 0"), std::string::npos) << failure;
    EXPECT_EQ(said, "");
    const std::string left = endLeftovers(pidsIn(at("pids")));
    EXPECT_EQ(left, "") << "of the planted Xvfb, still running: " << failure;
  }
  Display* d = XOpenDisplay(other.display().c_str());
  EXPECT_NE(d, nullptr) << "the other server, on " << other.display();
  if (d) XCloseDisplay(d);
}

// A planted server that writes the display number of another server (a real one, started
// first) and goes on: that display's socket is the other server's, and the start does not
// take it for its own. At the limit of one wait (5 s here) it fails, naming the process
// that holds the socket, and ends the planted server; the other server goes on.
TEST_F(XvfbServerStart, AServerThatWritesAnotherServersNumberIsNotTakenForIt) {
  tarnotest::XvfbServer other;
  ASSERT_TRUE(other.start(320, 240)) << other.failure();
  const std::vector<long> others = xvfbChildren();
  ASSERT_EQ(others.size(), 1u);
  ASSERT_NO_FATAL_FAILURE(plant(std::string("echo $$ >> @DIR@/pids\n") + kDisplayFd + "echo " +
                                other.display().substr(1) + " >&$fd\nexec sleep 600\n"));
  tarnotest::XvfbServer server;
  bool started = false;
  std::string said;
  {
    const WaitLimitOf limit("5");
    ASSERT_NO_FATAL_FAILURE(startPlanted(server, started, said));
  }
  const std::string& failure = server.failure();
  EXPECT_FALSE(started) << "it took display " << server.display() << " for its own";
  EXPECT_NE(failure.find("the limit of one wait, 5 s (TARNO_WAIT_SECONDS); its display's socket was " +
                         std::to_string(others[0]) + " (Xvfb)'s, which is not of its group"),
            std::string::npos)
      << failure;
  const std::string left = endLeftovers(pidsIn(at("pids")));
  EXPECT_EQ(left, "") << "of the planted Xvfb, still running: " << failure;
  Display* d = XOpenDisplay(other.display().c_str());
  EXPECT_NE(d, nullptr) << "the other server, on " << other.display();
  if (d) XCloseDisplay(d);
}

// The folder of the planted Xvfb, for the start in a child process of this program.
constexpr const char* kChildFolder = "TARNO_XVFB_CHILD_FOLDER";

// Run by the cases below in a child process of this program, whose environment sets the
// limit of one wait (and so the watchdog's): starts a server with the folder given first
// on the PATH (where a case planted its Xvfb, and maybe a gdb), writes on the standard
// output how the start went, and checks that nothing the planted server wrote in its
// file of processes ("pids"), nor anything of their groups, runs once it returned.
TEST(XvfbServerStartChildHalf, StartsAPlantedServer) {
  const char* folder = std::getenv(kChildFolder);
  if (!folder || !*folder) GTEST_SKIP() << "run by the cases of XvfbServerStart";
  tarnotest::XvfbServer server;
  bool started = false;
  {
    const FirstOnPath planted(folder);
    started = server.start(320, 240);
  }
  std::printf("the start %s: %s\n", started ? "succeeded" : "failed", server.failure().c_str());
  std::fflush(stdout);
  EXPECT_FALSE(started);
  const std::string left = endLeftovers(pidsIn(std::string(folder) + "/pids"));
  EXPECT_EQ(left, "") << "of the planted Xvfb, still running when its start returned";
}

// Starts the planted server in a child process (XvfbServerStartChildHalf) with a limit of
// one wait of 5 s, the watchdog's at twice that, and checks that the child ended by itself
// (the watchdog did not abort it), that the planted server wrote the number of processes
// given, that nothing of them runs, and that the child's output holds each part given, in
// which @N@ stands for the Nth of those processes.
void expectStartInChild(const std::string& folder, size_t processes, std::vector<std::string> parts) {
  const coretest::ChildResult r =
      coretest::runSelf("XvfbServerStartChildHalf.*",
                        {{kChildFolder, folder}, {"TARNO_WAIT_SECONDS", "5"}, {"TARNO_WATCHDOG_SECONDS", ""}});
  const std::vector<long> pids = pidsIn(folder + "/pids");
  const std::string left = endLeftovers(pids);
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output.find("watchdog:"), std::string::npos) << r.output;
  ASSERT_EQ(pids.size(), processes) << r.output;
  EXPECT_EQ(left, "") << "of the planted Xvfb, still running once the child ended\n" << r.output;
  for (std::string& part : parts) {
    for (size_t n = 0; n < pids.size(); ++n) {
      const std::string word = "@" + std::to_string(n) + "@";
      for (size_t at = part.find(word); at != std::string::npos; at = part.find(word))
        part.replace(at, word.size(), std::to_string(pids[n]));
    }
    EXPECT_NE(r.output.find(part), std::string::npos) << part << "\n" << r.output;
  }
}

// A planted listener for the case below: the planted Xvfb itself, which takes a display
// of its own (its abstract socket, as Xlib connects to first), writes its number, and
// answers each connection's set-up with the answer given (a Perl expression) and keeps
// the connection open.
std::string listenerAnswering(const std::string& answer) {
  return std::string("echo $$ >> @DIR@/pids\n") + kDisplayFd + "exec perl -MSocket -e '\n" + "my $answer = " + answer +
         ";\n" + R"(socket(my $l, AF_UNIX, SOCK_STREAM, 0) or die "socket: $!";
my $n = 50000 + $$ % 9000;
$n++ until bind($l, pack_sockaddr_un("\0/tmp/.X11-unix/X$n")) or $n > 59535;
listen($l, 64) or die "listen: $!";
open(my $number, ">&=", $ARGV[0]) or die "-displayfd: $!";
syswrite($number, "$n\n");
my @open;
for (;;) { next unless accept(my $c, $l); sysread($c, my $setUp, 12); syswrite($c, $answer); push @open, $c; }
' "$fd"
)";
}

// Planted servers that write their display number and never answer there as a server
// that is ready does: one runs the real server and stops it (SIGSTOP) once that server
// gave its number, so that the display listens and answers no connection (Xlib's
// XOpenDisplay waits for an answer without a limit); others listen there themselves and
// answer the connection's set-up with part of a reply and keep the connection open
// (Xlib would wait for the rest without a limit), refuse the set-up, or answer with
// something that is no reply, which its first byte shows (it is quoted, 64 bytes at
// most). The start waits for a whole answer until the limit (5 s), then names the server
// with its state, what it answered when it did, and ends it with its group, the stopped
// server too: nothing of it is left once the start returned, and the watchdog has not
// aborted the process.
TEST_F(XvfbServerStart, AServerThatListensAndNeverAnswersIsNamedAndEndedAtTheLimit) {
  struct Case {
    const char* what;
    std::string script;
    size_t processes;                // that the planted Xvfb writes in its file of processes
    std::vector<std::string> parts;  // of the failure besides what every case's holds
  };
  const Case cases[] = {
      {"the real server, stopped once it gave its number",
       std::string("echo $$ >> @DIR@/pids\n") + kDisplayFd +
           "mkfifo @DIR@/number\n"
           "@REAL@ -displayfd 1 -screen 0 320x240x24 -nolisten tcp -noreset -extension GLX > @DIR@/number &\n"
           "echo $! >> @DIR@/pids\n"
           "read number < @DIR@/number\n"
           "kill -STOP $!\n"
           "echo $number >&$fd\n"
           "wait\n",
       2, {"process @1@: program ", "State: T (stopped)"}},
      {"a listener that answers a line", listenerAnswering(R"("hello\n")"), 1,
       {R"(; its answer to the connection's set-up was no X reply: "hello\x0a";)"}},
      {"a listener that answers as a web server does",
       listenerAnswering(R"("HTTP/1.1 400 Bad Request\r\nContent-Type: text/plain\r\nConnection: close\r\n\r\n")"
                         R"(. "400 Bad Request")"),
       1,
       {R"(; its answer to the connection's set-up was no X reply: )"
        R"("HTTP/1.1 400 Bad Request\x0d\x0aContent-Type: text/plain\x0d\x0aConnection: "...;)"}},
      {"a listener that answers 24 bytes of a set-up that succeeded, whose header gives 48",
       listenerAnswering(R"(pack("CCvvv", 1, 0, 11, 0, 10) . "x" x 16)"), 1,
       {R"(; its answer to the connection's set-up was not whole: 24 bytes of 48, "\x01\x00\x0b\x00\x00\x00\x0a\x00xxxx)"}},
      {"a listener that refuses the set-up",
       listenerAnswering(R"(do { my $r = "Authorization required, but no authorization protocol specified";)"
                         R"( pack("CCvvv", 0, length $r, 11, 0, (length($r) + 3) >> 2) . $r . "\0" x (-length($r) & 3) })"),
       1,
       {R"(; it refused the connection's set-up: "Authorization required, but no authorization protocol specified";)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ::unlink(at("pids").c_str());
    ::unlink(at("number").c_str());
    ASSERT_NO_FATAL_FAILURE(plant(c.script));
    std::vector<std::string> parts = {"the start failed: waited ", "for an answer from Xvfb on :",
                                      "(process @0@), which said it was ready (-displayfd), the limit of one wait, 5 s",
                                      "process @0@: program "};
    parts.insert(parts.end(), c.parts.begin(), c.parts.end());
    expectStartInChild(folder(), c.processes, parts);
  }
}

// A planted server that runs the real one behind a proxy of its own display: the proxy
// passes everything on both ways, but sends each answer to a connection's set-up in
// three pieces, 1 byte, 7 bytes and the rest, 0.5 s and 1.2 s apart (as a loaded machine
// or a slow link may deliver it), and notes each answer it sends so. The start reads each
// answer whole, however its pieces come within the limit: it starts, saying nothing on
// the standard error, and the answers came in pieces (to its own connection and to
// Xlib's). Stopped, nothing of it is left.
TEST_F(XvfbServerStart, AServerWhoseAnswerComesInPiecesStarts) {
  ASSERT_NO_FATAL_FAILURE(plant(std::string("echo $$ >> @DIR@/pids\n") + kDisplayFd +
                                "mkfifo @DIR@/number\n"
                                "@REAL@ -displayfd 1 -screen 0 320x240x24 -nolisten tcp -noreset -extension GLX"
                                " > @DIR@/number &\n"
                                "echo $! >> @DIR@/pids\n"
                                "read real < @DIR@/number\n"
                                "exec perl -MSocket -e '\n" +
                                R"(my ($fd, $real, $notes) = @ARGV;
$SIG{CHLD} = "IGNORE";
sub readTo { my ($h, $r, $size) = @_; while (length $$r < $size) { sysread($h, $$r, $size - length $$r, length $$r) or return 0; } 1 }
sub copy { my ($from, $to) = @_; while (sysread($from, my $b, 65536)) { syswrite($to, $b) or last; } shutdown($to, 1); }
sub serve {
  my ($c) = @_;
  socket(my $s, AF_UNIX, SOCK_STREAM, 0) or die "socket: $!";
  connect($s, pack_sockaddr_un("\0/tmp/.X11-unix/X$real")) or die "connect: $!";
  my $copier = fork // die "fork: $!";
  if ($copier == 0) { copy($c, $s); exit 0; }
  my $reply = "";
  readTo($s, \$reply, 8) and readTo($s, \$reply, 8 + 4 * unpack("v", substr($reply, 6, 2))) or exit 0;
  if (open(my $note, ">>", $notes)) { print $note "an answer of ", length $reply, " bytes in three pieces\n"; close $note; }
  syswrite($c, substr($reply, 0, 1));
  select(undef, undef, undef, 0.5);
  syswrite($c, substr($reply, 1, 7));
  select(undef, undef, undef, 1.2);
  syswrite($c, substr($reply, 8));
  copy($s, $c);
}
socket(my $l, AF_UNIX, SOCK_STREAM, 0) or die "socket: $!";
my $n = 50000 + $$ % 9000;
$n++ until bind($l, pack_sockaddr_un("\0/tmp/.X11-unix/X$n")) or $n > 59535;
listen($l, 64) or die "listen: $!";
open(my $number, ">&=", $fd) or die "-displayfd: $!";
syswrite($number, "$n\n");
close($number);
for (;;) {
  next unless accept(my $c, $l);
  my $server = fork // die "fork: $!";
  if ($server == 0) { close($l); serve($c); exit 0; }
  close($c);
}
' "$fd" "$real" @DIR@/pieces
)"));
  tarnotest::XvfbServer server;
  bool started = false;
  std::string said;
  ASSERT_NO_FATAL_FAILURE(startPlanted(server, started, said));
  EXPECT_TRUE(started) << server.failure();
  EXPECT_EQ(said, "");
  std::ifstream notes(at("pieces"));
  size_t answers = 0;
  for (std::string line; std::getline(notes, line);) answers += line.find(" in three pieces") != std::string::npos;
  EXPECT_GE(answers, 2u) << "the proxy sent no answer in pieces";
  server.stop();
  const std::string left = endLeftovers(pidsIn(at("pids")));
  EXPECT_EQ(left, "") << "of the planted Xvfb, still running once it was stopped";
}

// A planted server that never gives its display number and ignores SIGTERM, and a gdb
// that takes 12 s and says nothing (a loaded machine's may take its whole 20 s). With a
// limit of one wait of 5 s, the watchdog's at 10 s, the start gives up at the limit,
// waits for the report of the server's state and ends it, SIGKILL 5 s after SIGTERM: 22
// s without another step. The server is ended before the start returns, and the watchdog
// never aborted the process meanwhile (which would leave the server running: it ignores
// the signal its parent's death sends).
TEST_F(XvfbServerStart, AServerGivenUpOnIsEndedBeforeTheWatchdogCouldAbortTheProcess) {
  ASSERT_NO_FATAL_FAILURE(plant("trap '' TERM\necho $$ >> @DIR@/pids\nexec sleep 600\n"));
  ASSERT_NO_FATAL_FAILURE(plant("exec sleep 12\n", "gdb"));
  expectStartInChild(folder(), 1,
                     {"the start failed: waited ", "for Xvfb's display number (-displayfd), the limit of one wait, 5 s",
                      " after SIGTERM: SIGKILL ended it) was process @0@: program "});
}

// A server goes with the process that started it, however that ends: a process forked
// from this one starts a (real) server, says which process it is, and is killed with
// SIGKILL. The server ends (by the signal its parent's death sends it), within the limit
// of one wait.
TEST_F(XvfbServerStart, AServerEndsWithTheProcessThatStartedIt) {
  int toTest[2], fromTest[2];
  ASSERT_EQ(::pipe2(toTest, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(fromTest, O_CLOEXEC), 0);
  std::fflush(nullptr);
  const pid_t driver = ::fork();
  ASSERT_GE(driver, 0);
  if (driver == 0) {
    // The driver: starts a server, writes its process id (0: none started), and waits
    // for its end (or for the end of the test's process).
    ::close(toTest[0]);
    ::close(fromTest[1]);
    tarnotest::XvfbServer server;
    const std::vector<long> servers = server.start(320, 240) ? xvfbChildren() : std::vector<long>{};
    const long pid = servers.size() == 1 ? servers[0] : 0;
    if (::write(toTest[1], &pid, sizeof pid) != sizeof pid) ::_exit(1);
    char end = 0;
    while (::read(fromTest[0], &end, 1) < 0 && errno == EINTR) {
    }
    ::_exit(0);
  }
  ::close(toTest[1]);
  ::close(fromTest[0]);
  const auto since = CWaitLimit::Clock::now();
  const bool told = CWaitLimit::waitUntil("the driver to start a server", std::chrono::milliseconds(20), [&] {
    pollfd p{toTest[0], POLLIN, 0};
    return ::poll(&p, 1, 0) > 0;
  });
  long server = -1;  // -1: the driver said nothing
  if (told && ::read(toTest[0], &server, sizeof server) != sizeof server) server = -1;
  const std::string waitedToBeTold = CWaitLimit::waited("the driver to start a server", since);
  ::kill(driver, SIGKILL);
  ::waitpid(driver, nullptr, 0);
  ::close(toTest[0]);
  ::close(fromTest[1]);
  ASSERT_GT(server, 0) << waitedToBeTold << (server < 0 ? ": it said nothing" : ": it started none");
  const auto killed = CWaitLimit::Clock::now();
  const bool ended = CWaitLimit::waitUntil("the server to end after its driver", std::chrono::milliseconds(20),
                                           [&] { return !runs(server); });
  const std::string left = endLeftovers({server});
  EXPECT_TRUE(ended) << CWaitLimit::waited("the server, process " + std::to_string(server) + ", to end", killed)
                     << " after its driver was killed: it still ran (" << left << ")";
}

}  // namespace xvfbserver
