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
// save.
//
// What the user stored is never lost by the store:
// - A save writes a temporary file beside the item and renames it over the item
//   (CFileReplacement), so a save that fails part-way leaves the previous item file as
//   it was. A failed save changes nothing in the cache either: later loads give what is
//   stored.
// - An item file that is a symbolic link is written through it: the file it leads to is
//   replaced (its temporary beside it), and the link stays. The replaced file keeps its
//   permission bits; a file without any write bit (0444) is read-only for the store: the
//   save fails and says so.
// - Several processes may share a folder (hosts that run each plug-in in a process of
//   its own). A save holds an advisory lock on the folder (flock on the file ".lock" in
//   it) while it reads what is stored and writes. The lock is waited for (here and below)
//   without the store's mutex held, so that other threads of the process go on reading
//   and writing items meanwhile. A list (tagList: user banks, user presets) that changed since this
//   process last read or wrote it is not written over: the save is refused (the user is
//   told), the cache takes what is stored and the item's listeners are told (sender
//   null), so that its owner shows what is stored and the user's change, made again,
//   adds to it. A list this process never read is written as before. An owner that knows
//   the list's entries saves with mergeItem instead: its merger folds the change into
//   what is stored now, under the lock, and only a change it cannot fold in (the same
//   entry changed on both sides) is refused, with the merger's words for the user.
//   Items of the other tags hold one value each: the last save wins.
// - An entry of the primary folder that cannot be read as the item (damaged or cut
//   short, of another tag, empty, a folder, a named pipe, a link that leads nowhere,
//   unreadable) is never overwritten: it is kept aside beside it as
//   "<name>.damaged-<year>-<month>-<day>" (with "-2", "-3"... when that name is taken)
//   and the item starts afresh, as if it had never been stored (a reload gives what
//   this process last read or wrote of it, which the next save stores again). One that
//   cannot be moved stays, and the store leaves that item alone for the rest of the
//   process. The entry is read again under the folder's lock before it is moved: a
//   process that met it while another was moving it reads what is there then (nothing,
//   or what the other stored since), tells nothing and saves the item as usual.
// - An owner that cannot use the bytes it read has the entry kept aside the same way
//   (setItemAside), only while the entry still holds those bytes (checked under the
//   folder's lock): what another process stored in its place meanwhile is never moved;
//   the owner reads that instead.
// - Nothing is moved without the folder's lock. When another program keeps it past the
//   wait (a stopped process, a slow disk), it may be storing the item right then: as a
//   save is refused then, the entry is left where it is and nothing is told (a line
//   goes to the log). The load gives what the other sources give, uncached, so that the
//   next load reads the entry again; an owner's setting aside drops the cached bytes
//   and is done by the item's next save, under the lock, while the entry still holds
//   them.
// - Each of these, and each save that fails, leaves a notice for the user
//   (CAppDataNotice), which the editor (or the render tool) takes and shows; the notice
//   is also logged. A notice equal to one still waiting is not added again. Operations
//   still report no error.
// - The notice of an entry kept aside is also written beside it, as
//   "<kept entry>.notice", so that one no editor showed in this process is shown by the
//   next process that takes the store's notices: the store's first load or save in a
//   process (and each editor that opens) posts every such notice whose entry is still
//   there. Taking the notice marks the file shown (renamed "<kept entry>.notice.shown");
//   a notice another process has marked meanwhile is not shown again.
// - A folder that could not be made is tried again at every save.
//
// Entries of the other folders are only read: one that cannot be read is passed over.
#pragma once
#include <atomic>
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

// What the store tells the user of, once.
struct CAppDataNotice {
  enum Kind : int32_t {
    setAside = 0,     // an item could not be read and was kept aside (path: where it is now)
    notSetAside = 1,  // an item could not be read nor moved (path: the item's file)
    notSaved = 2      // an item could not be written (path: the folder)
  };
  int32_t kind = setAside;
  CString itemName;
  CString path;
  CString text;  // the message for the user
  // The notice's file beside the entry kept aside (setAside), marked shown when taken;
  // empty for the others.
  CString noticeFile;
};

// What a process last saw of an item's file in the primary folder (by a read or a
// write): whether there was one, and a hash of its tag and bytes.
struct CAppDataSeen {
  bool present = false;
  uint64_t hash = 0;
};

// Folds an owner's change of a list item into the list as it is stored now
// (CAppData::mergeItem). Called under the folder's lock with the store's mutex held: it
// works in memory only and does not call the store.
class CAppDataMerger {
 public:
  virtual ~CAppDataMerger() = default;
  // current: the item as it is now (what another process stored since this one last
  // read or wrote it, else what this process last read or wrote; empty: none). Fills out
  // with the bytes to store and returns true; false when the change cannot be folded in,
  // conflict then says why, for the user (a sentence's middle, without a full stop).
  virtual bool mergeInto(const CByteArray& current, CByteArray& out, CString& conflict) = 0;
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
  // Writes and caches the item; after a successful write the item's listeners are
  // notified with the sender as payload. False when the item was not written (the
  // cache then keeps what is stored).
  bool saveItem(const CString& name, const CByteArray& bytes, void* sender, uint32_t typeTag);
  // Saves the item as the merger makes it from what is stored now (read under the
  // folder's lock); otherwise as saveItem. A change the merger cannot fold in is not
  // saved: the user is told why, the cache keeps what is stored and the listeners are
  // told (sender null).
  bool mergeItem(const CString& name, CAppDataMerger& merger, void* sender, uint32_t typeTag);
  // What setItemAside did.
  enum AsideResult : int32_t {
    asideNone = 0,     // nothing: the primary folder has no entry of the item
    asideDone = 1,     // the entry was kept aside (or, when it could not be moved, the item blocked)
    asideChanged = 2,  // the entry is not the one found: the owner reads the item again (reload)
    asideBusy = 3      // nothing: another program kept the folder locked; the entry is left as it
                       // is, the cached bytes go, and the item's next save keeps it aside
  };
  // For an owner that cannot use the item's bytes it read (found, under typeTag): the
  // item's entry in the primary folder is kept aside as one that cannot be read, the
  // cached bytes go, and the user is told. Only the entry that holds those very bytes is
  // moved, checked under the folder's lock: one that another process stored since (or
  // that cannot be read now) is left alone and asideChanged returned, with the cache
  // holding what is stored now; so is one that another process moved meanwhile, when
  // the bytes were read from it. Nothing is moved while another program keeps the
  // folder locked past the wait (asideBusy).
  [[nodiscard]] AsideResult setItemAside(const CString& name, const CByteArray& found, uint32_t typeTag);

  // The oldest notice not yet taken (of that item only, when a name is given); false
  // when there is none. A notice is taken once; the file of a notice kept on disk is
  // marked shown, and one that another process marked meanwhile is passed over.
  bool takeNotice(CAppDataNotice& out, const CString* itemName = nullptr);
  // Posts the notices kept on disk beside entries kept aside (by this process or
  // another) that are not shown yet nor waiting already; works out the folders first
  // when the store has not yet. The store's first load or save does it too; an editor
  // that opens does it again.
  void recallNotices();
  // The number of notices not yet taken (any thread, without waiting).
  int32_t pendingNotices() const { return noticeCount.load(std::memory_order_acquire); }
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
  // Per item index: itemBlocked (a damaged entry that could not be kept aside: never
  // written).
  enum : uint32_t { itemBlocked = 1 };
  CPoolMap<int64_t, uint32_t> itemFlags;
  // Per item index: what this process last saw of the item's file (no entry: never
  // read nor written).
  CPoolMap<int64_t, CAppDataSeen> seen;
  // Per item index: the hash of bytes an owner could not use whose entry was left while
  // another program kept the folder locked (setItemAside); the next save keeps the
  // entry aside while it still holds them.
  CPoolMap<int64_t, uint64_t> unusable;
  CPoolMap<int64_t, CAppDataNotice> notices;  // by posting order
  int64_t lastNotice = 0;
  std::atomic<int32_t> noticeCount{0};
  CString folderError;  // why the primary folder could not be made

 private:
  int64_t itemIndex(const CString& name);
  uint32_t& flagsOf(int64_t index);
  // The first load or save of the process: folders, then the notices kept on disk.
  void prepareOnce();
  void scanNotices();
  void markSeen(int64_t index, bool present, const CByteArray& bytes, uint32_t typeTag);
  // The folder state before a save (made when missing); false with folderError set
  // when there is no folder to write in.
  bool readyToSave();
  // Under the folder's lock: what is stored is read; a damaged entry is kept aside.
  // False (and the cache takes what is stored) when the item is a list that changed
  // since this process saw it.
  // With takeAll (a merge), a list this process never saw counts as changed too.
  bool checkStored(int64_t index, const CString& name, uint32_t typeTag, bool takeAll, bool& refreshed);
  // saveItem (bytes) and mergeItem (merger).
  bool storeItem(const CString& name, const CByteArray* bytes, CAppDataMerger* merger, void* sender,
                 uint32_t typeTag);
  // Under the folder's lock and the mutex: the check of what is stored and the write.
  // refused: a list changed elsewhere that was not written over; conflict: the merger's
  // words when it refused.
  bool writeChecked(int64_t index, const CString& name, const CByteArray* bytes, CAppDataMerger* merger,
                    uint32_t typeTag, CString& reason, bool& refused, CString& conflict);
  // The notice of a save that did not happen.
  void postSaveFailure(int64_t index, const CString& name, bool refused, const CString& conflict,
                       const CString& reason);
  // Reads the item from a file; 0 nothing there, 1 read, 2 there but unreadable (reason
  // set).
  int32_t readItemFile(const CString& path, CByteArray& out, uint32_t typeTag, CString& reason);
  // Reads the item's entry of the primary folder: 0 nothing there, 1 read, 2 there but
  // unreadable, now kept aside (or the item blocked), 3 there but unreadable and left as
  // it is (another program kept the folder locked past the wait). An entry that cannot
  // be read is read again under the folder's lock before it is kept aside: another
  // process that met it too may have kept it aside, or stored the item, since. held: the
  // caller's hold of the mutex, let go while the lock is waited for; null: the lock is
  // held already.
  int32_t readPrimary(int64_t index, const CString& name, CByteArray& out, uint32_t typeTag,
                      std::unique_lock<std::recursive_mutex>* held);
  // The entry of the primary folder that cannot be read: kept aside, or the item
  // blocked; the user is told either way. False (nothing done, nothing told) when the
  // entry is gone before it could be moved: another process moved it.
  bool keepAside(int64_t index, const CString& name, const CString& reason);
  bool writeItemFile(const CString& name, const CByteArray& bytes, uint32_t typeTag, CString& reason);
  void postNotice(int32_t kind, const CString& name, const CString& path, const CString& text,
                  const CString& noticeFile = CString());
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
