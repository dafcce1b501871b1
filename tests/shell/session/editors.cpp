// The session program's editors: three instances of the product's bundle in one process
// with their editors open at once on one host run loop, each drawn and answering its own
// input, closed and opened again in every order; a second view of one instance beside
// the first; every order in which a host lets go of views and instances, its exit
// handlers included; views whose windows are closed (removed, kept by the host) that
// draw nothing and leave nothing on the host's run loop, with the process's CPU time
// measured against no editor at all; instances at rest that wake no thread of the
// plug-in, and a view whose window the host hides (unmapped, the view kept attached)
// that stops its timers until the host shows it again.
#include <X11/Xlib.h>
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "SessionEditors.h"

namespace sessioneditors {

producttest::ProductEnvironment* const editorsEnv = producttest::environment();

class SessionEditors : public SessionEditorsTest {
 protected:
  // The interface sizes of the rows of Settings' "Interface size" list, from the top.
  static constexpr double kRowScales[] = {0.8, 0.9, 1.0, 1.1, 1.25, 1.5, 1.75};
  // Settings (the gear), its "Interface size" list, and a row of the list, in an editor
  // shown at a scale; then Settings, which takes the new size with the editor (or keeps
  // the editor's when the host refuses it), is closed by its close button once it has
  // that size. Each step waits for what it asked for; a step that does not do it fails
  // the choice with what was done, where, and what the screen then showed (the screen
  // kept as a picture). Nothing is tried again.
  ::testing::AssertionResult chooseSize(CEditorHost& in, double scale, int row, bool hostRefuses = false) {
    int ox = 0, oy = 0;
    in.origin(ox, oy);
    auto at = [&](int v) { return static_cast<int>(v * scale + 0.5); };
    const CEditorHost::CTopWindow settings = clickOpening(in, ox + at(525), oy + at(15));
    if (settings.id == 0) return ::testing::AssertionFailure() << "Settings did not open";
    const CEditorHost::CTopWindow list = clickOpening(in, settings.x + at(150), settings.y + at(37));
    if (list.id == 0) return ::testing::AssertionFailure() << "the interface size list did not open";
    const size_t asked = in.resizeRequests().size();
    const int rowX = list.x + list.width / 2, rowY = list.y + list.height * (2 * row + 1) / 14;
    in.click(rowX - ox, rowY - oy);
    auto failed = [&](const std::string& picture) {
      keepPicture(picture);
      return ::testing::AssertionFailure();
    };
    const std::string sized =
        in.waitFor("the plug-in to ask for its new size", [&] { return in.resizeRequests().size() > asked; });
    if (!sized.empty())
      return failed("size-not-asked") << "a click on row " << row << " of the interface size list at (" << rowX
                                      << ", " << rowY << ") of the screen: " << sized
                                      << "; open now: " << windowsText(in.topWindows());
    // The list closes with the choice.
    const std::string listClosed =
        in.waitFor("the interface size list to close", [&] { return windowById(in, list.id).id == 0; });
    if (!listClosed.empty())
      return failed("list-not-closed") << listClosed << "; open now: " << windowsText(in.topWindows());
    // Settings takes the editor's scale (300 pixels wide at 100 %), in place; its close
    // button is clicked where it is then, at that size.
    const double next = hostRefuses ? scale : kRowScales[row];
    const int width = static_cast<int>(300 * next + 0.5);
    CEditorHost::CTopWindow now;
    const std::string resized = in.waitFor("Settings to be " + std::to_string(width) + " pixels wide", [&] {
      now = windowById(in, settings.id);
      return now.id != 0 && now.width == width;
    });
    if (!resized.empty())
      return failed("settings-not-resized") << resized << ": Settings (window " << settings.id << ") is "
                                            << (now.id ? "" : "not open; open: ")
                                            << windowsText(now.id ? std::vector<CEditorHost::CTopWindow>{now}
                                                                  : in.topWindows());
    const int closeX = now.x + now.width - static_cast<int>(14 * next + 0.5),
              closeY = now.y + static_cast<int>(10 * next + 0.5);
    in.click(closeX - ox, closeY - oy);
    const std::string closed = in.waitFor("Settings to close", [&] { return windowById(in, settings.id).id == 0; });
    if (!closed.empty())
      return failed("settings-not-closed") << "a click on Settings' close button at (" << closeX << ", " << closeY
                                           << ") of the screen, Settings being " << windowsText({now}) << " then: "
                                           << closed << "; open now: " << windowsText(in.topWindows());
    if (!in.topWindows().empty())
      return failed("windows-left-open") << "Settings closed, but open still: " << windowsText(in.topWindows());
    // Settings' window goes from the screen at once and its objects on a later round of the
    // loop; until then a click on the gear would close it again rather than open it.
    const ::testing::AssertionResult shown = drawn(&in, "the editor with Settings closed");
    if (!shown) return failed("not-drawn") << shown.message();
    return shown;
  }
  // What the host's window of an editor shows when the editor does not fill it to its
  // edges (the host's black at a point, too few colours, or another size); empty when
  // it does.
  static std::string unfilled(CEditorHost& e, int width, int height) {
    std::vector<uint8_t> rgba;
    int w = 0, h = 0;
    if (!e.capture(rgba, w, h)) return "the host's window could not be captured";
    if (w != width || h != height)
      return "the host's window is " + std::to_string(w) + " x " + std::to_string(h) + ", not " +
             std::to_string(width) + " x " + std::to_string(height);
    for (int y : {4, height / 2, height - 4})
      for (int x : {4, width / 2, width - 4}) {
        const uint8_t* p = rgba.data() + (static_cast<size_t>(y) * w + x) * 4u;
        if (p[0] + p[1] + p[2] == 0) return "the host's black at (" + std::to_string(x) + ", " + std::to_string(y) + ")";
      }
    const size_t colours = tarnotest::colourCount(rgba);
    return colours > 50u ? std::string() : std::to_string(colours) + " colours in the host's window";
  }
  // The editor fills the host's window of that size, waited for; a failure says what the
  // host's window showed at the last look.
  static ::testing::AssertionResult fills(CEditorHost& e, int width, int height) {
    std::string seen;
    const std::string waited = e.waitFor(
        "the editor to fill the host's window of " + std::to_string(width) + " x " + std::to_string(height),
        [&] { return (seen = unfilled(e, width, height)).empty(); });
    if (waited.empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << waited << ": " << seen;
  }
};

// The context switches so far (voluntary and not) of the process's threads named name:
// each is a time the thread was woken or put off.
uint64_t threadSwitches(const char* name) {
  uint64_t total = 0;
  DIR* dir = opendir("/proc/self/task");
  if (!dir) return 0;
  while (dirent* e = readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    const std::string base = std::string("/proc/self/task/") + e->d_name;
    std::string comm;
    std::getline(std::ifstream(base + "/comm"), comm);
    if (comm != name) continue;
    std::ifstream status(base + "/status");
    std::string line;
    while (std::getline(status, line))
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0 || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
        total += std::strtoull(line.c_str() + line.find(':') + 1, nullptr, 10);
  }
  closedir(dir);
  return total;
}

// Every instance's editor open at once: each drawn, each drag moving its own instance's
// parameter only; then, for every order, the editors closed one by one in that order
// (the others still drawn and answering) and opened again in it.
TEST_F(SessionEditors, ThreeEditorsAtOnceEachDrawnAndAnsweringItsOwnInputClosedAndReopenedInEveryOrder) {
  (void)editorsEnv;
  for (int i = 0; i < kInstances; ++i) ASSERT_NO_FATAL_FAILURE(openEditor(i));
  run(0.5);
  for (int i = 0; i < kInstances; ++i) EXPECT_TRUE(drawn(i));
  for (int i = 0; i < kInstances; ++i) dragOutputIn(i);
  if (HasFailure()) return;

  std::vector<int> order = {0, 1, 2};
  do {
    SCOPED_TRACE("order " + std::to_string(order[0]) + std::to_string(order[1]) + std::to_string(order[2]));
    for (size_t n = 0; n < order.size(); ++n) {
      closeEditor(order[n]);
      run(0.1);
      for (size_t k = n + 1; k < order.size(); ++k) {
        EXPECT_TRUE(drawn(order[k]));
        dragOutputIn(order[k]);
      }
    }
    for (int i : order) {
      ASSERT_NO_FATAL_FAILURE(openEditor(i));
      EXPECT_TRUE(drawn(i));
      dragOutputIn(i);
    }
    if (HasFailure()) return;
  } while (std::next_permutation(order.begin(), order.end()));
  EXPECT_FALSE(audio->failed());
}

// A second view of one instance opens beside the first: both drawn, a drag in either
// moves the instance's parameter, and they close in either order with the instance's
// other editors left as they were.
TEST_F(SessionEditors, ASecondViewOfOneInstanceWorksBesideTheFirst) {
  ASSERT_NO_FATAL_FAILURE(openEditor(0));
  ASSERT_NO_FATAL_FAILURE(openEditor(1));
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "second view closed first" : "first view closed first");
    std::unique_ptr<CEditorHost> second;
    const std::string e = producteditor::errorText(plugins[0]->openEditor(server.display().c_str(), second, anyEditor()));
    ASSERT_TRUE(e.empty()) << e;
    second->moveWindow(640, 380);
    EXPECT_TRUE(drawn(0));
    EXPECT_TRUE(drawn(second.get(), "the second view"));
    // A drag in the second view moves the instance's Output, as one in the first does.
    const double before = plugins[0]->paramValue(outputs[0]);
    const bool up = before < 0.6;
    second->drag(kKnobX, kKnobY, kKnobX, up ? kKnobY - 12 : kKnobY + 12, 6);
    EXPECT_EQ(second->waitFor("Output to move under the second view's drag",
                              [&] {
                                const double now = plugins[0]->paramValue(outputs[0]);
                                return up ? now > before + 0.02 : now < before - 0.02;
                              }),
              "");
    dragOutputIn(0);
    if (round == 0) {
      second.reset();
      run(0.1);
      EXPECT_TRUE(drawn(0));
      dragOutputIn(0);
    } else {
      closeEditor(0);
      run(0.1);
      dragOutputIn(1);
      second.reset();
      ASSERT_NO_FATAL_FAILURE(openEditor(0));
    }
    EXPECT_TRUE(drawn(1));
  }
}

// Views whose windows the host closed (removed) and keeps: nothing of the editors is left
// on the host's run loop, no editor window is left in the host's windows, and the
// process's CPU time over five seconds is what it is with no editor at all. The editors
// are opened one after another, each closed before the next opens; attached again, all
// three draw and answer at once. The process's figures are printed: no editor, one
// visible editor at rest, three closed ones.
TEST_F(SessionEditors, ClosedViewsTheHostKeepsDrawNothingAndStartNoTimer) {
  constexpr double kSeconds = 5.0;
  run(1.0);
  double t0 = processCpuSeconds();
  run(kSeconds);
  const double none = processCpuSeconds() - t0;

  double visible = 0.0;
  for (int i = 0; i < kInstances; ++i) {
    ASSERT_NO_FATAL_FAILURE(openEditor(i));
    EXPECT_TRUE(drawn(i));
    if (i == 0) {
      run(2.0);  // the editor comes to rest
      t0 = processCpuSeconds();
      run(kSeconds);
      visible = processCpuSeconds() - t0;
    }
    EDITOR_ASSERT_OK(editors[i]->detach());
    EXPECT_EQ(editors[i]->waitFor("editor " + std::to_string(i) + "'s window to go",
                                  [&] { return editors[i]->editorWindow() == 0u; }),
              "");
    EXPECT_EQ(editors[i]->editorWindow(), 0u) << "editor " << i;
  }
  EXPECT_EQ(editors[0]->handlerCount(), 0) << "descriptors left on the host's run loop";
  EXPECT_EQ(editors[0]->timerCount(), 0) << "timers left on the host's run loop";
  t0 = processCpuSeconds();
  run(kSeconds);
  const double closed = processCpuSeconds() - t0;
  EXPECT_EQ(editors[0]->timerCount(), 0) << "a closed editor started a timer";

  std::printf("[ session  ] CPU time of the process over %.0f s (3 instances, silence): no editor %.3f s, "
              "1 visible editor at rest %.3f s, 3 closed editors %.3f s\n",
              kSeconds, none, visible, closed);
  EXPECT_LE(closed, none * 1.5 + 0.1) << "closed editors cost " << closed << " s against " << none << " s";

  // Attached again, the three editors draw and answer at once.
  for (int i = 0; i < kInstances; ++i) EDITOR_ASSERT_OK(editors[i]->attach());
  for (int i = 0; i < kInstances; ++i) {
    EXPECT_TRUE(drawn(i));
    dragOutputIn(i);
  }
  EXPECT_FALSE(audio->failed());
}

// Instances at rest (the transport stopped, silence processed, no editor) wake the
// plug-in's main-loop thread for nothing: its switches over two seconds stay at the few
// that something the host did may cause, not a hundred a second for each instance.
TEST_F(SessionEditors, InstancesAtRestWakeNoThreadOfThePlugIn) {
  run(1.0);  // what opening and the first blocks started comes to rest
  const uint64_t before = threadSwitches("main-loop");
  run(2.0);
  const uint64_t woken = threadSwitches("main-loop") - before;
  std::printf("[ session  ] the plug-in's main-loop thread over 2 s, %d instances at rest: %llu switches\n",
              kInstances, static_cast<unsigned long long>(woken));
  EXPECT_LE(woken, 4u) << "an instance at rest keeps waking the main loop";
  EXPECT_FALSE(audio->failed());
}

// A view whose window the host hides without removing it (a DAW closing the plug-in's
// window keeps the view attached): the editor stops its timers, so that nothing stays
// registered on the host's run loop and nothing calls into the plug-in while the window
// is hidden, and draws nothing; shown again it draws and answers at once.
TEST_F(SessionEditors, AViewWhoseWindowTheHostHidesRunsNoTimerUntilItIsShownAgain) {
  ASSERT_NO_FATAL_FAILURE(openEditor(0));
  ASSERT_TRUE(drawn(0));
  CEditorHost& e = *editors[0];
  EXPECT_GT(e.timerCount(), 0) << "a shown editor runs its timers on the host's loop";
  Display* dpy = static_cast<Display*>(e.display());
  XUnmapWindow(dpy, e.parentWindow());
  XSync(dpy, False);
  // It comes to rest once the audio side has stopped making meter records for it and
  // what that changed has reached it: no timer left, and a while without any call.
  const std::string rested =
      e.waitFor("the hidden editor at rest", [&] { return e.runFor(0.3) == 0 && e.timerCount() == 0; });
  EXPECT_EQ(rested, "") << "a hidden editor keeps " << e.timerCount() << " timer(s) on the host's run loop";
  const int calls = e.runFor(2.0);
  EXPECT_EQ(e.timerCount(), 0);
  EXPECT_LE(calls, 2) << "the host's loop called into the hidden editor";

  XMapWindow(dpy, e.parentWindow());
  XSync(dpy, False);
  EXPECT_TRUE(drawn(0));
  EXPECT_GT(e.timerCount(), 0) << "shown again, the editor runs its timers";
  dragOutputIn(0);
  EXPECT_FALSE(audio->failed());
}

// The interface size chosen in the Settings window (gear, then its list) applies to the
// open view at once: the plug-in asks its plug frame for the window size at that scale
// and the editor fills the host's resized window. A host that refuses keeps its window
// and the editor its scale; the new size applies when the editor opens again.
TEST_F(SessionEditors, TheInterfaceSizeChosenInSettingsResizesTheOpenViewThroughThePlugFrame) {
  ASSERT_NO_FATAL_FAILURE(openEditor(0));
  ASSERT_TRUE(drawn(0));
  CEditorHost& e = *editors[0];
  auto choose = [&](CEditorHost& in, double scale, int row, bool refused = false) {
    return chooseSize(in, scale, row, refused);
  };

  ASSERT_TRUE(choose(e, 1.0, 4));  // 125 %
  ASSERT_FALSE(e.resizeRequests().empty()) << "the plug-in asked no new size of its frame";
  EXPECT_EQ(e.resizeRequests().back(), std::make_pair(713, 355));
  EXPECT_EQ(e.width(), 713);
  EXPECT_EQ(e.height(), 355);
  const ::testing::AssertionResult resized = fills(e, 713, 355);
  EXPECT_TRUE(resized);
  if (!resized) keepPicture("scale-125");

  // A host that refuses: the window and the editor stay as they are.
  e.refuseResize(true);
  const size_t asked = e.resizeRequests().size();
  ASSERT_TRUE(choose(e, 1.25, 5, true));  // 150 %
  ASSERT_EQ(e.resizeRequests().size(), asked + 1);
  EXPECT_EQ(e.resizeRequests().back(), std::make_pair(855, 426));
  EXPECT_EQ(e.width(), 713);
  // A while for what would change it: the editor keeps filling the window as it is.
  e.runFor(0.3);
  const std::string kept = unfilled(e, 713, 355);
  EXPECT_EQ(kept, "") << "the editor left its size after the host refused another";
  if (!kept.empty()) keepPicture("scale-refused");
  // Opened again, it has the size chosen.
  closeEditor(0);
  ASSERT_NO_FATAL_FAILURE(openEditor(0));
  CEditorHost& again = *editors[0];
  EXPECT_EQ(again.width(), 855);
  EXPECT_EQ(again.height(), 426);
  EXPECT_TRUE(drawn(0));
  // Back to 100 % for the program's other cases.
  ASSERT_TRUE(choose(again, 1.5, 2));
  EXPECT_EQ(again.width(), 570);
  EXPECT_EQ(again.height(), 284);
  EXPECT_TRUE(drawn(0));
  dragOutputIn(0);
}

// A size change keeps the editor's window: the X window directly under the host's parent
// keeps its id from 100 % to 150 %, to 175 % and back to 150 %, and at each size the
// editor fills the host's window and draws what a view opened at that size draws. The
// host's parent goes as a GtkSocket goes, with the first window embedded in it: a view
// that replaced its window would leave the host with nothing to show.
TEST_F(SessionEditors, ASizeChangeKeepsTheEditorsWindowAndDrawsAsAViewOpenedAtThatSize) {
  ASSERT_NO_FATAL_FAILURE(openEditor(0));
  ASSERT_TRUE(drawn(0));
  CEditorHost& e = *editors[0];
  e.socketParent();
  const unsigned long window = e.editorWindow();
  ASSERT_NE(window, 0u);
  // The host's window, the pointer away from it and the whole editor at rest but for its
  // meters (a control the pointer left fades out of its hover meanwhile): RGBA rows of the
  // size given, taken into rgba only when the picture is taken whole.
  auto picture = [&](CEditorHost& in, const std::string& name, int width, int height,
                     std::vector<uint8_t>& rgba) -> ::testing::AssertionResult {
    int ox = 0, oy = 0, w = 0, h = 0;
    in.origin(ox, oy);
    in.moveTo(kScreenWidth - 5 - ox, kScreenHeight - 5 - oy);
    const ::testing::AssertionResult rests = atRest(&in, name + " with the pointer away");
    if (!rests) return rests;
    std::vector<uint8_t> taken;
    if (!in.capture(taken, w, h)) return ::testing::AssertionFailure() << name << " at rest could not be captured";
    if (w != width || h != height)
      return ::testing::AssertionFailure() << name << " at rest is " << w << " x " << h << ", not " << width << " x "
                                           << height;
    rgba.swap(taken);
    return ::testing::AssertionSuccess();
  };
  const struct {
    int percent, row, width, height;
  } sizes[] = {{150, 5, 855, 426}, {175, 6, 998, 497}, {150, 5, 855, 426}};
  double scale = 1.0;
  for (const auto& size : sizes) {
    SCOPED_TRACE(std::to_string(size.percent) + " %");
    ASSERT_TRUE(chooseSize(e, scale, size.row));
    scale = size.percent / 100.0;
    e.runFor(0.3);
    ASSERT_FALSE(e.parentGone()) << "the host's window went with the first window embedded in it";
    EXPECT_EQ(e.editorWindow(), window) << "the editor's window under the host's parent was replaced";
    ASSERT_EQ(e.width(), size.width);
    ASSERT_EQ(e.height(), size.height);
    EXPECT_TRUE(fills(e, size.width, size.height));
    // A view not drawn at rest ends the case, as a failed comparison does (its picture
    // would only wait out another limit), the screen kept.
    const std::string step = std::to_string(&size - sizes);
    ASSERT_TRUE(drawn(0)) << screenPicture("size-" + step + "-not-drawn");
    // The pictures of this size (the view in place, and one opened at this size): written
    // where TARNO_SESSION_PICTURES says, and beside the test program when the comparison
    // fails; only those that were taken. Says where each went, or that it was not taken.
    std::vector<uint8_t> inPlace, opened;
    auto keepPictures = [&](bool failed) {
      const char* dir = std::getenv("TARNO_SESSION_PICTURES");
      std::string text;
      if (!dir && !failed) return text;
      for (const auto* pic : {&inPlace, &opened}) {
        const char* which = pic == &inPlace ? "in-place" : "opened";
        const std::string path = std::string(dir ? dir : ".") + "/size-" + step + "-" + which + ".png";
        text += std::string(text.empty() ? "" : "; ") + "the " + which + " picture " +
                (pic->empty() ? std::string("was not taken")
                              : writePicture(path, *pic, size.width, size.height).message());
      }
      return text;
    };
    const ::testing::AssertionResult first = picture(e, "the editor", size.width, size.height, inPlace);
    ASSERT_TRUE(first) << "the picture to compare was not taken; " << keepPictures(true) << "; "
                       << screenPicture("size-" + step + "-screen");
    // A second view of the instance opened at this size, over the first.
    std::unique_ptr<CEditorHost> fresh;
    const std::string err = producteditor::errorText(plugins[0]->openEditor(server.display().c_str(), fresh, &e));
    ASSERT_TRUE(err.empty()) << err;
    fresh->moveWindow(kEditorX[0], kEditorY[0]);
    ASSERT_EQ(fresh->width(), size.width);
    ASSERT_TRUE(drawn(fresh.get(), "the second view")) << screenPicture("size-" + step + "-second-view-not-drawn");
    // The same pixels, but for the status line at the bottom (the second view still names
    // the product there); the meters of the second view show the audio side's data once
    // its link is up, which a loaded machine delays. Each look is a picture at rest; one
    // that does not come within its own wait ends the looks, with its wait's reason.
    const int statusTop = size.height - static_cast<int>(18 * scale);
    const int allowed = size.width * statusTop / 1000;
    int differ = -1;
    std::string notTaken;
    auto same = [&] {
      const ::testing::AssertionResult taken = picture(*fresh, "the second view", size.width, size.height, opened);
      if (!taken) {
        notTaken = taken.message();
        return true;
      }
      differ = 0;
      for (int y = 0; y < statusTop; ++y)
        for (int x = 0; x < size.width; ++x) {
          const size_t i = (static_cast<size_t>(y) * size.width + x) * 4u;
          if (std::abs(inPlace[i] - opened[i]) + std::abs(inPlace[i + 1] - opened[i + 1]) +
                  std::abs(inPlace[i + 2] - opened[i + 2]) > 24)
            ++differ;
        }
      return differ <= allowed;
    };
    const std::string waited = fresh->waitFor("the second view to draw as the first", same);
    // A failed comparison ends the case: the next size would only wait out another limit
    // for what is already known.
    if (!notTaken.empty())
      FAIL() << "the second view's picture to compare was not taken: " << notTaken << "; " << keepPictures(true)
             << "; " << screenPicture("size-" + step + "-screen");
    if (!waited.empty())
      FAIL() << waited << ": " << differ << " pixels of the last look differ from a view opened at this size ("
             << allowed << " may); " << keepPictures(true) << "; " << screenPicture("size-" + step + "-screen");
    if (std::getenv("TARNO_SESSION_PICTURES"))
      std::printf("[ session  ] %s %%: %s\n", std::to_string(size.percent).c_str(), keepPictures(false).c_str());
    fresh.reset();
    e.runFor(0.3);
  }
  // The host's thread at rest after the changes, and the time a close of the host's window
  // takes (the view removed and released, the window destroyed): printed, not judged.
  e.runFor(1.0);
  timespec t0{}, t1{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t0);
  e.runFor(3.0);
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t1);
  const double busy = (t1.tv_sec - t0.tv_sec) + (t1.tv_nsec - t0.tv_nsec) * 1e-9;
  std::printf("[ session  ] after the size changes the host's thread used %.1f %% of a core at rest\n",
              busy / 3.0 * 100.0);
  // The editor still answers at the last size, and goes back to 100 % for the other cases.
  ASSERT_TRUE(chooseSize(e, scale, 2));
  EXPECT_EQ(e.editorWindow(), window);
  EXPECT_EQ(e.width(), 570);
  EXPECT_TRUE(drawn(0));
  dragOutputIn(0);
  const auto closing = std::chrono::steady_clock::now();
  closeEditor(0);
  std::printf("[ session  ] the host's window closed in %.3f s\n",
              std::chrono::duration<double>(std::chrono::steady_clock::now() - closing).count());
}

// ---- exit orders ----------------------------------------------------------------------------------

// What a host still holds when its process ends, released by its own exit handlers: made
// before the bundle is loaded, so destroyed after the bundle's own exit handlers and
// static objects, as a host's static objects are.
struct HeldAtExit {
  std::vector<std::unique_ptr<CPluginInstance>> plugins;
  std::vector<std::unique_ptr<CEditorHost>> editors;
  bool instancesFirst = true;
  ~HeldAtExit() {
    if (instancesFirst) plugins.clear();  // the views keep their controllers alive
    editors.clear();
    plugins.clear();
  }
};
HeldAtExit heldAtExit;

// Two instances with a view each on a run loop of its own (the first's closed, the
// second's open), on the display the parent process runs; everything held until the
// process's exit handlers, released in the given order.
void exitWithEverythingHeld(const char* display, bool instancesFirst) {
  heldAtExit.instancesFirst = instancesFirst;
  ::setenv("DISPLAY", display, 1);  // the plug-in's own connection, in the death test's child alone
  for (int i = 0; i < 2; ++i) {
    heldAtExit.plugins.emplace_back();
    if (bvk::CError* err = bvk::host::openVst3Plugin(TARNO_PRODUCT_BUNDLE, nullptr, heldAtExit.plugins.back())) {
      std::fprintf(stderr, "instance %d: %s\n", i, producteditor::errorText(err).c_str());
      std::_Exit(4);
    }
    heldAtExit.editors.emplace_back();
    if (bvk::CError* err = heldAtExit.plugins.back()->openEditor(display, heldAtExit.editors.back())) {
      std::fprintf(stderr, "editor %d: %s\n", i, producteditor::errorText(err).c_str());
      std::_Exit(5);
    }
    heldAtExit.editors.back()->runFor(0.5);
  }
  bvk::CError::destroy(heldAtExit.editors[0]->detach());
  heldAtExit.editors[1]->runFor(0.2);
  // The exit skips the test environment's tear-down: the settings folder of this process
  // goes with the folder its parent gave it (tests/support/TestMain.cpp).
  std::exit(0);
}

TEST(SessionEditorsExit, EverythingAHostStillHoldsIsReleasedByItsExitHandlersWithoutACrash) {
  if (!tarnotest::XvfbServer::isAvailable()) GTEST_SKIP() << "Xvfb is not installed";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child processes run this test again up to their statement: they take the
  // parent's X server from the environment instead of starting one.
  static const char* const kDisplayVar = "TARNO_SESSION_EXIT_DISPLAY";
  std::unique_ptr<tarnotest::XvfbServer> server;
  std::optional<tarnotest::Variable> named;  // the server's display, for the test's life
  if (!std::getenv(kDisplayVar)) {
    server.reset(new tarnotest::XvfbServer());
    ASSERT_TRUE(server->start(1024, 768)) << server->failure();
    named.emplace(kDisplayVar, server->display());
  }
  const std::string display = std::getenv(kDisplayVar);
  EXPECT_EXIT(exitWithEverythingHeld(display.c_str(), true), ::testing::ExitedWithCode(0), "")
      << "instances released first";
  EXPECT_EXIT(exitWithEverythingHeld(display.c_str(), false), ::testing::ExitedWithCode(0), "")
      << "views released first";
}

}  // namespace sessioneditors
