// Definitions that tell process nodes how to find their parameters.
//
// A parameter allocation ("audio:param-alloc") binds the module parameter id "index"
// of a node's DSP modules to the parameter "param-name" (relative to the node's
// path), listening to every group and element or to the node's own ("use-all-groups",
// "use-all-elements"); "is-smooth-update" travels with the binding to the terminal
// node.
//
// A parameter remapping ("audio:param-remap") redirects parameter paths: the pair of
// "orig" and "new" when both are set, and the pairs of the "value" of every child
// named "content", written "old = new; old2 = new2" (with ';' between pairs) or
// "old=new old2=new2" (blanks between pairs when the text holds no ';').
#pragma once
#include <cstdint>

#include "Core/Memory/CArray.h"
#include "Core/Objects/CObject.h"
#include "Core/Text/CString.h"

namespace bvk {

class CAudioParamAllocDef : public CObject {
 public:
  CString paramName;
  int32_t index = 0;
  uint8_t useAllGroups = 0;
  uint8_t useAllElements = 0;
  uint8_t isSmoothUpdate = 0;

  [[nodiscard]] CError* init() override;
};

class CAudioParamRemapDef : public CObject {
 public:
  struct CRemap {
    CString oldPath;
    CString newPath;
  };
  CArray<CRemap*> remaps;  // owned, in reading order

  CAudioParamRemapDef() = default;
  ~CAudioParamRemapDef() override;

  [[nodiscard]] CError* initChilds() override;
  // Appends the pairs of a remapping string; false at the first pair that does not
  // split into two names (the pairs before it stay).
  bool parseRemaps(const CString& text);

 private:
  void addRemap(const CString& oldPath, const CString& newPath);
};

}  // namespace bvk
