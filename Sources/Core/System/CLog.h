// Diagnostic output. Every diagnostic text goes through logText, which hands it to the
// registered console (logConsole), if any, and appends it to the log file when
// logFilePath names one. The product names no log file and registers no console, so
// a call costs two tests and writes nothing.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>

#include "Core/Memory/CArray.h"
#include "Core/Text/CString.h"

namespace bvk {

class CConsole;

// Path of the log file; empty (the product's value) means no log file. Changed only
// through setLogFilePath; read it under logMutex() while other threads may log.
extern const char* logFilePath;
// The registered console, null when none. Read without a lock by logText.
extern std::atomic<CConsole*> logConsole;

// Writes one text: to the console (without the line feed), then, when a log file is
// named, to that file followed by "\n" when lineFeed is set. The first write after
// load, after logClear and after setLogFilePath starts a new file; later writes
// append. Never fails towards the caller.
void logText(const char* text, bool lineFeed);
// Writes one line: the text, followed by " // " and the note (narrowed) when the note
// is not empty.
void logTextNoted(const char* text, const CString& note);
// Empties the console, if any, and makes the next write start a new log file.
void logClear();
// Names the log file (null or "" for none; the path is copied) and makes the next
// write start a new file. For tools and tests; the product leaves the path empty.
void setLogFilePath(const char* path);
// The recursive mutex that serialises writes to the log file.
std::recursive_mutex& logMutex();

// A receiver of log texts.
class CConsole {
 public:
  CConsole() = default;
  CConsole(const CConsole&) = delete;
  CConsole& operator=(const CConsole&) = delete;
  virtual ~CConsole();
  // Empties the console.
  virtual void clear() = 0;
  // Receives one text.
  virtual void print(const char* text) = 0;
};

// A console that keeps the last maxLines texts. Until a window shows them it also
// echoes each printed text, followed by a line feed, to standard error.
class CConsoleWindow : public CConsole {
 public:
  static constexpr int32_t maxLines = 250;

  explicit CConsoleWindow(int32_t value = 0);
  ~CConsoleWindow() override;

  void clear() override;
  void print(const char* text) override;

  int32_t value() const { return m_value; }
  // Number of lines held, and a copy of one of them (empty when index is out of range).
  int32_t lineCount() const;
  CString lineAt(int32_t index) const;

 private:
  int32_t m_value;
  mutable std::recursive_mutex m_mutex;
  CStringArray m_lines;
};

}  // namespace bvk
