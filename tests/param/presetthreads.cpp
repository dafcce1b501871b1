// Preset operations under load: the main thread activates, selects, resets and
// exchanges presets and moves through the undo history while the audio thread takes
// and applies the queue; then editor, host and name edits come from three threads at
// once, so that every lock the registry and the undo history take is taken against
// the others. Nothing may deadlock (a watchdog ends the process if it does), and once
// everything has settled the audio values equal the values. Runs briefly by default;
// TARNO_STRESS_SECONDS sets the duration (the ThreadSanitizer build runs it longer).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "RegistrySupport.h"

using namespace paramtest;

namespace {

// Ends the process when the test has not finished long after its duration: a deadlock
// must fail the run, not hang it.
class Watchdog {
 public:
  explicit Watchdog(double seconds) {
    thread = std::thread([this, seconds] {
      std::unique_lock<std::mutex> lock(mutex);
      if (!cv.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return done; })) {
        std::fprintf(stderr, "watchdog: the threads did not finish (deadlock)\n");
        std::abort();
      }
    });
  }
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      done = true;
    }
    cv.notify_all();
    thread.join();
  }

 private:
  std::mutex mutex;
  std::condition_variable cv;
  bool done = false;
  std::thread thread;
};

class PresetThreads : public ::testing::Test {
 protected:
  Watchdog watchdog{60.0 + 4.0 * stressSeconds()};
  StoreFolder stores;
  RegistryTree tree;
  Plugin p{tree};
  CAudioParamRegistry* m = p.master;
  std::atomic<bool> stop{false};
  std::atomic<int64_t> passes{0};
  std::thread audio;

  ~PresetThreads() override {
    stop.store(true);
    if (audio.joinable()) audio.join();
  }

  // The audio thread, processing: takes and applies the queue and reads what the
  // modules read.
  void startAudio() {
    p.env->setProcessing(true);
    audio = std::thread([this] {
      CAudioParam* gain = p.param("gain");
      CAudioParam* attack = p.param("modTarnovelite.mode-params.attack-type");
      double sink = 0.0;
      while (!stop.load(std::memory_order_relaxed)) {
        p.collector->applyQueuedChanges();
        sink += gain->audioValues.getValue(0, 0, 0.0) + attack->audioValues.getValue(1, 0, 0.0);
        passes.fetch_add(1, std::memory_order_relaxed);
        std::this_thread::sleep_for(std::chrono::microseconds(100));
      }
      if (sink == -1.0) std::fprintf(stderr, "unlikely\n");
    });
  }
  // Stops the audio thread (the other threads have ended); then every fixture
  // parameter's audio values must equal its values.
  void stopAudioAndCompare() {
    // A loaded machine may not have given it a pass yet; the watchdog ends a real hang.
    while (passes.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    stop.store(true);
    audio.join();
    EXPECT_GT(passes.load(), 0);
    expectAudioFollows();
  }

  static Bytes presetWithGain(const char* name, double gain, double mode) {
    CAudioPreset preset;
    preset.name = CString(name);
    *CAudioPreset::findOrAddValue(preset.values, CString("gain")) = numericBlob("audio.modMain.gain", {{gain}});
    *CAudioPreset::findOrAddValue(preset.values, CString("modTarnovelite.mode")) =
        numericBlob("audio.modMain.modTarnovelite.mode", {{mode}, {mode + 1}});
    return presetImage(preset);
  }

  // Every fixture parameter's audio values equal its values (a group removed on one
  // side is an empty group on the other).
  void expectAudioFollows() {
    p.collector->applyQueuedChanges();
    for (const char* name : fixtureParams()) {
      CAudioParam* param = p.param(name);
      const int32_t groups = std::max(param->audioValues.getGroupCount(), param->values.getGroupCount());
      for (int32_t g = 0; g < groups; ++g) {
        if (param->values.isItemType())
          EXPECT_EQ(texts(param->audioValues, g), texts(param->values, g)) << name << " " << g;
        else
          EXPECT_EQ(row(param->audioValues, g), row(param->values, g)) << name << " " << g;
      }
    }
  }
};

}  // namespace

TEST_F(PresetThreads, ActivationWhileTheAudioThreadRuns) {
  startAudio();
  const Bytes a = presetWithGain("97d2:A", -6, 1);
  const Bytes b = presetWithGain("97d2:B", 3, 2);
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(stressSeconds());
  int64_t rounds = 0;
  for (; rounds < 8 || std::chrono::steady_clock::now() < end; ++rounds) {
    Reader r(rounds % 2 ? a : b);
    Err err(m->activatePreset(*r.reader, false, rounds % 3 == 2 ? 1 : -1));
    ASSERT_FALSE(err.failed()) << err.all();
    switch (rounds % 6) {
      case 0: m->selectPreset(static_cast<int32_t>((rounds / 6) % 3), nullptr); break;
      case 1: m->activateROMPreset(static_cast<int32_t>(rounds % 3)); break;
      case 2: p.undo->gotoStep(0, true); break;
      case 3: m->exchangeShadowPreset(); break;
      case 4: m->resetParams(); break;
      default: p.undo->gotoStep(1, true); break;
    }
  }
  stopAudioAndCompare();
}

TEST_F(PresetThreads, EditorHostAndNameEditsNeverWaitForEachOther) {
  startAudio();
  const Bytes a = presetWithGain("97d2:A", -6, 1);
  std::atomic<int64_t> editorRounds{0}, hostRounds{0}, nameRounds{0};
  std::atomic<bool> stopping{false};

  // The editor link: renames (each a "Program name change" step) and undo/redo, which
  // writes the preset name back through its listener.
  std::thread editor([&] {
    for (int64_t i = 0; !stopping.load(std::memory_order_relaxed); ++i) {
      if (i % 3 == 0) {
        m->renamePreset(m->getCurrentPreset(), CString(i % 2 ? "Odd" : "Even"), nullptr);
      } else {
        int32_t position = 0;
        bvk::CStringArray titles;
        p.undo->getStepTitles(titles, position);
        p.undo->gotoStep(i % 3 == 1 ? position - 1 : position + 1, true);
      }
      editorRounds.fetch_add(1);
    }
  });
  // The host: program changes, state saves and restores, program names.
  std::thread host([&] {
    for (int64_t i = 0; !stopping.load(std::memory_order_relaxed); ++i) {
      switch (i % 4) {
        case 0: m->selectPreset(static_cast<int32_t>(i % 3), nullptr); break;
        case 1: {
          bvk::CWriteSeqBuffer state;
          Err err(m->acquireBank(false, state));
          EXPECT_FALSE(err.failed()) << err.all();
          break;
        }
        case 2: {
          Reader r(a);
          Err err(m->activatePreset(*r.reader, true, -1));
          EXPECT_FALSE(err.failed()) << err.all();
          break;
        }
        default:
          for (int32_t k = 0; k < m->getPresetCount(); ++k) (void)m->getPresetName(k);
          break;
      }
      hostRounds.fetch_add(1);
    }
  });
  // Names typed into the preset-name parameter and mode changes, each inside its
  // write section.
  std::thread names([&] {
    CAudioParam* name = p.param("preset-name");
    CAudioParam* selector = p.param("modTarnovelite.mode");
    for (int64_t i = 0; !stopping.load(std::memory_order_relaxed); ++i) {
      name->setString(0, 0, CString(i % 2 ? "Typed" : "Written"), nullptr, nullptr, CParamUpdateContext());
      selector->setValue(static_cast<uint32_t>(i % 2), nullptr, nullptr, static_cast<double>(i % 3));
      nameRounds.fetch_add(1);
    }
  });

  // The stress time, and at least one round of each thread however busy the machine is
  // (the watchdog ends a real hang).
  std::this_thread::sleep_for(std::chrono::duration<double>(stressSeconds()));
  while (editorRounds.load() == 0 || hostRounds.load() == 0 || nameRounds.load() == 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  stopping.store(true);
  editor.join();
  host.join();
  names.join();
  EXPECT_GT(editorRounds.load(), 0);
  EXPECT_GT(hostRounds.load(), 0);
  EXPECT_GT(nameRounds.load(), 0);
  stopAudioAndCompare();
  // The session name follows the last rename of the current preset.
  CString tag, display;
  CAudioParamRegistry::splitPresetName(m->getCurrentPresetName(), tag, display);
  EXPECT_EQ(str(tag), "97d2");
}
