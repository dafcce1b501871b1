// tarno-shot: opens a plug-in bundle's editor the way a Linux VST 3 host does (the host
// library's editor harness) and writes what it shows as a PNG file.
//
//   tarno-shot [--plugin BUNDLE] [--display :N] [--screen WxH] [--active] [--wait SECONDS] OUT.png
//   tarno-shot [--plugin BUNDLE] [--display :N] [--screen WxH] [--active] [--play] --script FILE|-
//
// With --active the plug-in is set up (stereo in and out, 48 kHz) and activated before
// its editor opens, as a host does for a plug-in on a stereo track; without it the
// editor opens on the plug-in as loaded. With --play (which implies --active) the
// plug-in also processes noise in real time on an audio thread of the tool's own while
// the editor runs (blocks of 256), so that its meters move.
//
// Without --display the editor runs on a private Xvfb (1024 x 768, or --screen) that the
// tool starts and stops. The bundle defaults to the installed one
// (~/.vst3/Tarnovelite.vst3). The editor runs for the waiting time (0.5 s by default)
// before the picture is taken.
//
// With --script the tool plays a user's steps instead, one a line (from standard input
// for -), each answered on standard output; '#' starts a comment. Points are in the
// editor's pixels, or on the screen with "screen" before the step:
//   wait SECONDS              run the editor's loop that long
//   move X Y                  the pointer to the point
//   click X Y [BUTTON] [MODS] a click (button 1 left, 3 right; MODS of shift, ctrl, alt)
//   dclick X Y                a double click
//   press [BUTTON]            a button held down where the pointer is (1 left, 3 right)
//   release [BUTTON]          and let go
//   drag X0 Y0 X1 Y1          a drag with the left button
//   wheel X Y STEPS           wheel steps (positive: away from the user)
//   key NAME [MODS]           a key by its X name (Return, Escape, Down, a, ...)
//   movewin X Y               the host's window to that place on the screen
//   shot FILE.png             the editor's window as a picture
//   screenshot FILE.png       the whole screen as a picture
//   windows                   the windows the plug-in has open on the screen
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Core/System/CError.h"
#include "Core/Text/CStringUtf8.h"
#include "png/PngFile.h"
#include "tools/host_editor/CEditorHost.h"
#include "tools/host/CPluginInstance.h"
#include "tools/host/CVst3Host.h"
#include "tools/host_editor/CXvfbServer.h"
#include "tools/StandardDescriptors.h"

namespace {

void usage(FILE* out) {
  std::fprintf(out,
               "usage: tarno-shot [--plugin BUNDLE] [--display :N] [--screen WxH] [--active] [--wait SECONDS] OUT.png\n"
               "       tarno-shot [--plugin BUNDLE] [--display :N] [--screen WxH] [--active] [--play] --script FILE|-\n"
               "Opens the plug-in's editor (default bundle: ~/.vst3/Tarnovelite.vst3) on the X display\n"
               "(default: a private Xvfb) and writes what it shows to OUT.png, or plays a user's steps\n"
               "from the script (wait, move, click, press, release, dclick, drag, wheel, key, movewin, shot, screenshot,\n"
               "windows; see the source's head).\n");
}

uint32_t modifiersOf(const std::string& text) {
  uint32_t m = 0;
  if (text.find("shift") != std::string::npos) m |= bvk::host::CEditorHost::modShift;
  if (text.find("ctrl") != std::string::npos) m |= bvk::host::CEditorHost::modControl;
  if (text.find("alt") != std::string::npos) m |= bvk::host::CEditorHost::modAlt;
  return m;
}

bool writePng(const std::string& path, tarnopng::Image& image) {
  std::string error;
  if (!tarnopng::write(path, image, error)) {
    std::fprintf(stderr, "tarno-shot: %s\n", error.c_str());
    return false;
  }
  std::printf("%s: %d x %d\n", path.c_str(), image.width, image.height);
  return true;
}

// Plays the steps of a script on the open editor; false after a step it could not take.
bool playScript(bvk::host::CEditorHost& editor, std::istream& in) {
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    const size_t hash = line.find('#');
    if (hash != std::string::npos) line.resize(hash);
    std::istringstream words(line);
    std::string verb;
    if (!(words >> verb)) continue;
    int ox = 0, oy = 0;
    if (verb == "screen") {
      editor.origin(ox, oy);
      if (!(words >> verb)) verb.clear();
    }
    auto bad = [&]() {
      std::fprintf(stderr, "tarno-shot: script line %d: cannot take \"%s\"\n", number, line.c_str());
      return false;
    };
    int x = 0, y = 0, x1 = 0, y1 = 0, n = 0;
    std::string text, mods;
    if (verb == "wait") {
      double seconds = 0.0;
      if (!(words >> seconds) || !(seconds >= 0.0 && seconds <= 600.0)) return bad();
      editor.runFor(seconds);
    } else if (verb == "move") {
      if (!(words >> x >> y)) return bad();
      editor.moveTo(x - ox, y - oy);
    } else if (verb == "click") {
      int button = 1;
      if (!(words >> x >> y)) return bad();
      words >> button >> mods;
      editor.click(x - ox, y - oy, button, modifiersOf(mods));
    } else if (verb == "press" || verb == "release") {
      int button = 1;
      words >> button;
      if (verb == "press") editor.press(button);
      else editor.release(button);
    } else if (verb == "dclick") {
      if (!(words >> x >> y)) return bad();
      editor.click(x - ox, y - oy);
      editor.click(x - ox, y - oy);
    } else if (verb == "drag") {
      if (!(words >> x >> y >> x1 >> y1)) return bad();
      editor.drag(x - ox, y - oy, x1 - ox, y1 - oy);
    } else if (verb == "wheel") {
      if (!(words >> x >> y >> n)) return bad();
      editor.wheel(x - ox, y - oy, n);
    } else if (verb == "key") {
      if (!(words >> text)) return bad();
      words >> mods;
      if (!editor.key(text.c_str(), modifiersOf(mods))) return bad();
    } else if (verb == "movewin") {
      if (!(words >> x >> y)) return bad();
      editor.moveWindow(x, y);
    } else if (verb == "shot" || verb == "screenshot") {
      if (!(words >> text)) return bad();
      tarnopng::Image image;
      const bool ok = verb == "shot" ? editor.capture(image.rgba, image.width, image.height)
                                     : editor.captureScreen(image.rgba, image.width, image.height);
      if (!ok || !writePng(text, image)) return bad();
      continue;
    } else if (verb == "windows") {
      for (const auto& w : editor.topWindows())
        std::printf("window 0x%lx %d %d %d x %d%s\n", w.id, w.x, w.y, w.width, w.height,
                    w.overrideRedirect ? " pop-up" : "");
      std::printf("keyboard 0x%lx\n", editor.focusWindow());
    } else {
      return bad();
    }
    std::printf("ok %s\n", verb.c_str());
    std::fflush(stdout);
  }
  return true;
}

// Noise through the plug-in in real time until stop is set: a host's audio thread.
void playNoise(bvk::host::CPluginInstance& instance, const std::atomic<bool>& stop) {
  const int32_t frames = 256;
  const double rate = 48000.0;
  std::vector<float> left(frames), right(frames), outLeft(frames), outRight(frames);
  const void* input[2] = {left.data(), right.data()};
  void* output[2] = {outLeft.data(), outRight.data()};
  uint32_t seed = 12345;
  auto next = std::chrono::steady_clock::now();
  const auto period = std::chrono::nanoseconds(static_cast<int64_t>(frames / rate * 1e9));
  int64_t position = 0;
  while (!stop.load()) {
    for (int32_t i = 0; i < frames; ++i) {
      // A quarter of full scale, white, with a slow swell so that the meters move.
      seed = seed * 1664525u + 1013904223u;
      const float swell = static_cast<float>(0.5 + 0.5 * std::sin(static_cast<double>(position + i) / rate * 2.0));
      const float v = 0.25f * swell * (static_cast<float>(seed >> 8) / 8388608.0f - 1.0f);
      left[static_cast<size_t>(i)] = v;
      right[static_cast<size_t>(i)] = v;
    }
    bvk::host::CProcessBlock block;
    block.frames = frames;
    block.input = input;
    block.output = output;
    block.position = position;
    if (bvk::CError* err = instance.process(block)) {
      bvk::CError::destroy(err);
      return;
    }
    position += frames;
    next += period;
    std::this_thread::sleep_until(next);
  }
}

int fail(bvk::CError* err) {
  const bvk::CString text = bvk::CError::toString(err);
  std::fprintf(stderr, "tarno-shot: %s\n", bvk::utf8String(text).c_str());
  bvk::CError::destroy(err);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  tarnotools::openStandardDescriptors();
  std::string plugin = bvk::host::defaultPluginBundle();
  std::string display;
  std::string output;
  std::string script;
  bool play = false;
  int screenWidth = 1024, screenHeight = 768;
  double wait = 0.5;
  bool active = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&](std::string& out) {
      if (i + 1 >= argc) return false;
      out = argv[++i];
      return true;
    };
    std::string v;
    if (a == "--help" || a == "-h") {
      usage(stdout);
      return 0;
    } else if (a == "--plugin") {
      if (!value(plugin)) return usage(stderr), 2;
    } else if (a == "--active") {
      active = true;
    } else if (a == "--display") {
      if (!value(display)) return usage(stderr), 2;
    } else if (a == "--play") {
      play = true;
    } else if (a == "--script") {
      if (!value(script)) return usage(stderr), 2;
    } else if (a == "--screen") {
      if (!value(v) || std::sscanf(v.c_str(), "%dx%d", &screenWidth, &screenHeight) != 2 || screenWidth < 64 ||
          screenHeight < 64 || screenWidth > 8192 || screenHeight > 8192)
        return usage(stderr), 2;
    } else if (a == "--wait") {
      if (!value(v)) return usage(stderr), 2;
      char* end = nullptr;
      wait = std::strtod(v.c_str(), &end);
      if (!end || *end || !(wait >= 0.0 && wait <= 60.0)) return usage(stderr), 2;
    } else if (!a.empty() && a[0] == '-') {
      usage(stderr);
      return 2;
    } else if (output.empty() && script.empty()) {
      output = a;
    } else {
      usage(stderr);
      return 2;
    }
  }
  if (output.empty() == script.empty()) {
    usage(stderr);
    return 2;
  }

  bvk::host::CXvfbServer server;
  if (display.empty()) {
    if (!server.start(screenWidth, screenHeight)) {
      std::fprintf(stderr, "tarno-shot: could not start Xvfb (is it installed?): %s\n", server.failure().c_str());
      return 1;
    }
    display = server.display();
  }
  // The plug-in opens its windows on the display of the environment, as in a host.
  ::setenv("DISPLAY", display.c_str(), 1);

  std::unique_ptr<bvk::host::CPluginInstance> instance;
  if (bvk::CError* err = bvk::host::openVst3Plugin(plugin.c_str(), nullptr, instance)) return fail(err);
  if (active || play) {
    bvk::host::CBusLayout layout;  // stereo in and out
    bool accepted = false;
    if (bvk::CError* err = instance->setBusLayout(layout, &accepted)) return fail(err);
    if (bvk::CError* err = instance->setup(bvk::host::CProcessSetup())) return fail(err);
    if (bvk::CError* err = instance->activate()) return fail(err);
  }
  std::atomic<bool> stopPlaying{false};
  std::thread player;
  if (play) player = std::thread(playNoise, std::ref(*instance), std::cref(stopPlaying));
  // The audio thread stops before the editor and the instance go.
  struct Stop {
    std::atomic<bool>& flag;
    std::thread& thread;
    void now() {
      flag.store(true);
      if (thread.joinable()) thread.join();
    }
    ~Stop() { now(); }
  } stopper{stopPlaying, player};
  tarnopng::Image image;
  {
    std::unique_ptr<bvk::host::CEditorHost> editor;
    if (bvk::CError* err = instance->openEditor(display.c_str(), editor)) return fail(err);
    editor->runFor(wait);
    if (!script.empty()) {
      bool ok = false;
      if (script == "-") {
        ok = playScript(*editor, std::cin);
      } else {
        std::ifstream file(script);
        if (!file) {
          std::fprintf(stderr, "tarno-shot: cannot read %s\n", script.c_str());
          return 1;
        }
        ok = playScript(*editor, file);
      }
      stopper.now();
      return ok ? 0 : 1;
    }
    if (!editor->capture(image.rgba, image.width, image.height)) {
      std::fprintf(stderr, "tarno-shot: could not read the window back\n");
      return 1;
    }
    stopper.now();
  }
  instance.reset();
  return writePng(output, image) ? 0 : 1;
}
