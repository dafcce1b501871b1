#include "Core/System/CLog.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace bvk {

namespace {

// Set when the next write starts a new log file ("wb"); cleared by every write
// ("ab" from then on). Guarded by the log mutex.
bool firstWrite = true;
// Storage of a path given by setLogFilePath.
constexpr size_t pathCapacity = 4096;
char pathBuffer[pathCapacity];
// Whether a log file is named: the one part of the path state logText reads without
// the log mutex (the path itself is read and written only under it).
std::atomic<bool> fileNamed{false};

}  // namespace

const char* logFilePath = "";
std::atomic<CConsole*> logConsole{nullptr};

std::recursive_mutex& logMutex() {
  // Built on first use and never destroyed, so that code running during static
  // destruction can still log.
  alignas(std::recursive_mutex) static unsigned char storage[sizeof(std::recursive_mutex)];
  static std::recursive_mutex* mutex = new (storage) std::recursive_mutex;
  return *mutex;
}

void logText(const char* text, bool lineFeed) {
  if (!text) text = "";
  if (CConsole* console = logConsole.load(std::memory_order_acquire)) console->print(text);
  if (!fileNamed.load(std::memory_order_acquire)) return;

  std::lock_guard<std::recursive_mutex> lock(logMutex());
  const char* path = logFilePath;
  if (!path[0]) return;
  std::FILE* f = std::fopen(path, firstWrite ? "wb" : "ab");
  firstWrite = false;
  if (!f) return;
  std::fwrite(text, 1, std::strlen(text), f);
  if (lineFeed) std::fputc('\n', f);
  std::fclose(f);
}

void logTextNoted(const char* text, const CString& note) {
  if (note.isEmpty()) {
    logText(text, true);
    return;
  }
  char line[1280];
  std::snprintf(line, sizeof line, "%s // %s", text ? text : "", CString::copyNarrow(note).c_str());
  logText(line, true);
}

void logClear() {
  if (CConsole* console = logConsole.load(std::memory_order_acquire)) console->clear();
  std::lock_guard<std::recursive_mutex> lock(logMutex());
  firstWrite = true;
}

void setLogFilePath(const char* path) {
  std::lock_guard<std::recursive_mutex> lock(logMutex());
  if (!path || !path[0]) {
    logFilePath = "";
  } else {
    std::strncpy(pathBuffer, path, pathCapacity - 1);
    pathBuffer[pathCapacity - 1] = 0;
    logFilePath = pathBuffer;
  }
  fileNamed.store(logFilePath[0] != 0, std::memory_order_release);
  firstWrite = true;
}

// ---- consoles -------------------------------------------------------------------

CConsole::~CConsole() = default;

CConsoleWindow::CConsoleWindow(int32_t value) : m_value(value) {}

CConsoleWindow::~CConsoleWindow() {
  // A console must not stay registered once gone.
  CConsole* self = this;
  logConsole.compare_exchange_strong(self, nullptr);
}

void CConsoleWindow::clear() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  m_lines.clear();
}

void CConsoleWindow::print(const char* text) {
  if (!text) text = "";
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  m_lines.add(text);
  if (m_lines.count > maxLines) m_lines.removeAt(0);
  // Echo until a window shows the lines.
  ::flockfile(stderr);
  std::fputs(text, stderr);
  std::fputc('\n', stderr);
  ::funlockfile(stderr);
}

int32_t CConsoleWindow::lineCount() const {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  return m_lines.count;
}

CString CConsoleWindow::lineAt(int32_t index) const {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (index < 0 || index >= m_lines.count || !m_lines[index]) return CString();
  return *m_lines[index];
}

}  // namespace bvk
