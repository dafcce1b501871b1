// The instance preset selector ("ui:instance-preset-selector"): the preset read-out of
// the editor's title bar. It follows the session list of the parameter registry
// "param-registry" on the audio side (the host's programs), shows the current
// program's name without its tag in the read-out "preset-name-readout" (its "title"),
// steps to the previous or next program ("prev-preset", "next-preset", wrapping at
// both ends) and renames the current program when the read-out's text is edited
// ("text-changed"; the read-out, a read-only text that opens an edit box on a click, is
// enabled here, since it has no parameter of its own). It changes nothing itself: the
// audio side answers every step and rename with a new session list, which updates the
// read-out.
//
// Main thread only.
#pragma once
#include <cstdint>

#include "Audio/Link/CAudioInterfaceClient.h"
#include "Core/Memory/CArray.h"
#include "Core/Objects/CTarget.h"
#include "UI/Views/CView.h"

namespace bvk {

class CInstancePresetSelector : public CView, public CParamInterfaceRegistryListener {
 public:
  static constexpr uint32_t notListening = 0xFFFFFFFFu;

  uint32_t listenerId = notListening;
  int32_t currentIndex = -1;  // from the last session list

  CInstancePresetSelector() = default;
  ~CInstancePresetSelector() override = default;

  [[nodiscard]] CError* init() override;
  [[nodiscard]] CError* initChilds() override;
  [[nodiscard]] CError* release() override;

  // Registry listener: only the session list counts.
  void onRegistryListen() override {}
  void onRegistryUpdate(bool isFactoryList, const CString& registryId, const CStringArray& names,
                        int32_t current) override;

  [[nodiscard]] virtual CError* onNextPreset();
  [[nodiscard]] virtual CError* onPrevPreset();
  [[nodiscard]] virtual CError* onTextChanged();

  // The shown name of the current program (empty when there is none).
  CString currentDisplayName() const;
  // The session list's stored names (with their tags).
  const CStringArray& getPresetNames() const { return presetNames; }

  static void regAttrs(CObjectClassInfo& info);

 private:
  CTarget<CAudioInterfaceClient*> interfaceClient;  // "interface-client"
  // "preset-name-readout": any object with a text "title" that sends "text-changed".
  CTarget<CObject*> nameReadout;
  CStringArray presetNames;  // the session list's stored names (with their tags)

  [[nodiscard]] CError* updateReadout();
  // Asks for the program step positions away, wrapping at both ends.
  void step(int32_t step);
};

}  // namespace bvk
