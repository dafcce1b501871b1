#include "Audio/Link/CParamInterface.h"

#include "Audio/Link/CParamInterfaceBase.h"
#include "Audio/Link/CParamInterfaceClient.h"
#include "Core/System/CError.h"
#include "Core/Text/CString.h"
#include "Platform/CMemPool.h"

namespace bvk {

// ---- queues ------------------------------------------------------------------------------

bool CParamInterfaceQueue::push(CByteArray& block) {
  if (head > 0 && head == blocks.count) {
    blocks.clear();
    head = 0;
  }
  auto* owned = memNew<CByteArray>();
  if (!owned) return false;
  if (!blocks.append(owned)) {
    memDelete(owned);
    return false;
  }
  *owned = static_cast<CByteArray&&>(block);
  return true;
}

bool CParamInterfaceQueue::pop(CByteArray& out) {
  if (head >= blocks.count) return false;
  CByteArray* taken = blocks[head++];
  out = static_cast<CByteArray&&>(*taken);
  memDelete(taken);
  if (head == blocks.count) {
    blocks.clear();
    head = 0;
  }
  return true;
}

void CParamInterfaceQueue::clear() {
  for (int32_t i = blocks.count; i-- > head;) memDelete(blocks[i]);
  blocks.clear();
  head = 0;
}

// ---- base connector ------------------------------------------------------------------------

CParamInterfaceBaseConnector::~CParamInterfaceBaseConnector() { clientQueues.destroy(); }

void CParamInterfaceBaseConnector::setBase(CParamInterfaceBase* newBase) {
  std::lock_guard<std::recursive_mutex> guard(processingMutex);
  base = newBase;
}

CError* CParamInterfaceBaseConnector::processClientData(const void* data, int32_t size) {
  std::lock_guard<std::recursive_mutex> guard(processingMutex);
  if (!base)
    return BVK_ERR_NOTE(nullptr, getFullName(),
                        "@bvkstr_CParamInterfaceBaseConnector_processClientData_NoBaseObject No base object defined.");
  std::lock_guard<std::recursive_mutex> message(base->messageMutex);
  base->reader.setData(data, size, 0);
  CString name;
  CError* result = nullptr;
  if (CError* err = base->reader.readString(name)) {
    result = BVK_PASS(err);
  } else if (CError* err2 = base->runEventNoParams(name)) {
    result = BVK_PASS(err2);
  }
  base->reader.setData(nullptr, 0, 0);
  return result;
}

void CParamInterfaceBaseConnector::onClientGone(uint32_t clientId) {
  std::lock_guard<std::recursive_mutex> guard(processingMutex);
  if (!base) return;
  std::lock_guard<std::recursive_mutex> message(base->messageMutex);
  base->onClientGone(clientId);
}

// ---- client connector ----------------------------------------------------------------------

CParamInterfaceClientConnector::~CParamInterfaceClientConnector() {
  freeBlocks(pending);
  pending = nullptr;
}

void CParamInterfaceClientConnector::freeBlocks(CArray<CByteArray*>* blocks) {
  if (!blocks) return;
  for (int32_t i = blocks->count; i-- > 0;) memDelete((*blocks)[i]);
  memDelete(blocks);
}

CError* CParamInterfaceClientConnector::init() {
  if (CError* err = CObject::init()) return BVK_NOTE(err, getFullName());
  const CString self(getFullName());
  listenObject(self, CString(proxyEvent), CString("process-base-data"));
  return nullptr;
}

uint32_t CParamInterfaceClientConnector::setClient(CParamInterfaceClient* newClient) {
  std::lock_guard<std::recursive_mutex> guard(processingMutex);
  client = newClient;
  return clientId;
}

void CParamInterfaceClientConnector::clearClient() {
  std::lock_guard<std::recursive_mutex> guard(processingMutex);
  client = nullptr;
}

void CParamInterfaceClientConnector::receiveBaseData(CByteArray& block) {
  bool taken = false;
  if (auto* owned = memNew<CByteArray>()) {
    CSpinLockGuard guard(pendingLock);
    if (!pending) pending = memNew<CArray<CByteArray*>>();
    if (pending && pending->append(owned)) {
      *owned = static_cast<CByteArray&&>(block);
      taken = true;
    }
    if (!taken) memDelete(owned);
  }
  if (!taken) return;
  CError::logAndDestroy(sendEventNoParams(CString(proxyEvent), 0));
}

CError* CParamInterfaceClientConnector::onProcessBaseData() {
  CArray<CByteArray*>* taken = takeUnderLock(pendingLock, pending);
  if (!taken) return nullptr;
  CError* result = nullptr;
  {
    std::lock_guard<std::recursive_mutex> guard(processingMutex);
    if (!client) {
      result = BVK_ERR_NOTE(nullptr, getFullName(),
                            "@bvkstr_CParamInterfaceClientConnector_onProcessBaseData_NoClientObject No client object "
                            "defined.");
    } else {
      std::lock_guard<std::recursive_mutex> message(client->messageMutex);
      for (int32_t i = 0; i < taken->count && !result; ++i) {
        const CByteArray* block = (*taken)[i];
        client->reader.setData(block->data, block->size, 0);
        CString name;
        if (CError* err = client->reader.readString(name)) {
          result = BVK_PASS(err);
        } else if (CError* err2 = client->runEventNoParams(name)) {
          result = BVK_PASS(err2);
        }
      }
      client->reader.setData(nullptr, 0, 0);
    }
  }
  freeBlocks(taken);
  return result;
}

void CParamInterfaceClientConnector::regAttrs(CObjectClassInfo& info) {
  CObject::regAttrs(info);
  BVK_REG_EVENT(info, "process-base-data", CParamInterfaceClientConnector, onProcessBaseData);
}

}  // namespace bvk
