#include "bench/plugin_host/CResidentMemory.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

extern char** environ;

namespace tarnobench {

CResidentParts residentParts() {
  CResidentParts parts;
  std::ifstream in("/proc/self/smaps");
  std::string line;
  double* kind = nullptr;
  while (std::getline(in, line)) {
    // A mapping's first line: "start-end perms offset dev inode [path]".
    std::istringstream fields(line);
    std::string range, perms, offset, device, inode, path;
    if (line.find('-') < line.find(' ') && (fields >> range >> perms >> offset >> device >> inode)) {
      std::getline(fields, path);
      path.erase(0, path.find_first_not_of(' '));
      if (path == "[heap]")
        kind = &parts.heap;
      else if (path.empty())
        kind = &parts.anonymous;
      else if (path[0] == '/')
        kind = &parts.files;
      else
        kind = &parts.other;
      continue;
    }
    long kib = 0;
    if (kind && std::sscanf(line.c_str(), "Rss: %ld kB", &kib) == 1) *kind += 1024.0 * static_cast<double>(kib);
  }
  return parts;
}

CResidentParts operator-(const CResidentParts& a, const CResidentParts& b) {
  CResidentParts d;
  d.heap = a.heap - b.heap;
  d.anonymous = a.anonymous - b.anonymous;
  d.files = a.files - b.files;
  d.other = a.other - b.other;
  return d;
}

std::string memoryLine(const std::string& key, const CResidentParts& parts) {
  char text[160];
  std::snprintf(text, sizeof text, "memory %s %.0f %.0f %.0f %.0f\n", key.c_str(), parts.total(), parts.heap,
                parts.anonymous, parts.files);
  return text;
}

bool parseMemoryLine(const std::string& line, std::string& key, CResidentParts& parts) {
  std::istringstream fields(line);
  std::string word;
  double total = 0.0;
  if (!(fields >> word) || word != "memory") return false;
  if (!(fields >> key >> total >> parts.heap >> parts.anonymous >> parts.files)) return false;
  parts.other = total - parts.heap - parts.anonymous - parts.files;
  return true;
}

bool runSelf(const std::vector<std::string>& args, std::string& output) {
  output.clear();
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return false;
  std::vector<char*> argv;
  std::string self = "/proc/self/exe";
  argv.push_back(self.data());
  std::vector<std::string> copies = args;
  for (std::string& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
  posix_spawn_file_actions_addclose(&actions, pipeEnds[1]);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipeEnds[1]);
  if (spawned != 0) {
    close(pipeEnds[0]);
    return false;
  }
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(pipeEnds[0], buffer, sizeof buffer);
    if (n > 0) {
      output.append(buffer, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    break;
  }
  close(pipeEnds[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace tarnobench
