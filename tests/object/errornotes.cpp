// Errors that their place creates with a note: the whole text, line for line. Each has
// its message line and exactly one location line, which ends in the object's full name.
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "Core/Objects/CAttrDoubler.h"
#include "Core/Objects/CSharedAttribute.h"
#include "Core/System/CTimerQueued.h"
#include "EventTestSupport.h"

using namespace evtest;
using objtest::ErrorText;

namespace {

class NotedErrors : public EventTree {
 protected:
  void SetUp() override {
    EventTree::SetUp();
    objtest::registerTestClasses();
    static bool done = false;
    if (!done) {
      done = true;
      // Tags of this suite only: the product tables, registered by another suite of this
      // program, hold the product's own.
      static const bvk::CObjectFactoryEntry table[] = {
          {"test:notes-doubler", bvk::createObjectOf<bvk::CAttrDoubler>, bvk::CAttrDoubler::regAttrs},
          {"test:notes-shared-attribute", bvk::createObjectOf<bvk::CSharedAttribute>, bvk::CSharedAttribute::regAttrs},
          {"test:notes-timer", bvk::createObjectOf<bvk::CTimerQueued>, bvk::CTimerQueued::regAttrs},
          {"", nullptr, nullptr},
      };
      CError* err = bvk::CApplication::registerFactoryTable(table);
      EXPECT_EQ(err, nullptr);
      CError::destroy(err);
    }
  }
  // An object whose attributes are set as a description sets them (handlers queued).
  CObject* withAttrs(const char* tag, const char* name, std::vector<std::pair<const char*, const char*>> attrs) {
    CObject* o = add(root, tag, name);
    for (auto& a : attrs) CError::destroy(o->setAttrString(CString(a.first), CString(a.second), false));
    return o;
  }
};

TEST_F(NotedErrors, EachPlaceStampsItsMessageAndOneNotedLocation) {
  struct Case {
    const char* place;
    std::function<CError*()> make;
    std::vector<std::string> lines;
  };
  CListenerItem* a = listener(ui, "a");
  CObject* host = add(root, "content", "host");
  CObject* frozen = add(root, "content", "frozen");
  CObject* scheme = add(root, "content", "colors");
  CObject* o = add(root, "content", "o");
  CAttrMap params;
  const Case cases[] = {
      {"run an unknown event",
       [&] { return a->runEvent(CString("nope"), params); },
       {"Unknown event 'nope'.", "Sources/Core/Objects/CObjectEvents.cpp( # ) // ui.a"}},
      {"run an unknown event without parameters",
       [&] { return a->runEventNoParams(CString("nope")); },
       {"Unknown event 'nope'.", "Sources/Core/Objects/CObjectEvents.cpp( # ) // ui.a"}},
      {"add a child to a read-only object",
       [&] {
         CObject* out = nullptr;
         frozen->readOnly = 1;
         CError* err = frozen->addChild(out, CString("content"), CString("x"), false);
         frozen->readOnly = 0;
         return err;
       },
       {"Error adding child to read-only object.", "Sources/Core/Objects/CObject.cpp( # ) // frozen"}},
      {"a create function that returns nothing",
       [&] {
         CObject* out = nullptr;
         return host->addChild(out, CString("test:null"), CString("n"), false);
       },
       {"Unable to create object 'n' (tag 'test:null').", "Sources/Core/Objects/CObject.cpp( # ) // host"}},
      {"attach to a read-only scheme",
       [&] {
         scheme->readOnly = 1;
         CError* err = o->processSchemeAttribute(CString("colors"), true);
         scheme->readOnly = 0;
         return err;
       },
       {"Attaching to read-only scheme 'colors' is an error.", "Sources/Core/Objects/CObject.cpp( # ) // o"}},
      {"attach to itself as a scheme",
       [&] { return o->processSchemeAttribute(CString("o"), true); },
       {"Circular scheme 'o' reference.", "Sources/Core/Objects/CObject.cpp( # ) // o"}},
      {"a doubler without targets",
       [&] {
         return withAttrs("test:notes-doubler", "dbl", {{"attr", "a"}})->init();
       },
       {"No target objects specified.", "Sources/Core/Objects/CAttrDoubler.cpp( # ) // dbl"}},
      {"a doubler with a missing target",
       [&] {
         return withAttrs("test:notes-doubler", "dbl2", {{"target", "host nowhere"}})->init();
       },
       {"Target object 'nowhere' not found.", "Sources/Core/Objects/CAttrDoubler.cpp( # ) // dbl2"}},
      {"a shared attribute with a wrong storage type",
       [&] {
         return withAttrs("test:notes-shared-attribute", "sa", {{"storage-type", "Local"}, {"attribute", "v"}})->init();
       },
       {"Invalid storage type \"Local\" specified.", "Sources/Core/Objects/CSharedAttribute.cpp( # ) // sa"}},
      {"a shared attribute without an attribute name",
       [&] {
         return withAttrs("test:notes-shared-attribute", "sa2", {{"storage-type", "global"}})->init();
       },
       {"No attached attribute name specified.", "Sources/Core/Objects/CSharedAttribute.cpp( # ) // sa2"}},
      {"a timer the main loop refuses",
       [&] {
         auto* t = dynamic_cast<bvk::CTimerQueued*>(add(root, "test:notes-timer", "clock"));
         t->period = std::nan("");  // the attributes never set this: the main loop's own refusal
         return t->initTimer();
       },
       {"Timer creation error -50.", "Sources/Core/System/CTimerQueued.cpp( # ) // clock"}},
  };
  for (const Case& c : cases) {
    ErrorText e(c.make());
    EXPECT_EQ(e.lines(), c.lines) << c.place;
  }
}

}  // namespace
