// Parameter filters (the three bypass filters' truth tables, attaching and detaching,
// undo and batches, definition and initialisation errors) and the allocation and
// remapping definitions.
#include <string>
#include <vector>

#include "Audio/Graph/CAudioParamAllocDef.h"
#include "Audio/Params/CAudioParamChangeList.h"
#include "Audio/Params/CAudioParamFilter.h"
#include "Core/Text/CStringHelpers.h"
#include "RuntimeSupport.h"

using bvk::CAudioParamFilter;
using bvk::CAudioParamFilterDef;
using bvk::CStringArray;
using namespace paramtest;

namespace {

class ParamFilter : public ::testing::Test {
 protected:
  RuntimeTree tree;
  Instance one{tree, "p1"};
  CAudioParamCollector& c = *one.collector;

  // The filter of a definition under "audio.modMain", its names resolved against the
  // node path "plugin.modMain", initialised and attached (nullptr on an error).
  CAudioParamFilter* attach(const char* defName, std::string* error = nullptr) {
    auto* def = tree.find<CAudioParamFilterDef>((std::string("audio.modMain.") + defName).c_str());
    EXPECT_NE(def, nullptr) << defName;
    CStringArray src, dst;
    resolve(def->srcNames, src);
    resolve(def->dstNames, dst);
    CAudioParamFilter* f = def->createFilter();
    Err err(f->init(def, &c, src, dst));
    if (err.failed()) {
      if (error) *error = err.first();
      delete f;
      return nullptr;
    }
    f->bindProcess();
    return f;
  }
  static void resolve(const CStringArray& names, CStringArray& out) {
    for (int32_t i = 0; i < names.count; ++i) {
      CString path;
      bvk::resolveRelativeName(path, nullptr, *names[i], CString("plugin.modMain"));
      out.addCopy(path);
    }
  }
  static double first(CAudioParam* p, int32_t group = 0) { return p->values.readValue(group, 0, 0); }
};

}  // namespace

TEST_F(ParamFilter, GroupSoloBypassesUnlessAGroupIsSoloed) {
  CAudioParam* solo = one.param("solo");
  CAudioParam* bypass = one.param("bypass-solo");
  CAudioParamFilter* f = attach("filter-solo");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(first(bypass), 1.0);
  EXPECT_EQ(bypass->audioValues.readValue(0, 0, 0), 1.0) << "attaching writes the audio side at once";
  EXPECT_EQ(solo->sectionMutex.load(), &c.filterMutex) << "the filter's parameters share one section lock";
  EXPECT_EQ(bypass->sectionMutex.load(), &c.filterMutex);
  struct Case {
    const char* what;
    std::vector<double> groups;
    double bypass;
  };
  const std::vector<Case> cases = {
      {"none soloed", {0, 0, 0, 0}, 1.0},
      {"group 2", {0, 0, 1, 0}, 0.0},
      {"half counts as on", {0, 0.5, 0, 0}, 0.0},
      {"just below half", {0, 0, 0, 0.49}, 1.0},
  };
  for (const Case& k : cases) {
    for (size_t g = 0; g < k.groups.size(); ++g) solo->setValue(static_cast<uint32_t>(g), nullptr, nullptr, k.groups[g]);
    EXPECT_EQ(first(bypass), k.bypass) << k.what;
  }
  // An empty group is not soloed, whatever the base row says.
  solo->applyChange(Rec(all, 0, {1}, true).c, nullptr, none);
  EXPECT_EQ(first(bypass), 0.0);
  solo->applyChange(Rec(0, 0, {}, true).c, nullptr, none);
  EXPECT_EQ(first(bypass), 1.0);

  // Detached, the filter no longer follows.
  delete f;
  EXPECT_EQ(solo->filters.count, 0);
  solo->setValue(0, nullptr, nullptr, 1.0);
  EXPECT_EQ(first(bypass), 1.0);
}

TEST_F(ParamFilter, MidSideBypassesUnlessChannelsArePaired) {
  CAudioParam* pairs = one.param("ms-pairs");
  CAudioParam* bypass = one.param("bypass-ms");
  CAudioParamFilter* f = attach("filter-ms");
  ASSERT_NE(f, nullptr);
  struct Case {
    std::vector<double> numbers;
    double bypass;
  };
  const std::vector<Case> cases = {{{1, 1, 0, 0}, 0.0}, {{1, 2, 0, 0}, 1.0}, {{0, 0}, 1.0},    {{2, 0, 2}, 0.0},
                                   {{-1, -1}, 1.0},      {{1.4, 0.6}, 0.0},   {{3, 1, 2, 4}, 1.0}, {{}, 1.0}};
  for (const Case& k : cases) {
    pairs->applyChange(Rec(0, 0, k.numbers, true).c, nullptr, none);
    EXPECT_EQ(first(bypass), k.bypass) << ::testing::PrintToString(k.numbers);
  }
  // The destination's group is the change's.
  pairs->applyChange(Rec(1, 0, {5, 5}, true).c, nullptr, none);
  EXPECT_EQ(first(bypass, 1), 0.0);
  EXPECT_EQ(first(bypass, 0), 1.0);
  delete f;
}

TEST_F(ParamFilter, OversamplingBypassTable) {
  CAudioParam* a = one.param("oversampling");
  CAudioParam* b = one.param("os-mode");
  CAudioParam* bypass = one.param("bypass-os");
  CAudioParamFilter* f = attach("filter-os");  // "oversampling,,os-mode": two sources
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(f->sources.count, 2);
  EXPECT_EQ(first(bypass), 1.0) << "defaults a = 1, b = 0";
  struct Case {
    double a, b, bypass;
  };
  const std::vector<Case> cases = {{0, 0, 1}, {0, 2, 0},  {0, -1, 0}, {1, 0, 1},     {1, 3, 1},
                                   {1, -1, 0}, {2, 0, 0}, {2, -1, 0}, {0.4, 0.4, 1}, {1.5, 0, 0}};
  for (const Case& k : cases) {
    a->setValue(0, nullptr, nullptr, k.a);
    b->setValue(0, nullptr, nullptr, k.b);
    EXPECT_EQ(first(bypass), k.bypass) << k.a << ", " << k.b;
  }
  // Changes of groups 1 and above write nothing.
  ChangeListener seen(&c, bypass);
  a->setValue(3, nullptr, nullptr, 0.0);
  b->setValue(1, nullptr, nullptr, 5.0);
  EXPECT_TRUE(seen.seen.empty());
  delete f;
}

TEST_F(ParamFilter, DestinationsTravelWithTheSourceButAreNotRecordedForUndo) {
  CAudioParam* solo = one.param("solo");
  one.param("bypass-solo");
  CAudioParamFilter* f = attach("filter-solo");
  ASSERT_NE(f, nullptr);
  UndoLog undo;
  bvk::CAudioParamChangeList batch;
  CParamUpdateContext context;
  context.undo = &undo;
  context.batch = &batch;
  c.applyQueuedChanges();
  solo->applyChange(Rec(1, 0, {1}, true).c, nullptr, context);
  EXPECT_EQ(undo.calls, (std::vector<std::string>{"before plugin.modMain.solo 1 n=1", "after plugin.modMain.solo 1 n=1"}));
  ASSERT_EQ(batch.count(), 2);
  EXPECT_EQ(batch.head->param, solo);
  EXPECT_EQ(batch.tail->param, c.getParam(CString("plugin.modMain.bypass-solo")));
  EXPECT_TRUE(c.queue.isEmpty());
  delete f;
}

TEST_F(ParamFilter, EachDefinitionMakesNewFiltersOfItsOwnClass) {
  struct Row {
    const char* def;
    bool (*is)(CAudioParamFilter*);
  };
  const Row rows[] = {
      {"filter-solo", [](CAudioParamFilter* f) { return dynamic_cast<bvk::CAudioParamFilterBypassGroupSolo*>(f) != nullptr; }},
      {"filter-ms", [](CAudioParamFilter* f) { return dynamic_cast<bvk::CAudioParamFilterBypassMS*>(f) != nullptr; }},
      {"filter-os", [](CAudioParamFilter* f) { return dynamic_cast<bvk::CAudioParamFilterBypassOS*>(f) != nullptr; }},
  };
  for (const Row& r : rows) {
    auto* def = tree.find<CAudioParamFilterDef>((std::string("audio.modMain.") + r.def).c_str());
    ASSERT_NE(def, nullptr) << r.def;
    CAudioParamFilter* one = def->createFilter();
    CAudioParamFilter* two = def->createFilter();
    ASSERT_NE(one, nullptr);
    ASSERT_NE(two, nullptr);
    EXPECT_NE(one, two) << r.def;
    EXPECT_TRUE(r.is(one) && r.is(two)) << r.def;
    int kinds = 0;
    for (const Row& other : rows)
      if (other.is != r.is && other.is(one)) ++kinds;
    EXPECT_EQ(kinds, 0) << r.def;
    delete one;
    delete two;
  }
}

TEST_F(ParamFilter, DefinitionAndInitErrors) {
  struct Bad {
    const char* templ;
    const char* message;
  };
  for (const Bad& k : {Bad{"bad-filter-no-src", "No source parameters defined."},
                       Bad{"bad-filter-no-dst", "No destination parameters defined."}}) {
    bvk::CObject* out = nullptr;
    Err err(tree.root->createChild(out, CString(k.templ), CString("bad"), true, nullptr, nullptr));
    EXPECT_EQ(err.first(), k.message);
    EXPECT_TRUE(err.hasLocation("Sources/Audio/Params/CAudioParamFilter.cpp", "bad")) << err.all();
    bvk::CObject::destroyTree(out);
  }
  std::string error;
  EXPECT_EQ(attach("filter-one", &error), nullptr);
  EXPECT_EQ(error, "Not enough source parameters 1 defined in the param filter (required 2).");
  EXPECT_EQ(attach("filter-ten", &error), nullptr);
  EXPECT_EQ(error, "Too many source parameters 10 defined in the param filter.");

  auto* def = tree.find<CAudioParamFilterDef>("audio.modMain.filter-ms");
  CStringArray src, none0, ten;
  src.addCopy(CString("plugin.x"));
  for (int i = 0; i < 10; ++i) ten.addCopy(CString("plugin.y"));
  for (const CStringArray* dst : {&none0, &ten}) {
    CAudioParamFilter* f = def->createFilter();
    Err err(f->init(def, &c, src, *dst));
    EXPECT_EQ(err.first(), dst == &ten ? "Too many destination parameters 10 defined in the param filter."
                                       : "Not enough destination parameters 0 defined in the param filter (required 1).");
    delete f;
  }
  // A remapping loop fails the filter.
  c.addRemap(CString("plugin.x"), CString("plugin.z"));
  c.addRemap(CString("plugin.z"), CString("plugin.x"));
  CAudioParamFilter* f = def->createFilter();
  CStringArray dst;
  dst.addCopy(CString("plugin.d"));
  Err loop(f->init(def, &c, src, dst));
  EXPECT_EQ(loop.first(), "Parameter remapping of 'plugin.x' loops at 'plugin.x'.");
  delete f;
}

TEST_F(ParamFilter, AllocationAndRemappingDefinitions) {
  auto* plain = tree.find<bvk::CAudioParamAllocDef>("audio.modMain.alloc-plain");
  auto* flags = tree.find<bvk::CAudioParamAllocDef>("audio.modMain.alloc-flags");
  ASSERT_TRUE(plain && flags);
  EXPECT_EQ(str(plain->paramName), "gain");
  EXPECT_EQ(plain->index, 0);
  EXPECT_FALSE(plain->useAllGroups || plain->useAllElements || plain->isSmoothUpdate);
  EXPECT_EQ(str(flags->paramName), "^drive");
  EXPECT_EQ(flags->index, 3);
  EXPECT_TRUE(flags->useAllGroups && flags->useAllElements && flags->isSmoothUpdate);

  auto pairs = [](const bvk::CAudioParamRemapDef* d) {
    std::vector<std::string> out;
    for (int32_t i = 0; i < d->remaps.count; ++i) out.push_back(str(d->remaps[i]->oldPath) + ">" + str(d->remaps[i]->newPath));
    return out;
  };
  EXPECT_EQ(pairs(tree.find<bvk::CAudioParamRemapDef>("audio.modMain.remap-attrs")), std::vector<std::string>{"a>b"});
  EXPECT_EQ(pairs(tree.find<bvk::CAudioParamRemapDef>("audio.modMain.remap-content")),
            (std::vector<std::string>{"modKeyGain.gain>keygain", "modMix.mix>drymix", "x>y", "z>w"}));

  struct Bad {
    const char* templ;
    const char* message;
  };
  const std::vector<Bad> bad = {
      {"bad-alloc-name", "Invalid parameter name specified."},
      {"bad-alloc-index", "Invalid parameter's 'gain' index '-1' specified."},
      {"bad-remap-none", "No remappings defined."},
      {"bad-remap-blanks", "Invalid remapping string 'a = b c = d' defined."},
      {"bad-remap-three", "Invalid remapping string 'p=q; a=b=c' defined."},
  };
  for (const Bad& k : bad) {
    bvk::CObject* out = nullptr;
    Err err(tree.root->createChild(out, CString(k.templ), CString("bad"), true, nullptr, nullptr));
    EXPECT_EQ(err.first(), k.message) << k.templ;
    EXPECT_TRUE(err.hasLocation("Sources/Audio/Graph/CAudioParamAllocDef.cpp", "bad")) << err.all();
    if (auto* r = dynamic_cast<bvk::CAudioParamRemapDef*>(out); r && std::string(k.templ) == "bad-remap-three") {
      EXPECT_EQ(pairs(r), std::vector<std::string>{"p>q"}) << "the pairs before the bad one stay";
    }
    bvk::CObject::destroyTree(out);
  }
}
