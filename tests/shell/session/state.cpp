// The session program: a project saved and reopened. Each track's instance is set up as
// a user sets it up, through the host's parameters and program list and through its
// editor (A/B is clicked), and, for the values the host does not see, through a state
// handed over as a DAW hands over a project edited elsewhere. The DAW saves the project
// and quits (every instance goes), then reopens it: fresh instances, buses arranged,
// set up, the saved state handed over, active, blocks processed. Each must hold what
// the project held: every parameter, both A/B settings and which is in use, the
// program (and the edits of the session's other programs), the routing and the
// editor's own settings.
//
// The stored values are read back from the states the plug-in saves: the preset at the
// start of its block ("aprs") holds every stored parameter value of the settings in
// use.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Audio/Params/CAudioParamStorage.h"
#include "Audio/Params/CAudioPreset.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/CWriteSeqBuffer.h"
#include "shell/ProductEditorSupport.h"
#include "shell/ProductTestSupport.h"
#include "support/Environment.h"
#include "support/ScreenTestSupport.h"
#include "support/XvfbServer.h"
#include "tools/host_editor/CEditorHost.h"
#include "tools/host/CPluginInstance.h"
#include "tools/host/CVst3Host.h"

namespace sessionstate {
namespace {

using bvk::host::CBusLayout;
using bvk::host::CEditorHost;
using bvk::host::CParamEvent;
using bvk::host::CParamInfo;
using bvk::host::CPluginInstance;
using bvk::host::CPluginState;
using bvk::host::CProcessBlock;
using bvk::host::CProcessSetup;
using producteditor::errorText;
namespace speakers = bvk::host::speakers;

producttest::ProductEnvironment* const stateEnv = producttest::environment();

constexpr uint32_t presetBlockId = 0x73727061u;  // "aprs"
constexpr int kFrames = 256;

// ---- the stored values in a saved state ---------------------------------------------------

// The preset at the start of a state's block: its name and each stored value by its
// key; rest is what the block's image holds after it.
struct StoredPreset {
  std::string name;
  std::map<std::string, std::vector<uint8_t>> values;
  std::vector<uint8_t> rest;
};

::testing::AssertionResult readStored(const CPluginState& state, StoredPreset& out) {
  bvk::CMemoryReader block(state.component.data(), static_cast<int32_t>(state.component.size()));
  bvk::CByteArray image;
  std::string e = errorText(block.readCompressedData(image, presetBlockId));
  if (!e.empty()) return ::testing::AssertionFailure() << e;
  bvk::CMemoryReader reader(image.data, image.size);
  bvk::CAudioPreset preset;
  e = errorText(preset.load(reader));
  if (!e.empty()) return ::testing::AssertionFailure() << e;
  out = StoredPreset();
  out.name = producttest::str(preset.name);
  for (auto* n = preset.values.first(); n; n = bvk::CAudioPreset::ValueMap::next(n))
    out.values[producttest::str(n->key)] = std::vector<uint8_t>(n->value.data, n->value.data + n->value.size);
  int64_t at = 0;
  e = errorText(reader.getPosition(at));
  if (!e.empty()) return ::testing::AssertionFailure() << e;
  out.rest.assign(image.data + at, image.data + image.size);
  return ::testing::AssertionSuccess();
}

// The keys whose values differ between two stored presets (a key missing on one side
// counts), one per line.
std::string storedDifferences(const StoredPreset& got, const StoredPreset& want) {
  std::string out;
  if (got.name != want.name) out += "name: " + got.name + " against " + want.name + "\n";
  for (const auto& v : want.values) {
    auto it = got.values.find(v.first);
    if (it == got.values.end() || it->second != v.second) out += v.first + "\n";
  }
  for (const auto& v : got.values)
    if (!want.values.count(v.first)) out += v.first + " (not in the project)\n";
  return out;
}

// A state block around a preset and whatever follows it in the image.
CPluginState stateOf(const bvk::CAudioPreset& preset, const std::vector<uint8_t>& rest) {
  bvk::CWriteSeqBuffer image;
  EXPECT_EQ(errorText(preset.save(image)), "");
  if (!rest.empty()) {
    EXPECT_EQ(errorText(image.write(rest.data(), static_cast<uint32_t>(rest.size()))), "");
  }
  bvk::CByteArray imageBytes;
  image.moveTo(imageBytes);
  bvk::CWriteSeqBuffer block;
  EXPECT_EQ(errorText(block.writeCompressedData(imageBytes, presetBlockId)), "");
  bvk::CByteArray bytes;
  block.moveTo(bytes);
  CPluginState state;
  state.component.assign(bytes.data, bytes.data + bytes.size);
  return state;
}

// A state with numbers of some stored values replaced (group 0, element by element),
// as a project edited outside the plug-in holds them; the rest of the image as saved.
using NumberEdits = std::vector<std::pair<std::string, std::vector<double>>>;
CPluginState withNumbers(const CPluginState& state, const NumberEdits& edits) {
  StoredPreset stored;
  EXPECT_TRUE(readStored(state, stored));
  bvk::CAudioPreset preset;
  preset.name = bvk::CString(stored.name.c_str());
  for (const auto& v : stored.values)
    bvk::CAudioPreset::findOrAddValue(preset.values, bvk::CString(v.first.c_str()))
        ->assign(v.second.data(), static_cast<int32_t>(v.second.size()));
  for (const auto& e : edits) {
    bvk::CByteArray* slot = preset.values.get(bvk::CString(e.first.c_str()));
    EXPECT_NE(slot, nullptr) << e.first;
    if (!slot) continue;
    bvk::CMemoryReader reader(slot->data, slot->size);
    bvk::CString path;
    bvk::CAudioParamStorage storage;
    storage.setFormat(1, 0, false, false);
    EXPECT_EQ(errorText(reader.readString(path)), "");
    EXPECT_EQ(errorText(storage.load(reader)), "");
    EXPECT_EQ(storage.getElementCount(0), static_cast<int32_t>(e.second.size())) << e.first;
    for (size_t k = 0; k < e.second.size() && static_cast<int32_t>(k) < storage.getElementCount(0); ++k)
      storage.groupValues[0][k] = e.second[k];
    bvk::CWriteSeqBuffer blob;
    EXPECT_EQ(errorText(blob.writeString(path)), "");
    EXPECT_EQ(errorText(storage.save(blob, -1)), "");
    bvk::CByteArray bytes;
    blob.moveTo(bytes);
    *slot = std::move(bytes);
  }
  return stateOf(preset, stored.rest);
}

// ---- the plug-in as the host sees it --------------------------------------------------------

uint32_t paramId(const CPluginInstance& p, const char* title) {
  uint32_t id = 0;
  EXPECT_TRUE(p.findParam(title, id)) << title;
  return id;
}

// The program parameter's id and the number of programs.
uint32_t programParam(const CPluginInstance& p, int32_t* count = nullptr) {
  CParamInfo info;
  for (int32_t i = 0; i < p.paramCount(); ++i)
    if (p.paramInfo(i, info) && info.programChange) {
      if (count) *count = info.stepCount + 1;
      return info.id;
    }
  ADD_FAILURE() << "no program parameter";
  return 0;
}

// The normalised values of every parameter the host sees, the program's among them.
std::vector<double> hostValues(const CPluginInstance& p) {
  std::vector<double> out;
  CParamInfo info;
  for (int32_t i = 0; i < p.paramCount(); ++i)
    if (p.paramInfo(i, info)) out.push_back(p.paramValue(info.id));
  return out;
}

// The host's values that differ, one per line ("Release: 0.4 against 0.6").
std::string hostDifferences(const CPluginInstance& p, const std::vector<double>& got, const std::vector<double>& want) {
  if (got.size() != want.size()) return "the parameter counts differ";
  std::string out;
  CParamInfo info;
  for (size_t i = 0; i < got.size(); ++i)
    if (std::fabs(got[i] - want[i]) > 1e-9 && p.paramInfo(static_cast<int32_t>(i), info))
      out += info.title + ": " + std::to_string(got[i]) + " against " + std::to_string(want[i]) + "\n";
  return out;
}

double fromText(const CPluginInstance& p, uint32_t id, const char* text) {
  double v = 0.0;
  EXPECT_TRUE(p.parseParamText(id, text, v)) << id << " = " << text;
  return v;
}

void setFromText(CPluginInstance& p, const char* title, const char* text) {
  const uint32_t id = paramId(p, title);
  EDITOR_ASSERT_OK(p.setParam(id, fromText(p, id, text)));
}

void selectProgram(CPluginInstance& p, int32_t index) {
  int32_t n = 0;
  const uint32_t id = programParam(p, &n);
  ASSERT_GT(n, index);
  EDITOR_ASSERT_OK(p.setParam(id, static_cast<double>(index) / (n - 1)));
}

// Blocks of a tone in every input channel (only in `only` when it is 0 or more), with
// the events in the first block; the peak of each output channel over the later half.
std::vector<double> processBlocks(CPluginInstance& p, int blocks, int only = -1,
                                  const std::vector<CParamEvent>& events = {}) {
  const int nIn = bvk::host::channelCount(p.busLayout().input);
  const int nOut = bvk::host::channelCount(p.busLayout().output);
  std::vector<std::vector<float>> in(static_cast<size_t>(nIn), std::vector<float>(kFrames));
  std::vector<std::vector<float>> out(static_cast<size_t>(nOut), std::vector<float>(kFrames));
  std::vector<const void*> inPtr;
  std::vector<void*> outPtr;
  for (auto& c : in) inPtr.push_back(c.data());
  for (auto& c : out) outPtr.push_back(c.data());
  std::vector<double> peak(static_cast<size_t>(nOut), 0.0);
  for (int b = 0; b < blocks; ++b) {
    for (int c = 0; c < nIn; ++c)
      for (int n = 0; n < kFrames; ++n)
        in[c][n] = only >= 0 && c != only
                       ? 0.0f
                       : 0.25f * static_cast<float>(std::sin(2.0 * M_PI * 440.0 * (b * kFrames + n) / 48000.0));
    CProcessBlock block;
    block.frames = kFrames;
    block.input = inPtr.data();
    block.output = outPtr.data();
    block.position = static_cast<int64_t>(b) * kFrames;
    if (b == 0) {
      block.events = events.data();
      block.eventCount = static_cast<int32_t>(events.size());
    }
    EXPECT_EQ(errorText(p.process(block)), "");
    if (b < blocks / 2) continue;
    for (int c = 0; c < nOut; ++c)
      for (float s : out[c]) peak[c] = std::max(peak[c], static_cast<double>(std::fabs(s)));
  }
  return peak;
}

// Which outputs carry a tone fed into the first input alone, one sign per output: '+'
// above -34 dBFS, '-' below (what earlier blocks left dies away meanwhile).
std::string outputsOfFirstInput(CPluginInstance& p) {
  const std::vector<double> peak = processBlocks(p, 40, 0);
  std::string out;
  for (double v : peak) out += v > 0.02 ? '+' : '-';
  return out;
}

// A track's instance as a DAW makes it: created, its buses arranged, set up, the saved
// state handed over when a project is reopened (none on a new track; before the
// activation, or after it as some hosts do), active, and a few blocks processed.
enum class StateWhen { inactive, active };
void openTrack(uint64_t arrangement, const CPluginState* state, StateWhen when, std::unique_ptr<CPluginInstance>& p) {
  EDITOR_ASSERT_OK(bvk::host::openVst3Plugin(TARNO_PRODUCT_BUNDLE, nullptr, p));
  CBusLayout layout;
  layout.input = layout.output = arrangement;
  EDITOR_ASSERT_OK(p->setBusLayout(layout, nullptr));
  CProcessSetup setup;
  setup.sampleRate = 48000.0;
  setup.maxBlockSize = kFrames;
  EDITOR_ASSERT_OK(p->setup(setup));
  if (state && when == StateWhen::inactive) EDITOR_ASSERT_OK(p->loadState(*state));
  EDITOR_ASSERT_OK(p->activate());
  processBlocks(*p, 2);
  if (state && when == StateWhen::active) EDITOR_ASSERT_OK(p->loadState(*state));
  processBlocks(*p, 2);
}

CPluginState saved(CPluginInstance& p) {
  CPluginState s;
  EXPECT_EQ(errorText(p.saveState(s)), "");
  return s;
}

// ---- the editor ---------------------------------------------------------------------------------

// The A/B button of the editor's header and its letters; the lit letter has the
// selection colour, bluer than the other's grey.
constexpr int kABx = 320, kABy = 15;
struct Box {
  int x, y, width, height;
};
constexpr Box kLetterA{306, 9, 10, 12}, kLetterB{324, 9, 10, 12};

int blueness(const std::vector<uint8_t>& rgba, int width, const Box& b) {
  int best = -1000;
  for (int y = b.y; y < b.y + b.height; ++y)
    for (int x = b.x; x < b.x + b.width; ++x) {
      const uint8_t* px = rgba.data() + (static_cast<size_t>(y) * width + x) * 4u;
      best = std::max(best, px[2] - px[0]);
    }
  return best;
}

// The editor lights the letter expected ('A' or 'B') of A/B, waited for as long as one
// wait may take; a failure says what was waited for and what the editor lit at the
// last look (or that no picture of the letters was taken).
::testing::AssertionResult lights(CEditorHost& editor, char expected) {
  editor.moveTo(40, 12);  // the header's logo, where nothing lights up under the pointer
  std::string seen = "no picture of the letters was taken";
  const std::string waited = editor.waitFor(std::string("the letter ") + expected + " lit", [&] {
    std::vector<uint8_t> rgba;
    int w = 0, h = 0;
    if (!editor.capture(rgba, w, h) || w < kLetterB.x + kLetterB.width || h < kLetterB.y + kLetterB.height)
      return false;
    const int a = blueness(rgba, w, kLetterA), b = blueness(rgba, w, kLetterB);
    const char lit = a > b ? 'A' : 'B';
    seen = std::string("the letter ") + lit + " is lit (blueness " + std::to_string(a) + " of A, " +
           std::to_string(b) + " of B)";
    return lit == expected;
  });
  if (waited.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << waited << ": " << seen;
}

void clickAB(CEditorHost& editor) { editor.click(kABx, kABy); }

// The tests that open editors: a private X server that DISPLAY names.
class SessionState : public ::testing::Test {
 protected:
  void SetUp() override {
    (void)stateEnv;
    if (!tarnotest::XvfbServer::isAvailable()) GTEST_SKIP() << "Xvfb is not installed";
    ASSERT_TRUE(server.start(1024, 768)) << server.failure();
    display.emplace("DISPLAY", server.display());
  }

 public:
  void openEditor(CPluginInstance& p, std::unique_ptr<CEditorHost>& editor) {
    EDITOR_ASSERT_OK(p.openEditor(server.display().c_str(), editor));
    // Drawn and at rest (its link to the audio side up): the same for ten looks in a row.
    std::vector<uint8_t> last;
    int same = 0;
    ASSERT_EQ(editor->waitFor("the editor drawn and at rest", [&] {
      std::vector<uint8_t> rgba;
      int w = 0, h = 0;
      if (editor->editorWindow() == 0 || !editor->capture(rgba, w, h) || tarnotest::colourCount(rgba) <= 50u)
        return false;
      same = rgba == last ? same + 1 : 0;
      last.swap(rgba);
      return same >= 10;
    }), "");
  }

  tarnotest::XvfbServer server;
  std::optional<tarnotest::Variable> display;  // the server's, for the test's life
};

// ---- the tracks of the project ------------------------------------------------------------------

struct Edit {
  const char* param;  // a host parameter's title
  const char* text;   // its value as a user types it
};

struct TrackCase {
  const char* name;
  uint64_t arrangement;
  StateWhen reopened;          // when the DAW hands the state over on reopening
  int otherProgram;            // a program edited first (-1: none), with its edits
  std::vector<Edit> otherEdits;
  int program;                 // the program chosen from the host's list next
  NumberEdits stored;          // values the host does not see, in a state handed over
  std::vector<Edit> a, b;      // A's settings, then B's (B starts as a copy of A)
  bool bInUse;                 // B is in use when the project is saved
};

const std::vector<TrackCase>& trackCases() {
  // Routing: internal channel k goes to host output out-routing[k] (0: none); groupsel
  // is the editor's selected channel group, show-all-channels a switch of its routing
  // window, oversampling the list's entry (3: 4X).
  static const std::vector<TrackCase> cases = {
      {"stereo vocal", speakers::stereo, StateWhen::inactive, -1, {}, 2,
       {{"io-params.out-routing", {2, 1, 0, 0, 0, 0, 0, 0}}},
       {{"Release", "180"}}, {{"Release", "485"}}, true},
      {"mono guitar", speakers::mono, StateWhen::inactive, 4, {{"Drive", "7.5"}, {"Attack", "33"}}, 12, {},
       {{"Drive", "30"}, {"Output", "-3"}}, {{"Drive", "12"}, {"KeySrc", "Ext"}, {"SCFreq", "2500"}}, false},
      {"5.1 bus", speakers::surround51, StateWhen::active, 16, {{"Release", "900"}, {"Bypass", "1"}}, 9,
       {{"groupsel", {2}}, {"io-params.show-all-channels", {1}}, {"oversampling", {3}}},
       {{"Drive2", "20"}, {"Rel3", "700"}}, {{"Drive2", "5"}, {"Out3", "-6"}, {"SCMode", "HiShelf"}}, true},
  };
  return cases;
}

// What a track held when the project was saved.
struct SavedTrack {
  CPluginState project;              // the state the DAW keeps
  StoredPreset storedA, storedB;     // the stored values with A, and with B, in use
  std::vector<double> hostA, hostB;  // the host's values in A and in B
  std::vector<double> hostOther;     // in the other program, after its edits
  std::string heard;                 // the outputs of a tone in the first input
};

// A new track set up as its case says, and the project's state of it.
void setUpTrack(SessionState& t, const TrackCase& c, SavedTrack& out) {
  std::unique_ptr<CPluginInstance> p;
  ASSERT_NO_FATAL_FAILURE(openTrack(c.arrangement, nullptr, StateWhen::inactive, p));
  if (c.otherProgram >= 0) {
    ASSERT_NO_FATAL_FAILURE(selectProgram(*p, c.otherProgram));
    for (const Edit& e : c.otherEdits) ASSERT_NO_FATAL_FAILURE(setFromText(*p, e.param, e.text));
    processBlocks(*p, 2);
    out.hostOther = hostValues(*p);
  }
  ASSERT_NO_FATAL_FAILURE(selectProgram(*p, c.program));
  processBlocks(*p, 2);
  if (!c.stored.empty()) {
    EDITOR_ASSERT_OK(p->loadState(withNumbers(saved(*p), c.stored)));
    processBlocks(*p, 2);
  }
  for (const Edit& e : c.a) ASSERT_NO_FATAL_FAILURE(setFromText(*p, e.param, e.text));
  processBlocks(*p, 2);
  out.hostA = hostValues(*p);

  std::unique_ptr<CEditorHost> editor;
  ASSERT_NO_FATAL_FAILURE(t.openEditor(*p, editor));
  ASSERT_TRUE(lights(*editor, 'A'));
  clickAB(*editor);
  ASSERT_TRUE(lights(*editor, 'B'));
  for (const Edit& e : c.b) ASSERT_NO_FATAL_FAILURE(setFromText(*p, e.param, e.text));
  processBlocks(*p, 2);
  out.hostB = hostValues(*p);
  ASSERT_TRUE(readStored(saved(*p), out.storedB));
  clickAB(*editor);
  ASSERT_TRUE(lights(*editor, 'A'));
  ASSERT_EQ(hostDifferences(*p, hostValues(*p), out.hostA), "") << "A before the project is saved";
  ASSERT_TRUE(readStored(saved(*p), out.storedA));
  if (c.bInUse) {
    clickAB(*editor);
    ASSERT_TRUE(lights(*editor, 'B'));
  }
  editor.reset();
  out.heard = outputsOfFirstInput(*p);
  out.project = saved(*p);
}

// Every track set up in turn, the project saved and the DAW quit (every instance
// gone); then the project reopened, every track at once into a fresh instance. Each
// shows the host the values of the settings in use and stores them, sounds as it did,
// lights the letter in use, brings the other settings back with one click of A/B and
// its own with the next, and keeps the edits of the session's other program.
TEST_F(SessionState, EveryTrackComesBackAsTheProjectHeldIt) {
  const auto& cases = trackCases();
  std::vector<SavedTrack> project(cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    ASSERT_NO_FATAL_FAILURE(setUpTrack(*this, cases[i], project[i]));
  }

  std::vector<std::unique_ptr<CPluginInstance>> tracks(cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    ASSERT_NO_FATAL_FAILURE(openTrack(cases[i].arrangement, &project[i].project, cases[i].reopened, tracks[i]));
  }
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    const TrackCase& c = cases[i];
    const SavedTrack& s = project[i];
    CPluginInstance& q = *tracks[i];
    const std::vector<double>& hostInUse = c.bInUse ? s.hostB : s.hostA;
    const std::vector<double>& hostOther = c.bInUse ? s.hostA : s.hostB;
    const StoredPreset& storedInUse = c.bInUse ? s.storedB : s.storedA;
    const StoredPreset& storedOther = c.bInUse ? s.storedA : s.storedB;
    const char inUse = c.bInUse ? 'B' : 'A', other = c.bInUse ? 'A' : 'B';

    EXPECT_EQ(hostDifferences(q, hostValues(q), hostInUse), "") << "the host's values";
    StoredPreset now;
    ASSERT_TRUE(readStored(saved(q), now));
    EXPECT_EQ(storedDifferences(now, storedInUse), "") << "the stored values";
    EXPECT_EQ(outputsOfFirstInput(q), s.heard) << "the outputs of a tone in the first input";

    std::unique_ptr<CEditorHost> editor;
    ASSERT_NO_FATAL_FAILURE(openEditor(q, editor));
    EXPECT_TRUE(lights(*editor, inUse));
    clickAB(*editor);
    EXPECT_TRUE(lights(*editor, other));
    EXPECT_EQ(hostDifferences(q, hostValues(q), hostOther), "") << "the host's values of " << other;
    ASSERT_TRUE(readStored(saved(q), now));
    EXPECT_EQ(storedDifferences(now, storedOther), "") << "the stored values of " << other;
    clickAB(*editor);
    EXPECT_TRUE(lights(*editor, inUse));
    EXPECT_EQ(hostDifferences(q, hostValues(q), hostInUse), "") << "the host's values back in " << inUse;
    editor.reset();

    if (c.otherProgram >= 0) {
      ASSERT_NO_FATAL_FAILURE(selectProgram(q, c.otherProgram));
      processBlocks(q, 2);
      EXPECT_EQ(hostDifferences(q, hostValues(q), s.hostOther), "") << "the session's other program";
    }
    // Gone before the next track's editor opens, as the tracks' editors would be in
    // turn.
    tracks[i].reset();
  }
}

// ---- the host's newest value -------------------------------------------------------------------

// A value the host sets is the one the plug-in keeps and saves, also when the plug-in
// reported another value of the parameter just before (a program's) or the host's
// automation played another one in the last block.
TEST(SessionSave, TheHostsNewestValueIsTheOneKeptAndSaved) {
  (void)stateEnv;
  enum class Before { program, automation };
  for (const Before before : {Before::program, Before::automation}) {
    SCOPED_TRACE(before == Before::program ? "right after a program" : "after automation played another value");
    std::unique_ptr<CPluginInstance> p;
    ASSERT_NO_FATAL_FAILURE(openTrack(speakers::stereo, nullptr, StateWhen::inactive, p));
    const uint32_t drive = paramId(*p, "Drive");
    if (before == Before::program) {
      ASSERT_NO_FATAL_FAILURE(selectProgram(*p, 4));
    } else {
      processBlocks(*p, 2, -1, {CParamEvent{drive, 0, fromText(*p, drive, "40")}});
    }
    ASSERT_NO_FATAL_FAILURE(setFromText(*p, "Drive", "7.5"));
    processBlocks(*p, 4);
    const double set = fromText(*p, drive, "7.5");
    EXPECT_DOUBLE_EQ(p->paramValue(drive), set);
    const CPluginState state = saved(*p);
    EXPECT_DOUBLE_EQ(p->paramValue(drive), set) << "after saving";
    std::unique_ptr<CPluginInstance> q;
    ASSERT_NO_FATAL_FAILURE(openTrack(speakers::stereo, &state, StateWhen::inactive, q));
    EXPECT_DOUBLE_EQ(q->paramValue(drive), set) << "in the reopened project";
  }
}

// ---- states of other builds ----------------------------------------------------------------------

// A state of an earlier build (the current preset alone) loads as it always did: the
// settings in use, without the program's place or the other A/B settings. A part after
// the preset that this build does not know (a later build's) is passed over, and so
// are fields a later build adds after the session; a session cut short is refused and
// changes nothing.
TEST(SessionSave, StatesOfEarlierAndLaterBuildsLoad) {
  (void)stateEnv;
  std::unique_ptr<CPluginInstance> p;
  ASSERT_NO_FATAL_FAILURE(openTrack(speakers::stereo, nullptr, StateWhen::inactive, p));
  ASSERT_NO_FATAL_FAILURE(selectProgram(*p, 5));
  processBlocks(*p, 2);
  ASSERT_NO_FATAL_FAILURE(setFromText(*p, "Release", "180"));
  processBlocks(*p, 2);
  const std::vector<double> values = hostValues(*p);
  const CPluginState state = saved(*p);
  StoredPreset stored;
  ASSERT_TRUE(readStored(state, stored));
  ASSERT_FALSE(stored.rest.empty()) << "the state holds no more than the preset";
  bvk::CAudioPreset preset;
  {
    const std::vector<uint8_t> image = [&] {
      bvk::CMemoryReader block(state.component.data(), static_cast<int32_t>(state.component.size()));
      bvk::CByteArray bytes;
      EXPECT_EQ(errorText(block.readCompressedData(bytes, presetBlockId)), "");
      return std::vector<uint8_t>(bytes.data, bytes.data + bytes.size);
    }();
    bvk::CMemoryReader reader(image.data(), static_cast<int32_t>(image.size()));
    ASSERT_EQ(errorText(preset.load(reader)), "");
  }
  // Without the program's place the first program is the current one.
  std::vector<double> withoutProgram = values;
  CParamInfo info;
  for (int32_t i = 0; i < p->paramCount(); ++i)
    if (p->paramInfo(i, info) && info.programChange) withoutProgram[static_cast<size_t>(i)] = 0.0;
  ASSERT_NE(withoutProgram, values);

  const std::vector<uint8_t> later = {'x', 'y', 'z', 'w', 1, 0, 0, 0, 9, 9};
  std::vector<uint8_t> sessionAndMore = stored.rest;
  sessionAndMore.insert(sessionAndMore.end(), {7, 7, 7, 7, 7});
  const struct {
    const char* name;
    std::vector<uint8_t> rest;
    const std::vector<double>& want;
  } loaded[] = {
      {"an earlier build's", {}, withoutProgram},
      {"with a later build's part", later, withoutProgram},
      {"with a later build's fields", sessionAndMore, values},
  };
  for (const auto& c : loaded) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<CPluginInstance> q;
    ASSERT_NO_FATAL_FAILURE(openTrack(speakers::stereo, nullptr, StateWhen::inactive, q));
    EDITOR_ASSERT_OK(q->loadState(stateOf(preset, c.rest)));
    processBlocks(*q, 2);
    EXPECT_EQ(hostDifferences(*q, hostValues(*q), c.want), "");
  }

  std::unique_ptr<CPluginInstance> q;
  ASSERT_NO_FATAL_FAILURE(openTrack(speakers::stereo, nullptr, StateWhen::inactive, q));
  const std::vector<double> before = hostValues(*q);
  const CPluginState beforeState = saved(*q);
  for (size_t cut : {size_t(4), size_t(8), size_t(12), stored.rest.size() / 2, stored.rest.size() - 1}) {
    SCOPED_TRACE(cut);
    const std::vector<uint8_t> rest(stored.rest.begin(), stored.rest.begin() + static_cast<std::ptrdiff_t>(cut));
    EXPECT_NE(errorText(q->loadState(stateOf(preset, rest))), "");
    EXPECT_EQ(hostDifferences(*q, hostValues(*q), before), "");
    EXPECT_EQ(saved(*q).component, beforeState.component);
  }
}

}  // namespace
}  // namespace sessionstate
