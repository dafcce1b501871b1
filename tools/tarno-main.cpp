// The build's main job until the plug-in module exists: a self-check of the product's
// load-time set-up. It runs the set-up the plug-in module runs when a host loads it,
// prints the build information, the processor variant the FFT engine chose, where the
// settings stores keep their files and the shared object tree's top-level objects,
// checks that the start-up completed, and tears everything down again.
//
// Exit status 0 when the set-up completed, 1 (after printing the error) otherwise.
// Diagnostics of the framework (its log) go to standard error. Nothing is written:
// the settings stores are only located (below $XDG_CONFIG_HOME, else ~/.config).
#include <cstdio>
#include <mutex>
#include <string>

#include "App/ProductSetup.h"
#include "Core/Objects/CObject.h"
#include "Core/Objects/CObjectFactory.h"
#include "Core/Startup/CApplication.h"
#include "Core/Startup/ProcessGlobals.h"
#include "Core/System/CAppData.h"
#include "Core/System/CError.h"
#include "Core/System/CLog.h"
#include "Core/Text/CString.h"
#include "Core/Text/CStringUtf8.h"
#include "FFT/DspCpu.h"

namespace {

using bvk::CError;
using bvk::CObject;
using bvk::CString;
using bvk::utf8String;

// Hands every log text to standard error and keeps nothing (no pooled memory may
// outlive the teardown).
class CStderrConsole : public bvk::CConsole {
 public:
  void clear() override {}
  void print(const char* text) override {
    std::fputs(text, stderr);
    std::fputc('\n', stderr);
  }
};

const char* variantName(DspCpuVariant v) {
  static const char* const names[dspVariantCount] = {"SSE2", "SSE3", "SSSE3", "SSE4.1", "AVX"};
  return v < dspVariantCount ? names[v] : "unknown";
}

void printBuildInfo() {
  std::printf("Build information:\n");
  for (auto* n = bvk::buildInfo.first(); n; n = bvk::buildInfo.next(n))
    std::printf("  %s = %s\n", utf8String(n->key).c_str(), utf8String(n->value).c_str());
}

void printSettingsFolders() {
  const struct {
    const char* scope;
    bvk::CAppData* store;
  } stores[] = {{"global", bvk::appDataGlobal}, {"group", bvk::appDataGroup}, {"local", bvk::appDataLocal}};
  std::printf("Settings folders:\n");
  for (const auto& s : stores) {
    if (!s.store) continue;
    std::lock_guard<std::recursive_mutex> guard(s.store->mutex);
    // Only works the folders out; nothing is created or written.
    if (s.store->prepareFolders())
      std::printf("  %-6s %s\n", s.scope, utf8String(s.store->primaryFolder).c_str());
    else
      std::printf("  %-6s (no preferences folder)\n", s.scope);
  }
}

void printSharedTree(CObject* shared) {
  std::printf("Shared object tree (%d top-level objects):\n", static_cast<int>(shared->children.count));
  for (int32_t i = 0; i < shared->children.count; ++i) {
    CObject* child = shared->children[i];
    if (!child) continue;
    std::printf("  %s (%s)\n", utf8String(child->getShortName()).c_str(), utf8String(child->tag).c_str());
    for (auto* a = child->attrs.first(); a; a = child->attrs.next(a))
      std::printf("    %s = %s\n", utf8String(a->key).c_str(), utf8String(a->value.toText()).c_str());
  }
}

int32_t factoryRowCount(const bvk::CAppSetup& setup) {
  int32_t rows = 0;
  for (const bvk::CObjectFactoryEntry* const* table = setup.factoryTables; table && *table; ++table)
    for (const bvk::CObjectFactoryEntry* row = *table; row->create; ++row) ++rows;
  return rows;
}

// What the start-up must have left behind; its own failures were logged as they
// happened.
[[nodiscard]] CError* checkSetup(const bvk::CAppSetup& setup) {
  if (!bvk::application)
    return BVK_ERR(nullptr, "@bvkstr_TarnoMain_checkSetup_NoApplication The application start-up failed.");
  const int32_t rows = factoryRowCount(setup);
  if (CObject::creatorRegistry.count != rows)
    return BVK_ERR(nullptr, "@bvkstr_TarnoMain_checkSetup_Classes Only %1 of the %2 classes were registered.",
                   CString::fromInt(CObject::creatorRegistry.count, 0, 10), CString::fromInt(rows, 0, 10));
  CObject* shared = CObject::sharedObject;
  if (!shared || shared->initState != 4)
    return BVK_ERR(nullptr,
                   "@bvkstr_TarnoMain_checkSetup_SharedTree The shared object tree was not built from \"SharedData.xml\".");
  if (!shared->findObject(CString("project")))
    return BVK_ERR(nullptr, "@bvkstr_TarnoMain_checkSetup_Project The shared object tree holds no \"project\" object.");
  // The way the plug-in makes the root of an instance.
  CObject* root = nullptr;
  if (CError* err = bvk::application->initRootObject(root, CString())) return BVK_PASS(err);
  CObject::destroyTree(root);
  return nullptr;
}

}  // namespace

int main() {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // keeps the report in step with the log
  CStderrConsole console;
  bvk::logConsole.store(&console);

  const bvk::CAppSetup& setup = bvk::productSetup();
  bvk::loadTimeSetup(setup);

  std::printf("%s %s self-check\n", bvk::makerName, bvk::productName);
  printBuildInfo();
  const DspCpuVariant variant = dspCurrentVariant();
  std::printf("FFT processor variant: %s (%u)\n", variantName(variant), static_cast<unsigned>(variant));
  printSettingsFolders();
  std::string failure;
  if (CError* err = checkSetup(setup)) {
    failure = utf8String(CError::toString(err));
    CError::destroy(err);  // pooled: gone before the teardown
  } else {
    printSharedTree(CObject::sharedObject);
  }
  std::fflush(stdout);

  bvk::loadTimeTeardown();
  bvk::logConsole.store(nullptr);

  if (!failure.empty()) {
    std::fprintf(stderr, "Self-check failed:\n%s\n", failure.c_str());
    return 1;
  }
  std::printf("Self-check passed.\n");
  return 0;
}
