// Whether a process runs, and which children it has, as /proc says: the tests that end
// processes (the watchdog's, the private X server's, the window manager's) look with them
// at what should be gone.
//
//   EXPECT_FALSE(tarnotest::runs(pid)) << "process " << pid << " still runs";
#pragma once
#include <dirent.h>

#include <fstream>
#include <string>
#include <vector>

namespace tarnotest {

// True while /proc has the process, and not as a zombie (ps shows one as <defunct>: it
// has ended, and only waits for its parent to take its status) or a dead one.
inline bool runs(long pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(stat, text)) return false;
  // "PID (name) STATE ...": the name, in the last brackets, may hold anything.
  const size_t close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z' && text[close + 2] != 'X';
}

// The children of a process (of each of its threads), as /proc has them now; "self" for
// this process.
inline std::vector<long> childrenOf(const std::string& pid) {
  std::vector<long> found;
  const std::string tasksPath = "/proc/" + pid + "/task";
  DIR* tasks = ::opendir(tasksPath.c_str());
  if (!tasks) return found;
  while (const dirent* task = ::readdir(tasks)) {
    if (task->d_name[0] < '0' || task->d_name[0] > '9') continue;
    std::ifstream children(tasksPath + "/" + task->d_name + "/children");
    long child = 0;
    while (children >> child) found.push_back(child);
  }
  ::closedir(tasks);
  return found;
}

}  // namespace tarnotest
