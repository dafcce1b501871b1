#include "UI/Presets/CPresetManagerBanks.h"

#include "Core/Streams/CFile.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/CWriteSeqBuffer.h"
#include "Core/System/CAppData.h"
#include "Core/System/CError.h"

namespace bvk {

namespace {

// Deletes the banks of an owned list, last first, and empties it.
void pmDeleteBanks(CArray<CAudioPresetBank*>& list) {
  for (int32_t i = list.count - 1; i >= 0; --i) delete list[i];
  list.clear();
}

// Every bank's stream form takes at least its name length and its preset count.
constexpr int64_t pmMinBankBytes = 8;

}  // namespace

CPresetManagerBanks::~CPresetManagerBanks() { destroyBanks(); }

void CPresetManagerBanks::destroyBanks() { pmDeleteBanks(banks); }

CAudioPreset* CPresetManagerBanks::getPreset(int32_t bankIndex, int32_t row) const {
  CAudioPresetBank* bank = getBank(bankIndex);
  return bank ? bank->getPreset(row) : nullptr;
}

CAppData* CPresetManagerBanks::getStore() const { return globalData ? appDataGlobal : appDataLocal; }

CError* CPresetManagerBanks::parseBanks(const CByteArray& bytes, CArray<CAudioPresetBank*>& out) {
  CMemoryReader reader(bytes.data, bytes.size);
  uint32_t count = 0;
  if (CError* err = reader.readUInt32(count)) return BVK_PASS(err);
  if (count > static_cast<uint32_t>((bytes.size - 4) / pmMinBankBytes))
    return BVK_ERR(nullptr, "@bvkstr_CPresetManager_loadSessionBanks_Count Invalid bank count %1.",
                   CString::fromInt64(count));
  for (uint32_t i = 0; i < count; ++i) {
    auto* bank = new CAudioPresetBank();
    CError* err = bank->load(reader);
    if (err || !out.append(bank)) {
      delete bank;
      pmDeleteBanks(out);
      if (err) return BVK_PASS(err);
      return BVK_ERR(nullptr, "@bvkstr_CPresetManager_loadSessionBanks_Memory Out of memory.");
    }
  }
  return nullptr;
}

CError* CPresetManagerBanks::loadSessionBanks(bool reload) {
  CAppData* store = getStore();
  if (storeName.isEmpty() || !store) return nullptr;
  CByteArray bytes;
  store->loadItem(storeName, bytes, CAppData::tagList, reload);
  if (bytes.size <= 0) return nullptr;
  CArray<CAudioPresetBank*> loaded;
  if (CError* err = parseBanks(bytes, loaded)) return BVK_NOTE(err, storeName);
  if (!banks.ensure(loaded.count)) {
    pmDeleteBanks(loaded);
    return BVK_ERR(nullptr, "@bvkstr_CPresetManager_loadSessionBanks_Memory Out of memory.");
  }
  pmDeleteBanks(banks);
  for (CAudioPresetBank* bank : loaded) banks.append(bank);
  loaded.clear();
  return nullptr;
}

CError* CPresetManagerBanks::serialize(CByteArray& out) const {
  CWriteSeqBuffer buffer;
  if (CError* err = buffer.writeUInt32(static_cast<uint32_t>(banks.count))) return BVK_PASS(err);
  for (const CAudioPresetBank* bank : banks)
    if (CError* err = bank->save(buffer)) return BVK_NOTE(err, bank->name);
  CByteArray bytes;
  buffer.moveTo(bytes);
  // What cannot be read back is not stored (a text longer than a reader takes).
  CArray<CAudioPresetBank*> check;
  if (CError* err = parseBanks(bytes, check)) return BVK_PASS(err);
  pmDeleteBanks(check);
  out = static_cast<CByteArray&&>(bytes);
  return nullptr;
}

CError* CPresetManagerBanks::checkReadable(const CAudioPresetBank& bank) {
  CWriteSeqBuffer buffer;
  if (CError* err = bank.save(buffer)) return BVK_PASS(err);
  CByteArray bytes;
  buffer.moveTo(bytes);
  CMemoryReader reader(bytes.data, bytes.size);
  CAudioPresetBank again;
  if (CError* err = again.load(reader)) return BVK_PASS(err);
  return nullptr;
}

CError* CPresetManagerBanks::checkReadable(const CAudioPreset& preset) {
  CWriteSeqBuffer buffer;
  if (CError* err = preset.save(buffer)) return BVK_PASS(err);
  CByteArray bytes;
  buffer.moveTo(bytes);
  CMemoryReader reader(bytes.data, bytes.size);
  CAudioPreset again;
  if (CError* err = again.load(reader)) return BVK_PASS(err);
  return nullptr;
}

CError* CPresetManagerBanks::writeBankFile(const CString& path, const CAudioPresetBank& bank) {
  if (CError* err = checkReadable(bank)) return BVK_PASS(err);
  if (CError* err = bank.saveFile(path)) return BVK_PASS(err);
  return nullptr;
}

CError* CPresetManagerBanks::writePresetFile(const CString& path, const CAudioPreset& preset) {
  if (CError* err = checkReadable(preset)) return BVK_PASS(err);
  if (CError* err = preset.saveFile(path)) return BVK_PASS(err);
  return nullptr;
}

CError* CPresetManagerBanks::saveSessionBanks(void* sender) {
  CAppData* store = getStore();
  if (storeName.isEmpty() || !store) return nullptr;
  CByteArray bytes;
  if (CError* err = serialize(bytes)) return BVK_NOTE(err, storeName);
  store->saveItem(storeName, bytes, sender, CAppData::tagList);
  return nullptr;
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

CError* CPresetManagerBanks::readBankFile(const CString& path, CAudioPresetBank& bank) const {
  CAudioPresetBank loaded;
  {
    CFileReader file;
    if (CError* err = file.open(path)) return BVK_PASS(err);
    if (CError* err = loaded.loadBlock(file)) return BVK_NOTE(err, path);
  }
  for (CAudioPreset* preset : loaded.presets)
    if (!checkPresetId(*preset))
      return BVK_ERR(nullptr, "@bvkstr_CPresetManager_onPerformBankLoad_PresetId Foreign preset '%1' in '%2'.",
                     preset->name, path);
  bank.name = loaded.name;
  CAudioPresetBank::copyPresets(bank.presets, loaded.presets);
  return nullptr;
}

CError* CPresetManagerBanks::readPresetFile(const CString& path, CAudioPreset& preset) const {
  CAudioPreset loaded;
  {
    CFileReader file;
    if (CError* err = file.open(path)) return BVK_PASS(err);
    if (CError* err = loaded.loadBlock(file)) return BVK_NOTE(err, path);
  }
  if (!checkPresetId(loaded))
    return BVK_ERR(nullptr, "@bvkstr_CPresetManager_onPerformPresetLoad_PresetId Foreign preset '%1' in '%2'.",
                   loaded.name, path);
  preset.assign(loaded);
  return nullptr;
}

int32_t CPresetManagerBanks::addBank(const CString& name, int32_t position) {
  auto* bank = new CAudioPresetBank();
  bank->name = name;
  if (position < 0 || position > banks.count) position = banks.count;
  if (!banks.insertAt(position, bank)) {
    delete bank;
    return -1;
  }
  return position;
}

int32_t CPresetManagerBanks::insertBankBelow(int32_t bankIndex, CAudioPresetBank* bank) {
  int32_t position = bankIndex >= 0 ? bankIndex : -1;
  if (position > banks.count - 1) position = banks.count - 1;
  if (!banks.insertAt(position + 1, bank)) {
    delete bank;
    return -1;
  }
  return position + 1;
}

int32_t CPresetManagerBanks::insertPresetBelow(int32_t bankIndex, int32_t targetRow, const CAudioPreset& preset) {
  CAudioPresetBank* bank = getBank(bankIndex);
  if (!bank || targetRow < -1 || targetRow >= bank->getCount()) return -1;
  auto* copy = new CAudioPreset();
  if (!copy) return -1;
  copy->assign(preset);
  if (!bank->presets.insertAt(targetRow + 1, copy)) {
    delete copy;
    return -1;
  }
  return targetRow + 1;
}

bool CPresetManagerBanks::removeBank(int32_t bankIndex) {
  CAudioPresetBank* bank = getBank(bankIndex);
  if (!bank) return false;
  banks.removeAt(bankIndex);
  delete bank;
  return true;
}

bool CPresetManagerBanks::removePreset(int32_t bankIndex, int32_t row) {
  CAudioPresetBank* bank = getBank(bankIndex);
  CAudioPreset* preset = bank ? bank->getPreset(row) : nullptr;
  if (!preset) return false;
  bank->presets.removeAt(row);
  delete preset;
  return true;
}

}  // namespace bvk
