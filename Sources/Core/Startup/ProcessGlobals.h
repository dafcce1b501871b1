// Process-wide state of the framework and its load-time set-up.
//
// The set-up builds the globals in a fixed order and ends with the application
// start-up; the teardown destroys them in exactly the reverse order. The plug-in
// module runs both from one static object (CLoadTimeInit); tests call
// loadTimeSetup / loadTimeTeardown themselves.
#pragma once
#include <cstddef>
#include <cstdint>

#include "Core/Memory/CPoolMap.h"
#include "Core/Text/CString.h"
#include "Platform/CSpinLock.h"

namespace bvk {

class CApplication;
class CError;
struct CObjectFactoryEntry;
struct CResourceTableEntry;

// Monotonic raw clock at load time, in nanoseconds: the origin of elapsed times.
extern uint64_t startTimeNs;

// Seed source of the noise and dither generators: every take yields a new value.
struct CSeedCounter {
  CSpinLock lock;
  uint64_t counter = 0;
  uint8_t* block = nullptr;  // one-byte heap block whose address is seed material

  // Reads the counter and stores counter + 1, under the lock (tried in a loop).
  uint64_t take() {
    lock.lock();
    const uint64_t v = counter;
    counter = v + 1;
    lock.unlock();
    return v;
  }
};
extern CSeedCounter seedCounter;

// Number of online processors.
extern int32_t cpuCount;
// Build information: "_build-arch-list", "_build-plat", "_bundle-id",
// "_is-release-version", "_plugin-format".
extern CPoolStringMap<CString> buildInfo;
// The build-information text that buildInfo is parsed from.
extern const char* const buildInfoText;
// Author name shown by the command-line usage texts of tools.
extern CString authorName;
// The application object; null until the start-up succeeded.
extern CApplication* application;

// Maker, category and product names.
extern const char* const makerName;     // "Brenvik"
extern const char* const categoryName;  // "Audio Plug-Ins"
extern const char* const productName;   // "Tarnovelite"

// Seeds the counter from the time of day and a few addresses, or from the integer in
// the environment variable TARNO_NOISE_SEED when it holds one.
void initSeedCounter(CSeedCounter& seed);
// 64-bit multiply-xor hash of a message of 8 or 16 bytes.
uint64_t hash64(uint64_t seed, const void* message, size_t bytes);
// Fills map (emptied first) from "key=value" entries separated by ';' (null: empty).
void parseKeyValueList(CPoolStringMap<CString>& map, const char* text);

// What the plug-in module (or a test) hands to the set-up: the parts of the program
// that lie above the core runtime.
struct CAppSetup {
  // Class-factory tables in registration order, the list ended by null.
  const CObjectFactoryEntry* const* factoryTables = nullptr;
  // The compiled-in resource table.
  const CResourceTableEntry* resources = nullptr;
  // Chooses the processor variant of the signal-processing kernels (first act of the
  // application start-up); null when the program has none.
  void (*selectCpuVariant)() = nullptr;
  // Builds and releases the process-wide records of the libraries above the core.
  void (*buildRecords)() = nullptr;
  void (*releaseRecords)() = nullptr;
};

// The application start-up, last step of the set-up.
[[nodiscard]] CError* initApplication();
// Product hooks of the plug-in wrapper's construction and destruction.
[[nodiscard]] CError* appInitHook();
void appFinalHook();

// The whole set-up, once (later calls do nothing until the teardown); errors of the
// application start-up are logged.
void loadTimeSetup(const CAppSetup& setup);
// The teardown of every step the set-up completed, last step first.
void loadTimeTeardown();
// What the teardown does to the framework's threads (the main loop's own thread and the
// idle persistent threads end), and nothing else: for a process that ends while objects
// made by the framework are still to be released; their memory and the registries stay
// for them, and the set-up counts as done.
void loadTimeQuiesce();
bool isLoadTimeSetUp();

// Names of the set-up steps in the order they ran, then of the teardown steps in the
// order they ran, since the process started (for diagnostics and tests).
int32_t loadTimeTraceCount();
const char* loadTimeTraceAt(int32_t index);

// A static object of the plug-in module runs the set-up when the module is loaded
// and the teardown when it is unloaded.
class CLoadTimeInit {
 public:
  explicit CLoadTimeInit(const CAppSetup& setup) { loadTimeSetup(setup); }
  ~CLoadTimeInit() { loadTimeTeardown(); }
  CLoadTimeInit(const CLoadTimeInit&) = delete;
  CLoadTimeInit& operator=(const CLoadTimeInit&) = delete;
};

}  // namespace bvk
