// A listener class with traced event handlers, and a tree under a standard bridge
// with the main loop pumped by the test thread.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "Core/Objects/CObject.h"
#include "Core/Objects/CObjectEvents.h"
#include "Core/Objects/CObjectRootContext.h"
#include "Core/Objects/CUIEventBridge.h"
#include "Core/Startup/CApplication.h"
#include "Core/System/CError.h"
#include "ObjectTestSupport.h"
#include "Platform/CMainLoop.h"

namespace evtest {

using bvk::CAttrMap;
using bvk::CError;
using bvk::CObject;
using bvk::CString;

using coretest::LogCapture;
using coretest::str;
using objtest::addObject;

struct Call {
  std::string who;
  std::string what;
  std::string seq;
  bvk::CThreadId thread;
};

inline std::mutex& callsMutex() {
  static std::mutex m;
  return m;
}
inline std::vector<Call>& calls() {
  static std::vector<Call> c;
  return c;
}
inline std::vector<std::string> callNames() {
  std::lock_guard<std::mutex> g(callsMutex());
  std::vector<std::string> out;
  for (auto& c : calls()) out.push_back(c.who + ":" + c.what);
  return out;
}

inline std::string paramText(CAttrMap& p, const char* key) {
  bvk::CAttrValue* v = p.findValue(key);
  return v ? str(v->toText()) : std::string();
}

// Handlers "on-ping" (with the record), "on-plain" (without) and "on-fail" (error).
class CListenerItem : public CObject {
 public:
  std::function<CError*(CListenerItem*, CAttrMap&)> hook;
  CAttrMap lastParams;

  [[nodiscard]] CError* onPing(CAttrMap& p) {
    record("ping", paramText(p, "seq"));
    lastParams = p;
    return hook ? hook(this, p) : nullptr;
  }
  [[nodiscard]] CError* onPlain() {
    record("plain", "");
    return nullptr;
  }
  [[nodiscard]] CError* onFail(CAttrMap& p) {
    record("fail", paramText(p, "seq"));
    return BVK_ERR(nullptr, "@bvkstr_CListenerItem_onFail_Failed Listener failed.");
  }

  static void regAttrs(bvk::CObjectClassInfo& info) {
    CObject::regAttrs(info);
    BVK_REG_EVENT_PARAMS(info, "on-ping", CListenerItem, onPing);
    BVK_REG_EVENT(info, "on-plain", CListenerItem, onPlain);
    BVK_REG_EVENT_PARAMS(info, "on-fail", CListenerItem, onFail);
  }

 private:
  void record(const char* what, const std::string& seq) {
    std::lock_guard<std::mutex> g(callsMutex());
    calls().push_back({str(getShortName()), what, seq, bvk::CPlatformThread::currentId()});
  }
};

// The bridge goes by a test tag of its own: the product's tables (registered by another
// suite of this program) already hold "ui:ui-event-bridge".
inline void registerEventClasses() {
  static bool done = false;
  if (done) return;
  done = true;
  static const bvk::CObjectFactoryEntry table[] = {
      {"test:listener", bvk::createObjectOf<CListenerItem>, CListenerItem::regAttrs},
      {"test:event-bridge", bvk::createObjectOf<bvk::CStdEventBridge>, CObject::regAttrs},
      {"", nullptr, nullptr},
  };
  CError* err = bvk::CApplication::registerFactoryTable(table);
  EXPECT_EQ(err, nullptr);
  CError::destroy(err);
}

// root ── ui (bridge) ── a, b (listeners)
//      ├─ sender
//      └─ orphan (listener without a bridge above it)
class EventTree : public ::testing::Test {
 protected:
  CObject* root = nullptr;
  CObject* ui = nullptr;
  CObject* sender = nullptr;
  bvk::CMainLoopPump pump;

  void SetUp() override {
    registerEventClasses();
    calls().clear();
    ASSERT_TRUE(pump.attach());
    root = new CObject();
    root->initAsRoot(new bvk::CObjectRootContext());
    ui = add(root, "test:event-bridge", "ui");
    sender = add(root, "core:object", "sender");
  }
  void TearDown() override {
    CObject::destroyTree(root);
    pump.runPending();
    pump.detach();
  }

  static CObject* add(CObject* parent, const char* tag, const char* name) { return addObject(parent, tag, name); }
  static CListenerItem* listener(CObject* parent, const char* name) {
    return dynamic_cast<CListenerItem*>(add(parent, "test:listener", name));
  }
  // Sends "ping" from the sender with a sequence number.
  [[nodiscard]] CError* ping(int seq, uint8_t flags = 0) {
    CAttrMap p;
    p.findOrAdd("seq")->setInt(seq);
    return sender->sendEvent(CString("ping"), p, flags);
  }
};

}  // namespace evtest
