// The private X server's start (tools/host/CXvfbServer.h): a server started on one
// processor stays there; a server that never gives its display number is named with its
// state on the standard error, ended, and another one is started within the limit of
// one wait.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <dirent.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/ScreenTestSupport.h"
#include "support/XvfbServer.h"

namespace xvfbserver {

// A folder of its own under /tmp, removed with what it holds.
class TempFolder {
 public:
  TempFolder() {
    char path[] = "/tmp/tarno-xvfb-XXXXXX";
    if (::mkdtemp(path)) m_path = path;
  }
  ~TempFolder() {
    if (!m_path.empty() && std::system(("rm -rf '" + m_path + "'").c_str()) != 0)
      ADD_FAILURE() << "cannot remove " << m_path;
  }
  const std::string& path() const { return m_path; }

 private:
  std::string m_path;
};

// Where the real Xvfb is on the PATH ("" when nowhere).
std::string realXvfb() {
  const char* path = std::getenv("PATH");
  const std::string dirs = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    const std::string file = dirs.substr(start, end - start) + "/Xvfb";
    if (::access(file.c_str(), X_OK) == 0) return file;
    start = end + 1;
  }
  return "";
}

// A folder first on the PATH while the object lives.
class FirstOnPath {
 public:
  explicit FirstOnPath(const std::string& folder) {
    const char* path = std::getenv("PATH");
    m_had = path != nullptr;
    if (path) m_was = path;
    ::setenv("PATH", (folder + ":" + (m_had ? m_was : std::string("/usr/bin:/bin"))).c_str(), 1);
  }
  ~FirstOnPath() {
    if (m_had)
      ::setenv("PATH", m_was.c_str(), 1);
    else
      ::unsetenv("PATH");
  }

 private:
  std::string m_was;
  bool m_had = false;
};

// The children of this process (of each of its threads) that run Xvfb.
std::vector<long> xvfbChildren() {
  std::vector<long> found;
  DIR* tasks = ::opendir("/proc/self/task");
  if (!tasks) return found;
  while (const dirent* task = ::readdir(tasks)) {
    if (task->d_name[0] < '0' || task->d_name[0] > '9') continue;
    std::ifstream children(std::string("/proc/self/task/") + task->d_name + "/children");
    long child = 0;
    while (children >> child) {
      char exe[PATH_MAX] = {};
      const ssize_t n = ::readlink(("/proc/" + std::to_string(child) + "/exe").c_str(), exe, sizeof exe - 1);
      const std::string program(exe, n > 0 ? static_cast<size_t>(n) : 0);
      if (program.size() >= 5 && program.compare(program.size() - 5, 5, "/Xvfb") == 0) found.push_back(child);
    }
  }
  ::closedir(tasks);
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

// A server started from a thread held to one processor runs on that processor only: its
// start waits for no other processor of the machine (when the server went to each
// processor in turn, a start on a loaded machine waited for the busiest one).
TEST(XvfbServerStart, AServerStartedOnOneProcessorStaysOnIt) {
  if (!tarnotest::XvfbServer::isAvailable()) GTEST_SKIP() << "Xvfb is not installed";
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
TEST(XvfbServerStart, APlantedXvfbThatNeverAnswersIsNamedAndHandled) {
  const std::string real = realXvfb();
  if (real.empty()) GTEST_SKIP() << "Xvfb is not installed";
  const TempFolder folder;
  ASSERT_FALSE(folder.path().empty());
  const std::string hungPidFile = folder.path() + "/hung.pid";
  {
    std::ofstream script(folder.path() + "/Xvfb");
    script << "#!/bin/sh\n"
           << "if mkdir '" << folder.path() << "/once' 2>/dev/null; then\n"
           << "  echo $$ > '" << hungPidFile << "'\n"
           << "  exec sleep 600\n"
           << "fi\n"
           << "exec '" << real << "' \"$@\"\n";
  }
  ASSERT_EQ(::chmod((folder.path() + "/Xvfb").c_str(), 0755), 0);

  tarnotest::XvfbServer server;
  server.setHungSeconds(2.0);
  std::string said;
  bool started = false;
  {
    const FirstOnPath planted(folder.path());
    tarnotest::StderrCapture err;
    ASSERT_TRUE(err.active());
    started = server.start(320, 240);
    err.restore();
    said = err.text();
  }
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
  // And it was ended.
  std::ifstream stat("/proc/" + std::to_string(hungPid) + "/cmdline");
  std::string cmdline;
  std::getline(stat, cmdline, '\0');
  EXPECT_NE(cmdline, "sleep") << "the hung server still runs";
}

}  // namespace xvfbserver
