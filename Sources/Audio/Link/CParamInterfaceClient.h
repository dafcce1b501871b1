// The editor end of the parameter link: one object in an editor's tree through which
// the editor's controls, preset views and undo views talk to the audio side of their
// plug-in instance. It hands out listener and undo ids, sends the requests through its
// client connector ("client-connector"), routes each notification to the editor
// object that registered the listener, and keeps a copy of the undo history (raising
// "undo-history-changed" on itself when it changes).
//
// The editor never writes a parameter's shown value itself: every listener learns a
// value, also one it asked for, from the "update-param" that every listener of the
// parameter receives.
//
// Not in the class factory by itself: the editor's description makes the derived
// CAudioInterfaceClient ("audio:interface-client"). Everything runs on the editor's
// main thread; the transport holds the message mutex while a notification is handled.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <mutex>

#include "Audio/Link/CParamInterface.h"
#include "Core/Memory/CArray.h"
#include "Core/Memory/CPoolMap.h"
#include "Core/Objects/CObject.h"
#include "Core/Text/CString.h"

namespace bvk {

class CAudioPreset;
class CAudioPresetBank;
class CInputStream;
class CLinkMessage;
class CParamInterfaceClientConnector;
struct CAudioParamChange;

// An editor object that follows one parameter.
class CParamInterfaceParamListener : public CCheckedObject {
 public:
  // Reads u32 has-info and, when it is 1, the parameter's information record, and
  // takes it over.
  [[nodiscard]] virtual CError* onParamInfo(CInputStream& stream) = 0;
  // One change of the parameter (the format record, group 9999, after the information).
  virtual void onParamUpdate(const CAudioParamChange& change) = 0;
};

// An editor object that follows one parameter registry.
class CParamInterfaceRegistryListener : public CCheckedObject {
 public:
  // Right after "listen-registry" went out for it (its id is known by then).
  virtual void onRegistryListen() = 0;
  virtual void onRegistryUpdate(bool isFactoryList, const CString& registryId, const CStringArray& names,
                                int32_t currentIndex) {}
  // The answers to preset and bank requests.
  [[nodiscard]] virtual CError* onPresetData(uint32_t requestId, CAudioPreset& preset) { return nullptr; }
  [[nodiscard]] virtual CError* onBankData(uint32_t requestId, CAudioPresetBank& bank) { return nullptr; }
};

class CParamInterfaceClient : public CObject {
 public:
  static constexpr const char* undoHistoryChangedEvent = "undo-history-changed";

  struct CParamEntry {
    CString path;
    CParamInterfaceParamListener* listener = nullptr;
  };
  struct CRegistryEntry {
    CString name;
    CParamInterfaceRegistryListener* listener = nullptr;
  };

  uint32_t clientId = 0;
  CParamInterfaceClientConnector* connector = nullptr;
  CStringArray undoTitles;
  uint32_t undoPosition = 0;
  std::recursive_mutex messageMutex;
  CParamInterfaceReader reader;
  uint32_t undoCounter = 0;
  uint32_t paramCounter = 0;
  CPoolIntMap<CParamEntry> paramListeners;
  uint32_t registryCounter = 0;
  CPoolIntMap<CRegistryEntry> registryListeners;

  CParamInterfaceClient() = default;
  ~CParamInterfaceClient() override = default;

  // "client-connector", the client id, then "request-undo-history".
  [[nodiscard]] CError* init() override;
  // "unlisten-param" and "unlisten-registry" for every listener (the tables stay),
  // then the connector forgets this client.
  [[nodiscard]] CError* release() override;

  // ---- requests -------------------------------------------------------------------
  uint32_t listenParam(const CString& path, CParamInterfaceParamListener* listener);
  void unlistenParam(uint32_t listenerId);
  void changeParam(uint32_t listenerId, const CAudioParamChange& change, uint32_t undoId);
  void resetParam(uint32_t listenerId, int32_t group, int32_t element, uint32_t undoId, bool useFirstElement);
  uint32_t createUndoData(const CString& title, bool merge, uint32_t mergeKey);
  void removeUndoData(uint32_t undoId);
  void submitUndoData(uint32_t undoId, const CString& title);
  void setUndoHistoryPos(uint32_t position);
  void requestUndoHistory();
  void listenRegistry(const CString& name, CParamInterfaceRegistryListener* listener, uint32_t& listenerId);
  void unlistenRegistry(uint32_t listenerId);
  void setCurrentProgram(uint32_t listenerId, uint32_t index);
  void renamePreset(uint32_t listenerId, uint32_t index, const CString& name);
  void activateFactoryPreset(uint32_t listenerId, uint32_t index);
  bool activatePreset(uint32_t listenerId, const CAudioPreset& preset, uint32_t group);
  void requestPreset(uint32_t listenerId, uint32_t requestId, bool fromFactory, int32_t index, uint32_t group);
  void requestBank(uint32_t listenerId, uint32_t requestId, bool fromFactory);
  void setDefaultPreset(uint32_t listenerId, const CAudioPreset& preset);
  void activateDefaultPreset(uint32_t listenerId);
  void exchangeShadowPreset(uint32_t listenerId);
  void updateShadowPreset(uint32_t listenerId);

  // ---- notification handlers: the payload is read from the reader -----------------
  [[nodiscard]] virtual CError* onUpdateUndoHistory();
  [[nodiscard]] virtual CError* onUpdateParamInfo();
  [[nodiscard]] virtual CError* onUpdateParam();
  [[nodiscard]] virtual CError* onUpdateRegistry();
  [[nodiscard]] virtual CError* onRegistryData();

  // Hands the message to the connector; false when nothing handled it.
  bool send(CLinkMessage& message);
  // A message of u32 fields only.
  bool sendWords(const char* name, std::initializer_list<uint32_t> words);

  static void regAttrs(CObjectClassInfo& info);

 private:
  // Read a listener id; the listener is null when the id is not registered.
  [[nodiscard]] CError* readParamListener(CParamInterfaceParamListener*& listener);
  [[nodiscard]] CError* readRegistryListener(CParamInterfaceRegistryListener*& listener);
  // Reads a change record and hands it to the listener.
  [[nodiscard]] CError* passChange(CParamInterfaceParamListener* listener);
};

}  // namespace bvk
