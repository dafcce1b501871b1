// The audio end of the parameter link of one plug-in instance. The transport
// (Audio/Link/CParamInterface.h) hands it every message of every editor client; it keeps
// the clients' parameter listeners, registry listeners and open undo transactions,
// applies their changes to the parameters of the parameter collector, brackets the
// host's edit gestures, runs the registries' preset operations and sends the
// notifications back. The instance's undo history is the object itself: editor
// gestures, the registries' preset operations ("param-undo" names this object) and
// A/B exchanges all record into it, and every change of it reaches every client as
// "update-undo-history".
//
// Attributes: "base-connector" and "param-collector" (required object paths),
// "undo-count-max" (the undo history's). Not in the class factory by itself: the
// instance's description makes the derived CAudioInterfaceBase ("audio:interface-base").
//
// Edit gestures: the first change of an element of a group within an open transaction
// begins the host's edit gesture of that element (beginParamEdit); submitting or
// removing the transaction ends every gesture it began (endParamEdit), in parameter
// name order and, within a parameter, by ascending edit key (element << 8 | group:
// groups 0 to 255 have gestures). A transaction that a new one of the same id replaces,
// one that its client leaves open when it goes, and one still open at release end
// their gestures too, so that the host never keeps an edit open.
//
// Ids: a listener id or undo id carries the number of the client that chose it in its
// upper 16 bits; the object answers a listener at that client. Ids and client ids of
// clients that are not connected are ignored: nothing is registered or answered.
//
// Threads and locks: handlers run on the thread the transport delivers on (the
// editor's main thread) with the message mutex held. Inside them: the history mutex
// (recursive; it also guards the listener tables and the transactions), then at most
// one parameter write section. The registry operations are called with the history
// mutex released (a registry takes its preset mutex before the history mutex). The
// listeners' notifications run on whatever thread applied the change and take no lock
// of this class: a registry's notification must never wait for the history mutex,
// which is held while parameters are written (and a parameter write may notify a
// registry).
#pragma once
#include <cstdint>
#include <mutex>

#include "Audio/Link/CParamInterface.h"
#include "Audio/Presets/CAudioParamUndo.h"
#include "Core/Memory/CPoolMap.h"
#include "Core/System/CUpdateNotifier.h"

namespace bvk {

class CAudioParam;
class CAudioParamInfo;
class CAudioParamRegistry;
class CParamInterfaceBaseConnector;
class CLinkMessage;
struct CAudioParamChange;

class CParamInterfaceBase : public CAudioParamUndo {
 public:
  // Follows one parameter for one client listener (filed with the collector under the
  // parameter's address).
  class CParamListener : public COwnedUpdateListener<CParamInterfaceBase> {
   public:
    CAudioParam* param = nullptr;
    uint32_t listenerId = 0;
    void onUpdate(const CUpdateInfo* info) override;
  };
  // Follows one registry for one client listener (filed with the registry under key 0).
  class CRegistryListener : public COwnedUpdateListener<CParamInterfaceBase> {
   public:
    CAudioParamRegistry* registry = nullptr;  // null when the name named no registry
    uint32_t listenerId = 0;
    void onUpdate(const CUpdateInfo* info) override;
  };
  // An open undo transaction: its step and the edit gestures it began (parameter path
  // -> edit key -> parameter).
  class CTransaction {
   public:
    using EditKeys = CPoolIntMap<CAudioParam*>;
    CAudioParamUndoStep* step = nullptr;
    CPoolStringMap<EditKeys> editKeys;

    CTransaction() = default;
    ~CTransaction() { CAudioParamUndoStep::destroy(step); }
    CTransaction(const CTransaction&) = delete;
    CTransaction& operator=(const CTransaction&) = delete;
  };
  using CTransactionMap = CPoolMap<uint32_t, CTransaction>;
  using CParamListenerMap = CPoolIntMap<CParamListener>;
  using CRegistryListenerMap = CPoolIntMap<CRegistryListener>;

  CParamInterfaceBaseConnector* connector = nullptr;
  CTransactionMap transactions;  // history mutex
  std::recursive_mutex messageMutex;
  CParamInterfaceReader reader;
  CParamListenerMap paramListeners;        // history mutex
  CRegistryListenerMap registryListeners;  // history mutex

  CParamInterfaceBase() = default;
  ~CParamInterfaceBase() override;

  // The undo history's init, then "base-connector" and "param-collector"; registers
  // with the connector.
  [[nodiscard]] CError* init() override;
  // Ends the gestures of the open transactions, detaches every listener (the tables
  // stay) and unregisters from the connector.
  [[nodiscard]] CError* release() override;

  // Sends the history to every client.
  void onHistoryChanged() override;
  // The host's edit gesture of an element; nothing here (the audio interface base
  // forwards them to the plug-in core).
  virtual void beginParamEdit(CAudioParam* param, int32_t group, int32_t element) {}
  virtual void endParamEdit(CAudioParam* param, int32_t group, int32_t element) {}

  // ---- message handlers: the payload is read from the reader ----------------------
  [[nodiscard]] virtual CError* onCreateUndoData();
  [[nodiscard]] virtual CError* onRemoveUndoData();
  [[nodiscard]] virtual CError* onSubmitUndoData();
  [[nodiscard]] virtual CError* onRequestUndoHistory();
  [[nodiscard]] virtual CError* onSetUndoHistoryPos();
  [[nodiscard]] virtual CError* onListenParam();
  [[nodiscard]] virtual CError* onUnlistenParam();
  [[nodiscard]] virtual CError* onChangeParam();
  [[nodiscard]] virtual CError* onResetParam();
  [[nodiscard]] virtual CError* onListenRegistry();
  [[nodiscard]] virtual CError* onUnlistenRegistry();
  [[nodiscard]] virtual CError* onSetCurrentProgram();
  [[nodiscard]] virtual CError* onRenamePreset();
  [[nodiscard]] virtual CError* onActivateFactoryPreset();
  [[nodiscard]] virtual CError* onActivatePreset();
  [[nodiscard]] virtual CError* onRequestPreset();
  [[nodiscard]] virtual CError* onRequestBank();
  [[nodiscard]] virtual CError* onSetDefaultPreset();
  [[nodiscard]] virtual CError* onActivateDefaultPreset();
  [[nodiscard]] virtual CError* onExchangeShadowPreset();
  [[nodiscard]] virtual CError* onUpdateShadowPreset();

  // ---- notifications ---------------------------------------------------------------
  // "update-undo-history" to the client (allClients: every client).
  void sendUndoHistory(uint32_t clientId);
  // "update-param" to the listener's client.
  void sendUpdateParam(uint32_t listenerId, const CAudioParamChange& change);
  // "update-param-info" to the listener's client (info and record may be null).
  void sendUpdateParamInfo(uint32_t listenerId, const CAudioParamInfo* info, const CAudioParamChange* change);
  // "update-registry" of list kind 0 (current) or 1 (factory) to the listener's client;
  // nothing for an unknown listener, one without registry, or the factory list of a
  // registry that is not a master.
  void sendUpdateRegistry(uint32_t listenerId, uint8_t listKind);
  // Ends every gesture the transaction began (its keys stay).
  void endParamEdits(const CTransaction& transaction);

  // The registry of a registry listener (errors: unknown id, listener without registry).
  [[nodiscard]] CError* getRegistry(uint32_t listenerId, CAudioParamRegistry*& registry);
  // Reads the listener id a registry request starts with and resolves it.
  [[nodiscard]] CError* readRegistryListener(CAudioParamRegistry*& registry, uint32_t* listenerId = nullptr);

  // Hands the message to the connector for the client.
  void send(uint32_t clientId, CLinkMessage& message);
  // True when the client is connected (allClients passes when allowAll is set).
  bool isClient(uint32_t clientId, bool allowAll);

  // The transport: a client is gone; its open transactions end their gestures and go.
  virtual void onClientGone(uint32_t clientId);

  static void regAttrs(CObjectClassInfo& info);

 protected:
  // "update-registry" of a registry for a listener (no table lookup).
  void sendRegistryList(CAudioParamRegistry* registry, uint32_t listenerId, uint8_t listKind);
  // The parameter of a parameter listener, or null (history mutex held).
  CAudioParam* findListenedParam(uint32_t listenerId);
  // Files a new parameter listener with the collector and sends it the parameter's
  // info and values, inside the parameter's write section (history mutex held).
  void followParam(CParamListener& listener);
  // Removes a transaction, ending its gestures first when asked.
  void dropTransaction(CTransactionMap::Node* node, bool endEdits);

  // The listener tables (parameters, registries, visualisations) keyed by listener id.
  // "listen-*", once its payload is read: unless the id's client is not connected or
  // the id is open already, enters the id under the history mutex and hands the new
  // entry to start.
  template <class Entry, class Start>
  void openListener(CPoolIntMap<Entry>& table, uint32_t listenerId, Start&& start);
  // "unlisten-*": reads the listener id and, under the history mutex, hands its entry
  // to stop (which gives back what the entry holds) and removes it; an unknown id is
  // ignored.
  template <class Entry, class Stop>
  [[nodiscard]] CError* closeListener(CPoolIntMap<Entry>& table, Stop&& stop);
  // True when the client that a listener id carries is connected.
  bool isListenerClient(uint32_t listenerId);
  // Reads a listener id from the message (an error carries this object's name).
  [[nodiscard]] CError* readListenerId(uint32_t& listenerId);
};

template <class Entry, class Start>
void CParamInterfaceBase::openListener(CPoolIntMap<Entry>& table, uint32_t listenerId, Start&& start) {
  if (!isListenerClient(listenerId)) return;
  std::lock_guard<std::recursive_mutex> guard(mutex);
  bool inserted = false;
  typename CPoolIntMap<Entry>::Node* node = table.findOrInsert(static_cast<int32_t>(listenerId), &inserted);
  if (node && inserted) start(node->value);
}

template <class Entry, class Stop>
CError* CParamInterfaceBase::closeListener(CPoolIntMap<Entry>& table, Stop&& stop) {
  uint32_t listenerId = 0;
  if (CError* err = readListenerId(listenerId)) return err;
  std::lock_guard<std::recursive_mutex> guard(mutex);
  typename CPoolIntMap<Entry>::Node* node = table.find(static_cast<int32_t>(listenerId));
  if (!node) return nullptr;
  stop(node->value);
  table.remove(node);
  return nullptr;
}

}  // namespace bvk
