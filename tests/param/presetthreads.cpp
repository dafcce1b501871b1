// Preset operations under load: the main thread activates, selects, resets and
// exchanges presets and moves through the undo history while the audio thread takes
// and applies the queue; then editor, host and name edits come from three threads at
// once, so that every lock the registry and the undo history take is taken against
// the others. Nothing may deadlock (a watchdog ends the process when a thread stops
// making rounds), each thread's work has its effect (the audio thread's applied queue
// is what the audio side reads, a rename is read back, a saved bank holds bytes), and
// once everything has settled the audio values equal the values. Runs briefly by
// default; TARNO_STRESS_SECONDS sets the duration (the ThreadSanitizer build runs it
// longer). The rounds the stress time sets are progress to the process's watchdog
// (CWaitLimit::RoundMarks; the audio thread's passes, which go on while the main thread
// waits, are not): a case of any length runs under its usual limit.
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
#include "tools/wait_limit/CWaitLimit.h"

using namespace paramtest;
using bvk::host::CWaitLimit;

namespace {

// A thread's rounds, counted while it runs.
struct Rounds {
  explicit Rounds(const char* name) : name(name) {}
  const char* name;
  std::atomic<int64_t> count{0};
  std::atomic<bool> running{false};
  void add() { count.fetch_add(1); }
};

// Ends the process when a thread that runs makes no round for a minute: a deadlock must
// fail the run, not hang it, and a busy machine only makes the rounds slower.
class Watchdog {
 public:
  static constexpr double kQuietSeconds = 60.0;
  explicit Watchdog(std::vector<Rounds*> watched) : watched(std::move(watched)) {
    thread = std::thread([this] { watch(); });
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
  void watch() {
    using Clock = std::chrono::steady_clock;
    std::vector<int64_t> seen(watched.size(), -1);
    std::vector<Clock::time_point> since(watched.size(), Clock::now());
    std::unique_lock<std::mutex> lock(mutex);
    while (!cv.wait_for(lock, std::chrono::milliseconds(50), [this] { return done; })) {
      for (size_t i = 0; i < watched.size(); ++i) {
        const int64_t now = watched[i]->count.load();
        if (!watched[i]->running.load() || now != seen[i]) {
          seen[i] = now;
          since[i] = Clock::now();
        } else if (std::chrono::duration<double>(Clock::now() - since[i]).count() > kQuietSeconds) {
          std::fprintf(stderr, "watchdog: the %s thread made no round for %.0f s after %lld (a deadlock)\n",
                       watched[i]->name, kQuietSeconds, static_cast<long long>(now));
          std::abort();
        }
      }
    }
  }

  std::vector<Rounds*> watched;
  std::mutex mutex;
  std::condition_variable cv;
  bool done = false;
  std::thread thread;
};

// Marks a thread's rounds as running while it lives.
class Running {
 public:
  explicit Running(Rounds& r) : rounds(r) { rounds.running.store(true); }
  ~Running() { rounds.running.store(false); }

 private:
  Rounds& rounds;
};

class PresetThreads : public ::testing::Test {
 protected:
  Rounds mainRounds{"main"}, passes{"audio"}, editorRounds{"editor"}, hostRounds{"host"}, nameRounds{"names"};
  Watchdog watchdog{{&mainRounds, &passes, &editorRounds, &hostRounds, &nameRounds}};
  StoreFolder stores;
  RegistryTree tree;
  Plugin p{tree};
  CAudioParamRegistry* m = p.master;
  std::atomic<bool> stop{false};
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
      const Running running(passes);
      CAudioParam* gain = p.param("gain");
      CAudioParam* attack = p.param("modTarnovelite.mode-params.attack-type");
      double sink = 0.0;
      while (!stop.load(std::memory_order_relaxed)) {
        p.collector->applyQueuedChanges();
        sink += gain->audioValues.getValue(0, 0, 0.0) + attack->audioValues.getValue(1, 0, 0.0);
        passes.add();
        std::this_thread::sleep_for(std::chrono::microseconds(100));
      }
      if (sink == -1.0) std::fprintf(stderr, "unlikely\n");
    });
  }
  // The other threads have ended: the audio thread's passes take what they queued (two
  // more passes, the second begun after the last change), then it stops; every fixture
  // parameter's audio values, as the audio thread applied them, must equal its values.
  void stopAudioAndCompare() {
    const int64_t seen = passes.count.load();
    while (passes.count.load() < seen + 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    stop.store(true);
    audio.join();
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
  {
    const Running running(mainRounds);
    CWaitLimit::RoundMarks marks("the activations");
    for (int64_t rounds = 0; rounds < 8 || std::chrono::steady_clock::now() < end; ++rounds, mainRounds.add()) {
      marks.round();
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
  }
  stopAudioAndCompare();
}

// Each thread counts the rounds in which it saw its work take effect; the threads run
// the stress time and on until each has seen that (a thread that makes 1,000 rounds
// without it fails the test, one that stops making rounds the watchdog).
TEST_F(PresetThreads, EditorHostAndNameEditsNeverWaitForEachOther) {
  startAudio();
  const Bytes a = presetWithGain("97d2:A", -6, 1);
  std::atomic<int64_t> renamesRead{0}, banksSaved{0}, namesRead{0};
  std::atomic<bool> stopping{false};
  auto displayName = [](const CString& full) {
    CString tag, display;
    CAudioParamRegistry::splitPresetName(full, tag, display);
    return str(display);
  };

  // The editor link: renames (each a "Program name change" step), read back from the
  // registry, and undo/redo, which writes the preset name back through its listener.
  std::thread editor([&] {
    const Running running(editorRounds);
    CWaitLimit::RoundMarks marks("the editor's edits");
    for (int64_t i = 0; !stopping.load(std::memory_order_relaxed); ++i, editorRounds.add()) {
      marks.round();
      if (i % 3 == 0) {
        const char* name = i % 2 ? "Odd" : "Even";
        const int32_t current = m->getCurrentPreset();
        m->renamePreset(current, CString(name), nullptr);
        if (displayName(m->getPresetName(current)) == name) renamesRead.fetch_add(1);
      } else {
        int32_t position = 0;
        bvk::CStringArray titles;
        p.undo->getStepTitles(titles, position);
        p.undo->gotoStep(i % 3 == 1 ? position - 1 : position + 1, true);
      }
    }
  });
  // The host: program changes, state saves (a bank of bytes) and restores, program names.
  std::thread host([&] {
    const Running running(hostRounds);
    CWaitLimit::RoundMarks marks("the host's calls");
    for (int64_t i = 0; !stopping.load(std::memory_order_relaxed); ++i, hostRounds.add()) {
      marks.round();
      switch (i % 4) {
        case 0: m->selectPreset(static_cast<int32_t>(i % 3), nullptr); break;
        case 1: {
          bvk::CWriteSeqBuffer state;
          Err err(m->acquireBank(false, state));
          EXPECT_FALSE(err.failed()) << err.all();
          if (!err.failed() && state.getSize() > 0) banksSaved.fetch_add(1);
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
    }
  });
  // Names typed into the preset-name parameter, read back, and mode changes, each inside
  // its write section.
  std::thread names([&] {
    const Running running(nameRounds);
    CAudioParam* name = p.param("preset-name");
    CAudioParam* selector = p.param("modTarnovelite.mode");
    CWaitLimit::RoundMarks marks("the typed names");
    for (int64_t i = 0; !stopping.load(std::memory_order_relaxed); ++i, nameRounds.add()) {
      marks.round();
      const char* typed = i % 2 ? "Typed" : "Written";
      name->setString(0, 0, CString(typed), nullptr, nullptr, CParamUpdateContext());
      if (str(name->getString(0, 0)) == typed) namesRead.fetch_add(1);
      selector->setValue(static_cast<uint32_t>(i % 2), nullptr, nullptr, static_cast<double>(i % 3));
    }
  });

  // The stress time, then until each thread saw its work take effect or made 1,000
  // rounds without.
  std::this_thread::sleep_for(std::chrono::duration<double>(stressSeconds()));
  const int64_t editorAt = editorRounds.count.load(), hostAt = hostRounds.count.load(),
                namesAt = nameRounds.count.load();
  auto waiting = [](const std::atomic<int64_t>& effects, const Rounds& rounds, int64_t at) {
    return effects.load() == 0 && rounds.count.load() < at + 1000;
  };
  while (waiting(renamesRead, editorRounds, editorAt) || waiting(banksSaved, hostRounds, hostAt) ||
         waiting(namesRead, nameRounds, namesAt))
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  stopping.store(true);
  editor.join();
  host.join();
  names.join();
  EXPECT_GT(renamesRead.load(), 0) << "no rename of the editor's was read back in " << editorRounds.count.load()
                                   << " rounds";
  EXPECT_GT(banksSaved.load(), 0) << "no state the host saved held a bank in " << hostRounds.count.load()
                                  << " rounds";
  EXPECT_GT(namesRead.load(), 0) << "no typed name was read back in " << nameRounds.count.load() << " rounds";
  stopAudioAndCompare();
  // The session name follows the last rename of the current preset.
  CString tag, display;
  CAudioParamRegistry::splitPresetName(m->getCurrentPresetName(), tag, display);
  EXPECT_EQ(str(tag), "97d2");
}
