// The fixture of the window tests: the product's class-factory tables and a few test
// classes, the editor fixture description loaded into a tree, the main loop pumped by
// the test thread, and an off-screen window system whose clock is the pump's.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "App/FactoryTables.h"
#include "Core/Objects/CObject.h"
#include "Core/Objects/CObjectRootContext.h"
#include "Core/Startup/CApplication.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/System/CError.h"
#include "OffscreenTreeSupport.h"
#include "UI/Views/CWindowMember.h"
#include "UI/Windows/CWindowSharedData.h"
#include "core/CoreTestSupport.h"
#include "object/ObjectTestSupport.h"
#include "support/ProductTables.h"

namespace bvk {
extern const CResourceTableEntry windowTestResources[];
}

namespace wintest {

using bvk::CAttrMap;
using bvk::CError;
using bvk::CObject;
using bvk::CString;
using coretest::LogCapture;
using coretest::str;
using objtest::ErrorText;

// What the listeners saw: "<listener>:<sender short name>@<clock seconds>" in order.
inline std::vector<std::string>& heard() {
  static std::vector<std::string> h;
  return h;
}

inline std::string lastName(const CString& fullName) {
  const std::string s = str(fullName);
  const size_t dot = s.rfind('.');
  return dot == std::string::npos ? s : s.substr(dot + 1);
}

// A window stand-in: sends "render" when the test asks.
class CTestWindow : public CObject {
 public:
  [[nodiscard]] CError* render() { return sendEventNoParams(CString("render"), 0); }
};

// A view stand-in: its window is the object named by its own or its nearest view
// ancestor's "window" attribute.
class CTestView : public CObject, public bvk::CWindowMember {
 public:
  CObject* getWindowObject() override {
    for (CObject* o = this; o; o = o->parent) {
      if (!dynamic_cast<CTestView*>(o)) break;
      const CString& path = o->getAttrString("window");
      if (!path.isEmpty()) return findObject(path);
    }
    return nullptr;
  }
};

// Records each "tick" it hears; a hook may act on it.
class CTestListener : public CObject {
 public:
  CError* (*hook)(CTestListener* self, CAttrMap& params) = nullptr;
  void* hookData = nullptr;

  [[nodiscard]] CError* onTick(CAttrMap& p) {
    bvk::CAttrValue* sender = p.findValue("sender");
    const double t = static_cast<double>(bvk::CPlatformWindowSystem::current().clockNs() - clockOrigin()) * 1e-9;
    char when[32];
    std::snprintf(when, sizeof when, "%.3f", t);
    heard().push_back(lastName(getFullName()) + ":" + (sender ? lastName(sender->toText()) : std::string()) + "@" + when);
    return hook ? hook(this, p) : nullptr;
  }
  static void regAttrs(bvk::CObjectClassInfo& info) {
    CObject::regAttrs(info);
    BVK_REG_EVENT_PARAMS(info, "on-tick", CTestListener, onTick);
  }
  // The clock reading that counts as 0 in the record.
  static uint64_t& clockOrigin() {
    static uint64_t origin = 0;
    return origin;
  }
};

inline void registerWindowTestClasses() {
  static bool done = false;
  if (done) return;
  done = true;
  {
    ErrorText e(tarnotest::registerProductTablesOnce());
    EXPECT_FALSE(e.failed()) << e.text();
  }
  static const bvk::CObjectFactoryEntry table[] = {
      {"wintest:listener", bvk::createObjectOf<CTestListener>, CTestListener::regAttrs},
      {"wintest:view", bvk::createObjectOf<CTestView>, CObject::regAttrs},
      {"wintest:window", bvk::createObjectOf<CTestWindow>, CObject::regAttrs},
      {"", nullptr, nullptr},
  };
  ErrorText e(bvk::CApplication::registerFactoryTable(table));
  EXPECT_FALSE(e.failed()) << e.text();
  bvk::CResourceReader::registerTable(bvk::windowTestResources);
}

// The fixture description loaded into a fresh tree, with the main loop on the test
// thread and the off-screen window system on the pump's clock.
class WindowTree : public OffscreenTree {
 protected:
  bvk::CWindowSharedData* sharedData = nullptr;

  void SetUp() override {
    registerWindowTestClasses();
    heard().clear();
    ASSERT_TRUE(startWindowSystem());
    CTestListener::clockOrigin() = system.clockNs();
    ASSERT_TRUE(loadTrees("Windows.xml"));
    sharedData = dynamic_cast<bvk::CWindowSharedData*>(root->findObject(CString("ui.window-shared-data")));
    ASSERT_NE(sharedData, nullptr);
  }

  // A child of the parent made with the attributes (name=value pairs) and initialised.
  template <class T>
  T* make(CObject* parent, const char* tag, const char* name, std::vector<std::pair<const char*, const char*>> attrs) {
    CAttrMap map;
    for (auto& a : attrs) map.findOrAdd(a.first)->setText(CString(a.second));
    T* out = nullptr;
    ErrorText e(parent->createChild<T>(out, CString(tag), CString(name), false, nullptr, &map));
    EXPECT_FALSE(e.failed()) << e.text();
    return out;
  }
  CTestListener* listenTo(CObject* sender, const char* listenerName) {
    auto* l = make<CTestListener>(ui, "wintest:listener", listenerName, {});
    if (l) l->listenObject(sender->getFullName(), CString("tick"), CString("on-tick"));
    return l;
  }
};

}  // namespace wintest
