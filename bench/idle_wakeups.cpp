// What instances at rest cost the machine: the process's wake-ups per second (the
// context switches of all its threads, from /proc/self/task/*/status) and the CPU time
// of its threads other than the bench's own, over a few seconds, with 0 (the host
// alone), 1, 8 and 32 instances created, set up and active but not processing and
// without an editor; with 8 instances processing silence in real time on an audio
// thread of the bench (its own switches, one per block, are counted apart), first at
// rest, then with a parameter automated in every block (the work the main loop's flush
// is for); and with
// an editor open on a private Xvfb, first shown, then hidden by the host (its window
// unmapped, the view kept attached, as a DAW closing the plug-in's window does): there
// the host's run loop is the bench's thread, and the calls it makes into the plug-in
// (timers and descriptor handlers) are counted too.
//
//   ./build-bench/bench/idle_wakeups [--plugin PATH] [--seconds S] [--no-editor]
//
// Goal: no wake-up from idle instances or a hidden editor beyond what the host causes.
#include <X11/Xlib.h>
#include <dirent.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Core/System/CError.h"
#include "Core/Text/CString.h"
#include "tools/host_editor/CEditorHost.h"
#include "tools/host/CPluginInstance.h"
#include "tools/host/CVst3Host.h"
#include "tools/host_editor/CXvfbServer.h"

namespace {

using bvk::host::CPluginInstance;

struct CTaskSample {
  uint64_t switches = 0;  // voluntary and involuntary
  uint64_t cpuTicks = 0;  // utime + stime
};

pid_t threadId() { return static_cast<pid_t>(::gettid()); }

// Every thread of the process but those named in skip, summed; skipped threads' switches
// go to skipped.
CTaskSample sampleTasks(const std::vector<pid_t>& skip, uint64_t* skippedSwitches) {
  CTaskSample total;
  if (skippedSwitches) *skippedSwitches = 0;
  DIR* dir = opendir("/proc/self/task");
  if (!dir) return total;
  while (dirent* e = readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    const pid_t tid = static_cast<pid_t>(std::atoi(e->d_name));
    const std::string base = std::string("/proc/self/task/") + e->d_name;
    uint64_t switches = 0;
    std::ifstream status(base + "/status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0 || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
        switches += std::strtoull(line.c_str() + line.find(':') + 1, nullptr, 10);
    }
    bool skipped = false;
    for (pid_t s : skip) skipped = skipped || s == tid;
    if (skipped) {
      if (skippedSwitches) *skippedSwitches += switches;
      continue;
    }
    total.switches += switches;
    std::ifstream statFile(base + "/stat");
    std::string stat((std::istreambuf_iterator<char>(statFile)), std::istreambuf_iterator<char>());
    const size_t close = stat.rfind(')');
    if (close != std::string::npos) {
      std::istringstream fields(stat.substr(close + 2));
      std::string f;
      uint64_t utime = 0, stime = 0;
      for (int i = 3; fields >> f; ++i) {
        if (i == 14) utime = std::strtoull(f.c_str(), nullptr, 10);
        if (i == 15) {
          stime = std::strtoull(f.c_str(), nullptr, 10);
          break;
        }
      }
      total.cpuTicks += utime + stime;
    }
  }
  closedir(dir);
  return total;
}

struct CRow {
  double wakeups = 0.0;      // per second, threads other than the bench's
  double cpuPercent = 0.0;   // of one core, the same threads
  double audioWakeups = 0.0; // per second, the bench's audio thread
  double hostCalls = -1.0;   // per second, calls of the host's run loop into the plug-in
};

// Measures while wait (on the bench's thread) passes the time: the bench's thread and
// the audio thread are left out of the other threads' figures.
template <class Wait>
CRow measure(double seconds, pid_t audioThread, Wait wait) {
  const std::vector<pid_t> skip{threadId(), audioThread};
  const long hz = sysconf(_SC_CLK_TCK);
  uint64_t audio0 = 0, audio1 = 0;
  const CTaskSample a = sampleTasks(skip, &audio0);
  const auto t0 = std::chrono::steady_clock::now();
  const double calls = wait(seconds);
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const CTaskSample b = sampleTasks(skip, &audio1);
  CRow row;
  row.wakeups = static_cast<double>(b.switches - a.switches) / elapsed;
  row.cpuPercent = 100.0 * static_cast<double>(b.cpuTicks - a.cpuTicks) / static_cast<double>(hz) / elapsed;
  if (audioThread) {
    // The bench's own thread is among the skipped: its few switches are left in.
    row.audioWakeups = static_cast<double>(audio1 - audio0) / elapsed;
  }
  if (calls >= 0.0) row.hostCalls = calls / elapsed;
  return row;
}

double sleepFor(double seconds) {
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  return -1.0;
}

bool failed(bvk::CError* err, const char* what) {
  if (!err) return false;
  bvk::CString text;
  bvk::CError::takeText(err, text, true);
  std::fprintf(stderr, "%s failed: %s\n", what, text.c_str());
  return true;
}

bool openInstances(const std::string& bundle, int count, std::vector<std::unique_ptr<CPluginInstance>>& out) {
  while (static_cast<int>(out.size()) < count) {
    std::unique_ptr<CPluginInstance> p;
    if (failed(bvk::host::openVst3Plugin(bundle.c_str(), nullptr, p), "opening the plug-in")) return false;
    bvk::host::CProcessSetup setup;
    if (failed(p->setup(setup), "set-up") || failed(p->activate(), "activation")) return false;
    out.push_back(std::move(p));
  }
  return true;
}

void printRow(const char* name, const CRow& r) {
  std::printf("%-44s %10.1f %9.2f", name, r.wakeups, r.cpuPercent);
  if (r.audioWakeups > 0.0)
    std::printf(" %11.1f", r.audioWakeups);
  else
    std::printf(" %11s", "-");
  if (r.hostCalls >= 0.0)
    std::printf(" %11.1f\n", r.hostCalls);
  else
    std::printf(" %11s\n", "-");
  std::fflush(stdout);
}

// Processes the instances in real time (blocks of 512 at 48 kHz) until stop is set;
// with automate, every block moves the parameter of that id in each instance.
void audioLoop(std::vector<std::unique_ptr<CPluginInstance>>* instances, std::atomic<bool>* stop,
               std::atomic<pid_t>* tid, bool automate, uint32_t param) {
  tid->store(threadId());
  constexpr int32_t frames = 512;
  std::vector<float> left(frames, 0.0f), right(frames, 0.0f);
  void* channels[2] = {left.data(), right.data()};
  bvk::host::CProcessBlock block;
  block.frames = frames;
  block.input = channels;
  block.output = channels;
  const auto period = std::chrono::duration<double>(frames / 48000.0);
  auto next = std::chrono::steady_clock::now();
  bvk::host::CParamEvent event;
  event.id = param;
  for (uint64_t n = 0; !stop->load(); ++n) {
    event.value = 0.25 + 0.25 * static_cast<double>(n % 64) / 64.0;
    block.events = automate ? &event : nullptr;
    block.eventCount = automate ? 1 : 0;
    for (auto& p : *instances) {
      if (bvk::CError* err = p->process(block)) bvk::CError::destroy(err);
    }
    next += std::chrono::duration_cast<std::chrono::steady_clock::duration>(period);
    std::this_thread::sleep_until(next);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string bundle = std::string(std::getenv("HOME") ? std::getenv("HOME") : "") + "/.vst3/Tarnovelite.vst3";
  double seconds = 3.0;
  bool editor = true;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--plugin" && i + 1 < argc) {
      bundle = argv[++i];
    } else if (a == "--seconds" && i + 1 < argc) {
      seconds = std::atof(argv[++i]);
    } else if (a == "--no-editor") {
      editor = false;
    } else {
      std::printf("usage: idle_wakeups [--plugin PATH] [--seconds S] [--no-editor]\n");
      return a == "--help" ? 0 : 2;
    }
  }
  double load[3] = {0, 0, 0};
  if (getloadavg(load, 3) == 3) std::printf("load averages %.2f %.2f %.2f\n", load[0], load[1], load[2]);
  std::printf("plug-in %s, %.1f s a row\n", bundle.c_str(), seconds);
  std::printf("%-44s %10s %9s %11s %11s\n", "row", "wakeups/s", "cpu %", "audio wk/s", "host calls/s");

  std::vector<std::unique_ptr<CPluginInstance>> instances;
  printRow("host alone (no instance)", measure(seconds, 0, sleepFor));
  for (int n : {1, 8, 32}) {
    if (!openInstances(bundle, n, instances)) return 1;
    sleepFor(0.5);  // what opening started comes to rest
    const std::string name = std::to_string(n) + " idle instance" + (n > 1 ? "s" : "");
    printRow(name.c_str(), measure(seconds, 0, sleepFor));
  }
  instances.resize(8);
  uint32_t output = 0;
  const bool automatable = instances[0]->findParam("Output", output);
  for (bool automate : {false, true}) {
    if (automate && !automatable) break;
    std::atomic<bool> stop{false};
    std::atomic<pid_t> tid{0};
    std::thread audio(audioLoop, &instances, &stop, &tid, automate, output);
    while (tid.load() == 0) sleepFor(0.01);
    sleepFor(0.5);
    printRow(automate ? "8 processing, Output automated every block" : "8 instances processing silence",
             measure(seconds, tid.load(), sleepFor));
    stop.store(true);
    audio.join();
  }
  instances.resize(1);
  sleepFor(0.5);
  printRow("1 idle instance, the others gone", measure(seconds, 0, sleepFor));

  if (!editor) return 0;
  bvk::host::CXvfbServer server;
  if (!bvk::host::CXvfbServer::isAvailable() || !server.start()) {
    std::printf("(no Xvfb: the editor rows are left out)\n");
    return 0;
  }
  // The plug-in's windows go to the display the host names in DISPLAY.
  ::setenv("DISPLAY", server.display().c_str(), 1);
  std::unique_ptr<bvk::host::CEditorHost> view;
  if (failed(instances[0]->openEditor(server.display().c_str(), view), "opening the editor")) return 1;
  auto pump = [&](double s) { return static_cast<double>(view->runFor(s)); };
  view->runFor(2.0);  // the first frames, then the editor comes to rest
  printRow("1 editor shown, at rest", measure(seconds, 0, pump));
  Display* dpy = static_cast<Display*>(view->display());
  XUnmapWindow(dpy, view->parentWindow());
  XSync(dpy, False);
  view->runFor(0.5);
  printRow("1 editor hidden (unmapped, view attached)", measure(seconds, 0, pump));
  std::printf("  host run-loop timers registered while hidden: %d\n", view->timerCount());
  XMapWindow(dpy, view->parentWindow());
  XSync(dpy, False);
  view->runFor(1.0);
  std::printf("  shown again: host run-loop timers %d\n", view->timerCount());
  view.reset();
  return 0;
}
