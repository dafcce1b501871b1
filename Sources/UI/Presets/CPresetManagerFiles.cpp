// Bank and preset files of the preset manager window: the file dialog requests and
// the handlers of their results.
#include <memory>

#include "Audio/Link/CAudioInterfaceClient.h"
#include "Core/System/CError.h"
#include "Core/System/CSystem.h"
#include "UI/Presets/CFileDialog.h"
#include "UI/Presets/CPresetManager.h"
#include "UI/Text/CTextView.h"

namespace bvk {

namespace {

// "path" followed by "filename" of a dialog result; empty without a file name.
CString pmChosenPath(CAttrMap& params) {
  CAttrValue* name = params.findValue("filename");
  if (!name || name->toText().isEmpty()) return CString();
  CAttrValue* folder = params.findValue("path");
  CString path = folder ? CString(folder->toText()) : CString();
  path += name->toText();
  return path;
}

}  // namespace

CError* CPresetManager::runErrorCommand(const char* name, const CString& message) {
  CAttrMap params;
  if (!message.isEmpty()) {
    // The window names the file: its Copy button takes the path.
    params.findOrAdd("title-message")->setString(message);
    params.findOrAdd("is-copy-to-clipboard-hidden")->setInt(0);
  }
  if (CError* err = runCommand(CString(name), params)) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CString CPresetManager::loadFailureText(const CString& path, const CString& reason) {
  return CString("Unsupported file or file read error.\n\nThe file \"") + path + "\" could not be loaded (" + reason +
         ").";
}

CString CPresetManager::saveFailureText(const CString& path, const CString& reason, bool existed) {
  CString text = CString("File write error.\n\nThe file \"") + path + "\" could not be written (" + reason + ").";
  if (existed) text += " The file that was there is kept as it was.";
  return text;
}

CError* CPresetManager::writeBankFile(const CString& path, const CAudioPresetBank& bank) {
  const bool existed = CSystem::fileExists(path);
  CString reason;
  if (CError* err = CPresetManagerBanks::writeBankFile(path, bank, &reason)) {
    CError::logAndDestroy(BVK_NOTE(err, getFullName()));
    return runErrorCommand("error-bank-save", saveFailureText(path, reason, existed));
  }
  return nullptr;
}

CError* CPresetManager::writePresetFile(const CString& path, const CAudioPreset& preset) {
  const bool existed = CSystem::fileExists(path);
  CString reason;
  if (CError* err = CPresetManagerBanks::writePresetFile(path, preset, &reason)) {
    CError::logAndDestroy(BVK_NOTE(err, getFullName()));
    return runErrorCommand("error-preset-save", saveFailureText(path, reason, existed));
  }
  return nullptr;
}

CString CPresetManager::defaultFileName(CTextView* list, int32_t row) {
  CString name(getAttrString("filename-prefix"));
  if (list && row >= 0 && !showsPlaceholder(list)) name += rowText(list, row);
  return name;
}

CError* CPresetManager::requestFile(uint32_t mode, const char* extension, const char* description,
                                    const CString& fileName, const char* resultEvent, const char* folderKey) {
  CFileDialogRequest request;
  request.mode = mode;
  request.fileTypes.insert(CString(extension), CString(description));
  request.fileName = fileName;
  request.resultEvent = CString(resultEvent);
  request.folderKey = CString(folderKey);
  if (CError* err = CFileDialog::requestDialog(this, request)) return BVK_NOTE(err, getFullName());
  return nullptr;
}

// ---- requests ---------------------------------------------------------------------------

CError* CPresetManager::onBankLoad() {
  return requestFile(CFileDialogRequest::modeOpen, "cbf", "Compressed bank files", CString(), "on-bank-load",
                     "defpath-bank");
}

CError* CPresetManager::onBankSave() {
  return requestFile(CFileDialogRequest::modeSave, "cbf", "Compressed bank files",
                     defaultFileName(bankList, getBankRow()), "on-bank-save", "defpath-bank");
}

CError* CPresetManager::onPresetLoad() {
  return requestFile(CFileDialogRequest::modeOpen, "cpf", "Compressed preset files", CString(), "on-preset-load",
                     "defpath-preset");
}

CError* CPresetManager::onPresetSave() {
  return requestFile(CFileDialogRequest::modeSave, "cpf", "Compressed preset files",
                     defaultFileName(presetList, getPresetRow()), "on-preset-save", "defpath-preset");
}

// ---- results ------------------------------------------------------------------------------

CError* CPresetManager::onPerformBankLoad(CAttrMap& params) {
  const CString path = pmChosenPath(params);
  if (path.isEmpty()) return nullptr;
  // Read, checked and renamed in a bank of its own: a file that fails changes nothing.
  std::unique_ptr<CAudioPresetBank> bank(new CAudioPresetBank());
  CString reason;
  if (CError* err = banks.readBankFile(path, *bank, &reason)) {
    CError::logAndDestroy(BVK_NOTE(err, getFullName()));
    return runErrorCommand("error-bank-load", loadFailureText(path, reason));
  }
  const int32_t position = banks.insertBankBelow(getBankIndex(), bank);
  const uint64_t loaded = banks.getBankId(position);
  if (position < 0 || !saveSessionBanks()) return nullptr;
  if (CError* err = bankList ? selectBankRow(banks.findBank(loaded) + 2) : onPresetUpdate()) return BVK_PASS(err);
  return nullptr;
}

CError* CPresetManager::onPerformBankSave(CAttrMap& params) {
  const CString path = pmChosenPath(params);
  if (path.isEmpty()) return nullptr;
  const int32_t bankIndex = getBankIndex();
  if (bankIndex == -1 && hasFactoryStore()) {
    // The stored factory list, under the row's name.
    const CAudioPresetBank* stored = factoryStore.getBank(0);
    if (!stored) return nullptr;
    CAudioPresetBank bank;
    bank.name = rowText(bankList, getBankRow());
    CAudioPresetBank::copyPresets(bank.presets, stored->presets);
    return writeBankFile(path, bank);
  }
  if (bankIndex < 0) {
    CAudioInterfaceClient* c = client();
    if (!isRegistered() || !c) return nullptr;
    CPresetManagerRequest request;
    request.saveToBankFile = true;
    request.filePath = path;
    const uint32_t id = addRequest(request);
    c->requestBank(listenerId, id, bankIndex == -1);
    return nullptr;
  }
  CAudioPresetBank* bank = banks.getBank(bankIndex);
  if (!bank) return nullptr;
  return writeBankFile(path, *bank);
}

CError* CPresetManager::onPerformPresetLoad(CAttrMap& params) {
  const CString path = pmChosenPath(params);
  if (path.isEmpty()) return nullptr;
  CAudioPreset preset;
  CString reason;
  if (CError* err = banks.readPresetFile(path, preset, &reason)) {
    CError::logAndDestroy(BVK_NOTE(err, getFullName()));
    return runErrorCommand("error-preset-load", loadFailureText(path, reason));
  }
  const int32_t selected = getPresetRow();
  const int32_t target = selected >= -1 && !showsPlaceholder(presetList) ? selected : -1;
  const int32_t bankIndex = getBankIndex();
  if (bankIndex == -2) {
    CAudioInterfaceClient* c = client();
    if (!isRegistered() || !c) return nullptr;
    if (!c->activatePreset(listenerId, preset, 0xFFFFFFFFu)) return runErrorCommand("error-preset-type");
    return nullptr;
  }
  if (bankIndex == -1) return nullptr;
  const int32_t row = banks.insertPresetBelow(bankIndex, target, preset);
  const uint64_t bankId = banks.getBankId(bankIndex);
  if (row < 0 || !saveSessionBanks()) return nullptr;
  // Where the merge with another process's presets put it.
  pendingPresetRow = banks.findPreset(banks.findBank(bankId), preset, row);
  if (CError* err = onPresetUpdate()) return BVK_PASS(err);
  return nullptr;
}

CError* CPresetManager::onPerformPresetSave(CAttrMap& params) {
  const CString path = pmChosenPath(params);
  const int32_t row = getPresetRow();
  if (path.isEmpty() || row < 0) return nullptr;
  const int32_t bankIndex = getBankIndex();
  const bool storedFactory = bankIndex == -1 && hasFactoryStore();
  if (bankIndex < 0 && !storedFactory) {
    CAudioInterfaceClient* c = client();
    if (!isRegistered() || !c) return nullptr;
    CPresetManagerRequest request;
    request.saveToPresetFile = true;
    request.filePath = path;
    const uint32_t id = addRequest(request);
    c->requestPreset(listenerId, id, bankIndex == -1, row, 0xFFFFFFFFu);
    return nullptr;
  }
  CAudioPreset* preset = storedFactory ? storedFactoryPreset(row) : banks.getPreset(bankIndex, row);
  if (!preset) return nullptr;
  return writePresetFile(path, *preset);
}

}  // namespace bvk
