// The preset lists ("ui:dynlist-presets"): a dynamic list of the presets of one
// parameter registry of the audio side ("param-registry") and of the preset banks kept
// in a settings item ("store-name", and with a flat list also "store-name-user"; the
// global scope with "is-global-data", else the local one).
//
// With "is-show-banks" the top list 0 lists "Session Bank", "Factory ROM" and the
// stored banks; list 1 holds the session presets (the registry's current list), list
// 2 the factory presets, list 3 + k the presets of stored bank k. Without it list 0 is
// flat: the presets of the first stored bank, then, when the first user bank has
// presets, the separator item and those. Titles are the preset names without their tag
// ("tag:name"). With "is-check-routing-compatibility" a preset whose routing needs
// more than the instance has ("is-mid-side", "is-sidechain") is shown as "(n/a) name"
// and disabled.
//
// "activate-preset" ("list-id", "index") turns a choice into a preset activation on
// the audio side; "shared-banks-update" reloads the stored banks. A save of either
// settings item (by this or another instance) posts "shared-banks-update" through the
// event bridge.
//
// Main thread only, except the settings listeners, which only post.
#pragma once
#include <cstdint>

#include "Audio/Link/CParamInterfaceClient.h"
#include "Audio/Params/CAudioPreset.h"
#include "Core/Memory/COwnedArray.h"
#include "Core/Objects/CTarget.h"
#include "Core/System/CAppData.h"
#include "UI/Params/CDynList.h"

namespace bvk {

class CAudioInterfaceClient;
class CAudioPresetBank;

class CDynListPresets : public CDynListObject, public CParamInterfaceRegistryListener {
 public:
  // A save of a settings item: posts "shared-banks-update".
  void onStoredBanksSaved();
  using CBanksListener =
      COwnerUpdateListener<CDynListPresets, &CDynListPresets::onStoredBanksSaved, CAppDataListener<CDynListPresets>>;

  uint32_t listenerId = UINT32_MAX;  // UINT32_MAX while not listening
  uint32_t currentIndex = 0;
  CStringArray factoryTitles;
  CTarget<CAudioInterfaceClient*> interfaceClient;  // "interface-client"
  CStringArray sessionTitles;
  COwnedArray<CAudioPresetBank> storedBanks;
  COwnedArray<CAudioPresetBank> userBanks;
  CBanksListener bankListener{this};
  CBanksListener userBankListener{this};
  CString storeName, userStoreName;
  bool checkRoutingCompatibility = false, globalData = false, midSide = false, sidechain = false, showBanks = false;

  CDynListPresets() = default;
  ~CDynListPresets() override;

  [[nodiscard]] CError* init() override;
  [[nodiscard]] CError* initChilds() override;
  [[nodiscard]] CError* release() override;

  // CParamInterfaceRegistryListener.
  void onRegistryListen() override {}
  void onRegistryUpdate(bool isFactoryList, const CString& registryId, const CStringArray& names,
                        int32_t current) override;

  // CDynList.
  int32_t getSelectedIndex(int32_t listId) override;
  int32_t getSubListId(int32_t parentListId, int32_t index) override;
  void getItems(int32_t listId, CStringArray& titles) override;

  [[nodiscard]] virtual CError* onActivatePreset(CAttrMap& params);
  [[nodiscard]] virtual CError* onSharedBanksUpdate();

  // Reads one settings item into a bank array; empty data changes nothing.
  [[nodiscard]] CError* loadBanks(const CString& itemName, COwnedArray<CAudioPresetBank>& banks);

  static void regAttrs(CObjectClassInfo& info);

 private:
  CAppData* store() const { return globalData ? appDataGlobal : appDataLocal; }
  void addBankPresets(int32_t listId, const CAudioPresetBank& bank, CStringArray& titles);
};

}  // namespace bvk
