// The class factory of a VST 3 plug-in module: the factory information, the list of
// classes with their creation functions, and instance creation for the host.
//
// A module keeps one factory in gPluginFactory. GetPluginFactory creates and registers
// it on its first call and hands out a further reference on every later call; the
// factory clears gPluginFactory when its last reference goes, so that the next call
// builds it again.
//
// Every text field of the records is held zero-terminated: a text that fills its field
// is cut to the field size less one.
#pragma once

#include "pluginterfaces/base/ipluginbase.h"

namespace Steinberg {

// The SDK version text that our class records carry: the interface level the plug-ins
// are written against.
constexpr const char8* kClassSdkVersionString = "VST 3.6.5";

// Creates a new instance with one reference (as the class's main interface), or null.
using CreateInstanceFunc = FUnknown* (*)(void* context);

class CPluginFactory : public IPluginFactory3 {
 public:
  explicit CPluginFactory(const PFactoryInfo& info);
  virtual ~CPluginFactory();
  CPluginFactory(const CPluginFactory&) = delete;
  CPluginFactory& operator=(const CPluginFactory&) = delete;

  // Registers one class; false when a class of the same id is registered already, the
  // function is null or memory is exhausted. The second-generation and Unicode records
  // of a class registered with a plain record have empty further fields.
  bool registerClass(const PClassInfo* info, CreateInstanceFunc createFunc, void* context = nullptr);
  bool registerClass(const PClassInfo2* info, CreateInstanceFunc createFunc, void* context = nullptr);
  bool registerClass(const PClassInfoW* info, CreateInstanceFunc createFunc, void* context = nullptr);
  bool isClassRegistered(const TUID cid) const;
  // The host context passed to setHostContext (not owned beyond its reference); null
  // until a host gives one.
  FUnknown* getHostContext() const { return hostContext; }

  // ---- FUnknown ----------------------------------------------------------------------
  tresult PLUGIN_API queryInterface(const TUID iid, void** obj) SMTG_OVERRIDE;
  uint32 PLUGIN_API addRef() SMTG_OVERRIDE;
  uint32 PLUGIN_API release() SMTG_OVERRIDE;

  // ---- IPluginFactory, IPluginFactory2, IPluginFactory3 ------------------------------
  tresult PLUGIN_API getFactoryInfo(PFactoryInfo* info) SMTG_OVERRIDE;
  int32 PLUGIN_API countClasses() SMTG_OVERRIDE;
  tresult PLUGIN_API getClassInfo(int32 index, PClassInfo* info) SMTG_OVERRIDE;
  // Creates an instance of the class cid and asks it for the interface iid; the
  // creation reference is released, so the caller holds the only one.
  tresult PLUGIN_API createInstance(FIDString cid, FIDString iid, void** obj) SMTG_OVERRIDE;
  tresult PLUGIN_API getClassInfo2(int32 index, PClassInfo2* info) SMTG_OVERRIDE;
  tresult PLUGIN_API getClassInfoUnicode(int32 index, PClassInfoW* info) SMTG_OVERRIDE;
  tresult PLUGIN_API setHostContext(FUnknown* context) SMTG_OVERRIDE;

 private:
  struct ClassEntry {
    PClassInfo2 info8;
    PClassInfoW info16;
    CreateInstanceFunc createFunc;
    void* context;
  };

  bool addEntry(const ClassEntry& entry);
  const ClassEntry* entryAt(int32 index) const;

  int32 refCount;
  PFactoryInfo factoryInfo;
  ClassEntry* classes;
  int32 classCount;
  int32 classCapacity;
  FUnknown* hostContext;
};

}  // namespace Steinberg

// The module's factory; null while none exists.
extern Steinberg::CPluginFactory* gPluginFactory;
