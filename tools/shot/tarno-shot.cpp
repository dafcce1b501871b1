// tarno-shot: opens a plug-in bundle's editor the way a Linux VST 3 host does (the host
// library's editor harness) and writes what it shows as a PNG file.
//
//   tarno-shot [--plugin BUNDLE] [--display :N] [--wait SECONDS] OUT.png
//
// Without --display the editor runs on a private Xvfb that the tool starts and stops.
// The bundle defaults to the installed one (~/.vst3/Tarnovelite.vst3). The editor runs
// for the waiting time (0.5 s by default) before the picture is taken.
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "Core/System/CError.h"
#include "png/PngFile.h"
#include "tools/host/CEditorHost.h"
#include "tools/host/CPluginInstance.h"
#include "tools/host/CVst3Host.h"
#include "tools/host/CXvfbServer.h"

namespace {

void usage(FILE* out) {
  std::fprintf(out,
               "usage: tarno-shot [--plugin BUNDLE] [--display :N] [--wait SECONDS] OUT.png\n"
               "Opens the plug-in's editor (default bundle: ~/.vst3/Tarnovelite.vst3) on the X display\n"
               "(default: a private Xvfb) and writes what it shows to OUT.png.\n");
}

int fail(bvk::CError* err) {
  const bvk::CString text = bvk::CError::toString(err);
  std::fprintf(stderr, "tarno-shot: %s\n", bvk::CString::copyNarrow(text).c_str());
  bvk::CError::destroy(err);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::string plugin = bvk::host::defaultPluginBundle();
  std::string display;
  std::string output;
  double wait = 0.5;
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
    } else if (a == "--display") {
      if (!value(display)) return usage(stderr), 2;
    } else if (a == "--wait") {
      if (!value(v)) return usage(stderr), 2;
      char* end = nullptr;
      wait = std::strtod(v.c_str(), &end);
      if (!end || *end || !(wait >= 0.0 && wait <= 60.0)) return usage(stderr), 2;
    } else if (!a.empty() && a[0] == '-') {
      usage(stderr);
      return 2;
    } else if (output.empty()) {
      output = a;
    } else {
      usage(stderr);
      return 2;
    }
  }
  if (output.empty()) {
    usage(stderr);
    return 2;
  }

  bvk::host::CXvfbServer server;
  if (display.empty()) {
    if (!server.start(1024, 768)) {
      std::fprintf(stderr, "tarno-shot: could not start Xvfb (is it installed?)\n");
      return 1;
    }
    display = server.display();
  }
  // The plug-in opens its windows on the display of the environment, as in a host.
  ::setenv("DISPLAY", display.c_str(), 1);

  std::unique_ptr<bvk::host::CPluginInstance> instance;
  if (bvk::CError* err = bvk::host::openVst3Plugin(plugin.c_str(), nullptr, instance)) return fail(err);
  tarnopng::Image image;
  {
    std::unique_ptr<bvk::host::CEditorHost> editor;
    if (bvk::CError* err = instance->openEditor(display.c_str(), editor)) return fail(err);
    editor->runFor(wait);
    if (!editor->capture(image.rgba, image.width, image.height)) {
      std::fprintf(stderr, "tarno-shot: could not read the window back\n");
      return 1;
    }
  }
  instance.reset();
  std::string error;
  if (!tarnopng::write(output, image, error)) {
    std::fprintf(stderr, "tarno-shot: %s\n", error.c_str());
    return 1;
  }
  std::printf("%s: %d x %d\n", output.c_str(), image.width, image.height);
  return 0;
}
