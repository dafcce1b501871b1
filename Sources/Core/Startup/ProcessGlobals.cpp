// Process-wide state of the framework and its load-time set-up and teardown.
#include "Core/Startup/ProcessGlobals.h"

#include <cstdlib>
#include <cstring>

#include "Core/Memory/CArray.h"
#include "Core/Objects/CObject.h"
#include "Core/Objects/CObjectRootContext.h"
#include "Core/Startup/CApplication.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/System/CAppData.h"
#include "Core/System/CError.h"
#include "Core/System/CLog.h"
#include "Core/System/CProfilerList.h"
#include "Core/System/CSystem.h"
#include "Core/System/CThread.h"
#include "Core/System/CUpdateNotifier.h"
#include "Core/Text/CString.h"
#include "Platform/CMainLoop.h"
#include "Platform/CMemPool.h"
#include "Platform/CPlatform.h"

namespace bvk {

uint64_t startTimeNs = 0;
CSeedCounter seedCounter;
int32_t cpuCount = 0;
CPoolStringMap<CString> buildInfo;
CString authorName;
CApplication* application = nullptr;

const char* const makerName = "Brenvik";
const char* const categoryName = "Audio Plug-Ins";
const char* const productName = "Tarnovelite";

const char* const buildInfoText =
    "_build-arch-list=x86_64 arm64;_build-plat=linux-x86_64-gcc;_bundle-id=com.brenvik.tarnovelite;"
    "_is-release-version=true;_plugin-format=VST3";

// ---- hash and seed ------------------------------------------------------------------

namespace {

inline void mul128(uint64_t a, uint64_t b, uint64_t& lo, uint64_t& hi) {
  const unsigned __int128 p = static_cast<unsigned __int128>(a) * b;
  lo = static_cast<uint64_t>(p);
  hi = static_cast<uint64_t>(p >> 64);
}

inline uint64_t load64(const void* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;  // little-endian host
}

}  // namespace

uint64_t hash64(uint64_t seed, const void* message, size_t bytes) {
  uint64_t s1 = 0x243F6A8885A308D3ull ^ (seed & 0x5555555555555555ull);
  uint64_t s5 = 0x452821E638D01377ull ^ (seed & 0xAAAAAAAAAAAAAAAAull);
  uint64_t lo, hi;
  mul128(s1, s5, lo, hi);
  s5 += hi;
  s1 = lo ^ s5;
  uint64_t r1, r2;
  const uint8_t* m = static_cast<const uint8_t*>(message);
  if (bytes == 16) {
    mul128(s1 ^ load64(m), s5 ^ load64(m + 8), lo, hi);
    s5 += hi;
    s1 = lo ^ s5;
    r1 = s1 ^ 1;
    r2 = s5;
  } else {
    r1 = s1 ^ load64(m);
    r2 = s5 ^ 1;
  }
  mul128(r1, r2, lo, hi);
  s5 += hi;
  s1 = lo ^ s5;
  mul128(s1, s5, lo, hi);
  return lo ^ (s5 + hi);
}

void initSeedCounter(CSeedCounter& seed) {
  seed.lock.unlock();
  const CTimeOfDay now = CPlatform::timeOfDay();
  const uint64_t h0 = hash64(0, &now, sizeof now);
  seed.block = static_cast<uint8_t*>(std::malloc(1));
  const uint64_t blockAddress = reinterpret_cast<uintptr_t>(seed.block);
  const uint64_t h1 = hash64(h0, &blockAddress, 8);
  const uint64_t fieldAddress = reinterpret_cast<uintptr_t>(&seed.block);
  const uint64_t h2 = hash64(h1, &fieldAddress, 8);
  volatile int local = 0;
  const uint64_t localAddress = reinterpret_cast<uintptr_t>(&local);
  seed.counter = hash64(h2, &localAddress, 8);
  // TARNO_NOISE_SEED (an integer) fixes the seed, so that two renders of the same input
  // come out identical byte for byte.
  if (const char* fixed = std::getenv("TARNO_NOISE_SEED")) {
    char* end = nullptr;
    const unsigned long long v = std::strtoull(fixed, &end, 0);
    if (end != fixed && *end == '\0') seed.counter = hash64(0, &v, sizeof v);
  }
}

void parseKeyValueList(CPoolStringMap<CString>& map, const char* text) {
  map.destroy();
  if (!text) return;
  CStringArray entries;
  CString(text).split(';', entries, true, true);
  CStringArray parts;
  for (int32_t i = 0; i < entries.count; ++i) {
    if (!entries[i]) continue;
    entries[i]->split('=', parts, false, true);
    if (parts.count == 0 || !parts[0]) continue;
    CPoolStringMap<CString>::Node* node = map.findOrInsert(*parts[0]);
    if (!node) continue;
    if (parts.count >= 2 && parts[1])
      node->value = *parts[1];
    else
      node->value.assign("");
  }
}

[[nodiscard]] CError* appInitHook() { return nullptr; }

void appFinalHook() {}

// ---- application start-up -----------------------------------------------------------

namespace {

// What the current set-up was handed.
CAppSetup currentSetup;

}  // namespace

[[nodiscard]] CError* initApplication() {
  if (currentSetup.selectCpuVariant) currentSetup.selectCpuVariant();
  // The file dialogs' shared state takes the application name (maker, product and
  // "VST3", each followed by a blank) here once the file dialogs are part of the program.
  CSystem::initBundlePaths();
  CApplication* app = new CApplication();
  application = app;
  if (CError* err = app->init()) {
    CApplication::finalize(app);
    application = nullptr;
    return BVK_PASS(err);
  }
  return nullptr;
}

// ---- load-time set-up and teardown ------------------------------------------------------

namespace {

struct CLoadTimeStep {
  const char* name;
  void (*setup)();
  void (*teardown)();
};

bool setUp = false;
int32_t stepsDone = 0;

constexpr int32_t traceCapacity = 256;
const char* trace[traceCapacity];
int32_t traceCount = 0;

void traceStep(const char* name) {
  if (traceCount < traceCapacity) trace[traceCount++] = name;
}

void releaseString(CString& s) { s = CString(); }

void setupClock() { startTimeNs = CPlatform::monotonicRawNs(); }
void setupSeed() { initSeedCounter(seedCounter); }
void teardownSeed() {
  std::free(seedCounter.block);
  seedCounter.block = nullptr;
}
void setupLogMutex() { (void)logMutex(); }
void teardownPools() { memPoolTeardown(); }
void setupCpuCount() { cpuCount = CPlatform::onlineProcessorCount(); }
void setupBuildInfo() { parseKeyValueList(buildInfo, buildInfoText); }
void teardownBuildInfo() { buildInfo.destroy(); }
void setupBundlePaths() {
  releaseString(CSystem::bundlePath);
  releaseString(CSystem::bundleFolder);
}
void teardownBundlePaths() {
  releaseString(CSystem::bundlePath);
  releaseString(CSystem::bundleFolder);
}
void setupAuthor() { authorName.assign("Ilse Brenvik"); }
void teardownAuthor() { releaseString(authorName); }
// The thread layer keeps its registries for the life of the process (threads may
// still stop during static destruction); the set-up builds them in their place.
void setupThreadNames() { (void)getThreadName(0); }
void setupPersistentThreads() { (void)persistentThreadsMutex(); }
void teardownPersistentThreads() {
  // No thread of the framework may run past the unload: the main loop's own thread
  // ends, then the idle persistent threads.
  CMainLoop::shutdown();
  deletePersistentThreads();
}
void setupNotifierRegistry() { (void)CUpdateNotifier::isLive(nullptr); }
void setupResources() { CResourceReader::initRegistry(); }
void teardownResources() { CResourceReader::releaseRegistry(); }
void setupObjectModel() {
  CObject::sharedObject = nullptr;
  CApplication::classInfoList.destroyAll();
}
void teardownObjectModel() {
  // The shared tree first: its objects refer to the class information.
  CObject* shared = CObject::sharedObject;
  CObject::sharedObject = nullptr;
  CObject::destroyTree(shared);
  CApplication::classInfoList.destroyAll();
  CApplication::classInfoList.resizeDiscard(0);
  {
    std::lock_guard<std::recursive_mutex> guard(CObjectRootContext::registry.mutex);
    CObjectRootContext::registry.contexts.destroy();
  }
  CObject::creatorRegistry.destroy();
  CObject::defaultClassInfo.eventHandlers.destroy();
  CObject::defaultClassInfo.attrHandlers.destroy();
}
void setupRecords() {
  if (currentSetup.buildRecords) currentSetup.buildRecords();
}
void teardownRecords() {
  if (currentSetup.releaseRecords) currentSetup.releaseRecords();
}
void setupApplication() { CSystem::showErrorMessage(initApplication()); }
void teardownApplication() {
  if (application) {
    CApplication::finalize(application);
    application = nullptr;
  }
  CApplication::factoryTables = nullptr;
  CApplication::resourceTable = nullptr;
}

// The set-up order; the teardown runs it backwards.
const CLoadTimeStep steps[] = {
    {"clock origin", setupClock, nullptr},
    {"seed counter", setupSeed, teardownSeed},
    {"log mutex", setupLogMutex, nullptr},
    {"pooled allocator", nullptr, teardownPools},
    {"bench counters", clearBenchCounters, releaseBenchCounters},
    {"processor count", setupCpuCount, nullptr},
    {"empty string", nullptr, nullptr},
    {"user-interface default bytes", nullptr, nullptr},
    {"build information", setupBuildInfo, teardownBuildInfo},
    {"bundle paths", setupBundlePaths, teardownBundlePaths},
    {"author name", setupAuthor, teardownAuthor},
    {"thread names", setupThreadNames, nullptr},
    {"persistent threads", setupPersistentThreads, teardownPersistentThreads},
    {"notifier registry", setupNotifierRegistry, nullptr},
    {"resource registry", setupResources, teardownResources},
    {"settings stores", initAppDataStores, releaseAppDataStores},
    {"object model", setupObjectModel, teardownObjectModel},
    {"library records", setupRecords, teardownRecords},
    {"application", setupApplication, teardownApplication},
};
constexpr int32_t stepCount = static_cast<int32_t>(sizeof steps / sizeof steps[0]);

}  // namespace

void loadTimeSetup(const CAppSetup& setup) {
  if (setUp) return;
  setUp = true;
  currentSetup = setup;
  CApplication::factoryTables = setup.factoryTables;
  CApplication::resourceTable = setup.resources;
  for (stepsDone = 0; stepsDone < stepCount; ++stepsDone) {
    traceStep(steps[stepsDone].name);
    if (steps[stepsDone].setup) steps[stepsDone].setup();
  }
}

void loadTimeTeardown() {
  if (!setUp) return;
  while (stepsDone > 0) {
    --stepsDone;
    traceStep(steps[stepsDone].name);
    if (steps[stepsDone].teardown) steps[stepsDone].teardown();
  }
  currentSetup = CAppSetup();
  setUp = false;
}

void loadTimeQuiesce() {
  if (!setUp) return;
  traceStep("quiesce");
  teardownPersistentThreads();
}

bool isLoadTimeSetUp() { return setUp; }

int32_t loadTimeTraceCount() { return traceCount; }

const char* loadTimeTraceAt(int32_t index) {
  return index >= 0 && index < traceCount ? trace[index] : nullptr;
}

}  // namespace bvk
