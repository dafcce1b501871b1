// A parameter definition of the shared description ("audio:param"): the shape of the
// value, flags, display name, registry, one converter per component, ranges, state
// names, switch values and default values, validated and resolved into the embedded
// information when the definition is initialised. Read-only afterwards.
#pragma once
#include "Audio/Params/CAudioParamInfo.h"
#include "Core/Objects/CObject.h"

namespace bvk {

class CAudioParamDef : public CObject {
 public:
  CAudioParamInfo info;

  [[nodiscard]] CError* init() override;
  // Fills the information's state names and short names from the "state-names" text:
  // "Name|Short;Name2;..." or "@item" / "@/item", a preset list of the local or global
  // settings store whose preset names give the states.
  [[nodiscard]] CError* parseStateNames(const CString& text);
};

}  // namespace bvk
