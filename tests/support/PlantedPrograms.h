// What the tests that plant a program of their own first on the PATH (a hung Xvfb, a
// gdb, an openbox that ignores SIGTERM) need: a folder of their own, an environment
// variable set for a while, and a shell script written as a program. Tests that only
// need a folder of their own, removed afterwards, take TempFolder from here too.
#pragma once
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace tarnotest {

// A folder of its own under /tmp, removed with what it holds.
class TempFolder {
 public:
  TempFolder() {
    char path[] = "/tmp/tarno-test-XXXXXX";
    if (::mkdtemp(path)) m_path = path;
  }
  ~TempFolder() {
    if (!m_path.empty() && std::system(("rm -rf '" + m_path + "'").c_str()) != 0)
      ADD_FAILURE() << "cannot remove " << m_path;
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::string& path() const { return m_path; }

 private:
  std::string m_path;
};

// An environment variable set to a value while the object lives.
class Variable {
 public:
  Variable(const char* name, const std::string& value) : m_name(name) {
    const char* was = std::getenv(name);
    m_had = was != nullptr;
    if (was) m_was = was;
    ::setenv(name, value.c_str(), 1);
  }
  ~Variable() {
    if (m_had)
      ::setenv(m_name, m_was.c_str(), 1);
    else
      ::unsetenv(m_name);
  }
  Variable(const Variable&) = delete;
  Variable& operator=(const Variable&) = delete;

 private:
  const char* m_name;
  std::string m_was;
  bool m_had = false;
};

// The PATH as it is now (the usual folders when there is none).
inline std::string currentPath() { return std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin"; }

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
