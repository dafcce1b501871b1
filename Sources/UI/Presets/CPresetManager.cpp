#include "UI/Presets/CPresetManager.h"

#include <memory>

#include "Audio/Link/CAudioInterfaceClient.h"
#include "Audio/Presets/CAudioParamRegistry.h"
#include "Core/Objects/CObjectClassInfo.h"
#include "Core/Streams/CWriteSeqBuffer.h"
#include "Core/System/CError.h"
#include "UI/Params/CParamGroupSelector.h"
#include "UI/Params/CValueList.h"
#include "UI/Presets/CSettingsNotices.h"
#include "UI/Text/CTextView.h"
#include "UI/Text/CTextWrapper.h"
#include "UI/Views/CKeyCodes.h"

namespace bvk {

namespace {

CString pmDisplayName(const CString& stored) {
  CString tag, display;
  splitPresetName(stored, tag, display);
  return display;
}

void pmAddDisplayNames(CStringArray& rows, const CStringArray& names) {
  for (int32_t i = 0; i < names.count; ++i) rows.addCopy(names[i] ? pmDisplayName(*names[i]) : CString());
}

const char* const pmButtonNames[CPresetManager::buttonCount] = {"add",     "delete", "load",     "save",
                                                              "add",     "delete", "replace",  "load",
                                                              "save",    "activate", "set-default"};

}  // namespace

CPresetManager::~CPresetManager() {
  listListener.owner = nullptr;
  listListener.setNotifier(nullptr, 0);
}

CAudioInterfaceClient* CPresetManager::client() { return interfaceClient.owner ? interfaceClient.get() : nullptr; }

// ---- phases ---------------------------------------------------------------------------

CError* CPresetManager::init() {
  if (CError* err = CWinDrag::init()) return BVK_PASS(err);
  checkRouting = getAttrBool("is-check-routing-compatibility");
  midSide = getAttrBool("is-mid-side");
  sidechain = getAttrBool("is-sidechain");
  interfaceClient.init(this, CString(), CString(), nullptr, CString("interface-client"));
  if (!getAttrString("group-selector").isEmpty())
    if (CError* err = findObjectByAttr(groupSelector, "group-selector", false)) return BVK_NOTE(err, getFullName());
  banks.globalData = getAttrBool("is-global-data");
  banks.storeName = getAttrString("store-name");
  banks.presetIdCompat = getAttrString("preset-id-compat");
  factoryStore.globalData = banks.globalData;
  factoryStore.storeName = getAttrString("factory-store-name");
  const CString& self = getFullName();
  listenObject(self, CString("on-bank-load"), CString("perform-bank-load"));
  listenObject(self, CString("on-bank-save"), CString("perform-bank-save"));
  listenObject(self, CString("on-preset-load"), CString("perform-preset-load"));
  listenObject(self, CString("on-preset-save"), CString("perform-preset-save"));
  return nullptr;
}

CError* CPresetManager::onKeyPress(CAttrMap& params) {
  CAttrValue* keycode = params.findValue("keycode");
  const int32_t code = keycode ? keycode->toInt() : 0;
  if (presetList && code == CKeyCodes::keyReturn) {
    if (presetList->wrapper && presetList->wrapper->selectedParagraph >= 0)
      if (CError* err = onPresetActivate()) return BVK_PASS(err);
    return nullptr;
  }
  bool handled = false;
  if (presetList)
    if (CError* err = presetList->stepSelection(code, handled)) return BVK_PASS(err);
  if (handled) return nullptr;
  return CWinDrag::onKeyPress(params);
}

CError* CPresetManager::initChilds() {
  if (CError* err = CWinDrag::initChilds()) return BVK_PASS(err);
  auto findList = [this](const char* attr) -> CTextView* {
    const CString& path = getAttrString(attr);
    if (path.isEmpty()) return nullptr;
    return dynamic_cast<CTextView*>(findObject(CString::concat(CString("."), path)));
  };
  bankList = findList("bank-list-path");
  presetList = findList("preset-list-path");
  if (!presetList)
    return BVK_ERR_NOTE(nullptr, getFullName(), "@bvkstr_CPresetManager_initChilds_NoPresetList No preset list view found.");
  const CString& presetName = presetList->getFullName();
  listenObject(presetName, CString("selected-paragraph-changed"), CString("preset-update"));
  listenObject(presetName, CString("paragraph-dbl-clicked"), CString("preset-activate"));
  listenObject(presetName, CString("paragraph-text-changed"), CString("preset-rename"));
  if (bankList) {
    const CString& bankName = bankList->getFullName();
    listenObject(bankName, CString("selected-paragraph-changed"), CString("preset-update"));
    listenObject(bankName, CString("paragraph-text-changed"), CString("bank-rename"));
  }
  for (int32_t i = 0; i < buttonCount; ++i) {
    const CString& holder = getAttrString(i < presetAdd ? "bank-buttons-path" : "preset-buttons-path");
    CString path(".");
    path += holder;
    path += ".";
    path += pmButtonNames[i];
    buttons[i] = dynamic_cast<CView*>(findObject(path));
  }
  const CString& registry = getAttrString("param-registry");
  if (!registry.isEmpty())
    if (CAudioInterfaceClient* c = client()) c->listenRegistry(registry, this, listenerId);
  if (!banks.storeName.isEmpty() && banks.getStore()) {
    storeItem = banks.storeName;
    listListener.listen(banks.getStore(), &storeItem);
  }
  CError::logAndDestroy(factoryStore.loadStoredBanks());
  CError::logAndDestroy(loadSessionBanks(true));
  if (CError* err = onPresetUpdate()) return BVK_NOTE(err, getFullName());
  if (bankList)
    if (CError* err = restoreSelection()) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CPresetManager::release() {
  if (bankList && presetList) saveSelection();
  listListener.setNotifier(nullptr, 0);
  if (isRegistered())
    if (CAudioInterfaceClient* c = client()) c->unlistenRegistry(listenerId);
  listenerId = 0xFFFFFFFFu;
  return CWinDrag::release();
}

// ---- user banks ------------------------------------------------------------------------

CError* CPresetManager::loadSessionBanks(bool reload) {
  if (banks.storeName.isEmpty()) return nullptr;
  CByteArray unreadable;
  CError* failed = banks.loadSessionBanks(reload, &unreadable);
  // Stored bytes that are no banks are kept aside by the store, never written over: the
  // window goes on with no user banks, and the user is told. When another process
  // stored the item (or moved it) since they were read, what is there now is read
  // instead; a few times at most, should it keep changing.
  CAppData* store = banks.getStore();
  for (int32_t tries = 0; failed && store && tries < 4; ++tries) {
    const CAppData::AsideResult aside = store->setItemAside(banks.storeName, unreadable, CAppData::tagList);
    if (aside == CAppData::asideDone) banks.clear();
    if (aside != CAppData::asideChanged) break;
    CError::destroy(failed);
    failed = banks.loadSessionBanks(true, &unreadable);
  }
  if (failed) failed = BVK_NOTE(failed, getFullName());
  CError* updated = showBanksKeeping(shownBankId);
  if (failed) {
    CError::destroy(updated);
    return failed;
  }
  if (updated) return BVK_PASS(updated);
  return nullptr;
}

bool CPresetManager::saveSessionBanks() {
  const uint64_t selected = shownBankId;
  bool stored = false;
  if (CError* err = banks.saveSessionBanks(static_cast<CObject*>(this), stored)) CError::logAndDestroy(BVK_NOTE(err, getFullName()));
  if (stored) {
    // Banks another process added before the selected one move it down.
    if (bankList && banks.findBank(selected) >= 0 && banks.findBank(selected) + 2 != getBankRow())
      CError::logAndDestroy(showBanksKeeping(selected));
    return true;
  }
  // What the window shows is what is stored: the change goes, and the user hears why.
  CError::logAndDestroy(banks.loadStoredBanks());
  CError::logAndDestroy(showBanksKeeping(selected));
  showStoreNotices();
  return false;
}

CError* CPresetManager::showBanksKeeping(uint64_t selectedId) {
  const int32_t index = banks.findBank(selectedId);
  if (!bankList || index < 0 || index + 2 == getBankRow()) return onPresetUpdate();
  return selectBankRow(index + 2);
}

void CPresetManager::showStoreNotices() {
  if (CAppData* store = banks.getStore()) {
    CSettingsNotices::showPending(this, getAttrString("win-error-message-tag"), store, &banks.storeName);
    const CString defaultItem("default-preset");
    CSettingsNotices::showPending(this, getAttrString("win-error-message-tag"), store, &defaultItem);
  }
}

void CPresetManager::onBanksItemChanged() {
  CAttrMap params;
  postBridgedCall(getFullName(), CString("shared-banks-update"), params);
}

CError* CPresetManager::onSharedBanksUpdate() {
  CError::logAndDestroy(loadSessionBanks(false));
  showStoreNotices();
  return nullptr;
}

void CPresetManager::storeDefaultPreset(const CByteArray& bytes) {
  CAppData* store = banks.getStore();
  if (!store) return;
  if (!store->saveItem(CString("default-preset"), bytes, static_cast<CObject*>(this), CAppData::tagPresets))
    showStoreNotices();
}

uint32_t CPresetManager::addRequest(const CPresetManagerRequest& request) {
  const uint32_t id = ++requestCounter;
  requests.insert(static_cast<int>(id), request);
  return id;
}

// ---- selection -------------------------------------------------------------------------

int32_t CPresetManager::getBankRow() const { return bankList ? selectedRow(bankList) : -1; }

int32_t CPresetManager::getBankIndex() const { return bankList ? selectedRow(bankList) - 2 : 0; }

int32_t CPresetManager::getPresetRow() const { return presetList ? selectedRow(presetList) : -1; }

bool CPresetManager::isPresetSelected() const {
  return presetList && !showsPlaceholder(presetList) && selectedRow(presetList) >= 0;
}

int32_t CPresetManager::getChannelGroup() { return groupSelector ? groupSelector->getSelectedGroup() : -1; }

CError* CPresetManager::selectBankRow(int32_t row) {
  if (!bankList) return nullptr;
  // The rows first, so that the new row can be selected; then the presets of that bank.
  if (CError* err = onPresetUpdate()) return BVK_PASS(err);
  selectRow(bankList, row);
  if (CError* err = onPresetUpdate()) return BVK_PASS(err);
  return nullptr;
}

// ---- list update -----------------------------------------------------------------------

CError* CPresetManager::onPresetUpdate() {
  CValueList* presetValues = presetList ? valueListOf(presetList) : nullptr;
  if (!presetValues) return nullptr;
  setMarkedRow(presetList, -1);
  CStringArray rows;
  bool sessionShown = false;
  int32_t bankIndex = 0;
  if (bankList) {
    if (CValueList* bankValues = valueListOf(bankList)) {
      CStringArray bankRows;
      bankRows.add("Session Bank");
      bankRows.add("Factory ROM");
      for (const CAudioPresetBank* bank : banks) bankRows.addCopy(bank->name);
      if (CError* err = bankValues->setValues(bankRows)) return BVK_NOTE(err, getFullName());
      if (CError* err = clampSelection(bankList, false)) return BVK_NOTE(err, getFullName());
    }
    bankIndex = selectedRow(bankList) - 2;
  }
  shownBankId = banks.getBankId(bankIndex);
  if (bankList && bankIndex == -2) {
    if (isRegistered()) {
      pmAddDisplayNames(rows, sessionNames);
      sessionShown = true;
    }
  } else if (bankList && bankIndex == -1) {
    if (hasFactoryStore()) {
      if (const CAudioPresetBank* bank = factoryStore.getBank(0)) addPresetRows(rows, *bank);
    } else if (isRegistered()) {
      pmAddDisplayNames(rows, factoryNames);
    }
  } else if (CAudioPresetBank* bank = banks.getBank(bankIndex)) {
    addPresetRows(rows, *bank);
  }
  if (CError* err = presetValues->setValues(rows)) return BVK_NOTE(err, getFullName());
  if (CError* err = clampSelection(presetList, false)) return BVK_NOTE(err, getFullName());
  int32_t markedRow = -1;
  if (sessionShown) {
    markedRow = currentProgram;
    setMarkedRow(presetList, currentProgram);
  }
  if (pendingPresetRow >= 0) {
    const int32_t count = showsPlaceholder(presetList) ? 0 : rowCount(presetList);
    if (count > 0 && pendingPresetRow < count) selectRow(presetList, pendingPresetRow);
  }
  pendingPresetRow = -1;
  if (CError* err = updateButtons(markedRow)) return BVK_PASS(err);
  if (bankAdded) {
    bankAdded = false;
    if (bankList)
      if (CError* err = startRename(bankList, -1, true)) return BVK_NOTE(err, getFullName());
  }
  if (presetAdded) {
    presetAdded = false;
    if (CError* err = startRename(presetList, -1, true)) return BVK_NOTE(err, getFullName());
  }
  return nullptr;
}

void CPresetManager::addPresetRows(CStringArray& rows, const CAudioPresetBank& bank) const {
  for (const CAudioPreset* preset : bank.presets) {
    CString row = pmDisplayName(preset->name);
    if (checkRouting && !CAudioParamRegistry::isRoutingCompatible(preset->values, midSide, sidechain)) {
      CString marked(CValueList::notAvailableMark());
      marked += "(n/a) ";
      marked += row;
      row = marked;
    }
    rows.addCopy(row);
  }
}

CError* CPresetManager::updateButtons(int32_t markedRow) {
  const int32_t bankRow = getBankRow();
  const bool userBank = !bankList || bankRow >= 2;
  const bool selected = isPresetSelected();
  const bool session = bankList ? bankRow == 0 : true;
  const bool factory = bankList && bankRow == 1;
  bool disabled[buttonCount] = {};
  disabled[bankDelete] = !userBank;
  disabled[presetAdd] = !userBank;
  disabled[presetDelete] = disabled[presetReplace] = !(userBank && selected);
  // Loading into the Session Bank replaces the current program: only with that row
  // selected. Without a bank list the same rule applies.
  disabled[presetLoad] = factory || (session && !(selected && getPresetRow() == markedRow && markedRow >= 0));
  if (!bankList) disabled[presetLoad] = !(selected && getPresetRow() == markedRow && markedRow >= 0);
  disabled[presetSave] = disabled[presetActivate] = disabled[presetSetDefault] = !selected;
  for (int32_t i = 0; i < buttonCount; ++i)
    if (buttons[i]) CError::logAndDestroy(buttons[i]->setDisabled(disabled[i]));
  const bool hidden = showsPlaceholder(presetList) || (bankList && bankRow < 2) ||
                      (showsPlaceholder(presetList) ? 0 : rowCount(presetList)) < 2;
  if (CError* err = setAttrInt(CString("is-sort-button-hidden"), hidden ? 1 : 0, true)) return BVK_NOTE(err, getFullName());
  return nullptr;
}

// ---- selection memory -------------------------------------------------------------------

void CPresetManager::saveSelection() {
  CString text = CString::fromInt(selectedRow(bankList));
  text += " ";
  text += CString::fromInt(selectedRow(presetList));
  setAppDataString(appDataLocal, CString("preset-manager-selection"), text, static_cast<CObject*>(this));
}

CError* CPresetManager::restoreSelection() {
  CString text;
  getAppDataString(text, appDataLocal, CString("preset-manager-selection"), CString());
  CStringArray parts;
  text.split(' ', parts, true, true);
  if (parts.count != 2) return nullptr;
  bool okBank = false, okPreset = false;
  const int32_t bankRow = parts[0]->toInt(-1, &okBank);
  const int32_t presetRow = parts[1]->toInt(-1, &okPreset);
  const int32_t rows = showsPlaceholder(bankList) ? 0 : rowCount(bankList);
  if (!okBank || !okPreset || bankRow < 0 || bankRow >= rows || presetRow < 0) return nullptr;
  selectRow(bankList, bankRow);
  pendingPresetRow = presetRow;
  if (CError* err = onPresetUpdate()) return BVK_PASS(err);
  return nullptr;
}

// ---- bank handlers ------------------------------------------------------------------------

CError* CPresetManager::onBankAdd(CAttrMap& params) {
  if (!bankList) return nullptr;
  CAttrValue* insert = params.findValue("is-insert");
  int32_t position = -1;
  if (insert && insert->toBool()) {
    const int32_t row = getBankRow();
    position = (row > 2 ? row : 2) - 2;
  }
  position = banks.addBank(getAttrString("defbankname"), position);
  const uint64_t added = banks.getBankId(position);
  if (position < 0 || !saveSessionBanks()) return nullptr;
  // The new row is there to be selected; the renaming starts at the next list update
  // (the store's notice, on the main loop).
  if (CError* err = selectBankRow(banks.findBank(added) + 2)) return BVK_PASS(err);
  bankAdded = true;
  return nullptr;
}

CError* CPresetManager::onBankCanRename() {
  if (!bankList || getBankRow() < 2) return nullptr;
  if (CError* err = startRename(bankList, -1, false)) return BVK_PASS(err);
  return nullptr;
}

CError* CPresetManager::onBankRename() {
  if (!bankList) return nullptr;
  const int32_t row = getBankRow();
  CAudioPresetBank* bank = banks.getBank(row - 2);
  if (!bank) return nullptr;
  bank->name = rowText(bankList, row);
  saveSessionBanks();
  return nullptr;
}

CError* CPresetManager::onBankDelete() {
  if (!bankList) return nullptr;
  if (!banks.removeBank(getBankRow() - 2)) return nullptr;
  saveSessionBanks();
  return nullptr;
}

CError* CPresetManager::onBankSort() {
  CAudioPresetBank* bank = banks.getBank(getBankIndex());
  if (!bank) return nullptr;
  CAudioPresetBank::sortPresets(*bank, *bank);
  saveSessionBanks();
  return nullptr;
}

// ---- preset handlers ------------------------------------------------------------------------

CError* CPresetManager::onPresetActivate() {
  CAudioInterfaceClient* c = client();
  if (!isRegistered() || !c) return nullptr;
  const int32_t bankIndex = getBankIndex();
  const int32_t row = getPresetRow();
  if (bankIndex == -2) {
    if (row >= 0) c->setCurrentProgram(listenerId, static_cast<uint32_t>(row));
  } else if (bankIndex == -1) {
    if (hasFactoryStore()) {
      if (CAudioPreset* preset = storedFactoryPreset(row))
        c->activatePreset(listenerId, *preset, static_cast<uint32_t>(getChannelGroup()));
    } else if (row >= 0) {
      c->activateFactoryPreset(listenerId, static_cast<uint32_t>(row));
    }
  } else if (CAudioPreset* preset = banks.getPreset(bankIndex, row)) {
    c->activatePreset(listenerId, *preset, static_cast<uint32_t>(getChannelGroup()));
  }
  return nullptr;
}

CError* CPresetManager::onPresetAdd(CAttrMap& params) {
  CAudioInterfaceClient* c = client();
  if (!isRegistered() || !c || (bankList && getBankRow() < 2) || banks.registryPresetId.isEmpty()) return nullptr;
  if (banks.getCount() == 0) banks.addBank(CString(), -1);
  const int32_t bankIndex = getBankIndex();
  if (!banks.getBank(bankIndex)) return nullptr;
  CPresetManagerRequest request;
  request.storeIntoBank = true;
  CAttrValue* insert = params.findValue("is-insert");
  request.insert = insert && insert->toBool();
  request.bankIndex = bankIndex;
  request.bankId = banks.getBankId(bankIndex);
  const uint32_t id = addRequest(request);
  c->requestPreset(listenerId, id, false, -1, static_cast<uint32_t>(getChannelGroup()));
  return nullptr;
}

CError* CPresetManager::onPresetReplace() {
  CAudioInterfaceClient* c = client();
  if (!isRegistered() || !c || (bankList && getBankRow() < 2) || banks.registryPresetId.isEmpty()) return nullptr;
  if (banks.getCount() == 0) banks.addBank(CString(), -1);
  const int32_t bankIndex = getBankIndex();
  if (!banks.getBank(bankIndex)) return nullptr;
  CPresetManagerRequest request;
  request.storeIntoBank = true;
  request.replace = true;
  request.bankIndex = bankIndex;
  request.bankId = banks.getBankId(bankIndex);
  const uint32_t id = addRequest(request);
  c->requestPreset(listenerId, id, false, -1, static_cast<uint32_t>(getChannelGroup()));
  return nullptr;
}

CError* CPresetManager::onPresetCanRename() {
  if (bankList && getBankRow() == 1) return nullptr;
  if (CError* err = startRename(presetList, -1, false)) return BVK_PASS(err);
  return nullptr;
}

CError* CPresetManager::onPresetRename(CAttrMap& params) {
  CAttrValue* index = params.findValue("paragraph-index");
  const int32_t row = index ? index->toInt() : -1;
  if (row < 0 || !presetList) return nullptr;
  const CString text = rowText(presetList, row);
  const int32_t bankIndex = getBankIndex();
  if (bankIndex == -2) {
    if (isRegistered())
      if (CAudioInterfaceClient* c = client()) c->renamePreset(listenerId, static_cast<uint32_t>(row), text);
    return nullptr;
  }
  if (bankIndex == -1) return nullptr;
  CAudioPreset* preset = banks.getPreset(bankIndex, row);
  if (!preset) return nullptr;
  CString tag, display;
  splitPresetName(preset->name, tag, display);
  tag += ":";
  tag += text;
  preset->name = tag;
  saveSessionBanks();
  return nullptr;
}

CError* CPresetManager::onPresetDelete() {
  if (bankList && getBankRow() < 2) return nullptr;
  if (!banks.removePreset(getBankIndex(), getPresetRow())) return nullptr;
  if (!saveSessionBanks()) return nullptr;
  if (bankList)
    if (CError* err = clampSelection(bankList, true)) return BVK_PASS(err);
  return nullptr;
}

CError* CPresetManager::onPresetSetDefault() {
  const int32_t row = getPresetRow();
  if (row < 0) return nullptr;
  const int32_t bankIndex = getBankIndex();
  const bool storedFactory = bankIndex == -1 && hasFactoryStore();
  if (bankIndex < 0 && !storedFactory) {
    CAudioInterfaceClient* c = client();
    if (!isRegistered() || !c) return nullptr;
    CPresetManagerRequest request;
    request.setAsDefault = true;
    const uint32_t id = addRequest(request);
    c->requestPreset(listenerId, id, bankIndex == -1, row, 0xFFFFFFFFu);
    return nullptr;
  }
  CAudioPreset* preset = storedFactory ? storedFactoryPreset(row) : banks.getPreset(bankIndex, row);
  if (!preset) return nullptr;
  CWriteSeqBuffer buffer;
  if (CError* err = preset->save(buffer)) {
    CError::logAndDestroy(BVK_NOTE(err, getFullName()));
    return nullptr;
  }
  CByteArray bytes;
  buffer.moveTo(bytes);
  storeDefaultPreset(bytes);
  return nullptr;
}

// ---- registry answers ------------------------------------------------------------------------

void CPresetManager::onRegistryListen() {}

void CPresetManager::onRegistryUpdate(bool isFactoryList, const CString& registryId, const CStringArray& names,
                                      int32_t currentIndex) {
  banks.registryPresetId = registryId;
  if (!isFactoryList) {
    sessionNames.assign(names);
    currentProgram = currentIndex;
  } else {
    factoryNames.assign(names);
  }
  CError::logAndDestroy(onPresetUpdate());
}

CError* CPresetManager::onPresetData(uint32_t requestId, CAudioPreset& preset) {
  auto* node = requests.find(static_cast<int>(requestId));
  if (!node) return nullptr;
  CPresetManagerRequest request = node->value;
  if (!request.storeIntoBank) {
    if (request.saveToPresetFile) {
      if (CError* err = writePresetFile(request.filePath, preset)) return BVK_PASS(err);
    } else if (request.setAsDefault) {
      CWriteSeqBuffer buffer;
      if (CError* err = preset.save(buffer)) {
        CError::logAndDestroy(BVK_NOTE(err, getFullName()));
      } else {
        CByteArray bytes;
        buffer.moveTo(bytes);
        storeDefaultPreset(bytes);
      }
    }
    requests.erase(static_cast<int>(requestId));
    return nullptr;
  }
  requests.erase(static_cast<int>(requestId));
  // The banks may have changed since the request (a bank deleted or added here, in
  // another window or process): the bank of the request is found by its identity, and
  // without it the preset is dropped.
  const uint64_t bankId = request.bankId ? request.bankId : banks.getBankId(request.bankIndex);
  CAudioPresetBank* bank = banks.getBank(banks.findBank(bankId));
  if (!bank) {
    CError::logAndDestroy(BVK_ERR_NOTE(nullptr, getFullName(),
                               "@bvkstr_CPresetManager_onPresetReceived_NoBank The bank of the preset no longer exists."));
    return nullptr;
  }
  int32_t row = getPresetRow();
  CAudioPreset* target = nullptr;
  CString oldName;
  if (request.insert && row >= 0 && row < bank->getCount()) {
    std::unique_ptr<CAudioPreset> inserted(new CAudioPreset());
    target = inserted.get();
    if (!bank->presets.insertAt(row, inserted)) return nullptr;
  } else if (request.replace && row >= 0 && row < bank->getCount()) {
    target = bank->presets[row];
    oldName = target->name;
  } else {
    request.replace = false;
    row = bank->getCount();
    target = CAudioPresetBank::addPreset(bank->presets);
    if (!target) return nullptr;
  }
  CString name(banks.registryPresetId);
  name += ":";
  if (request.replace) {
    name += pmDisplayName(oldName);
  } else {
    const CString received = pmDisplayName(preset.name);
    name += received.isEmpty() ? getAttrString("defpresetname") : received;
  }
  target->assign(preset);
  target->name = name;
  CAudioPreset stored;
  stored.assign(*target);
  if (!saveSessionBanks()) return nullptr;
  // The preset went into the bank of the request: show that one, with the row (where
  // the merge with another process's presets put them).
  const int32_t bankIndex = banks.findBank(bankId);
  if (bankList && bankIndex != getBankIndex())
    if (CError* err = selectBankRow(bankIndex + 2)) return BVK_PASS(err);
  const int32_t storedRow = banks.findPreset(bankIndex, stored, row);
  pendingPresetRow = storedRow;
  if (CError* err = onPresetUpdate()) return BVK_PASS(err);
  if (!request.replace && storedRow >= 0) presetAdded = true;
  return nullptr;
}

CError* CPresetManager::onBankData(uint32_t requestId, CAudioPresetBank& bank) {
  auto* node = requests.find(static_cast<int>(requestId));
  if (!node) return nullptr;
  if (!node->value.saveToBankFile) {
    requests.erase(static_cast<int>(requestId));
    return nullptr;
  }
  const CString path = node->value.filePath;
  if (CError* err = writeBankFile(path, bank)) return BVK_PASS(err);
  requests.erase(static_cast<int>(requestId));
  return nullptr;
}

// ---- class information ------------------------------------------------------------------------

void CPresetManager::regAttrs(CObjectClassInfo& info) {
  CWinDrag::regAttrs(info);
  BVK_REG_EVENT_PARAMS(info, "bank-add", CPresetManager, onBankAdd);
  BVK_REG_EVENT(info, "bank-can-rename", CPresetManager, onBankCanRename);
  BVK_REG_EVENT(info, "bank-delete", CPresetManager, onBankDelete);
  BVK_REG_EVENT(info, "bank-load", CPresetManager, onBankLoad);
  BVK_REG_EVENT(info, "bank-rename", CPresetManager, onBankRename);
  BVK_REG_EVENT(info, "bank-save", CPresetManager, onBankSave);
  BVK_REG_EVENT(info, "bank-sort", CPresetManager, onBankSort);
  BVK_REG_EVENT_PARAMS(info, "perform-bank-load", CPresetManager, onPerformBankLoad);
  BVK_REG_EVENT_PARAMS(info, "perform-bank-save", CPresetManager, onPerformBankSave);
  BVK_REG_EVENT_PARAMS(info, "perform-preset-load", CPresetManager, onPerformPresetLoad);
  BVK_REG_EVENT_PARAMS(info, "perform-preset-save", CPresetManager, onPerformPresetSave);
  BVK_REG_EVENT(info, "preset-activate", CPresetManager, onPresetActivate);
  BVK_REG_EVENT_PARAMS(info, "preset-add", CPresetManager, onPresetAdd);
  BVK_REG_EVENT(info, "preset-can-rename", CPresetManager, onPresetCanRename);
  BVK_REG_EVENT(info, "preset-delete", CPresetManager, onPresetDelete);
  BVK_REG_EVENT(info, "preset-load", CPresetManager, onPresetLoad);
  BVK_REG_EVENT_PARAMS(info, "preset-rename", CPresetManager, onPresetRename);
  BVK_REG_EVENT(info, "preset-replace", CPresetManager, onPresetReplace);
  BVK_REG_EVENT(info, "preset-save", CPresetManager, onPresetSave);
  BVK_REG_EVENT(info, "preset-set-default", CPresetManager, onPresetSetDefault);
  BVK_REG_EVENT(info, "preset-update", CPresetManager, onPresetUpdate);
  BVK_REG_EVENT(info, "shared-banks-update", CPresetManager, onSharedBanksUpdate);
}

}  // namespace bvk
