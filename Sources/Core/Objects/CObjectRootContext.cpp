// Root contexts: process-wide ids and the instance numbering of a tree.
#include "Core/Objects/CObjectRootContext.h"

#include "Platform/CMemPool.h"

namespace bvk {

CObjectRootContext::Registry CObjectRootContext::registry;

void* CObjectRootContext::operator new(size_t size) noexcept { return memAlloc(size); }
void CObjectRootContext::operator delete(void* block) noexcept {
  if (block) memFree(block);
}

CObjectRootContext::CObjectRootContext() {
  std::lock_guard<std::recursive_mutex> guard(registry.mutex);
  id = ++registry.counter;
  registry.contexts.insert(id, this);
}

CObjectRootContext::~CObjectRootContext() {
  std::lock_guard<std::recursive_mutex> guard(registry.mutex);
  auto* node = registry.contexts.find(id);
  if (node && node->value == this) registry.contexts.remove(node);
}

int32_t CObjectRootContext::takeInstanceNumber() {
  lock.lock();
  const uint32_t n = instanceCounter++;
  lock.unlock();
  return static_cast<int32_t>(n);
}

CObjectRootContext* CObjectRootContext::find(uint32_t contextId) {
  std::lock_guard<std::recursive_mutex> guard(registry.mutex);
  CObjectRootContext* const* c = registry.contexts.get(contextId);
  return c ? *c : nullptr;
}

}  // namespace bvk
