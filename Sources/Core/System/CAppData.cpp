// The settings store.
#include "Core/System/CAppData.h"

#include <unistd.h>

#include "Core/Memory/CMemPool.h"
#include "Core/Startup/ProcessGlobals.h"
#include "Core/Streams/CFile.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/CWriteSeqBuffer.h"
#include "Core/System/CError.h"
#include "Core/System/CSystem.h"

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

  // The first source that opens: the folders in order, then the compiled-in default.
  CFileReader file;
  CResourceReader resource;
  CInputStream* source = nullptr;
  auto tryFile = [&](const CString& folder) {
    if (source) return;
    if (quietly(file.open(folder + name, false)))
      source = &file;
    else
      quietly(file.close());
  };
  tryFile(primaryFolder);
  if (!secondaryFolder.isEmpty()) tryFile(secondaryFolder);
  if (!productFolder.isEmpty()) tryFile(productFolder);
  if (!source && quietly(resource.open(resourcePrefix + name))) source = &resource;

  if (source && quietly(source->readCompressedData(out, typeTag))) {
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
  quietly(file.close());
}

bool CAppData::writeItemFile(const CString& name, const CByteArray& bytes, uint32_t typeTag) {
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
  if (ok) ok = CSystem::renameFile(temp, target);
  if (!ok && opened) CSystem::removeFile(temp);
  return ok;
}

void CAppData::saveItem(const CString& name, const CByteArray& bytes, void* sender, uint32_t typeTag) {
  int64_t index = 0;
  bool written = false;
  {
    std::lock_guard<std::recursive_mutex> guard(mutex);
    if (!prepared) {
      prepared = true;
      createTried = true;
      folderReady = prepareFolders() && CSystem::createFolder(primaryFolder);
    } else if (!createTried) {
      createTried = true;
      folderReady = CSystem::createFolder(primaryFolder);
    }
    if (!folderReady) return;
    index = itemIndex(name);
    CPoolMap<int64_t, CAppDataItem>::Node* node = items.findOrInsert(index);
    if (node) {
      node->value.typeTag = typeTag;
      node->value.bytes = bytes;
    }
    written = writeItemFile(name, bytes, typeTag);
  }
  if (!written) return;
  CUpdateInfo info;
  info.payload = sender;
  info.key = index;
  notify(&info);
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
