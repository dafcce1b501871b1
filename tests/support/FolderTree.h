// Temporary folders without the test framework: where they go, how one is made and how a
// tree is removed. A test holds its folder in a TempFolder (TestFolder.h); a benchmark or
// a tool that only needs a folder of its own uses these.
#pragma once
#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace tarnotest {

// The folder temporary files go in: $TMPDIR, else /tmp (as a test program's children are
// given the folder of their test as their TMPDIR, what they make goes with it).
inline std::string tempRoot() {
  const char* tmp = std::getenv("TMPDIR");
  return tmp && *tmp ? tmp : "/tmp";
}

// Makes a new folder of its own under root (tempRoot() unless given), named
// "PREFIX-XXXXXX": its path, or "" (errno says why). Every test folder is made here; the
// caller removes it (removeTree), or holds it in a TempFolder, which does.
inline std::string makeFolder(const char* prefix, const std::string& root = tempRoot()) {
  std::string pattern = root + "/" + prefix + "-XXXXXX";
  return ::mkdtemp(&pattern[0]) ? pattern : std::string();
}

namespace detail {

// Removes the entry name of the folder open as parent (path: its path, for the message),
// and first, when it is a folder, what it holds: the folder is made readable, writable
// and searchable to its owner before it is opened (a test may have taken that away, and
// a folder that cannot be read cannot be gone into). What cannot be removed is named on
// standard error.
inline void removeEntry(int parent, const char* name, const std::string& path) {
  struct stat st {};
  if (::fstatat(parent, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno != ENOENT) std::fprintf(stderr, "cannot remove %s: %s\n", path.c_str(), std::strerror(errno));
    return;
  }
  if (S_ISDIR(st.st_mode)) {
    if ((st.st_mode & S_IRWXU) != S_IRWXU) ::fchmodat(parent, name, (st.st_mode & 07777) | S_IRWXU, 0);
    const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (DIR* d = fd >= 0 ? ::fdopendir(fd) : nullptr) {
      // The names first: the folder is not changed while it is read.
      std::vector<std::string> names;
      while (const dirent* e = ::readdir(d))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
      for (const std::string& n : names) removeEntry(::dirfd(d), n.c_str(), path + "/" + n);
      ::closedir(d);
    } else if (fd >= 0) {
      ::close(fd);
    }
  }
  if (::unlinkat(parent, name, S_ISDIR(st.st_mode) ? AT_REMOVEDIR : 0) != 0 && errno != ENOENT)
    std::fprintf(stderr, "cannot remove %s: %s\n", path.c_str(), std::strerror(errno));
}

}  // namespace detail

// Removes a folder with what it holds, without a shell: each folder opened up to its owner
// before it is gone into (a test may have taken its permissions away), the files one by
// one and the folders after what they hold (what cannot be removed is named on standard
// error). Whether the folder is gone.
inline bool removeTree(const std::string& path) {
  detail::removeEntry(AT_FDCWD, path.c_str(), path);
  return ::access(path.c_str(), F_OK) != 0;
}

// Leaves a socket at path, as a file that is neither a file nor a folder: bound through
// its folder's descriptor (/proc/self/fd/N/name), as a socket's address holds only 107
// bytes of path, fewer than a path in a test's folder may have under a long TMPDIR (the
// test command gives the tests one in the build folder). 0 when it is there, else the
// error number.
inline int makeSocketFile(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string folderPath = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  const int folder = ::open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return errno;
  const std::string where =
      "/proc/self/fd/" + std::to_string(folder) + "/" + (slash == std::string::npos ? path : path.substr(slash + 1));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  int error = where.size() < sizeof address.sun_path ? 0 : ENAMETOOLONG;
  const int fd = error ? -1 : ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (!error && fd < 0) error = errno;
  if (fd >= 0) {
    std::memcpy(address.sun_path, where.c_str(), where.size() + 1);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) error = errno;
    ::close(fd);
  }
  ::close(folder);
  return error;
}

}  // namespace tarnotest

