// The class factory: factory tables, the records of the creator registry and the
// create-function helper.
#pragma once
#include <cstdint>

#include "Core/Objects/CObjectClassInfo.h"

namespace bvk {

class CObject;

// Makes a new object of a class; null when no memory was obtained.
using CObjectCreateFunc = CObject* (*)();
// Fills the class information of a factory row.
using CObjectRegAttrsFunc = void (*)(CObjectClassInfo& info);

// One row of a constant factory table. A table ends with a row whose create is null.
struct CObjectFactoryEntry {
  const char* name;            // factory name: area ':' name ("ui:knob"), or bare ("font")
  CObjectCreateFunc create;    // null ends the table
  CObjectRegAttrsFunc regAttrs;
};

// A creator-registry record: the row's create function and the class information
// made for the row (not owned by the registry).
struct CObjectCreatorEntry {
  CObjectCreateFunc create = nullptr;
  CObjectClassInfo* classInfo = nullptr;
};

// Create function of a class T derived from CObject: a pooled block and T's default
// constructor, or null when no memory was obtained.
template <class T>
CObject* createObjectOf() {
  return new T();  // CObject's allocation function returns null rather than throwing
}

}  // namespace bvk
