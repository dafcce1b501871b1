// The parameter registry ("audio:param-registry"): takes charge of every parameter whose
// path begins with its hierarchy and keeps presets for them. Three kinds:
// - master ("is-master"): a ROM bank read from the compiled-in bank "file", a session
//   bank (the host's programs) with the current index, one saved undo history per
//   session preset and an A/B shadow preset with its history;
// - enumerated ("is-enumerated"): a preset list read from the settings store
//   ("store-name"), chosen by the selector parameters whose definitions name this
//   registry ("param-registry");
// - plain: no presets of its own; the editor captures and applies presets of its
//   parameters, and an edit turns its preset name into "User".
// A stored preset name is the registry's "id", ':' and the display name ("97d2:Default").
// The registry notifies its listeners (key 0, payload = who caused it) after
// selections, renames and bank activations.
//
// Taking parameters: the collector offers every parameter (with its own mutex held);
// claimParam only appends to the pending claims, which flushClaims enters into the
// parameter map (key = the path below the hierarchy) under the map mutex.
//
// Locks, in the one order every path takes them:
//   preset mutex -> undo history mutex -> map mutex -> parameter write sections ->
//   name mutex, claims mutex (leaves).
// A selector's write section comes before the map mutex of the enumerated registry it
// selects for (onSelectorChange runs inside it): the master's map mutex, a selector's
// section, the enumerated registry's map mutex and its parameters' sections nest in
// that order. No path leads back up as long as a selector chain never returns to a
// registry it passed (the product's selectors select for the mode and style lists,
// whose parameters select nothing). The master's routing hook runs with its map mutex
// held and takes the wrapper's channel mutex, which comes before the routing
// parameters' sections.
// The preset mutex serialises the preset operations and guards the banks' values,
// the shadow preset and the saved histories. The name mutex guards the names of the
// session presets and the current index; it is taken, briefly and with nothing inside
// it, by whoever reads or writes them. The name listener, which runs inside the
// preset-name parameter's write section (also while the undo history applies a step),
// renames the current session preset under the name mutex only: it never waits for the
// preset mutex, so no write section or undo history is ever held while the preset
// mutex is awaited. Listeners of the registry's notifications must not call preset
// operations.
#pragma once
#include <cstdint>
#include <memory>
#include <mutex>

#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamRegistryBase.h"
#include "Audio/Params/CAudioPreset.h"
#include "Core/Memory/CArray.h"
#include "Core/Memory/CPoolMap.h"
#include "Core/System/CUpdateNotifier.h"
#include "Core/Text/CString.h"

namespace bvk {

class CAudioParamChangeList;
class CAudioParamRegistry;
class CAudioParamUndo;
class CAudioParamUndoStep;
class CAudioParamUndoStepList;
class CAudioPreset;
class CAudioPresetBank;
class CInputStream;
class COutputStream;

// What the plug-in wrapper offers the master registry: after preset values were
// applied it brings its routing-dependent state in line, writing further parameter
// changes with the same undo recorder and batch.
class CAudioRoutingInfoProvider {
 public:
  virtual ~CAudioRoutingInfoProvider() = default;
  virtual void updateRouting(CAudioParamUndoRecorder* undo, CAudioParamChangeList* batch) = 0;
};

class CAudioParamRegistry : public CAudioParamRegistryBase {
 public:
  // Follows the registry's preset-name parameter: a change of its group 0 made by anyone
  // but the registry renames the master registry's current session preset.
  void onPresetNameParamUpdate(const CUpdateInfo* info);
  using CNameListener =
      COwnerUpdateListener<CAudioParamRegistry, &CAudioParamRegistry::onPresetNameParamUpdate>;

  struct CPendingClaim {
    CAudioParam* param;
    const CString* path;  // the collector's key
  };
  // Keys compare whole, like the preset keys they are looked up with.
  using ParamMap = CPoolWholeStringMap<CAudioParam*>;
  using ValueMap = CAudioPreset::ValueMap;

  CArray<CAudioParamDefRemap*> remaps;  // owned
  uint8_t isElementEnum = 0;
  uint8_t hasUserDefault = 0;
  CString id;
  CString presetNaming;
  CAudioParamUndo* undo = nullptr;
  // The factory bank, read-only once read: shared by the master registries of the process
  // that read the same compiled-in bank.
  std::shared_ptr<const CAudioPresetBank> romBank;
  std::recursive_mutex presetMutex;
  CAudioPresetBank* sessionBank = nullptr;
  CAudioPreset* shadowPreset = nullptr;
  CAudioParamUndoStepList* shadowHistory = nullptr;
  int32_t currentPreset = 0;  // guarded by nameMutex (written under presetMutex too)
  CAudioParam* groupNamesParam = nullptr;
  CNameListener nameListener;
  std::recursive_mutex mapMutex;
  ParamMap params;
  CArray<CAudioParamUndoStepList*> presetHistories;  // master: one per session preset
  std::mutex claimsMutex;
  CArray<CPendingClaim>* pendingClaims = nullptr;
  CAudioPresetBank* enumList = nullptr;
  CAudioRoutingInfoProvider* routingListener = nullptr;
  std::mutex nameMutex;

  CAudioParamRegistry();
  ~CAudioParamRegistry() override;

  [[nodiscard]] CError* init() override;
  [[nodiscard]] CError* initChilds() override;
  [[nodiscard]] CError* release() override;

  // ---- parameters -----------------------------------------------------------------
  bool claimParam(const CString& path, CAudioParam* param) override;
  // Enters the pending claims into the parameter map (a claim replaces an entry of
  // the same key).
  void flushClaims();

  // ---- queries ----------------------------------------------------------------------
  int32_t getPresetCount();
  int32_t getCurrentPreset();
  CString getCurrentPresetName();
  CString getPresetName(int32_t index);
  void getPresetNames(bool fromROM, CStringArray& names, int32_t& current);
  static void splitPresetName(const CString& name, CString& tag, CString& display);

  // ---- preset operations -------------------------------------------------------------
  [[nodiscard]] CError* applyPresetValues(const ValueMap& values, bool intoDefaults, bool includePersistent,
                            const CParamUpdateContext& context, int32_t group, int32_t element, bool truncate);
  void resetValues(const CParamUpdateContext& context, int32_t group, int32_t element, bool truncate);
  void applyInitialPreset() override;
  void onSelectorChange(const CAudioParamChange& change, const CParamUpdateContext& context) override;
  void capturePreset(CAudioPreset& preset, int32_t group);
  void captureSessionPreset(CAudioPreset& preset);
  void applyPreset(const CAudioPreset& preset, CAudioParamUndoRecorder* recorder, bool includePersistent,
                   int32_t group);
  void setPresetName(const CString& name, bool recordUndo, bool updateSession, bool setParam, void* sender,
                     CAudioParamUndoRecorder* recorder, int32_t group);
  bool isPresetCompatible(const CAudioPreset& preset) const;
  void selectPreset(int32_t index, void* sender);
  void renamePreset(int32_t index, const CString& displayName, void* sender);
  void activateROMPreset(int32_t index);
  [[nodiscard]] CError* activatePreset(CInputStream& stream, bool includePersistent, int32_t group);
  [[nodiscard]] CError* activateBank(CInputStream& stream, bool includePersistent);
  [[nodiscard]] CError* acquirePreset(bool fromROM, int32_t index, int32_t group, COutputStream& stream);
  [[nodiscard]] CError* acquireBank(bool fromROM, COutputStream& stream);
  void setDefaultPreset(CInputStream& stream);
  void resetParams();
  void updateShadowPreset();
  void exchangeShadowPreset();
  // The session as the host's state keeps it besides the current preset (master only;
  // nothing is written otherwise): i32 current session preset index, the session bank
  // (acquireBank), u32 1 and the A/B shadow preset when there is one, else u32 0.
  [[nodiscard]] CError* acquireSession(COutputStream& stream);
  // Puts back a session that acquireSession wrote, read by the caller: the bank's
  // presets replace the session presets of the same indexes (their saved undo
  // histories go), the index becomes current when the bank has it, and the shadow
  // preset (null: none) replaces the shadow, whose undo history goes. The parameters
  // are not written: the caller applies the current preset next. A bank or shadow
  // preset of another registry is refused and nothing changes. Master only; nothing
  // happens otherwise.
  [[nodiscard]] CError* restoreSession(int32_t current, const CAudioPresetBank& bank, const CAudioPreset* shadow);
  static bool isRoutingCompatible(const ValueMap& values, bool midSideAllowed, bool sideChainAllowed);
  // True when the entry of the key exists and one of its group-0 values, rounded half
  // away from zero, makes `used` true (element index, rounded value). An entry that
  // cannot be read, or has no format, no groups or an empty group 0, counts as unused.
  static bool usesRoutingValue(const ValueMap& values, const char* key, bool (*used)(int32_t element, int64_t value));

  // Tells the listeners (key 0, payload = sender).
  void notifyListeners(void* sender);

 private:
  // The application and capture tests of a parameter's flags.
  bool passesApply(const CAudioParam* param, bool includePersistent) const;
  bool passesCapture(const CAudioParam* param) const;
  // Makes an undo step titled so when there is an undo history (else null).
  CAudioParamUndoStep* makeStep(const char* title) const;
  CAudioParamUndoStep* makeStep(const CString& title) const;
  // Hands the step to the undo history (deletes it without one).
  void addStep(CAudioParamUndoStep* step);
  // The session preset's name (under the name mutex).
  CString sessionName(int32_t index);
  void setSessionName(int32_t index, const CString& name);
  // The group's name for undo titles: group-names parameter, else the number + 1.
  CString groupTitle(int32_t group);
};

}  // namespace bvk
