// The registry object: attributes and start-up, taking parameters, the preset-name
// listener, the queries on its preset lists, notifications, release and destruction.
// The preset operations are in CAudioParamRegistryPresets.cpp.
#include "Audio/Presets/CAudioParamRegistry.h"

#include <map>
#include <memory>
#include <mutex>

#include "Audio/Params/CAudioParamChange.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioPreset.h"
#include "Audio/Presets/CAudioParamUndo.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/System/CAppData.h"
#include "Core/System/CError.h"
#include "Platform/CMemPool.h"

namespace bvk {

namespace {

// The factory bank decoded from a compiled-in resource, shared by every master registry of
// the process that reads the same bytes: it is only read once decoded, and each instance
// would otherwise hold a copy of its own. The cache holds the banks weakly, so the last
// registry that lets go of one frees it. A bank read from a file is not shared (the file
// may change between two reads).
std::shared_ptr<const CAudioPresetBank> readROMBank(const CString& file) {
  static std::mutex cacheMutex;
  static std::map<const uint8_t*, std::weak_ptr<const CAudioPresetBank>> cache;
  CResourceRecord record;
  const bool compiledIn = CResourceReader::findResource(file, record) && record.data;
  std::lock_guard<std::mutex> guard(cacheMutex);
  if (compiledIn)
    if (auto it = cache.find(record.data); it != cache.end())
      if (std::shared_ptr<const CAudioPresetBank> bank = it->second.lock()) return bank;
  auto bank = std::make_shared<CAudioPresetBank>();
  CError* err = bank->loadResource(file);
  if (err) {
    CError::destroy(err);
    return nullptr;
  }
  bank->name = CString("Factory ROM");
  if (compiledIn) cache[record.data] = bank;
  return bank;
}

}  // namespace

// ---- life ----------------------------------------------------------------------------------

CAudioParamRegistry::CAudioParamRegistry() { nameListener.owner = this; }

CAudioParamRegistry::~CAudioParamRegistry() {
  // No notification may reach a registry that is going.
  nameListener.setNotifier(nullptr, 0);
  delete enumList;
  enumList = nullptr;
  if (pendingClaims) memDelete(pendingClaims);
  pendingClaims = nullptr;
  for (int32_t i = presetHistories.count; i-- > 0;) CAudioParamUndoStepList::destroy(presetHistories.data[i]);
  presetHistories.clear();
  params.destroy();
  CAudioParamUndoStepList::destroy(shadowHistory);
  delete shadowPreset;
  shadowPreset = nullptr;
  delete sessionBank;
  sessionBank = nullptr;
  romBank.reset();
  for (int32_t i = remaps.count; i-- > 0;) memDelete(remaps[i]);
  remaps.clear();
}

CError* CAudioParamRegistry::init() {
  const CString& fullName = getFullName();
  if (CError* err = CObject::init()) return BVK_NOTE(err, fullName);
  hierarchy = getAttrString("hierarchy");
  hierarchy.appendChar('.');

  const CString remapText(getAttrString("def-name-remap"));
  if (!remapText.isEmpty()) {
    CStringArray parts;
    remapText.split(' ', parts, true, true);
    for (int32_t i = 0; i < parts.count; ++i) {
      CStringArray pieces;
      parts[i]->split('=', pieces, true, true);
      if (pieces.count != 2)
        return BVK_ERR_NOTE(nullptr, fullName,
                            "@bvkstr_CAudioParamRegistry_init_InvalidRemap Invalid remapping string '%1' defined.",
                            remapText);
      auto* pair = memNew<CAudioParamDefRemap>();
      if (!pair) continue;
      pair->prefix = *pieces[0];
      pair->replacement = *pieces[1];
      if (!remaps.append(pair)) memDelete(pair);
    }
  }

  isMaster = getAttrBool("is-master") ? 1 : 0;
  isEnumerated = getAttrBool("is-enumerated") ? 1 : 0;
  isElementEnum = getAttrBool("is-element-enum") ? 1 : 0;
  id = getAttrString("id");
  isGlobalParamStorable = getAttrBool("is-global-param-storable") ? 1 : 0;
  hasUserDefault = 0;

  CAudioParamCollector* found = nullptr;
  if (CError* err = findObjectByAttr(found, "param-collector", true)) return BVK_NOTE(err, fullName);
  collector = found;
  presetNaming = getAttrString("preset-naming");

  std::lock_guard<std::recursive_mutex> presets(presetMutex);
  {
    std::lock_guard<std::mutex> names(nameMutex);
    currentPreset = 0;
  }
  undo = nullptr;
  const CString undoPath(getAttrString("param-undo"));
  if (!undoPath.isEmpty()) undo = dynamic_cast<CAudioParamUndo*>(findObject(undoPath));
  const CString namePath(getAttrString("preset-name-param"));
  if (!namePath.isEmpty()) presetNameParam = collector->getParam(namePath);
  const CString groupNamesPath(getAttrString("group-names-param"));
  if (!groupNamesPath.isEmpty()) groupNamesParam = collector->getParam(groupNamesPath);

  if (!isMaster && !isEnumerated) return nullptr;

  if (!isMaster) {
    const CString& storeName = getAttrString("store-name");
    if (storeName.isEmpty()) return nullptr;
    const bool global = storeName.charAt(0) == '/';
    CAppData* store = global ? appDataGlobal : appDataLocal;
    if (!store) return nullptr;
    CByteArray bytes;
    store->loadItem(global ? storeName.substring(1) : storeName, bytes, CAppData::tagList, false);
    if (bytes.size == 0) return nullptr;
    CMemoryReader reader(bytes.data, bytes.size);
    auto* list = new CAudioPresetBank();
    if (!list) return nullptr;
    int32_t flag = 0;
    if (CError* err = list->loadList(reader, flag)) {
      delete list;
      return BVK_NOTE(err, fullName);
    }
    if (flag < 1) {
      delete list;
      return nullptr;
    }
    delete enumList;
    enumList = list;
    return nullptr;
  }

  // The master registry: the ROM bank and the session bank copied from it.
  delete sessionBank;
  sessionBank = new CAudioPresetBank();
  romBank.reset();
  if (!sessionBank) return nullptr;
  const CString& file = getAttrString("file");
  if (!file.isEmpty()) romBank = readROMBank(file);
  if (romBank) {
    CAudioPresetBank::copyPresets(sessionBank->presets, romBank->presets);
  } else {
    auto empty = std::make_shared<CAudioPresetBank>();
    empty->name = CString("Factory ROM");
    romBank = std::move(empty);
  }
  sessionBank->name = CString("Session Bank");
  if (sessionBank->getCount() == 0)
    if (CAudioPreset* preset = CAudioPresetBank::addPreset(sessionBank->presets))
      preset->name = CString::concat(id, ":Default");

  const int32_t count = sessionBank->getCount();
  for (int32_t i = presetHistories.count; i-- > count;) CAudioParamUndoStepList::destroy(presetHistories.data[i]);
  if (presetHistories.count > count) presetHistories.count = count;
  presetHistories.resize(count);

  if (appDataLocal) {
    CByteArray bytes;
    appDataLocal->loadItem(CString("default-preset"), bytes, CAppData::tagPresets, false);
    if (bytes.size > 0 && count > 0) {
      CAudioPreset read;
      CMemoryReader reader(bytes.data, bytes.size);
      CError* err = read.load(reader);
      if (!err) {
        sessionBank->presets[0]->assign(read);
        hasUserDefault = 1;
      }
      CError::destroy(err);
    }
  }
  return nullptr;
}

CError* CAudioParamRegistry::initChilds() {
  if (CError* err = CObject::initChilds()) return BVK_NOTE(err, getFullName());
  if (presetNameParam) {
    nameListener.owner = this;
    nameListener.setNotifier(collector, CAudioParamCollector::listenKeyOf(presetNameParam));
  }
  if (collector) collector->addRegistry(this);
  return nullptr;
}

CError* CAudioParamRegistry::release() {
  if (presetNameParam && !isEnumerated && !isMaster) {
    std::lock_guard<std::recursive_mutex> guard(mapMutex);
    flushClaims();
    for (ParamMap::Node* n = params.first(); n; n = ParamMap::next(n))
      if (n->value != presetNameParam) n->value->removeRegistry(this);
  }
  if (presetNameParam) nameListener.setNotifier(nullptr, 0);
  if (collector) collector->removeRegistry(this);
  return CObject::release();
}

// ---- taking parameters -----------------------------------------------------------------------

bool CAudioParamRegistry::claimParam(const CString& path, CAudioParam* param) {
  // The claim keeps the collector's key: a parameter without one is none of ours.
  if (!param->path || !coversPath(path)) return false;
  {
    std::lock_guard<std::mutex> guard(claimsMutex);
    if (!pendingClaims) pendingClaims = memNew<CArray<CPendingClaim>>();
    if (pendingClaims) pendingClaims->append(CPendingClaim{param, param->path});
  }
  // The "User" list, as every registry keeps it.
  return CAudioParamRegistryBase::claimParam(path, param);
}

void CAudioParamRegistry::flushClaims() {
  CArray<CPendingClaim>* claims = nullptr;
  {
    std::lock_guard<std::mutex> guard(claimsMutex);
    claims = pendingClaims;
    pendingClaims = nullptr;
  }
  if (!claims) return;
  std::lock_guard<std::recursive_mutex> guard(mapMutex);
  const int32_t skip = hierarchy.length();
  for (int32_t i = claims->count; i-- > 0;) {
    const CPendingClaim& claim = (*claims)[i];
    params.insert(claim.path->substring(skip), claim.param);
  }
  memDelete(claims);
}

// ---- the preset-name listener ----------------------------------------------------------------

void CAudioParamRegistry::onPresetNameParamUpdate(const CUpdateInfo* info) {
  const auto* update = info ? static_cast<const CAudioParamUpdate*>(info->payload) : nullptr;
  if (!update || !update->change || update->sender == this || update->change->group != 0) return;
  CAudioParam* param = update->param;
  if (!param) return;
  // Inside the change's section: the values are this thread's to read.
  const CString name = CString::concat(id, CString::concat(CString(":"), param->values.readString(0, 0)));
  // The rename takes the name mutex only (see the lock order in the header).
  setPresetName(name, false, true, false, this, nullptr, 0);
}

// ---- queries -----------------------------------------------------------------------------------

CString CAudioParamRegistry::sessionName(int32_t index) {
  std::lock_guard<std::mutex> guard(nameMutex);
  const CAudioPreset* preset = sessionBank ? sessionBank->getPreset(index) : nullptr;
  return preset ? preset->name : CString();
}

void CAudioParamRegistry::setSessionName(int32_t index, const CString& name) {
  std::lock_guard<std::mutex> guard(nameMutex);
  if (CAudioPreset* preset = sessionBank ? sessionBank->getPreset(index) : nullptr) preset->name = name;
}

int32_t CAudioParamRegistry::getPresetCount() {
  if (!isMaster || !romBank) return 0;
  return romBank->getCount() > 0 ? romBank->getCount() : 1;
}

int32_t CAudioParamRegistry::getCurrentPreset() {
  std::lock_guard<std::mutex> guard(nameMutex);
  return currentPreset;
}

CString CAudioParamRegistry::getCurrentPresetName() {
  if (!isMaster) return CString();
  std::lock_guard<std::mutex> guard(nameMutex);
  const CAudioPreset* preset = sessionBank ? sessionBank->getPreset(currentPreset) : nullptr;
  return preset ? preset->name : CString();
}

CString CAudioParamRegistry::getPresetName(int32_t index) {
  if (!isMaster) return CString();
  return sessionName(index);
}

void CAudioParamRegistry::getPresetNames(bool fromROM, CStringArray& names, int32_t& current) {
  if (!isMaster) {
    names.resize(0);
    current = -1;
    return;
  }
  auto fill = [&names](const CAudioPresetBank* bank) {
    const int32_t n = bank ? bank->getCount() : 0;
    names.resize(n);
    for (int32_t i = 0; i < n && i < names.count; ++i) *names[i] = bank->presets[i]->name;
  };
  if (fromROM) {
    current = -1;
    fill(romBank.get());  // the ROM bank does not change after start-up
    return;
  }
  std::lock_guard<std::mutex> guard(nameMutex);
  current = currentPreset;
  fill(sessionBank);
}

void CAudioParamRegistry::splitPresetName(const CString& name, CString& tag, CString& display) {
  bvk::splitPresetName(name, tag, display);
}

void CAudioParamRegistry::notifyListeners(void* sender) {
  CUpdateInfo record;
  record.payload = sender;
  record.key = 0;
  notify(&record);
}

}  // namespace bvk
