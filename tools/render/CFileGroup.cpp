// The files of a render put in place as one.
#include "tools/render/CFileGroup.h"

#include <fcntl.h>
#include <limits.h>
#include <linux/capability.h>
#include <sys/file.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "Core/System/CError.h"
#include "Core/System/CFileReplacement.h"
#include "tools/host/CAudioData.h"
#include "tools/host/CHostSupport.h"

namespace bvk::host {

namespace {

// The system's words for an error number.
std::string systemError(int number) { return utf8String(systemErrorText(number)); }

// Removes a file the tool made at path (none there is fine); when it cannot, the clause
// that says so for the error's line: "; PATH is left behind (it cannot be removed: why)".
std::string removeMade(const std::string& path) {
  if (path.empty() || ::unlink(path.c_str()) == 0 || errno == ENOENT) return std::string();
  return "; " + path + " is left behind (it cannot be removed: " + systemError(errno) + ")";
}

// Keeps the older file at target under a hard link beside it, named as a temporary of it
// (".<name>.part-<pid>-<n>") and locked as one: no other writer of the file removes
// it while it is kept, and a tool killed meanwhile leaves it to the next writer to
// remove. kept: its name; lock: the descriptor that holds the lock (-1: none could be
// taken). 0 when it is kept, else the error number (ENOENT: there is no file).
int keepOlder(const std::string& target, std::string& kept, int& lock) {
  // Locked before it has the temporary's name.
  struct stat st {};
  lock = lstat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)
             ? ::open(target.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)
             : -1;
  if (lock >= 0 && flock(lock, LOCK_EX | LOCK_NB) != 0) {
    ::close(lock);
    lock = -1;
  }
  const std::string start = CFileReplacement::temporaryStart(target);
  for (int n = 0; n < 100; ++n) {
    const std::string name = start + std::to_string(n);
    if (::link(target.c_str(), name.c_str()) == 0) {
      kept = name;
      return 0;
    }
    if (errno != EEXIST) break;
  }
  const int error = errno;
  if (lock >= 0) ::close(lock);
  lock = -1;
  return error;
}

// Whether an error of link(2) says only that no link can be made there, where the rename
// that puts the file in place may still go: a file system that makes none (EPERM: FAT,
// exFAT; EOPNOTSUPP: some network shares; EPERM or ENOSYS, either of which may come, a
// 6.18 kernel giving EPERM: a FUSE file system without the operation, or whose
// operation answers ENOSYS), a file at its link limit (EMLINK), a system that will not
// link another user's file (EPERM, fs.protected_hardlinks). Any other (EACCES, EROFS,
// ENOSPC, EDQUOT, EIO; EXDEV, which in one folder only a file mounted over its name
// gives, and which no rename replaces either) fails the file before any is replaced.
bool noLinkThere(int error) {
  return error == EPERM || error == EOPNOTSUPP || error == ENOSYS || error == EMLINK;
}

// A number from a file of /proc (the overflow ids), or fallback when it cannot be read.
unsigned long procNumber(const char* path, unsigned long fallback) {
  unsigned long number = fallback;
  if (FILE* f = std::fopen(path, "re")) {
    if (std::fscanf(f, "%lu", &number) != 1) number = fallback;
    std::fclose(f);
  }
  return number;
}

// Whether the caller's user namespace maps every id: its map (/proc/self/uid_map or
// gid_map) has the line "0 0 4294967295", as the first namespace's has. A map that cannot
// be read (no /proc) is taken for one that does not.
bool mapsEveryId(const char* map) {
  FILE* f = std::fopen(map, "re");
  if (!f) return false;
  bool everyId = false;
  unsigned long first = 0, outside = 0, count = 0;
  while (!everyId && std::fscanf(f, "%lu %lu %lu", &first, &outside, &count) == 3)
    everyId = first == 0 && outside == 0 && count == 4294967295UL;
  std::fclose(f);
  return everyId;
}

// Whether an id as the caller's user namespace shows it (a file's owner or group from
// stat(2), the caller's own file-system uid) is surely mapped into that namespace, so
// that it names one id of the host. The system shows every id that the namespace does not
// map as the overflow id (overflow: /proc/sys/kernel/overflowuid or overflowgid, 65534
// when it cannot be read), so any other id it shows is mapped. The overflow id itself may
// be any unmapped user's of the host, under `unshare -U` (which maps none, the caller's
// own uid neither) or in a rootless container (which maps a range, 65534 with it): it is
// surely mapped only in a namespace that maps every id. So a file of a namespace's own
// user 65534 is taken for another user's there too, and refused rather than rendered over
// and left with a kept link that cannot be removed.
bool surelyMapped(const char* map, const char* overflow, unsigned long id) {
  return id != procNumber(overflow, 65534) || mapsEveryId(map);
}

bool surelyMappedUid(uid_t id) {
  return surelyMapped("/proc/self/uid_map", "/proc/sys/kernel/overflowuid", id);
}

bool surelyMappedGid(gid_t id) {
  return surelyMapped("/proc/self/gid_map", "/proc/sys/kernel/overflowgid", id);
}

// Whether the caller may rename over a file of any user in a folder with the sticky bit
// set: CAP_FOWNER in its effective set (root's, unless root runs without its
// capabilities), which the system lets count only for a file whose owner and group are
// both mapped into the caller's user namespace (in a rootless container or under
// `unshare -r`, another user of the host's file stays protected). Counted only where
// both are surely mapped.
bool replacesAnyonesFile(const struct stat& file) {
  __user_cap_header_struct head{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  const bool capable = syscall(SYS_capget, &head, data) != 0
                           ? geteuid() == 0
                           : (data[CAP_TO_INDEX(CAP_FOWNER)].effective & CAP_TO_MASK(CAP_FOWNER)) != 0;
  return capable && surelyMappedUid(file.st_uid) && surelyMappedGid(file.st_gid);
}

// The caller's file-system uid, which the system compares with the owners of a file and
// of its folder (it is the effective uid unless setfsuid(2) set another): setfsuid with
// an id that is no uid changes nothing and returns it.
uid_t fileSystemUid() { return static_cast<uid_t>(setfsuid(static_cast<uid_t>(-1))); }

}  // namespace

// A file being put in place: the older file kept beside it, and whether it was.
struct CFileGroup::CStep {
  const CFile* file = nullptr;
  std::string target;  // the file replaced (a link's final target)
  std::string kept;    // the older file's link beside it (empty: none is kept)
  int lock = -1;
  int unkept = 0;  // why an older file could not be kept (0: it was, or there was none)
  bool placed = false;
};

void CFileGroup::add(const std::string& name, CFileReplacement& file) {
  m_files.push_back({name, &file, file.temporary()});
}

std::string CFileGroup::discard() {
  std::string said;
  for (const CFile& f : m_files) said += f.discard();
  return said;
}

std::string CFileGroup::CFile::discard() const {
  file->discard();
  return removeMade(temporary);
}

CError* CFileGroup::place(std::string& said) {
  std::vector<CStep> steps;
  for (const CFile& f : m_files) {
    CStep step;
    step.file = &f;
    step.target = f.file->target();
    steps.push_back(step);
  }
  CError* err = nullptr;
  for (CStep& s : steps) {
    // Checked again now: another user may have made the file in a folder with the sticky
    // bit set while the render ran, where there was none before. The rename would fail,
    // and the older file's link could not be removed.
    const std::string why = unreplaceable(s.target);
    if (!why.empty()) {
      err = BVK_ERR(nullptr, "@bvkstr_tarnoRender_place_Unreplaceable Writing %1 failed: it is now %2",
                    CString::fromUtf8(s.file->name.c_str()), CString::fromUtf8(why.c_str()));
      break;
    }
    const int error = keepOlder(s.target, s.kept, s.lock);
    if (noLinkThere(error)) {
      s.unkept = error;
    } else if (error != 0 && error != ENOENT) {
      err = BVK_ERR(nullptr, "@bvkstr_tarnoRender_place_Keep Writing %1 failed: %2",
                    CString::fromUtf8(s.file->name.c_str()), systemErrorText(error));
      break;
    }
  }
  // Those that can be put back first.
  std::stable_partition(steps.begin(), steps.end(), [](const CStep& s) { return s.unkept == 0; });
  for (CStep& s : steps) {
    if (err) break;
    s.placed = s.file->file->commit();
    if (!s.placed) err = writingFailed(s.file->name.c_str(), *s.file->file);
  }
  std::string left;
  if (err) {
    for (auto s = steps.rbegin(); s != steps.rend(); ++s)
      if (s->placed) said += putBack(*s);
    for (const CStep& s : steps)
      if (!s.placed) left += s.file->discard();
  }
  for (CStep& s : steps) {
    left += removeMade(s.kept);
    if (s.lock >= 0) ::close(s.lock);
  }
  said += left;
  return err;
}

std::string CFileGroup::unreplaceable(const std::string& path) {
  char real[PATH_MAX];
  struct stat file {}, folder {}, named {};
  if (!realpath(path.c_str(), real) || stat(real, &file) != 0 || !S_ISREG(file.st_mode)) return std::string();
  const std::string target = real;
  if (stat(folderOf(target).c_str(), &folder) != 0 || !(folder.st_mode & S_ISVTX)) return std::string();
  // An owner shown as the caller's uid is the caller only where that uid is surely mapped:
  // two users of the host that the namespace does not map both show as the overflow id.
  const uid_t self = fileSystemUid();
  const bool owner = (file.st_uid == self || folder.st_uid == self) && surelyMappedUid(self);
  if (owner || replacesAnyonesFile(file)) return std::string();
  const std::string why =
      "another user's file in a folder with the sticky bit set, which only its owner, the folder's owner or root may "
      "replace";
  const bool link = lstat(path.c_str(), &named) == 0 && S_ISLNK(named.st_mode);
  return link ? "a link to " + target + ", " + why : why;
}

// Puts back a file put in place; what was done, as a clause for the error's line.
std::string CFileGroup::putBack(CStep& step) {
  const std::string& name = step.file->name;
  std::string said;
  if (!step.kept.empty()) {
    if (std::rename(step.kept.c_str(), step.target.c_str()) == 0)
      said = "; " + name + " was put back as it was";
    else
      said = "; " + name + " could not be put back (" + systemError(errno) + "): its older file is " + step.kept;
    step.kept.clear();
  } else if (step.unkept) {
    said = "; " + name + " is the new one (its older file could not be kept: " + systemError(step.unkept) + ")";
  } else if (::unlink(step.target.c_str()) == 0 || errno == ENOENT) {
    said = "; " + name + " was removed (there was none before)";
  } else {
    said = "; " + name + " could not be removed (" + systemError(errno) + ")";
  }
  syncFolder(folderOf(step.target));
  return said;
}

}  // namespace bvk::host
