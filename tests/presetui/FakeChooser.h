// A fake desktop file chooser put first on PATH: a script named "zenity" or "kdialog"
// that records its argument vector and prints a prepared answer.
#pragma once
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Platform/CChildProcess.h"
#include "support/Environment.h"
#include "support/TestFolder.h"

namespace presetuitest {

// A folder of fake tools first on PATH (the system folders after it). Each call of a
// tool writes its arguments, NUL-terminated, to "call-<n>" and prints the contents of
// "answer" (then exits with the number in "code", 0 without one). Changes the process
// environment for its life; the folder goes with it.
class FakeChooser {
  tarnotest::TempFolder m_folder{"tarno-chooser"};  // first: what follows names it

 public:
  explicit FakeChooser(std::vector<std::string> tools = {"zenity"})
      : folder(m_folder.path()),
        m_path("PATH", folder + ":/usr/bin:/bin"),
        m_desktop("XDG_CURRENT_DESKTOP", tarnotest::Variable::Unset{}),
        m_kde("KDE_FULL_SESSION", tarnotest::Variable::Unset{}) {
    for (const std::string& tool : tools) addTool(tool);
  }
  // The tools' children are collected before the environment and the folder go back.
  ~FakeChooser() { bvk::CChildProcess::shutdown(); }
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
  tarnotest::Variable m_path, m_desktop, m_kde;
};

}  // namespace presetuitest
