// The session program's tracks and audio: instances of the bundle on tracks of different
// widths, configured and fed the way a DAW does it (SessionBuses.h), and the DAW's
// reconfiguration of a running instance on its process thread while the instance's
// editor side lives on another.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "shell/ProductEditorSupport.h"
#include "shell/ProductTestSupport.h"
#include "shell/session/AudioThreadCalls.h"
#include "shell/session/SessionBuses.h"
#include "support/Environment.h"
#include "support/XvfbServer.h"
#include "tools/host_editor/CEditorHost.h"
#include "tools/host/CVst3Host.h"

namespace sessionbuses {

namespace {

// Settings stores below a fresh folder for the whole program.
producttest::ProductEnvironment* const busesEnv = producttest::environment();

std::string openOnTrack(std::unique_ptr<CPluginInstance>& plugin) {
  (void)busesEnv;
  if (std::string e = errText(bvk::host::openVst3Plugin(TARNO_PRODUCT_BUNDLE, nullptr, plugin)); !e.empty()) return e;
  return dawPrepare(*plugin);
}

std::string setParamText(CPluginInstance& p, const char* name, const char* text) {
  uint32_t id = 0;
  double v = 0.0;
  if (!p.findParam(name, id)) return std::string("no parameter ") + name;
  if (!p.parseParamText(id, text, v)) return std::string("parameter ") + name + " does not take " + text;
  return errText(p.setParam(id, v));
}

std::string setParamValue(CPluginInstance& p, const char* name, double normalised) {
  uint32_t id = 0;
  if (!p.findParam(name, id)) return std::string("no parameter ") + name;
  return errText(p.setParam(id, normalised));
}

// One instance of the session on its track: its buffers and what its outputs carried.
struct TrackInstance {
  const DawTrack* track = nullptr;
  std::unique_ptr<CPluginInstance> plugin;
  std::unique_ptr<DawBuffers> buffers;
  std::vector<double> peak;
  bool rightEqualsLeft = true;  // every sample of output 2 equal to output 1's
};

// The DAW's process thread: every track's configuration, then blocks for all of them
// in turn, the track's channels each a tone of its own (the mono track's second buffer
// silent). Peaks are taken from the second half of the blocks.
std::string runSession(std::vector<TrackInstance>& tracks, int blocks) {
  std::string failure;
  std::thread audio([&] {
    for (TrackInstance& t : tracks)
      if (std::string e = dawConfigure(*t.plugin, *t.track); !e.empty()) {
        failure = std::string(t.track->name) + ": " + e;
        return;
      }
    int64_t position = 0;
    for (int b = 0; b < blocks; ++b, position += kBlock) {
      for (TrackInstance& t : tracks) {
        const int32_t width = bvk::host::channelCount(t.track->width);
        for (int32_t c = 0; c < t.track->mainBuffers; ++c)
          if (c < width)
            fillTone(t.buffers->main(static_cast<size_t>(c)), 180.0 * (c + 1), 0.3, position);
          else
            std::fill(t.buffers->main(static_cast<size_t>(c)).begin(), t.buffers->main(static_cast<size_t>(c)).end(),
                      0.0f);
        if (std::string e = errText(t.plugin->dawProcess(t.buffers->block(position))); !e.empty()) {
          failure = std::string(t.track->name) + ": " + e;
          return;
        }
        if (b < blocks / 2) continue;
        for (size_t c = 0; c < t.buffers->outputs(); ++c)
          t.peak[c] = std::max(t.peak[c], peakOf(t.buffers->out(c)));
        if (t.buffers->outputs() >= 2 && t.buffers->out(1) != t.buffers->out(0)) t.rightEqualsLeft = false;
      }
    }
  });
  audio.join();
  return failure;
}

// What a DAW does to the side-chain of an instance that runs, one call at a time:
// switch the bus off or on, ask an empty or a stereo arrangement for it (the main
// buses the track's), stop or start the instance (setProcessing and setActive, as Ardour
// pairs them), stop or start processing alone (setProcessing), switch it off or on
// (setActive alone), choose the program "Mastering Compressor" in its program menu,
// restore a state saved with that program (masteringState), hold its thread up for
// 300 ms (the plug-in's main loop runs meanwhile), play blocks without a key, or play a
// key and measure how far it ducks.
enum class Daw { off, on, empty, stereo, stop, start, halt, go, inactive, active, program, restore, wait, play, duck };

// The state of an instance whose program is "Mastering Compressor" (4X oversampling),
// for Daw::restore; made by the test that restores it.
bvk::host::CPluginState masteringState;

// Chooses a program by its name as a DAW's program menu does: the program parameter set
// to the program's number.
std::string chooseProgram(CPluginInstance& p, const char* name) {
  for (int32_t i = 0; i < p.paramCount(); ++i) {
    bvk::host::CParamInfo info;
    if (!p.paramInfo(i, info) || !info.programChange) continue;
    for (int32_t k = 0; k <= info.stepCount; ++k) {
      const double v = info.stepCount > 0 ? static_cast<double>(k) / info.stepCount : 0.0;
      std::string text;
      if (p.paramText(info.id, v, text) && text == name) return errText(p.setParam(info.id, v));
    }
    return std::string("no program ") + name;
  }
  return "no program parameter";
}

// One call that changes the instance, without looking at the plug-in's answer to a bus
// or arrangement call (Ardour does not); empty, or what went wrong.
std::string dawCall(CPluginInstance& p, Daw call, const DawTrack& track) {
  bool accepted = false;
  std::string failure;
  switch (call) {
    case Daw::off:
    case Daw::on:
      errText(p.dawActivateBus(true, 1, call == Daw::on));
      break;
    case Daw::empty:
    case Daw::stereo:
      errText(p.dawSetArrangements({track.width, call == Daw::stereo ? spk::stereo : 0}, {track.output}, accepted));
      break;
    case Daw::stop:
      failure = dawStop(p);
      break;
    case Daw::start:
      failure = dawStart(p);
      break;
    case Daw::halt:
    case Daw::go:
      failure = errText(p.dawSetProcessing(call == Daw::go));
      break;
    case Daw::inactive:
    case Daw::active:
      failure = errText(p.dawSetActive(call == Daw::active));
      break;
    case Daw::wait:
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      break;
    case Daw::program:
      failure = chooseProgram(p, "Mastering Compressor");
      break;
    case Daw::restore:
      failure = errText(p.loadState(masteringState));
      break;
    case Daw::play:
    case Daw::duck:
      break;
  }
  return failure;
}

// The calls of a sequence on the DAW's process thread, one after another; the dip of
// each key played.
std::string runSideChainCalls(CPluginInstance& p, const std::vector<Daw>& calls, std::vector<double>& dips) {
  std::string failure;
  std::thread audio([&] {
    DawBuffers buffers(stereoTrack, 2);
    int64_t position = 0;
    for (size_t i = 0; i < calls.size() && failure.empty(); ++i) {
      switch (calls[i]) {
        case Daw::play:
          for (int b = 0; b < 8 && failure.empty(); ++b, position += kBlock) {
            fillTone(buffers.main(0), 220.0, 0.5, position);
            fillTone(buffers.main(1), 330.0, 0.5, position);
            for (size_t c = 0; c < 2; ++c) std::fill(buffers.aux(c).begin(), buffers.aux(c).end(), 0.0f);
            failure = errText(p.dawProcess(buffers.block(position)));
          }
          break;
        case Daw::duck:
          dips.push_back(dipOnKeyHits(p, buffers, position, failure));
          break;
        default:
          failure = dawCall(p, calls[i], stereoTrack);
          break;
      }
    }
  });
  audio.join();
  return failure;
}

// Noise of the sample at a position on a channel, -1 to 1: the same in every render.
float noiseAt(int64_t position, uint64_t channel) {
  uint64_t z = static_cast<uint64_t>(position) * 0x9E3779B97F4A7C15ull + channel * 0xD1B54A32D192ED03ull + 1;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  z ^= z >> 31;
  return static_cast<float>(static_cast<double>(z >> 11) * 0x1.0p-52 - 1.0);
}

// Music for a track, the same in every render: on each of its channels a tone with noise.
// A key level below 0: the side-chain carries the same music (a mono track's on both
// channels), so that the key is the same whether it comes from the side-chain or, without
// one, from the input; else a key of its own, a 60 Hz tone at that level.
constexpr double musicKey = -1.0;

void fillMusic(DawBuffers& buffers, const DawTrack& track, double key, int64_t position) {
  const int32_t width = bvk::host::channelCount(track.width);
  for (int32_t c = 0; c < track.mainBuffers; ++c) {
    std::vector<float>& channel = buffers.main(static_cast<size_t>(c));
    if (c >= width) {
      std::fill(channel.begin(), channel.end(), 0.0f);
      continue;
    }
    fillTone(channel, 220.0 * (c + 1), 0.4, position);
    for (size_t n = 0; n < channel.size(); ++n)
      channel[n] += 0.05f * noiseAt(position + static_cast<int64_t>(n), static_cast<uint64_t>(c));
  }
  for (size_t c = 0; c < 2; ++c) {
    if (key >= 0.0) {
      fillTone(buffers.aux(c), 60.0, key, position);
      continue;
    }
    const std::vector<float>& source = buffers.main(static_cast<int32_t>(c) < width ? c : 0);
    std::copy(source.begin(), source.end(), buffers.aux(c).begin());
  }
}

// A render of music through an instance on a track, configured as the DAW does it (with
// its side-chain): both outputs, each all blocks long, and what the audio thread's
// process calls took (AudioThreadCalls.h; -1 where not counted).
struct MusicRun {
  std::vector<float> out[2];
  int64_t locks = 0, heapCalls = 0;
};

// Where the DAW plays from a block on: its transport at a position (rolling on from
// there, or standing), silence or the music of that place.
struct Elsewhere {
  int block = -1;  // none
  int64_t position = 0;
  bool playing = true;
  bool silent = true;
};

// Before a block named in changes, the DAW makes the calls given for it. The key level of
// each block as fillMusic takes it.
std::string playMusic(CPluginInstance& p, const DawTrack& track, const std::function<double(int)>& key, int blocks,
                      const std::vector<std::pair<int, std::vector<Daw>>>& changes, MusicRun& run,
                      const Elsewhere& elsewhere = Elsewhere()) {
  std::string failure;
  std::thread audio([&] {
    failure = dawConfigure(p, track);
    DawBuffers buffers(track, 2);
    int64_t position = 0;
    bool playing = true;
    for (int b = 0; b < blocks && failure.empty(); ++b, position += playing ? kBlock : 0) {
      for (const auto& change : changes)
        for (size_t i = 0; i < change.second.size() && change.first == b && failure.empty(); ++i)
          failure = dawCall(p, change.second[i], track);
      if (b == elsewhere.block) {
        position = elsewhere.position;
        playing = elsewhere.playing;
      }
      fillMusic(buffers, track, key(b), position);
      if (elsewhere.block >= 0 && b >= elsewhere.block && elsewhere.silent) {
        for (size_t c = 0; c < static_cast<size_t>(track.mainBuffers); ++c)
          std::fill(buffers.main(c).begin(), buffers.main(c).end(), 0.0f);
        for (size_t c = 0; c < 2; ++c) std::fill(buffers.aux(c).begin(), buffers.aux(c).end(), 0.0f);
      }
      if (!failure.empty()) break;
      bvk::CError* err = nullptr;
      bvk::host::CDawBlock block = buffers.block(position);
      block.block.playing = playing;
      {
        sessioncalls::CountedCalls calls;
        err = p.dawProcess(block);
        run.locks = calls.locks() < 0 ? -1 : run.locks + calls.locks();
        run.heapCalls = calls.heapCalls() < 0 ? -1 : run.heapCalls + calls.heapCalls();
      }
      failure = errText(err);
      for (size_t c = 0; c < 2; ++c) run.out[c].insert(run.out[c].end(), buffers.out(c).begin(), buffers.out(c).end());
    }
  });
  audio.join();
  return failure;
}

// An instance on a track as the DAW opens it, keyed from the side-chain (Drive 18).
std::string openKeyed(std::unique_ptr<CPluginInstance>& plugin) {
  if (std::string e = openOnTrack(plugin); !e.empty()) return e;
  if (std::string e = setParamText(*plugin, "KeySrc", "Ext"); !e.empty()) return e;
  return setParamText(*plugin, "Drive", "18");
}

// The largest difference of two renders over [from, to) on an output, and where.
double largestDifference(const std::vector<float>& a, const std::vector<float>& b, size_t from, size_t to,
                         size_t* at = nullptr) {
  double d = 0.0;
  for (size_t n = from; n < to && n < a.size() && n < b.size(); ++n)
    if (std::fabs(a[n] - b[n]) > d) {
      d = std::fabs(a[n] - b[n]);
      if (at) *at = n;
    }
  return d;
}

// The side-chain removed and added again in Ardour's order (processing stopped, the
// instance switched off, the bus switched and arranged, then both back on).
const std::vector<Daw> ardourRemoves = {Daw::stop, Daw::off, Daw::empty, Daw::start};
const std::vector<Daw> ardourAdds = {Daw::stop, Daw::on, Daw::stereo, Daw::start};

}  // namespace

// A stereo track, a mono track and a 5.1 bus in one session, each configured as the DAW
// does it (the 5.1 bus after a refused 6-channel side-chain), processed together on the
// DAW's process thread: every output channel of every track carries the signal. On the
// mono track both outputs carry the one input, equal sample for sample, also bypassed.
TEST(SessionBuses, ThreeTracksConfiguredAsADawDoesCarryTheSignalOnEveryOutput) {
  std::vector<TrackInstance> tracks(3);
  const DawTrack* kinds[] = {&stereoTrack, &monoTrack, &surroundBus};
  for (size_t i = 0; i < tracks.size(); ++i) {
    TrackInstance& t = tracks[i];
    t.track = kinds[i];
    const std::string e = openOnTrack(t.plugin);
    ASSERT_TRUE(e.empty()) << t.track->name << ": " << e;
    const int32_t outputs = bvk::host::channelCount(t.track->output);
    t.buffers = std::make_unique<DawBuffers>(*t.track, outputs);
    t.peak.assign(static_cast<size_t>(outputs), 0.0);
  }
  std::string failure = runSession(tracks, 24);
  ASSERT_TRUE(failure.empty()) << failure;

  // What the plug-ins hold after the DAW's proposals.
  const std::vector<std::vector<uint64_t>> heldIns = {
      {spk::stereo, spk::stereo}, {spk::mono, spk::stereo}, {spk::surround51, spk::stereo}};
  for (size_t i = 0; i < tracks.size(); ++i) {
    std::vector<uint64_t> ins, outs;
    EDITOR_ASSERT_OK(tracks[i].plugin->dawArrangements(ins, outs));
    EXPECT_EQ(ins, heldIns[i]) << tracks[i].track->name;
    EXPECT_EQ(outs, std::vector<uint64_t>{tracks[i].track->output}) << tracks[i].track->name;
  }
  for (const TrackInstance& t : tracks)
    for (size_t c = 0; c < t.peak.size(); ++c)
      EXPECT_GT(t.peak[c], 0.05) << t.track->name << ", output " << c + 1;
  EXPECT_TRUE(tracks[1].rightEqualsLeft) << "mono track: output 2 differs from output 1";

  // Bypassed, the mono track still gives its input on both outputs.
  TrackInstance& mono = tracks[1];
  ASSERT_EQ(setParamValue(*mono.plugin, "Bypass", 1.0), "");
  std::vector<TrackInstance> monoOnly(1);
  monoOnly[0] = std::move(mono);
  std::fill(monoOnly[0].peak.begin(), monoOnly[0].peak.end(), 0.0);
  monoOnly[0].rightEqualsLeft = true;
  failure = runSession(monoOnly, 16);
  ASSERT_TRUE(failure.empty()) << failure;
  EXPECT_NEAR(monoOnly[0].peak[0], 0.3, 0.02);
  EXPECT_NEAR(monoOnly[0].peak[1], 0.3, 0.02);
  EXPECT_TRUE(monoOnly[0].rightEqualsLeft) << "bypassed mono track: output 2 differs from output 1";
}

// The DAW's reconfiguration of a running instance on its process thread, again and again
// (setActive(0), every bus activated, a new arrangement, setActive(1); a mono track and a
// stereo track in turn), while the thread that made the instance keeps its editor side
// busy: the editor open when an X server is at hand, the controller's values read and
// the state saved as a DAW's interface does. The side-chain bus the DAW activated
// before each arrangement stays active: with the key from the side-chain, a loud
// side-chain changes the output that a silent one leaves alone.
TEST(SessionBuses, ReconfiguredOnTheProcessThreadKeepsTheSideChainTheDawActivated) {
  std::unique_ptr<tarnotest::XvfbServer> server;
  std::optional<tarnotest::Variable> display;  // the plug-in's own connection
  if (tarnotest::XvfbServer::isAvailable()) {
    server = std::make_unique<tarnotest::XvfbServer>();
    if (server->start(1024, 768))
      display.emplace("DISPLAY", server->display());
    else
      server.reset();
  }
  std::unique_ptr<CPluginInstance> plugin;
  const std::string opened = openOnTrack(plugin);
  ASSERT_TRUE(opened.empty()) << opened;
  ASSERT_EQ(setParamText(*plugin, "KeySrc", "Ext"), "");
  ASSERT_EQ(setParamValue(*plugin, "Drive", 1.0), "");
  std::unique_ptr<bvk::host::CEditorHost> editor;
  if (server) EDITOR_ASSERT_OK(plugin->openEditor(server->display().c_str(), editor));
  uint32_t driveId = 0;
  ASSERT_TRUE(plugin->findParam("Drive", driveId));

  // Per round: the output's level with a loud side-chain and with a silent one, and
  // whether the two outputs were equal throughout (a mono track's are, a stereo
  // track's, fed two tones, are not).
  constexpr int kRounds = 6;
  struct Round {
    double loud = 0.0, silent = 0.0;
    bool equal = true;
  };
  std::vector<Round> rounds(kRounds);
  std::string failure;
  std::atomic<bool> done{false};
  std::thread audio([&] {
    int64_t position = 0;
    auto play = [&](DawBuffers& buffers, const DawTrack& track, double key, int blocks, double* rms, bool* equal) {
      for (int b = 0; b < blocks; ++b, position += kBlock) {
        fillTone(buffers.main(0), 440.0, 0.25, position);
        if (track.mainBuffers > 1)
          fillTone(buffers.main(1), track.width == spk::mono ? 0.0 : 550.0, track.width == spk::mono ? 0.0 : 0.25,
                   position);
        for (size_t c = 0; c < 2; ++c) fillTone(buffers.aux(c), 70.0, key, position);
        if (std::string e = errText(plugin->dawProcess(buffers.block(position))); !e.empty()) return e;
        if (b >= blocks - 6 && rms) *rms = std::max(*rms, rmsOf(buffers.out(0)));
        if (equal && buffers.out(1) != buffers.out(0)) *equal = false;
      }
      return std::string();
    };
    for (int r = 0; r < kRounds && failure.empty(); ++r) {
      const DawTrack& track = r % 2 ? monoTrack : stereoTrack;
      failure = dawConfigure(*plugin, track);
      if (!failure.empty()) break;
      DawBuffers buffers(track, 2);
      bool* equal = &rounds[r].equal;
      failure = play(buffers, track, 0.9, 20, &rounds[r].loud, equal);
      if (failure.empty()) failure = play(buffers, track, 0.0, 20, &rounds[r].silent, equal);
      // The side-chain flagged silent by the DAW: the plug-in reads it as silence.
      buffers.setAuxSilenceFlags(3);
      if (failure.empty()) failure = play(buffers, track, 0.0, 4, nullptr, nullptr);
    }
    done = true;
  });
  // The editor side meanwhile.
  bvk::host::CPluginState state;
  for (int turn = 0; !done; ++turn) {
    if (editor)
      editor->runFor(0.02);
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_GE(plugin->paramValue(driveId), 0.0);
    // No assertion returns here while the process thread runs.
    if (turn % 5 == 0) {
      EXPECT_EQ(errText(plugin->saveState(state)), "");
    }
  }
  audio.join();
  ASSERT_TRUE(failure.empty()) << failure;
  editor.reset();

  for (int r = 0; r < kRounds; ++r) {
    const double dB = 20.0 * std::log10(rounds[r].loud / rounds[r].silent);
    EXPECT_GT(std::fabs(dB), 1.0) << "round " << r << " (" << (r % 2 ? "mono" : "stereo")
                                  << "): the side-chain did not key (loud " << rounds[r].loud << ", silent "
                                  << rounds[r].silent << ")";
    EXPECT_EQ(rounds[r].equal, r % 2 == 1) << "round " << r << ": outputs 1 and 2 " << (r % 2 ? "differ" : "are equal");
  }
}

// A side-chain added to an instance that has already processed, in the order Ardour
// makes its calls when the user adds one (the bus switched off and given an empty
// arrangement while the track has none; later switched on, then given a stereo
// arrangement), in the reverse order, with the activation before or after both
// arrangements, and added and removed again and again: the instance keeps its buses,
// and after each addition a key ducks the music as far as on an instance whose
// side-chain was there from the start.
TEST(SessionBuses, ASideChainAddedAfterTheInstanceProcessedKeysAsOneThereFromTheStart) {
  std::unique_ptr<CPluginInstance> fromStart;
  ASSERT_EQ(openOnTrack(fromStart), "");
  ASSERT_EQ(setParamText(*fromStart, "KeySrc", "Ext"), "");
  ASSERT_EQ(setParamText(*fromStart, "Drive", "18"), "");
  std::vector<double> expected;
  ASSERT_EQ(runSideChainCalls(*fromStart, {Daw::stop, Daw::on, Daw::stereo, Daw::start, Daw::duck}, expected), "");
  ASSERT_GT(expected.at(0), 3.0) << "the key does not duck the music on an instance with a side-chain from the start";

  using D = Daw;
  const std::vector<Daw> without = {D::stop, D::off, D::empty, D::start, D::play};
  const std::vector<Daw> withOne = {D::stop, D::on, D::stereo, D::start, D::duck};
  struct Sequence {
    const char* name;
    std::vector<Daw> calls;
  };
  std::vector<Sequence> sequences = {
      {"in Ardour's order", {}},
      {"arrangements before activations",
       {D::stop, D::empty, D::off, D::start, D::play, D::stop, D::stereo, D::on, D::start, D::duck}},
      {"switched on before both arrangements",
       {D::stop, D::off, D::empty, D::start, D::play, D::stop, D::on, D::empty, D::stereo, D::start, D::duck}},
      {"switched on after both arrangements",
       {D::stop, D::off, D::empty, D::start, D::play, D::stop, D::empty, D::stereo, D::on, D::start, D::duck}},
      {"removed and added three times", {}},
  };
  for (const auto* part : {&without, &withOne}) sequences[0].calls.insert(sequences[0].calls.end(), part->begin(), part->end());
  for (int round = 0; round < 3; ++round)
    for (const auto* part : {&without, &withOne})
      sequences[4].calls.insert(sequences[4].calls.end(), part->begin(), part->end());

  for (const Sequence& sequence : sequences) {
    std::unique_ptr<CPluginInstance> plugin;
    ASSERT_EQ(openOnTrack(plugin), "") << sequence.name;
    ASSERT_EQ(setParamText(*plugin, "KeySrc", "Ext"), "");
    ASSERT_EQ(setParamText(*plugin, "Drive", "18"), "");
    std::vector<double> dips;
    ASSERT_EQ(runSideChainCalls(*plugin, sequence.calls, dips), "") << sequence.name;
    std::vector<uint64_t> ins, outs;
    EDITOR_ASSERT_OK(plugin->dawArrangements(ins, outs));
    EXPECT_EQ(ins, (std::vector<uint64_t>{spk::stereo, spk::stereo})) << sequence.name;
    for (size_t k = 0; k < dips.size(); ++k)
      EXPECT_GT(dips[k], expected[0] - 1.0) << sequence.name << ", key " << k + 1 << ": the music dips " << dips[k]
                                            << " dB on its hits, " << expected[0] << " dB with a side-chain from the start";
  }
}

// The side-chain removed and added again while the music plays, as a DAW does it between
// two blocks: in Ardour's order (also with the DAW's thread held up after the stop while
// the plug-in's main loop writes what it has to: none of it is a stored value), with the
// instance switched off and on alone around it, and by the bus's activation alone. The main buses stay, and so does the main path: the
// key is the music either way (the side-chain carries it too), so the output after each
// change is the output of a render without changes, on a stereo and on a mono track: no
// drop at the block edge, no step beyond the music's own, the level of the next block
// the same. The process calls take no lock and make no call of the system heap.
TEST(SessionBuses, ASideChainThatComesOrGoesWhileTheMusicPlaysLeavesTheOutputAsItWas) {
  constexpr int kBlocks = 40, kRemoved = 14, kAdded = 27;
  using D = Daw;
  struct Case {
    const char* name;
    std::vector<Daw> remove, add;
  };
  const Case cases[] = {
      {"in Ardour's order", ardourRemoves, ardourAdds},
      {"in Ardour's order, its thread held up after the stop", {D::stop, D::wait, D::off, D::empty, D::start},
       {D::stop, D::wait, D::on, D::stereo, D::start}},
      {"switched off and on around it", {D::inactive, D::off, D::empty, D::active},
       {D::inactive, D::on, D::stereo, D::active}},
      {"the bus switched alone", {D::off}, {D::on}},
  };
  const auto music = [](int) { return musicKey; };
  for (const DawTrack* track : {&stereoTrack, &monoTrack}) {
    std::unique_ptr<CPluginInstance> reference;
    ASSERT_EQ(openKeyed(reference), "") << track->name;
    MusicRun expected;
    ASSERT_EQ(playMusic(*reference, *track, music, kBlocks, {}, expected), "") << track->name;
    // The music's own largest step from one sample to the next.
    double musicStep = 0.0;
    for (const std::vector<float>& channel : expected.out)
      for (size_t n = kBlock; n < channel.size(); ++n)
        musicStep = std::max(musicStep, static_cast<double>(std::fabs(channel[n] - channel[n - 1])));

    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(track->name) + ", " + c.name);
      std::unique_ptr<CPluginInstance> plugin;
      ASSERT_EQ(openKeyed(plugin), "");
      MusicRun run;
      ASSERT_EQ(playMusic(*plugin, *track, music, kBlocks, {{kRemoved, c.remove}, {kAdded, c.add}}, run), "");
      for (const int block : {kRemoved, kAdded}) {
        const char* change = block == kRemoved ? "removed" : "added";
        const size_t edge = static_cast<size_t>(block) * kBlock;
        for (size_t ch = 0; ch < 2; ++ch) {
          const std::vector<float>& out = run.out[ch];
          const std::vector<float>& want = expected.out[ch];
          double step = 0.0, sum = 0.0, sumExpected = 0.0;
          for (size_t n = edge; n < edge + kBlock; ++n) {
            step = std::max(step, static_cast<double>(std::fabs(out[n] - out[n - 1])));
            sum += static_cast<double>(out[n]) * out[n];
            sumExpected += static_cast<double>(want[n]) * want[n];
          }
          size_t at = edge;
          const double deviation = largestDifference(out, want, edge, edge + kBlock, &at);
          const double dB = 10.0 * std::log10(sum / sumExpected);
          EXPECT_LE(step, musicStep) << "side-chain " << change << ", output " << ch + 1
                                     << ": a step beyond the music's own after the block edge";
          EXPECT_LT(deviation, 1e-4) << "side-chain " << change << ", output " << ch + 1 << ": sample " << at - edge
                                     << " after the edge is " << out[at] << ", " << want[at] << " without the change";
          EXPECT_LT(std::fabs(dB), 0.01) << "side-chain " << change << ", output " << ch + 1
                                         << ": the next block's level differs by " << dB << " dB";
        }
      }
      if (run.locks >= 0) {
        EXPECT_EQ(run.locks, 0) << "lock calls in the process calls";
      }
      if (run.heapCalls >= 0) {
        EXPECT_EQ(run.heapCalls, 0) << "calls of the system heap in the process calls";
      }
    }
  }
}

// With a key of its own on the side-chain, the key changes at the block edge where the
// side-chain goes (the music keys the next block, no longer the side-chain's silence) and
// where it comes back (its loud key keys the next block): the output runs as the render
// without the change up to the edge and departs from it within 256 samples after it.
TEST(SessionBuses, TheKeyChangesAtTheBlockEdgeWhereTheSideChainComesOrGoes) {
  constexpr int kBlocks = 30, kRemoved = 14, kAdded = 22;
  const auto key = [](int block) { return block < kRemoved ? 0.0 : 0.9; };
  // Renders without a change, with the removal alone, with both.
  const std::vector<std::vector<std::pair<int, std::vector<Daw>>>> changes = {
      {}, {{kRemoved, ardourRemoves}}, {{kRemoved, ardourRemoves}, {kAdded, ardourAdds}}};
  std::vector<MusicRun> runs(changes.size());
  for (size_t r = 0; r < runs.size(); ++r) {
    std::unique_ptr<CPluginInstance> plugin;
    ASSERT_EQ(openKeyed(plugin), "");
    ASSERT_EQ(playMusic(*plugin, stereoTrack, key, kBlocks, changes[r], runs[r]), "");
  }
  const struct {
    const char* change;
    int block;
    const MusicRun& with;
    const MusicRun& without;
  } edges[] = {{"removed", kRemoved, runs[1], runs[0]}, {"added", kAdded, runs[2], runs[1]}};
  for (const auto& e : edges) {
    const size_t edge = static_cast<size_t>(e.block) * kBlock;
    for (size_t ch = 0; ch < 2; ++ch) {
      EXPECT_LT(largestDifference(e.with.out[ch], e.without.out[ch], 0, edge), 1e-4)
          << "side-chain " << e.change << ", output " << ch + 1 << ": the output differs before the edge";
      EXPECT_GT(largestDifference(e.with.out[ch], e.without.out[ch], edge, edge + 256), 1e-3)
          << "side-chain " << e.change << ", output " << ch + 1 << ": the key did not change at the edge";
    }
  }
}

namespace {

// The largest sample of both outputs of a render from a sample on, and how many samples
// stand above a level.
double peakFrom(const MusicRun& run, size_t from, double level, size_t& above) {
  double peak = 0.0;
  above = 0;
  for (const std::vector<float>& out : run.out)
    for (size_t n = from; n < out.size(); ++n) {
      peak = std::max(peak, static_cast<double>(std::fabs(out[n])));
      if (std::fabs(out[n]) > level) ++above;
    }
  return peak;
}

}  // namespace

// A DAW that stops processing (setProcessing alone, or with setActive as Ardour pairs
// them, or switches the instance off alone) and starts it again where the music does not
// go on, its transport elsewhere or standing, and feeds silence: the output is silent from the first sample, as after a
// stop without a change, also where the side-chain was removed or switched off while
// processing stood (the music before the stop left the compressor's gain low and its
// delay lines full). The process calls take no lock and make no call of the system heap.
TEST(SessionBuses, AStartWhereTheMusicDoesNotGoOnBeginsInSilenceWhateverTheSideChainDid) {
  constexpr int kBlocks = 24, kStopped = 14;
  using D = Daw;
  // Switched off and on again alone with nothing changed, the instance goes on as it was
  // (processing never stopped): that row is taken with a change of the side-chain only.
  const struct {
    const char* name;
    std::vector<Daw> stop, start;
    bool processingStops;
  } stops[] = {{"processing stopped alone", {D::halt}, {D::go}, true},
               {"stopped as Ardour does", {D::stop}, {D::start}, true},
               {"switched off alone, processing on", {D::inactive}, {D::active}, false}};
  const struct {
    const char* name;
    std::vector<Daw> calls;
  } sidechains[] = {{"the side-chain as it was", {}},
                    {"the side-chain removed", {D::off, D::empty}},
                    {"the side-chain switched off", {D::off}}};
  const struct {
    const char* name;
    Elsewhere where;
  } restarts[] = {{"started at another place", {kStopped, 60 * static_cast<int64_t>(kRate), true}},
                  {"started with the transport standing", {kStopped, kStopped * kBlock, false}}};
  const auto music = [](int) { return musicKey; };
  for (const auto& stop : stops)
    for (const auto& sidechain : sidechains)
      for (const auto& restart : restarts) {
        if (!stop.processingStops && sidechain.calls.empty()) continue;
        SCOPED_TRACE(std::string(stop.name) + ", " + sidechain.name + ", " + restart.name);
        std::vector<Daw> calls = stop.stop;
        calls.insert(calls.end(), sidechain.calls.begin(), sidechain.calls.end());
        calls.insert(calls.end(), stop.start.begin(), stop.start.end());
        std::unique_ptr<CPluginInstance> plugin;
        ASSERT_EQ(openKeyed(plugin), "");
        MusicRun run;
        ASSERT_EQ(playMusic(*plugin, stereoTrack, music, kBlocks, {{kStopped, calls}}, run, restart.where), "");
        size_t loud = 0;
        const double before = peakFrom(run, (kStopped - 1) * kBlock, 1.0, loud);
        ASSERT_GT(before, 0.1) << "no music before the stop";
        size_t above = 0;
        const double peak = peakFrom(run, kStopped * kBlock, 1e-6, above);
        EXPECT_LT(peak, 1e-6) << above << " samples after the start stand above 1e-6";
        if (run.locks >= 0) {
          EXPECT_EQ(run.locks, 0) << "lock calls in the process calls";
        }
        if (run.heapCalls >= 0) {
          EXPECT_EQ(run.heapCalls, 0) << "calls of the system heap in the process calls";
        }
      }
}

// Values that wait for the audio thread when processing starts again (a program chosen
// in the DAW's menu, or a state it restored, while processing stood) take the whole start
// on the DAW's thread, whatever the side-chain did meanwhile, also where the music goes
// on: the process calls take no lock and make no call of the system heap (the program's
// 4X oversampling builds longer chains). Started at another place, the output is that of
// an instance that had the program from the start and made the same calls.
TEST(SessionBuses, ValuesSetWhileProcessingStoodTakeTheStartOnTheDawsThread) {
  constexpr int kBlocks = 20, kStopped = 12;
  const auto music = [](int) { return musicKey; };
  {
    std::unique_ptr<CPluginInstance> mastering;
    ASSERT_EQ(openKeyed(mastering), "");
    ASSERT_EQ(chooseProgram(*mastering, "Mastering Compressor"), "");
    MusicRun warm;
    ASSERT_EQ(playMusic(*mastering, stereoTrack, music, 2, {}, warm), "");
    ASSERT_EQ(errText(mastering->saveState(masteringState)), "");
  }
  using D = Daw;
  const struct {
    const char* name;
    std::vector<Daw> calls, sameWithout;
  } cases[] = {
      {"a program chosen, the side-chain removed",
       {D::stop, D::program, D::off, D::empty, D::start},
       {D::stop, D::off, D::empty, D::start}},
      {"a state restored, the side-chain removed",
       {D::stop, D::restore, D::off, D::empty, D::start},
       {D::stop, D::off, D::empty, D::start}},
      {"the side-chain removed, a state restored",
       {D::stop, D::off, D::empty, D::restore, D::start},
       {D::stop, D::off, D::empty, D::start}},
      {"a state restored, the side-chain switched off (processing stopped alone)",
       {D::halt, D::restore, D::off, D::go},
       {D::halt, D::off, D::go}},
  };
  for (const auto& c : cases)
    for (const bool goesOn : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (goesOn ? ", the music going on" : ", started at another place"));
      const Elsewhere where =
          goesOn ? Elsewhere() : Elsewhere{kStopped, 60 * static_cast<int64_t>(kRate), true, false};
      std::unique_ptr<CPluginInstance> plugin;
      ASSERT_EQ(openKeyed(plugin), "");
      MusicRun run;
      ASSERT_EQ(playMusic(*plugin, stereoTrack, music, kBlocks, {{kStopped, c.calls}}, run, where), "");
      if (run.locks >= 0) {
        EXPECT_EQ(run.locks, 0) << "lock calls in the process calls";
      }
      if (run.heapCalls >= 0) {
        EXPECT_EQ(run.heapCalls, 0) << "calls of the system heap in the process calls";
      }
      if (goesOn) continue;
      std::unique_ptr<CPluginInstance> reference;
      ASSERT_EQ(openKeyed(reference), "");
      ASSERT_EQ(chooseProgram(*reference, "Mastering Compressor"), "");
      MusicRun expected;
      ASSERT_EQ(playMusic(*reference, stereoTrack, music, kBlocks, {{kStopped, c.sameWithout}}, expected, where), "");
      const size_t start = static_cast<size_t>(kStopped) * kBlock, end = run.out[0].size();
      for (size_t ch = 0; ch < 2; ++ch) {
        size_t at = start;
        const double d = largestDifference(run.out[ch], expected.out[ch], start, end, &at);
        EXPECT_LT(d, 1e-4) << "output " << ch + 1 << ", sample " << at - start << " after the start is "
                           << run.out[ch][at] << ", " << expected.out[ch][at] << " with the program from the start";
      }
    }
}

}  // namespace sessionbuses
