// UTF-8 text written into a file through a 32 KB buffer; the counterpart of
// CTextReader.
#pragma once
#include <cstdint>

#include "Core/Streams/CFile.h"
#include "Core/Streams/CWriteSeqBuffer.h"
#include "Core/Text/CString.h"

namespace bvk {

class CError;

// UTF-8 text into a file through a 32 KB buffer.
class CTextWriter {
 public:
  CString lineEnd;         // written after a line: a single line feed
  CFileWriter file;
  COutputBufStream output;  // buffers in front of file

  CTextWriter();
  // Flushes (an error goes to the log), then closes the file.
  ~CTextWriter();
  CTextWriter(const CTextWriter&) = delete;
  CTextWriter& operator=(const CTextWriter&) = delete;

  // Flushes, then opens the path for rewriting.
  [[nodiscard]] CError* open(const CString& path);
  // Flushes, then takes over the source's open, writable descriptor (at position 0).
  [[nodiscard]] CError* inherit(CFileBase& source);
  // The text as UTF-8 (no terminator), then lineEnd when asked.
  [[nodiscard]] CError* writeString(const CString& text, bool withLineEnd);
  // The buffered bytes into the file.
  [[nodiscard]] CError* flush();
  // Flushes; with truncate cuts the file at the current position; closes the file
  // (releasing a lock its descriptor carried).
  [[nodiscard]] CError* close(bool truncate);
};

}  // namespace bvk
