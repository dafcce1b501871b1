#include "tools/host/CReplacingFile.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Core/System/CError.h"

namespace bvk::host {

namespace {

CString text(const char* s) { return CString::fromUtf8(s ? s : ""); }
CString text(const std::string& s) { return CString::fromUtf8(s.c_str()); }

// The temporary files being written, for removeTemporaryFiles: a slot is claimed, its
// path written, then marked ready; a signal handler only reads ready slots.
constexpr int tempSlots = 8;
char g_tempPaths[tempSlots][PATH_MAX];
std::atomic<int> g_tempState[tempSlots];  // 0 free, 1 being written, 2 ready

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

// A new temporary file in folder for the file name, open for reading and writing.
int makeTemporary(const std::string& folder, const std::string& name, std::string& path) {
  std::string pattern = folder + "/." + name.substr(0, 200) + ".part-XXXXXX";
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back(0);
  const int fd = mkostemp(buf.data(), O_CLOEXEC);
  if (fd >= 0) {
    path = buf.data();
    registerTemporary(path);
  }
  return fd;
}

void removeTemporary(std::string& path) {
  if (path.empty()) return;
  unlink(path.c_str());
  unregisterTemporary(path);
  path.clear();
}

// The permission bits the umask leaves of 0666 (Linux gives the umask in
// /proc/self/status; reading it there leaves the process's own untouched).
unsigned newFileMode() {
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
  return 0666u & ~mask;
}

// The file that writing path replaces: path itself (its folder resolved), or the file
// a link at path names; with the permission bits it keeps. An error when path is not a
// file that can be written.
[[nodiscard]] CError* resolveOutput(const char* path, std::string& target, unsigned& mode) {
  const std::string p = path;
  const size_t slash = p.find_last_of('/');
  std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : p.substr(0, slash);
  std::string name = slash == std::string::npos ? p : p.substr(slash + 1);
  if (name.empty() || name == "." || name == "..")
    return BVK_ERR(nullptr, "@bvkstr_CReplacingFile_NotFile Cannot write %1: it names a folder, not a file.", text(path));
  struct stat st {};
  char real[PATH_MAX];
  if (lstat(path, &st) == 0 && S_ISLNK(st.st_mode)) {
    if (!realpath(path, real))
      return BVK_ERR(nullptr, "@bvkstr_CReplacingFile_Link Cannot write %1: it is a link that leads nowhere (%2).",
                     text(path), text(std::strerror(errno)));
    const std::string r = real;
    const size_t s = r.find_last_of('/');
    folder = s == 0 ? "/" : r.substr(0, s);
    name = r.substr(s + 1);
  }
  if (!realpath(folder.c_str(), real))
    return BVK_ERR(nullptr, "@bvkstr_CReplacingFile_Folder Cannot write %1: its folder %2: %3", text(path), text(folder),
                   text(std::strerror(errno)));
  target = std::string(real) + (std::strcmp(real, "/") == 0 ? "" : "/") + name;
  if (stat(target.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode))
      return BVK_ERR(nullptr, "@bvkstr_CReplacingFile_NotRegular Cannot write %1: it is not a regular file.", text(path));
    mode = st.st_mode & 07777;
  } else if (errno == ENOENT) {
    mode = newFileMode();
  } else {
    return BVK_ERR(nullptr, "@bvkstr_CReplacingFile_Stat Cannot write %1: %2", text(path), text(std::strerror(errno)));
  }
  return nullptr;
}

std::string folderOf(const std::string& target) {
  const size_t slash = target.find_last_of('/');
  return slash == 0 ? "/" : target.substr(0, slash);
}

}  // namespace

CError* CReplacingFile::open(const char* path) {
  discard();
  m_path = path;
  if (CError* err = resolveOutput(path, m_target, m_mode)) return BVK_PASS(err);
  m_fd = makeTemporary(folderOf(m_target), m_target.substr(m_target.find_last_of('/') + 1), m_temp);
  if (m_fd < 0)
    return BVK_ERR(nullptr, "@bvkstr_CReplacingFile_Open Cannot write %1: %2", text(path), text(std::strerror(errno)));
  return nullptr;
}

bool CReplacingFile::writeAt(const void* from, size_t n, long long at) {
  const auto* p = static_cast<const uint8_t*>(from);
  while (n > 0) {
    const ssize_t put = pwrite(m_fd, p, n, static_cast<off_t>(at));
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return false;
    if (put == 0) {
      errno = ENOSPC;
      return false;
    }
    p += put;
    n -= static_cast<size_t>(put);
    at += put;
  }
  return true;
}

void CReplacingFile::discard() {
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
  removeTemporary(m_temp);
}

CError* CReplacingFile::fail(const char* why) {
  CError* err = BVK_ERR(nullptr, "@bvkstr_CReplacingFile_Write Writing %1 failed: %2", text(m_path), text(why));
  discard();
  return err;
}

CError* CReplacingFile::commit() {
  if (m_fd < 0) return BVK_ERR(nullptr, "@bvkstr_CReplacingFile_Closed %1 is not open for writing.", text(m_path));
  if (fchmod(m_fd, static_cast<mode_t>(m_mode)) != 0 || fsync(m_fd) != 0) return fail(std::strerror(errno));
  const int fd = m_fd;
  m_fd = -1;
  if (::close(fd) != 0) return fail(std::strerror(errno));
  if (rename(m_temp.c_str(), m_target.c_str()) != 0) return fail(std::strerror(errno));
  unregisterTemporary(m_temp);
  m_temp.clear();
  // The rename itself lasts once the folder is on disk.
  const int dir = ::open(folderOf(m_target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    fsync(dir);
    ::close(dir);
  }
  return nullptr;
}

[[nodiscard]] CError* replaceFileWith(const char* path, const void* bytes, size_t size) {
  CReplacingFile file;
  if (CError* err = file.open(path)) return BVK_PASS(err);
  if (size > 0 && !file.writeAt(bytes, size, 0)) return file.fail(std::strerror(errno));
  if (CError* err = file.commit()) return BVK_PASS(err);
  return nullptr;
}

void removeTemporaryFiles() {
  for (int k = 0; k < tempSlots; ++k)
    if (g_tempState[k].load() == 2) unlink(g_tempPaths[k]);
}

}  // namespace bvk::host
