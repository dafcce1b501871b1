// The settings store.
#include "Core/System/CAppData.h"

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

// The system's words for an error number.
CString systemErrorText(int number) {
  if (number == 0) return CString("unknown error");
  char buffer[256];
  return CString::fromUtf8(strerror_r(number, buffer, sizeof buffer));
}

// A keyed message with its arguments, without the key.
CString noticeText(const char* keyedFormat, std::initializer_list<const CString*> args) {
  const CString format(keyedFormat);
  const int32_t blank = format.findChar(' ');
  CString out;
  CSystem::formatMessage(out, format, args.begin(), static_cast<int32_t>(args.size()), blank >= 0 ? blank + 1 : 0);
  return out;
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
    if (file.getSystemError() != 0)
      reason = systemErrorText(file.getSystemError());
    else if (!file.isOpen())
      reason = S_ISDIR(entry.st_mode) ? CString("it is a folder") : CString("it is not a file");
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

void CAppData::keepAside(int64_t index, const CString& name, const CString& reason) {
  const CString path = primaryFolder + name;
  CString failure;
  const CString kept = moveAside(path, failure);
  if (!kept.isEmpty()) {
    // The file's name apart from its folder: a message window wraps the text at blanks.
    const CString keptName = kept.substring(primaryFolder.length());
    postNotice(CAppDataNotice::setAside, name, kept,
               noticeText("@bvkstr_CAppData_loadItem_SetAside The stored settings \"%1\" could not be read (%2). "
                          "They were kept beside them as \"%3\" in \"%4\", and new settings were started in "
                          "their place.",
                          {&name, &reason, &keptName, &primaryFolder}));
    return;
  }
  flagsOf(index) |= itemBlocked;
  postNotice(CAppDataNotice::notSetAside, name, path,
             noticeText("@bvkstr_CAppData_loadItem_NotSetAside The stored settings \"%1\" could not be read (%2), "
                        "nor set aside (%3). They stay as they are, and changes to them are not saved.",
                        {&name, &reason, &failure}));
}

void CAppData::postNotice(int32_t kind, const CString& name, const CString& path, const CString& text) {
  CPoolMap<int64_t, CAppDataNotice>::Node* node = notices.findOrInsert(++lastNotice);
  if (!node) return;
  node->value.kind = kind;
  node->value.itemName = name;
  node->value.path = path;
  node->value.text = text;
  noticeCount.fetch_add(1, std::memory_order_release);
  const CByteArray line = (CString("Settings: ") + text).toUtf8();
  if (line.data) logText(reinterpret_cast<const char*>(line.data), true);
}

bool CAppData::takeNotice(CAppDataNotice& out, const CString* itemName) {
  std::lock_guard<std::recursive_mutex> guard(mutex);
  for (auto* node = notices.first(); node; node = CPoolMap<int64_t, CAppDataNotice>::next(node)) {
    if (itemName && CString::compareWhole(node->value.itemName, *itemName) != 0) continue;
    out = node->value;
    notices.remove(node);
    noticeCount.fetch_sub(1, std::memory_order_release);
    return true;
  }
  return false;
}

void CAppData::loadItem(const CString& name, CByteArray& out, uint32_t typeTag, bool reload) {
  std::lock_guard<std::recursive_mutex> guard(mutex);
  if (!prepared) {
    prepared = true;
    if (!prepareFolders()) {
      createTried = true;
      folderReady = false;
    }
  }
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
  if (!primaryFolder.isEmpty() && !(flagsOf(index) & itemBlocked)) {
    CString reason;
    const int32_t state = readItemFile(primaryFolder + name, out, typeTag, reason);
    found = state == 1;
    if (state == 2) keepAside(index, name, reason);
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
    CPoolMap<int64_t, CAppDataItem>::Node* node = items.findOrInsert(index);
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

bool CAppData::setItemAside(const CString& name) {
  std::lock_guard<std::recursive_mutex> guard(mutex);
  if (primaryFolder.isEmpty()) return false;
  const CByteArray sys = (primaryFolder + name).toUtf8();
  struct stat entry;
  if (!sys.data || lstat(reinterpret_cast<const char*>(sys.data), &entry) != 0) return false;
  const int64_t index = itemIndex(name);
  items.erase(index);
  keepAside(index, name, CString("its contents are not what they should be"));
  return true;
}

bool CAppData::writeItemFile(const CString& name, const CByteArray& bytes, uint32_t typeTag, CString& reason) {
  const CString target = primaryFolder + name;
  // Written beside the item and renamed over it: a save that fails part-way leaves
  // the previous item file whole.
  const CString temp = target + ".tmp" + CString::fromInt(static_cast<int32_t>(getpid()), 0, 10);
  CFileWriter file;
  bool ok = quietly(file.open(temp, false));
  if (ok) ok = quietly(file.writeCompressedData(bytes, typeTag));
  if (ok) ok = quietly(file.flush());
  const bool opened = file.isOpen();
  if (opened && !quietly(file.close())) ok = false;
  // A short write (a full disk, the file size limit) leaves no error number.
  if (!ok)
    reason = file.getSystemError() != 0 ? systemErrorText(file.getSystemError()) : CString("it could not be written whole");
  if (ok && !CSystem::renameFile(temp, target)) {
    reason = systemErrorText(errno);
    ok = false;
  }
  if (!ok && opened) CSystem::removeFile(temp);
  return ok;
}

bool CAppData::saveItem(const CString& name, const CByteArray& bytes, void* sender, uint32_t typeTag) {
  int64_t index = 0;
  bool written = false;
  {
    std::lock_guard<std::recursive_mutex> guard(mutex);
    if (!prepared || !createTried) {
      const bool found = prepared || prepareFolders();
      prepared = true;
      createTried = true;
      folderReady = found && CSystem::createFolder(primaryFolder);
      if (!folderReady) {
        const int number = errno;
        folderError = !found                ? CString("no settings folder was found")
                      : number == EEXIST ? CString("a file stands where a folder should be")
                                         : systemErrorText(number);
      }
    }
    index = itemIndex(name);
    uint32_t& flags = flagsOf(index);
    // The user was told that this item is left as it is.
    if (flags & itemBlocked) return false;
    CString reason = folderError;
    if (folderReady) {
      // An entry this process has not read yet is looked at first: one that cannot be
      // read is kept aside, not overwritten.
      if (!items.get(index)) {
        CByteArray scratch;
        if (readItemFile(primaryFolder + name, scratch, typeTag, reason) == 2) keepAside(index, name, reason);
      }
      if (!(flagsOf(index) & itemBlocked)) written = writeItemFile(name, bytes, typeTag, reason);
    }
    uint32_t& now = flagsOf(index);
    if (written) {
      now &= ~static_cast<uint32_t>(itemToldNotSaved);
      CPoolMap<int64_t, CAppDataItem>::Node* node = items.findOrInsert(index);
      if (node) {
        node->value.typeTag = typeTag;
        node->value.bytes = bytes;
      }
    } else if (!(now & (itemToldNotSaved | itemBlocked))) {
      now |= itemToldNotSaved;
      const CString folder = primaryFolder.isEmpty() ? CString("(none)") : primaryFolder;
      postNotice(CAppDataNotice::notSaved, name, folder,
                 noticeText("@bvkstr_CAppData_saveItem_NotSaved The settings \"%1\" could not be saved in \"%2\" (%3). "
                            "What was stored before is kept.",
                            {&name, &folder, &reason}));
    }
  }
  if (!written) return false;
  CUpdateInfo info;
  info.payload = sender;
  info.key = index;
  notify(&info);
  return true;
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
