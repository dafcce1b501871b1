// Compiled descriptions: loading from the resource table and from files, templates,
// the initialisation phases, and refusal of damaged input.
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Core/Objects/CObjectLoad.h"
#include "Core/Streams/CMemoryReader.h"
#include "ObjectTestSupport.h"
#include "support/TestFolder.h"

namespace bvk {
extern const CResourceTableEntry descriptionTestResources[];
}

using namespace objtest;
using bvk::CResourceReader;
using bvk::CResourceTableEntry;

namespace {

std::vector<uint8_t> readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Objects, tags, states, attributes and template maps, one line per object.
void dumpTree(CObject* o, int depth, std::string& out) {
  out.append(static_cast<size_t>(2 * depth), ' ');
  out += "[" + str(o->tag) + "] state " + std::to_string(o->initState);
  for (auto* n = o->attrs.first(); n; n = o->attrs.next(n)) out += " " + str(n->key) + "=" + str(n->value.toText());
  if (o->runTimeTemplate) out += " template<" + str(o->runTimeTemplate->tag) + ">";
  for (auto* n = o->templates.first(); n; n = o->templates.next(n))
    out += " lists(" + str(n->key) + "->" + str(n->value->getFullName()) + ")";
  out += "\n";
  for (int32_t i = 0; i < o->children.count; ++i) dumpTree(o->children[i], depth + 1, out);
}

std::string dump(CObject* o) {
  std::string s;
  dumpTree(o, 0, s);
  return s;
}

class DescriptionTest : public TreeTest {
 protected:
  static void SetUpTestSuite() { CResourceReader::registerTable(bvk::descriptionTestResources); }

  std::vector<CObject*> extraRoots;
  void TearDown() override {
    for (CObject* r : extraRoots) CObject::destroyTree(r);
    TreeTest::TearDown();
  }
  CObject* newRoot() {
    CObject* r = new CObject();
    r->initAsRoot(new bvk::CObjectRootContext());
    extraRoots.push_back(r);
    return r;
  }
  static std::string fixtureFile(const char* name) { return std::string(TARNO_DESC_DIR) + "/" + name; }

  // Loads bytes as a registered resource (in place) into a new root.
  [[nodiscard]] CError* loadFromMemory(const std::vector<uint8_t>& content, CObject*& root) {
    blob.assign(4, 0);
    const uint32_t n = static_cast<uint32_t>(content.size());
    for (int i = 0; i < 4; ++i) blob[i] = static_cast<uint8_t>(n >> (8 * i));
    blob.insert(blob.end(), content.begin(), content.end());
    // Exactly sized, so that a read past the end is caught.
    blob.shrink_to_fit();
    table[0] = {blob.data(), "mem.xml"};
    table[1] = {nullptr, nullptr};
    CResourceReader::registerTable(table);
    root = newRoot();
    return root->loadXMLData(CString("mem.xml"), true);
  }
  // Loads bytes from a temporary file into a new root.
  [[nodiscard]] CError* loadFromFile(const std::vector<uint8_t>& content, CObject*& root) {
    std::string path = tarnotest::tempRoot() + "/tarno-desc-XXXXXX";
    const int fd = mkstemp(&path[0]);
    EXPECT_GE(fd, 0);
    if (!content.empty()) {
      EXPECT_EQ(write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
    }
    close(fd);
    root = newRoot();
    CError* err = root->loadXMLData(CString(path.c_str()), true);
    unlink(path.c_str());
    return err;
  }

  std::vector<uint8_t> blob;
  CResourceTableEntry table[2];
};

// A compiled description built by hand: the pool, then the node stream after the root
// tag index.
std::vector<uint8_t> handMade(const std::vector<std::string>& strings, const std::vector<uint8_t>& nodes) {
  std::vector<uint8_t> out;
  auto u32 = [&out](uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  std::vector<uint8_t> texts;
  std::vector<uint32_t> offsets;
  for (const std::string& s : strings) {
    offsets.push_back(static_cast<uint32_t>(4 * strings.size() + texts.size()));
    texts.insert(texts.end(), s.begin(), s.end());
    texts.push_back(0);
  }
  u32(static_cast<uint32_t>(strings.size()));
  u32(static_cast<uint32_t>(4 * strings.size() + texts.size()));
  for (uint32_t o : offsets) u32(o);
  out.insert(out.end(), texts.begin(), texts.end());
  u32(0);
  out.insert(out.end(), nodes.begin(), nodes.end());
  return out;
}

}  // namespace

TEST_F(DescriptionTest, ResourceAndFileGiveTheSameTree) {
  ErrorText fromResource(root->loadXMLData(CString("Tree.xml"), true));
  ASSERT_FALSE(fromResource.failed()) << str(CError::toString(fromResource.err));
  CObject* fileRoot = newRoot();
  ErrorText fromFile(fileRoot->loadXMLData(CString(fixtureFile("Tree.xml").c_str()), true));
  ASSERT_FALSE(fromFile.failed()) << str(CError::toString(fromFile.err));

  const std::string expected =
      "[] state 4 b=root-b title=fixture lists(ui:thing->ui:thing) lists(x->x) lists(x#1->x#1)\n"
      "  [test:item] state 4 a=1 full-name=alpha text=line\ntwo w=0\n"
      "    [test:item] state 4 a=x full-name=alpha.kid\n"
      "    [core:object] state 4 full-name=alpha.plain v=true\n"
      "  [test:item] state 4 a=first full-name=twin\n"
      "  [test:item] state 4 a=second full-name=twin#1\n"
      "  [template] state 4 full-name=ui:thing template<test:item>\n"
      "  [template] state 4 full-name=x template<core:object>\n"
      "  [template] state 4 full-name=x#1 template<test:item>\n";
  EXPECT_EQ(dump(root), expected);
  EXPECT_EQ(dump(fileRoot), expected);

  // "0" is typed by inference; "false" and "" were left out.
  CObject* alpha = root->findObject(CString("alpha"));
  ASSERT_NE(alpha, nullptr);
  EXPECT_EQ(alpha->findAttr("w")->type, bvk::CAttrValue::typeInt);
  EXPECT_EQ(alpha->findAttr("b"), nullptr);
  EXPECT_EQ(alpha->findAttr("c"), nullptr);

  // In place from the resource table, copied from a file.
  auto* inPlace = dynamic_cast<bvk::CObjectDescTemplate*>(root->findObject(CString("ui:thing"))->runTimeTemplate);
  auto* copied = dynamic_cast<bvk::CObjectDescTemplate*>(fileRoot->findObject(CString("ui:thing"))->runTimeTemplate);
  ASSERT_NE(inPlace, nullptr);
  ASSERT_NE(copied, nullptr);
  EXPECT_EQ(inPlace->external, 1);
  EXPECT_EQ(copied->external, 0);
  EXPECT_EQ(copied->data, copied->bytes.data);
}

TEST_F(DescriptionTest, TemplatesAreBuiltOnDemand) {
  for (int fromFile = 0; fromFile < 2; ++fromFile) {
    CObject* r = newRoot();
    const std::string name = fromFile ? fixtureFile("Tree.xml") : std::string("Tree.xml");
    ErrorText load(r->loadXMLData(CString(name.c_str()), true));
    ASSERT_FALSE(load.failed()) << str(CError::toString(load.err));
    // Nothing of the template's content exists before an instance is asked for.
    EXPECT_EQ(r->findObject(CString("ui:thing.inner")), nullptr);
    trace().clear();
    for (const char* instName : {"made", "again"}) {
      CObject* inst = nullptr;
      ErrorText made(r->createChild(inst, CString("ui:thing"), CString(instName), true, nullptr, nullptr));
      ASSERT_FALSE(made.failed()) << str(CError::toString(made.err));
      ASSERT_NE(dynamic_cast<CTestItem*>(inst), nullptr);
      EXPECT_EQ(inst->tag, "test:item");
      EXPECT_EQ(str(inst->getAttrString("a")), "from-template");
      EXPECT_EQ(str(inst->getAttrString("extra")), "e");
      CObject* leaf = inst->findObject(CString(".inner.leaf"));
      ASSERT_NE(leaf, nullptr) << fromFile;
      EXPECT_EQ(leaf->initState, 4);
      EXPECT_EQ(str(inst->findObject(CString(".inner"))->getAttrString("a")), "deep");
      // A template inside template content is listed where it ends up.
      EXPECT_NE(inst->templates.get(CString("nested")), nullptr);
    }
    // The second twin template named "x" is reachable as "x#1".
    CObject* second = nullptr;
    ErrorText made(r->createChild(second, CString("x#1"), CString("y"), true, nullptr, nullptr));
    ASSERT_FALSE(made.failed());
    EXPECT_EQ(str(second->getAttrString("a")), "second-x");
  }
}

TEST_F(DescriptionTest, PhasesRunInOrderOnlyWhenAsked) {
  trace().clear();
  ErrorText load(root->loadXMLData(CString("Tree.xml"), true));
  ASSERT_FALSE(load.failed());
  auto at = [](const std::string& what) {
    auto& t = trace();
    for (size_t i = 0; i < t.size(); ++i)
      if (t[i] == what) return static_cast<int>(i);
    return -1;
  };
  ASSERT_GE(at("init alpha"), 0);
  EXPECT_LT(at("init alpha"), at("postInit alpha"));
  EXPECT_LT(at("postInit alpha"), at("a=1 @alpha"));  // queued handlers run in postInit
  EXPECT_LT(at("a=1 @alpha"), at("init alpha.kid"));
  EXPECT_LT(at("initChilds alpha.kid"), at("initChilds alpha"));
  EXPECT_LT(at("initChilds alpha"), at("init twin"));
  EXPECT_EQ(root->initState, 4);

  // Without the phases flag the target itself is left as it was; its children are
  // built completely.
  CObject* plain = newRoot();
  ErrorText again(plain->loadXMLData(CString("Tree.xml"), false));
  ASSERT_FALSE(again.failed());
  EXPECT_EQ(plain->initState, 0);
  EXPECT_EQ(plain->findObject(CString("alpha"))->initState, 4);
}

TEST_F(DescriptionTest, AnErrorStopsTheLoadAndKeepsWhatWasBuilt) {
  CTestItem::failing = true;
  ErrorText load(root->loadXMLData(CString("FailThird.xml"), true));
  ASSERT_TRUE(load.failed());
  EXPECT_EQ(load.line(0), "Handler failed.");
  bool notedThree = false;
  for (int i = 1; i < load.count(); ++i)
    if (load.line(i).find("Sources/Core/Objects/CObjectLoad.cpp( ") == 0 && load.line(i).find(" // three") != std::string::npos)
      notedThree = true;
  EXPECT_TRUE(notedThree) << str(CError::toString(load.err));
  EXPECT_EQ(root->children.count, 2);
  EXPECT_NE(root->findObject(CString("one")), nullptr);
  EXPECT_NE(root->findObject(CString("two")), nullptr);
  EXPECT_EQ(root->findObject(CString("three")), nullptr);
  EXPECT_EQ(root->findObject(CString("four")), nullptr);

  ErrorText missing(newRoot()->loadXMLData(CString("NoSuchDescription.xml"), true));
  EXPECT_TRUE(missing.failed());
}

TEST_F(DescriptionTest, EveryTruncatedPrefixIsRefused) {
  for (const char* fixture : {"Tree.xml", "FailThird.xml"}) {
    const std::vector<uint8_t> whole = readFile(fixtureFile(fixture));
    ASSERT_GT(whole.size(), 100u);
    CObject* r = nullptr;
    {
      ErrorText ok(loadFromMemory(whole, r));
      ASSERT_FALSE(ok.failed()) << str(CError::toString(ok.err));
    }
    for (size_t n = 0; n < whole.size(); ++n) {
      const std::vector<uint8_t> prefix(whole.begin(), whole.begin() + static_cast<long>(n));
      ErrorText inPlace(loadFromMemory(prefix, r));
      EXPECT_TRUE(inPlace.failed()) << fixture << " in place, " << n << " bytes";
      ErrorText viaFile(loadFromFile(prefix, r));
      EXPECT_TRUE(viaFile.failed()) << fixture << " from a file, " << n << " bytes";
    }
  }
}

TEST_F(DescriptionTest, DamagedBytesAreReadWithinBounds) {
  // Every byte overwritten in turn: whatever the outcome, nothing is read outside the
  // data (the sanitizers watch), and templates made from it can be instantiated.
  const std::vector<uint8_t> whole = readFile(fixtureFile("Tree.xml"));
  int refused = 0;
  for (size_t i = 0; i < whole.size(); ++i) {
    for (uint8_t v : {uint8_t(0xFF), uint8_t(0x7F), uint8_t(0x01)}) {
      std::vector<uint8_t> damaged = whole;
      damaged[i] = v;
      CObject* r = nullptr;
      ErrorText load(loadFromMemory(damaged, r));
      if (load.failed()) {
        ++refused;
        continue;
      }
      for (auto* n = r->templates.first(); n; n = r->templates.next(n)) {
        CObject* inst = nullptr;
        CError::destroy(r->createChild(inst, n->key, CString("probe"), true, nullptr, nullptr));
      }
    }
  }
  EXPECT_GT(refused, 0);
}

TEST_F(DescriptionTest, HandMadeDamageIsNamed) {
  // The whole error: the message, the place that found the damage (noted with the full
  // name of the object being built, none for the root), the places that passed it on.
  const std::string at = "Sources/Core/Objects/CObjectLoad.cpp( # )";
  struct Case {
    std::string message;
    std::vector<uint8_t> bytes;
    std::vector<std::string> notes;  // of the object levels, innermost first
  };
  // Pool: "", "t", "template".
  const std::vector<std::string> pool = {"", "t", "template"};
  std::vector<Case> cases = {
      {"attribute index outside the string pool at offset 11", handMade(pool, {0, 1, 0, 1, 0, 9, 0, 0, 0}), {""}},
      {"child index outside the string pool at offset 13",
       handMade(pool, {0, 0, 0, 1, 0, 7, 0, 1, 0, 0, 0, 0, 0, 0}),
       {""}},
      {"template root is not an object node at offset 20",
       handMade(pool, {0, 0, 0, 1, 0, 2, 0, 1, 0, 1, 1, 0, 5, 0, 0, 0, 1, 0, 0, 0, 1}),
       {"t", ""}},
      {"truncated template content at offset 20",
       handMade(pool, {0, 0, 0, 1, 0, 2, 0, 1, 0, 1, 1, 0, 50, 0, 0, 0, 1, 0}),
       {"t", ""}},
  };
  // Nesting deeper than any description: each level one unnamed child. The objects
  // built so far are named "t", "t.t" and so on; the error comes from level 257.
  std::vector<uint8_t> deep;
  for (int i = 0; i < 400; ++i) deep.insert(deep.end(), {0, 0, 0, 1, 0, 1, 0, 1, 0});
  deep.insert(deep.end(), {0, 0, 0, 0, 0});
  std::vector<std::string> levels;
  for (int depth = 257; depth >= 1; --depth) {
    std::string name = "t";
    for (int i = 1; i < depth; ++i) name += ".t";
    levels.push_back(name);
  }
  levels.push_back("");
  cases.push_back({"nesting too deep at offset 2317", handMade(pool, deep), levels});

  for (const Case& c : cases) {
    CObject* r = nullptr;
    ErrorText load(loadFromMemory(c.bytes, r));
    std::vector<std::string> expected = {"Damaged description: " + c.message + "."};
    for (const std::string& n : c.notes) expected.push_back(n.empty() ? at : at + " // " + n);
    expected.push_back(at);  // loadXMLData
    EXPECT_EQ(load.lines(), expected) << c.message;
  }

  // A compiled-in description too short for the string pool's header.
  {
    CObject* r = nullptr;
    ErrorText load(loadFromMemory({1, 0, 0}, r));
    EXPECT_EQ(load.lines(),
              (std::vector<std::string>{"Damaged description string pool: truncated header or block.", at}));
  }

  // Damaged string pools.
  std::vector<uint8_t> badOffset = handMade(pool, {0, 0, 0, 0, 0});
  badOffset[8] = 0xF0;  // offset of string 0 beyond the block
  std::vector<uint8_t> unterminated = handMade({"abc"}, {0, 0, 0, 0, 0});
  unterminated[15] = 'x';  // the terminator of the last string
  for (const auto& bytes : {badOffset, unterminated}) {
    CObject* r = nullptr;
    ErrorText inPlace(loadFromMemory(bytes, r));
    ASSERT_TRUE(inPlace.failed());
    EXPECT_EQ(inPlace.line(0).find("Damaged description string pool"), 0u) << inPlace.line(0);
    ErrorText viaFile(loadFromFile(bytes, r));
    ASSERT_TRUE(viaFile.failed());
    EXPECT_EQ(viaFile.line(0).find("Damaged description string pool"), 0u) << viaFile.line(0);
  }
}
