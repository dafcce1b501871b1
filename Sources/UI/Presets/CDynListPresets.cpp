// The preset lists: the registry's lists, the stored banks, activation.
#include "UI/Presets/CDynListPresets.h"

#include <cstdio>

#include "Audio/Link/CAudioInterfaceClient.h"
#include "Audio/Params/CAudioPreset.h"
#include "Audio/Presets/CAudioParamRegistry.h"
#include "Core/Streams/CMemoryReader.h"
#include "UI/Params/CValueList.h"

namespace bvk {

namespace {

CString presetTitle(const CString& name) {
  CString tag, display;
  splitPresetName(name, tag, display);
  return display;
}

}  // namespace

CDynListPresets::~CDynListPresets() = default;

CError* CDynListPresets::init() {
  if (CError* err = CObject::init()) return BVK_NOTE(err, getFullName());
  interfaceClient.init(this, emptyString, emptyString, nullptr, CString("interface-client"));
  interfaceClient.required = true;
  checkRoutingCompatibility = getAttrBool("is-check-routing-compatibility");
  globalData = getAttrBool("is-global-data");
  midSide = getAttrBool("is-mid-side");
  sidechain = getAttrBool("is-sidechain");
  showBanks = getAttrBool("is-show-banks");
  return nullptr;
}

CError* CDynListPresets::initChilds() {
  if (CError* err = CObject::initChilds()) return BVK_NOTE(err, getFullName());
  const CString registry(getAttrString("param-registry"));
  if (!registry.isEmpty()) {
    if (CAudioInterfaceClient* client = interfaceClient.get()) client->listenRegistry(registry, this, listenerId);
  }
  storeName = getAttrString("store-name");
  if (!storeName.isEmpty()) bankListener.listen(store(), &storeName);
  if (!showBanks) {
    userStoreName = getAttrString("store-name-user");
    if (!userStoreName.isEmpty()) userBankListener.listen(store(), &userStoreName);
  }
  if (CError* err = onSharedBanksUpdate()) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CDynListPresets::release() {
  bankListener.setNotifier(nullptr, 0);
  if (!userStoreName.isEmpty()) userBankListener.setNotifier(nullptr, 0);
  if (listenerId != UINT32_MAX) {
    if (CAudioInterfaceClient* client = interfaceClient.resolve()) client->unlistenRegistry(listenerId);
    listenerId = UINT32_MAX;
  }
  return CObject::release();
}

void CDynListPresets::onStoredBanksSaved() {
  CAttrMap params;
  postBridgedCall(getFullName(), CString("shared-banks-update"), params);
}

void CDynListPresets::onRegistryUpdate(bool isFactoryList, const CString&, const CStringArray& names, int32_t current) {
  if (isFactoryList) {
    factoryTitles = names;
  } else {
    sessionTitles = names;
    currentIndex = static_cast<uint32_t>(current);
  }
  CError::logAndDestroy(notifyListUpdated());
}

int32_t CDynListPresets::getSelectedIndex(int32_t listId) {
  return showBanks && listId == 1 ? static_cast<int32_t>(currentIndex) : -1;
}

int32_t CDynListPresets::getSubListId(int32_t parentListId, int32_t index) {
  if (parentListId == -1) return 0;
  if (parentListId == 0 && showBanks) return index + 1;
  return -1;
}

void CDynListPresets::addBankPresets(int32_t listId, const CAudioPresetBank& bank, CStringArray& titles) {
  for (int32_t i = 0; i < bank.getCount(); ++i) {
    CAudioPreset* preset = bank.getPreset(i);
    if (!preset) continue;
    CString title = presetTitle(preset->name);
    if (checkRoutingCompatibility && !CAudioParamRegistry::isRoutingCompatible(preset->values, midSide, sidechain)) {
      if (CDynListItem* item = itemRecord(listId, titles.count)) item->disabled = true;
      CString marked("(n/a) ");
      marked += title;
      title = marked;
    }
    titles.addCopy(title);
  }
}

void CDynListPresets::getItems(int32_t listId, CStringArray& titles) {
  if (!showBanks) {
    if (listId != 0 || storedBanks.getCount() == 0) return;
    addBankPresets(listId, *storedBanks[0], titles);
    if (!userStoreName.isEmpty() && userBanks.getCount() > 0 && userBanks[0]->getCount() > 0) {
      titles.addCopy(CValueList::separatorItem());
      addBankPresets(listId, *userBanks[0], titles);
    }
    return;
  }
  if (listId == 0) {
    titles.add("Session Bank");
    titles.add("Factory ROM");
    for (int32_t k = 0; k < storedBanks.getCount(); ++k) titles.addCopy(storedBanks[k]->name);
  } else if (listId == 1 || listId == 2) {
    if (listenerId == UINT32_MAX) return;
    const CStringArray& names = listId == 1 ? sessionTitles : factoryTitles;
    for (int32_t i = 0; i < names.count; ++i) titles.addCopy(presetTitle(*names[i]));
  } else if (listId >= 3 && listId - 3 < storedBanks.getCount()) {
    addBankPresets(listId, *storedBanks[listId - 3], titles);
  } else {
    clearItems(listId);
    titles.clear();
    CString text("Invalid list identifier ");
    text += CString::fromInt(listId);
    titles.addCopy(text);
    if (CDynListItem* item = itemRecord(listId, 0)) item->disabled = true;
  }
}

CError* CDynListPresets::onActivatePreset(CAttrMap& params) {
  if (listenerId == UINT32_MAX) return nullptr;
  CAttrValue* listValue = params.findValue("list-id");
  CAttrValue* indexValue = params.findValue("index");
  const int32_t listId = listValue ? listValue->toInt() : 0;
  const int32_t i = indexValue ? indexValue->toInt() : 0;
  const int32_t s = showBanks ? listId - 1 : -1;
  CAudioInterfaceClient* client = nullptr;
  if (s == 0 || s == 1) {
    if (i < 0 || !(client = interfaceClient.get())) return nullptr;
    if (s == 0)
      client->setCurrentProgram(listenerId, static_cast<uint32_t>(i));
    else
      client->activateFactoryPreset(listenerId, static_cast<uint32_t>(i));
    return nullptr;
  }
  if (storedBanks.getCount() == 0 || i < 0) return nullptr;
  CAudioPreset* preset = nullptr;
  if (showBanks) {
    const int32_t k = s - 2;
    if (s >= 2 && k < storedBanks.getCount() && i < storedBanks[k]->getCount()) preset = storedBanks[k]->getPreset(i);
  } else {
    const int32_t count = storedBanks[0]->getCount();
    if (i < count) {
      preset = storedBanks[0]->getPreset(i);
    } else if (userBanks.getCount() > 0) {
      const int32_t j = i - (count + 1);
      if (j >= 0 && j < userBanks[0]->getCount()) preset = userBanks[0]->getPreset(j);
    }
  }
  if (!preset || !(client = interfaceClient.get())) return nullptr;
  client->activatePreset(listenerId, *preset, UINT32_MAX);
  return nullptr;
}

CError* CDynListPresets::onSharedBanksUpdate() {
  for (auto item : {std::make_pair(&storeName, &storedBanks), std::make_pair(&userStoreName, &userBanks)}) {
    CError::logAndDestroy(loadBanks(*item.first, *item.second));
  }
  return nullptr;
}

CError* CDynListPresets::loadBanks(const CString& itemName, COwnedArray<CAudioPresetBank>& banks) {
  if (itemName.isEmpty() || !store()) return nullptr;
  CByteArray data;
  store()->loadItem(itemName, data, CAppData::tagList, false);
  if (data.size == 0) return nullptr;
  banks.clear();
  CMemoryReader reader(data.data, data.size);
  uint32_t count = 0;
  if (CError* err = reader.readUInt32(count)) return BVK_NOTE(err, getFullName());
  for (uint32_t k = 0; k < count; ++k) {
    // Appended first: a bank that fails to load stays, empty.
    std::unique_ptr<CAudioPresetBank> owned(new CAudioPresetBank());
    CAudioPresetBank* bank = owned.get();
    if (!banks.append(owned)) break;
    if (CError* err = bank->load(reader)) return BVK_NOTE(err, getFullName());
  }
  if (CError* err = notifyListUpdated()) return BVK_NOTE(err, getFullName());
  return nullptr;
}

void CDynListPresets::regAttrs(CObjectClassInfo& info) {
  CObject::regAttrs(info);
  BVK_REG_EVENT_PARAMS(info, "activate-preset", CDynListPresets, onActivatePreset);
  BVK_REG_EVENT(info, "shared-banks-update", CDynListPresets, onSharedBanksUpdate);
}

}  // namespace bvk
