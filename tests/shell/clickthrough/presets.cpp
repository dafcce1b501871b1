// Presets as a user loads them: a preset loaded from a bank of the preset manager (the
// factory's or the user's own) is one step of the undo history; stepping through the
// programs with the header's arrows keeps each program's own history; and fast stepping
// while the host plays leaves the editor showing the name, knobs and lists of one
// preset, the one the plug-in holds, which the clicks stepped to.
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <chrono>
#include <cmath>
#include <functional>
#include <thread>
#include <vector>

#include "ClickThroughSupport.h"

// A namespace of its own: the program builds its files as one unit.
namespace clickthrough_presets {

using namespace clickthrough;

// The header: previous and next preset, undo and redo, the preset manager.
constexpr int kPrevX = 113, kNextX = 269, kUndoX = 393, kRedoX = 415, kManagerX = 551, kHeaderY = 15;
// The preset manager (window pixels): the rows of both lists, the button rows.
constexpr int kBankX = 60, kPresetX = 300, kFirstRowY = 45, kRowHeight = 14;
constexpr int kButtonY = 240, kBankAddX = 51, kBankDeleteX = 146, kPresetAddX = 226;
// Drive, for the wheel.
constexpr int kDriveX = 125, kDriveY = 120;

class PresetClickThrough : public ClickThrough {
 protected:
  TopWindow openManager() {
    park();
    return openBy(kManagerX, kHeaderY);
  }
  void header(int x) { click(x, kHeaderY); }
  // A list of the preset manager once a click on an add button has added a row and
  // opened its name field, which Return then takes as it is.
  void addAndName(const TopWindow& m, int addX, const Box& list, const std::string& what) {
    const Pixels before = settled(list, "the preset manager's list at rest", kNoCaret);
    clickIn(m, addX, kButtonY);
    changedFrom(list, before, what + "'s row and its name field");
    key("Return");
    settled(list, what + " named", kNoCaret);
  }
  // The row of a list that the selection's bar covers, as the picture shows it: the band
  // of 14 pixels from the list's top (as rowsShown counts them) whose pixels differ from
  // the list's ground almost across its width, where a name's letters cover a few; -1 when
  // none does.
  static int selectedRow(const Pixels& list, int width) {
    constexpr int kRow = 14;
    const int height = width > 0 ? static_cast<int>(list.size() / 4u) / width : 0;
    if (height < 4) return -1;
    const uint8_t* ground = list.data() + (static_cast<size_t>(height - 2) * width + width / 2) * 4u;
    for (int top = 0, row = 0; top + kRow <= height; top += kRow, ++row) {
      int bar = 0, all = 0;
      for (int y = top + 3; y < top + kRow - 3; ++y)
        for (int x = 4; x < width - 16; ++x, ++all) {
          const uint8_t* p = list.data() + (static_cast<size_t>(y) * width + x) * 4u;
          bar += std::abs(p[0] - ground[0]) + std::abs(p[1] - ground[1]) + std::abs(p[2] - ground[2]) > 30;
        }
      if (all > 0 && bar * 10 > all * 8) return row;
    }
    return -1;
  }
  double drive() { return paramValue("Drive"); }
  double release() { return paramValue("Release"); }
};

TEST_F(PresetClickThrough, APresetLoadedFromABankIsOneUndoStep) {
  const double drive0 = drive(), release0 = release();
  // Drum Snap from Factory ROM.
  TopWindow m = openManager();
  ASSERT_NE(m.id, 0u) << "the preset manager did not open";
  clickIn(m, kBankX, kFirstRowY + kRowHeight);
  doubleClickIn(m, kPresetX, kFirstRowY + 4 * kRowHeight);
  ASSERT_TRUE(waitUntil("Drum Snap to load", [&] { return drive() != drive0 && release() != release0; }))
      << "Drum Snap was not loaded";
  const double snapDrive = drive(), snapRelease = release();
  ASSERT_TRUE(closeAll());
  header(kUndoX);
  waitUntil("one undo to take Drum Snap back", [&] { return drive() == drive0 && release() == release0; });
  EXPECT_DOUBLE_EQ(drive(), drive0) << "one undo does not take the factory preset back";
  EXPECT_DOUBLE_EQ(release(), release0);
  header(kRedoX);
  waitUntil("redo to load Drum Snap again", [&] { return drive() == snapDrive && release() == snapRelease; });
  EXPECT_DOUBLE_EQ(drive(), snapDrive) << "redo does not load it again";
  EXPECT_DOUBLE_EQ(release(), snapRelease);

  // Stored as the preset of a bank of the user's own, edited, then loaded from there.
  m = openManager();
  ASSERT_NE(m.id, 0u);
  addAndName(m, kBankAddX, Box{m.x + 9, m.y + 38, 172, 182}, "a new bank");
  addAndName(m, kPresetAddX, Box{m.x + 202, m.y + 38, 220, 182}, "a new preset");
  ASSERT_TRUE(closeAll());
  editor->wheel(kDriveX, kDriveY, 3);
  ASSERT_TRUE(waitUntil("the wheel to turn Drive", [&] { return drive() != snapDrive; }))
      << "the wheel did not turn Drive";
  const double edited = drive();
  m = openManager();
  ASSERT_NE(m.id, 0u);
  // The user's bank, selected since it was added, shows its preset: no click on it (a
  // click on the selected bank asks for its name field).
  const Box banks{m.x + 9, m.y + 38, 172, 182};
  ASSERT_EQ(selectedRow(settled(banks, "the banks at rest", kNoCaret), banks.width), 2)
      << "the user's bank is not the selected one: " << screenPicture("user-bank-not-selected");
  doubleClickIn(m, kPresetX, kFirstRowY);
  waitUntil("the user's preset to load", [&] { return drive() == snapDrive; });
  EXPECT_DOUBLE_EQ(drive(), snapDrive) << "the user's preset was not loaded";
  ASSERT_TRUE(closeAll());
  header(kUndoX);
  waitUntil("one undo to take the user's preset back", [&] { return drive() == edited; });
  EXPECT_DOUBLE_EQ(drive(), edited) << "one undo does not take the user's preset back";
  header(kUndoX);
  waitUntil("the undo of the wheel's step", [&] { return drive() == snapDrive; });
  EXPECT_DOUBLE_EQ(drive(), snapDrive) << "the step before it is not the wheel's";

  // The user's bank goes again; Session Bank stays selected for the next window.
  m = openManager();
  ASSERT_NE(m.id, 0u);
  const Box bankList{m.x + 9, m.y + 38, 172, 182};
  const Pixels shown = settled(bankList, "the banks at rest", kNoCaret);
  const int rows = rowsShown(shown, bankList.width);
  ASSERT_EQ(selectedRow(shown, bankList.width), 2) << "the user's bank is not the selected one before it goes: "
                                                   << screenPicture("user-bank-not-selected-to-delete");
  clickIn(m, kBankDeleteX, kButtonY);
  steady("the user's bank to go", [&] { return look(bankList); },
         [&](const Pixels& p) { return rowsShown(p, bankList.width) == rows - 1; });
  // Factory ROM is selected once the bank went: the click selects Session Bank.
  clickIn(m, kBankX, kFirstRowY);
  EXPECT_TRUE(closeAll());
}

// A click on the selected bank asks for its name field after the click's delay; anything
// the user does meanwhile ends that: a double click on a preset (which loads it), a click
// elsewhere in the window. The bank's row shows no name field however long after.
TEST_F(PresetClickThrough, AClickOnTheSelectedBankOpensNoNameFieldOnceTheUserDoesSomethingElse) {
  TopWindow m = openManager();
  ASSERT_NE(m.id, 0u) << "the preset manager did not open";
  const Box banks{m.x + 9, m.y + 38, 172, 182};
  // A bank of the user's own with a preset in it, both selected.
  addAndName(m, kBankAddX, banks, "a new bank");
  addAndName(m, kPresetAddX, Box{m.x + 202, m.y + 38, 220, 182}, "a new preset");
  const Pixels rest = settled(banks, "the banks at rest", kNoCaret);
  ASSERT_EQ(selectedRow(rest, banks.width), 2) << "the new bank is not the selected one: "
                                               << screenPicture("new-bank-not-selected");
  const struct {
    const char* what;
    std::function<void()> act;
  } cases[] = {
      {"a double click on the bank's preset", [&] { doubleClickIn(m, kPresetX, kFirstRowY); }},
      {"a click on the presets list below its rows", [&] { clickIn(m, kPresetX, kFirstRowY + 8 * kRowHeight); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    clickIn(m, kBankX, kFirstRowY + 2 * kRowHeight);
    c.act();
    // The bank's row keeps the selection's bar for twice the click's delay (three looks at
    // least); a name field over it, which covers the bar, ends the wait at once.
    bool opened = false;
    int looks = 0;
    const auto since = std::chrono::steady_clock::now();
    waitUntil("the bank's row selected, without a name field, for twice the click's delay", [&] {
      opened = selectedRow(look(banks), banks.width) != 2;
      return opened || (++looks >= 3 && std::chrono::steady_clock::now() - since >= std::chrono::milliseconds(1400));
    });
    EXPECT_FALSE(opened) << "the bank's name field opened: " << screenPicture("name-field-opened");
  }
  // The user's bank goes again; Session Bank stays selected for the next window.
  const int rows = rowsShown(rest, banks.width);
  clickIn(m, kBankDeleteX, kButtonY);
  steady("the user's bank to go", [&] { return look(banks); },
         [&](const Pixels& p) { return rowsShown(p, banks.width) == rows - 1; });
  clickIn(m, kBankX, kFirstRowY);
  EXPECT_TRUE(closeAll());
}

TEST_F(PresetClickThrough, TheHeadersArrowsKeepEachProgramsOwnUndoHistory) {
  const double drive0 = drive();
  editor->wheel(kDriveX, kDriveY, 3);
  ASSERT_TRUE(waitUntil("the wheel to turn Drive", [&] { return drive() != drive0; }))
      << "the wheel did not turn Drive";
  const double edited = drive();
  const double program0 = paramValue("Program");
  header(kNextX);
  ASSERT_TRUE(waitUntil("the next program", [&] { return paramValue("Program") > program0; }))
      << "the next program was not loaded";
  const double program1 = paramValue("Program");
  const double drive1 = drive();
  // The next program has no history of its own yet: undo changes nothing (looked at a
  // while after the click).
  header(kUndoX);
  run(0.5);
  EXPECT_DOUBLE_EQ(paramValue("Program"), program1);
  EXPECT_DOUBLE_EQ(drive(), drive1) << "undo on a fresh program changed it";
  // Back on the first program its edit is there, and so is the step that made it.
  header(kPrevX);
  waitUntil("the first program with its edit", [&] { return paramValue("Program") == program0 && drive() == edited; });
  EXPECT_DOUBLE_EQ(paramValue("Program"), program0);
  EXPECT_DOUBLE_EQ(drive(), edited) << "the first program lost its edit";
  header(kUndoX);
  waitUntil("the first program's undo", [&] { return drive() == drive0; });
  EXPECT_DOUBLE_EQ(drive(), drive0) << "the first program's history did not come back with it";
}

// The cores this process may run on: its affinity (taskset, a CI runner's share), not
// the machine's (all of them when the affinity cannot be read).
unsigned usableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return static_cast<unsigned>(CPU_COUNT(&set));
  return std::thread::hardware_concurrency();
}

// The host's audio thread: a tone through the plug-in in blocks of 256 samples, paced
// like real time, while the editor runs on the test's thread; and threads that keep every
// core the process may run on busy meanwhile (one a core: more would only starve the
// editor's thread further on the cores the process has).
class PlayingHost {
 public:
  PlayingHost(CPluginInstance& plugin, int busyThreads) : plugin(plugin) {
    audio = std::thread([this] { play(); });
    for (int i = 0; i < busyThreads; ++i)
      busy.emplace_back([this] {
        volatile double x = 1.0;
        while (!stop.load(std::memory_order_relaxed)) x = x * 1.0000001 + 1e-9;
      });
  }
  ~PlayingHost() {
    stop = true;
    audio.join();
    for (std::thread& t : busy) t.join();
  }
  bool failed() const { return processFailed.load(); }

 private:
  void play() {
    constexpr int frames = 256;
    std::vector<float> l(frames), r(frames), ol(frames), orr(frames);
    int64_t t = 0;
    auto next = std::chrono::steady_clock::now();
    while (!stop.load()) {
      for (int i = 0; i < frames; ++i, ++t)
        l[static_cast<size_t>(i)] = r[static_cast<size_t>(i)] =
            static_cast<float>(0.25 * std::sin(2.0 * M_PI * 1000.0 * static_cast<double>(t) / 48000.0));
      const void* in[2] = {l.data(), r.data()};
      void* out[2] = {ol.data(), orr.data()};
      bvk::host::CProcessBlock block;
      block.frames = frames;
      block.input = in;
      block.output = out;
      if (bvk::CError* err = plugin.process(block)) {
        bvk::CError::destroy(err);
        processFailed = true;
        return;
      }
      next += std::chrono::microseconds(5333);
      std::this_thread::sleep_until(next);
    }
  }

  CPluginInstance& plugin;
  std::thread audio;
  std::vector<std::thread> busy;
  std::atomic<bool> stop{false};
  std::atomic<bool> processFailed{false};
};

// What the editor shows of a preset: the name, the knobs with their read-outs, the
// character lists and the key filter (the meters, which follow the audio, left out).
// The name's box lies between the arrows (x 106 to 122 and 262 to 278 of the header, as
// high as it), whose shade follows hover and press, and inside the name's frame.
std::vector<std::vector<uint8_t>> presetPicture(const Screen& s) {
  const Box boxes[] = {
      {kEditorX + 125, kEditorY + 4, 134, 22},   // the preset's name
      {kEditorX + 88, kEditorY + 70, 208, 102},  // Drive, Attack, Release
      {kEditorX + 88, kEditorY + 172, 124, 88},  // Dry Mix, Output
      {kEditorX + 300, kEditorY + 70, 100, 145}, // mode, style, oversampling
      {kEditorX + 403, kEditorY + 75, 117, 190}, // the key filter
  };
  std::vector<std::vector<uint8_t>> out;
  for (const Box& b : boxes) out.push_back(s.cut(b));
  return out;
}

TEST_F(PresetClickThrough, FastSteppingWhileTheHostPlaysLeavesTheEditorOnOnePreset) {
  constexpr int kSteps = 5;
  uint32_t programId = 0;
  ASSERT_TRUE(plugin->findParam("Program", programId));
  // Each program's picture and values, stepped to slowly.
  std::vector<std::vector<std::vector<uint8_t>>> pictures;
  std::vector<double> programs, drives, releases, keyModes;
  // The name's box is the name's own: an arrow under the pointer (lit, waited for) leaves
  // it as it is.
  const std::vector<uint8_t> name = presetPicture(screen())[0];
  for (const int arrow : {kPrevX, kNextX}) {
    const Box lit{kEditorX + arrow - 7, kEditorY + 4, 15, 22};
    const Pixels unlit = look(lit);
    editor->moveTo(arrow, kHeaderY);
    changedFrom(lit, unlit, "the arrow at x " + std::to_string(arrow) + " to light under the pointer");
    EXPECT_EQ(presetPicture(screen())[0], name) << "the name's box changes under the pointer at x " << arrow;
    park();
  }
  // Each program of the slow round as the editor shows it once the click stepped to it.
  auto shown = [&] {
    Pixels all;
    for (const Pixels& b : presetPicture(screen())) all.insert(all.end(), b.begin(), b.end());
    return all;
  };
  Pixels last = shown();
  for (int i = 0; i <= kSteps; ++i) {
    if (i > 0) {
      const double before = paramValue("Program");
      header(kNextX);
      ASSERT_TRUE(waitUntil("the next program", [&] { return paramValue("Program") > before; }));
      park();
      last = steady("program " + std::to_string(i) + " shown", shown, [&](const Pixels& p) { return p != last; });
    }
    pictures.push_back(presetPicture(screen()));
    programs.push_back(paramValue("Program"));
    drives.push_back(drive());
    releases.push_back(release());
    keyModes.push_back(paramValue("SCMode"));
  }
  // The host plays and every core the process may run on is busy; the clicks come a few
  // hundredths of a second apart (or all at once), forwards from the first program and
  // back from the last, then the editor settles.
  const unsigned cores = std::max(2u, usableCores());
  PlayingHost host(*plugin, static_cast<int>(cores));
  for (const double gap : {0.0, 0.02, 0.06}) {
    for (const int direction : {kNextX, kPrevX}) {
      SCOPED_TRACE(std::string(direction == kNextX ? "next" : "previous") + " every " + std::to_string(gap) + " s");
      // The round's first program, set by the host, shown by the editor.
      const int first = direction == kNextX ? 0 : kSteps;
      EDITOR_ASSERT_OK(plugin->setParam(programId, programs[static_cast<size_t>(first)]));
      steady("the editor to show the round's first program", [&] { return presetPicture(screen())[0]; },
             [&](const Pixels& p) { return p == pictures[static_cast<size_t>(first)][0]; });
      for (int i = 0; i < kSteps; ++i) {
        editor->click(direction, kHeaderY);
        if (gap > 0.0) run(gap);
      }
      // The editor settles on one of the slow round's programs, the one the plug-in
      // holds, for ten looks in a row: waited for, however late a busy machine draws it.
      park();
      int p = -1, last = -1, same = 0;
      const std::string waited = editor->waitFor("the editor to rest on the program the plug-in holds", [&] {
        const double program = paramValue("Program");
        p = -1;
        for (int k = 0; k <= kSteps; ++k)
          if (programs[static_cast<size_t>(k)] == program) p = k;
        const bool shows = p >= 0 && presetPicture(screen()) == pictures[static_cast<size_t>(p)] &&
                           drive() == drives[static_cast<size_t>(p)] &&
                           paramValue("SCMode") == keyModes[static_cast<size_t>(p)];
        same = shows && p == last ? same + 1 : 0;
        last = shows ? p : -1;
        return same >= 10;
      });
      EXPECT_EQ(waited, "");
      ASSERT_GE(p, 0) << "the plug-in stepped beyond the programs of the slow round";
      // The clicks stepped it: on from the round's first program in their direction (a
      // click that comes before the audio side answered the one before steps from the
      // same program again: the selector steps from the session list it last heard).
      EXPECT_TRUE(direction == kNextX ? p > first : p < first)
          << "the clicks did not step from program " << first << ": the plug-in holds program " << p;
      EXPECT_DOUBLE_EQ(drive(), drives[static_cast<size_t>(p)]) << "program " << p;
      EXPECT_DOUBLE_EQ(release(), releases[static_cast<size_t>(p)]) << "program " << p;
      EXPECT_DOUBLE_EQ(paramValue("SCMode"), keyModes[static_cast<size_t>(p)]) << "program " << p;
      const auto shown = presetPicture(screen());
      static const char* const parts[] = {"name", "dynamics", "dry mix and output", "character", "key filter"};
      for (size_t b = 0; b < shown.size(); ++b)
        if (shown[b] != pictures[static_cast<size_t>(p)][b]) {
          keepPicture("fast stepping " + std::to_string(gap) + " " + std::to_string(p));
          ADD_FAILURE() << "the editor shows another " << parts[b] << " than program " << p << "'s";
        }
    }
  }
  EXPECT_FALSE(host.failed());
}

}  // namespace clickthrough_presets
