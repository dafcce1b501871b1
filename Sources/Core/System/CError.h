// Error objects. No operation of the framework throws: every operation that can fail
// returns a CError* (null means success) and the caller owns what it receives. An
// error is a list of lines: the message of the place where the failure arose, then
// one location line ("path( line )" or "path( line ) // note") for that place and for
// every place that passed the error on, each of which may add a message of its own.
//
// Errors are created and passed on only through the macros below:
//
//   return BVK_ERR(nullptr, "@bvkstr_CFoo_read_EOF Premature end (pos %1).",
//                  CString::fromInt(pos, 0, 10));          // new error
//   return BVK_ERR_NOTE(nullptr, name, "@bvkstr_CFoo_init_NoTarget No target.");
//                                                           // new error with a note
//   if (CError* err = callee()) return BVK_PASS(err);       // pass it on
//   if (CError* err = callee()) return BVK_NOTE(err, name); // pass it on with a note
//
// Each macro stamps once: it adds the message line (when it has a message) and exactly
// one location line. A new error with a note is BVK_ERR_NOTE, not BVK_NOTE(BVK_ERR(..)),
// which would stamp this place twice.
//
// Messages are keyed: "@bvkstr_<Class>_<method>_<Key> " followed by the English text
// with the placeholders %1..%5 ("%%" gives "%"); the key is dropped when the message
// becomes a line.
//
// The final owner handles the error and deletes it with CError::destroy(err)
// (null-safe; bvk::memDelete(err) does the same), logs and deletes it with
// CError::logAndDestroy(err), or hands it to CError::takeText, which deletes it. Every
// function that returns an error is [[nodiscard]]: an error is never dropped unseen.
#pragma once
#include <cstdint>

#include "Core/Memory/CArray.h"
#include "Core/Text/CString.h"

// Source file and line of the expanding place; the build records paths relative to
// the repository root.
#define BVK_SRC_LOC __FILE__, __LINE__

// New error (inner null) or inner extended by a message and this place's location.
// Arguments: the keyed message, then up to five bvk::CString arguments.
#define BVK_ERR(inner, ...) ::bvk::CError::stamp((inner), BVK_SRC_LOC, ::bvk::emptyString, __VA_ARGS__)
// The same with the location line ending in " // note": arguments inner, the note,
// the keyed message, then up to five bvk::CString arguments.
#define BVK_ERR_NOTE(inner, note, ...) ::bvk::CError::stamp((inner), BVK_SRC_LOC, (note), __VA_ARGS__)
// Passes an error on: adds this place's location line only.
#define BVK_PASS(inner) ::bvk::CError::stamp((inner), BVK_SRC_LOC, ::bvk::emptyString, ::bvk::emptyString)
// Passes an error on with a location line ending in " // note".
#define BVK_NOTE(inner, note) ::bvk::CError::stamp((inner), BVK_SRC_LOC, (note), ::bvk::emptyString)

namespace bvk {

class CError {
 public:
  // Creates an error (inner null) or extends inner, and returns it. A non-empty
  // message is formatted with the arguments and appended as a line; then the
  // location line of file and line (with " // note" when the note is not empty).
  [[nodiscard]] static CError* stamp(CError* inner, const char* file, int line, const CString& note,
                       const CString& message, const CString& a1 = emptyString,
                       const CString& a2 = emptyString, const CString& a3 = emptyString,
                       const CString& a4 = emptyString, const CString& a5 = emptyString);

  // Every line to the log (logText, with a line feed; each cut to 1,023 bytes).
  // The caller still owns the error.
  void log() const;
  static void log(const CError* err) {
    if (err) err->log();
  }
  // A line feed, then every line as UTF-8 followed by a line feed, to standard output.
  void print() const;
  static void print(const CError* err) {
    if (err) err->print();
  }
  // All lines, each followed by a line feed.
  CString toString() const;
  static CString toString(const CError* err);

  // Sets text (emptied first) to every line, or to the first line only, each followed
  // by a line feed, and deletes the error. False (text empty) when err is null.
  static bool takeText(CError* err, CString& text, bool allLines);

  // Deletes an error (null is allowed).
  static void destroy(CError* err);
  // Every line to the log, then deletes the error (null is allowed): for the final
  // owner that cannot pass the error on.
  static void logAndDestroy(CError* err);

  // The lines: the message line first, then location lines and further messages in
  // the order they were added.
  const CStringArray& lines() const { return m_lines; }
  int32_t lineCount() const { return m_lines.count; }
  // The line at index (0..lineCount()-1); emptyString for a null slot.
  const CString& line(int32_t index) const;

  CError() = default;
  ~CError() = default;
  CError(const CError&) = delete;
  CError& operator=(const CError&) = delete;

 private:
  CStringArray m_lines;
};

}  // namespace bvk
