// Framework globals and the load-time set-up: the seed counter, the hash, the build
// information, and the set-up and teardown orders (in fresh processes, so that the
// teardown meets what a real unload meets and the leak check sees it).
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "Core/Objects/CObject.h"
#include "Core/Startup/CApplication.h"
#include "Core/Startup/ProcessGlobals.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/System/CProfilerList.h"
#include "Core/System/CSystem.h"
#include "CoreTestSupport.h"
#include "Platform/CMemPool.h"
#include "support/Environment.h"

namespace bvk {
extern const CResourceTableEntry coreTestResources[];
}

using bvk::CString;
using coretest::LogCapture;
using coretest::str;

namespace {

const char* const setupOrder[] = {
    "clock origin",       "seed counter",    "log mutex",     "pooled allocator",
    "bench counters",     "processor count", "empty string",  "user-interface default bytes",
    "build information",  "bundle paths",    "author name",   "thread names",
    "persistent threads", "notifier registry", "resource registry", "settings stores",
    "object model",       "library records", "application",
};
constexpr int setupSteps = static_cast<int>(sizeof setupOrder / sizeof setupOrder[0]);

const bvk::CObjectFactoryEntry setupTable[] = {
    {"test:item", bvk::createObjectOf<bvk::CObject>, bvk::CObject::regAttrs},
    {"", nullptr, nullptr},
};
const bvk::CObjectFactoryEntry* const setupTables[] = {setupTable, nullptr};

std::vector<std::string> hooks;

bvk::CAppSetup testSetup() {
  bvk::CAppSetup s;
  s.factoryTables = setupTables;
  s.resources = bvk::coreTestResources;
  s.selectCpuVariant = [] { hooks.push_back("cpu variant"); };
  s.buildRecords = [] { hooks.push_back("build records"); };
  s.releaseRecords = [] { hooks.push_back("release records"); };
  return s;
}

std::vector<std::string> traceFrom(int32_t first) {
  std::vector<std::string> out;
  for (int32_t i = first; i < bvk::loadTimeTraceCount(); ++i) out.push_back(bvk::loadTimeTraceAt(i));
  return out;
}

}  // namespace

TEST(Setup, SeedCounterHandsOutConsecutiveValues) {
  bvk::CSeedCounter a, b;
  bvk::initSeedCounter(a);
  bvk::initSeedCounter(b);
  EXPECT_NE(a.counter, b.counter);  // other block and field addresses
  const uint64_t first = a.take();
  EXPECT_EQ(a.take(), first + 1);
  EXPECT_EQ(a.take(), first + 2);
  EXPECT_FALSE(a.lock.isLocked());
  std::free(a.block);
  std::free(b.block);
}

TEST(Setup, NoiseSeedFromTheEnvironment) {
  // A seed in TARNO_NOISE_SEED makes the counter the same every time; another seed, or
  // a text that is no integer (the time and the addresses then), makes another.
  // The blocks are kept until the end, so that every counter seeded from the addresses
  // has a block address of its own.
  std::vector<uint8_t*> blocks;
  std::optional<tarnotest::Variable> seed;  // as it was before the test once the test ends
  const auto counterWith = [&blocks, &seed](const char* value) {
    if (value)
      seed.emplace("TARNO_NOISE_SEED", value);
    else
      seed.emplace("TARNO_NOISE_SEED", tarnotest::Variable::Unset{});
    bvk::CSeedCounter c;
    bvk::initSeedCounter(c);
    blocks.push_back(c.block);
    return c.counter;
  };
  const uint64_t one = counterWith("1");
  EXPECT_EQ(counterWith("1"), one);
  EXPECT_EQ(counterWith("0x1"), one);
  EXPECT_NE(counterWith("2"), one);
  EXPECT_NE(counterWith("1x"), counterWith("1x"));
  EXPECT_NE(counterWith(nullptr), counterWith(nullptr));
  for (uint8_t* b : blocks) std::free(b);
}

TEST(Setup, Hash64) {
  const uint64_t m8 = 0x0123456789ABCDEFull;
  const uint64_t m16[2] = {m8, ~m8};
  EXPECT_EQ(bvk::hash64(7, &m8, 8), bvk::hash64(7, &m8, 8));
  EXPECT_NE(bvk::hash64(7, &m8, 8), bvk::hash64(8, &m8, 8));
  EXPECT_NE(bvk::hash64(7, m16, 16), bvk::hash64(7, m16, 8));
  const uint64_t other = m8 ^ 1;
  EXPECT_NE(bvk::hash64(7, &m8, 8), bvk::hash64(7, &other, 8));
}

TEST(Setup, KeyValueList) {
  bvk::CPoolStringMap<CString> map;
  bvk::parseKeyValueList(map, "a=1;;b;c=2=3;a=4");
  EXPECT_EQ(map.count, 3);
  ASSERT_NE(map.get(CString("a")), nullptr);
  EXPECT_EQ(str(*map.get(CString("a"))), "4");
  ASSERT_NE(map.get(CString("b")), nullptr);
  EXPECT_EQ(str(*map.get(CString("b"))), "");
  EXPECT_EQ(str(*map.get(CString("c"))), "2");
  bvk::parseKeyValueList(map, nullptr);
  EXPECT_EQ(map.count, 0);
  bvk::parseKeyValueList(map, bvk::buildInfoText);
  EXPECT_EQ(str(*map.get(CString("_plugin-format"))), "VST3");
  EXPECT_EQ(str(*map.get(CString("_is-release-version"))), "true");
  EXPECT_EQ(map.count, 5);
}

// Runs only inside the child process of the test below.
TEST(SetupChildHalf, SetUpThenTornDownInReverse) {
  if (!coretest::isChild("TARNO_SETUP_CHILD")) GTEST_SKIP() << "runs in a child process";
  const int32_t before = bvk::loadTimeTraceCount();
  bvk::benchCounters[4].add(5);  // counted before the set-up: zeroed by it
  bvk::loadTimeSetup(testSetup());
  EXPECT_EQ(bvk::benchCounters[4].calls, 0u);
  ASSERT_TRUE(bvk::isLoadTimeSetUp());
  std::vector<std::string> expected(setupOrder, setupOrder + setupSteps);
  EXPECT_EQ(traceFrom(before), expected);
  EXPECT_EQ(hooks, (std::vector<std::string>{"build records", "cpu variant"}));

  EXPECT_NE(bvk::startTimeNs, 0u);
  EXPECT_GE(bvk::cpuCount, 1);
  EXPECT_EQ(str(*bvk::buildInfo.get(CString("_bundle-id"))), "com.brenvik.tarnovelite");
  EXPECT_FALSE(bvk::CSystem::bundleFolder.isEmpty());
  ASSERT_NE(bvk::application, nullptr);
  ASSERT_NE(bvk::CObject::sharedObject, nullptr);
  EXPECT_NE(bvk::CObject::sharedObject->findObject(CString("project")), nullptr);
  EXPECT_NE(bvk::CObject::defaultClassInfo.eventHandlers.get(CString("release-child-bridged")), nullptr);

  // A second set-up changes nothing.
  const int32_t afterSetup = bvk::loadTimeTraceCount();
  bvk::loadTimeSetup(testSetup());
  EXPECT_EQ(bvk::loadTimeTraceCount(), afterSetup);

  // An instance root lives and goes before the unload.
  bvk::CObject* root = nullptr;
  bvk::CError* err = bvk::application->initRootObject(root, CString("SharedData.xml"));
  ASSERT_EQ(err, nullptr);
  bvk::CObject::destroyTree(root);

  // The used bench counters report in the teardown, after the application ended and
  // last index first, and are zero afterwards.
  bvk::benchCounters[1].add(3500000);
  bvk::benchCounters[8].add(7000);
  std::vector<std::string> logged;
  {
    LogCapture log;
    bvk::loadTimeTeardown();
    logged = log.lines;
  }
  EXPECT_EQ(logged, (std::vector<std::string>{
                        "Finalizing application...",
                        "BENCH 8:    0.0 msec,       1 calls, 0.00200000 ms/call, 7000 tk/call, peak 7000 tk",
                        "BENCH 1:    1.0 msec,       1 calls, 1.00000000 ms/call, 3500000 tk/call, peak 3500000 tk",
                    }));
  for (const bvk::CBenchCounter& c : bvk::benchCounters) EXPECT_EQ(c.calls, 0u);
  EXPECT_FALSE(bvk::isLoadTimeSetUp());
  std::vector<std::string> reversed(expected.rbegin(), expected.rend());
  EXPECT_EQ(traceFrom(afterSetup), reversed);
  EXPECT_EQ(hooks.back(), "release records");
  EXPECT_EQ(bvk::application, nullptr);
  EXPECT_EQ(bvk::CObject::sharedObject, nullptr);
  EXPECT_EQ(bvk::CObject::creatorRegistry.count, 0);
  EXPECT_EQ(bvk::CApplication::classInfoList.count, 0);
  EXPECT_EQ(bvk::buildInfo.count, 0);
  EXPECT_EQ(bvk::seedCounter.block, nullptr);
  // The allocator's chunks went last of the pooled memory.
  for (unsigned c = 0; c < bvk::CMemPool::classCount; ++c) ASSERT_EQ(bvk::memPools[c].chunkList, nullptr) << c;
  // A second teardown does nothing.
  const int32_t afterTeardown = bvk::loadTimeTraceCount();
  bvk::loadTimeTeardown();
  EXPECT_EQ(bvk::loadTimeTraceCount(), afterTeardown);
}

// The plug-in module's way: one static object's life.
TEST(SetupChildHalf, LoadTimeObject) {
  if (!coretest::isChild("TARNO_SETUP_CHILD")) GTEST_SKIP() << "runs in a child process";
  {
    bvk::CLoadTimeInit init(testSetup());
    EXPECT_NE(bvk::application, nullptr);
    EXPECT_NE(bvk::CObject::sharedObject, nullptr);
  }
  EXPECT_FALSE(bvk::isLoadTimeSetUp());
  EXPECT_EQ(bvk::application, nullptr);
}

TEST(Setup, SetUpAndTearDownInFreshProcesses) {
  for (const char* test : {"SetupChildHalf.SetUpThenTornDownInReverse", "SetupChildHalf.LoadTimeObject"}) {
    const coretest::ChildResult r = coretest::runSelf(test, {{"TARNO_SETUP_CHILD", "1"}});
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("[  PASSED  ] 1 test."), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("ERROR: "), std::string::npos) << r.output;  // no sanitizer report
  }
}
