// Events: running handlers, listening, direct and bridged delivery with its order,
// nested sends, cancellation, stale listeners, and sends from many threads.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <tuple>

#include "Core/Objects/CNotifyServer.h"
#include "Core/System/CLog.h"
#include "EventTestSupport.h"

using namespace evtest;

namespace {

// The two listeners in address order (the order of a sender's listener map).
std::pair<CListenerItem*, CListenerItem*> ordered(CListenerItem* x, CListenerItem* y) {
  return x < y ? std::make_pair(x, y) : std::make_pair(y, x);
}

TEST_F(EventTree, RunEventCallsTheClassHandlerAndReportsAnUnknownName) {
  CListenerItem* a = listener(ui, "a");
  CAttrMap p;
  p.findOrAdd("seq")->setInt(4);
  EXPECT_EQ(a->runEvent(CString("on-ping"), p), nullptr);
  EXPECT_EQ(a->runEventNoParams(CString("on-plain")), nullptr);
  EXPECT_EQ(a->runEventNoParams(CString("on-ping")), nullptr);  // gets an empty record
  EXPECT_EQ(callNames(), (std::vector<std::string>{"a:ping", "a:plain", "a:ping"}));

  CError* err = a->runEvent(CString("nope"), p);
  EXPECT_EQ(coretest::errorLines(err),
            (std::vector<std::string>{"Unknown event 'nope'.", "Sources/Core/Objects/CObjectEvents.cpp( # ) // ui.a"}));
  CError::destroy(err);
  err = a->runEventNoParams(CString("nope"));
  EXPECT_EQ(coretest::errorLines(err),
            (std::vector<std::string>{"Unknown event 'nope'.", "Sources/Core/Objects/CObjectEvents.cpp( # ) // ui.a"}));
  CError::destroy(err);
  EXPECT_EQ(p.count, 1);  // the record is untouched

  // A handler's error: its own place, the generated handler, then runEvent.
  err = a->runEvent(CString("on-fail"), p);
  EXPECT_EQ(coretest::errorLines(err),
            (std::vector<std::string>{"Listener failed.", "tests/object/EventTestSupport.h( # )",
                                      "tests/object/EventTestSupport.h( # )", "Sources/Core/Objects/CObjectEvents.cpp( # )"}));
  CError::destroy(err);
}

TEST_F(EventTree, AnUnknownHandlerIsLoggedAndADuplicateRegistrationChangesNothing) {
  CListenerItem* a = listener(ui, "a");
  {
    LogCapture log;
    a->listenObject(CString("sender"), CString("ping"), CString("no-such-handler"));
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0], "Event handler 'no-such-handler' not found in listenObject(). // ui.a");
  }
  EXPECT_EQ(ping(1), nullptr);
  EXPECT_TRUE(calls().empty());
  a->listenObject(CString("sender"), CString("ping"), CString("on-ping"));
  a->listenObject(CString("sender"), CString("ping"), CString("on-ping"));
  EXPECT_EQ(ping(2), nullptr);
  EXPECT_EQ(callNames(), (std::vector<std::string>{"a:ping"}));
  EXPECT_EQ(a->lastParams.findValue("sender")->toText(), CString("sender"));
  EXPECT_EQ(a->lastParams.findValue("event-name")->toText(), CString("ping"));
}

TEST_F(EventTree, ASenderWithoutListenersLeavesTheRecordAloneAndOrphansReceiveNothing) {
  CAttrMap p;
  EXPECT_EQ(sender->sendEvent(CString("ping"), p, 0), nullptr);
  EXPECT_EQ(p.count, 0);
  CListenerItem* orphan = listener(root, "orphan");
  orphan->listenObject(CString("sender"), CString("ping"), CString("on-ping"));
  EXPECT_EQ(ping(1), nullptr);
  EXPECT_EQ(ping(2, CObject::sendAlwaysPost), nullptr);
  pump.runPending();
  EXPECT_TRUE(calls().empty());
  // An object outside any tree runs events but sends nothing.
  CListenerItem loose;
  CAttrMap q;
  EXPECT_EQ(loose.sendEvent(CString("ping"), q, 0), nullptr);
  EXPECT_EQ(q.count, 0);
}

TEST_F(EventTree, DirectCallsRunInListenerOrderAfterThePostsOfTheSameSend) {
  auto [lo, hi] = ordered(listener(ui, "a"), listener(ui, "b"));
  // A second bridge whose thread is another one: its listener gets a posted call.
  CObject* far = add(root, "test:event-bridge", "far");
  far->bridgeThread = 1;  // no thread has this id
  CListenerItem* remote = listener(far, "remote");
  for (CListenerItem* l : {lo, hi, remote}) l->listenObject(CString("sender"), CString("ping"), CString("on-ping"));
  int queuedWhenDirect = -1;
  lo->hook = [&](CListenerItem*, CAttrMap&) {
    queuedWhenDirect = bvk::CUIEventBridge::queuedCount(static_cast<bvk::CUIEventBridge*>(far->eventBridge));
    return nullptr;
  };
  EXPECT_EQ(ping(1), nullptr);
  EXPECT_EQ(callNames(), (std::vector<std::string>{str(lo->getShortName()) + ":ping", str(hi->getShortName()) + ":ping"}));
  EXPECT_EQ(queuedWhenDirect, 1);
  // The posted record names the listener; the far bridge's thread never pumps, so the
  // test delivers it here.
  EXPECT_EQ(pump.runPending(), 1);
  EXPECT_EQ(calls().back().who, "remote");
  EXPECT_EQ(paramText(remote->lastParams, "listener"), "far.remote");
  EXPECT_EQ(paramText(remote->lastParams, "listener-proc"), "on-ping");
  EXPECT_EQ(remote->lastParams.findValue("listener-id")->toInt(), remote->instanceNumber);
}

TEST_F(EventTree, ANestedSendRunsTheOuterSendsRemainingCallsFirst) {
  auto [lo, hi] = ordered(listener(ui, "a"), listener(ui, "b"));
  for (CListenerItem* l : {lo, hi}) l->listenObject(CString("sender"), CString("ping"), CString("on-ping"));
  bool nested = false;
  lo->hook = [&](CListenerItem*, CAttrMap&) -> CError* {
    if (nested) return nullptr;
    nested = true;
    return ping(2);
  };
  EXPECT_EQ(ping(1), nullptr);
  std::vector<std::string> seqs;
  for (auto& c : calls()) seqs.push_back(c.who + ":" + c.seq);
  const std::string l = str(lo->getShortName()), h = str(hi->getShortName());
  EXPECT_EQ(seqs, (std::vector<std::string>{l + ":1", h + ":1", l + ":2", h + ":2"}));
}

TEST_F(EventTree, RemovingAListenerCancelsItsWaitingCall) {
  // Plain variables: the hooks below capture them (C++17 lambdas cannot capture
  // structured bindings).
  CListenerItem *lo, *hi;
  std::tie(lo, hi) = ordered(listener(ui, "a"), listener(ui, "b"));
  for (CListenerItem* l : {lo, hi}) l->listenObject(CString("sender"), CString("ping"), CString("on-ping"));
  lo->hook = [&](CListenerItem*, CAttrMap&) -> CError* {
    hi->unlistenObject(CString("sender"), CString("ping"));
    return nullptr;
  };
  EXPECT_EQ(ping(1), nullptr);
  EXPECT_EQ(callNames(), (std::vector<std::string>{str(lo->getShortName()) + ":ping"}));
  // A listener released from a handler is cancelled the same way.
  hi->listenObject(CString("sender"), CString("ping"), CString("on-ping"));
  lo->hook = [&](CListenerItem*, CAttrMap&) -> CError* {
    CObject::destroyTree(hi);
    return nullptr;
  };
  calls().clear();
  EXPECT_EQ(ping(2), nullptr);
  EXPECT_EQ(callNames(), (std::vector<std::string>{str(lo->getShortName()) + ":ping"}));
}

TEST_F(EventTree, AHandlerErrorStopsTheRunAndTheRestRunsAtTheNextSend) {
  auto [lo, hi] = ordered(listener(ui, "a"), listener(ui, "b"));
  lo->listenObject(CString("sender"), CString("ping"), CString("on-fail"));
  hi->listenObject(CString("sender"), CString("ping"), CString("on-ping"));
  CError* err = ping(1);
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(str(err->line(0)), "Listener failed.");
  CError::destroy(err);
  EXPECT_EQ(calls().size(), 1u);
  lo->unlistenObject(CString("sender"), CString("ping"));
  EXPECT_EQ(ping(2), nullptr);
  std::vector<std::string> seqs;
  for (auto& c : calls()) seqs.push_back(c.what + c.seq);
  // The call left waiting keeps the record of its own send.
  EXPECT_EQ(seqs, (std::vector<std::string>{"fail1", "ping1", "ping2"}));
}

TEST_F(EventTree, AlwaysPostDeliversThroughTheBridgeOnlyWhenTheMainLoopRuns) {
  CListenerItem* a = listener(ui, "a");
  a->listenObject(CString("sender"), CString("ping"), CString("on-ping"));
  EXPECT_EQ(ping(1, CObject::sendAlwaysPost), nullptr);
  EXPECT_TRUE(calls().empty());
  EXPECT_EQ(pump.runPending(), 1);
  ASSERT_EQ(calls().size(), 1u);
  EXPECT_EQ(paramText(a->lastParams, "listener"), "ui.a");
  EXPECT_EQ(paramText(a->lastParams, "listener-proc"), "on-ping");
  EXPECT_EQ(paramText(a->lastParams, "sender"), "sender");
  EXPECT_EQ(a->lastParams.findValue("listener-id")->type, bvk::CAttrValue::typeInt);
}

TEST_F(EventTree, ABridgedCallWhoseListenerWasReleasedOrReplacedIsDropped) {
  CListenerItem* a = listener(ui, "a");
  a->listenObject(CString("sender"), CString("ping"), CString("on-ping"));
  EXPECT_EQ(ping(1, CObject::sendAlwaysPost), nullptr);
  CObject::destroyTree(a);
  EXPECT_EQ(pump.runPending(), 1);
  EXPECT_TRUE(calls().empty());

  // Replaced under the same name before the call runs: the instance numbers differ.
  CListenerItem* b = listener(ui, "b");
  b->listenObject(CString("sender"), CString("ping"), CString("on-ping"));
  EXPECT_EQ(ping(2, CObject::sendAlwaysPost), nullptr);
  CObject::destroyTree(b);
  CListenerItem* again = listener(ui, "b");
  ASSERT_EQ(str(again->getFullName()), "ui.b");
  again->listenObject(CString("sender"), CString("ping"), CString("on-ping"));
  EXPECT_EQ(pump.runPending(), 1);
  EXPECT_TRUE(calls().empty());

  // A released bridge drops what was posted to it.
  EXPECT_EQ(ping(3, CObject::sendAlwaysPost), nullptr);
  CObject::destroyTree(ui);
  ui = nullptr;
  EXPECT_EQ(pump.runPending(), 1);
  EXPECT_TRUE(calls().empty());
}

TEST_F(EventTree, CallsSentFromEightThreadsArriveOnceEachInOrderPerThreadOnTheMainThread) {
  constexpr int threads = 8, perThread = 200;
  CListenerItem* a = listener(ui, "a");
  a->listenObject(CString("sender"), CString("ping"), CString("on-ping"));
  std::atomic<int> failures{0};
  std::vector<std::thread> senders;
  for (int t = 0; t < threads; ++t) {
    senders.emplace_back([&, t] {
      for (int i = 0; i < perThread; ++i) {
        CError* err = ping(t * 10000 + i);
        if (err) failures.fetch_add(1);
        CError::destroy(err);
      }
    });
  }
  size_t seen = 0;
  while (seen < static_cast<size_t>(threads * perThread)) {
    if (!pump.waitForWork(10.0)) break;
    pump.runPending();
    std::lock_guard<std::mutex> g(callsMutex());
    seen = calls().size();
  }
  for (auto& s : senders) s.join();
  pump.runPending();
  EXPECT_EQ(failures.load(), 0);
  ASSERT_EQ(calls().size(), static_cast<size_t>(threads * perThread));
  std::vector<int> next(threads, 0);
  for (auto& c : calls()) {
    const int v = std::stoi(c.seq);
    ASSERT_EQ(v % 10000, next[v / 10000]);
    ++next[v / 10000];
    ASSERT_EQ(c.thread, bvk::CPlatformThread::currentId());
  }
}

// A handler runs without its sender's lock. Another thread sends the same event while
// the handler runs, and the handler waits for that send: with the lock held through
// the handler each would wait for the other (and, with two senders whose handlers send
// each other's events, two threads the same). A listener removed on another thread
// still waits for its handler that is running.
TEST_F(EventTree, AnotherThreadSendsWhileAHandlerRunsAndARemovalWaitsForIt) {
  CObject* far = add(root, "test:event-bridge", "far");
  CListenerItem* near = listener(ui, "near");      // served on this thread
  CListenerItem* remote = listener(far, "remote");  // served on the thread below
  for (CListenerItem* l : {near, remote}) l->listenObject(CString("sender"), CString("ping"), CString("on-ping"));
  std::atomic<bool> running{false}, otherSent{false}, finished{false};
  bool sawOtherSend = false;
  remote->hook = [&](CListenerItem*, CAttrMap&) -> CError* {
    running = true;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!otherSent && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    sawOtherSend = otherSent;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    finished = true;
    return nullptr;
  };
  std::thread farThread([&] {
    far->bridgeThread = bvk::CPlatformThread::currentId();
    CError::destroy(ping(1));
  });
  while (!running) std::this_thread::yield();
  CError::destroy(ping(2));
  otherSent = true;
  remote->unlistenObject(CString("sender"), CString("ping"));
  const bool removedAfterTheHandler = finished;
  farThread.join();
  EXPECT_TRUE(sawOtherSend) << "the send waited for the handler running on the other thread";
  EXPECT_TRUE(removedAfterTheHandler);
  // The calls posted to the other thread's bridges (near's of the first send, remote's
  // of the second) are delivered here.
  remote->hook = nullptr;
  pump.runPending();
  std::vector<std::string> seqs;
  for (auto& c : calls()) seqs.push_back(c.who + ":" + c.seq);
  std::sort(seqs.begin(), seqs.end());
  EXPECT_EQ(seqs, (std::vector<std::string>{"near:1", "near:2", "remote:1", "remote:2"}));
}

TEST_F(EventTree, PostedCallsAndSendsByContextIdReachTheMainThread) {
  CListenerItem* a = listener(ui, "a");
  CObject* doomed = add(a, "core:object", "doomed");
  // The parent destroys its child later, on the bridge's thread.
  CAttrMap p;
  a->postBridgedCall(doomed->getFullName(), CString("release-child-bridged"), p);
  EXPECT_EQ(a->children.count, 1);
  EXPECT_EQ(pump.runPending(), 1);
  EXPECT_EQ(a->children.count, 0);

  a->listenObject(CString("sender"), CString("ping"), CString("on-ping"));
  CAttrMap q;
  q.findOrAdd("seq")->setInt(9);
  EXPECT_EQ(bvk::notifyRootContext(root->getRootId(), CString("sender"), CString("ping"), q), nullptr);
  EXPECT_EQ(bvk::notifyRootContext(999999, CString("sender"), CString("ping"), q), nullptr);
  EXPECT_TRUE(calls().empty());
  EXPECT_EQ(pump.runPending(), 1);
  EXPECT_EQ(callNames(), (std::vector<std::string>{"a:ping"}));
}

TEST_F(EventTree, ReleaseDropsEveryRegistrationAndTheLastOneOutErasesTheEntry) {
  CListenerItem* a = listener(ui, "a");
  a->listenObject(CString("sender"), CString("ping"), CString("on-ping"));
  a->listenObject(CString("sender"), CString("pong"), CString("on-plain"));
  a->listenObject(CString("other"), CString("ping"), CString("on-ping"));
  EXPECT_EQ(root->rootContext->senders.count, 2);
  a->unlistenObject(CString("other"), CString("ping"));
  EXPECT_EQ(root->rootContext->senders.count, 1);
  EXPECT_FALSE(a->listens.contains(CString("other")));
  CObject::destroyTree(a);
  EXPECT_EQ(root->rootContext->senders.count, 0);
  EXPECT_EQ(ping(1), nullptr);
  EXPECT_TRUE(calls().empty());
}

}  // namespace
