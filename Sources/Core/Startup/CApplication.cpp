// The application: registration of the class-factory tables and the list of class
// information they make.
#include "Core/Startup/CApplication.h"

#include "Core/Objects/CObject.h"
#include "Core/System/CError.h"
#include "Platform/CMemPool.h"

namespace bvk {

// ---- class-information list ------------------------------------------------------

CObjectClassInfoList CApplication::classInfoList;

CObjectClassInfoList::~CObjectClassInfoList() { destroyAll(); }

void CObjectClassInfoList::destroyAll() {
  for (int32_t i = count - 1; i >= 0; --i) memDelete(data[i]);
  clear();
}

CObjectClassInfo* CApplication::addClassInfo(CObjectClassInfoList& list) {
  CObjectClassInfo** slot = list.add();
  if (!slot) return nullptr;
  void* block = memAlloc(sizeof(CObjectClassInfo));
  *slot = block ? new (block) CObjectClassInfo() : nullptr;
  return *slot;
}

CError* CApplication::registerFactoryTable(const CObjectFactoryEntry* table) {
  for (const CObjectFactoryEntry* row = table; row && row->create; ++row) {
    CObjectClassInfo* info = addClassInfo(classInfoList);
    if (!info) {
      return BVK_ERR(nullptr, "@bvkstr_CApplication_registerFactoryTable_NoMemory No memory for the class information of '%1'.",
                     CString(row->name));
    }
    if (row->regAttrs) row->regAttrs(*info);
    if (CError* err = CObject::registerCreator(CString(row->name), row->create, info)) return BVK_PASS(err);
  }
  return nullptr;
}

}  // namespace bvk
