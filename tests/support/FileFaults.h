// Faults of files and folders for the tests of what reads and writes them: a good file
// damaged in each of the ways a user's disk shows (cut short, a flipped bit, emptied,
// grown huge, replaced by a folder, a named pipe or a link to itself, made unreadable),
// a writer that feeds a named pipe to a reader that reads it, a full disk (the file
// size limit), the permission bits binding a process that runs as root, and what a
// writer killed part-way leaves.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Core/System/CFileReplacement.h"

namespace tarnotest {

enum class Damage { truncated, bitFlipped, empty, huge, directory, fifo, symlinkLoop, unreadable };

inline const char* damageName(Damage d) {
  switch (d) {
    case Damage::truncated: return "truncated";
    case Damage::bitFlipped: return "bit-flipped";
    case Damage::empty: return "empty";
    case Damage::huge: return "huge";
    case Damage::directory: return "directory";
    case Damage::fifo: return "fifo";
    case Damage::symlinkLoop: return "symlink loop";
    case Damage::unreadable: return "unreadable";
  }
  return "?";
}

const Damage kAllDamage[] = {Damage::truncated, Damage::bitFlipped, Damage::empty,       Damage::huge,
                             Damage::directory, Damage::fifo,       Damage::symlinkLoop, Damage::unreadable};

// A file's bytes (empty for what is no readable file; never waits on a pipe).
inline std::vector<uint8_t> fileBytes(const std::string& path) {
  std::vector<uint8_t> out;
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return out;
  struct stat st;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    out.resize(static_cast<size_t>(st.st_size));
    size_t done = 0;
    while (done < out.size()) {
      const ssize_t n = ::read(fd, out.data() + done, out.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    out.resize(done);
  }
  ::close(fd);
  return out;
}

inline bool writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(f);
}

// Damages the good file at path in place (or puts the fault where it was); false when
// that could not be done. A huge file keeps its first 12 bytes (the block's head) and
// grows to 64 MiB of zeros without taking disk space; a folder holds a file, so that
// it cannot be removed as an empty one; the loop is a link to itself. An unreadable
// file binds only with the permission bits in force (PermissionBits below, as root).
inline bool damageFile(const std::string& path, Damage d) {
  std::vector<uint8_t> bytes = fileBytes(path);
  switch (d) {
    case Damage::truncated:
      bytes.resize(bytes.size() / 2);
      return writeBytes(path, bytes);
    case Damage::bitFlipped:
      if (bytes.empty()) return false;
      bytes.back() ^= 0x01;
      return writeBytes(path, bytes);
    case Damage::empty:
      return writeBytes(path, {});
    case Damage::huge:
      bytes.resize(bytes.size() < 12 ? bytes.size() : 12);
      return writeBytes(path, bytes) && truncate(path.c_str(), 64 << 20) == 0;
    case Damage::directory:
      return unlink(path.c_str()) == 0 && mkdir(path.c_str(), 0755) == 0 && writeBytes(path + "/inside", {'x'});
    case Damage::fifo:
      return unlink(path.c_str()) == 0 && mkfifo(path.c_str(), 0644) == 0;
    case Damage::symlinkLoop:
      return unlink(path.c_str()) == 0 && symlink(path.c_str(), path.c_str()) == 0;
    case Damage::unreadable:
      return chmod(path.c_str(), 0) == 0;
  }
  return false;
}

// The kind of entry at path as lstat sees it: 'f' file, 'd' folder, 'p' pipe, 'l' link,
// '-' none.
inline char entryKind(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return '-';
  if (S_ISREG(st.st_mode)) return 'f';
  if (S_ISDIR(st.st_mode)) return 'd';
  if (S_ISFIFO(st.st_mode)) return 'p';
  if (S_ISLNK(st.st_mode)) return 'l';
  return '?';
}

// The entries a store kept aside beside an item of the folder (ending in '/'):
// "<item>.damaged-YYYY-MM-DD", and "-n" after it for more of one day (not the notice
// files beside them, keptNotices below).
inline std::vector<std::string> keptAside(const std::string& folder, const std::string& item) {
  std::vector<std::string> out;
  DIR* d = opendir(folder.c_str());
  if (!d) return out;
  const std::string prefix = item + ".damaged-";
  while (const struct dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    const std::string date = name.substr(prefix.size(), 10);
    bool dated = date.size() == 10 && date[4] == '-' && date[7] == '-';
    for (size_t i = 0; dated && i < date.size(); ++i) dated = date[i] == '-' || (date[i] >= '0' && date[i] <= '9');
    const std::string rest = name.size() > prefix.size() + 10 ? name.substr(prefix.size() + 10) : std::string();
    bool numbered = rest.empty() || (rest.size() > 1 && rest[0] == '-');
    for (size_t i = 1; numbered && i < rest.size(); ++i) numbered = rest[i] >= '0' && rest[i] <= '9';
    if (dated && numbered) out.push_back(folder + name);
  }
  closedir(d);
  std::sort(out.begin(), out.end());
  return out;
}

// The temporaries of file replacements in a folder (".<name>.part-<pid>-<n>": hidden
// entries too), by name.
inline std::vector<std::string> temporaries(const std::string& folder) {
  std::vector<std::string> out;
  if (DIR* d = opendir(folder.c_str())) {
    while (const struct dirent* e = readdir(d))
      if (std::strstr(e->d_name, ".part-")) out.push_back(e->d_name);
    closedir(d);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// What a writer killed part-way (SIGKILL) leaves beside the file at path: a child
// process starts to replace the file, writes a few bytes and is killed. The path of the
// temporary it left (empty when it left none).
inline std::string killedWritersTemporary(const std::string& path) {
  int link[2];
  if (pipe(link) != 0) return std::string();
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    ::close(link[0]);
    bvk::CFileReplacement file;
    if (file.open(path.c_str()) && file.writeAt("part", 4, 0))
      if (::write(link[1], file.temporary().c_str(), file.temporary().size()) < 0) _exit(1);
    ::close(link[1]);
    raise(SIGKILL);
    _exit(1);
  }
  ::close(link[1]);
  std::string temp;
  char buffer[256];
  for (ssize_t n; pid > 0 && (n = ::read(link[0], buffer, sizeof buffer)) > 0;) temp.append(buffer, static_cast<size_t>(n));
  ::close(link[0]);
  int status = 0;
  if (pid > 0) waitpid(pid, &status, 0);
  return temp;
}

// The notice file a store wrote beside an entry it kept aside, and its name once the
// notice has been shown.
inline std::string keptNotice(const std::string& keptEntry) { return keptEntry + ".notice"; }
inline std::string shownNotice(const std::string& keptEntry) { return keptEntry + ".notice.shown"; }

// Feeds the bytes into the named pipe at path for a reader that reads them: the writer
// opens the pipe without blocking once any reader has it open (it tries again until one
// has), writes the bytes and holds the pipe until readers took them all, then closes it
// (a reader that reads to the end sees the end there). A reader that opens the pipe and
// closes it at once (a store that refuses it) takes nothing: what was written waits in
// the pipe, which the writer holds, for the next reader, and a write that finds no reader
// (EPIPE) is tried again for the next one. So a reader that waits on the pipe gets the
// bytes once and goes on; one that refused the pipe takes none. fed() says whether
// readers took every byte: all were written and the pipe holds none of them (only a
// reader takes bytes out of a pipe whose writer holds it).
//
// The writer's thread blocks SIGPIPE for itself alone (an ignore would be the process's
// and pass to the children other tests start) and takes each one a write without a
// reader raised as it comes, so that none is left to be delivered later. It ends with
// the object: each of its steps is short and non-blocking, 5 ms apart.
class FifoFeeder {
 public:
  FifoFeeder(std::string path, std::vector<uint8_t> bytes)
      : m_path(std::move(path)), m_bytes(std::move(bytes)), m_thread([this] { run(); }) {}
  ~FifoFeeder() {
    m_stop = true;
    m_thread.join();
  }
  FifoFeeder(const FifoFeeder&) = delete;
  FifoFeeder& operator=(const FifoFeeder&) = delete;
  bool fed() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_fed || taken();
  }

 private:
  // Whether readers took every byte (m_lock held).
  bool taken() const {
    int waiting = -1;
    return m_fd >= 0 && m_written == m_bytes.size() && ::ioctl(m_fd, FIONREAD, &waiting) == 0 && waiting == 0;
  }
  void run() {
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
    while (!m_stop && !step(pipeSignal)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
  }
  // One step: the pipe opened when no reader had it before, what is left written as far
  // as the pipe takes it now; whether readers took it all.
  bool step(const sigset_t& pipeSignal) {
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_fd < 0) m_fd = openPipe();
    while (m_fd >= 0 && m_written < m_bytes.size()) {
      const ssize_t n = ::write(m_fd, m_bytes.data() + m_written, m_bytes.size() - m_written);
      if (n > 0) {
        m_written += static_cast<size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EPIPE) {
        const struct timespec now = {0, 0};
        while (sigtimedwait(&pipeSignal, nullptr, &now) == SIGPIPE) {
        }
      }
      break;  // the pipe is full, or no reader has it now: tried again at the next step
    }
    m_fed = taken();
    return m_fed;
  }
  // The pipe at the path opened for writing; -1 when no reader has it open, or when a
  // file took the pipe's place (that is left alone).
  int openPipe() const {
    const int fd = ::open(m_path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat st;
    if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode))) {
      ::close(fd);
      return -1;
    }
    return fd;
  }
  std::string m_path;
  std::vector<uint8_t> m_bytes;
  std::atomic<bool> m_stop{false};
  mutable std::mutex m_lock;
  int m_fd = -1;
  size_t m_written = 0;
  bool m_fed = false;
  std::thread m_thread;
};

// A full disk for this process: writes past the limit fail (EFBIG) instead of raising
// SIGXFSZ, for the object's life.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    m_handler = signal(SIGXFSZ, SIG_IGN);
    if (getrlimit(RLIMIT_FSIZE, &m_old) != 0) return;
    struct rlimit small = m_old;
    small.rlim_cur = bytes;
    m_set = setrlimit(RLIMIT_FSIZE, &small) == 0;
  }
  ~FileSizeLimit() {
    if (m_set) setrlimit(RLIMIT_FSIZE, &m_old);
    signal(SIGXFSZ, m_handler);
  }
  bool active() const { return m_set; }

 private:
  struct rlimit m_old {};
  void (*m_handler)(int) = nullptr;
  bool m_set = false;
};

// The permission bits bind the calling thread for the object's life: a process that
// runs as root passes over them with CAP_DAC_OVERRIDE and CAP_DAC_READ_SEARCH, which
// are taken out of the thread's effective set meanwhile (and put back after). active()
// is false when that could not be done; a test then skips what needs the bits.
class PermissionBits {
 public:
  PermissionBits() {
    if (geteuid() != 0) {
      m_active = true;
      return;
    }
    __user_cap_header_struct head{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    if (syscall(SYS_capget, &head, data) != 0) return;
    m_saved[0] = data[0];
    m_saved[1] = data[1];
    for (const int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) data[cap / 32].effective &= ~(1u << (cap % 32));
    if (syscall(SYS_capset, &head, data) != 0) return;
    m_dropped = true;
    m_active = true;
  }
  ~PermissionBits() {
    if (!m_dropped) return;
    __user_cap_header_struct head{_LINUX_CAPABILITY_VERSION_3, 0};
    syscall(SYS_capset, &head, m_saved);
  }
  PermissionBits(const PermissionBits&) = delete;
  PermissionBits& operator=(const PermissionBits&) = delete;
  bool active() const { return m_active; }
  static const char* skipMessage() {
    return "runs as root and cannot drop CAP_DAC_OVERRIDE: permission bits do not bind here";
  }

 private:
  __user_cap_data_struct m_saved[2] = {};
  bool m_dropped = false;
  bool m_active = false;
};

}  // namespace tarnotest
