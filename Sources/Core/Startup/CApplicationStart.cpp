// The application start-up: factory tables, compiled-in resources, the shared object
// tree and the roots of plug-in instances and editors.
#include "Core/Objects/CObject.h"
#include "Core/Objects/CObjectRootContext.h"
#include "Core/Startup/CApplication.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/System/CError.h"
#include "Core/System/CLog.h"
#include "Platform/CMemPool.h"

namespace bvk {

const CObjectFactoryEntry* const* CApplication::factoryTables = nullptr;
const CResourceTableEntry* CApplication::resourceTable = nullptr;

void* CApplication::operator new(size_t size) noexcept { return memAlloc(size); }
void CApplication::operator delete(void* block) noexcept {
  if (block) memFree(block);
}

namespace {

// Loads the description into a fresh root, or runs its three phases when the name is
// empty.
[[nodiscard]] CError* buildRoot(CObject* root, const CString& name) {
  if (!name.isEmpty()) {
    if (CError* err = root->loadXMLData(name, true)) return BVK_PASS(err);
    return nullptr;
  }
  if (CError* err = root->init()) return BVK_PASS(err);
  if (CError* err = root->postInit()) return BVK_PASS(err);
  if (CError* err = root->initChilds()) return BVK_PASS(err);
  return nullptr;
}

}  // namespace

CError* CApplication::init() {
  logText("Initializing application...", true);
  // Roots and plain objects answer the one event every object answers.
  CObject::regAttrs(CObject::defaultClassInfo);
  if (factoryTables) {
    for (const CObjectFactoryEntry* const* table = factoryTables; *table; ++table)
      CError::logAndDestroy(registerFactoryTable(*table));
  }
  if (resourceTable) CResourceReader::registerTable(resourceTable);
  CError::logAndDestroy(initSharedObject(CString("SharedData.xml")));
  return nullptr;
}

CError* CApplication::initSharedObject(const CString& name) {
  if (CObject::sharedObject)
    return BVK_ERR(nullptr, "@bvkstr_CApplication_initSharedObject Shared object already exists.");
  CObject* shared = new CObject();
  CObject::sharedObject = shared;
  shared->initAsRoot(nullptr);
  // The shared tree stays installed as far as it was built.
  if (CError* err = buildRoot(shared, name)) return BVK_PASS(err);
  return nullptr;
}

CError* CApplication::initRootObject(CObject*& root, const CString& name) {
  if (!CObject::sharedObject)
    return BVK_ERR(nullptr, "@bvkstr_CApplication_initRootObject No shared object created.");
  CObject* fresh = new CObject();
  fresh->initAsRoot(new CObjectRootContext());
  if (CError* err = buildRoot(fresh, name)) {
    CObject::destroyTree(fresh);
    return BVK_PASS(err);
  }
  root = fresh;
  return nullptr;
}

void CApplication::finalize(CApplication* app) {
  logText("Finalizing application...", true);
  delete app;
}

}  // namespace bvk
