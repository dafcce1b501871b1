// CSystem: paths, files and folders (POSIX).
#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "Core/Memory/CArray.h"
#include "Core/System/CError.h"
#include "Core/System/CSystem.h"
#include "Core/Text/CString.h"
#include "Platform/CUtf8.h"

namespace bvk {

namespace {

// Type value of a folder entry (the DT_ values); filesystems that do not report one
// get it from the entry's own status, so that the listing does not depend on them.
uint32_t entryType(const struct dirent* e, const CByteArray& folderSys) {
  if (e->d_type != DT_UNKNOWN) return e->d_type;
  const size_t a = std::strlen(reinterpret_cast<const char*>(folderSys.data));
  const size_t b = std::strlen(e->d_name);
  CByteArray full;
  if (!full.alloc(static_cast<int32_t>(a + b + 1))) return DT_UNKNOWN;
  std::memcpy(full.data, folderSys.data, a);
  std::memcpy(full.data + a, e->d_name, b + 1);
  struct stat st;
  if (lstat(reinterpret_cast<const char*>(full.data), &st) != 0) return DT_UNKNOWN;
  return (st.st_mode & S_IFMT) >> 12;
}

bool isSeparator(uint32_t c) { return c == '/' || c == '\\'; }

}  // namespace

void CSystem::getCurrentFolder(CString& out) {
  char buffer[1025];
  if (!getcwd(buffer, sizeof buffer)) {
    out.assign("");
    return;
  }
  out.assignUtf8(buffer);
  if (!out.isEmpty() && out.charAt(out.length() - 1) != '/') out.appendChar('/');
}

void CSystem::getFullPath(CString& out, const CString& path) {
  if (path.isEmpty()) {
    out.assign("");
    return;
  }
  CString t;
  if (isSeparator(path.charAt(0))) {
    t.assign(path);
  } else {
    getCurrentFolder(t);
    t.append(path);
  }
  t = t.replaceChar('\\', '/');
  const CString dot("/./");
  const CString dotdot("/../");
  const CString slash("/");
  for (int32_t p; (p = t.find(dot)) >= 0;) t.replaceRange(p, 3, slash);
  for (int32_t p; (p = t.find(dotdot)) >= 0;) {
    const int32_t s = p > 0 ? t.findLast(slash, p - 1) : -1;
    if (s >= 0)
      t.replaceRange(s, p + 4 - s, slash);
    else
      t.replaceRange(p, 4, slash);
  }
  out = static_cast<CString&&>(t);
}

void CSystem::fixPath(CString& path, bool trailingSeparator) {
  CString r;
  bool seenSeparator = false;
  int32_t lastColon = -1;
  for (int32_t i = 0; i < path.length(); ++i) {
    const uint32_t c = path.charAt(i);
    if (c == ' ' && !seenSeparator) continue;
    if (isSeparator(c)) {
      seenSeparator = true;
      if (!r.isEmpty() && r.charAt(r.length() - 1) == '/') continue;
      r.appendChar('/');
      continue;
    }
    r.appendCode(c);
    if (c == ':') lastColon = r.length() - 1;
  }
  if (r.isEmpty()) r.appendChar('/');
  if (lastColon >= 0) {
    if (lastColon == r.length() - 1)
      r.appendChar('/');
    else if (r.charAt(lastColon + 1) != '/')
      r.replaceRange(lastColon + 1, 0, CString("/"));
  } else if (r.charAt(0) != '/') {
    r.replaceRange(0, 0, CString("/"));
  }
  if (trailingSeparator && r.charAt(r.length() - 1) != '/') r.appendChar('/');
  path = static_cast<CString&&>(r);
}

void CSystem::toSysPath(CByteArray& out, const CString& path) {
  // Exact size first, then one fill.
  int32_t bytes = 1;
  uint8_t seq[4];
  for (int32_t i = 0; i < path.length(); ++i) {
    const uint32_t c = path.charAt(i);
    if (utf8Encodable(c)) bytes += static_cast<int32_t>(utf8Encode(c, seq));
  }
  if (!out.alloc(bytes)) {
    out.reset();
    return;
  }
  uint8_t* p = out.data;
  for (int32_t i = 0; i < path.length(); ++i) {
    uint32_t c = path.charAt(i);
    if (c == '\\') c = '/';
    if (utf8Encodable(c)) p += utf8Encode(c, p);
  }
  *p = 0;
}

void CSystem::getFileExt(CString& out, const CString& name) {
  const int32_t dot = name.findLast(CString("."));
  if (dot < 0) {
    out.assign("");
    return;
  }
  CString ext = name.substring(dot + 1);
  CString::toLower(out, ext);
}

bool CSystem::fileExists(const CString& path) {
  if (path.isEmpty()) return true;
  CByteArray sys;
  toSysPath(sys, path);
  return sys.data && access(reinterpret_cast<const char*>(sys.data), F_OK) == 0;
}

bool CSystem::folderExists(const CString& path) {
  if (path.isEmpty()) return true;
  CByteArray sys;
  toSysPath(sys, path);
  if (!sys.data) return false;
  DIR* d = opendir(reinterpret_cast<const char*>(sys.data));
  if (!d) return false;
  closedir(d);
  return true;
}

bool CSystem::getFileTime(const CString& path, int64_t& seconds) {
  CByteArray sys;
  toSysPath(sys, path);
  struct stat st;
  if (!sys.data || stat(reinterpret_cast<const char*>(sys.data), &st) != 0) return false;
  seconds = static_cast<int64_t>(st.st_mtime);
  return true;
}

bool CSystem::isFileOlder(const CString& a, const CString& b) {
  int64_t ta = 0, tb = 0;
  if (!getFileTime(a, ta) || !getFileTime(b, tb)) return true;
  return ta < tb;
}

bool CSystem::createFolder(const CString& path) {
  if (path.isEmpty()) return false;
  CString acc;
  int32_t i = 0;
  const int32_t n = path.length();
  while (i < n) {
    if (isSeparator(path.charAt(i))) {
      acc.appendChar('/');
      ++i;
      continue;
    }
    int32_t j = i;
    while (j < n && !isSeparator(path.charAt(j))) ++j;
    acc.append(path.substring(i, j - i));
    const bool drive = path.charAt(j - 1) == ':';
    if (drive) acc.appendChar('/');
    if (!folderExists(acc)) {
      CByteArray sys;
      toSysPath(sys, acc);
      if (!sys.data || mkdir(reinterpret_cast<const char*>(sys.data), 0755) != 0) return false;
    }
    if (!drive) acc.appendChar('/');
    // The separator that ended the component is already accounted for.
    i = j < n ? j + 1 : j;
  }
  return true;
}

bool CSystem::removeFile(const CString& path) {
  CByteArray sys;
  toSysPath(sys, path);
  return sys.data && std::remove(reinterpret_cast<const char*>(sys.data)) == 0;
}

bool CSystem::removeFolder(const CString& path) { return removeFile(path); }

bool CSystem::renameFile(const CString& oldPath, const CString& newPath) {
  CByteArray a, b;
  toSysPath(a, oldPath);
  toSysPath(b, newPath);
  return a.data && b.data &&
         std::rename(reinterpret_cast<const char*>(a.data), reinterpret_cast<const char*>(b.data)) == 0;
}

bool CSystem::matchFileFilters(const CString& name, const CStringArray& includes, const CStringArray& excludes) {
  const CString lower = CString::toLower(name);
  auto matches = [&lower](const CString* pattern) {
    if (!pattern) return false;
    return pattern->isWide() ? CString::matchWildcard(lower, pattern->wideData(), 0)
                             : CString::matchWildcard(lower, pattern->c_str(), 0);
  };
  for (int32_t i = 0; i < excludes.count; ++i)
    if (matches(excludes[i])) return false;
  if (includes.count == 0) return true;
  for (int32_t i = 0; i < includes.count; ++i)
    if (matches(includes[i])) return true;
  return false;
}

CError* CSystem::collectFiles(const CString& folder, bool recursive, bool includeFolders, CFileList& result,
                              const CStringArray& includes, const CStringArray& excludes) {
  CString f;
  if (folder.isEmpty())
    f.assign("./");
  else if (isSeparator(folder.charAt(folder.length() - 1)))
    f.assign(folder);
  else
    f = folder + "/";
  CByteArray sys;
  toSysPath(sys, f);
  DIR* d = sys.data ? opendir(reinterpret_cast<const char*>(sys.data)) : nullptr;
  if (!d) return BVK_ERR(nullptr, "@bvkstr_CSystem_collectFiles_FolderError Folder '%1' cannot be opened", f);
  while (const struct dirent* e = readdir(d)) {
    CString name;
    name.assignUtf8(e->d_name);
    if (name.isEmpty() || name.charAt(0) == '.') continue;
    const uint32_t type = entryType(e, sys);
    if (type & 8) {
      if (matchFileFilters(name, includes, excludes)) {
        CFileList::Node* node = result.findOrInsert(f + name);
        if (node) node->value.name = name;
      }
    } else if ((type & 4) && recursive) {
      const CString sub = f + name;
      if (includeFolders) {
        CFileList::Node* node = result.findOrInsert(sub);
        if (node) {
          node->value.name = name;
          node->value.isFolder = true;
        }
      }
      if (CError* err = collectFiles(sub + "/", true, includeFolders, result, includes, excludes)) {
        closedir(d);
        return BVK_PASS(err);
      }
    }
  }
  closedir(d);
  return nullptr;
}

}  // namespace bvk
