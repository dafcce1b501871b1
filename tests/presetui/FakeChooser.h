// A fake desktop file chooser put first on PATH: a script named "zenity" or "kdialog"
// that records its argument vector and prints a prepared answer.
#pragma once
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Platform/CChildProcess.h"

namespace presetuitest {

// A folder of fake tools first on PATH (the system folders after it). Each call of a
// tool writes its arguments, NUL-terminated, to "call-<n>" and prints the contents of
// "answer" (then exits with the number in "code", 0 without one). Changes the process
// environment for its life.
class FakeChooser {
 public:
  explicit FakeChooser(std::vector<std::string> tools = {"zenity"}) {
    char tmpl[] = "/tmp/tarno-chooser-XXXXXX";
    folder = mkdtemp(tmpl);
    for (const std::string& tool : tools) addTool(tool);
    save("PATH", oldPath, hadPath);
    save("XDG_CURRENT_DESKTOP", oldDesktop, hadDesktop);
    save("KDE_FULL_SESSION", oldKde, hadKde);
    setenv("PATH", (folder + ":/usr/bin:/bin").c_str(), 1);
    unsetenv("XDG_CURRENT_DESKTOP");
    unsetenv("KDE_FULL_SESSION");
  }
  ~FakeChooser() {
    bvk::CChildProcess::shutdown();
    restore("PATH", oldPath, hadPath);
    restore("XDG_CURRENT_DESKTOP", oldDesktop, hadDesktop);
    restore("KDE_FULL_SESSION", oldKde, hadKde);
    bvk::CChildProcessResult r;
    bvk::CChildProcess::run({"rm", "-rf", folder}, false, r);
  }
  FakeChooser(const FakeChooser&) = delete;
  FakeChooser& operator=(const FakeChooser&) = delete;

  void addTool(const std::string& tool) {
    const std::string path = folder + "/" + tool;
    std::ofstream script(path);
    script << "#!/bin/sh\n"
              "d=$(dirname \"$0\")\n"
              "n=$(ls \"$d\" | grep -c '^call-')\n"
              "printf '%s\\0' \"$(basename \"$0\")\" \"$@\" > \"$d/call-$n\"\n"
              "[ -f \"$d/answer\" ] && cat \"$d/answer\"\n"
              "[ -f \"$d/code\" ] && exit $(cat \"$d/code\")\n"
              "exit 0\n";
    script.close();
    chmod(path.c_str(), 0755);
  }
  // What the next calls print (a line feed is added) and their exit code.
  void answer(const std::string& text, int code = 0) {
    std::ofstream(folder + "/answer") << text << "\n";
    std::ofstream(folder + "/code") << code << "\n";
  }
  // The argument vectors of the calls so far, in call order.
  std::vector<std::vector<std::string>> calls() const {
    std::vector<std::vector<std::string>> out;
    for (int n = 0;; ++n) {
      std::ifstream in(folder + "/call-" + std::to_string(n), std::ios::binary);
      if (!in) break;
      std::stringstream all;
      all << in.rdbuf();
      std::vector<std::string> args;
      std::string text = all.str(), arg;
      for (char c : text) {
        if (c == '\0') {
          args.push_back(arg);
          arg.clear();
        } else {
          arg += c;
        }
      }
      out.push_back(args);
    }
    return out;
  }
  std::string folder;

 private:
  static void save(const char* name, std::string& value, bool& had) {
    if (const char* v = getenv(name)) value = v, had = true;
  }
  static void restore(const char* name, const std::string& value, bool had) {
    had ? setenv(name, value.c_str(), 1) : unsetenv(name);
  }
  std::string oldPath, oldDesktop, oldKde;
  bool hadPath = false, hadDesktop = false, hadKde = false;
};

}  // namespace presetuitest
