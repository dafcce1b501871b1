// The routing window and its routing presets manager as a user clicks through them:
// the window reads the routing as the routers do (stereo layouts, and Ardour's stereo
// and mono tracks with their side-chain), its presets list shows every name whole and
// its "Show all channels" box shows and switches; the manager lists the built-in
// layouts under Factory ROM and loads them by Return, by a double click and by its
// Activate button, each load one undo step; a fixed bank opens no rename field; a bank
// and a preset of the user's own are added, renamed, loaded and deleted.
// What a layout does is heard: a tone on the left input alone, and what each output
// carries.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "ClickThroughSupport.h"

// A namespace of its own: the program builds its files as one unit.
namespace clickthrough_routing {

using namespace clickthrough;

// The header's undo and redo (editor pixels).
constexpr int kUndoX = 393, kRedoX = 415, kHeaderY = 15;
// The routing window's buttons (window pixels): its presets list and Manage...
constexpr int kRoutingX = 427, kRoutingY = 41, kManageX = 341, kManageY = 217;
// The routing window's grid (window pixels): the first button's left edge, the width of
// a column, and the middle of the row of the host's inputs and of its outputs. A host
// channel's button shows its name, then the channel.
constexpr int kGridX = 102, kColumn = 50, kInputRowY = 31, kOutputRowY = 159;
// The middle of the routing window's "Show all channels" box (window pixels).
constexpr int kShowAllX = 13, kShowAllY = 216;
// The routing presets manager (window pixels): the rows of both lists, the button rows.
constexpr int kBankX = 60, kPresetX = 300, kFirstRowY = 45, kRowHeight = 14;
constexpr int kButtonY = 240, kBankAddX = 51, kBankDeleteX = 146, kPresetAddX = 226, kPresetDeleteX = 346,
              kActivateX = 405;

// Tracks as Ardour sets them up: a main input of the track's width and a stereo
// side-chain bus, both active, and a stereo output; what the routing window shows of
// the default routing of each.
struct TrackCase {
  const char* name;
  uint64_t input;
  const char* inputs;   // the channel fed by each input of the host, the side-chain's last
  const char* outputs;  // the channel played by each output
};
const TrackCase kTracks[] = {
    {"stereo track", bvk::host::speakers::stereo, "1234", "12"},
    // The one input to channel 1, which both outputs play.
    {"mono track", bvk::host::speakers::mono, "123", "11"},
};

class RoutingClickThrough : public ClickThrough {
 protected:
  struct Outputs {
    double left = 0.0, right = 0.0;  // RMS
  };
  // A quarter of a second of a 1 kHz tone at -12 dBFS on the left input alone (or on the
  // right alone): the RMS of each output over its second half.
  Outputs play(bool onRight = false) {
    constexpr int frames = 256, blocks = 48;
    std::vector<float> inL(frames), inR(frames, 0.0f), outL(frames), outR(frames);
    double sumL = 0.0, sumR = 0.0;
    int counted = 0;
    for (int b = 0; b < blocks; ++b) {
      for (int i = 0; i < frames; ++i, ++phase)
        inL[static_cast<size_t>(i)] = static_cast<float>(0.25 * std::sin(2.0 * M_PI * 1000.0 * phase / 48000.0));
      const void* inputs[2] = {onRight ? inR.data() : inL.data(), onRight ? inL.data() : inR.data()};
      void* outputs[2] = {outL.data(), outR.data()};
      bvk::host::CProcessBlock block;
      block.frames = frames;
      block.input = inputs;
      block.output = outputs;
      block.position = phase - frames;
      EXPECT_EQ(producteditor::errorText(plugin->process(block)), "");
      if (b < blocks / 2) continue;
      for (int i = 0; i < frames; ++i) {
        sumL += static_cast<double>(outL[static_cast<size_t>(i)]) * outL[static_cast<size_t>(i)];
        sumR += static_cast<double>(outR[static_cast<size_t>(i)]) * outR[static_cast<size_t>(i)];
      }
      counted += frames;
    }
    return Outputs{std::sqrt(sumL / counted), std::sqrt(sumR / counted)};
  }
  static constexpr double kHeard = 0.03, kSilent = 0.003;  // -30 and -50 dBFS
  // What the outputs carry once accept takes it: played again at each look, as what the
  // editor changed reaches the audio side with the blocks. The last play.
  Outputs playUntil(const std::string& what, const std::function<bool(const Outputs&)>& accept,
                    bool onRight = false) {
    Outputs heard;
    waitUntil(what, [&] { return accept(heard = play(onRight)); });
    return heard;
  }
  // The tone on the left input heard on the left output alone, on the right alone, on both.
  static bool leftOnly(const Outputs& o) { return o.left > kHeard && o.right < kSilent; }
  static bool rightOnly(const Outputs& o) { return o.right > kHeard && o.left < kSilent; }
  static bool onBoth(const Outputs& o) { return o.left > kHeard && std::abs(o.right - o.left) < o.left * 0.05; }

  // The routing window, then its presets manager (ids 0 when either did not open).
  void openManager(TopWindow& routing, TopWindow& manager) {
    routing = openBy(kRoutingX, kRoutingY);
    if (routing.id == 0) return;
    manager = openIn(routing, kManageX, kManageY, {routing});
  }
  static Box bankList(const TopWindow& m) { return Box{m.x + 9, m.y + 38, 172, 182}; }
  static Box presetList(const TopWindow& m) { return Box{m.x + 202, m.y + 38, 220, 182}; }
  // Rows of a fixed bank's preset list that the selection moves through by Down from the
  // first row, which is clicked first (a fixed bank's row opens no name field): each move
  // is waited for while fewer than the rows expected are counted, then each further Down
  // is looked at after a while (what does not happen is not waited for).
  int countPresetRows(const TopWindow& m, int expected) {
    clickIn(m, kPresetX, kFirstRowY);
    Pixels shown = settled(presetList(m), "the preset list at rest on its first row");
    int rows = 1;
    for (; rows < expected; ++rows) {
      key("Down");
      const Pixels now = changedFrom(presetList(m), shown, "the selection to move to row " + std::to_string(rows + 1));
      if (now == shown) return rows;
      shown = now;
    }
    for (int i = 0; i < 40; ++i, ++rows) {
      key("Down");
      run(0.6);
      const Pixels now = settled(presetList(m), "the preset list at rest");
      if (now == shown) break;
      shown = now;
    }
    return rows;
  }
  // The layout of Factory ROM at the index, loaded by the keys in the manager opened from
  // the routing window (waited for until the tone on the left input is heard as accept
  // takes it); the manager is closed again.
  void loadLayout(const TopWindow& routing, int index, const std::function<bool(const Outputs&)>& accept) {
    const TopWindow manager = openIn(routing, kManageX, kManageY, {routing});
    ASSERT_NE(manager.id, 0u) << "the routing presets manager did not open";
    clickIn(manager, kBankX, kFirstRowY + kRowHeight);
    clickIn(manager, kPresetX, kFirstRowY);
    key("Home");
    for (int i = 0; i < index; ++i) key("Down");
    key("Return");
    playUntil("layout " + std::to_string(index) + " of Factory ROM to be heard", accept);
    clickIn(manager, manager.width - 15, 10);
    ASSERT_TRUE(waitClosed(manager, "the routing presets manager"));
  }
  // The part of a host channel's button in the routing window that shows its channel.
  static Box channelOf(const TopWindow& routing, int rowY, int item) {
    return Box{routing.x + kGridX + kColumn * item + 29, routing.y + rowY - 6, 17, 12};
  }
  // A host row's place for the button after its last: nothing but the panel.
  static Box afterLast(const TopWindow& routing, int rowY, int count) {
    return Box{routing.x + kGridX + kColumn * count, routing.y + rowY - 9, 48, 18};
  }

  // The part of a host channel's button in the routing window that shows the host's
  // name of the channel.
  static Box hostOf(const TopWindow& routing, int rowY, int item) {
    return Box{routing.x + kGridX + kColumn * item + 2, routing.y + rowY - 6, 26, 12};
  }
  static Box showAllBox(const TopWindow& routing) { return Box{routing.x + 6, routing.y + 208, 14, 16}; }

  // The plug-in set up as the track's host sets it up, then one block processed.
  void setTrack(const TrackCase& t) {
    plugin->deactivate();
    bvk::host::CBusLayout layout;
    layout.input = t.input;
    layout.sidechain = bvk::host::speakers::stereo;
    bool accepted = false;
    EDITOR_ASSERT_OK(plugin->setBusLayout(layout, &accepted));
    ASSERT_TRUE(accepted);
    EDITOR_ASSERT_OK(plugin->activate());
    std::vector<float> silence(256, 0.0f), left(256), right(256);
    const void* inputs[2] = {silence.data(), silence.data()};
    void* outputs[2] = {left.data(), right.data()};
    bvk::host::CProcessBlock block;
    block.frames = 256;
    block.input = inputs;
    block.output = outputs;
    EDITOR_ASSERT_OK(plugin->process(block));
  }

  // With TARNO_ROUTING_PICTURES set, the window in a PNG file beside the test: where it
  // went, or a failure saying why it was not written.
  void showPicture(const std::string& name, const TopWindow& w) {
    if (!std::getenv("TARNO_ROUTING_PICTURES")) return;
    const Box b{w.x, w.y, w.width, w.height};
    const ::testing::AssertionResult written =
        tarnotest::writePicture(tarnotest::picturePath("routing", name), screen().cut(b), b.width, b.height);
    EXPECT_TRUE(written);
    if (written) std::printf("[ routing  ] %s: %s\n", name.c_str(), written.message());
  }

  int64_t phase = 0;
};

// The routing window's pop-up list of routing presets is as wide as the main window's
// list of the same names, which shows each of them whole.
TEST_F(RoutingClickThrough, TheRoutingWindowsPresetsListShowsEveryNameWhole) {
  const TopWindow mainList = openBy(505, 41);  // the main window's list
  ASSERT_NE(mainList.id, 0u) << "the main window's routing presets list did not open";
  key("Escape");
  ASSERT_TRUE(waitClosed(mainList, "the main window's routing presets list"));
  const TopWindow routing = openBy(kRoutingX, kRoutingY);
  ASSERT_NE(routing.id, 0u) << "the routing window did not open";
  const TopWindow list = openIn(routing, 245, 217, {routing});
  ASSERT_NE(list.id, 0u) << "the routing window's presets list did not open";
  if (list.width < mainList.width) keepPicture("routing window presets list");
  EXPECT_GE(list.width, mainList.width) << "the names are cut: " << describe(Box{list.x, list.y, list.width, list.height});
  EXPECT_TRUE(closeAll());
}

TEST_F(RoutingClickThrough, TheManagersFactoryROMListsTheBuiltInLayoutsAndLoadsThem) {
  const Outputs stereo = play();
  ASSERT_GT(stereo.left, kHeard);
  ASSERT_LT(stereo.right, kSilent);
  TopWindow routing, manager;
  openManager(routing, manager);
  ASSERT_NE(routing.id, 0u) << "the routing window did not open";
  ASSERT_NE(manager.id, 0u) << "the routing presets manager did not open";
  const Pixels sessionPresets = settled(presetList(manager), "the session bank's presets");
  clickIn(manager, kBankX, kFirstRowY + kRowHeight);  // Factory ROM
  changedFrom(presetList(manager), sessionPresets, "Factory ROM's presets");
  const int rows = countPresetRows(manager, 15);
  if (rows != 15) keepPicture("routing presets factory rom");
  EXPECT_EQ(rows, 15) << "Factory ROM does not list the fifteen built-in layouts";

  // Return on the last, "Stereo To Mono": both inputs to the first output alone (the
  // tone on the right input tells it from Stereo).
  key("End");
  key("Return");
  Outputs heard = playUntil("Stereo To Mono to be heard", leftOnly, true);
  EXPECT_TRUE(leftOnly(heard)) << "Stereo To Mono was not loaded by Return";
  // A double click on "Mono To Stereo" (the tenth): the first input to both outputs.
  key("Home");
  doubleClickIn(manager, kPresetX, kFirstRowY + 9 * kRowHeight);
  heard = playUntil("Mono To Stereo to be heard", onBoth);
  EXPECT_TRUE(onBoth(heard)) << "Mono To Stereo was not loaded by a double click";
  // Activate on "Stereo Swap" (the one before the last): the left input to the right.
  key("End");
  key("Up");
  clickIn(manager, kActivateX, kButtonY);
  heard = playUntil("Stereo Swap to be heard", rightOnly);
  EXPECT_TRUE(rightOnly(heard)) << "Stereo Swap was not loaded by Activate";

  // A fixed bank takes no name: a double click, and a click on the selected row of its
  // own a while later, open nothing over it (looked at once a click's name field would
  // have opened).
  const Pixels before = settled(bankList(manager), "the bank list at rest", kNoCaret);
  doubleClickIn(manager, kBankX, kFirstRowY + kRowHeight);
  run(0.5);
  clickIn(manager, kBankX, kFirstRowY + kRowHeight);
  run(1.2);
  const Box changed = changedBox(before, look(bankList(manager)), bankList(manager));
  if (changed.width > 0) keepPicture("routing presets fixed bank renamed");
  EXPECT_EQ(changed.width, 0) << "Factory ROM opened something: " << describe(changed);
  EXPECT_TRUE(closeAll());
}

// A routing preset loaded in the manager is one step of the undo history: the header's
// undo takes it back, redo loads it again.
TEST_F(RoutingClickThrough, ALoadedRoutingPresetIsOneUndoStep) {
  TopWindow routing, manager;
  openManager(routing, manager);
  ASSERT_NE(manager.id, 0u) << "the routing presets manager did not open";
  clickIn(manager, kBankX, kFirstRowY + kRowHeight);
  clickIn(manager, kPresetX, kFirstRowY);
  key("End");
  key("Up");  // Stereo Swap
  key("Return");
  ASSERT_TRUE(rightOnly(playUntil("Stereo Swap to be heard", rightOnly))) << "Stereo Swap was not loaded";
  ASSERT_TRUE(closeAll());
  click(kUndoX, kHeaderY);
  Outputs heard = playUntil("Stereo again after one undo", leftOnly);
  EXPECT_TRUE(leftOnly(heard)) << "one undo does not take the routing preset back";
  click(kRedoX, kHeaderY);
  heard = playUntil("Stereo Swap again after redo", rightOnly);
  EXPECT_TRUE(rightOnly(heard)) << "redo does not load it again";
}

TEST_F(RoutingClickThrough, AUserBankAndPresetAreAddedRenamedLoadedAndDeleted) {
  TopWindow routing, manager;
  openManager(routing, manager);
  ASSERT_NE(manager.id, 0u) << "the routing presets manager did not open";
  // Stereo Swap first, then stored as a preset of a new bank.
  clickIn(manager, kBankX, kFirstRowY + kRowHeight);
  clickIn(manager, kPresetX, kFirstRowY);
  key("End");
  key("Up");
  key("Return");
  ASSERT_TRUE(rightOnly(playUntil("Stereo Swap to be heard", rightOnly)));
  // A new bank opens its name field over its own row, one row high: what changes when
  // the typed name is taken.
  const Pixels banks = settled(bankList(manager), "the bank list at rest", kNoCaret);
  const int bankRows = rowsShown(banks, bankList(manager).width);
  clickIn(manager, kBankAddX, kButtonY);
  Pixels before = changedFrom(bankList(manager), banks, "the new bank's row and its name field");
  for (const char* k : {"M", "i", "n", "e", "Return"}) key(k);
  Box changed = changedBox(before, changedFrom(bankList(manager), before, "the new bank's name taken", kNoCaret),
                           bankList(manager));
  EXPECT_GT(changed.width, 0) << "no name field for the new bank";
  EXPECT_LE(changed.height, kRowHeight + 6) << "the name field spans rows: " << describe(changed);
  EXPECT_GE(changed.y, manager.y + 38 + 2 * kRowHeight - 4) << describe(changed);
  EXPECT_EQ(rowsShown(settled(bankList(manager), "the bank list at rest", kNoCaret), bankList(manager).width),
            bankRows + 1)
      << "not one bank more";
  // The current routing stored as its preset, named the same way.
  const Pixels empty = settled(presetList(manager), "the new bank's empty preset list", kNoCaret);
  clickIn(manager, kPresetAddX, kButtonY);
  before = changedFrom(presetList(manager), empty, "the new preset's row and its name field");
  for (const char* k : {"S", "w", "a", "p", "Return"}) key(k);
  const Pixels named = changedFrom(presetList(manager), before, "the new preset's name taken", kNoCaret);
  changed = changedBox(before, named, presetList(manager));
  EXPECT_GT(changed.width, 0) << "no name field for the new preset";
  EXPECT_LE(changed.height, kRowHeight + 6) << "the name field spans rows: " << describe(changed);
  EXPECT_EQ(rowsShown(named, presetList(manager).width), 1) << "the new bank does not hold one preset";
  // Another layout, then the user's preset again by a double click.
  clickIn(manager, kBankX, kFirstRowY + kRowHeight);
  doubleClickIn(manager, kPresetX, kFirstRowY);  // Stereo
  ASSERT_TRUE(leftOnly(playUntil("Stereo to be heard", leftOnly)));
  const Pixels factory = settled(presetList(manager), "Factory ROM's presets at rest");
  clickIn(manager, kBankX, kFirstRowY + 2 * kRowHeight);
  changedFrom(presetList(manager), factory, "the new bank's presets");
  doubleClickIn(manager, kPresetX, kFirstRowY);
  const Outputs heard = playUntil("the user's preset to be heard", rightOnly);
  EXPECT_GT(heard.right, kHeard) << "the user's preset did not load";
  EXPECT_LT(heard.left, kSilent);
  // A click on the selected preset opens its name field, one row high, after a moment.
  before = settled(presetList(manager), "the preset list at rest", kNoCaret);
  clickIn(manager, kPresetX, kFirstRowY);
  const Pixels field = changedFrom(presetList(manager), before, "the selected preset's name field");
  changed = changedBox(before, field, presetList(manager));
  EXPECT_GT(changed.width, 0) << "no name field for the selected preset";
  EXPECT_LE(changed.height, kRowHeight + 6) << "the name field spans rows: " << describe(changed);
  for (const char* k : {"X", "Return"}) key(k);
  const Pixels renamed = changedFrom(presetList(manager), field, "the preset renamed", kNoCaret);
  // Deleted: the selected preset (the bank's list is empty then), then the selected
  // bank. A click on a selected row would open its name field.
  clickIn(manager, kPresetDeleteX, kButtonY);
  const Pixels emptied = steady("the preset's row to go", [&] { return look(presetList(manager)); },
                                [&](const Pixels& p) { return p != renamed; }, kNoCaret);
  EXPECT_EQ(rowsShown(emptied, presetList(manager).width), 0) << "the preset was not deleted";
  clickIn(manager, kBankDeleteX, kButtonY);
  const Pixels left = steady("the new bank to go", [&] { return look(bankList(manager)); },
                             [&](const Pixels& p) { return rowsShown(p, bankList(manager).width) == bankRows; },
                             kNoCaret);
  EXPECT_EQ(rowsShown(left, bankList(manager).width), bankRows) << "the bank was not deleted";
  EXPECT_TRUE(closeAll());
}

// What the routing window shows of a layout: per host input and per host output the
// channel ("-" for none), as the routers read the routing.
struct LayoutCase {
  const char* name;
  int index;  // in Factory ROM
  const char* inputs;   // the channel fed by input 1, 2
  const char* outputs;  // the channel played by output 1, 2
};
const LayoutCase kLayouts[] = {
    {"Stereo", 0, "12", "12"},         {"Force Mono", 12, "11", "11"}, {"Stereo To Mono", 14, "11", "1-"},
    {"Mono To Stereo", 9, "1-", "11"}, {"Stereo Swap", 13, "21", "12"},
};

// What one host channel's button showed: which, where, and the channel expected there.
struct Shown {
  std::string what;
  int column;
  char channel;
  std::vector<uint8_t> pixels;
};

// Buttons of one column that should show the same channel look the same, the others
// differ (a column's buttons share their place in the grid, so a character looks the same
// in each).
void expectChannels(const std::vector<Shown>& shown) {
  for (size_t a = 0; a < shown.size(); ++a)
    for (size_t b = a + 1; b < shown.size(); ++b) {
      if (shown[a].column != shown[b].column) continue;
      const bool same = shown[a].pixels == shown[b].pixels;
      EXPECT_EQ(same, shown[a].channel == shown[b].channel)
          << shown[a].what << " shows " << (same ? "the same channel as " : "another channel than ") << shown[b].what
          << " (" << shown[a].channel << " and " << shown[b].channel << " expected; - for none)";
    }
}

// A row's place after its last button shows the panel alone, not a button; a button's
// host name shows more.
constexpr size_t kPanelColours = 24, kButtonColours = 24;

// The routing window reads the routing as the routers do: per input of the host the
// channel it feeds, per output of the host the channel it plays, one button for each
// host channel. The built-in layouts on a stereo track, then the default routing of a
// mono track (its one input to channel 1, which both outputs play).
TEST_F(RoutingClickThrough, TheRoutingWindowShowsWhatTheRoutersDo) {
  const TopWindow routing = openBy(kRoutingX, kRoutingY);
  ASSERT_NE(routing.id, 0u) << "the routing window did not open";
  // What the tone on the left input sounds like through a layout: input 1 feeds a
  // channel, and each output that plays it carries the tone.
  auto heardAs = [](const LayoutCase& c) {
    return [c](const Outputs& o) {
      const bool left = c.outputs[0] == c.inputs[0], right = c.outputs[1] == c.inputs[0];
      return (left ? o.left > kHeard : o.left < kSilent) && (right ? o.right > kHeard : o.right < kSilent);
    };
  };
  std::vector<Shown> shown;
  for (const LayoutCase& c : kLayouts) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(loadLayout(routing, c.index, heardAs(c)));
    park();
    const Screen s = screen();
    for (int i = 0; i < 2; ++i) {
      shown.push_back(Shown{std::string(c.name) + "'s input " + std::to_string(i + 1), i, c.inputs[i],
                            s.cut(channelOf(routing, kInputRowY, i))});
      shown.push_back(Shown{std::string(c.name) + "'s output " + std::to_string(i + 1), i, c.outputs[i],
                            s.cut(channelOf(routing, kOutputRowY, i))});
    }
    for (const int row : {kInputRowY, kOutputRowY})
      EXPECT_LE(tarnotest::colourCount(s.cut(afterLast(routing, row, 2))), kPanelColours)
          << "a button beyond the host's two channels";
    if (HasFailure()) keepPicture(std::string("routing window ") + c.name);
    showPicture(std::to_string(c.index), routing);
  }
  expectChannels(shown);
  // Stereo again: the default routing, which follows the host's channels.
  ASSERT_NO_FATAL_FAILURE(loadLayout(routing, 0, heardAs(kLayouts[0])));
  clickIn(routing, routing.width - 15, 10);
  ASSERT_TRUE(waitUntil("the routing window to close", [&] { return windows().empty(); }));

  // Tracks as Ardour sets them up, with the side-chain bus active: the default routing
  // of each. The stereo track's pictures above are the references of columns 0 and 1.
  for (const TrackCase& t : kTracks) {
    SCOPED_TRACE(t.name);
    ASSERT_NO_FATAL_FAILURE(setTrack(t));
    const TopWindow w = openBy(kRoutingX, kRoutingY);
    ASSERT_NE(w.id, 0u) << "the routing window did not open";
    park();
    const int inputs = static_cast<int>(std::strlen(t.inputs)), outputs = static_cast<int>(std::strlen(t.outputs));
    // The window once it shows the track's channels (the editor hears of the host's
    // buses from the processor): a button for the last input, none after it.
    Screen s;
    steady("the routing window to show the " + std::string(t.name) + "'s channels", [&] {
      s = screen();
      return s.cut(Box{w.x, w.y, w.width, w.height});
    }, [&](const Pixels&) {
      return tarnotest::colourCount(s.cut(hostOf(w, kInputRowY, inputs - 1))) > kButtonColours &&
             tarnotest::colourCount(s.cut(afterLast(w, kInputRowY, inputs))) <= kPanelColours;
    });
    showPicture(t.name, w);
    for (int i = 0; i < inputs; ++i)
      shown.push_back(Shown{std::string(t.name) + "'s input " + std::to_string(i + 1), i, t.inputs[i],
                            s.cut(channelOf(w, kInputRowY, i))});
    for (int i = 0; i < outputs; ++i)
      shown.push_back(Shown{std::string(t.name) + "'s output " + std::to_string(i + 1), i, t.outputs[i],
                            s.cut(channelOf(w, kOutputRowY, i))});
    EXPECT_LE(tarnotest::colourCount(s.cut(afterLast(w, kInputRowY, inputs))), kPanelColours)
        << "a button beyond the host's " << inputs << " inputs";
    EXPECT_LE(tarnotest::colourCount(s.cut(afterLast(w, kOutputRowY, outputs))), kPanelColours)
        << "a button beyond the host's " << outputs << " outputs";
    // The host's side-chain inputs are named apart from its main inputs.
    EXPECT_TRUE(s.cut(hostOf(w, kInputRowY, inputs - 2)) != s.cut(hostOf(w, kInputRowY, inputs - 1)))
        << "the side-chain's two inputs carry one name";
    if (HasFailure()) keepPicture(std::string("routing window ") + t.name);
    clickIn(w, w.width - 15, 10);
    ASSERT_TRUE(waitUntil("the routing window to close", [&] { return windows().empty(); }));
  }
  expectChannels(shown);
}

// The meters' "Show all channels" switch shows its box, and a click switches the setting
// (the window opened again shows it as it was left).
TEST_F(RoutingClickThrough, TheShowAllChannelsBoxShowsAndSwitchesTheSetting) {
  auto open = [&](TopWindow& w) {
    w = openBy(kRoutingX, kRoutingY);
    park();
  };
  auto closeWindow = [&](const TopWindow& w) {
    clickIn(w, w.width - 15, 10);
    waitClosed(w, "the routing window");
  };
  TopWindow routing;
  open(routing);
  ASSERT_NE(routing.id, 0u) << "the routing window did not open";
  const Box box = showAllBox(routing);
  const std::vector<uint8_t> off = screen().cut(box);
  EXPECT_GT(tarnotest::colourCount(off), 4u) << "no check box is shown";
  clickIn(routing, kShowAllX, kShowAllY);
  park();
  const std::vector<uint8_t> on = changedFrom(box, off, "the box to switch on");
  EXPECT_TRUE(on != off) << "the box did not change";
  closeWindow(routing);
  open(routing);
  ASSERT_NE(routing.id, 0u) << "the routing window did not open again";
  EXPECT_TRUE(screen().cut(showAllBox(routing)) == on) << "the setting was not kept";
  clickIn(routing, kShowAllX, kShowAllY);
  park();
  EXPECT_TRUE(changedFrom(showAllBox(routing), on, "the box to switch back") == off) << "the box did not switch back";
  if (HasFailure()) keepPicture("routing window show all");
  EXPECT_TRUE(closeAll());
}

}  // namespace clickthrough_routing
