// The plug-in control ("ui:plugin-control"): the invisible editor object that carries
// the plug-in level commands not tied to one parameter. Through the interface client
// ("interface-client") it follows the registry named by "param-registry" and sends,
// once the registry gave it a listener id: "on-ab" the exchange with the shadow
// (comparison) settings, "on-copy" the copy of the current settings into them,
// "on-reset" the activation of the default preset. Without a listener id every
// command is ignored.
//
// It also keeps the audio side's default preset in step with the local settings item
// "default-preset" (a serialised preset, written by the preset manager): the stored
// preset is sent when the registry listens and again after every save of the item,
// by this or any other instance of the process. A stored preset that does not read
// leaves the previous one in force.
//
// Main thread; the settings listener only posts "default-preset-update" through the
// event bridge.
#pragma once
#include <cstdint>
#include <memory>

#include "Audio/Link/CParamInterfaceClient.h"
#include "Core/Objects/CObject.h"
#include "Core/Objects/CTarget.h"
#include "Core/System/CAppData.h"

namespace bvk {

class CAudioInterfaceClient;
class CAudioPreset;
class CPluginControl;

// Watches the settings item "default-preset" for its owner.
class CPluginControlDefPresetListener : public CAppDataListener<CPluginControl> {
 public:
  explicit CPluginControlDefPresetListener(CPluginControl* owner) : CAppDataListener<CPluginControl>(owner) {}
  void onUpdate(const CUpdateInfo* info) override;
};

class CPluginControl : public CObject, public CParamInterfaceRegistryListener {
 public:
  static constexpr uint32_t noListener = UINT32_MAX;

  CTarget<CAudioInterfaceClient*> interfaceClient;  // "interface-client"
  uint32_t listenerId = noListener;
  std::unique_ptr<CAudioPreset> defaultPreset;
  bool defaultPresetLoaded = false;
  CPluginControlDefPresetListener defPresetListener{this};

  CPluginControl();
  ~CPluginControl() override;

  [[nodiscard]] CError* init() override;
  [[nodiscard]] CError* initChilds() override;
  [[nodiscard]] CError* release() override;

  // Sends the default preset when one is loaded and a listener id is held.
  void onRegistryListen() override;
  [[nodiscard]] virtual CError* onAB();
  [[nodiscard]] virtual CError* onCopy();
  [[nodiscard]] virtual CError* onReset();
  [[nodiscard]] virtual CError* onDefaultPresetUpdate();

  // Reads the stored default preset; an empty or unreadable item changes nothing.
  void loadDefaultPreset();

  static const CString& defaultPresetItem();
  static void regAttrs(CObjectClassInfo& info);

 private:
  CAudioInterfaceClient* client();
};

}  // namespace bvk
