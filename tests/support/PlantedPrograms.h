// What the tests that plant a program of their own first on the PATH (a hung Xvfb, a
// gdb, an openbox that ignores SIGTERM) need besides a folder of their own (TestFolder.h):
// a folder first on the PATH for a while, and a shell script written as a program.
#pragma once
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <string>

#include "support/Environment.h"
#include "support/TestFolder.h"

namespace tarnotest {

// A folder first on the PATH while the object lives.
class FirstOnPath : Variable {
 public:
  explicit FirstOnPath(const std::string& folder) : Variable("PATH", folder + ":" + currentPath()) {}
};

// A shell script of the lines given, written at path as a program (use within ASSERT_NO_FATAL_FAILURE).
inline void writeProgram(const std::string& path, const std::string& lines) {
  {
    std::ofstream script(path);
    script << "#!/bin/sh\n" << lines;
  }
  ASSERT_EQ(::chmod(path.c_str(), 0755), 0) << path;
}

}  // namespace tarnotest
