// Change notification: notifiers, listeners and the striped registry of live notifiers.
#include "Core/System/CUpdateNotifier.h"

#include <new>

#include "Core/Startup/ProcessGlobals.h"
#include "Platform/CMemPool.h"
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
// joins or leaves the notifier calling it needs neither a registry test nor a pin: the
// notifier is alive and its mutex already held by this thread.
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

// Keeps a notifier that was found live from being freed while it lives: the notifier's
// destruction, once out of the registry, waits until no pin is left. A notifier that
// is notifying on this thread needs no pin (it is alive and its mutex held).
class CUpdateNotifierPin {
 public:
  explicit CUpdateNotifierPin(CUpdateNotifier* n) {
    if (notifierIsNotifyingHere(n)) {
      live = true;
      return;
    }
    CLiveNotifierStripe& stripe = notifierStripe(n);
    std::lock_guard<std::recursive_mutex> guard(stripe.mutex);
    if (stripe.notifiers.contains(notifierAddressKey(n))) {
      n->pins.fetch_add(1);
      pinned = n;
      live = true;
    }
  }
  ~CUpdateNotifierPin() {
    if (pinned) pinned->pins.fetch_sub(1);
  }
  CUpdateNotifierPin(const CUpdateNotifierPin&) = delete;
  CUpdateNotifierPin& operator=(const CUpdateNotifierPin&) = delete;

  bool live = false;

 private:
  CUpdateNotifier* pinned = nullptr;
};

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
  // From here on no listener finds this notifier; those that found it before are
  // waited for. Each one still filed here is then visited once, under this notifier's
  // mutex (a listener leaving meanwhile waits for the visit).
  while (pins.load() != 0) CPlatformThread::yield();
  std::lock_guard<std::recursive_mutex> guard(mutex);
  for (auto* k = listeners.first(); k; k = listeners.next(k)) {
    for (auto* l = k->value.first(); l; l = k->value.next(l)) {
      CUpdateListener* listener = reinterpret_cast<CUpdateListener*>(static_cast<uintptr_t>(l->key));
      std::lock_guard<std::recursive_mutex> lg(listener->mutex);
      if (listener->filedWith == this) listener->filedWith = nullptr;
      if (listener->notifier == this) listener->notifier = nullptr;
    }
  }
  listeners.destroy();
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
// setNotifier records the request (notifier, key, request number) under the listener's
// mutex, then settles: it leaves the table the listener is filed in and joins the
// notifier of the latest request, one step at a time, until the filing answers the
// latest request. Each step changes the table and filedWith together, under the
// notifier's mutex and then the listener's, and only while the step's request is the
// latest one: so one thread at a time changes the filing (besides a dying notifier
// visiting its listeners), concurrent calls never leave the listener in two tables,
// and the last request wins: its call returns only once the listener is filed as it
// asks. The listener's mutex is taken last: notify holds the notifier's
// mutex while callbacks join and leave listeners.

CUpdateListener::~CUpdateListener() { setNotifier(nullptr, 0); }

void CUpdateListener::setNotifier(CUpdateNotifier* newNotifier, int64_t asked) {
  uint64_t request = 0;
  {
    std::lock_guard<std::recursive_mutex> guard(mutex);
    notifier = newNotifier;
    askedKey = asked;
    request = ++requests;
  }
  settle(request);
}

void CUpdateListener::settle(uint64_t request) {
  for (;;) {
    CUpdateNotifier* filed = nullptr;
    CUpdateNotifier* wanted = nullptr;
    int64_t asked = 0;
    {
      std::lock_guard<std::recursive_mutex> guard(mutex);
      // Done once the filing answers this request, or when a later request took over
      // (its caller settles it): so a callback that moves its own listener never
      // follows another thread's request into a notifier other than its own.
      if (settledRequest == request || requests != request) return;
      filed = filedWith;
      wanted = notifier;
      asked = askedKey;
    }
    if (!filed) {
      join(wanted, asked, request);
    } else if (!leave(filed, request)) {
      // The notifier is being destroyed and has yet to visit this listener, which its
      // table still holds: wait for the visit.
      CPlatformThread::yield();
    }
  }
}

bool CUpdateListener::leave(CUpdateNotifier* old, uint64_t request) {
  CUpdateNotifierPin pin(old);
  if (!pin.live) {
    std::lock_guard<std::recursive_mutex> guard(mutex);
    return filedWith != old || requests != request;
  }
  std::lock_guard<std::recursive_mutex> ng(old->mutex);
  std::lock_guard<std::recursive_mutex> lg(mutex);
  // Nothing to do when a later request came (its caller settles it) or the notifier's
  // destruction took the listener out meanwhile.
  if (requests == request && filedWith == old) {
    old->removeListener(this, key);
    filedWith = nullptr;
  }
  return true;
}

void CUpdateListener::join(CUpdateNotifier* wanted, int64_t asked, uint64_t request) {
  if (wanted) {
    // The pin holds off a destruction's visit until the listener is filed.
    CUpdateNotifierPin pin(wanted);
    if (pin.live) {
      const int64_t k = wanted->getListenKey(asked);
      std::lock_guard<std::recursive_mutex> ng(wanted->mutex);
      std::lock_guard<std::recursive_mutex> lg(mutex);
      // Nothing to do when a later request came (its caller settles it).
      if (requests != request || filedWith) return;
      wanted->addListener(this, k);
      filedWith = wanted;
      key = k;
      settledRequest = request;
      return;
    }
  }
  // None, or not live: remembered, never touched.
  std::lock_guard<std::recursive_mutex> guard(mutex);
  if (requests == request && !filedWith) settledRequest = request;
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
