// The session program's side-chain keys: a key track whose blocks the DAW flags silent
// between its hits, as hosts do, fed through the VST 3 interfaces on the DAW's process
// thread. The flags say what a block holds, not whether the bus is there: the key
// reads as silence, and nothing about the instance's channels changes on that thread.
#include <gtest/gtest.h>
#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "shell/ProductTestSupport.h"
#include "shell/session/AudioThreadCalls.h"
#include "shell/session/SessionBuses.h"
#include "tools/host/CVst3Host.h"

namespace sessionkeys {

using namespace sessionbuses;

namespace {

// Settings stores below a fresh folder for the whole program (the forked runs share it).
producttest::ProductEnvironment* const keysEnv = producttest::environment();

constexpr int kKeyBlocks = 400;

std::string setKeyParamText(CPluginInstance& p, const char* name, const char* text) {
  uint32_t id = 0;
  double v = 0.0;
  if (!p.findParam(name, id)) return std::string("no parameter ") + name;
  if (!p.parseParamText(id, text, v)) return std::string("parameter ") + name + " does not take " + text;
  return errText(p.setParam(id, v));
}

// What one run wrote: the audio thread's lock calls in its process calls (-1: not
// counted) and both outputs of every block.
struct KeyRun {
  int64_t lockCalls = -1;
  std::vector<float> out;  // block by block: output 1, then output 2
};

// One stereo track keyed from the side-chain (KeySrc Ext, Drive 18, a 220 Hz tone at
// 0.7 on the main input), the key a 60 Hz tone at 0.9 gated, gate blocks on, as many
// off. With flags, the key's blocks between the hits are flagged silent and their
// buffers keep the tone (a host need not clear a buffer it flags); without, they hold
// zeros.
std::string playGatedKey(int gate, bool flagged, KeyRun& run) {
  (void)keysEnv;
  std::unique_ptr<CPluginInstance> plugin;
  if (std::string e = errText(bvk::host::openVst3Plugin(TARNO_PRODUCT_BUNDLE, nullptr, plugin)); !e.empty()) return e;
  if (std::string e = dawPrepare(*plugin); !e.empty()) return e;
  if (std::string e = setKeyParamText(*plugin, "KeySrc", "Ext"); !e.empty()) return e;
  if (std::string e = setKeyParamText(*plugin, "Drive", "18"); !e.empty()) return e;
  std::string failure;
  std::thread audio([&] {
    failure = dawConfigure(*plugin, stereoTrack);
    if (!failure.empty()) return;
    DawBuffers buffers(stereoTrack, 2);
    int64_t locks = 0;
    int64_t position = 0;
    for (int b = 0; b < kKeyBlocks; ++b, position += kBlock) {
      fillTone(buffers.main(0), 220.0, 0.7, position);
      fillTone(buffers.main(1), 220.0, 0.7, position);
      const bool hit = (b / gate) % 2 == 0;
      for (size_t c = 0; c < 2; ++c) fillTone(buffers.aux(c), 60.0, hit || flagged ? 0.9 : 0.0, position);
      buffers.setAuxSilenceFlags(hit || !flagged ? 0 : 3);
      bvk::CError* err = nullptr;
      {
        sessioncalls::CountedCalls calls;
        err = plugin->dawProcess(buffers.block(position));
        locks += calls.locks();
      }
      if (std::string e = errText(err); !e.empty()) {
        failure = "block " + std::to_string(b) + ": " + e;
        return;
      }
      for (size_t c = 0; c < 2; ++c) run.out.insert(run.out.end(), buffers.out(c).begin(), buffers.out(c).end());
    }
    run.lockCalls = SESSION_COUNT_LOCKS ? locks : -1;
  });
  audio.join();
  return failure;
}

// The run in a process of its own, written to a file; the process ends with 0 when it
// played. Each generator of denormal noise takes the next value of the module's seed
// counter, which the module's set-up starts from the clock: two runs compare bit for
// bit only from the same counter, so each is forked from a process that set the module
// up and made no instance since.
void playGatedKeyAndExit(int gate, bool flagged, const std::string& path) {
  KeyRun run;
  const std::string failure = playGatedKey(gate, flagged, run);
  if (!failure.empty()) {
    std::fprintf(stderr, "%s\n", failure.c_str());
    std::_Exit(3);
  }
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f || std::fwrite(&run.lockCalls, sizeof run.lockCalls, 1, f) != 1 ||
      std::fwrite(run.out.data(), sizeof(float), run.out.size(), f) != run.out.size() || std::fclose(f) != 0)
    std::_Exit(4);
  std::exit(0);
}

bool readRun(const std::string& path, KeyRun& run) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  run.out.assign(static_cast<size_t>(kKeyBlocks) * 2 * kBlock, 0.0f);
  const bool ok = std::fread(&run.lockCalls, sizeof run.lockCalls, 1, f) == 1 &&
                  std::fread(run.out.data(), sizeof(float), run.out.size(), f) == run.out.size();
  std::fclose(f);
  std::remove(path.c_str());
  return ok;
}

int threadCount() {
  int n = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) (void)task, ++n;
  return n;
}

}  // namespace

// A key that the DAW flags silent between its hits keys the compressor as the same key
// of zeros does, bit for bit: the side-chain stays the key (it does not fall back to the
// main input for those blocks), what a flagged buffer holds is not read, and the
// process calls take no lock (no change of channels, layout or routing). Hits of 8
// blocks, and flags that change every block.
TEST(SessionKeys, AKeyFlaggedSilentBetweenItsHitsKeysAsAKeyOfZeros) {
  // Forked, a process keeps only the thread that forked it: the runs need a process of
  // one thread (ctest runs each suite in a process of its own).
  if (threadCount() != 1) GTEST_SKIP() << "the process runs " << threadCount() << " threads: run this suite alone";
  // The module is loaded and set up here, once, and stays loaded (the runs' hosts load
  // it again, which only counts): the runs, forked from this thread alone, start from
  // the same seed counter.
  void* module = dlopen(bvk::host::vst3ModulePath(TARNO_PRODUCT_BUNDLE).c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(module, nullptr) << dlerror();
  const auto entry = reinterpret_cast<bool (*)(void*)>(dlsym(module, "ModuleEntry"));
  ASSERT_NE(entry, nullptr);
  ASSERT_TRUE(entry(module));
  GTEST_FLAG_SET(death_test_style, "fast");

  const size_t blockValues = 2 * static_cast<size_t>(kBlock);
  for (const int gate : {8, 1}) {
    SCOPED_TRACE("hits of " + std::to_string(gate) + " blocks");
    const std::string base = keysEnv->settings.dir + "/key-" + std::to_string(gate) + "-";
    EXPECT_EXIT(playGatedKeyAndExit(gate, true, base + "flagged"), ::testing::ExitedWithCode(0), "") << "flagged key";
    EXPECT_EXIT(playGatedKeyAndExit(gate, false, base + "zeros"), ::testing::ExitedWithCode(0), "") << "key of zeros";
    KeyRun flagged, zeros;
    ASSERT_TRUE(readRun(base + "flagged", flagged)) << "the flagged key's run wrote no output";
    ASSERT_TRUE(readRun(base + "zeros", zeros)) << "the zeros key's run wrote no output";

    int differing = 0, first = -1;
    for (int b = 0; b < kKeyBlocks; ++b) {
      const auto at = flagged.out.begin() + static_cast<std::ptrdiff_t>(static_cast<size_t>(b) * blockValues);
      if (std::equal(at, at + static_cast<std::ptrdiff_t>(blockValues),
                     zeros.out.begin() + (at - flagged.out.begin())))
        continue;
      if (differing++ == 0) first = b;
    }
    EXPECT_EQ(differing, 0) << "blocks of " << kKeyBlocks << " whose output differs from the key of zeros', the first "
                            << first;
    if (gate >= 8) {
      // The key does key: the end of a hit holds the tone down, the end of a gap not.
      const auto peakOfBlock = [&](int b) {
        const auto at = zeros.out.begin() + static_cast<std::ptrdiff_t>(static_cast<size_t>(b) * blockValues);
        return peakOf(std::vector<float>(at, at + kBlock));
      };
      EXPECT_LT(peakOfBlock(5 * gate - 1) * 1.2, peakOfBlock(6 * gate - 1))
          << "the output at the end of a hit is not below the output at the end of a gap";
    }
    if (flagged.lockCalls >= 0) {
      EXPECT_EQ(zeros.lockCalls, 0) << "lock calls in " << kKeyBlocks << " process calls of the key of zeros";
      EXPECT_EQ(flagged.lockCalls, 0) << "lock calls in " << kKeyBlocks << " process calls of the flagged key";
    }
  }
  dlclose(module);
}

// A side-chain the DAW stops handing over (no channels) and hands over again, every 4
// blocks, and buses the DAW configures again on its process thread every 10 (a stereo
// track, then a mono one), while it restores a state of the instance again and again on
// the thread that made it: the block that loses or regains the bus configures the
// channels and leaves the routing alone, and the new configuration rewrites the routing
// under the instance's channel lock, as the restored state does. After each round of
// restores the key still keys: once the side-chain is handed over again, the music on
// the stereo track ducks on the key's hits as far as it did before the first restore.
TEST(SessionKeys, ASideChainThatComesAndGoesWhileTheDawRestoresStates) {
  // Each round ends on the stereo track (configured at its block 20) with the side-chain
  // withheld (its last blocks): the dip measured then is the key's when it comes back.
  constexpr int kRounds = 6, kRoundBlocks = 30;
  std::unique_ptr<CPluginInstance> plugin;
  ASSERT_EQ(errText(bvk::host::openVst3Plugin(TARNO_PRODUCT_BUNDLE, nullptr, plugin)), "");
  ASSERT_EQ(dawPrepare(*plugin), "");
  ASSERT_EQ(setKeyParamText(*plugin, "KeySrc", "Ext"), "");
  ASSERT_EQ(setKeyParamText(*plugin, "Drive", "18"), "");
  bvk::host::CPluginState state;
  ASSERT_EQ(errText(plugin->saveState(state)), "");

  // The dip before any restore, on this thread before the DAW's process thread starts.
  DawBuffers buffers(stereoTrack, 2);
  int64_t position = 0;
  std::string failure = dawConfigure(*plugin, stereoTrack);
  ASSERT_EQ(failure, "");
  const double before = dipOnKeyHits(*plugin, buffers, position, failure);
  ASSERT_EQ(failure, "");
  ASSERT_GT(before, 3.0) << "the key does not duck the music before any restore";

  // Each round the process thread asks the restores to hold (held: the round they hold
  // for), measures the dip and lets them go on (resumed).
  std::atomic<int> asked{0}, held{0}, resumed{0};
  std::atomic<bool> done{false};
  double peak = 0.0;
  std::vector<double> dips;
  std::thread audio([&] {
    for (int round = 1; round <= kRounds && failure.empty(); ++round) {
      for (int b = 0; b < kRoundBlocks && failure.empty(); ++b, position += kBlock) {
        // A mono track and a stereo track in turn (the same buffers serve both).
        if (b % 10 == 0 && !(failure = dawConfigure(*plugin, (b / 10) % 2 ? monoTrack : stereoTrack)).empty()) break;
        fillTone(buffers.main(0), 220.0, 0.5, position);
        fillTone(buffers.main(1), 220.0, 0.5, position);
        for (size_t c = 0; c < 2; ++c) fillTone(buffers.aux(c), 60.0, 0.9, position);
        bvk::host::CDawBlock block = buffers.block(position);
        bvk::host::CDawBus buses[2] = {block.inputs[0], block.inputs[1]};
        if ((b / 4) % 2) buses[1].channels = 0;
        block.inputs = buses;
        failure = errText(plugin->dawProcess(block));
        peak = std::max(peak, peakOf(buffers.out(0)));
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      asked = round;
      while (held.load() != round) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      if (failure.empty()) dips.push_back(dipOnKeyHits(*plugin, buffers, position, failure));
      resumed = round;
    }
    done = true;
  });
  int restores = 0;
  while (!done) {
    const int round = asked.load();
    if (round != held.load()) {
      held = round;
      while (resumed.load() != round && !done) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      continue;
    }
    EXPECT_EQ(errText(plugin->loadState(state)), "");
    ++restores;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  audio.join();
  ASSERT_EQ(failure, "");
  EXPECT_GT(restores, 0);
  EXPECT_GT(peak, 0.05) << "the output carried no signal";
  ASSERT_EQ(dips.size(), static_cast<size_t>(kRounds));
  for (size_t r = 0; r < dips.size(); ++r)
    EXPECT_GT(dips[r], before - 1.0) << "after round " << r + 1 << " of restores the music dips " << dips[r]
                                     << " dB on the key's hits, " << before << " dB before the first";
}

}  // namespace sessionkeys
