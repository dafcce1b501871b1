// Attribute handlers (immediate and queued), reference expansion, linked attributes,
// watchers and schemes.
#include "ObjectTestSupport.h"

using namespace objtest;

namespace {

class HandlerTest : public TreeTest {
 protected:
  CTestItem* obj = nullptr;
  void SetUp() override {
    TreeTest::SetUp();
    obj = item(root, "o");
  }
  static void setText(CObject* o, const char* name, const char* value, bool immediate = true) {
    ErrorText e(o->setAttrString(CString(name), CString(value), immediate));
    EXPECT_FALSE(e.failed()) << e.line(0);
  }
  // The object is on the watcher's watched set and the watcher on the object's
  // watchers: the two halves of a link.
  static int halves(CObject* source, CObject* watcher) {
    const uint64_t s = reinterpret_cast<uintptr_t>(source);
    const uint64_t w = reinterpret_cast<uintptr_t>(watcher);
    return (source->watchers.contains(w) ? 1 : 0) + (watcher->watched.contains(s) ? 1 : 0);
  }
};

}  // namespace

TEST_F(HandlerTest, QueuedHandlersRunLastQueuedFirst) {
  CAttrMap m;
  m.findOrAdd("a")->setText(CString("1"));
  m.findOrAdd("b")->setText(CString("2"));
  m.findOrAdd("c")->setText(CString("3"));
  m.findOrAdd("nohandler")->setText(CString("4"));
  ASSERT_EQ(obj->applyAttrMap(m, false), nullptr);
  EXPECT_TRUE(trace().empty());
  EXPECT_FALSE(obj->findAttr("nohandler")->isQueued());  // no handler: never queued
  EXPECT_TRUE(obj->findAttr("a")->isQueued());
  // Setting a queued value again does not queue it twice; immediate runs it now and
  // leaves it queued.
  setText(obj, "b", "20", false);
  setText(obj, "a", "10", true);
  EXPECT_EQ(trace(), (std::vector<std::string>{"a=10 @o"}));
  trace().clear();
  ASSERT_EQ(obj->flushPendingAttrs(), nullptr);
  EXPECT_EQ(trace(), (std::vector<std::string>{"c=3 @o", "b=20 @o", "a=10 @o"}));
  EXPECT_EQ(obj->pendingHandlers, nullptr);
  EXPECT_FALSE(obj->findAttr("a")->isQueued());
  trace().clear();
  ASSERT_EQ(obj->applyAttrMap(m, true), nullptr);
  EXPECT_EQ(trace(), (std::vector<std::string>{"c=3 @o", "b=2 @o", "a=1 @o"}));
}

TEST_F(HandlerTest, ImmediateHandlerErrorsCarryTheirPath) {
  CTestItem::failing = true;
  ErrorText e(obj->setAttrInt(CString("fail"), 1, true));
  ASSERT_TRUE(e.failed());
  EXPECT_EQ(e.line(0), "Handler failed.");
  // The failing place, the generated handler (no note), then the setter steps, each
  // with the object's name.
  ASSERT_EQ(e.count(), 6);
  EXPECT_EQ(e.line(2).find("tests/object/ObjectTestSupport.h( "), 0u);
  EXPECT_EQ(e.line(2).find("//"), std::string::npos);
  for (int i = 3; i < 6; ++i) EXPECT_EQ(e.line(i).substr(e.line(i).size() - 5), " // o");
  EXPECT_EQ(e.line(5).find("Sources/Core/Objects/CObject.cpp( "), 0u);
  EXPECT_EQ(obj->getAttrInt("fail"), 1);  // stored before the handler ran
}

TEST_F(HandlerTest, FailedFlushKeepsTheRestQueued) {
  setText(obj, "a", "1", false);
  setText(obj, "fail", "1", false);
  setText(obj, "b", "2", false);
  CTestItem::failing = true;
  {
    ErrorText e(obj->flushPendingAttrs());
    EXPECT_EQ(e.line(0), "Handler failed.");
  }
  EXPECT_EQ(trace(), (std::vector<std::string>{"b=2 @o", "fail=1 @o"}));
  // "a" did not run: it is still queued, and setting it again does not queue it twice.
  EXPECT_EQ(obj->pendingHandlers, obj->findAttr("a"));
  setText(obj, "a", "5", false);
  setText(obj, "c", "7", false);
  CTestItem::failing = false;
  trace().clear();
  ASSERT_EQ(obj->flushPendingAttrs(), nullptr);
  EXPECT_EQ(trace(), (std::vector<std::string>{"c=7 @o", "a=5 @o"}));
  // A later queued set of the failed attribute queues it again.
  setText(obj, "fail", "2", false);
  EXPECT_EQ(obj->pendingHandlers, obj->findAttr("fail"));
}

TEST_F(HandlerTest, ReadOnlyObjectsDoNotFlush) {
  setText(obj, "a", "1", false);
  obj->readOnly = 1;
  EXPECT_EQ(obj->flushPendingAttrs(), nullptr);
  EXPECT_TRUE(trace().empty());
  EXPECT_TRUE(obj->findAttr("a")->isQueued());
  obj->readOnly = 0;
}

TEST_F(HandlerTest, ReferenceExpansion) {
  // root: w=10, loop text; o (obj): own v; o.src: w=3, name "src"; o.t: the object set.
  setText(root, "w", "10");
  setText(root, "h", "{");
  root->attrs.findOrAdd("ref")->setText(CString("{w}"));  // a stored reference
  root->attrs.findOrAdd("brace")->setText(CString("{c"));
  setText(obj, "v", "own");
  setText(obj, "a", "x");
  CObject* src = add(obj, "content", "src");
  setText(src, "w", "3");
  CObject* t = add(obj, "content", "t");

  struct Case {
    const char* attr;
    const char* input;
    int type;
    const char* stored;
  };
  const Case cases[] = {
      {"x", "{w} px", CAttrValue::typeString, "10 px"},
      {"x", "{w}", CAttrValue::typeInt, "10"},
      {"x", "{@w?5}", CAttrValue::typeInt, "5"},
      {"x", "{@w}", CAttrValue::typeNone, ""},
      {"x", "{missing}", CAttrValue::typeNone, ""},
      {"x", "{missing} px", CAttrValue::typeString, " px"},
      {"x", "{missing?fb}", CAttrValue::typeString, "fb"},
      {"x", "{a}{brace}", CAttrValue::typeString, "{a}{c"},  // the last reference first
      {"x", "x{", CAttrValue::typeString, "x{"},
      {"x", "}{y", CAttrValue::typeString, "}{y"},
      {"x", "{v}-{v}", CAttrValue::typeString, "own-own"},
      {"x", "{ref}", CAttrValue::typeInt, "10"},  // a result with a reference in it
      {"x", "{h}w}", CAttrValue::typeInt, "10"},
      {"w", "{?7}", CAttrValue::typeInt, "10"},   // empty body: the attribute being set
      {"w", "{}", CAttrValue::typeInt, "10"},
      {"x", "{/o.src w}", CAttrValue::typeInt, "3"},
      {"x", "{/.^src w}", CAttrValue::typeInt, "3"},
      {"w", "{/o.src}", CAttrValue::typeInt, "3"},
      {"x", "{/o.src v}", CAttrValue::typeString, "own"},  // inherited from o
      {"x", "{@/o.src v?none}", CAttrValue::typeString, "none"},
      {"x", "{/o.nothing w?fb}", CAttrValue::typeString, "fb"},
      {"x", "true", CAttrValue::typeBool, "true"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.input);
    setText(t, k.attr, k.input);
    CAttrValue* v = t->findAttr(k.attr);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->type, k.type);
    EXPECT_EQ(str(v->toText()), k.stored);
  }
  // A value copied in with setAttr expands the same way and is typed anew; a value
  // without references keeps its type.
  CAttrValue ref;
  ref.setString(CString("{w}"));
  ASSERT_EQ(t->setAttr(CString("y"), ref, true), nullptr);
  EXPECT_EQ(t->findAttr("y")->type, CAttrValue::typeInt);
  CAttrValue plain;
  plain.setString(CString("42"));
  ASSERT_EQ(t->setAttr(CString("z"), plain, true), nullptr);
  EXPECT_EQ(t->findAttr("z")->type, CAttrValue::typeString);
}

TEST_F(HandlerTest, ExpansionThatNeverEndsIsAnError) {
  obj->attrs.findOrAdd("loop")->setText(CString("x{loop}"));
  CObject* t = add(obj, "content", "t");
  ErrorText e(t->setAttrString(CString("v"), CString("{loop}"), true));
  ASSERT_TRUE(e.failed());
  EXPECT_EQ(e.line(0), "References in the value of attribute 'v' do not end after 1024 expansions at o.t.");
  EXPECT_EQ(t->findAttr("v"), nullptr);  // nothing stored
  // The same through setAttr.
  CAttrValue v;
  v.setString(CString("{loop}"));
  ErrorText e2(t->setAttr(CString("v"), v, true));
  EXPECT_TRUE(e2.failed());
}

TEST_F(HandlerTest, LinkedAttributesFollowTheirSource) {
  CTestItem* src = item(root, "src");
  setText(src, "w", "3");
  trace().clear();
  setText(obj, "w", "{*src w}");
  EXPECT_EQ(obj->getAttrInt("w"), 3);
  EXPECT_EQ(halves(src, obj), 2);
  trace().clear();
  // The change is copied at once, running the watcher's handler immediately.
  ASSERT_EQ(src->setAttrInt(CString("w"), 4, true), nullptr);
  EXPECT_EQ(obj->getAttrInt("w"), 4);
  EXPECT_EQ(trace(), (std::vector<std::string>{"w=4 @src", "w=4 @o"}));
  // Other attributes of the source are not followed; a plain set keeps the link.
  setText(src, "c", "9");
  EXPECT_EQ(obj->findAttr("c"), nullptr);
  setText(obj, "w", "1");
  setText(src, "w", "5");
  EXPECT_EQ(obj->getAttrInt("w"), 5);

  // Into another name, by path; an attribute the source does not have yet is followed.
  CObject* deep = add(obj, "content", "deep");
  setText(deep, "mine", "{*/src later}");
  EXPECT_EQ(deep->findAttr("mine")->type, CAttrValue::typeNone);
  setText(src, "later", "L");
  EXPECT_EQ(str(deep->getAttrString("mine")), "L");

  // Forms that make no link.
  setText(obj, "b", "{*w}");
  setText(obj, "c", "{*nobody w}");
  EXPECT_EQ(obj->findAttr("b")->type, CAttrValue::typeNone);
  EXPECT_EQ(obj->watched.count, 1);

  // Releasing either end drops both halves.
  CObject::destroyTree(deep);
  EXPECT_FALSE(src->watchers.contains(reinterpret_cast<uintptr_t>(deep)));
  CObject::destroyTree(src);
  EXPECT_EQ(obj->watched.count, 0);
  setText(obj, "w", "6");  // no stale watcher is told
}

TEST_F(HandlerTest, LinkCyclesAndDeepChainsStopWithAnError) {
  CObject* x = add(root, "content", "x");
  CObject* y = add(root, "content", "y");
  setText(x, "w", "{*y w}");
  {
    // Closing the cycle: the new value of y goes to x and comes back.
    ErrorText e(y->setAttrString(CString("w"), CString("{*x w}"), true));
    ASSERT_TRUE(e.failed());
    EXPECT_EQ(e.line(0), "Attribute 'w' of y is linked to itself in a cycle.");
  }
  {
    ErrorText e(x->setAttrInt(CString("w"), 5, true));
    ASSERT_TRUE(e.failed());
    EXPECT_EQ(e.line(0), "Attribute 'w' of x is linked to itself in a cycle.");
  }
  EXPECT_EQ(y->getAttrInt("w"), 5);

  // A chain of links: each object follows the one before it.
  std::vector<CObject*> chain{add(root, "content", "n")};
  for (int i = 1; i <= CObject::maxLinkDepth + 1; ++i) {
    CObject* next = add(root, "content", "n");
    setText(next, "v", ("{*/" + str(chain.back()->getFullName()) + " v}").c_str());
    chain.push_back(next);
  }
  {
    ErrorText e(chain.front()->setAttrInt(CString("v"), 1, true));
    ASSERT_TRUE(e.failed());
    EXPECT_EQ(e.line(0), "Change of attribute 'v' of n#64 passes more than 64 links.");
  }
  EXPECT_EQ(chain[CObject::maxLinkDepth]->getAttrInt("v"), 1);
  // A shorter chain passes the change to its end.
  ASSERT_EQ(chain[10]->setAttrInt(CString("v"), 2, true), nullptr);
  EXPECT_EQ(chain.back()->getAttrInt("v"), 2);
  EXPECT_EQ(chain[9]->getAttrInt("v"), 1);
}

TEST_F(HandlerTest, SchemesAreCopiedAndFollowed) {
  CObject* scheme = add(root, "content", "colors");
  setText(scheme, "a", "red");
  setText(scheme, "size", "3");
  setText(scheme, "scheme", "base");
  CTestItem* whole = item(obj, "whole");
  CTestItem* some = item(obj, "some");

  trace().clear();
  ASSERT_EQ(whole->processSchemeAttribute(CString("colors"), true), nullptr);
  EXPECT_EQ(str(whole->getAttrString("a")), "red");
  EXPECT_EQ(whole->getAttrInt("size"), 3);
  EXPECT_EQ(str(whole->getFullName()), "o.whole");  // the scheme's name is not copied
  EXPECT_EQ(str(whole->getShortName()), "whole");
  EXPECT_EQ(trace(), (std::vector<std::string>{"a=red @o.whole"}));

  ASSERT_EQ(some->processSchemeAttribute(CString(" colors  a=b size=w scheme later  "), false), nullptr);
  EXPECT_EQ(str(some->getAttrString("b")), "red");
  EXPECT_EQ(some->getAttrInt("w"), 3);
  EXPECT_EQ(some->findAttr("a"), nullptr);
  EXPECT_EQ(some->findAttr("scheme"), nullptr);
  EXPECT_TRUE(some->findAttr("b")->isQueued());

  // Changes of the scheme follow, in every copy.
  setText(scheme, "a", "blue");
  setText(scheme, "later", "now");
  setText(scheme, "extra", "e");
  EXPECT_EQ(str(whole->getAttrString("a")), "blue");
  EXPECT_EQ(str(some->getAttrString("b")), "blue");
  EXPECT_EQ(str(some->getAttrString("later")), "now");
  EXPECT_EQ(str(whole->getAttrString("extra")), "e");
  EXPECT_EQ(some->findAttr("extra"), nullptr);
  EXPECT_EQ(str(whole->getFullName()), "o.whole");

  // Not found: nothing, no error.
  EXPECT_EQ(some->processSchemeAttribute(CString("nothing"), true), nullptr);
  EXPECT_EQ(some->processSchemeAttribute(CString("   "), true), nullptr);

  CObject::destroyTree(whole);
  EXPECT_FALSE(scheme->watchers.contains(reinterpret_cast<uintptr_t>(whole)));
  setText(scheme, "a", "green");
  EXPECT_EQ(str(some->getAttrString("b")), "green");
}

TEST_F(HandlerTest, SchemeErrors) {
  CObject* scheme = add(root, "content", "colors");
  {
    ErrorText e(obj->processSchemeAttribute(CString("o"), true));
    EXPECT_EQ(e.lines(),
              (std::vector<std::string>{"Circular scheme 'o' reference.", "Sources/Core/Objects/CObject.cpp( # ) // o"}));
  }
  scheme->readOnly = 1;
  {
    ErrorText e(obj->processSchemeAttribute(CString("colors"), true));
    EXPECT_EQ(e.lines(), (std::vector<std::string>{"Attaching to read-only scheme 'colors' is an error.",
                                                   "Sources/Core/Objects/CObject.cpp( # ) // o"}));
  }
  scheme->readOnly = 0;

  // A copy that fails leaves a whole link, which release undoes.
  setText(scheme, "fail", "1");
  setText(scheme, "a", "x");
  CTestItem* follower = item(root, "follower");
  CTestItem::failing = true;
  {
    ErrorText e(follower->processSchemeAttribute(CString("colors"), true));
    EXPECT_EQ(e.line(0), "Handler failed.");
  }
  EXPECT_EQ(halves(scheme, follower), 2);
  CObject::destroyTree(follower);
  EXPECT_EQ(scheme->watchers.count, 0);
  CTestItem::failing = false;
  setText(scheme, "a", "y");
}
