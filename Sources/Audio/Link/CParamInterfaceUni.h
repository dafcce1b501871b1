// The in-process connectors of the processor/editor link, used by the plug-in: a
// message from an editor is handled at once, on the editor's thread, by the audio end;
// a message from the audio end is queued per editor and collected by the editor's
// connector on its poll timer.
//
// Base connector ("other:param-interface-base-connector-uni"): in the audio side's tree;
// it hands out client ids 0, 1, 2, ... (never reused) and keeps the registry of the
// client connectors and their queues.
//
// Client connector ("other:param-interface-client-connector-uni"): in each editor's
// tree. Attributes: "base-connector" (path of the base connector, resolved from the
// audio side's root: the object that the editor root's pointer attribute
// "BaseConnectorRootPtr" points to a pointer to, else the editor's own root),
// "timer-tag" (run-time template of the poll timer, an object with an attribute "fps"
// and an event "tick") and "fps" (poll rate; the timer is made when it is first set
// and changed in place afterwards). It registers at init and unregisters when it is
// detached from its parent, which frees what is still queued for it. While its editor
// cannot be seen (setSuspended; the events "window-hidden" and "window-shown" of the
// editor's window renderer) the poll timer stops and a block queued for the client
// raises the client's main-loop trigger instead, which polls: a hidden editor is woken
// only when something came for it.
#pragma once
#include <atomic>
#include <cstdint>

#include "Audio/Link/CParamInterface.h"
#include "Core/Memory/CPoolMap.h"
#include "Platform/CMainLoop.h"

namespace bvk {

class CParamInterfaceClientConnectorUni;

class CParamInterfaceBaseConnectorUni : public CParamInterfaceBaseConnector {
 public:
  uint32_t clientCounter = 0xFFFFFFFFu;                            // queue lock
  CPoolMap<uint32_t, CParamInterfaceClientConnectorUni*> clients;  // queue lock

  CParamInterfaceBaseConnectorUni() = default;
  ~CParamInterfaceBaseConnectorUni() override = default;

  void sendClientData(uint32_t clientId, CByteArray& block) override;
  bool hasClient(uint32_t clientId) override;

  // Moves the oldest block queued for the client into out; false when there is none.
  bool popClientData(uint32_t clientId, CByteArray& out);
  // Registers the connector under the next id and returns it.
  uint32_t registerClient(CParamInterfaceClientConnectorUni* client);
  // Forgets the id and frees its queue; the audio end drops what the client left open.
  void unregisterClient(uint32_t clientId);
};

class CParamInterfaceClientConnectorUni : public CParamInterfaceClientConnector {
 public:
  static constexpr const char* timerName = "timer";

  CParamInterfaceBaseConnectorUni* baseConnector = nullptr;
  CObject* pollTimer = nullptr;
  std::atomic<bool> suspended{false};
  CMainLoopTrigger pollTrigger;

  CParamInterfaceClientConnectorUni();
  ~CParamInterfaceClientConnectorUni() override = default;

  // The base part, then finds the base connector and registers with it.
  [[nodiscard]] CError* init() override;
  // Unregisters, then the object part.
  void detachFromParent() override;
  bool sendBaseData(CByteArray& block) override;
  // Hands every queued block to the pending list, oldest first; always succeeds.
  [[nodiscard]] CError* poll() override;
  // Main thread: stops the poll timer and polls on arrival (on), or polls what came and
  // starts the timer again (off).
  void setSuspended(bool on);
  // "window-hidden" and "window-shown": setSuspended(true) and setSuspended(false).
  [[nodiscard]] virtual CError* onWindowHidden();
  [[nodiscard]] virtual CError* onWindowShown();

  [[nodiscard]] virtual CError* onAttrFps(CAttrValue& value);
  [[nodiscard]] virtual CError* onTimer();

  BVK_ATTR_HANDLER(CParamInterfaceClientConnectorUni, onAttrFps)
  static void regAttrs(CObjectClassInfo& info);
};

}  // namespace bvk
