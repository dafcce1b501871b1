// The environment of a test's process, changed for a while: a variable set to a value while
// an object lives, then as it was.
#pragma once

#include <cstdlib>
#include <string>

namespace tarnotest {

// An environment variable set to a value while the object lives (or taken out of the
// environment: Unset).
class Variable {
 public:
  struct Unset {};
  Variable(const char* name, const std::string& value) : m_name(name) {
    save();
    ::setenv(name, value.c_str(), 1);
  }
  Variable(const char* name, Unset) : m_name(name) {
    save();
    ::unsetenv(name);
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
  void save() {
    const char* was = std::getenv(m_name);
    m_had = was != nullptr;
    if (was) m_was = was;
  }
  const char* m_name;
  std::string m_was;
  bool m_had = false;
};

// The PATH as it is now (the usual folders when there is none).
inline std::string currentPath() { return std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin"; }

}  // namespace tarnotest
