// The settings store: small named items kept on disk for the user across runs and
// across every plug-in instance of the process, in three scopes (global: all of the
// maker's products; group: the maker's plug-in category; local: this product).
//
// An item is a name, a type tag ("dstr", "adat", "alst", "aprs") and bytes the store
// does not look inside. Each item is one file in the store's folder holding one zlib
// compressed block whose id is the tag. Items are sought in the primary folder, the
// secondary folder, the product folder beside the bundle and last among the compiled-
// in defaults (resource "<prefix><name>"); every item read or written stays cached.
// Listeners of an item (setNotifier(store, &itemName)) are told after each successful
// save. No operation reports an error: failures give empty bytes or a dropped save.
//
// A save writes a temporary file beside the item and renames it over the item, so a
// save that fails part-way leaves the previous item file as it was.
#pragma once
#include <cstdint>
#include <mutex>

#include "Core/Memory/CArray.h"
#include "Core/Memory/CPoolMap.h"
#include "Core/Streams/CStream.h"
#include "Core/System/CUpdateNotifier.h"
#include "Core/Text/CString.h"

namespace bvk {

// One cached item: the tag of the last successful read or save, and a copy of its bytes.
struct CAppDataItem {
  uint32_t typeTag = 0;
  CByteArray bytes;
};

class CAppData : public CUpdateNotifier {
 public:
  static constexpr uint32_t tagString = streamId("dstr");
  static constexpr uint32_t tagData = streamId("adat");
  static constexpr uint32_t tagList = streamId("alst");
  static constexpr uint32_t tagPresets = streamId("aprs");

  CAppData(const CString& storePath, const CString& productFolderName, const CString& resourcePrefix);
  ~CAppData() override;

  static void* operator new(size_t size) noexcept;
  static void operator delete(void* block) noexcept;

  // The item's bytes, or empty. Cached bytes are returned without touching the disk
  // unless reload is set; bytes cached under another tag give empty.
  void loadItem(const CString& name, CByteArray& out, uint32_t typeTag, bool reload);
  // Caches and writes the item; after a successful write the item's listeners are
  // notified with the sender as payload.
  void saveItem(const CString& name, const CByteArray& bytes, void* sender, uint32_t typeTag);
  // key points to an item name: its index, reserved for the life of the process.
  int64_t getListenKey(int64_t key) override;

  // Works out the folders (once per store, at the first load or save); true when a
  // primary folder was found.
  bool prepareFolders();

  CString storePath;          // relative, ending in '/'
  CString productFolderName;  // product + "/" in the local store, else empty
  CString resourcePrefix;     // "AppDataGlobal_", "AppDataGroup_" or "AppDataLocal_"
  CString primaryFolder;      // written and sought first
  CString secondaryFolder;    // sought second (only beside a settings folder next to the bundle)
  CString productFolder;      // sought third (local store, beside the bundle)
  bool prepared = false;
  bool createTried = false;
  bool folderReady = false;
  std::recursive_mutex mutex;
  int64_t lastItemIndex = 0;
  CPoolStringMap<int64_t> itemIndexes;
  CPoolMap<int64_t, CAppDataItem> items;

 private:
  int64_t itemIndex(const CString& name);
  bool writeItemFile(const CString& name, const CByteArray& bytes, uint32_t typeTag);
};

class CAppDataGlobal : public CAppData {
 public:
  CAppDataGlobal(const char* maker, const char* category);
  ~CAppDataGlobal() override;
};

class CAppDataGroup : public CAppData {
 public:
  CAppDataGroup(const char* maker, const char* category);
  ~CAppDataGroup() override;
};

class CAppDataLocal : public CAppData {
 public:
  CAppDataLocal(const char* maker, const char* category, const char* product);
  ~CAppDataLocal() override;
};

// The three stores, built by the load-time set-up (null outside it).
extern CAppData* appDataGlobal;
extern CAppData* appDataGroup;
extern CAppData* appDataLocal;

// Builds and destroys the three stores (load-time set-up and teardown).
void initAppDataStores();
void releaseAppDataStores();

// Listener base for store items; the owner is called from onUpdate.
template <class Owner>
class CAppDataListener : public COwnedUpdateListener<Owner> {
 public:
  explicit CAppDataListener(Owner* owner = nullptr) : COwnedUpdateListener<Owner>(owner) {}
  // Files the listener under a store item.
  void listen(CAppData* store, const CString* itemName) {
    this->setNotifier(store, static_cast<int64_t>(reinterpret_cast<intptr_t>(itemName)));
  }
};

// A "dstr" item: one length-prefixed string. Nothing is saved when the string cannot
// be written.
void setAppDataString(CAppData* store, const CString& name, const CString& value, void* sender);
// The stored string; the default when the store has no bytes for the item; empty when
// the bytes cannot be read as a string.
void getAppDataString(CString& out, CAppData* store, const CString& name, const CString& defaultValue);

}  // namespace bvk
