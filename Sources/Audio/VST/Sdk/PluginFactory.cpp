#include "Audio/VST/Sdk/PluginFactory.h"

#include <cstdlib>
#include <cstring>

Steinberg::CPluginFactory* gPluginFactory = nullptr;

namespace Steinberg {

namespace {

// Copies a zero-terminated text into a field, cut to the field size less one.
template <class TChar, size_t N>
void copyField(TChar (&dst)[N], const TChar* src) {
  size_t i = 0;
  if (src) {
    for (; i + 1 < N && src[i] != 0; ++i) dst[i] = src[i];
  }
  for (; i < N; ++i) dst[i] = 0;
}

// 8-bit text to UTF-16, one unit per byte (the byte's value: ASCII and Latin-1 keep
// their characters), cut to the field size less one.
template <size_t N>
void widenField(char16 (&dst)[N], const char8* src) {
  size_t i = 0;
  for (; i + 1 < N && src[i] != 0; ++i) dst[i] = static_cast<char16>(static_cast<uint8>(src[i]));
  for (; i < N; ++i) dst[i] = 0;
}

// UTF-16 to 8-bit text: the units below 0x100 keep their value, others become '?'.
template <size_t N>
void narrowField(char8 (&dst)[N], const char16* src) {
  size_t i = 0;
  for (; i + 1 < N && src[i] != 0; ++i) {
    const char16 c = src[i];
    dst[i] = static_cast<char8>(c < 0x100 ? c : '?');
  }
  for (; i < N; ++i) dst[i] = 0;
}

void toUnicode(PClassInfoW& w, const PClassInfo2& a) {
  std::memcpy(w.cid, a.cid, sizeof(TUID));
  w.cardinality = a.cardinality;
  copyField(w.category, a.category);
  widenField(w.name, a.name);
  w.classFlags = a.classFlags;
  copyField(w.subCategories, a.subCategories);
  widenField(w.vendor, a.vendor);
  widenField(w.version, a.version);
  widenField(w.sdkVersion, a.sdkVersion);
}

}  // namespace

CPluginFactory::CPluginFactory(const PFactoryInfo& info)
    : refCount(1), factoryInfo(), classes(nullptr), classCount(0), classCapacity(0), hostContext(nullptr) {
  copyField(factoryInfo.vendor, info.vendor);
  copyField(factoryInfo.url, info.url);
  copyField(factoryInfo.email, info.email);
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
  ClassEntry e{};
  std::memcpy(e.info8.cid, info->cid, sizeof(TUID));
  e.info8.cardinality = info->cardinality;
  copyField(e.info8.category, info->category);
  copyField(e.info8.name, info->name);
  toUnicode(e.info16, e.info8);
  e.createFunc = createFunc;
  e.context = context;
  return addEntry(e);
}

bool CPluginFactory::registerClass(const PClassInfo2* info, CreateInstanceFunc createFunc, void* context) {
  if (!info) return false;
  ClassEntry e{};
  std::memcpy(e.info8.cid, info->cid, sizeof(TUID));
  e.info8.cardinality = info->cardinality;
  copyField(e.info8.category, info->category);
  copyField(e.info8.name, info->name);
  e.info8.classFlags = info->classFlags;
  copyField(e.info8.subCategories, info->subCategories);
  copyField(e.info8.vendor, info->vendor);
  copyField(e.info8.version, info->version);
  copyField(e.info8.sdkVersion, info->sdkVersion);
  toUnicode(e.info16, e.info8);
  e.createFunc = createFunc;
  e.context = context;
  return addEntry(e);
}

bool CPluginFactory::registerClass(const PClassInfoW* info, CreateInstanceFunc createFunc, void* context) {
  if (!info) return false;
  ClassEntry e{};
  std::memcpy(e.info16.cid, info->cid, sizeof(TUID));
  e.info16.cardinality = info->cardinality;
  copyField(e.info16.category, info->category);
  copyField(e.info16.name, info->name);
  e.info16.classFlags = info->classFlags;
  copyField(e.info16.subCategories, info->subCategories);
  copyField(e.info16.vendor, info->vendor);
  copyField(e.info16.version, info->version);
  copyField(e.info16.sdkVersion, info->sdkVersion);
  std::memcpy(e.info8.cid, info->cid, sizeof(TUID));
  e.info8.cardinality = info->cardinality;
  copyField(e.info8.category, info->category);
  narrowField(e.info8.name, info->name);
  e.info8.classFlags = info->classFlags;
  copyField(e.info8.subCategories, info->subCategories);
  narrowField(e.info8.vendor, info->vendor);
  narrowField(e.info8.version, info->version);
  narrowField(e.info8.sdkVersion, info->sdkVersion);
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
  copyField(info->category, e->info8.category);
  copyField(info->name, e->info8.name);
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
