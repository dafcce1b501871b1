// The user banks of a preset manager window and their files, apart from the window's
// views: the banks kept as one settings item (u32 bank count, then each bank in its
// stream form, then the banks' identities), the preset id check of loaded files, and
// reading and writing bank files ("cbf", one 'abnk' block) and preset files ("cpf", one
// 'aprs' block).
//
// Each user bank has an identity that stays through renames and moves: a 64-bit number
// stored after the banks ('bnid', u32 count, a u64 per bank), which readers of the banks
// alone pass over. An item without them (written before they were, or by such a reader)
// gives the banks their positions (1 and up): every process that reads that item gives
// the same. What follows the banks and their identities (a block a later version
// added) is passed over, as is a block of another tag in the identities' place; an
// identities block cut short or damaged, or less than a block's tag after the banks,
// makes the item damaged. A bank made here takes a new random one (its top bit set).
//
// Saving merges (CAppDataMerger): under the store's folder lock, the change made here
// since the banks were last read or stored (banks added, renamed, deleted, presets
// stored, renamed, deleted or sorted) goes onto what is stored now, bank by identity
// and within a bank preset by preset, so that what another process (or window) stored
// meanwhile stays. Only a change of an entry the other one changed too is refused: the
// same bank renamed to two names, a bank deleted on one side and changed on the other,
// the same presets of a bank changed on both sides (presets added at one place on both
// sides are all kept, the other's first). The banks then become the merged ones.
//
// Loading is all or nothing: the settings item and every file are read into
// temporaries first; on any error (also a refused preset id) the banks stay as they
// were and nothing is stored. Saving serialises everything first; a serialisation
// error stores nothing.
//
// Bank indexes are user bank positions (0 and up); -2 and -1 stand for the two fixed
// banks of the window ("Session Bank", "Factory ROM"). Main thread only.
#pragma once
#include <cstdint>
#include <memory>

#include "Audio/Params/CAudioPreset.h"
#include "Core/Memory/CArray.h"
#include "Core/System/CAppData.h"
#include "Core/Memory/COwnedArray.h"
#include "Core/Text/CString.h"

namespace bvk {

class CError;

// The user banks, owned by the list.
using CPresetBankList = COwnedArray<CAudioPresetBank>;

// Bank identities beside a bank list, index for index.
using CPresetBankIds = CArray<uint64_t>;

class CPresetManagerBanks : public CAppDataMerger {
 public:
  CString storeName;                // settings item; empty: no storage
  bool globalData = false;          // global settings scope instead of the local one
  CString registryPresetId;         // the tag of the registry's stored names
  CString presetIdCompat;           // a foreign tag accepted in its place

  CPresetManagerBanks() = default;
  ~CPresetManagerBanks() override = default;
  CPresetManagerBanks(const CPresetManagerBanks&) = delete;
  CPresetManagerBanks& operator=(const CPresetManagerBanks&) = delete;

  int32_t getCount() const { return banks.getCount(); }
  CAudioPresetBank* getBank(int32_t index) const {
    return index >= 0 && index < banks.getCount() ? banks[index] : nullptr;
  }
  // The user banks in order.
  CAudioPresetBank* const* begin() const { return banks.begin(); }
  CAudioPresetBank* const* end() const { return banks.end(); }
  // The preset of a user bank, or null when either index names none.
  CAudioPreset* getPreset(int32_t bankIndex, int32_t row) const;
  CAppData* getStore() const;
  // The identity of the user bank at the index (0: no such bank), and the index of the
  // bank of an identity (-1: none).
  uint64_t getBankId(int32_t index) const { return index >= 0 && index < ids.count ? ids[index] : 0; }
  int32_t findBank(uint64_t id) const;
  // The row of the bank's preset equal to the preset (name and values) nearest to the
  // row given, or -1.
  int32_t findPreset(int32_t bankIndex, const CAudioPreset& preset, int32_t near) const;

  // Reads the settings item (from its file again with reload, else the cached copy).
  // No data: the banks stay, and null is returned. A read error is returned and the
  // banks stay as they were; unreadable (when given) then holds the bytes that are no
  // banks.
  [[nodiscard]] CError* loadSessionBanks(bool reload, CByteArray* unreadable = nullptr);
  // Stores every bank as the settings item (sender: the store's listeners see it),
  // merged with what is stored now (above); stored tells whether the item now holds
  // them (also true without a store name, when there is nothing to store), and the banks
  // are then the merged ones. A bank that cannot be serialised stores nothing; its error
  // is returned.
  [[nodiscard]] CError* saveSessionBanks(void* sender, bool& stored);
  [[nodiscard]] CError* saveSessionBanks(void* sender) {
    bool stored = false;
    return saveSessionBanks(sender, stored);
  }
  // The banks become those the settings item holds (none when it holds nothing); an
  // error when its bytes are no banks (the banks are then none).
  [[nodiscard]] CError* loadStoredBanks();
  void clear() {
    banks.clear();
    ids.clear();
  }
  // The settings item's bytes of the banks; an error when a bank cannot be written or
  // what was written cannot be read back.
  [[nodiscard]] CError* serialize(CByteArray& out) const;
  [[nodiscard]] static CError* serialize(const CPresetBankList& list, const CPresetBankIds& listIds, CByteArray& out);
  // The settings item's bytes read into new banks that replace those of out (out
  // unchanged on an error), with their identities when ids is given.
  [[nodiscard]] static CError* parseBanks(const CByteArray& bytes, CPresetBankList& out,
                                          CPresetBankIds* ids = nullptr);
  // An error when the stream form of the bank or preset cannot be written or read back.
  [[nodiscard]] static CError* checkReadable(const CAudioPresetBank& bank);
  [[nodiscard]] static CError* checkReadable(const CAudioPreset& preset);
  // A bank file ('abnk' block) or preset file ('aprs' block), replaced only once the
  // whole file is written (a failed write leaves the file there before as it was; the
  // replaced file keeps its permission bits); nothing is written for content that could
  // not be read back, nor over a folder, a file that is not a regular file or one
  // without any write bit (read-only). On an error, reason (when given) says why, for
  // the user: "the file is read-only", the system's words ("No space left on device",
  // "Permission denied"), "it could not be written whole" (a short write).
  [[nodiscard]] static CError* writeBankFile(const CString& path, const CAudioPresetBank& bank,
                                             CString* reason = nullptr);
  [[nodiscard]] static CError* writePresetFile(const CString& path, const CAudioPreset& preset,
                                               CString* reason = nullptr);
  // Why the file at path could not be read as a file of the block tag (a bank or a
  // preset), for the user, after the read failed with that system error number (0:
  // none): "there is no such file", "it is a folder", "it is not a file" (a socket, a
  // pipe, a device, a link that leads nowhere), the system's words ("Permission
  // denied"), "it is a preset file, not a bank file", "it is not a bank file", "it is
  // too large", else "its data is damaged or incomplete".
  static CString readFailure(const CString& path, uint32_t tag, int32_t systemError);
  // The reason of a file refused for a preset of another plug-in.
  static CString foreignPreset(const CString& storedName);

  // The preset id check: a tag equal to presetIdCompat (when set) is accepted and the
  // preset renamed to the registry id; a tag equal to the registry id is accepted as it
  // is; anything else is refused (false, the preset unchanged).
  bool checkPresetId(CAudioPreset& preset) const;
  // Reads a bank file ("abnk" block through a file reader) into the bank and checks
  // every preset id; on any failure the bank is left as it was and an error returned.
  // reason (when given) says why, for the user (readFailure, foreignPreset).
  [[nodiscard]] CError* readBankFile(const CString& path, CAudioPresetBank& bank, CString* reason = nullptr) const;
  // The same for a preset file ("aprs" block).
  [[nodiscard]] CError* readPresetFile(const CString& path, CAudioPreset& preset, CString* reason = nullptr) const;

  // Adds a new empty bank named name: appended (position -1), else inserted at the
  // position. Returns its index.
  int32_t addBank(const CString& name, int32_t position);
  // Takes the bank over as the user bank below the bank index (the first user bank
  // while a fixed bank is selected); returns its index. On failure (-1: no bank given,
  // or no memory for it) the bank stays with the caller.
  int32_t insertBankBelow(int32_t bankIndex, std::unique_ptr<CAudioPresetBank>& bank);
  // Inserts a copy of the preset into the user bank below the target row (-1: at the
  // top); returns the new row, or -1 when the bank does not exist or the row is not
  // below the bank's preset count.
  int32_t insertPresetBelow(int32_t bankIndex, int32_t targetRow, const CAudioPreset& preset);
  bool removeBank(int32_t bankIndex);
  bool removePreset(int32_t bankIndex, int32_t row);

  // The merge of a save (CAppDataMerger).
  bool mergeInto(const CByteArray& current, CByteArray& out, CString& conflict) override;
  // The three-way merge of bank lists by identity (CPresetManagerMerge.cpp): base, the
  // list as this side last read or stored it; mine, this side's list now; theirs, the
  // list stored now. False with the user's words when the same entry changed on both
  // sides.
  static bool mergeLists(const CPresetBankList& base, const CPresetBankIds& baseIds, const CPresetBankList& mine,
                         const CPresetBankIds& mineIds, const CPresetBankList& theirs, const CPresetBankIds& theirIds,
                         CPresetBankList& out, CPresetBankIds& outIds, CString& conflict);

 private:
  CPresetBankList banks;
  CPresetBankIds ids;
  // The item's bytes as these banks last read or stored them (hasBase: they did).
  CByteArray base;
  bool hasBase = false;
  // During a save: the banks' bytes, and the merged banks with their bytes when the
  // merge changed them.
  const CByteArray* saving = nullptr;
  CPresetBankList merged;
  CPresetBankIds mergedIds;
  CByteArray mergedBytes;
  bool hasMerged = false;

  uint64_t newBankId() const;
  // The banks, their identities and the base become those of the item's bytes.
  [[nodiscard]] CError* takeStored(const CByteArray& bytes);
};

}  // namespace bvk
