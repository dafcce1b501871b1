// Change notification by key between objects that may live on different threads and
// die in any order. A notifier keeps, per key, the set of listeners filed under it and
// calls each of them when it publishes an update record for the key. A listener knows
// at most one notifier and touches it only after finding it in the process-wide
// registry of live notifiers (64 stripes, each a recursive mutex and a map).
//
// Lock order: a notifier's mutex, then a listener's mutex. A registry stripe is held
// only to look a notifier up and pin it (never with another lock taken inside it), so
// that a callback, which runs with its notifier's mutex held, may join and leave other
// notifiers too (as long as no two notifiers' callbacks do so into each other at the
// same time). A notifier's destruction leaves the registry, waits until no listener
// pins it, then takes its own mutex and, inside it, each filed listener's mutex in turn.
// Callbacks run on the notifying thread with the notifier's mutex held; a callback may
// add or remove listeners of the very key being notified, itself included: a removed
// listener that has not been called yet is not called, and one added with a higher
// address than the one being called is called in the same round.
// Any thread may join, move or leave a listener at any time, several at once: each
// change of a listener's table (leaving one notifier or joining another) happens under
// that notifier's mutex and the listener's mutex together, and the latest setNotifier
// keeps changing it until the listener sits in the table of the notifier it names (an
// earlier call that a later one overtakes returns at once), so a listener is never
// filed with two notifiers and, once the calls have returned, sits in the table of the
// notifier it names (when that is live) and in no other.
//
// A concrete listener must leave its notifier (setNotifier(nullptr)) in its own
// destructor when another thread may notify meanwhile: by the time ~CUpdateListener
// runs, the derived part that onUpdate uses is gone. COwnedUpdateListener does so.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include <type_traits>

#include "Core/Memory/CPoolMap.h"
#include "Core/Objects/CCheckedObject.h"

namespace bvk {

class CUpdateListener;

// The update record: a payload and the key under which the listeners to call are
// filed. A missing record means key 0.
struct CUpdateInfo {
  void* payload = nullptr;
  int64_t key = 0;
};

class CUpdateNotifier : public CCheckedObject {
 public:
  using CListenerSet = CPoolAddrMap<uint32_t>;
  using CListenerTable = CPoolMap<int64_t, CListenerSet>;

  // Enters itself in the live-notifier registry.
  CUpdateNotifier();
  // Leaves the registry, detaches every listener still filed and frees the table.
  ~CUpdateNotifier() override;
  CUpdateNotifier(const CUpdateNotifier&) = delete;
  CUpdateNotifier& operator=(const CUpdateNotifier&) = delete;

  // The key a listener asking for `key` is filed under; unchanged by default.
  virtual int64_t getListenKey(int64_t key);

  // Calls onUpdate of every listener filed under the record's key (key 0 for null),
  // in ascending order of the listeners' addresses.
  void notify(const CUpdateInfo* info);
  // Files the listener under the key as given (no translation, no registry test).
  void addListener(CUpdateListener* listener, int64_t key);
  // Takes the listener out of the key's set; an emptied set's key entry goes too.
  void removeListener(CUpdateListener* listener, int64_t key);

  // Number of listeners filed under a key (for diagnostics and tests).
  int32_t listenerCount(int64_t key);

  // The registry stripe of a notifier address (0..63).
  static uint32_t stripeOf(const void* notifier);
  // True while the notifier is in the live-notifier registry.
  static bool isLive(const CUpdateNotifier* notifier);

  std::recursive_mutex mutex;
  CListenerTable listeners;

 private:
  friend class CUpdateNotifierPin;
  // Listeners that found this notifier in the registry and are about to take its
  // mutex; the destruction waits for them after leaving the registry.
  std::atomic<int32_t> pins{0};
};

class CUpdateListener : public CCheckedObject {
 public:
  CUpdateListener() = default;
  // Leaves its notifier when that is still alive.
  ~CUpdateListener() override;
  CUpdateListener(const CUpdateListener&) = delete;
  CUpdateListener& operator=(const CUpdateListener&) = delete;

  virtual void onUpdate(const CUpdateInfo* info) = 0;

  // Leaves the old notifier and joins the new one (null: none) under the key that the
  // new notifier translates `key` to. A notifier that is not live is remembered but
  // never touched.
  void setNotifier(CUpdateNotifier* notifier, int64_t key);
  // Forgets the notifier without leaving it.
  void clearNotifier();

  CUpdateNotifier* getNotifier();
  int64_t getKey();

  std::recursive_mutex mutex;
  // The notifier named by the latest setNotifier (null when none).
  CUpdateNotifier* notifier = nullptr;
  // The key this listener is filed under.
  int64_t key = 0;
  // The notifier whose table holds this listener (null when none); changed only
  // together with that table. A notifier being destroyed has left the registry but
  // still visits each listener of its table; a listener that wants out of that table
  // waits for the visit instead of going away under it.
  CUpdateNotifier* filedWith = nullptr;

 private:
  friend class CUpdateNotifier;
  // Leaves and joins until the listener is filed as request number `request` asks,
  // or until a later request takes over.
  void settle(uint64_t request);
  // Takes the listener out of old's table for request number `request` (nothing when a
  // later request came); false when old is being destroyed and has yet to visit this
  // listener.
  bool leave(CUpdateNotifier* old, uint64_t request);
  // Files the listener with wanted (when live) for request number `request`; does
  // nothing when a later request came meanwhile.
  void join(CUpdateNotifier* wanted, int64_t askedKey, uint64_t request);

  int64_t askedKey = 0;         // the key asked for by the latest setNotifier
  uint64_t requests = 0;        // setNotifier calls so far (the destruction makes one)
  uint64_t settledRequest = 0;  // the request the filing answers
};

// A listener that calls into an owner. It leaves its notifier in its own destructor.
template <class Owner>
class COwnedUpdateListener : public CUpdateListener {
 public:
  explicit COwnedUpdateListener(Owner* o = nullptr) : owner(o) {}
  ~COwnedUpdateListener() override { setNotifier(nullptr, 0); }

  Owner* owner;
};

// A listener that only hands each update to its owner: `method` is `&Owner::name`, a
// member function that takes the update record or nothing (a result is dropped). Nothing
// is called while the listener has no owner. Base is COwnedUpdateListener<Owner> or a
// class template built on it (CAppDataListener<Owner>); the owner names the listener
// where the member function is declared:
//
//   class CMeter {
//     void onLevelChanged();
//     using CLevelListener = COwnerUpdateListener<CMeter, &CMeter::onLevelChanged>;
//     CLevelListener levelListener{this};
//   };
template <class Owner, auto method, class Base = COwnedUpdateListener<Owner>>
class COwnerUpdateListener : public Base {
 public:
  explicit COwnerUpdateListener(Owner* o = nullptr) : Base(o) {}

  void onUpdate(const CUpdateInfo* info) override {
    Owner* o = this->owner;
    if (!o) return;
    if constexpr (std::is_invocable_v<decltype(method), Owner*, const CUpdateInfo*>)
      (o->*method)(info);
    else
      (o->*method)();
  }
};

}  // namespace bvk
