#include "Audio/Params/CAudioParamRegistryBase.h"

#include "Audio/Params/CAudioParam.h"
#include "Core/Text/CStringHelpers.h"

namespace bvk {

bool CAudioParamRegistryBase::coversPath(const CString& path) const {
  return path.length() > hierarchy.length() && startsWith(path, hierarchy);
}

bool CAudioParamRegistryBase::claimParam(const CString& path, CAudioParam* param) {
  if (!coversPath(path)) return false;
  if (presetNameParam && !isEnumerated && !isMaster && param != presetNameParam) param->addRegistry(this);
  return true;
}

}  // namespace bvk
