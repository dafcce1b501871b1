// The settings store.
#include "Core/System/CAppData.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <initializer_list>

#include "Core/Startup/ProcessGlobals.h"
#include "Core/Streams/CFile.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/CWriteSeqBuffer.h"
#include "Core/System/CError.h"
#include "Core/System/CFileReplacement.h"
#include "Core/System/CLog.h"
#include "Core/System/CSystem.h"
#include "Platform/CMemPool.h"

namespace bvk {

CAppData* appDataGlobal = nullptr;
CAppData* appDataGroup = nullptr;
CAppData* appDataLocal = nullptr;

namespace {

// Runs a fallible step whose error the store does not report.
bool quietly(CError* err) {
  if (!err) return true;
  CError::destroy(err);
  return false;
}

// Logs that an entry of the item was left as it is because another program kept the
// folder locked past the wait (the user is told nothing: nothing was done).
void logLeftLocked(const CString& name, const CString& folder) {
  const CByteArray line = (CString("Settings: \"") + name + "\" in \"" + folder +
                           "\" was left as it is for now: another program kept the folder locked.")
                              .toUtf8();
  if (line.data) logText(reinterpret_cast<const char*>(line.data), true);
}

// A keyed message with its arguments, without the key.
CString noticeText(const char* keyedFormat, std::initializer_list<const CString*> args) {
  return CSystem::keyedMessage(keyedFormat, args);
}

// The day as "<year>-<month>-<day>" in local time.
CString dateText() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  char text[32] = "unknown-date";
  if (localtime_r(&now, &local)) std::strftime(text, sizeof text, "%Y-%m-%d", &local);
  return CString(text);
}

// Renames the entry at path to a free name "<path>.damaged-<date>[-n]"; the new path,
// or empty with the reason.
CString moveAside(const CString& path, CString& reason) {
  const CString stem = path + ".damaged-" + dateText();
  const CByteArray from = path.toUtf8();
  for (int32_t n = 1; n < 100; ++n) {
    const CString candidate = n == 1 ? stem : stem + "-" + CString::fromInt(n, 0, 10);
    const CByteArray to = candidate.toUtf8();
    struct stat taken;
    if (lstat(reinterpret_cast<const char*>(to.data), &taken) == 0) continue;
    if (std::rename(reinterpret_cast<const char*>(from.data), reinterpret_cast<const char*>(to.data)) == 0)
      return candidate;
    reason = systemErrorText(errno);
    return CString();
  }
  reason = CString("no free name beside it");
  return CString();
}

// FNV-1a over the tag and the bytes: what a process saw of an item's file.
uint64_t itemHash(const CByteArray& bytes, uint32_t typeTag) {
  uint64_t h = 14695981039346656037ull;
  auto add = [&h](uint8_t b) { h = (h ^ b) * 1099511628211ull; };
  for (int shift = 0; shift < 32; shift += 8) add(static_cast<uint8_t>(typeTag >> shift));
  for (int32_t i = 0; i < bytes.size; ++i) add(bytes.data[i]);
  return h;
}

// The advisory lock of a settings folder (flock on its file ".lock"), held for the
// object's life. Another process's lock is waited for up to 3 s; a folder where the
// lock file cannot be made (the save then fails on its own) or a file system without
// locks goes unlocked.
class CFolderLock {
 public:
  explicit CFolderLock(const CString& folder, bool take = true) {
    const CByteArray path = (folder + ".lock").toUtf8();
    if (!take || !path.data) return;
    // Never waits on a named pipe that stands there.
    m_fd = ::open(reinterpret_cast<const char*>(path.data), O_RDONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0644);
    if (m_fd < 0) return;
    for (int tries = 0; tries < 300; ++tries) {
      if (flock(m_fd, LOCK_EX | LOCK_NB) == 0) return;
      if (errno != EWOULDBLOCK && errno != EINTR) return;
      usleep(10000);
    }
    m_busy = true;
  }
  ~CFolderLock() {
    if (m_fd >= 0) ::close(m_fd);  // also releases the lock
  }
  CFolderLock(const CFolderLock&) = delete;
  CFolderLock& operator=(const CFolderLock&) = delete;
  // Another process held the lock all the time.
  bool busy() const { return m_busy; }

 private:
  int m_fd = -1;
  bool m_busy = false;
};

// Writes the text (and a line feed) as the file at path; false when it could not.
bool writeTextFile(const CString& path, const CString& text) {
  const CByteArray bytes = (text + "\n").toUtf8();
  CString reason;
  // The array ends in a 0 that is not written.
  return bytes.data && replaceFile(path, bytes.data, static_cast<size_t>(bytes.size - 1), reason);
}

// The text of a small file (at most 16 KiB, a regular file only), without its last line
// feed; false when it could not be read.
bool readTextFile(const CString& path, CString& out) {
  const CByteArray sys = path.toUtf8();
  if (!sys.data) return false;
  const int fd = ::open(reinterpret_cast<const char*>(sys.data), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st;
  char buffer[16385];
  ssize_t got = -1;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) got = ::read(fd, buffer, sizeof buffer - 1);
  ::close(fd);
  if (got <= 0) return false;
  while (got > 0 && (buffer[got - 1] == '\n' || buffer[got - 1] == '\r')) --got;
  buffer[got] = 0;
  out = CString::fromUtf8(buffer);
  return !out.isEmpty();
}

const char* const noticeSuffix = ".notice";
const char* const shownSuffix = ".shown";

}  // namespace

void* CAppData::operator new(size_t size) noexcept { return memAlloc(size); }
void CAppData::operator delete(void* block) noexcept {
  if (block) memFree(block);
}

CAppData::CAppData(const CString& path, const CString& productFolder_, const CString& prefix)
    : storePath(path), productFolderName(productFolder_), resourcePrefix(prefix) {}

CAppData::~CAppData() = default;

bool CAppData::prepareFolders() {
  const CString& bundle = CSystem::bundleFolder;
  CString prefs;
  CSystem::getPreferencesFolder(prefs);
  primaryFolder = CString();
  secondaryFolder = CString();
  productFolder = CString();
  if (!bundle.isEmpty()) {
    if (!productFolderName.isEmpty()) {
      productFolder = bundle + productFolderName;
      if (!CSystem::folderExists(productFolder)) productFolder = CString();
    }
    // A settings folder beside the bundle ("<maker> Settings") takes the writes.
    const int32_t slash = storePath.findChar('/');
    if (slash >= 0) {
      primaryFolder = bundle + storePath.substring(0, slash) + " Settings";
      if (CSystem::folderExists(primaryFolder))
        primaryFolder.append(storePath.substring(slash));
      else
        primaryFolder = CString();
    }
  }
  if (!primaryFolder.isEmpty()) {
    secondaryFolder = prefs;
    if (!prefs.isEmpty()) secondaryFolder.append(storePath);
    return true;
  }
  primaryFolder = prefs;
  if (prefs.isEmpty()) return false;
  primaryFolder.append(storePath);
  return true;
}

int64_t CAppData::itemIndex(const CString& name) {
  bool inserted = false;
  CPoolStringMap<int64_t>::Node* node = itemIndexes.findOrInsert(name, &inserted);
  if (!node) return 0;
  if (inserted) node->value = ++lastItemIndex;
  return node->value;
}

uint32_t& CAppData::flagsOf(int64_t index) {
  static uint32_t none = 0;
  CPoolMap<int64_t, uint32_t>::Node* node = itemFlags.findOrInsert(index);
  if (!node) return none = 0;
  return node->value;
}

int32_t CAppData::readItemFile(const CString& path, CByteArray& out, uint32_t typeTag, CString& reason) {
  const CByteArray sys = path.toUtf8();
  struct stat entry;
  // Nothing there, or nothing this process may look at: as if absent.
  if (!sys.data || lstat(reinterpret_cast<const char*>(sys.data), &entry) != 0) return 0;
  CFileReader file;
  CError* err = file.open(path, false);
  if (!err) err = file.readCompressedData(out, typeTag);
  if (err) {
    // What the entry is decides first: a socket, a pipe, a device or a link that leads
    // nowhere is not a file whatever opening it said (ENXIO, ENOENT).
    struct stat target;
    const bool resolves = stat(reinterpret_cast<const char*>(sys.data), &target) == 0;
    if (resolves && S_ISDIR(target.st_mode))
      reason = CString("it is a folder");
    else if (!resolves || !S_ISREG(target.st_mode))
      reason = CString("it is not a file");
    else if (file.getSystemError() != 0)
      reason = systemErrorText(file.getSystemError());
    else if (!file.isOpen())
      reason = CString("it is not a file");
    else
      reason = CString("its data is damaged or incomplete");
    CError::destroy(err);
    out.reset();
    quietly(file.close());
    return 2;
  }
  quietly(file.close());
  return 1;
}

int32_t CAppData::readPrimary(int64_t index, const CString& name, CByteArray& out, uint32_t typeTag,
                              std::unique_lock<std::recursive_mutex>* held) {
  CString reason;
  int32_t state = readItemFile(primaryFolder + name, out, typeTag, reason);
  if (state != 2) return state;
  const CString folder = primaryFolder;
  if (held) held->unlock();
  CFolderLock lock(folder, held != nullptr);
  if (held) held->lock();
  if (lock.busy()) {
    // Another program kept the folder locked all the wait (a stopped process, a slow
    // disk): it may be storing the item right now, so nothing is moved and nothing
    // told. What is there now is read; the entry is looked at again at the next load,
    // and a save keeps it aside under the lock, as ever.
    state = readItemFile(primaryFolder + name, out, typeTag, reason);
    if (state != 2) return state;
    logLeftLocked(name, folder);
    return 3;
  }
  for (int32_t tries = 0; tries < 3; ++tries) {
    if (tries > 0 || held) state = readItemFile(primaryFolder + name, out, typeTag, reason);
    if (state != 2 || keepAside(index, name, reason)) return state;
  }
  return state;
}

bool CAppData::keepAside(int64_t index, const CString& name, const CString& reason) {
  const CString path = primaryFolder + name;
  CString failure;
  const CString kept = moveAside(path, failure);
  const CByteArray pathSys = path.toUtf8();
  struct stat entry;
  if (kept.isEmpty() && pathSys.data && lstat(reinterpret_cast<const char*>(pathSys.data), &entry) != 0 &&
      errno == ENOENT)
    return false;
  if (!kept.isEmpty()) {
    // The file's name apart from its folder: a message window wraps the text at blanks.
    const CString keptName = kept.substring(primaryFolder.length());
    const CString text =
        noticeText("@bvkstr_CAppData_loadItem_SetAside The stored settings \"%1\" could not be read (%2). "
                   "They were kept beside them as \"%3\" in \"%4\", and new settings were started in "
                   "their place.",
                   {&name, &reason, &keptName, &primaryFolder});
    // Kept on disk too, for the next process when no editor of this one shows it.
    const CString noticeFile = kept + noticeSuffix;
    markSeen(index, false, CByteArray(), 0);
    postNotice(CAppDataNotice::setAside, name, kept, text,
               writeTextFile(noticeFile, text) ? noticeFile : CString());
    return true;
  }
  flagsOf(index) |= itemBlocked;
  postNotice(CAppDataNotice::notSetAside, name, path,
             noticeText("@bvkstr_CAppData_loadItem_NotSetAside The stored settings \"%1\" could not be read (%2), "
                        "nor set aside (%3). They stay as they are, and changes to them are not saved.",
                        {&name, &reason, &failure}));
  return true;
}

void CAppData::postNotice(int32_t kind, const CString& name, const CString& path, const CString& text,
                          const CString& noticeFile) {
  // One still waiting says the same already.
  for (auto* n = notices.first(); n; n = CPoolMap<int64_t, CAppDataNotice>::next(n))
    if (n->value.kind == kind && CString::compareWhole(n->value.itemName, name) == 0 &&
        CString::compareWhole(n->value.text, text) == 0)
      return;
  CPoolMap<int64_t, CAppDataNotice>::Node* node = notices.findOrInsert(++lastNotice);
  if (!node) return;
  node->value.kind = kind;
  node->value.itemName = name;
  node->value.path = path;
  node->value.text = text;
  node->value.noticeFile = noticeFile;
  noticeCount.fetch_add(1, std::memory_order_release);
  const CByteArray line = (CString("Settings: ") + text).toUtf8();
  if (line.data) logText(reinterpret_cast<const char*>(line.data), true);
}

bool CAppData::takeNotice(CAppDataNotice& out, const CString* itemName) {
  std::lock_guard<std::recursive_mutex> guard(mutex);
  for (auto* node = notices.first(); node;) {
    if (itemName && CString::compareWhole(node->value.itemName, *itemName) != 0) {
      node = CPoolMap<int64_t, CAppDataNotice>::next(node);
      continue;
    }
    out = node->value;
    auto* following = CPoolMap<int64_t, CAppDataNotice>::next(node);
    notices.remove(node);
    noticeCount.fetch_sub(1, std::memory_order_release);
    // The notice on disk is marked shown; one that another process marked meanwhile
    // has been shown there. One that cannot be marked is shown (again next time).
    if (out.noticeFile.isEmpty() || CSystem::renameFile(out.noticeFile, out.noticeFile + shownSuffix) ||
        errno != ENOENT)
      return true;
    node = following;
  }
  return false;
}

void CAppData::recallNotices() {
  std::lock_guard<std::recursive_mutex> guard(mutex);
  if (prepared) scanNotices();
  prepareOnce();
}

void CAppData::prepareOnce() {
  if (prepared) return;
  prepared = true;
  if (!prepareFolders()) {
    createTried = true;
    folderReady = false;
  }
  scanNotices();
}

void CAppData::scanNotices() {
  if (primaryFolder.isEmpty()) return;
  CSystem::CFileList files;
  CStringArray none;
  if (!quietly(CSystem::collectFiles(primaryFolder, false, false, files, none, none))) return;
  const CString suffix(noticeSuffix);
  for (auto* node = files.first(); node; node = CSystem::CFileList::next(node)) {
    const CString& file = node->key;
    const CString& fileName = node->value.name;
    if (fileName.length() <= suffix.length() ||
        CString::compareWhole(fileName.substring(fileName.length() - suffix.length()), suffix) != 0)
      continue;
    const CString kept = file.substring(0, file.length() - suffix.length());
    const int32_t damaged = fileName.findLast(CString(".damaged-"));
    CString text;
    const CByteArray keptSys = kept.toUtf8();
    struct stat entry;
    // Only while what it tells of is still there.
    if (damaged <= 0 || !keptSys.data || lstat(reinterpret_cast<const char*>(keptSys.data), &entry) != 0) continue;
    if (readTextFile(file, text))
      postNotice(CAppDataNotice::setAside, fileName.substring(0, damaged), kept, text, file);
  }
}

void CAppData::markSeen(int64_t index, bool present, const CByteArray& bytes, uint32_t typeTag) {
  CPoolMap<int64_t, CAppDataSeen>::Node* node = seen.findOrInsert(index);
  if (!node) return;
  node->value.present = present;
  node->value.hash = present ? itemHash(bytes, typeTag) : 0;
}

void CAppData::loadItem(const CString& name, CByteArray& out, uint32_t typeTag, bool reload) {
  std::unique_lock<std::recursive_mutex> guard(mutex);
  prepareOnce();
  const int64_t index = itemIndex(name);
  CAppDataItem* cached = items.get(index);
  if (cached && !reload) {
    if (cached->typeTag == typeTag)
      out = cached->bytes;
    else
      out.reset();
    return;
  }

  // The folders in order, then the compiled-in default. What the primary folder holds
  // and cannot be read is kept aside; the item then starts afresh from the next source.
  bool found = false;
  // An entry left where it is while another program kept the folder locked: what the
  // other sources give is not cached, so that the next load reads the entry again.
  bool leftLocked = false;
  if (!primaryFolder.isEmpty() && !(flagsOf(index) & itemBlocked)) {
    const int32_t state = readPrimary(index, name, out, typeTag, &guard);
    found = state == 1;
    leftLocked = state == 3;
    if (state < 2) markSeen(index, found, out, typeTag);
    // Another thread may have stored the item while the folder's lock was waited for.
    cached = items.get(index);
  }
  for (const CString* folder : {&secondaryFolder, &productFolder}) {
    CString ignored;
    if (!found && !folder->isEmpty()) found = readItemFile(*folder + name, out, typeTag, ignored) == 1;
  }
  if (!found) {
    CResourceReader resource;
    found = quietly(resource.open(resourcePrefix + name)) && quietly(resource.readCompressedData(out, typeTag));
  }

  if (found) {
    CPoolMap<int64_t, CAppDataItem>::Node* node = leftLocked ? nullptr : items.findOrInsert(index);
    if (node) {
      node->value.typeTag = typeTag;
      node->value.bytes = out;
    }
  } else if (reload && cached) {
    out = cached->bytes;
  } else {
    out.reset();
  }
}

CAppData::AsideResult CAppData::setItemAside(const CString& name, const CByteArray& found, uint32_t typeTag) {
  std::unique_lock<std::recursive_mutex> guard(mutex);
  if (primaryFolder.isEmpty()) return asideNone;
  const CString folder = primaryFolder;
  // Another process that found it so too may be moving it, or storing the item afresh:
  // under the folder's lock, waited for without the mutex.
  guard.unlock();
  CFolderLock lock(folder);
  guard.lock();
  const int64_t index = itemIndex(name);
  // What the entry holds now decides: every writer of the folder holds its lock, so it
  // stays so until the entry is moved.
  CByteArray stored;
  CString reason;
  const int32_t state = readItemFile(primaryFolder + name, stored, typeTag, reason);
  const bool same = state == 1 && stored.size == found.size &&
                    (found.size == 0 || std::memcmp(stored.data, found.data, static_cast<size_t>(found.size)) == 0);
  if (lock.busy() && (same || state == 2)) {
    // Another program kept the folder locked all the wait: it may be storing the item
    // right now, so the entry stays where it is and nothing is told, as a save is
    // refused then. The next load reads it again; the next save keeps it aside under
    // the lock while it still holds these bytes.
    items.erase(index);
    if (same) {
      CPoolMap<int64_t, uint64_t>::Node* node = unusable.findOrInsert(index);
      if (node) node->value = itemHash(found, typeTag);
    }
    logLeftLocked(name, folder);
    return asideBusy;
  }
  unusable.erase(index);
  if (same) {
    items.erase(index);
    return keepAside(index, name, CString("its contents are not what they should be")) ? asideDone : asideChanged;
  }
  if (state == 1) {
    // Another process stored the item since: the cache takes it, and the owner reads it.
    markSeen(index, true, stored, typeTag);
    CPoolMap<int64_t, CAppDataItem>::Node* node = items.findOrInsert(index);
    if (node) {
      node->value.typeTag = typeTag;
      node->value.bytes = stored;
    }
    return asideChanged;
  }
  if (state == 2) {
    // Not the bytes found, and no item either: a reload keeps it aside as unreadable.
    items.erase(index);
    return asideChanged;
  }
  // Gone. When the bytes found were read from it, another process moved it meanwhile:
  // the item starts afresh here too.
  const CAppDataSeen* before = seen.get(index);
  if (!before || !before->present || before->hash != itemHash(found, typeTag)) return asideNone;
  markSeen(index, false, CByteArray(), 0);
  items.erase(index);
  return asideChanged;
}

bool CAppData::writeItemFile(const CString& name, const CByteArray& bytes, uint32_t typeTag, CString& reason) {
  CFileReplacement file;
  if (file.open(primaryFolder + name) && file.commitAfter(file.writeCompressedData(bytes, typeTag))) return true;
  reason = file.reason();
  return false;
}

bool CAppData::readyToSave() {
  // Tried again at every save: a folder made writable meanwhile takes the next one.
  if (primaryFolder.isEmpty()) prepareFolders();
  createTried = true;
  errno = 0;
  folderReady = !primaryFolder.isEmpty() && CSystem::createFolder(primaryFolder);
  if (!folderReady) {
    const int number = errno;
    folderError = primaryFolder.isEmpty() ? CString("no settings folder was found")
                  : number == EEXIST     ? CString("a file stands where a folder should be")
                                         : systemErrorText(number);
  }
  return folderReady;
}

bool CAppData::checkStored(int64_t index, const CString& name, uint32_t typeTag, bool takeAll, bool& refreshed) {
  CByteArray stored;
  const int32_t state = readPrimary(index, name, stored, typeTag, nullptr);
  // What cannot be read is kept aside, not overwritten; the item then starts afresh.
  if (state == 2) return true;
  // Other items hold one value each: the last save is the user's latest choice.
  if (typeTag != tagList) return true;
  const CAppDataSeen* before = seen.get(index);
  const bool present = state == 1;
  if (before ? before->present == present && (!present || before->hash == itemHash(stored, typeTag)) : !takeAll)
    return true;
  // Another process changed the item since this one saw it: this process takes what is
  // stored now.
  refreshed = true;
  markSeen(index, present, stored, typeTag);
  if (present) {
    CPoolMap<int64_t, CAppDataItem>::Node* node = items.findOrInsert(index);
    if (node) {
      node->value.typeTag = typeTag;
      node->value.bytes = stored;
    }
  } else {
    items.erase(index);
  }
  return false;
}

bool CAppData::saveItem(const CString& name, const CByteArray& bytes, void* sender, uint32_t typeTag) {
  return storeItem(name, &bytes, nullptr, sender, typeTag);
}

bool CAppData::mergeItem(const CString& name, CAppDataMerger& merger, void* sender, uint32_t typeTag) {
  return storeItem(name, nullptr, &merger, sender, typeTag);
}

bool CAppData::writeChecked(int64_t index, const CString& name, const CByteArray* bytes, CAppDataMerger* merger,
                            uint32_t typeTag, CString& reason, bool& refused, CString& conflict) {
  // An entry an owner could not use, left while another program held the lock, is kept
  // aside now, while it still holds those bytes; what was stored since is not.
  if (const uint64_t* unusableHash = unusable.get(index)) {
    const uint64_t hash = *unusableHash;
    unusable.erase(index);
    CByteArray stored;
    CString ignored;
    if (readItemFile(primaryFolder + name, stored, typeTag, ignored) == 1 && itemHash(stored, typeTag) == hash) {
      items.erase(index);
      keepAside(index, name, CString("its contents are not what they should be"));
    }
  }
  bool refreshed = false;
  const bool unchanged = checkStored(index, name, typeTag, merger != nullptr, refreshed);
  if (flagsOf(index) & itemBlocked) return false;
  CByteArray merged;
  if (merger) {
    // The change goes onto the list as it is now: what another process stored, else
    // what this one last read or wrote.
    const CAppDataItem* cached = items.get(index);
    const CByteArray none{};
    if (!merger->mergeInto(cached && cached->typeTag == typeTag ? cached->bytes : none, merged, conflict)) {
      refused = true;
      return false;
    }
    bytes = &merged;
  } else if (!unchanged) {
    // The change waits for the user to make it again on what is stored now.
    refused = true;
    return false;
  }
  if (!writeItemFile(name, *bytes, typeTag, reason)) return false;
  markSeen(index, true, *bytes, typeTag);
  CPoolMap<int64_t, CAppDataItem>::Node* node = items.findOrInsert(index);
  if (node) {
    node->value.typeTag = typeTag;
    node->value.bytes = *bytes;
  }
  return true;
}

void CAppData::postSaveFailure(int64_t index, const CString& name, bool refused, const CString& conflict,
                               const CString& reason) {
  const CString folder = primaryFolder.isEmpty() ? CString("(none)") : primaryFolder;
  if (refused && !conflict.isEmpty()) {
    postNotice(CAppDataNotice::notSaved, name, folder,
               noticeText("@bvkstr_CAppData_saveItem_Conflict The change to the settings \"%1\" in \"%2\" was not "
                          "saved: %3. What is stored now is shown.",
                          {&name, &folder, &conflict}));
  } else if (refused) {
    postNotice(CAppDataNotice::notSaved, name, folder,
               noticeText("@bvkstr_CAppData_saveItem_Changed The settings \"%1\" in \"%2\" were changed by another "
                          "program since this one read them, so this change was not saved over theirs. What is "
                          "stored now is shown: make the change again to add it.",
                          {&name, &folder}));
  } else if (!(flagsOf(index) & itemBlocked)) {
    // Every failed save says so; that what was stored is kept only when something is.
    const CByteArray itemSys = (primaryFolder + name).toUtf8();
    struct stat entry;
    const bool stored = !primaryFolder.isEmpty() && itemSys.data &&
                        stat(reinterpret_cast<const char*>(itemSys.data), &entry) == 0 && S_ISREG(entry.st_mode);
    postNotice(CAppDataNotice::notSaved, name, folder,
               stored ? noticeText("@bvkstr_CAppData_saveItem_NotSaved The settings \"%1\" could not be saved in "
                                   "\"%2\" (%3). What was stored before is kept.",
                                   {&name, &folder, &reason})
                      : noticeText("@bvkstr_CAppData_saveItem_NotSavedNew The settings \"%1\" could not be saved in "
                                   "\"%2\" (%3).",
                                   {&name, &folder, &reason}));
  }
}

bool CAppData::storeItem(const CString& name, const CByteArray* bytes, CAppDataMerger* merger, void* sender,
                         uint32_t typeTag) {
  int64_t index = 0;
  bool ready = false;
  CString folder, reason;
  {
    std::lock_guard<std::recursive_mutex> guard(mutex);
    prepareOnce();
    index = itemIndex(name);
    // The user was told that this item is left as it is.
    if (flagsOf(index) & itemBlocked) return false;
    ready = readyToSave();
    folder = primaryFolder;
    if (!ready) reason = folderError;
  }
  // What is stored is read and written under the folder's lock: no other process (nor
  // thread of this one: each lock is a file of its own) writes between. The lock is
  // waited for without the mutex.
  bool written = false, refused = false;
  {
    CFolderLock lock(folder, ready);
    std::lock_guard<std::recursive_mutex> guard(mutex);
    CString conflict;
    if (ready) {
      if (lock.busy())
        reason = CString("another program kept the folder locked");
      else
        written = writeChecked(index, name, bytes, merger, typeTag, reason, refused, conflict);
    }
    if (!written) postSaveFailure(index, name, refused, conflict, reason);
  }
  if (!written && !refused) return false;
  // After a refused save the item's owners take what is stored now.
  CUpdateInfo info;
  info.payload = written ? sender : nullptr;
  info.key = index;
  notify(&info);
  return written;
}

int64_t CAppData::getListenKey(int64_t key) {
  const CString* name = reinterpret_cast<const CString*>(static_cast<intptr_t>(key));
  if (!name) return 0;
  std::lock_guard<std::recursive_mutex> guard(mutex);
  return itemIndex(*name);
}

// ---- the three stores -------------------------------------------------------------

CAppDataGlobal::CAppDataGlobal(const char* maker, const char* category)
    : CAppData(CString(maker) + "/", CString(), CString("AppDataGlobal_")) {}
CAppDataGlobal::~CAppDataGlobal() = default;

CAppDataGroup::CAppDataGroup(const char* maker, const char* category)
    : CAppData(CString(maker) + "/" + category + "/", CString(), CString("AppDataGroup_")) {}
CAppDataGroup::~CAppDataGroup() = default;

CAppDataLocal::CAppDataLocal(const char* maker, const char* category, const char* product)
    : CAppData(CString(maker) + "/" + category + "/" + product + "/", CString(product) + "/",
               CString("AppDataLocal_")) {}
CAppDataLocal::~CAppDataLocal() = default;

void initAppDataStores() {
  appDataGlobal = new CAppDataGlobal(makerName, categoryName);
  appDataGroup = new CAppDataGroup(makerName, categoryName);
  appDataLocal = new CAppDataLocal(makerName, categoryName, productName);
}

void releaseAppDataStores() {
  delete appDataLocal;
  appDataLocal = nullptr;
  delete appDataGroup;
  appDataGroup = nullptr;
  delete appDataGlobal;
  appDataGlobal = nullptr;
}

// ---- string items -----------------------------------------------------------------

void setAppDataString(CAppData* store, const CString& name, const CString& value, void* sender) {
  if (!store) return;
  CWriteSeqBuffer buffer;
  if (!quietly(buffer.writeString(value))) return;
  CByteArray bytes;
  buffer.moveTo(bytes);
  store->saveItem(name, bytes, sender, CAppData::tagString);
}

void getAppDataString(CString& out, CAppData* store, const CString& name, const CString& defaultValue) {
  CByteArray bytes;
  if (store) store->loadItem(name, bytes, CAppData::tagString, false);
  if (bytes.size <= 0) {
    out = defaultValue;
    return;
  }
  CMemoryReader reader(bytes.data, bytes.size);
  CString value;
  if (!quietly(reader.readString(value))) value = CString();
  out = static_cast<CString&&>(value);
}

}  // namespace bvk
