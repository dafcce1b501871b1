#include "UI/Presets/CPresetManagerBanks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "Core/Streams/CFile.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/CWriteSeqBuffer.h"
#include "Core/System/CAppData.h"
#include "Core/System/CError.h"
#include "Core/System/CFileReplacement.h"

namespace bvk {

namespace {

// Every bank's stream form takes at least its name length and its preset count.
constexpr int64_t pmMinBankBytes = 8;

// An error when the stream form of the item (a bank or a preset) cannot be written, or
// what was written cannot be read back into a fresh item of its kind.
template <class Item>
[[nodiscard]] CError* pmCheckReadable(const Item& item) {
  CWriteSeqBuffer buffer;
  if (CError* err = item.save(buffer)) return BVK_PASS(err);
  CByteArray bytes;
  buffer.moveTo(bytes);
  CMemoryReader reader(bytes.data, bytes.size);
  Item again;
  if (CError* err = again.load(reader)) return BVK_PASS(err);
  return nullptr;
}

// The tag of the banks' identities after the banks in the settings item.
constexpr uint32_t pmBankIdsTag = streamId("bnid");

// The identities after count banks: those stored (one per bank, none 0 nor given
// twice), else, when no identities block follows the banks (an item of the earlier
// form, or a block of another tag there), the banks' positions (1 and up). What follows
// the identities block (a later version's) is passed over, as earlier readers passed
// over what followed the banks. False when the identities block is cut short or
// damaged, when what follows the banks is too short to be a block, or without memory.
bool pmReadBankIds(CMemoryReader& reader, uint32_t count, CPresetBankIds& ids) {
  ids.clear();
  if (!ids.ensure(static_cast<int32_t>(count))) return false;
  auto read = [](CError* err) {
    const bool ok = !err;
    CError::destroy(err);
    return ok;
  };
  uint64_t left = 0;
  uint32_t tag = 0;
  if (!reader.getRemaining(left) || (left > 0 && (left < 4 || !read(reader.readUInt32(tag))))) return false;
  if (tag != pmBankIdsTag) {
    for (uint32_t i = 0; i < count; ++i) ids.append(static_cast<uint64_t>(i) + 1);
    return true;
  }
  uint32_t stored = 0;
  bool whole = left >= 8 + 8 * static_cast<uint64_t>(count) && read(reader.readUInt32(stored)) && stored == count;
  for (uint32_t i = 0; whole && i < count; ++i) {
    uint64_t id = 0;
    whole = read(reader.readUInt64(id)) && id != 0 && ids.indexOf(id) < 0;
    if (whole) ids.append(id);
  }
  return whole;
}

[[nodiscard]] CError* pmWriteBankIds(COutputStream& out, const CPresetBankIds& ids) {
  if (CError* err = out.writeUInt32(pmBankIdsTag)) return BVK_PASS(err);
  if (CError* err = out.writeUInt32(static_cast<uint32_t>(ids.count))) return BVK_PASS(err);
  for (uint64_t id : ids)
    if (CError* err = out.writeUInt64(id)) return BVK_PASS(err);
  return nullptr;
}

const char* pmKindName(uint32_t tag) { return tag == CAudioPresetBank::blockId ? "bank" : "preset"; }

// The file's system path; false when it has none.
bool pmSysPath(const CString& path, CByteArray& out) {
  out = path.toUtf8();
  return out.data && out.size > 1;
}

// The block written whole beside the file at path and renamed over it
// (CFileReplacement); false with the reason when it was not.
bool pmWriteBlockFile(const CString& path, const CWriteSeqBuffer& block, CString& reason) {
  CFileReplacement file;
  if (file.open(path) && file.commitAfter(block.writeTo(file))) return true;
  reason = file.reason();
  return false;
}

}  // namespace

CString CPresetManagerBanks::readFailure(const CString& path, uint32_t tag, int32_t systemError) {
  CByteArray sys;
  if (!pmSysPath(path, sys)) return CString("the file has no name");
  const char* name = reinterpret_cast<const char*>(sys.data);
  struct stat entry;
  if (lstat(name, &entry) != 0) return errno == ENOENT ? CString("there is no such file") : systemErrorText(errno);
  // Sockets, pipes, devices and links that lead nowhere alike.
  if (stat(name, &entry) != 0) return CString("it is not a file");
  if (S_ISDIR(entry.st_mode)) return CString("it is a folder");
  if (!S_ISREG(entry.st_mode)) return CString("it is not a file");
  if (systemError != 0) return systemErrorText(systemError);
  const int fd = ::open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return systemErrorText(errno);
  uint8_t head[12] = {};
  const ssize_t got = ::read(fd, head, sizeof head);
  ::close(fd);
  const CString kind(pmKindName(tag));
  if (got < 4) return CString("it is not a ") + kind + " file";
  uint32_t found = 0;
  std::memcpy(&found, head, 4);
  const uint32_t other = tag == CAudioPresetBank::blockId ? CAudioPreset::blockId : CAudioPresetBank::blockId;
  if (found == other) return CString("it is a ") + pmKindName(other) + " file, not a " + kind + " file";
  if (found != tag) return CString("it is not a ") + kind + " file";
  // The content's length is 32 bits: a file past that, or a content past what a read
  // takes, cannot be one.
  uint32_t length = 0;
  if (got >= 8) std::memcpy(&length, head + 4, 4);
  if (static_cast<uint64_t>(entry.st_size) > 0xFFFFFFFFull + 12u || length > 0x7FFFFFFFu)
    return CString("it is too large");
  return CString("its data is damaged or incomplete");
}

// ---- the user banks ------------------------------------------------------------------

CAudioPreset* CPresetManagerBanks::getPreset(int32_t bankIndex, int32_t row) const {
  CAudioPresetBank* bank = getBank(bankIndex);
  return bank ? bank->getPreset(row) : nullptr;
}

CAppData* CPresetManagerBanks::getStore() const { return globalData ? appDataGlobal : appDataLocal; }

CError* CPresetManagerBanks::parseBanks(const CByteArray& bytes, CPresetBankList& out, CPresetBankIds* ids) {
  CMemoryReader reader(bytes.data, bytes.size);
  uint32_t count = 0;
  if (CError* err = reader.readUInt32(count)) return BVK_PASS(err);
  if (count > static_cast<uint32_t>((bytes.size - 4) / pmMinBankBytes))
    return BVK_ERR(nullptr, "@bvkstr_CPresetManager_loadSessionBanks_Count Invalid bank count %1.",
                   CString::fromInt64(count));
  CPresetBankList parsed;
  for (uint32_t i = 0; i < count; ++i) {
    std::unique_ptr<CAudioPresetBank> bank(new CAudioPresetBank());
    if (CError* err = bank->load(reader)) return BVK_PASS(err);
    if (!parsed.append(bank))
      return BVK_ERR(nullptr, "@bvkstr_CPresetManager_loadSessionBanks_Memory Out of memory.");
  }
  CPresetBankIds read;
  if (!pmReadBankIds(reader, count, ids ? *ids : read))
    return BVK_ERR(nullptr, "@bvkstr_CPresetManager_loadSessionBanks_Ids The identities of the banks are damaged.");
  if (!out.replaceWith(parsed))
    return BVK_ERR(nullptr, "@bvkstr_CPresetManager_loadSessionBanks_Memory Out of memory.");
  return nullptr;
}

CError* CPresetManagerBanks::takeStored(const CByteArray& bytes) {
  CPresetBankList loaded;
  CPresetBankIds loadedIds;
  if (bytes.size > 0)
    if (CError* err = parseBanks(bytes, loaded, &loadedIds)) return BVK_PASS(err);
  if (!ids.ensure(loadedIds.count) || !banks.replaceWith(loaded))
    return BVK_ERR(nullptr, "@bvkstr_CPresetManager_loadSessionBanks_Memory Out of memory.");
  ids.clear();
  for (uint64_t id : loadedIds) ids.append(id);
  base = bytes;
  hasBase = true;
  return nullptr;
}

CError* CPresetManagerBanks::loadSessionBanks(bool reload, CByteArray* unreadable) {
  CAppData* store = getStore();
  if (storeName.isEmpty() || !store) return nullptr;
  CByteArray bytes;
  store->loadItem(storeName, bytes, CAppData::tagList, reload);
  if (bytes.size <= 0) {
    // The banks stay; a save merges them with an empty list.
    base.reset();
    hasBase = true;
    return nullptr;
  }
  if (CError* err = takeStored(bytes)) {
    if (unreadable) *unreadable = static_cast<CByteArray&&>(bytes);
    return BVK_NOTE(err, storeName);
  }
  return nullptr;
}

CError* CPresetManagerBanks::serialize(CByteArray& out) const { return serialize(banks, ids, out); }

CError* CPresetManagerBanks::serialize(const CPresetBankList& list, const CPresetBankIds& listIds, CByteArray& out) {
  CWriteSeqBuffer buffer;
  if (CError* err = buffer.writeUInt32(static_cast<uint32_t>(list.getCount()))) return BVK_PASS(err);
  for (const CAudioPresetBank* bank : list)
    if (CError* err = bank->save(buffer)) return BVK_NOTE(err, bank->name);
  if (CError* err = pmWriteBankIds(buffer, listIds)) return BVK_PASS(err);
  CByteArray bytes;
  buffer.moveTo(bytes);
  // What cannot be read back is not stored (a text longer than a reader takes).
  CPresetBankList check;
  if (CError* err = parseBanks(bytes, check)) return BVK_PASS(err);
  out = static_cast<CByteArray&&>(bytes);
  return nullptr;
}

CError* CPresetManagerBanks::checkReadable(const CAudioPresetBank& bank) { return pmCheckReadable(bank); }

CError* CPresetManagerBanks::checkReadable(const CAudioPreset& preset) { return pmCheckReadable(preset); }

CError* CPresetManagerBanks::writeBankFile(const CString& path, const CAudioPresetBank& bank, CString* reason) {
  CString why;
  CError* err = checkReadable(bank);
  CWriteSeqBuffer block;
  if (!err) err = bank.saveBlock(block);
  if (err) why = CString("the bank could not be put in a file");
  if (!err && !pmWriteBlockFile(path, block, why))
    err = BVK_ERR(nullptr, "@bvkstr_CPresetManager_writeBankFile_Failed Unable to write the file '%1' (%2).", path, why);
  if (err && reason) *reason = why;
  return err;
}

CError* CPresetManagerBanks::writePresetFile(const CString& path, const CAudioPreset& preset, CString* reason) {
  CString why;
  CError* err = checkReadable(preset);
  CWriteSeqBuffer block;
  if (!err) err = preset.saveBlock(block);
  if (err) why = CString("the preset could not be put in a file");
  if (!err && !pmWriteBlockFile(path, block, why))
    err = BVK_ERR(nullptr, "@bvkstr_CPresetManager_writePresetFile_Failed Unable to write the file '%1' (%2).", path,
                  why);
  if (err && reason) *reason = why;
  return err;
}

CError* CPresetManagerBanks::saveSessionBanks(void* sender, bool& stored) {
  stored = true;
  CAppData* store = getStore();
  if (storeName.isEmpty() || !store) return nullptr;
  stored = false;
  CByteArray bytes;
  if (CError* err = serialize(bytes)) return BVK_NOTE(err, storeName);
  saving = &bytes;
  hasMerged = false;
  stored = store->mergeItem(storeName, *this, sender, CAppData::tagList);
  saving = nullptr;
  if (stored && hasMerged && ids.ensure(mergedIds.count) && banks.replaceWith(merged)) {
    ids.clear();
    for (uint64_t id : mergedIds) ids.append(id);
    bytes = mergedBytes;
  }
  merged.clear();
  mergedIds.clear();
  mergedBytes.reset();
  if (stored) {
    base = bytes;
    hasBase = true;
  }
  return nullptr;
}

CError* CPresetManagerBanks::loadStoredBanks() {
  CAppData* store = getStore();
  clear();
  if (storeName.isEmpty() || !store) return nullptr;
  CByteArray bytes;
  store->loadItem(storeName, bytes, CAppData::tagList, false);
  if (CError* err = takeStored(bytes)) {
    clear();
    return BVK_NOTE(err, storeName);
  }
  return nullptr;
}

CString CPresetManagerBanks::foreignPreset(const CString& storedName) {
  CString tag, display;
  splitPresetName(storedName, tag, display);
  return CString("the preset \"") + display + "\" in it belongs to another plug-in";
}

bool CPresetManagerBanks::checkPresetId(CAudioPreset& preset) const {
  CString tag, display;
  splitPresetName(preset.name, tag, display);
  if (!presetIdCompat.isEmpty() && CString::compareWhole(tag, presetIdCompat) == 0) {
    CString name(registryPresetId);
    name += ":";
    name += display;
    preset.name = name;
    return true;
  }
  return CString::compareWhole(tag, registryPresetId) == 0;
}

CError* CPresetManagerBanks::readBankFile(const CString& path, CAudioPresetBank& bank, CString* reason) const {
  CAudioPresetBank loaded;
  {
    CFileReader file;
    CError* err = file.open(path);
    if (!err) err = loaded.loadBlock(file);
    if (err) {
      if (reason) *reason = readFailure(path, CAudioPresetBank::blockId, file.getSystemError());
      return BVK_NOTE(err, path);
    }
  }
  for (CAudioPreset* preset : loaded.presets)
    if (!checkPresetId(*preset)) {
      if (reason) *reason = foreignPreset(preset->name);
      return BVK_ERR(nullptr, "@bvkstr_CPresetManager_onPerformBankLoad_PresetId Foreign preset '%1' in '%2'.",
                     preset->name, path);
    }
  bank.name = loaded.name;
  CAudioPresetBank::copyPresets(bank.presets, loaded.presets);
  return nullptr;
}

CError* CPresetManagerBanks::readPresetFile(const CString& path, CAudioPreset& preset, CString* reason) const {
  CAudioPreset loaded;
  {
    CFileReader file;
    CError* err = file.open(path);
    if (!err) err = loaded.loadBlock(file);
    if (err) {
      if (reason) *reason = readFailure(path, CAudioPreset::blockId, file.getSystemError());
      return BVK_NOTE(err, path);
    }
  }
  if (!checkPresetId(loaded)) {
    if (reason) *reason = foreignPreset(loaded.name);
    return BVK_ERR(nullptr, "@bvkstr_CPresetManager_onPerformPresetLoad_PresetId Foreign preset '%1' in '%2'.",
                   loaded.name, path);
  }
  preset.assign(loaded);
  return nullptr;
}

int32_t CPresetManagerBanks::addBank(const CString& name, int32_t position) {
  std::unique_ptr<CAudioPresetBank> bank(new CAudioPresetBank());
  bank->name = name;
  if (position < 0 || position > banks.getCount()) position = banks.getCount();
  if (!ids.ensure(ids.count + 1) || !banks.insertAt(position, bank)) return -1;
  ids.insertAt(position, newBankId());
  return position;
}

int32_t CPresetManagerBanks::insertBankBelow(int32_t bankIndex, std::unique_ptr<CAudioPresetBank>& bank) {
  if (!bank) return -1;
  int32_t position = bankIndex >= 0 ? bankIndex : -1;
  if (position > banks.getCount() - 1) position = banks.getCount() - 1;
  if (!ids.ensure(ids.count + 1) || !banks.insertAt(position + 1, bank)) return -1;
  ids.insertAt(position + 1, newBankId());
  return position + 1;
}

int32_t CPresetManagerBanks::findBank(uint64_t id) const {
  for (int32_t i = 0; id != 0 && i < ids.count; ++i)
    if (ids[i] == id) return i;
  return -1;
}

int32_t CPresetManagerBanks::insertPresetBelow(int32_t bankIndex, int32_t targetRow, const CAudioPreset& preset) {
  CAudioPresetBank* bank = getBank(bankIndex);
  if (!bank || targetRow < -1 || targetRow >= bank->getCount()) return -1;
  std::unique_ptr<CAudioPreset> copy(new CAudioPreset());
  copy->assign(preset);
  if (!bank->presets.insertAt(targetRow + 1, copy)) return -1;
  return targetRow + 1;
}

bool CPresetManagerBanks::removeBank(int32_t bankIndex) {
  if (!getBank(bankIndex)) return false;
  banks.removeAt(bankIndex);
  ids.removeAt(bankIndex);
  return true;
}

bool CPresetManagerBanks::removePreset(int32_t bankIndex, int32_t row) {
  CAudioPresetBank* bank = getBank(bankIndex);
  if (!bank || !bank->getPreset(row)) return false;
  bank->presets.removeAt(row);
  return true;
}

}  // namespace bvk
