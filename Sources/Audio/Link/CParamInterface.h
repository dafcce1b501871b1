// The transport of the processor/editor link. The audio end of a plug-in instance
// (CParamInterfaceBase) and the editor end of each editor (CParamInterfaceClient) hold
// no pointer to each other: every message is one byte block (Audio/Link/CParamLinkMessage.h)
// carried by a pair of connectors, one base connector in the audio side's tree and one
// client connector in each editor's tree.
//
// - Editor to audio side: the client hands a block to its connector (sendBaseData);
//   the base connector runs the audio end's handler of the message's name
//   (processClientData), on the sender's thread, under its processing mutex and the
//   audio end's message mutex.
// - Audio side to editor: the audio end hands a block and a client id (or allClients)
//   to the base connector (sendClientData); it is queued per client. The client
//   connector collects its queue when polled and delivers each block to the editor end
//   through its own event "process-base-data-proxy", so that the editor end handles
//   it on the connector's thread (onProcessBaseData), under the connector's processing
//   mutex and the editor end's message mutex.
//
// The in-process variant of the connectors is in Audio/Link/CParamInterfaceUni.h.
//
// Threads and locks: sendClientData may be called on any thread (the audio thread
// included) and holds only the queue lock, a spin lock, while it appends. Lock order:
// a connector's processing mutex, then the message mutex of an interface object; no
// spin lock is held while a handler runs.
#pragma once
#include <cstdint>
#include <mutex>

#include "Core/Memory/CArray.h"
#include "Core/Memory/CPoolMap.h"
#include "Core/Objects/CObject.h"
#include "Core/Streams/CMemoryReader.h"
#include "Platform/CSpinLock.h"

namespace bvk {

class CParamInterfaceBase;
class CParamInterfaceClient;

// The message reader of an interface object: the transport points it at the message
// being handled, positioned after the name.
class CParamInterfaceReader : public CMemoryReader {
 public:
  CParamInterfaceReader() : CMemoryReader(nullptr, 0) {}
  void setData(const void* data, int32_t size, int32_t position) {
    m_data = static_cast<const uint8_t*>(data);
    m_size = size;
    m_position = position;
  }
};

// Owned message blocks, oldest first.
class CParamInterfaceQueue {
 public:
  CArray<CByteArray*> blocks;
  int32_t head = 0;  // the oldest block not yet taken

  CParamInterfaceQueue() = default;
  ~CParamInterfaceQueue() { clear(); }
  CParamInterfaceQueue(const CParamInterfaceQueue&) = delete;
  CParamInterfaceQueue& operator=(const CParamInterfaceQueue&) = delete;

  int32_t size() const { return blocks.count - head; }
  // Moves the block into a new element (false: no memory, the block stays).
  bool push(CByteArray& block);
  // Moves the oldest block into out (whose contents are freed first).
  bool pop(CByteArray& out);
  // Frees every block.
  void clear();
};

class CParamInterfaceBaseConnector : public CObject {
 public:
  using CQueueMap = CPoolMap<uint32_t, CParamInterfaceQueue>;

  CSpinLock queueLock;
  CQueueMap clientQueues;  // queue lock
  std::recursive_mutex processingMutex;
  CParamInterfaceBase* base = nullptr;  // processing mutex

  CParamInterfaceBaseConnector() = default;
  ~CParamInterfaceBaseConnector() override;

  // The audio end binds itself at its initialisation and unbinds (null) at release.
  void setBase(CParamInterfaceBase* newBase);

  // Queues the block for the client (allClients: every client). A queued block is
  // moved out of the caller's array; one that is not queued stays with the caller.
  virtual void sendClientData(uint32_t clientId, CByteArray& block) = 0;
  // Handles one block from an editor: reads the name and runs the audio end's handler
  // of that name on the calling thread.
  [[nodiscard]] virtual CError* processClientData(const void* data, int32_t size);
  // True when the id names a client that is connected now (allClients is none).
  virtual bool hasClient(uint32_t clientId) = 0;

 protected:
  // Called with nothing locked once a client is gone: the audio end drops what the
  // client left open.
  void onClientGone(uint32_t clientId);
};

class CParamInterfaceClientConnector : public CObject {
 public:
  static constexpr const char* proxyEvent = "process-base-data-proxy";

  uint32_t clientId = 0;
  std::recursive_mutex processingMutex;
  CParamInterfaceClient* client = nullptr;  // processing mutex
  CSpinLock pendingLock;
  CArray<CByteArray*>* pending = nullptr;  // pending lock; blocks received, not yet handled

  CParamInterfaceClientConnector() = default;
  ~CParamInterfaceClientConnector() override;

  // CObject::init, then listens to its own "process-base-data-proxy" through the
  // handler "process-base-data".
  [[nodiscard]] CError* init() override;

  // The editor end's send: true when the audio side handled the message without error.
  virtual bool sendBaseData(CByteArray& block) = 0;
  // Collects what the audio side queued for this client; nothing here.
  [[nodiscard]] virtual CError* poll() { return nullptr; }
  // Handles every pending block in order, stopping at the first error.
  [[nodiscard]] virtual CError* onProcessBaseData();

  // The editor end binds itself and learns its client id; clearClient unbinds it.
  uint32_t setClient(CParamInterfaceClient* newClient);
  void clearClient();
  // Takes the block (moved) into the pending array and raises the proxy event.
  void receiveBaseData(CByteArray& block);

  static void regAttrs(CObjectClassInfo& info);

 protected:
  static void freeBlocks(CArray<CByteArray*>* blocks);
};

}  // namespace bvk
