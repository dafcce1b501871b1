// The application: the process-wide start of the framework. This header carries the
// class-factory registration; the start-up and root-object operations join it with
// the application object.
#pragma once
#include <cstddef>
#include <cstdint>

#include "Core/Memory/CArray.h"
#include "Core/Objects/CObjectClassInfo.h"
#include "Core/Objects/CObjectFactory.h"

namespace bvk {

class CError;
class CObject;
class CString;
struct CResourceTableEntry;

// The list of every class information made while factory tables are registered. It
// owns the records: they live until the list is destroyed at process exit.
class CObjectClassInfoList : public CArray<CObjectClassInfo*> {
 public:
  CObjectClassInfoList() = default;
  ~CObjectClassInfoList();
  // Destroys every record (both maps emptied) and empties the list.
  void destroyAll();
};

class CApplication {
 public:
  static CObjectClassInfoList classInfoList;

  // Appends a new, empty class information to the list and returns it; null when no
  // memory was obtained.
  static CObjectClassInfo* addClassInfo(CObjectClassInfoList& list);
  // Registers the rows of one factory table, from the first to the row whose create
  // is null. A name registered before stops the table: the error is returned and the
  // rows after it are not registered.
  [[nodiscard]] static CError* registerFactoryTable(const CObjectFactoryEntry* table);

  // ---- start-up (CApplicationStart.cpp) ---------------------------------------------
  // What the start-up registers: the class-factory tables in their order (a list ended
  // by null) and the compiled-in resource table. Set by the load-time set-up from the
  // tables the plug-in module (or a test) names; null registers nothing.
  static const CObjectFactoryEntry* const* factoryTables;
  static const CResourceTableEntry* resourceTable;

  CApplication() = default;
  CApplication(const CApplication&) = delete;
  CApplication& operator=(const CApplication&) = delete;
  static void* operator new(size_t size) noexcept;
  static void operator delete(void* block) noexcept;

  // Registers "release-child-bridged" for plain objects, the factory tables and the
  // resources, and builds the shared tree from "SharedData.xml". Failures are logged;
  // the result is always null.
  [[nodiscard]] CError* init();
  // Builds the shared tree from the named description (an empty name initialises an
  // empty shared root). A second call fails and keeps the first tree.
  [[nodiscard]] CError* initSharedObject(const CString& name);
  // A new root with its own root context, built from the named description (or only
  // initialised when the name is empty). On failure nothing is left and root is
  // unchanged; the caller owns a returned root (CObject::destroyTree).
  [[nodiscard]] CError* initRootObject(CObject*& root, const CString& name);
  // Ends the application and frees the object (null allowed).
  static void finalize(CApplication* app);
};

}  // namespace bvk
