// libFuzzer target: the plug-in's host state (CAudioWrapper::readState) of one running
// instance of the wrapper over the wrapper tests' fixture description.
//
// Each input is read as a state, from memory and as a plain stream, and then as the
// preset image inside a well-formed state block (so that the image reader is reached
// past the block's checks). A refused state
// must change nothing (saving gives the bytes saved before); an accepted one is
// replaced by the saved state again, so that every input meets the same instance.
// After each input the instance processes a block, whose output must be finite.
// Built through CMake (TARNO_FUZZ): bash fuzz/build.sh plugin_state [run SECONDS].
//
// TARNO_FUZZ_WRITE_SEEDS=folder writes the saved states the corpus starts from (the
// instance as made, edited, and with the other settings of A/B too) and their images
// into the folder and exits.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "Audio/Presets/CAudioParamRegistry.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/CWriteSeqBuffer.h"
#include "fuzz/FuzzInput.h"
#include "shell/WrapperTestSupport.h"
#include "tools/host/CWrapperHost.h"

namespace {

using bvk::CError;
using bvk::host::CWrapperInstance;

struct Instance {
  shelltest::Framework fw;
  std::unique_ptr<CWrapperInstance> plugin;
  std::vector<uint8_t> saved;
  std::vector<float> in, out;
};

void fail(const char* what, CError* err = nullptr) {
  std::fprintf(stderr, "plugin_state: %s\n", what);
  if (err) std::fprintf(stderr, "%s\n", paramtest::str(CError::toString(err)).c_str());
  std::abort();
}

std::vector<uint8_t> save(bvk::CAudioWrapper& w) {
  bvk::CWriteSeqBuffer buffer;
  if (CError* err = w.writeState(buffer)) fail("the state cannot be saved", err);
  bvk::CByteArray bytes;
  buffer.moveTo(bytes);
  return std::vector<uint8_t>(bytes.data, bytes.data + bytes.size);
}

[[nodiscard]] CError* load(bvk::CAudioWrapper& w, const uint8_t* data, size_t size, bool plain) {
  if (plain) {
    fuzzsupport::FuzzPlainInput stream(data, size);
    return w.readState(stream);
  }
  bvk::CMemoryReader reader(data, static_cast<int32_t>(size));
  return w.readState(reader);
}

// One block of a square wave; the output must be finite.
void processBlock(Instance& s) {
  constexpr int32_t n = 64;
  for (int32_t i = 0; i < 2 * n; ++i) s.in[static_cast<size_t>(i)] = (i / 7) % 2 ? 0.9f : -0.9f;
  const void* ins[] = {s.in.data(), s.in.data() + n};
  void* outs[] = {s.out.data(), s.out.data() + n};
  bvk::host::CProcessBlock block;
  block.frames = n;
  block.input = ins;
  block.output = outs;
  if (CError* err = s.plugin->process(block)) fail("a block was refused", err);
  for (float v : s.out)
    if (!std::isfinite(v)) fail("the output is not finite");
  shelltest::probeLog().clear();
}

Instance& instance() {
  static Instance* s = [] {
    auto* made = new Instance();
    if (CError* err = bvk::host::openWrapperPlugin(made->plugin)) fail("no instance", err);
    bvk::host::CProcessSetup setup;
    setup.maxBlockSize = 64;
    if (CError* err = made->plugin->setup(setup)) fail("no set-up", err);
    if (CError* err = made->plugin->activate()) fail("no activation", err);
    made->in.resize(128);
    made->out.resize(128);
    processBlock(*made);
    made->saved = save(made->plugin->wrapper());
    return made;
  }();
  return *s;
}

// The state block around a preset image.
std::vector<uint8_t> wrapImage(const void* image, size_t size) {
  bvk::CWriteSeqBuffer buffer;
  if (CError* err = buffer.writeCompressedData(image, static_cast<uint32_t>(size), bvk::CAudioWrapper::stateBlockId))
    fail("the state block cannot be written", err);
  bvk::CByteArray bytes;
  buffer.moveTo(bytes);
  return std::vector<uint8_t>(bytes.data, bytes.data + bytes.size);
}

// The preset image inside a state block.
std::vector<uint8_t> imageOf(const std::vector<uint8_t>& state) {
  bvk::CMemoryReader reader(state.data(), static_cast<int32_t>(state.size()));
  bvk::CByteArray image;
  if (CError* err = reader.readCompressedData(image, bvk::CAudioWrapper::stateBlockId)) fail("no image", err);
  return std::vector<uint8_t>(image.data, image.data + image.size);
}

void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) fail("a seed cannot be written");
  std::fclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Instance& s = instance();
  if (const char* folder = std::getenv("TARNO_FUZZ_WRITE_SEEDS")) {
    writeFile(std::string(folder) + "/made", s.saved);
    writeFile(std::string(folder) + "/made-image", imageOf(s.saved));
    bvk::CAudioWrapper& w = s.plugin->wrapper();
    if (CError* err = s.plugin->setParam(0, 0.3)) fail("no parameter", err);
    if (CError* err = s.plugin->setParam(1, 0.8)) fail("no parameter", err);
    processBlock(s);
    const std::vector<uint8_t> edited = save(w);
    writeFile(std::string(folder) + "/edited", edited);
    writeFile(std::string(folder) + "/edited-image", imageOf(edited));
    // With the other settings of the A/B comparison as well.
    w.registry->exchangeShadowPreset();
    if (CError* err = s.plugin->setParam(0, 0.6)) fail("no parameter", err);
    processBlock(s);
    const std::vector<uint8_t> compared = save(w);
    writeFile(std::string(folder) + "/compared", compared);
    writeFile(std::string(folder) + "/compared-image", imageOf(compared));
    std::exit(0);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Instance& s = instance();
  bvk::CAudioWrapper& w = s.plugin->wrapper();
  const std::vector<uint8_t> wrapped = wrapImage(data, size);
  for (int form = 0; form < 3; ++form) {
    CError* err = form < 2 ? load(w, data, size, form == 1) : load(w, wrapped.data(), wrapped.size(), false);
    processBlock(s);
    if (err) {
      CError::destroy(err);
      if (save(w) != s.saved) fail("a refused state changed the instance");
    } else if (CError* again = load(w, s.saved.data(), s.saved.size(), false)) {
      fail("the saved state cannot be loaded back", again);
    }
  }
  return 0;
}
