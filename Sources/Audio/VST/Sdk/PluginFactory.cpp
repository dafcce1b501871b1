#include "Audio/VST/Sdk/PluginFactory.h"

#include <cstdlib>
#include <cstring>
#include <type_traits>

Steinberg::CPluginFactory* gPluginFactory = nullptr;

namespace Steinberg {

namespace {

// Text fields, cut to the field size less one and zero-filled: 8-bit to 8-bit and
// UTF-16 to UTF-16 as they are; 8-bit to UTF-16 one unit per byte (the byte's value:
// ASCII and Latin-1 keep their characters); UTF-16 to 8-bit keeping the units below
// 0x100 and turning the others into '?'.
template <class TDst, class TSrc>
TDst convertUnit(TSrc c) {
  if constexpr (sizeof(TDst) >= sizeof(TSrc)) {
    return static_cast<TDst>(static_cast<typename std::make_unsigned<TSrc>::type>(c));
  } else {
    return static_cast<TDst>(static_cast<uint16>(c) < 0x100 ? static_cast<uint16>(c) : uint16('?'));
  }
}

template <class TDst, size_t N, class TSrc>
void setText(TDst (&dst)[N], const TSrc* src) {
  size_t i = 0;
  if (src) {
    for (; i + 1 < N && src[i] != 0; ++i) dst[i] = convertUnit<TDst>(src[i]);
  }
  for (; i < N; ++i) dst[i] = 0;
}

// One class record into another of the second generation (8-bit or UTF-16 texts).
template <class TDst, class TSrc>
void copyClassInfo(TDst& d, const TSrc& s) {
  std::memcpy(d.cid, s.cid, sizeof(TUID));
  d.cardinality = s.cardinality;
  setText(d.category, s.category);
  setText(d.name, s.name);
  d.classFlags = s.classFlags;
  setText(d.subCategories, s.subCategories);
  setText(d.vendor, s.vendor);
  setText(d.version, s.version);
  setText(d.sdkVersion, s.sdkVersion);
}

}  // namespace

CPluginFactory::CPluginFactory(const PFactoryInfo& info)
    : refCount(1), factoryInfo(), classes(nullptr), classCount(0), classCapacity(0), hostContext(nullptr) {
  setText(factoryInfo.vendor, info.vendor);
  setText(factoryInfo.url, info.url);
  setText(factoryInfo.email, info.email);
  factoryInfo.flags = info.flags;
}

CPluginFactory::~CPluginFactory() {
  if (gPluginFactory == this) gPluginFactory = nullptr;
  std::free(classes);
  if (hostContext) hostContext->release();
}

// ---- registration ---------------------------------------------------------------------

bool CPluginFactory::addEntry(const ClassEntry& entry) {
  if (!entry.createFunc || isClassRegistered(entry.info8.cid)) return false;
  if (classCount == classCapacity) {
    const int32 capacity = classCapacity + classCapacity * 10 / 16 + 1;
    void* grown = std::realloc(classes, sizeof(ClassEntry) * static_cast<size_t>(capacity));
    if (!grown) return false;
    classes = static_cast<ClassEntry*>(grown);
    classCapacity = capacity;
  }
  classes[classCount++] = entry;
  return true;
}

bool CPluginFactory::registerClass(const PClassInfo* info, CreateInstanceFunc createFunc, void* context) {
  if (!info) return false;
  PClassInfo2 full;
  std::memcpy(full.cid, info->cid, sizeof(TUID));
  full.cardinality = info->cardinality;
  setText(full.category, info->category);
  setText(full.name, info->name);
  return registerClass(&full, createFunc, context);
}

bool CPluginFactory::registerClass(const PClassInfo2* info, CreateInstanceFunc createFunc, void* context) {
  if (!info) return false;
  ClassEntry e{};
  copyClassInfo(e.info8, *info);
  copyClassInfo(e.info16, e.info8);
  e.createFunc = createFunc;
  e.context = context;
  return addEntry(e);
}

bool CPluginFactory::registerClass(const PClassInfoW* info, CreateInstanceFunc createFunc, void* context) {
  if (!info) return false;
  ClassEntry e{};
  copyClassInfo(e.info16, *info);
  copyClassInfo(e.info8, *info);
  e.createFunc = createFunc;
  e.context = context;
  return addEntry(e);
}

bool CPluginFactory::isClassRegistered(const TUID cid) const {
  for (int32 i = 0; i < classCount; ++i) {
    if (std::memcmp(classes[i].info8.cid, cid, sizeof(TUID)) == 0) return true;
  }
  return false;
}

const CPluginFactory::ClassEntry* CPluginFactory::entryAt(int32 index) const {
  return index >= 0 && index < classCount ? &classes[index] : nullptr;
}

// ---- FUnknown -------------------------------------------------------------------------

tresult PLUGIN_API CPluginFactory::queryInterface(const TUID iid, void** obj) {
  QUERY_INTERFACE(iid, obj, FUnknown::iid, IPluginFactory)
  QUERY_INTERFACE(iid, obj, IPluginFactory::iid, IPluginFactory)
  QUERY_INTERFACE(iid, obj, IPluginFactory2::iid, IPluginFactory2)
  QUERY_INTERFACE(iid, obj, IPluginFactory3::iid, IPluginFactory3)
  *obj = nullptr;
  return kNoInterface;
}

uint32 PLUGIN_API CPluginFactory::addRef() { return static_cast<uint32>(FUnknownPrivate::atomicAdd(refCount, 1)); }

uint32 PLUGIN_API CPluginFactory::release() {
  const int32 left = FUnknownPrivate::atomicAdd(refCount, -1);
  if (left == 0) {
    delete this;
    return 0;
  }
  return static_cast<uint32>(left);
}

// ---- IPluginFactory, IPluginFactory2, IPluginFactory3 ---------------------------------

tresult PLUGIN_API CPluginFactory::getFactoryInfo(PFactoryInfo* info) {
  if (!info) return kInvalidArgument;
  *info = factoryInfo;
  return kResultOk;
}

int32 PLUGIN_API CPluginFactory::countClasses() { return classCount; }

tresult PLUGIN_API CPluginFactory::getClassInfo(int32 index, PClassInfo* info) {
  const ClassEntry* e = entryAt(index);
  if (!info || !e) return kInvalidArgument;
  std::memcpy(info->cid, e->info8.cid, sizeof(TUID));
  info->cardinality = e->info8.cardinality;
  setText(info->category, e->info8.category);
  setText(info->name, e->info8.name);
  return kResultOk;
}

tresult PLUGIN_API CPluginFactory::getClassInfo2(int32 index, PClassInfo2* info) {
  const ClassEntry* e = entryAt(index);
  if (!info || !e) return kInvalidArgument;
  *info = e->info8;
  return kResultOk;
}

tresult PLUGIN_API CPluginFactory::getClassInfoUnicode(int32 index, PClassInfoW* info) {
  const ClassEntry* e = entryAt(index);
  if (!info || !e) return kInvalidArgument;
  *info = e->info16;
  return kResultOk;
}

tresult PLUGIN_API CPluginFactory::createInstance(FIDString cid, FIDString iid, void** obj) {
  if (!obj) return kInvalidArgument;
  *obj = nullptr;
  if (!cid || !iid) return kInvalidArgument;
  for (int32 i = 0; i < classCount; ++i) {
    const ClassEntry& e = classes[i];
    if (std::memcmp(e.info8.cid, cid, sizeof(TUID)) != 0) continue;
    FUnknown* instance = e.createFunc(e.context);
    if (!instance) return kOutOfMemory;
    const tresult result = instance->queryInterface(iid, obj);
    instance->release();
    if (result != kResultOk) {
      *obj = nullptr;
      return kNoInterface;
    }
    return kResultOk;
  }
  return kInvalidArgument;
}

tresult PLUGIN_API CPluginFactory::setHostContext(FUnknown* context) {
  if (context) context->addRef();
  if (hostContext) hostContext->release();
  hostContext = context;
  return kResultOk;
}

}  // namespace Steinberg
