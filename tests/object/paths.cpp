// Paths: findObject, findChild, resolvePath, the textual tests and the checked
// lookups with their messages.
#include "ObjectTestSupport.h"

using namespace objtest;

namespace {

// root
//   a
//     b
//       c
//     bc
//     p, p#1, p#3
// shared root: is.shadow
class PathTest : public TreeTest {
 protected:
  CObject *a, *b, *c, *bc, *p, *p1, *p3;
  void SetUp() override {
    TreeTest::SetUp();
    a = add(root, "content", "a");
    b = add(a, "content", "b");
    c = add(b, "content", "c");
    bc = add(a, "content", "bc");
    p = add(a, "content", "p");
    p1 = add(a, "content", "p");
    p3 = add(a, "content", "p#3");
  }
  // Full name of a result, "<root>" for the tree's root, "<shared>" for the shared
  // root and "<none>" for no object.
  std::string name(CObject* o) {
    if (!o) return "<none>";
    if (o == root) return "<root>";
    if (o == shared) return "<shared>";
    return (o->root == shared ? "shared:" : "") + str(o->getFullName());
  }
};

struct PathCase {
  const char* path;
  const char* expected;
};

}  // namespace

TEST_F(PathTest, FindObjectFromAnObject) {
  const PathCase cases[] = {
      {"", "<none>"},
      {".", "a.b"},
      {"..", "a.b"},
      {".c", "a.b.c"},
      {".c.", "a.b.c"},
      {"^", "a"},
      {"^^", "<root>"},
      {"^^^", "<none>"},
      {"^^^.a", "<none>"},
      {"^.bc", "a.bc"},
      {"^bc", "a.bc"},
      {".xy^bc", "a.bc"},  // what is read before '^' is dropped
      {"^^a.b.c", "a.b.c"},
      {"/", "<root>"},
      {"/a.b", "a.b"},
      {"a.b.c", "a.b.c"},  // a full name resolves from the root
      {"a.x", "<none>"},
      {"a/b", "<none>"},  // '/' inside a path is part of a name here
      {"a.p", "a.p"},
      {"a.p#", "a.p#3"},
      {"a.p#1", "a.p#1"},
      {"a.p#0", "a.p"},
      {"a.p#2", "<none>"},
      {"a.p#x", "<none>"},
      {"shared::", "<shared>"},
      {"shared::is.shadow", "shared:is.shadow"},
      {"shared::is.none", "<none>"},
      {"shared:is", "<none>"},
  };
  for (const PathCase& pc : cases) {
    SCOPED_TRACE(pc.path);
    EXPECT_EQ(name(b->findObject(CString(pc.path))), pc.expected);
  }
  EXPECT_EQ(root->findObject(CString("^")), nullptr);
  EXPECT_EQ(c->findObject(CString("a.bc")), bc);

  CObject::sharedObject = nullptr;
  EXPECT_EQ(b->findObject(CString("shared::")), nullptr);
  EXPECT_EQ(b->findObject(CString("shared::is")), nullptr);
  CObject::sharedObject = shared;
}

TEST_F(PathTest, FindObjectWithWidePaths) {
  CString wide;
  wide.assignWide(L"^^a.p#");
  EXPECT_EQ(b->findObject(wide), p3);
  CString wideShared;
  wideShared.assignWide(L"shared::is");
  EXPECT_EQ(name(b->findObject(wideShared)), "shared:is");
}

TEST_F(PathTest, ResolvePathNamesObjectsThatDoNotExist) {
  const PathCase cases[] = {
      {"", ""},
      {".", "a.b"},
      {".c", "a.b.c"},
      {".zz", "a.b.zz"},
      {".zz.y", "a.b.zz.y"},
      {"^", "a"},
      {"^.bc.q", "a.bc.q"},
      {"^^", ""},
      {"^^^", ""},
      {"a.x.y", "a.x.y"},
      {"a.b.zz", "a.b.zz"},
      {"zz", "zz"},  // below a root: no leading '.'
      {"a.p#", "a.p#3"},
      {"a.b/a.bc", "a.bc"},  // '/' restarts at the root
      {"a.b/", ""},
      {"a.b.", "a.b"},
      {"shared::is.shadow", "is.shadow"},
      {"shared::is.none", "is.none"},
  };
  for (const PathCase& pc : cases) {
    SCOPED_TRACE(pc.path);
    EXPECT_EQ(str(b->resolvePath(CString(pc.path))), pc.expected);
  }
  CString out("stale");
  b->findObjectName(CString("^.p#1"), out);
  EXPECT_EQ(str(out), "a.p#1");
  b->findObjectName(CString("^.nothing"), out);
  EXPECT_EQ(str(out), "");
}

TEST_F(PathTest, DescendantTestsCompareNames) {
  struct Case {
    CObject* object;
    const char* name;
    bool descendant;
    bool selfOrDescendant;
  };
  const Case cases[] = {
      {c, "a.b", true, true},  {bc, "a.b", false, false}, {b, "a.b", false, true},
      {b, "", true, true},     {b, "a", true, true},      {b, "a.b.c", false, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(str(k.object->getFullName()) + " / " + k.name);
    EXPECT_EQ(k.object->isDescendantOf(CString(k.name)), k.descendant);
    EXPECT_EQ(k.object->isSelfOrDescendantOf(CString(k.name)), k.selfOrDescendant);
  }
}

TEST_F(PathTest, FindObjectByAttrMessages) {
  CError::destroy(b->setAttrString(CString("target"), CString("a.zz"), true));
  CError::destroy(b->setAttrString(CString("sibling"), CString("^.bc"), true));
  CObject* out = reinterpret_cast<CObject*>(&out);
  {
    ErrorText e(b->findObjectByAttr(out, "target", true));
    EXPECT_EQ(e.line(0), "Name attribute 'target' refers to a non-existent object 'a.zz' ('a.zz') at a.b.");
    EXPECT_EQ(e.line(1).find("Sources/Core/Objects/CObject.h( "), 0u);
    EXPECT_EQ(out, reinterpret_cast<CObject*>(&out));  // left unchanged
  }
  {
    ErrorText e(b->findObjectByAttr(out, "empty", true));
    EXPECT_EQ(e.line(0), "Object name attribute 'empty' cannot be empty at a.b.");
    EXPECT_EQ(out, nullptr);
  }
  out = b;
  EXPECT_EQ(b->findObjectByAttr(out, "empty", false), nullptr);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(b->findObjectByAttr(out, "sibling", true), nullptr);
  EXPECT_EQ(out, bc);
  {
    CTestItem* item = reinterpret_cast<CTestItem*>(&out);
    ErrorText e(b->findObjectByAttr(item, "sibling", true));
    EXPECT_EQ(e.line(0), "Name attribute 'sibling' refers to object '^.bc' ('a.bc') of incompatible type at a.b.");
    EXPECT_EQ(item, nullptr);
  }
}

TEST_F(PathTest, FindObjectCheckedMessages) {
  CObject* out = nullptr;
  EXPECT_EQ(b->findObjectChecked(out, CString("^.p#3")), nullptr);
  EXPECT_EQ(out, p3);
  {
    ErrorText e(b->findObjectChecked(out, CString("^.zz.q")));
    EXPECT_EQ(e.line(0), "Unable to find object '^.zz.q' ('a.zz.q') at a.b.");
    EXPECT_EQ(out, p3);
  }
  {
    CTestItem* item = nullptr;
    ErrorText e(b->findObjectChecked(item, CString("shared::is")));
    EXPECT_EQ(e.line(0), "Incompatible type of object 'shared::is' ('is') at a.b.");
    EXPECT_EQ(item, nullptr);
  }
  CTestItem* found = item(bc, "it");
  CTestItem* typed = nullptr;
  EXPECT_EQ(c->findObjectChecked(typed, CString("a.bc.it")), nullptr);
  EXPECT_EQ(typed, found);
}
