// The preset manager window ("ui:preset-manager"): a draggable window frame with a
// bank list and a preset list side by side and two rows of buttons. The bank list
// starts with the two fixed banks, "Session Bank" (the programs the host sees) and
// "Factory ROM" (the registry's read-only factory presets), followed by the user banks;
// the preset list shows the presets of the selected bank.
//
// The user banks live in the settings store (one item named by "store-name", local
// scope or global with "is-global-data"), shared by every instance of the process: each
// change is stored at once, and every window attached to the item reloads its lists
// ("shared-banks-update", posted through the event bridge). The presets of the two
// fixed banks stay on the audio side; the window names, activates, renames and
// requests them through the interface client.
//
// Bank indexes: the selected bank row minus 2 (-2 Session Bank, -1 Factory ROM, 0 and
// up the user banks); without a bank list, user bank 0.
//
// A registry without factory presets of its own (the routing presets) names a settings
// item in "factory-store-name" (same scope as the user banks): the "Factory ROM" row then
// shows the presets of that item's first bank, read-only, and activating, saving or
// making one the default takes that copy.
//
// A change goes onto what another process (or window) stored meanwhile, bank by
// identity (CPresetManagerBanks); a change the store cannot write, or one of an entry
// the other changed too, is taken back, so that the window shows what is stored, and
// the window tells the user why (CSettingsNotices); stored banks that cannot be read are
// kept aside by the store and the window starts without them.
//
// Files (CPresetManagerFiles.cpp): banks and presets are saved to and loaded from bank
// files ("cbf") and preset files ("cpf") chosen in the file dialog. Loads are all or
// nothing; failures run the view commands "error-bank-load", "error-bank-save",
// "error-preset-load", "error-preset-save" and "error-preset-type".
//
// Main thread only.
#pragma once
#include <cstdint>

#include "Audio/Link/CParamInterfaceClient.h"
#include "Core/Memory/CPoolMap.h"
#include "Core/Objects/CTarget.h"
#include "Core/System/CAppData.h"
#include "UI/Controls/CWinDrag.h"
#include "UI/Presets/CPresetManagerBanks.h"

namespace bvk {

class CAudioInterfaceClient;
class CParamGroupSelector;
class CTextView;
class CValueList;

// One asynchronous request to the audio side.
struct CPresetManagerRequest {
  bool saveToPresetFile = false;
  bool saveToBankFile = false;
  bool storeIntoBank = false;
  bool insert = false;
  bool replace = false;
  bool setAsDefault = false;
  CString filePath;
  int32_t bankIndex = 0;
  uint64_t bankId = 0;  // the user bank's identity (0: the bank index names it)
};

class CPresetManager : public CWinDrag, public CParamInterfaceRegistryListener {
 public:
  // Button slots.
  enum Button : int32_t {
    bankAdd = 0,
    bankDelete,
    bankLoad,
    bankSave,
    presetAdd,
    presetDelete,
    presetReplace,
    presetLoad,
    presetSave,
    presetActivate,
    presetSetDefault,
    buttonCount
  };

  // The settings item changed (any thread): posts "shared-banks-update".
  void onBanksItemChanged();
  using CListListener =
      COwnerUpdateListener<CPresetManager, &CPresetManager::onBanksItemChanged, CAppDataListener<CPresetManager>>;

  CTextView* bankList = nullptr;
  CTextView* presetList = nullptr;
  CView* buttons[buttonCount] = {};
  uint32_t listenerId = 0xFFFFFFFFu;                // none until registered
  CStringArray factoryNames;
  CPresetManagerBanks banks;
  CPresetManagerBanks factoryStore;  // "factory-store-name"; its first bank is the Factory ROM
  CPoolIntMap<CPresetManagerRequest> requests;

  CPresetManager() = default;
  ~CPresetManager() override;

  [[nodiscard]] CError* init() override;
  [[nodiscard]] CError* initChilds() override;
  [[nodiscard]] CError* release() override;

  // ---- registry listener ------------------------------------------------------------
  void onRegistryListen() override;
  void onRegistryUpdate(bool isFactoryList, const CString& registryId, const CStringArray& names,
                        int32_t currentIndex) override;
  [[nodiscard]] CError* onPresetData(uint32_t requestId, CAudioPreset& preset) override;
  [[nodiscard]] CError* onBankData(uint32_t requestId, CAudioPresetBank& bank) override;

  // ---- events ---------------------------------------------------------------------
  [[nodiscard]] virtual CError* onBankAdd(CAttrMap& params);
  [[nodiscard]] virtual CError* onBankCanRename();
  [[nodiscard]] virtual CError* onBankDelete();
  [[nodiscard]] virtual CError* onBankLoad();
  [[nodiscard]] virtual CError* onBankRename();
  [[nodiscard]] virtual CError* onBankSave();
  [[nodiscard]] virtual CError* onBankSort();
  [[nodiscard]] virtual CError* onPerformBankLoad(CAttrMap& params);
  [[nodiscard]] virtual CError* onPerformBankSave(CAttrMap& params);
  [[nodiscard]] virtual CError* onPerformPresetLoad(CAttrMap& params);
  [[nodiscard]] virtual CError* onPerformPresetSave(CAttrMap& params);
  [[nodiscard]] virtual CError* onPresetActivate();
  // Keys while no view of the window holds them: the preset list's keys step through
  // it, Return loads the selected preset.
  [[nodiscard]] CError* onKeyPress(CAttrMap& params) override;
  [[nodiscard]] virtual CError* onPresetAdd(CAttrMap& params);
  [[nodiscard]] virtual CError* onPresetCanRename();
  [[nodiscard]] virtual CError* onPresetDelete();
  [[nodiscard]] virtual CError* onPresetLoad();
  [[nodiscard]] virtual CError* onPresetRename(CAttrMap& params);
  [[nodiscard]] virtual CError* onPresetReplace();
  [[nodiscard]] virtual CError* onPresetSave();
  [[nodiscard]] virtual CError* onPresetSetDefault();
  [[nodiscard]] virtual CError* onPresetUpdate();
  [[nodiscard]] virtual CError* onSharedBanksUpdate();

  // ---- operations -------------------------------------------------------------------
  bool isRegistered() const { return listenerId != 0xFFFFFFFFu; }
  // The Factory ROM is the stored list of "factory-store-name" rather than the registry's.
  bool hasFactoryStore() const { return !factoryStore.storeName.isEmpty(); }
  // The stored factory list's preset at the row (null: no such list or row).
  CAudioPreset* storedFactoryPreset(int32_t row) const { return factoryStore.getPreset(0, row); }
  CAudioInterfaceClient* client();
  // The selected bank row (-1 without a bank list) and the bank index.
  int32_t getBankRow() const;
  int32_t getBankIndex() const;
  // The preset list's selected row (-1 when none).
  int32_t getPresetRow() const;
  // True when the preset list shows real rows and one is selected.
  bool isPresetSelected() const;
  int32_t getChannelGroup();
  // Reads the user banks from the store; stored bytes that are no banks are set aside
  // by the store (the window then has no user banks) and the error is returned.
  [[nodiscard]] CError* loadSessionBanks(bool reload);
  // Stores the user banks, merged with what another process or window stored
  // meanwhile; true when they were written. Otherwise (an error is logged, or the change
  // clashed with the other's) the window takes the stored banks back and shows why the
  // store did not write. The user bank last shown selected stays selected where the
  // banks move.
  bool saveSessionBanks();
  // The lists show the banks, the bank of that identity selected where it now stands.
  [[nodiscard]] CError* showBanksKeeping(uint64_t selectedId);
  // The identity of the user bank the lists last showed selected (0: none).
  uint64_t shownBankId = 0;
  // Shows the store's notices of the window's items (the user banks and the default
  // preset) from the window.
  void showStoreNotices();
  // Stores the serialised preset as the item "default-preset" ("aprs").
  void storeDefaultPreset(const CByteArray& bytes);
  // Records a request under the next id and returns the id.
  uint32_t addRequest(const CPresetManagerRequest& request);
  // The rows of a bank's presets: their display names, those whose routing this plug-in
  // cannot take marked not available (with the routing check).
  void addPresetRows(CStringArray& rows, const CAudioPresetBank& bank) const;
  // Runs a view command of the window (failure messages); its error is returned. A
  // message given takes the place of the window's own text ("title-message"), with the
  // Copy button.
  [[nodiscard]] CError* runErrorCommand(const char* name, const CString& message = CString());
  // The texts of a failed load and save of a file: the window's own words, then the
  // file and the reason (CPresetManagerBanks::readFailure and the writers' reasons); a
  // file that was there before is said to be kept.
  static CString loadFailureText(const CString& path, const CString& reason);
  static CString saveFailureText(const CString& path, const CString& reason, bool existed);
  // Writes the bank or preset as a file; a failure runs "error-bank-save" or
  // "error-preset-save" and only the command's error is returned.
  [[nodiscard]] CError* writeBankFile(const CString& path, const CAudioPresetBank& bank);
  [[nodiscard]] CError* writePresetFile(const CString& path, const CAudioPreset& preset);
  // The default name of a save: "filename-prefix" and the row's text.
  CString defaultFileName(CTextView* list, int32_t row);
  [[nodiscard]] CError* requestFile(uint32_t mode, const char* extension, const char* description, const CString& fileName,
                      const char* resultEvent, const char* folderKey);

  // ---- the lists (CPresetManagerLists.cpp) --------------------------------------------
  static CValueList* valueListOf(CTextView* list);
  static int32_t selectedRow(const CTextView* list);
  static int32_t rowCount(CTextView* list);
  static bool showsPlaceholder(const CTextView* list);
  static CString rowText(CTextView* list, int32_t row);
  static void selectRow(CTextView* list, int32_t row);
  static void setMarkedRow(CTextView* list, int32_t row);
  [[nodiscard]] static CError* clampSelection(CTextView* list, bool notify);
  [[nodiscard]] static CError* startRename(CTextView* list, int32_t row, bool check);
  // Selects a bank row after the lists took the current banks, then shows its presets.
  [[nodiscard]] CError* selectBankRow(int32_t row);
  // Button states after a list update (markedRow: the current program's row, -1 none)
  // and "is-sort-button-hidden".
  [[nodiscard]] CError* updateButtons(int32_t markedRow);
  void saveSelection();
  [[nodiscard]] CError* restoreSelection();

  static void regAttrs(CObjectClassInfo& info);

 private:
  CTarget<CAudioInterfaceClient*> interfaceClient;  // "interface-client"
  CParamGroupSelector* groupSelector = nullptr;     // "group-selector"
  CStringArray sessionNames;
  int32_t currentProgram = -1;
  uint32_t requestCounter = 0xFFFFFFFFu;  // the first request id is 0
  bool bankAdded = false;
  bool presetAdded = false;
  int32_t pendingPresetRow = -1;
  bool checkRouting = false;
  bool midSide = false;
  bool sidechain = false;
  CListListener listListener{this};
  CString storeItem;  // the item name the listener is filed under (kept alive here)
};

}  // namespace bvk
