// The product's factory tables for a test program: registered once per process, and not
// again where another test of the same process registered them first (a whole program run
// at once, where ctest runs one suite a process). Returns the first error, or null.
#pragma once
#include "App/FactoryTables.h"
#include "Core/Objects/CObject.h"
#include "Core/Startup/CApplication.h"
#include "Core/System/CError.h"

namespace tarnotest {

inline bvk::CError* registerProductTablesOnce() {
  static bool done = false;
  if (done) return nullptr;
  done = true;
  for (int t = 0; bvk::factoryTables[t]; ++t) {
    const bvk::CObjectFactoryEntry* first = bvk::factoryTables[t];
    if (first->create && bvk::CObject::creatorRegistry.find(bvk::CString(first->name))) continue;
    if (bvk::CError* err = bvk::CApplication::registerFactoryTable(first)) return err;
  }
  return nullptr;
}

}  // namespace tarnotest
