// What the tests that run the product's bundle on a private X server share: the
// process's standard error caught while the bundle runs (the bundle's own log has no
// sink of its own there: what it reports reaches the host only that way, as do the X
// library's and the sanitizers' reports), and the number of colours of a picture.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/TestFolder.h"

namespace tarnotest {

// The process's standard error in a file under $TMPDIR (else /tmp) while it lives; text()
// gives what was written.
class StderrCapture {
 public:
  StderrCapture() {
    std::string pattern = tempRoot() + "/tarno-stderr-XXXXXX";
    m_fd = mkstemp(&pattern[0]);
    if (m_fd < 0) return;
    m_path = pattern;
    std::fflush(stderr);
    m_saved = dup(2);
    dup2(m_fd, 2);
  }
  ~StderrCapture() {
    restore();
    if (m_fd >= 0) close(m_fd);
    if (!m_path.empty()) unlink(m_path.c_str());
  }
  bool active() const { return m_saved >= 0; }
  void restore() {
    if (m_saved < 0) return;
    std::fflush(stderr);
    dup2(m_saved, 2);
    close(m_saved);
    m_saved = -1;
  }
  std::string text() const {
    std::ifstream f(m_path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }

 private:
  int m_fd = -1;
  int m_saved = -1;
  std::string m_path;
};

// The number of different colours in RGBA pixels (a blank or half-drawn window has few).
// A bit for each of the 2^24 colours, set as a colour is first seen: one pass over the
// pixels, however many there are (the waits count the colours of a window at each look).
inline size_t colourCount(const std::vector<uint8_t>& rgba) {
  std::vector<uint64_t> seen(size_t{1} << 18);
  size_t count = 0;
  for (size_t i = 0; i + 3 < rgba.size(); i += 4) {
    const uint32_t c = static_cast<uint32_t>(rgba[i]) << 16 | static_cast<uint32_t>(rgba[i + 1]) << 8 | rgba[i + 2];
    uint64_t& word = seen[c >> 6];
    const uint64_t bit = uint64_t{1} << (c & 63u);
    count += (word & bit) == 0;
    word |= bit;
  }
  return count;
}

}  // namespace tarnotest
