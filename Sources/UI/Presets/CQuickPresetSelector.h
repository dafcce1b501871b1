// The quick preset selector ("ui:quick-preset-selector"): a button that shows the
// current preset of one small parameter registry ("param-registry"), opens a pop-up of
// that registry's stored presets (it is its own dynamic list), steps through them with
// the wheel and the extra mouse buttons, and saves or loads one preset as a file.
//
// Its presets are the first bank of the settings item "store-name" and, after a
// separator item, the first bank of "store-name-user" (items of type "alst", global
// scope with "is-global-data", else local). A save of either item, by any instance,
// posts "shared-banks-update", which reloads both.
//
// Its title follows the child parameter ".ui-param-title" (the registry's preset name
// parameter): the parameter's text, or "forced-title" while that text matches the
// wildcard "forced-title-filter". A pop-up choice ("selected-list" "preset-list" or
// "preset-list-user", "selected-index") activates that preset on the audio side for the
// title parameter's group (all groups when its parameter is single-group).
//
// "load-preset" and "save-preset" ask the file dialog for a preset file (extension
// "preset-file-ext", description "preset-file-descr", folder key
// "preset-file-defpath"); the dialog answers with "on-load-preset" /
// "on-save-preset", handled as "perform-load-preset" / "perform-save-preset"
// ("filename", "path"). A save asks the audio side for the current preset and writes
// the file when it arrives. A file that cannot be read runs the view command
// "error-preset-load", a preset the audio side does not take "error-preset-type", and
// a file that cannot be written "error-preset-save" (the description binds each to a
// message window); the cause goes to the log.
//
// Main thread only, except the settings listeners, which only post.
#pragma once
#include <cstdint>

#include "Audio/Link/CAudioInterfaceClient.h"
#include "Audio/Params/CAudioPreset.h"
#include "Core/Memory/CArray.h"
#include "Core/Memory/COwnedArray.h"
#include "Core/Memory/CPoolMap.h"
#include "Core/Objects/CTarget.h"
#include "Core/System/CAppData.h"
#include "UI/Controls/Buttons/CButton.h"
#include "UI/Params/CDynList.h"

namespace bvk {

class CAudioPreset;
class CAudioPresetBank;

class CQuickPresetSelector : public CButton, public CDynList, public CParamInterfaceRegistryListener {
 public:
  static constexpr uint32_t notListening = 0xFFFFFFFFu;

  // A save of one of the two settings items: posts "shared-banks-update".
  void onStoredBanksSaved();
  using CListListener = COwnerUpdateListener<CQuickPresetSelector, &CQuickPresetSelector::onStoredBanksSaved,
                                             CAppDataListener<CQuickPresetSelector>>;

  struct CPendingSave {
    CString path;
    bool pending = false;
  };

  CPoolIntMap<CPendingSave> pendingSaves;  // request id -> the file to write
  uint32_t listenerId = notListening;
  CTarget<CAudioInterfaceClient*> interfaceClient;  // "interface-client"
  bool globalData = false;                          // "is-global-data"
  uint32_t nextRequestId = 1;
  CStringArray storedTitles, userTitles;
  COwnedArray<CAudioPresetBank> storedBanks, userBanks;
  CListListener storedListener{this};
  CListListener userListener{this};
  CString storeName, userStoreName;  // the items the listeners are filed under
  int32_t titleRegistration = -1;    // ".ui-param-title"
  int32_t stepPosition = -1;

  CQuickPresetSelector() = default;
  ~CQuickPresetSelector() override;

  [[nodiscard]] CError* init() override;
  [[nodiscard]] CError* initChilds() override;
  [[nodiscard]] CError* release() override;
  [[nodiscard]] CError* onPopupResult(CAttrMap& params) override;
  [[nodiscard]] CError* updateActivity(const CChange& change) override;
  [[nodiscard]] CError* stepItem(int32_t step, bool combineChanges) override;

  // CDynList: list 0 only.
  void getItemParams(int32_t listId, int32_t index, CPoolStringMap<CString>& out) override;
  void getItems(int32_t listId, CStringArray& titles) override;

  // CParamInterfaceRegistryListener.
  void onRegistryListen() override {}
  [[nodiscard]] CError* onPresetData(uint32_t requestId, CAudioPreset& preset) override { return onPresetReceived(requestId, preset); }
  [[nodiscard]] virtual CError* onPresetReceived(uint32_t requestId, CAudioPreset& preset);

  [[nodiscard]] virtual CError* attrForcedTitle(CAttrValue& value);
  [[nodiscard]] virtual CError* attrForcedTitleFilter(CAttrValue& value);
  [[nodiscard]] virtual CError* onLoadPreset();
  [[nodiscard]] virtual CError* onPerformLoadPreset(CAttrMap& params);
  [[nodiscard]] virtual CError* onPerformSavePreset(CAttrMap& params);
  [[nodiscard]] virtual CError* onSavePreset();
  [[nodiscard]] virtual CError* onSharedBanksUpdate();

  // The title parameter while the handler is in named mode, active, and it is bound.
  CUIParam* titleParam() const;
  [[nodiscard]] CError* updateTitle();
  // Reads one settings item into one side's banks and titles (user: the user side).
  [[nodiscard]] CError* loadBanks(bool user, bool reread);

  BVK_ATTR_HANDLER(CQuickPresetSelector, attrForcedTitle)
  BVK_ATTR_HANDLER(CQuickPresetSelector, attrForcedTitleFilter)
  static void regAttrs(CObjectClassInfo& info);

 private:
  CAppData* store() const { return globalData ? appDataGlobal : appDataLocal; }
  // Logs and frees the cause (when given), then runs the view command of the failure
  // (with the message, when given, in place of the window's own text); only the
  // command's error is returned.
  [[nodiscard]] CError* runErrorCommand(const char* name, CError* cause, const CString& message = CString());
  [[nodiscard]] CError* requestFile(uint32_t mode, const CString& resultEvent, const CString& fileName);
};

}  // namespace bvk
