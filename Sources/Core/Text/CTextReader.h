// Text files read into memory and handed out character by character with line and
// column bookkeeping, with a small tokenizer on top for hand-written text files:
// comments ("//" to the line end, "/* ... */"), backslash escapes, identifiers, quoted
// strings (adjacent parts concatenated), bare words and hexadecimal character codes.
// Every failure names the file, line and column. CTextWriter (CTextWriter.h) is the
// writing counterpart.
//
// Levels:
//   readRawChar  decoded characters; carriage returns dropped; spaces and tabs at the
//                start of a line dropped; a tab advances the column to the next
//                multiple of 4; line feeds dropped while swallowNewline is set.
//   readChar     raw characters with comments removed and escapes resolved.
//   parseId / parseStr / parseWord / readHex   tokens.
// Line feeds: after open, newlinesAsBlanks and swallowNewline are set, so line feeds
// never come out; a user that wants them clears both after open. The token operations
// clear both for their own duration and afterwards set both to the value
// newlinesAsBlanks had on entry.
#pragma once
#include <cstdint>

#include "Core/Memory/CArray.h"
#include "Core/Objects/CCheckedObject.h"
#include "Core/Streams/CFile.h"
#include "Core/Text/CString.h"

namespace bvk {

class CError;

// Where a token began: line and column (from 1) in the named file.
struct CTextLocation {
  int32_t line = 0;
  int32_t position = 0;
  const CString* fileName = nullptr;
};

class CTextReader : public CCheckedObject {
 public:
  // Encodings of open.
  enum : int32_t { encodingUtf8 = 0, encodingUtf16 = 1, encodingUtf32 = 2, encodingBytes = 3 };
  // Contents up to this many bytes live inside the reader.
  static constexpr int32_t inlineBufferSize = 64;

  struct CPushedChar {
    int32_t c;
    int32_t line;
    int32_t position;
  };

  uint8_t atLineStart = 0;       // spaces and tabs are dropped while set
  uint8_t noComments = 0;        // readChar sees no comments (escapes still work)
  CString fileName;              // of the file reader, for the messages
  int32_t decoder = encodingUtf8;
  int32_t bufferSize = 0;
  uint8_t* buffer = nullptr;     // the file's content (inlineBuffer or a block)
  const uint8_t* cursor = nullptr;
  int32_t remaining = 0;         // undecoded bytes at cursor
  int32_t line = 0;              // of the last character read, from 1
  int32_t position = 0;          // column of the last character read, from 1
  uint8_t newlinePending = 0;    // the next decoded character starts a new line
  uint8_t inDirective = 0;       // processDirective runs (no comments meanwhile)
  uint8_t swallowNewline = 0;    // the next line feed is dropped
  uint8_t newlinesAsBlanks = 0;  // swallowNewline's value after each line feed
  uint8_t lastEscaped = 0;       // the last readChar result came from an escape
  CArray<CPushedChar, 4 * sizeof(CPushedChar)> pushedBack;
  uint8_t inlineBuffer[inlineBufferSize];

  CTextReader() = default;
  ~CTextReader() override;
  CTextReader(const CTextReader&) = delete;
  CTextReader& operator=(const CTextReader&) = delete;

  // Reads the whole file (at position 0) into memory and prepares reading. encoding:
  // 0 UTF-8, 2 32-bit units, 3 single bytes, anything else 16-bit units (units in host
  // byte order). A reader is opened once.
  [[nodiscard]] CError* open(CFileReader& file, bool noComments, int32_t encoding);

  // The next character; 0 at the end of the text. Never fails.
  int32_t readRawChar();
  // Returns c again (before anything else), with the current line and position.
  void pushBack(int32_t c);
  // The next character after comments and escapes; 0 at the end of the text.
  [[nodiscard]] CError* readChar(int32_t& c);
  // An identifier: letters, '_', extra1 and extra2 (when not 0), and digits after the
  // first character. Leading blanks are skipped; location gets the first character's.
  [[nodiscard]] CError* parseId(CString& id, CTextLocation* location, int32_t extra1, int32_t extra2);
  // A string value: one or more quoted parts ('"' or '\'', the first part's quote for
  // all), concatenated; with allowUnquoted a bare word is taken as well. noComments
  // is as the caller had it on every return, a failure included.
  [[nodiscard]] CError* parseStr(CString& text, CTextLocation* location, bool allowUnquoted);
  // A bare word of letters, digits, '-' and '_' (possibly empty); a line feed that ends
  // it is consumed.
  [[nodiscard]] CError* parseWord(CString& word, CTextLocation* location);
  // A hexadecimal number of exactly digits (4 or 8) digits, or of any number (-1);
  // errors carry the location start.
  [[nodiscard]] CError* readHex(int32_t digits, int32_t& value, const CTextLocation& start);
  // Skips to the end of a block comment that began at start.
  [[nodiscard]] CError* skipCommentBlock(const CTextLocation& start);
  // Called for a line comment that begins with "//$", positioned after the '$'. The
  // base version reads up to and including the line feed and ignores the directive.
  [[nodiscard]] virtual CError* processDirective();

 private:
  int32_t decode();
  void releaseBuffer();
  CTextLocation here() const;
};

}  // namespace bvk
