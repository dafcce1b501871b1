// The object tree: naming, instance numbers, the phases, destruction, templates and
// the class factory's objects.
#include "ObjectTestSupport.h"

using namespace objtest;

namespace {

struct NamingCase {
  std::vector<const char*> names;
  std::vector<const char*> shortNames;
};

}  // namespace

TEST_F(TreeTest, NumberedNames) {
  const NamingCase cases[] = {
      {{"p", "p", "p"}, {"p", "p#1", "p#2"}},
      {{"p#5", "p", "p"}, {"p#5", "p", "p#6"}},
      {{"p", "p#0"}, {"p", "p#1"}},
      {{"p#0"}, {"p"}},
      {{"p#-2", "p#-2"}, {"p#-2", "p#-1"}},
      {{"p#", "p#x", "p#0x10"}, {"p", "p#1", "p#16"}},
      {{"p#3", "q", "p#3"}, {"p#3", "q", "p#4"}},
  };
  int n = 0;
  for (const NamingCase& c : cases) {
    SCOPED_TRACE(n);
    CObject* parent = add(root, "content", ("parent" + std::to_string(n++)).c_str());
    for (size_t i = 0; i < c.names.size(); ++i) {
      CObject* child = add(parent, "content", c.names[i]);
      EXPECT_EQ(str(child->getShortName()), c.shortNames[i]);
      EXPECT_EQ(str(child->getFullName()), str(parent->getFullName()) + "." + c.shortNames[i]);
      EXPECT_EQ(parent->findChild(CString(c.shortNames[i])), child);
    }
  }
  // Under a root the full name is the short name; a root has none.
  CObject* top = add(root, "content", "top");
  EXPECT_EQ(str(top->getFullName()), "top");
  EXPECT_EQ(root->findAttr("full-name"), nullptr);
  EXPECT_TRUE(root->getFullName().isEmpty());
}

TEST_F(TreeTest, FreedIndexesAreNotRefilled) {
  CObject* p = add(root, "content", "p");
  CObject* p1 = add(root, "content", "p");
  add(root, "content", "p");
  root->removeChild(p1);
  EXPECT_EQ(str(add(root, "content", "p")->getShortName()), "p#3");
  EXPECT_EQ(root->findChild(CString("p#1")), nullptr);
  // The removed child keeps its parent and its attributes.
  EXPECT_EQ(p1->parent, root);
  EXPECT_EQ(str(p1->getFullName()), "p#1");
  CObject::destroyTree(p1);  // its parent no longer lists it
  EXPECT_EQ(root->children.count, 3);
  root->removeChild(p);
  EXPECT_EQ(str(root->findChild(CString("p"))->getShortName()), "p#2");  // the lowest index left
  CObject::destroyTree(p);
}

TEST_F(TreeTest, InstanceNumbersAndRootIds) {
  EXPECT_EQ(root->instanceNumber, 0);
  CObject* a = add(root, "content", "a");
  CObject* b = add(a, "content", "b");
  EXPECT_EQ(a->instanceNumber, 1);
  EXPECT_EQ(b->instanceNumber, 2);
  CObject::destroyTree(b);
  EXPECT_EQ(add(a, "content", "b")->instanceNumber, 3);  // never reused
  EXPECT_EQ(add(shared, "content", "x")->instanceNumber, -1);
  EXPECT_EQ(shared->instanceNumber, -1);
  EXPECT_EQ(a->root, root);
  EXPECT_EQ(a->rootContext, root->rootContext);

  CObject* other = new CObject();
  other->initAsRoot(new bvk::CObjectRootContext());
  EXPECT_GT(other->getRootId(), root->getRootId());
  EXPECT_EQ(other->instanceNumber, 0);
  EXPECT_EQ(bvk::CObjectRootContext::find(other->getRootId()), other->rootContext);
  const uint32_t id = other->getRootId();
  CObject::destroyTree(other);  // the root frees its context
  EXPECT_EQ(bvk::CObjectRootContext::find(id), nullptr);
}

TEST_F(TreeTest, PhaseOrderAndReleaseOrder) {
  CTestItem* p = item(root, "p");
  CTestItem* child = nullptr;
  ErrorText e(p->createChild(child, CString("test:item"), CString("k"), false, nullptr, nullptr));
  ASSERT_FALSE(e.failed()) << e.line(0);
  EXPECT_EQ(child->initState, 3);
  EXPECT_EQ(child->readOnly, 0);
  item(p, "a");
  item(p, "b");
  item(p, "c");
  item(p->children[1], "x");  // below a
  EXPECT_EQ(trace(), (std::vector<std::string>{"init p.k", "postInit p.k", "initChilds p.k"}));
  trace().clear();
  CObject::destroyTree(p);
  const std::vector<std::string> expected = {
      "release p",     "release p.c", "detach p.c",  "delete p.c", "release p.b", "detach p.b",
      "delete p.b",    "release p.a", "release p.a.x", "detach p.a.x", "delete p.a.x", "detach p.a",
      "delete p.a",    "release p.k", "detach p.k",  "delete p.k", "detach p",    "delete p"};
  EXPECT_EQ(trace(), expected);
  EXPECT_EQ(root->children.count, 0);
  EXPECT_EQ(root->findChild(CString("p")), nullptr);
}

TEST_F(TreeTest, ReadOnlyWithoutSharedObject) {
  CObject* a = add(root, "content", "a");
  CObject::sharedObject = nullptr;
  CError::destroy(a->initChilds());
  CObject::sharedObject = shared;
  EXPECT_EQ(a->readOnly, 1);
  CObject* out = reinterpret_cast<CObject*>(&out);
  ErrorText e(a->addChild(out, CString("content"), CString("x"), false));
  EXPECT_EQ(e.lines(), (std::vector<std::string>{"Error adding child to read-only object.",
                                                 "Sources/Core/Objects/CObject.cpp( # ) // a"}));
  EXPECT_EQ(out, reinterpret_cast<CObject*>(&out));
  EXPECT_EQ(a->children.count, 0);
  // Attribute writes change nothing and report nothing.
  EXPECT_EQ(a->setAttrString(CString("v"), CString("1"), true), nullptr);
  EXPECT_EQ(a->setAttrInt(CString("v"), 1, true), nullptr);
  EXPECT_EQ(a->findAttr("v"), nullptr);
}

TEST_F(TreeTest, UnregisteredTagsMakePlainObjectsAndLog) {
  CCaptureConsole console;
  bvk::logConsole.store(&console);
  CObject* a = add(root, "ui:no-such-class", "a");
  CObject* b = add(a, "Test:Item", "b");  // names match byte for byte
  add(a, "template", "t");
  add(a, "content", "c");
  bvk::logConsole.store(nullptr);
  EXPECT_EQ(typeid(*a), typeid(CObject));
  EXPECT_EQ(typeid(*b), typeid(CObject));
  EXPECT_EQ(str(b->tag), "Test:Item");
  EXPECT_EQ(b->classEventHandlers, &CObject::defaultClassInfo.eventHandlers);
  EXPECT_EQ(console.lines, (std::vector<std::string>{"Creating CObject 'a' (tag 'ui:no-such-class')",
                                                     "Creating CObject 'b' (tag 'Test:Item') // a"}));
}

TEST_F(TreeTest, RegisteredClassesAndTemplates) {
  CObject* a = add(root, "content", "a");
  CObject* obj = add(a, "test:item", "i");
  ASSERT_NE(dynamic_cast<CTestItem*>(obj), nullptr);
  EXPECT_EQ(str(obj->tag), "test:item");
  EXPECT_NE(obj->classAttrHandlers->get(CString("a")), nullptr);
  EXPECT_EQ(obj->templateObject, nullptr);

  defineTemplate(root, "ui:button", "test:item");       // registered root tag
  defineTemplate(a, "local", "ui:unknown-root");         // unregistered root tag
  CTestTemplate* sharedT = defineTemplate(shared, "ui:shared-only", "test:other");
  EXPECT_EQ(root->children.count, 2);
  EXPECT_EQ(root->findChild(CString("ui:button"))->initState, 4);

  CObject* b = add(a, "content", "b");
  CObject* t1 = nullptr;
  ErrorText e1(b->addChild(t1, CString("ui:button"), CString("t"), true));  // found at the root
  ASSERT_NE(dynamic_cast<CTestItem*>(t1), nullptr);
  EXPECT_EQ(str(t1->tag), "test:item");
  EXPECT_EQ(t1->templateObject, root->findChild(CString("ui:button")));
  CObject* t2 = nullptr;
  ErrorText e2(b->addChild(t2, CString("local"), CString("t"), true));  // found at the parent
  EXPECT_EQ(typeid(*t2), typeid(CObject));
  EXPECT_EQ(str(t2->tag), "local");
  CObject* t3 = nullptr;
  ErrorText e3(b->addChild(t3, CString("ui:shared-only"), CString("t"), true));  // shared root
  EXPECT_NE(dynamic_cast<CTestOther*>(t3), nullptr);
  EXPECT_EQ(t3->templateObject->runTimeTemplate, sharedT);
  CObject* t4 = nullptr;
  ErrorText e4(b->addChild(t4, CString("ui:button"), CString("t"), false));  // no template search
  EXPECT_EQ(t4->templateObject, nullptr);
  EXPECT_EQ(str(t4->tag), "ui:button");
  EXPECT_TRUE(b->templateExists(CString("local")));
  EXPECT_FALSE(root->templateExists(CString("local")));

  // Removing a definition object drops its template entry.
  CObject::destroyTree(a->findChild(CString("local")));
  EXPECT_FALSE(b->templateExists(CString("local")));
}

TEST_F(TreeTest, CreateChildFromTemplate) {
  CTestTemplate* t = defineTemplate(root, "ui:panel", "test:item");
  t->rootAttrs.findOrAdd("a")->setText(CString("from-template"));
  t->rootAttrs.findOrAdd("b")->setText(CString("from-template"));
  t->kids = {{"test:item", "k"}, {"content", "m"}};
  CAttrMap initial;
  initial.findOrAdd("b")->setText(CString("initial"));
  CAttrMap first;
  first.findOrAdd("a")->setText(CString("first"));
  first.findOrAdd("c")->setText(CString("first"));

  CObject* host = add(root, "content", "host");
  CTestItem* panel = nullptr;
  ErrorText e(host->createChild(panel, CString("ui:panel"), CString("panel"), true, &initial, &first));
  ASSERT_FALSE(e.failed()) << e.line(0);
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->initState, 3);
  EXPECT_EQ(panel->initialAttrs, &initial);
  // The attribute map first, then the template root's attributes, then the initial map.
  EXPECT_EQ(str(panel->getAttrString("a")), "from-template");
  EXPECT_EQ(str(panel->getAttrString("b")), "initial");
  EXPECT_EQ(str(panel->getAttrString("c")), "first");
  EXPECT_EQ(str(panel->findChild(CString("k"))->getFullName()), "host.panel.k");
  EXPECT_NE(panel->findChild(CString("m")), nullptr);
  // Handlers wait for postInit and run once each, last queued first; the template's
  // children are built after them.
  const std::vector<std::string> expected = {
      "init host.panel",    "pass1 host.panel",       "postInit host.panel", "b=initial @host.panel",
      "c=first @host.panel", "a=from-template @host.panel", "pass2 host.panel",    "init host.panel.k",
      "postInit host.panel.k", "initChilds host.panel.k", "initChilds host.panel"};
  EXPECT_EQ(trace(), expected);
}

TEST_F(TreeTest, CreateChildErrors) {
  CObject* host = add(root, "content", "host");
  CTestItem* out = reinterpret_cast<CTestItem*>(&out);
  {
    ErrorText e(host->createChild(out, CString("ui:nothing"), CString("x"), true, nullptr, nullptr));
    EXPECT_EQ(e.line(0), "Run-time template 'ui:nothing' does not exist.");
    EXPECT_EQ(e.line(1).find("Sources/Core/Objects/CObject.h( "), 0u);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(host->children.count, 0);
  }
  {
    // Without the flag the name makes a plain object, which is not a CTestItem.
    ErrorText e(host->createChild(out, CString("ui:nothing"), CString("x"), false, nullptr, nullptr));
    EXPECT_EQ(e.line(0), "Object of invalid class created (child tag 'ui:nothing', child name 'x').");
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(host->children.count, 0);
    EXPECT_EQ(host->findChild(CString("x")), nullptr);
  }
  {
    CObject* plain = nullptr;
    ErrorText e(host->createChild(plain, CString("ui:nothing"), CString("x"), false, nullptr, nullptr));
    EXPECT_FALSE(e.failed());
    EXPECT_EQ(plain->initState, 3);
  }
  {
    // A phase that fails leaves the child in the tree, initialised as far as it got.
    CTestItem::failing = true;
    CAttrMap m;
    m.findOrAdd("fail")->setText(CString("1"));
    ErrorText e(host->createChild(out, CString("test:item"), CString("f"), false, nullptr, &m));
    EXPECT_EQ(e.line(0), "Handler failed.");
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->initState, 1);
    EXPECT_EQ(out->parent, host);
  }
}

TEST_F(TreeTest, AddChildReportsACreateFunctionThatReturnsNothing) {
  CObject* host = add(root, "content", "host");
  CObject* out = nullptr;
  ErrorText e(host->addChild(out, CString("test:null"), CString("n"), false));
  ASSERT_TRUE(e.failed());
  EXPECT_EQ(e.line(0), "Unable to create object 'n' (tag 'test:null').");
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(host->children.count, 0);
  EXPECT_EQ(host->childrenByName.count, 0);
}

TEST_F(TreeTest, ChildStaysLinkedWhenOnChildAddedFails) {
  CTestItem* host = item(root, "host");
  CTestItem::failChildAdded = true;
  CObject* out = nullptr;
  ErrorText e(host->addChild(out, CString("content"), CString("x"), false));
  EXPECT_EQ(e.line(0), "Child refused.");
  EXPECT_NE(e.line(e.count() - 1).find(" // host"), std::string::npos);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(host->findChild(CString("x")), out);
  EXPECT_EQ(host->children.count, 1);
}

TEST_F(TreeTest, ReleaseChildThroughTheClassEvent) {
  CObject* a = add(root, "content", "a");
  add(a, "content", "gone");
  bvk::CObjectClassInfo info;
  CObject::regAttrs(info);
  const bvk::CEventHandlerDesc* d = info.eventHandlers.get(CString("release-child-bridged"));
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->takesParams, 1);
  EXPECT_EQ(d->handler, nullptr);
  CAttrMap params;
  params.findOrAdd("sender")->setText(CString("a.gone"));
  EXPECT_EQ(d->paramHandler(a, params), nullptr);
  EXPECT_EQ(a->children.count, 0);
}
