// Change notification: delivery by key and address order, joining and leaving,
// listeners that forward to their owner, listeners that change the set being notified,
// and notifiers and listeners dying in either order on different threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "Core/System/CUpdateNotifier.h"

using bvk::CUpdateInfo;
using bvk::CUpdateListener;
using bvk::CUpdateNotifier;

namespace {

class Listener : public CUpdateListener {
 public:
  explicit Listener(std::vector<Listener*>* calls = nullptr) : calls(calls) {}
  ~Listener() override { setNotifier(nullptr, 0); }
  void onUpdate(const CUpdateInfo* info) override {
    seen.fetch_add(1);
    if (calls) calls->push_back(this);
    if (action) action(info);
  }
  std::vector<Listener*>* calls;
  std::atomic<int> seen{0};
  std::function<void(const CUpdateInfo*)> action;
};

// Maps asked keys to key * 10.
class ScalingNotifier : public CUpdateNotifier {
 public:
  int64_t getListenKey(int64_t key) override { return key * 10; }
};

TEST(UpdateNotifier, DeliversByKeyInAddressOrderAndANullRecordMeansKeyZero) {
  CUpdateNotifier n;
  std::vector<Listener*> calls;
  Listener l[3] = {Listener(&calls), Listener(&calls), Listener(&calls)};
  Listener other(&calls);
  // Filed in descending address order; called in ascending order.
  for (int i = 2; i >= 0; --i) l[i].setNotifier(&n, 7);
  other.setNotifier(&n, 0);
  CUpdateInfo info{nullptr, 7};
  n.notify(&info);
  EXPECT_EQ(calls, (std::vector<Listener*>{&l[0], &l[1], &l[2]}));
  calls.clear();
  n.notify(nullptr);
  EXPECT_EQ(calls, (std::vector<Listener*>{&other}));
  calls.clear();
  CUpdateInfo none{nullptr, 99};
  n.notify(&none);
  EXPECT_TRUE(calls.empty());
}

// An owner of two forwarding listeners: one hands over the record, one calls a member
// function that takes none and returns a result.
class Owner {
 public:
  void onRecord(const CUpdateInfo* info) { records.push_back(info); }
  bool onPlain() {
    ++plain;
    return true;
  }
  using RecordListener = bvk::COwnerUpdateListener<Owner, &Owner::onRecord>;
  using PlainListener = bvk::COwnerUpdateListener<Owner, &Owner::onPlain>;
  std::vector<const CUpdateInfo*> records;
  int plain = 0;
};

TEST(UpdateNotifier, AnOwnerListenerHandsEachUpdateToItsOwnerAndLeavesWhenItGoes) {
  CUpdateNotifier n;
  Owner owner;
  CUpdateInfo info{nullptr, 3};
  {
    Owner::RecordListener record(&owner);
    Owner::PlainListener plain(&owner);
    Owner::PlainListener ownerless;
    record.setNotifier(&n, 3);
    plain.setNotifier(&n, 3);
    ownerless.setNotifier(&n, 3);
    n.notify(&info);
    EXPECT_EQ(owner.records, (std::vector<const CUpdateInfo*>{&info}));
    EXPECT_EQ(owner.plain, 1);  // the ownerless one calls nothing
    EXPECT_EQ(n.listenerCount(3), 3);
  }
  EXPECT_EQ(n.listenerCount(3), 0);
  n.notify(&info);
  EXPECT_EQ(owner.records.size(), 1u);
}

TEST(UpdateNotifier, JoiningTranslatesTheKeyAndMovingLeavesTheFirstNotifier) {
  ScalingNotifier a;
  CUpdateNotifier b;
  Listener l;
  l.setNotifier(&a, 3);
  EXPECT_EQ(l.getKey(), 30);
  EXPECT_EQ(a.listenerCount(30), 1);
  l.setNotifier(&b, 3);
  EXPECT_EQ(a.listenerCount(30), 0);
  EXPECT_EQ(a.listeners.count, 0);  // the emptied key entry went too
  EXPECT_EQ(b.listenerCount(3), 1);
  EXPECT_EQ(l.getNotifier(), &b);
  l.setNotifier(nullptr, 0);
  EXPECT_EQ(b.listeners.count, 0);
  EXPECT_EQ(l.getNotifier(), nullptr);
}

TEST(UpdateNotifier, EitherSideMayGoFirst) {
  Listener survivor;
  {
    CUpdateNotifier n;
    survivor.setNotifier(&n, 1);
    {
      Listener early;
      early.setNotifier(&n, 1);
      EXPECT_EQ(n.listenerCount(1), 2);
    }
    EXPECT_EQ(n.listenerCount(1), 1);
  }
  // The notifier nulled the survivor's pointer; its destruction touches nothing.
  EXPECT_EQ(survivor.getNotifier(), nullptr);
  EXPECT_EQ(survivor.filedWith, nullptr);

  // A notifier that is not live is remembered but never touched.
  alignas(CUpdateNotifier) unsigned char fake[sizeof(CUpdateNotifier)] = {};
  Listener l;
  l.setNotifier(reinterpret_cast<CUpdateNotifier*>(fake), 5);
  EXPECT_EQ(l.getNotifier(), reinterpret_cast<CUpdateNotifier*>(fake));
  EXPECT_EQ(l.filedWith, nullptr);
  l.setNotifier(nullptr, 0);
}

TEST(UpdateNotifier, CallbacksMayRemoveThemselvesOrOthersAndAddListenersDuringTheWalk) {
  CUpdateNotifier n;
  std::vector<Listener*> calls;
  std::vector<std::unique_ptr<Listener>> ls;
  for (int i = 0; i < 5; ++i) ls.emplace_back(new Listener(&calls));
  std::sort(ls.begin(), ls.end(), [](const auto& a, const auto& b) { return a.get() < b.get(); });
  for (auto& l : ls) l->setNotifier(&n, 1);
  // The first removes itself and the third; the second destroys the fourth.
  ls[0]->action = [&](const CUpdateInfo*) {
    ls[0]->setNotifier(nullptr, 0);
    ls[2]->setNotifier(nullptr, 0);
  };
  ls[1]->action = [&](const CUpdateInfo*) { ls[3].reset(); };
  CUpdateInfo info{nullptr, 1};
  n.notify(&info);
  EXPECT_EQ(calls, (std::vector<Listener*>{ls[0].get(), ls[1].get(), ls[4].get()}));
  EXPECT_EQ(n.listenerCount(1), 2);

  // The last one empties the key altogether (its entry goes) in the middle of a walk.
  calls.clear();
  ls[1]->action = [&](const CUpdateInfo*) {
    ls[1]->setNotifier(nullptr, 0);
    ls[4]->setNotifier(nullptr, 0);
  };
  n.notify(&info);
  EXPECT_EQ(calls, (std::vector<Listener*>{ls[1].get()}));
  EXPECT_EQ(n.listeners.count, 0);
}

// The framework's 64-bit multiply-xor hash of an 8-byte message, step by step from
// the seed.
uint64_t referenceHash64(uint64_t seed, uint64_t m) {
  using u128 = unsigned __int128;
  uint64_t s1 = 0x243F6A8885A308D3ull ^ (seed & 0x5555555555555555ull);
  uint64_t s5 = 0x452821E638D01377ull ^ (seed & 0xAAAAAAAAAAAAAAAAull);
  auto mul = [&](uint64_t a, uint64_t b) {
    const u128 p = static_cast<u128>(a) * b;
    s5 += static_cast<uint64_t>(p >> 64);
    s1 = static_cast<uint64_t>(p) ^ s5;
  };
  mul(s1, s5);
  mul(s1 ^ m, s5 ^ 1);
  const u128 p = static_cast<u128>(s1) * s5;
  return static_cast<uint64_t>(p) ^ (s5 + static_cast<uint64_t>(p >> 64));
}

TEST(UpdateNotifier, TheRegistryStripeIsTheSeedZeroHashOfTheAddress) {
  std::vector<int> used(64, 0);
  std::vector<std::unique_ptr<CUpdateNotifier>> ns;
  for (int i = 0; i < 256; ++i) {
    ns.emplace_back(new CUpdateNotifier);
    const auto address = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(ns.back().get()));
    const uint32_t stripe = CUpdateNotifier::stripeOf(ns.back().get());
    ASSERT_EQ(stripe, referenceHash64(0, address) & 63u);
    ++used[stripe];
    EXPECT_TRUE(CUpdateNotifier::isLive(ns.back().get()));
  }
  EXPECT_EQ(CUpdateNotifier::stripeOf(reinterpret_cast<void*>(0x1000)), referenceHash64(0, 0x1000) & 63u);
  EXPECT_GT(std::count_if(used.begin(), used.end(), [](int c) { return c > 0; }), 32);
  CUpdateNotifier* raw = ns.back().get();
  ns.pop_back();
  EXPECT_FALSE(CUpdateNotifier::isLive(raw));
}

// Notifiers and listeners created, notified, moved and destroyed on several threads in
// both orders. Meant for the ThreadSanitizer build as much as for the default one.
TEST(UpdateNotifierThreads, NotifierAndListenersDieInEitherOrderWhileOthersNotify) {
  constexpr int rounds = 300;
  for (int round = 0; round < rounds; ++round) {
    auto* notifier = new CUpdateNotifier;
    std::vector<Listener*> listeners;
    for (int i = 0; i < 6; ++i) {
      listeners.push_back(new Listener);
      listeners.back()->setNotifier(notifier, i % 2);
    }
    std::atomic<bool> go{false};
    std::atomic<bool> notifierGone{false};
    std::vector<std::thread> ts;
    // Two threads destroy three listeners each, in a round-dependent order.
    for (int t = 0; t < 2; ++t) {
      ts.emplace_back([&, t] {
        while (!go.load()) {
        }
        std::mt19937 rng(round * 7 + t);
        for (int i = 0; i < 3; ++i) {
          if (rng() % 2) std::this_thread::yield();
          delete listeners[t * 3 + i];
        }
      });
    }
    // One thread notifies, then destroys the notifier (before, between or after).
    ts.emplace_back([&] {
      while (!go.load()) {
      }
      CUpdateInfo info{nullptr, 1};
      for (int i = 0; i < (round % 3) * 5; ++i) notifier->notify(&info);
      delete notifier;
      notifierGone.store(true);
    });
    go.store(true);
    for (auto& t : ts) t.join();
    EXPECT_TRUE(notifierGone.load());
  }
}

}  // namespace

namespace {

// A callback may move a listener to another notifier while a second thread joins the
// notifier that is calling it, even when the two notifiers share a registry stripe: the
// second thread waits for the notification without holding the stripe.
TEST(UpdateListenerThreads, ACallbackJoinsANotifierOfTheSameStripeWhileAnotherThreadJoinsTheCaller) {
  std::vector<std::unique_ptr<CUpdateNotifier>> made;
  CUpdateNotifier* byStripe[64] = {};
  CUpdateNotifier* first = nullptr;
  CUpdateNotifier* second = nullptr;
  while (!second) {
    made.emplace_back(new CUpdateNotifier);
    CUpdateNotifier*& slot = byStripe[CUpdateNotifier::stripeOf(made.back().get())];
    if (slot) {
      first = slot;
      second = made.back().get();
    } else {
      slot = made.back().get();
    }
  }
  Listener caller, moved, joiner;
  caller.setNotifier(first, 1);
  std::atomic<bool> joining{false};
  std::thread other;
  caller.action = [&](const CUpdateInfo*) {
    other = std::thread([&] {
      joining.store(true);
      joiner.setNotifier(first, 1);  // waits until the notification is over
    });
    while (!joining.load()) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    moved.setNotifier(second, 2);
  };
  CUpdateInfo info{nullptr, 1};
  first->notify(&info);
  other.join();
  EXPECT_EQ(moved.getNotifier(), second);
  EXPECT_EQ(second->listenerCount(2), 1);
  EXPECT_EQ(first->listenerCount(1), 2);
  EXPECT_EQ(caller.seen.load(), 1);
}

// Where a notifier's table files a listener: the keys it sits under.
std::vector<int64_t> keysFiling(CUpdateNotifier* n, const CUpdateListener* l) {
  std::vector<int64_t> keys;
  std::lock_guard<std::recursive_mutex> guard(n->mutex);
  const auto address = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(l));
  for (auto* k = n->listeners.first(); k; k = n->listeners.next(k))
    if (k->value.contains(address)) keys.push_back(k->key);
  return keys;
}

// Several threads move the same listeners between notifiers, take them out and notify,
// while a notifier and a listener are deleted halfway; callbacks move their own listener
// within the notifier calling them, or take it out. Afterwards every notifier's table
// holds a listener exactly when the listener names that notifier (under the listener's
// key), and deleting everything on two threads at once is clean. Meant for the
// ThreadSanitizer build as much as for the default one.
TEST(UpdateListenerThreads, EveryListenerEndsInTheTableOfTheNotifierItNamesOnly) {
  constexpr int rounds = 150, threadCount = 4, steps = 160;
  constexpr int kept = 3;  // notifiers and listeners 0..2 last the round; 3 is deleted halfway
  for (int round = 0; round < rounds; ++round) {
    std::vector<CUpdateNotifier*> ns = {new ScalingNotifier, new CUpdateNotifier, new ScalingNotifier,
                                        new CUpdateNotifier};
    std::vector<Listener*> ls;
    for (int i = 0; i <= kept; ++i) ls.push_back(new Listener);
    for (int i = 0; i < kept; ++i) {
      Listener* self = ls[i];
      self->action = [self](const CUpdateInfo* info) {
        auto* from = static_cast<CUpdateNotifier*>(info->payload);
        const int n = self->seen.load();
        if (n % 5 == 0) self->setNotifier(nullptr, 0);
        else if (n % 3 == 0) self->setNotifier(from, n % 3 + 1);
      };
    }
    std::atomic<int> ready{0};
    std::vector<std::thread> ts;
    for (int t = 0; t < threadCount; ++t) {
      ts.emplace_back([&, t] {
        std::mt19937 rng(static_cast<uint32_t>(round * 131 + t));
        ready.fetch_add(1);
        while (ready.load() < threadCount) {
        }
        // Thread 0 owns notifier 3 (the only one to notify it), thread 1 listener 3.
        bool notifierGone = false, listenerGone = false;
        for (int step = 0; step < steps; ++step) {
          if (step == steps / 2 && t == 0) delete ns[3], notifierGone = true;
          if (step == steps / 2 && t == 1) delete ls[3], listenerGone = true;
          const uint32_t r = rng();
          const int li = t == 1 && !listenerGone ? static_cast<int>(r % (kept + 1)) : static_cast<int>(r % kept);
          const uint32_t op = (r >> 8) % 10;
          if (op < 4) {
            // Joins may name notifier 3 after its deletion: remembered, never touched.
            ls[li]->setNotifier(ns[(r >> 12) % 4], (r >> 16) % 3);
          } else if (op < 6) {
            ls[li]->setNotifier(nullptr, 0);
          } else {
            const int ni = t == 0 && !notifierGone ? static_cast<int>((r >> 12) % 4) : static_cast<int>((r >> 12) % kept);
            static const int64_t keys[] = {0, 1, 2, 10, 20};
            CUpdateInfo info{ns[ni], keys[(r >> 16) % 5]};
            ns[ni]->notify(&info);
          }
        }
      });
    }
    for (auto& t : ts) t.join();

    for (int li = 0; li < kept; ++li) {
      CUpdateListener* l = ls[li];
      CUpdateNotifier* named = l->getNotifier();
      bool namesLive = false;
      for (int ni = 0; ni < kept; ++ni) {
        const std::vector<int64_t> keys = keysFiling(ns[ni], l);
        if (named == ns[ni]) {
          namesLive = true;
          EXPECT_EQ(keys, std::vector<int64_t>{l->getKey()}) << "round " << round << " listener " << li;
        } else {
          EXPECT_TRUE(keys.empty()) << "round " << round << " listener " << li << " notifier " << ni;
        }
      }
      EXPECT_EQ(l->filedWith, namesLive ? named : nullptr) << "round " << round << " listener " << li;
    }
    // Every entry left in the tables is a live listener.
    for (int ni = 0; ni < kept; ++ni)
      for (int64_t key : {0, 1, 2, 10, 20}) {
        CUpdateInfo info{ns[ni], key};
        ns[ni]->notify(&info);
      }

    std::thread listenersGo([&] {
      for (int i = 0; i < kept; ++i) delete ls[(i + round) % kept];
    });
    for (int i = 0; i < kept; ++i) delete ns[(kept - i + round) % kept];
    listenersGo.join();
  }
}

}  // namespace
