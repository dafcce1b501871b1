// Helpers shared by the core and object tests: framework strings as standard strings,
// error texts to compare whole, and consoles that collect what is logged.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

#include "Core/System/CError.h"
#include "Core/System/CLog.h"
#include "Core/Text/CString.h"
#include "support/TestStrings.h"

namespace coretest {

using tarnotest::str;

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

// A location line ("path( 12 )", or "path( 12 ) // note") with its number written as
// "#"; any other line unchanged.
inline std::string maskLocation(const std::string& line) {
  const size_t open = line.find("( ");
  if (open == std::string::npos || open == 0 || line.find(' ') < open) return line;
  size_t p = open + 2;
  if (p < line.size() && line[p] == '-') ++p;
  const size_t digits = p;
  while (p < line.size() && line[p] >= '0' && line[p] <= '9') ++p;
  if (p == digits || line.compare(p, 2, " )") != 0) return line;
  const std::string rest = line.substr(p + 2);
  if (!rest.empty() && rest.compare(0, 4, " // ") != 0) return line;
  return line.substr(0, open) + "( # )" + rest;
}

// The lines of an error with the numbers of the location lines masked: whole texts
// compare line for line without depending on where in its file a place is.
inline std::vector<std::string> errorLines(const bvk::CError* err) {
  std::vector<std::string> out;
  if (!err) return out;
  for (int32_t i = 0; i < err->lineCount(); ++i) out.push_back(maskLocation(show(err->line(i))));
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
