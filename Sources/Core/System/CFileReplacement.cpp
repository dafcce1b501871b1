// Replacing a file whole (POSIX).
#include "Core/System/CFileReplacement.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "Core/System/CError.h"

namespace bvk {

CString systemErrorText(int number) {
  if (number == 0) return CString("unknown error");
  char buffer[256];
  return CString::fromUtf8(strerror_r(number, buffer, sizeof buffer));
}

namespace {

// The temporaries open in this process, for removeOpenTemporaries: a slot is claimed,
// its path written, then marked ready; a signal handler only reads ready slots.
constexpr int tempSlots = 16;
char g_tempPaths[tempSlots][PATH_MAX];
std::atomic<int> g_tempState[tempSlots];  // 0 free, 1 being written, 2 ready
std::atomic<uint32_t> g_tempCount{0};

void registerTemporary(const std::string& path) {
  if (path.size() >= PATH_MAX) return;
  for (int k = 0; k < tempSlots; ++k) {
    int expected = 0;
    if (!g_tempState[k].compare_exchange_strong(expected, 1)) continue;
    std::memcpy(g_tempPaths[k], path.c_str(), path.size() + 1);
    g_tempState[k].store(2);
    return;
  }
}

void unregisterTemporary(const std::string& path) {
  for (int k = 0; k < tempSlots; ++k)
    if (g_tempState[k].load() == 2 && path == g_tempPaths[k]) {
      g_tempState[k].store(0);
      return;
    }
}

// Whether the temporary at path is one of this process's that are open.
bool openHere(const std::string& path) {
  for (int k = 0; k < tempSlots; ++k)
    if (g_tempState[k].load() == 2 && path == g_tempPaths[k]) return true;
  return false;
}

// The permission bits the umask leaves of 0666 (Linux gives the umask in
// /proc/self/status; reading it there leaves the process's own untouched).
mode_t newFileMode() {
  unsigned mask = 022;
  if (FILE* f = std::fopen("/proc/self/status", "re")) {
    char line[256];
    while (std::fgets(line, sizeof line, f))
      if (std::strncmp(line, "Umask:", 6) == 0) {
        mask = static_cast<unsigned>(std::strtoul(line + 6, nullptr, 8));
        break;
      }
    std::fclose(f);
  }
  return static_cast<mode_t>(0666u & ~mask);
}

// Whether the entry is a temporary of the file whose temporaries start with stem
// (".<name>.part-"), followed by "<pid>-<n>".
bool isTemporaryOf(const char* entry, const std::string& stem) {
  if (std::strncmp(entry, stem.c_str(), stem.size()) != 0) return false;
  const char* p = entry + stem.size();
  char* end = nullptr;
  std::strtoul(p, &end, 10);
  if (end == p || *end != '-') return false;
  p = end + 1;
  std::strtoul(p, &end, 10);
  return end != p && *end == 0;
}

// Removes the temporaries of the file that writers which no longer run left in the
// folder. A writer holds its temporary's lock (flock, on its open file description) from
// the moment it makes it until it has renamed it, so one whose lock can be taken is left
// by nobody who writes. The lock alone decides: the process id in the name is another
// process namespace's in a sandboxed host, and may have been given to another process
// since. This process's own open temporaries are passed over besides, for file systems
// whose flock is a lock per process (NFS).
void removeLeftTemporaries(const std::string& folder, const std::string& stem) {
  DIR* dir = opendir(folder.c_str());
  if (!dir) return;
  while (const dirent* e = readdir(dir)) {
    if (!isTemporaryOf(e->d_name, stem)) continue;
    const std::string path = (folder == "/" ? std::string() : folder) + "/" + e->d_name;
    if (openHere(path)) continue;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat held {}, named {};
    if (flock(fd, LOCK_EX | LOCK_NB) == 0 && fstat(fd, &held) == 0 && S_ISREG(held.st_mode) &&
        lstat(path.c_str(), &named) == 0 && named.st_dev == held.st_dev && named.st_ino == held.st_ino)
      ::unlink(path.c_str());
    ::close(fd);
  }
  closedir(dir);
}

// The start of the names of the file's temporaries (".<name>.part-"); a name too long
// for a temporary's keeps its start in it.
std::string temporaryStem(const std::string& target) { return "." + nameOf(target).substr(0, 200) + ".part-"; }

}  // namespace

std::string folderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

void syncFolder(const std::string& folder) {
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return;
  fsync(dir);
  ::close(dir);
}

std::string CFileReplacement::temporaryStart(const std::string& target) {
  const std::string folder = folderOf(target);
  return (folder == "/" ? std::string() : folder) + "/" + temporaryStem(target) + std::to_string(getpid()) + "-";
}

CFileReplacement::~CFileReplacement() { discard(); }

bool CFileReplacement::failed(const CString& why) {
  discard();
  // The first failure says why: later steps fail for want of the temporary.
  if (m_reason.isEmpty()) m_reason = why;
  return false;
}

bool CFileReplacement::open(const CString& path) {
  const CByteArray sys = path.toUtf8();
  return open(sys.data && sys.size > 1 ? reinterpret_cast<const char*>(sys.data) : "");
}

bool CFileReplacement::open(const char* path) {
  discard();
  m_reason = CString();
  m_path = path ? path : "";
  m_target = m_path;
  if (m_path.empty() || nameOf(m_path).empty()) return failed(CString("the file has no name"));
  struct stat st {};
  if (lstat(path, &st) == 0 && S_ISLNK(st.st_mode)) {
    char real[PATH_MAX];
    if (!realpath(path, real))
      return failed(errno == ENOENT || errno == ELOOP ? CString("it is a link that leads nowhere")
                                                      : systemErrorText(errno));
    m_target = real;
  }
  if (stat(m_target.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return failed(CString("it is a folder"));
    if (!S_ISREG(st.st_mode)) return failed(CString("it is not a file"));
    if ((st.st_mode & 0222) == 0) return failed(CString("it is read-only"));
    m_mode = st.st_mode & 07777;
  } else if (errno == ENOENT) {
    m_mode = newFileMode();
  } else {
    return failed(systemErrorText(errno));
  }
  removeLeftTemporaries(folderOf(m_target), temporaryStem(m_target));
  return makeTemporary();
}

bool CFileReplacement::makeTemporary() {
  const std::string start = temporaryStart(m_target);
  for (int tries = 0; tries < 100; ++tries) {
    const std::string temp = start + std::to_string(g_tempCount.fetch_add(1, std::memory_order_relaxed));
    const int fd = ::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) return failed(errno == ENOENT ? CString("the folder does not exist") : systemErrorText(errno));
    // Held until the file is renamed or removed: no other writer takes it for one left
    // behind. Another writer may have taken it for one between its making and this
    // lock: then it holds the lock now, or has removed the name; this one is let go for
    // another. (A file system without locks leaves every temporary unlocked, and the
    // writers remove none.)
    struct stat made {}, named {};
    const bool locked = flock(fd, LOCK_EX | LOCK_NB) == 0;
    if ((!locked && errno == EWOULDBLOCK) ||
        (locked && (fstat(fd, &made) != 0 || lstat(temp.c_str(), &named) != 0 || made.st_dev != named.st_dev ||
                    made.st_ino != named.st_ino))) {
      ::close(fd);
      continue;
    }
    m_fd = fd;
    m_temp = temp;
    m_end = 0;
    m_finished = false;
    registerTemporary(temp);
    return true;
  }
  return failed(systemErrorText(EEXIST));
}

bool CFileReplacement::writeAt(const void* from, size_t n, int64_t at) {
  if (m_fd < 0 || m_finished) return failed(CString("it is not open for writing"));
  const auto* p = static_cast<const uint8_t*>(from);
  while (n > 0) {
    const ssize_t put = pwrite(m_fd, p, n, static_cast<off_t>(at));
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return failed(systemErrorText(errno));
    if (put == 0) return failed(CString("it could not be written whole"));
    p += put;
    n -= static_cast<size_t>(put);
    at += put;
  }
  if (at > m_end) m_end = at;
  return true;
}

CError* CFileReplacement::write(const void* data, uint32_t count) {
  if (count > 0 && !writeAt(data, count, m_end))
    return BVK_ERR(nullptr, "@bvkstr_CFileReplacement_write_Failed Unable to write the file '%1' (%2).",
                   CString::fromUtf8(m_path.c_str()), m_reason);
  return nullptr;
}

bool CFileReplacement::finish() {
  if (m_finished) return true;
  if (m_fd < 0) return failed(CString("it is not open for writing"));
  if (fchmod(m_fd, m_mode) != 0 || fsync(m_fd) != 0) return failed(systemErrorText(errno));
  m_finished = true;
  return true;
}

bool CFileReplacement::commit() {
  if (!finish()) return false;
  if (std::rename(m_temp.c_str(), m_target.c_str()) != 0) return failed(systemErrorText(errno));
  unregisterTemporary(m_temp);
  m_temp.clear();
  m_finished = false;
  // Closed (and its lock let go) only now that it has its name: the data is synced, so
  // a close has nothing left to fail on.
  ::close(m_fd);
  m_fd = -1;
  syncFolder(folderOf(m_target));
  return true;
}

bool CFileReplacement::commitAfter(CError* writeError) {
  if (!writeError) return commit();
  CError::destroy(writeError);
  // An error of what made the bytes rather than of the file.
  return failed(m_reason.isEmpty() ? CString("it could not be written whole") : CString(m_reason));
}

void CFileReplacement::discard() {
  // Removed while still locked, so that no other writer meets it unlocked meanwhile.
  if (!m_temp.empty()) {
    ::unlink(m_temp.c_str());
    unregisterTemporary(m_temp);
    m_temp.clear();
  }
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
  m_finished = false;
}

void CFileReplacement::removeOpenTemporaries() {
  for (int k = 0; k < tempSlots; ++k)
    if (g_tempState[k].load() == 2) ::unlink(g_tempPaths[k]);
}

bool replaceFile(const char* path, const void* bytes, size_t size, CString& reason) {
  CFileReplacement file;
  if (!file.open(path) || (size > 0 && !file.writeAt(bytes, size, 0)) || !file.commit()) {
    reason = file.reason();
    return false;
  }
  return true;
}

bool replaceFile(const CString& path, const void* bytes, size_t size, CString& reason) {
  const CByteArray sys = path.toUtf8();
  return replaceFile(sys.data && sys.size > 1 ? reinterpret_cast<const char*>(sys.data) : "", bytes, size, reason);
}

}  // namespace bvk
