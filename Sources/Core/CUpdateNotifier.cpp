// Change notification: notifiers, listeners and the striped registry of live notifiers.
#include "Core/CUpdateNotifier.h"

#include <new>

#include "Core/Application.h"
#include "Core/CArray.h"
#include "Core/CMemPool.h"
#include "Platform/CPlatformThread.h"

namespace bvk {

namespace {

struct CLiveNotifierStripe {
  std::recursive_mutex mutex;
  CPoolAddrMap<uint32_t> notifiers;
};

struct CLiveNotifierRegistry {
  static constexpr uint32_t stripeCount = 64;
  CLiveNotifierStripe stripes[stripeCount];
};

CLiveNotifierRegistry& liveNotifierRegistry() {
  // Built on first use and never destroyed, so that notifiers and listeners that are
  // globals themselves may be built and destroyed in any order around it.
  static CLiveNotifierRegistry* registry = new CLiveNotifierRegistry;
  return *registry;
}

// The notifiers whose notify runs on this thread, innermost last. A callback that
// joins or leaves the notifier calling it needs no registry test (the notifier is
// alive and its mutex already held), and taking a stripe inside the notifier's mutex
// would invert the lock order.
struct CUpdateNotifyingStack {
  static constexpr int32_t capacity = 16;
  CUpdateNotifier* notifiers[capacity];
  int32_t depth = 0;
};
thread_local CUpdateNotifyingStack updateNotifyingStack;

struct CUpdateNotifyingScope {
  explicit CUpdateNotifyingScope(CUpdateNotifier* n) {
    CUpdateNotifyingStack& s = updateNotifyingStack;
    if (s.depth < CUpdateNotifyingStack::capacity) s.notifiers[s.depth] = n;
    ++s.depth;
  }
  ~CUpdateNotifyingScope() { --updateNotifyingStack.depth; }
};

bool notifierIsNotifyingHere(const CUpdateNotifier* n) {
  const CUpdateNotifyingStack& s = updateNotifyingStack;
  const int32_t known = s.depth < CUpdateNotifyingStack::capacity ? s.depth : CUpdateNotifyingStack::capacity;
  for (int32_t i = 0; i < known; ++i)
    if (s.notifiers[i] == n) return true;
  return false;
}

uint64_t notifierAddressKey(const void* p) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p)); }

CLiveNotifierStripe& notifierStripe(const void* notifier) {
  return liveNotifierRegistry().stripes[CUpdateNotifier::stripeOf(notifier)];
}

}  // namespace

// The framework's 64-bit multiply-xor hash with seed 0 over the 8 bytes of the address.
uint32_t CUpdateNotifier::stripeOf(const void* notifier) {
  const uint64_t address = notifierAddressKey(notifier);
  return static_cast<uint32_t>(hash64(0, &address, sizeof address) & 63u);
}

bool CUpdateNotifier::isLive(const CUpdateNotifier* notifier) {
  if (!notifier) return false;
  CLiveNotifierStripe& stripe = notifierStripe(notifier);
  std::lock_guard<std::recursive_mutex> guard(stripe.mutex);
  return stripe.notifiers.contains(notifierAddressKey(notifier));
}

// ---- notifier -------------------------------------------------------------------------

CUpdateNotifier::CUpdateNotifier() {
  CLiveNotifierStripe& stripe = notifierStripe(this);
  std::lock_guard<std::recursive_mutex> guard(stripe.mutex);
  stripe.notifiers.insert(notifierAddressKey(this), 0);
}

CUpdateNotifier::~CUpdateNotifier() {
  {
    CLiveNotifierStripe& stripe = notifierStripe(this);
    std::lock_guard<std::recursive_mutex> guard(stripe.mutex);
    stripe.notifiers.erase(notifierAddressKey(this));
  }
  // From here on no listener touches this notifier. Each one still filed here is
  // visited once (a listener leaving meanwhile waits for the visit); the visits run
  // without this notifier's mutex, so that a listener's mutex is never taken inside it.
  CArray<CUpdateListener*> filed;
  {
    std::lock_guard<std::recursive_mutex> guard(mutex);
    for (auto* k = listeners.first(); k; k = listeners.next(k))
      for (auto* l = k->value.first(); l; l = k->value.next(l))
        filed.append(reinterpret_cast<CUpdateListener*>(static_cast<uintptr_t>(l->key)));
    listeners.destroy();
  }
  for (int32_t i = 0; i < filed.count; ++i) {
    CUpdateListener* listener = filed[i];
    std::lock_guard<std::recursive_mutex> lg(listener->mutex);
    if (listener->filedWith == this) listener->filedWith = nullptr;
    if (listener->notifier == this) listener->notifier = nullptr;
  }
}

int64_t CUpdateNotifier::getListenKey(int64_t key) { return key; }

void CUpdateNotifier::notify(const CUpdateInfo* info) {
  const int64_t key = info ? info->key : 0;
  std::lock_guard<std::recursive_mutex> guard(mutex);
  CUpdateNotifyingScope scope(this);
  // The set is looked up again after every call, and the walk goes on from the next
  // address above the last one called: a callback may add or remove listeners of this
  // key (itself included), or empty the key altogether.
  uint64_t last = 0;
  bool started = false;
  for (;;) {
    CListenerSet* set = listeners.get(key);
    if (!set) return;
    CListenerSet::Node* node = nullptr;
    if (!started) {
      node = set->first();
    } else {
      if (last == UINT64_MAX) return;
      node = set->lowerBound(last + 1);
    }
    if (!node) return;
    started = true;
    last = node->key;
    reinterpret_cast<CUpdateListener*>(static_cast<uintptr_t>(last))->onUpdate(info);
  }
}

void CUpdateNotifier::addListener(CUpdateListener* listener, int64_t key) {
  std::lock_guard<std::recursive_mutex> guard(mutex);
  if (auto* entry = listeners.findOrInsert(key)) entry->value.insert(notifierAddressKey(listener), 0);
}

void CUpdateNotifier::removeListener(CUpdateListener* listener, int64_t key) {
  std::lock_guard<std::recursive_mutex> guard(mutex);
  auto* entry = listeners.find(key);
  if (!entry) return;
  entry->value.erase(notifierAddressKey(listener));
  if (entry->value.empty()) listeners.remove(entry);
}

int32_t CUpdateNotifier::listenerCount(int64_t key) {
  std::lock_guard<std::recursive_mutex> guard(mutex);
  const CListenerSet* set = listeners.get(key);
  return set ? set->count : 0;
}

// ---- listener -------------------------------------------------------------------------
//
// A listener's mutex guards its fields only and is never held while another lock is
// taken: notify holds the notifier's mutex while callbacks join and leave listeners.

CUpdateListener::~CUpdateListener() {
  leaveFiledNotifier();
  std::lock_guard<std::recursive_mutex> guard(mutex);
  notifier = nullptr;
}

void CUpdateListener::leaveFiledNotifier() {
  for (;;) {
    CUpdateNotifier* old = nullptr;
    int64_t oldKey = 0;
    {
      std::lock_guard<std::recursive_mutex> guard(mutex);
      old = filedWith;
      oldKey = key;
    }
    if (!old) return;
    if (notifierIsNotifyingHere(old)) {
      old->removeListener(this, oldKey);
      std::lock_guard<std::recursive_mutex> guard(mutex);
      if (filedWith == old) filedWith = nullptr;
      return;
    }
    {
      CLiveNotifierStripe& stripe = notifierStripe(old);
      std::lock_guard<std::recursive_mutex> guard(stripe.mutex);
      if (stripe.notifiers.contains(notifierAddressKey(old))) {
        old->removeListener(this, oldKey);
        std::lock_guard<std::recursive_mutex> lg(mutex);
        if (filedWith == old) filedWith = nullptr;
        return;
      }
    }
    // The notifier is being destroyed and has yet to visit this listener, which its
    // table still holds: wait for the visit.
    CPlatformThread::yield();
  }
}

void CUpdateListener::setNotifier(CUpdateNotifier* newNotifier, int64_t askedKey) {
  leaveFiledNotifier();
  // Joins the live notifier and marks this listener as filed with it.
  auto fileWith = [&] {
    const int64_t k = newNotifier->getListenKey(askedKey);
    newNotifier->addListener(this, k);
    std::lock_guard<std::recursive_mutex> guard(mutex);
    notifier = newNotifier;
    key = k;
    filedWith = newNotifier;
  };
  if (newNotifier && notifierIsNotifyingHere(newNotifier)) {
    fileWith();
    return;
  }
  if (newNotifier) {
    CLiveNotifierStripe& stripe = notifierStripe(newNotifier);
    std::lock_guard<std::recursive_mutex> sg(stripe.mutex);
    if (stripe.notifiers.contains(notifierAddressKey(newNotifier))) {
      // Still under the stripe: a destruction of the notifier starts only after the
      // listener is marked as filed, so its visit will not miss it.
      fileWith();
      return;
    }
  }
  std::lock_guard<std::recursive_mutex> guard(mutex);
  notifier = newNotifier;
}

void CUpdateListener::clearNotifier() {
  std::lock_guard<std::recursive_mutex> guard(mutex);
  notifier = nullptr;
}

CUpdateNotifier* CUpdateListener::getNotifier() {
  std::lock_guard<std::recursive_mutex> guard(mutex);
  return notifier;
}

int64_t CUpdateListener::getKey() {
  std::lock_guard<std::recursive_mutex> guard(mutex);
  return key;
}

}  // namespace bvk
