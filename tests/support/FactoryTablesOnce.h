// Class-factory tables for a test program: each registered once per process, and not
// again where another test of the same process registered it first (a whole program run
// at once, where ctest runs one suite a process). The audio tests take the core
// runtime's and the audio core's tables, which their own libraries hold; the product's
// tables are in support/ProductTables.h.
#pragma once
#include <initializer_list>

#include "Audio/AudioFactoryTable.h"
#include "Core/Objects/CObject.h"
#include "Core/Objects/CObjectFactory.h"
#include "Core/Objects/CoreFactoryTable.h"
#include "Core/Startup/CApplication.h"
#include "Core/System/CError.h"

namespace tarnotest {

// Registers each table whose first row is not registered yet. Returns the first error,
// or null.
[[nodiscard]] inline bvk::CError* registerTablesOnce(std::initializer_list<const bvk::CObjectFactoryEntry*> tables) {
  for (const bvk::CObjectFactoryEntry* first : tables) {
    if (first->create && bvk::CObject::creatorRegistry.find(bvk::CString(first->name))) continue;
    if (bvk::CError* err = bvk::CApplication::registerFactoryTable(first)) return err;
  }
  return nullptr;
}

// The core runtime's and the audio core's tables.
[[nodiscard]] inline bvk::CError* registerAudioTablesOnce() {
  return registerTablesOnce({bvk::coreFactoryTable, bvk::audioFactoryTable});
}

}  // namespace tarnotest
