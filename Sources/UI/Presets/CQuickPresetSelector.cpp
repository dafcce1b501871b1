// The quick preset selector: stored banks, pop-up choices and steps, title, preset files.
#include "UI/Presets/CQuickPresetSelector.h"

#include "Audio/Params/CAudioPreset.h"
#include "Audio/Presets/CAudioParamRegistry.h"
#include "Core/Streams/CFile.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/System/CLog.h"
#include "Core/System/CSystem.h"
#include "UI/Params/CParamBridge.h"
#include "UI/Params/CUIParam.h"
#include "UI/Params/CValueList.h"
#include "UI/Presets/CFileDialog.h"
#include "UI/Presets/CPresetManager.h"
#include "UI/Presets/CPresetManagerBanks.h"

namespace bvk {

namespace {

const CString& quickPresetList() {
  static const CString name("preset-list");
  return name;
}
const CString& quickPresetListUser() {
  static const CString name("preset-list-user");
  return name;
}

// An integer parameter; the default when absent or no number.
int32_t quickIntParam(CAttrMap& params, const char* name, int32_t def) {
  CAttrValue* v = params.findValue(name);
  return v ? v->toText().toInt(def) : def;
}

CString quickTextParam(CAttrMap& params, const char* name) {
  CAttrValue* v = params.findValue(name);
  return v ? CString(v->toText()) : CString();
}

}  // namespace

CQuickPresetSelector::~CQuickPresetSelector() = default;

CError* CQuickPresetSelector::init() {
  if (CError* err = CButton::init()) return BVK_NOTE(err, getFullName());
  interfaceClient.init(this, emptyString, emptyString, nullptr, CString("interface-client"));
  interfaceClient.required = true;
  allowAbsent = true;
  titleRegistration = registerUIParam(CString(".ui-param-title"), 1);
  globalData = getAttrBool("is-global-data");
  listenObject(getFullName(), CString("on-load-preset"), CString("perform-load-preset"));
  listenObject(getFullName(), CString("on-save-preset"), CString("perform-save-preset"));
  return nullptr;
}

CError* CQuickPresetSelector::initChilds() {
  if (CError* err = CButton::initChilds()) return BVK_NOTE(err, getFullName());
  const CString registry(getAttrString("param-registry"));
  if (!registry.isEmpty()) {
    if (CAudioInterfaceClient* client = interfaceClient.get()) client->listenRegistry(registry, this, listenerId);
  }
  storeName = getAttrString("store-name");
  userStoreName = getAttrString("store-name-user");
  if (store()) {
    if (!storeName.isEmpty()) storedListener.listen(store(), &storeName);
    if (!userStoreName.isEmpty()) userListener.listen(store(), &userStoreName);
  }
  for (bool user : {false, true}) {
    CError::logAndDestroy(loadBanks(user, true));
  }
  return nullptr;
}

CError* CQuickPresetSelector::release() {
  storedListener.setNotifier(nullptr, 0);
  userListener.setNotifier(nullptr, 0);
  if (listenerId != notListening) {
    if (CAudioInterfaceClient* client = interfaceClient.resolve()) client->unlistenRegistry(listenerId);
    listenerId = notListening;
  }
  return CButton::release();
}

// ---- stored banks ------------------------------------------------------------------------------

void CQuickPresetSelector::onStoredBanksSaved() {
  CAttrMap params;
  postBridgedCall(getFullName(), CString("shared-banks-update"), params);
}

CError* CQuickPresetSelector::onSharedBanksUpdate() {
  for (bool user : {false, true}) {
    CError::logAndDestroy(loadBanks(user, false));
  }
  return nullptr;
}

CError* CQuickPresetSelector::loadBanks(bool user, bool reread) {
  const CString itemName(getAttrString(user ? "store-name-user" : "store-name"));
  if (itemName.isEmpty() || !store()) return nullptr;
  CByteArray data;
  store()->loadItem(itemName, data, CAppData::tagList, reread);
  if (data.size == 0) return nullptr;
  COwnedArray<CAudioPresetBank>& banks = user ? userBanks : storedBanks;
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
  if (banks.getCount() == 0) return nullptr;
  CStringArray& titles = user ? userTitles : storedTitles;
  titles.clear();
  const CAudioPresetBank& first = *banks[0];
  for (int32_t i = 0; i < first.getCount(); ++i) {
    CString tag, display;
    if (CAudioPreset* preset = first.getPreset(i)) CAudioParamRegistry::splitPresetName(preset->name, tag, display);
    titles.addCopy(display);
  }
  clearAllItems();
  if (CError* err = sendEventNoParams(CString(CDynListObject::updatedEvent), 0)) return BVK_NOTE(err, getFullName());
  return nullptr;
}

// ---- the dynamic list ----------------------------------------------------------------------------

void CQuickPresetSelector::getItems(int32_t listId, CStringArray& titles) {
  if (listId != 0) return;
  for (int32_t i = 0; i < storedTitles.count; ++i) titles.addCopy(*storedTitles[i]);
  if (userTitles.count == 0) return;
  titles.addCopy(CValueList::separatorItem());
  for (int32_t i = 0; i < userTitles.count; ++i) titles.addCopy(*userTitles[i]);
}

void CQuickPresetSelector::getItemParams(int32_t listId, int32_t index, CPoolStringMap<CString>& out) {
  out.destroy();
  if (listId != 0 || index < 0) return;
  const bool stored = index < storedTitles.count;
  // The separator takes one position between the two lists.
  const int32_t position = stored ? index : index - storedTitles.count - 1;
  if (auto* node = out.findOrInsert(CString("selected-list")))
    node->value = stored ? quickPresetList() : quickPresetListUser();
  if (auto* node = out.findOrInsert(CString("selected-index"))) node->value = CString::fromInt(position);
}

// ---- choices and steps ----------------------------------------------------------------------------

CUIParam* CQuickPresetSelector::titleParam() const {
  if (!namedRegistration || !active) return nullptr;
  return getRegisteredParam(titleRegistration);
}

CError* CQuickPresetSelector::onPopupResult(CAttrMap& params) {
  if (CError* err = CButton::onPopupResult(params)) return BVK_NOTE(err, getFullName());
  CUIParam* title = titleParam();
  if (!title)
    return BVK_ERR_NOTE(nullptr, getFullName(), "@bvkstr_CQuickPresetSelector_onPopupResult_NoParam No 'title' parameter.");
  const bool user = quickTextParam(params, "selected-list") == quickPresetListUser();
  const COwnedArray<CAudioPresetBank>& banks = user ? userBanks : storedBanks;
  if (listenerId == notListening || banks.getCount() == 0) return nullptr;
  const int32_t i = quickIntParam(params, "selected-index", -1);
  if (i < 0 || i >= banks[0]->getCount()) return nullptr;
  uint32_t group = 0xFFFFFFFFu;
  const bool allGroups = title->bridge && title->checkActivity() && title->bridge->isSingleGroup();
  if (!allGroups) group = static_cast<uint32_t>(title->group);
  CAudioPreset* preset = banks[0]->getPreset(i);
  CAudioInterfaceClient* client = interfaceClient.get();
  if (preset && client) client->activatePreset(listenerId, *preset, group);
  return nullptr;
}

CError* CQuickPresetSelector::stepItem(int32_t step, bool combineChanges) {
  CStringArray combined;
  for (int32_t i = 0; i < storedTitles.count; ++i) combined.addCopy(*storedTitles[i]);
  for (int32_t i = 0; i < userTitles.count; ++i) combined.addCopy(*userTitles[i]);
  CUIParam* title = titleParam();
  if (!title)
    return BVK_ERR_NOTE(nullptr, getFullName(), "@bvkstr_CQuickPresetSelector_selectNextItem_NoParam No 'title' parameter.");
  CString current;
  title->getValueText(0, current, 0, -1, 0);
  const int32_t count = combined.count;
  if (!(stepPosition >= 0 && stepPosition < count && *combined[stepPosition] == current)) {
    stepPosition = 0;
    for (int32_t i = 0; i < count; ++i) {
      if (*combined[i] == current) {
        stepPosition = i;
        break;
      }
    }
  }
  stepPosition += step;
  if (stepPosition < 0) stepPosition = count - 1;
  if (stepPosition >= count) stepPosition = 0;
  const bool stored = stepPosition < storedTitles.count;
  CAttrMap result;
  result.findOrAdd("index")->setInt(stepPosition);
  result.findOrAdd("combine-changes")->setInt(combineChanges ? 1 : 0);
  result.findOrAdd("selected-list")->setString(stored ? quickPresetList() : quickPresetListUser());
  result.findOrAdd("selected-index")->setInt(stored ? stepPosition : stepPosition - storedTitles.count);
  if (CError* err = runEvent(CString("popup-result"), result)) return BVK_NOTE(err, getFullName());
  return nullptr;
}

// ---- title ---------------------------------------------------------------------------------------

CError* CQuickPresetSelector::updateActivity(const CChange& change) {
  if (CError* err = CButton::updateActivity(change)) return BVK_NOTE(err, getFullName());
  if (change.registrationId == titleRegistration) {
    if (CError* err = updateTitle()) return BVK_NOTE(err, getFullName());
  }
  return nullptr;
}

CError* CQuickPresetSelector::updateTitle() {
  const CString forced(getAttrString("forced-title"));
  CUIParam* title = titleParam();
  CString shown(forced);
  if (title) {
    title->getValueText(0, shown, 0, -1, 0);
    const CString filter(getAttrString("forced-title-filter"));
    if (!forced.isEmpty() && CString::matchWildcard(shown, CString::copyNarrow(filter).c_str())) shown = forced;
  }
  if (CError* err = setAttrString(CString("title"), shown, true)) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CQuickPresetSelector::attrForcedTitle(CAttrValue&) { return updateTitle(); }
CError* CQuickPresetSelector::attrForcedTitleFilter(CAttrValue&) { return updateTitle(); }

// ---- preset files ----------------------------------------------------------------------------------

CError* CQuickPresetSelector::requestFile(uint32_t mode, const CString& resultEvent, const CString& fileName) {
  CFileDialogRequest request;
  request.mode = mode;
  request.fileName = fileName;
  const CString ext(getAttrString("preset-file-ext"));
  if (auto* node = request.fileTypes.findOrInsert(ext)) node->value = getAttrString("preset-file-descr");
  request.resultEvent = resultEvent;
  request.folderKey = getAttrString("preset-file-defpath");
  if (CError* err = CFileDialog::requestDialog(this, request)) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CQuickPresetSelector::onLoadPreset() {
  return requestFile(CFileDialogRequest::modeOpen, CString("on-load-preset"), CString());
}

CError* CQuickPresetSelector::onSavePreset() {
  CString name;
  if (CUIParam* title = titleParam()) title->getValueText(0, name, 0, -1, 0);
  return requestFile(CFileDialogRequest::modeSave, CString("on-save-preset"), name);
}

CError* CQuickPresetSelector::runErrorCommand(const char* name, CError* cause, const CString& message) {
  if (cause) {
    BVK_NOTE(cause, getFullName())->log();
    CError::destroy(cause);
  }
  CAttrMap params;
  if (!message.isEmpty()) {
    // The window names the file: its Copy button takes the path.
    params.findOrAdd("title-message")->setString(message);
    params.findOrAdd("is-copy-to-clipboard-hidden")->setInt(0);
  }
  if (CError* err = runCommand(CString(name), params)) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CQuickPresetSelector::onPerformLoadPreset(CAttrMap& params) {
  const CString fileName = quickTextParam(params, "filename");
  if (fileName.isEmpty()) return nullptr;
  const CString path = quickTextParam(params, "path") + fileName;
  CAudioPreset preset;
  {
    CFileReader file;
    CError* err = file.open(path);
    if (!err) err = preset.loadBlock(file);
    if (err) {
      const CString reason = CPresetManagerBanks::readFailure(path, CAudioPreset::blockId, file.getSystemError());
      return runErrorCommand("error-preset-load", BVK_NOTE(err, path), CPresetManager::loadFailureText(path, reason));
    }
  }
  CAudioInterfaceClient* client = interfaceClient.get();
  if (!client || !client->activatePreset(listenerId, preset, 0xFFFFFFFFu)) {
    logTextNoted("Error loading preset", getFullName());
    return runErrorCommand("error-preset-type", nullptr);
  }
  return nullptr;
}

CError* CQuickPresetSelector::onPerformSavePreset(CAttrMap& params) {
  const CString fileName = quickTextParam(params, "filename");
  if (fileName.isEmpty()) return nullptr;
  const uint32_t requestId = nextRequestId++;
  if (auto* node = pendingSaves.findOrInsert(static_cast<int32_t>(requestId))) {
    node->value.path = quickTextParam(params, "path") + fileName;
    node->value.pending = true;
  }
  if (CAudioInterfaceClient* client = interfaceClient.get())
    client->requestPreset(listenerId, requestId, false, -1, 0xFFFFFFFFu);
  return nullptr;
}

CError* CQuickPresetSelector::onPresetReceived(uint32_t requestId, CAudioPreset& preset) {
  auto* node = pendingSaves.find(static_cast<int32_t>(requestId));
  if (!node) return nullptr;
  if (!node->value.pending) {
    pendingSaves.remove(node);
    return nullptr;
  }
  // Written to a temporary file that replaces the target only when complete; a file
  // that cannot be written is said, and the request is done with.
  const CString path = node->value.path;
  pendingSaves.remove(node);
  const bool existed = CSystem::fileExists(path);
  CString reason;
  if (CError* err = CPresetManagerBanks::writePresetFile(path, preset, &reason))
    return runErrorCommand("error-preset-save", BVK_NOTE(err, path),
                           CPresetManager::saveFailureText(path, reason, existed));
  return nullptr;
}

void CQuickPresetSelector::regAttrs(CObjectClassInfo& info) {
  CButton::regAttrs(info);
  info.regAttr("forced-title", attrForcedTitleHandler);
  info.regAttr("forced-title-filter", attrForcedTitleFilterHandler);
  BVK_REG_EVENT(info, "load-preset", CQuickPresetSelector, onLoadPreset);
  BVK_REG_EVENT(info, "save-preset", CQuickPresetSelector, onSavePreset);
  BVK_REG_EVENT(info, "shared-banks-update", CQuickPresetSelector, onSharedBanksUpdate);
  BVK_REG_EVENT_PARAMS(info, "perform-load-preset", CQuickPresetSelector, onPerformLoadPreset);
  BVK_REG_EVENT_PARAMS(info, "perform-save-preset", CQuickPresetSelector, onPerformSavePreset);
}

}  // namespace bvk
