// What the parameter collector and the parameters need of a parameter registry: its
// hierarchy prefix and kind, its preset-name parameter, and the operations they call
// (taking a parameter, the start-up preset once the parameters are bound, the
// selector handler of enumerated registries). The registry with its presets and undo
// history derives from this class and fills the operations in; the defaults do the
// least a registry must: claimParam tests the hierarchy and enters the registry in
// the parameter's "User" list.
#pragma once
#include <cstdint>

#include "Core/Objects/CObject.h"
#include "Core/System/CUpdateNotifier.h"
#include "Core/Text/CString.h"

namespace bvk {

class CAudioParam;
class CAudioParamCollector;
struct CAudioParamChange;
struct CParamUpdateContext;

class CAudioParamRegistryBase : public CObject, public CUpdateNotifier {
 public:
  CString hierarchy;  // the "hierarchy" attribute followed by '.'
  uint8_t isEnumerated = 0;
  uint8_t isMaster = 0;
  uint8_t isGlobalParamStorable = 0;
  CAudioParamCollector* collector = nullptr;
  CAudioParam* presetNameParam = nullptr;

  CAudioParamRegistryBase() = default;
  ~CAudioParamRegistryBase() override = default;

  // True when the path is longer than the hierarchy and begins with it.
  bool coversPath(const CString& path) const;

  // The collector offers a parameter (with its mutex held): true when the registry
  // takes it. The default takes what it covers and, for a plain registry with a
  // preset-name parameter, enters itself in the parameter's "User" list.
  virtual bool claimParam(const CString& path, CAudioParam* param);
  // Once, after the collector bound every parameter.
  virtual void applyInitialPreset() {}
  // A selector parameter naming this registry was written (inside its section).
  virtual void onSelectorChange(const CAudioParamChange& change, const CParamUpdateContext& context) {}
};

}  // namespace bvk
