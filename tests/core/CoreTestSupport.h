// Helpers shared by the core and object tests: framework strings as standard strings,
// and consoles that collect what is logged.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

#include "Core/CLog.h"
#include "Core/CString.h"

namespace coretest {

// The characters narrowed to their low bytes, up to the first zero character.
inline std::string str(const bvk::CString& s) { return std::string(bvk::CString::copyNarrow(s).c_str()); }

// The characters of a narrow or wide string, those above 255 written as <hex>.
inline std::string show(const bvk::CString& s) {
  std::string out;
  for (int32_t i = 0; i < s.length(); ++i) {
    const uint32_t c = s.charAt(i);
    if (c < 256) {
      out += static_cast<char>(c);
    } else {
      char buf[16];
      std::snprintf(buf, sizeof buf, "<%X>", c);
      out += buf;
    }
  }
  return out;
}

// Collects the texts printed to it.
class CCaptureConsole : public bvk::CConsole {
 public:
  std::vector<std::string> lines;
  void clear() override { lines.clear(); }
  void print(const char* text) override { lines.push_back(text); }
};

// A capture console that is the log's console while it lives.
struct LogCapture : CCaptureConsole {
  LogCapture() { bvk::logConsole.store(this); }
  ~LogCapture() override { bvk::logConsole.store(nullptr); }
};

}  // namespace coretest
