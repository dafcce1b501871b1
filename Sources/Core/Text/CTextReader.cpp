// Text reader: decoding, raw characters with line and column bookkeeping, comments,
// escapes and the tokens.
#include "Core/Text/CTextReader.h"

#include <cstring>

#include "Core/System/CError.h"
#include "Platform/CMemPool.h"
#include "Platform/CUtf8.h"

namespace bvk {

namespace {

bool textReaderIsLetter(int32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool textReaderIsDigit(int32_t c) { return c >= '0' && c <= '9'; }

int32_t textReaderHexDigit(int32_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

const CString& textReaderFile(const CTextLocation& at) { return at.fileName ? *at.fileName : emptyString; }

}  // namespace

CTextReader::~CTextReader() { releaseBuffer(); }

void CTextReader::releaseBuffer() {
  if (buffer && buffer != inlineBuffer) memFree(buffer);
  buffer = nullptr;
  bufferSize = 0;
  cursor = nullptr;
  remaining = 0;
}

CTextLocation CTextReader::here() const {
  CTextLocation at;
  at.line = line;
  at.position = position;
  at.fileName = &fileName;
  return at;
}

// ---- opening and decoding ------------------------------------------------------------

CError* CTextReader::open(CFileReader& file, bool noCommentsFlag, int32_t encoding) {
  fileName = file.getName();
  noComments = noCommentsFlag ? 1 : 0;
  decoder = encoding == encodingUtf8 || encoding == encodingUtf32 || encoding == encodingBytes ? encoding
                                                                                                : encodingUtf16;
  uint32_t size = 0;
  if (CError* err = file.getSizeInt(size)) return BVK_PASS(err);

  releaseBuffer();
  if (size <= static_cast<uint32_t>(inlineBufferSize)) {
    buffer = inlineBuffer;
  } else {
    buffer = static_cast<uint8_t*>(memAlloc(size));
  }
  if (size > 0) {
    if (CError* err = file.read(buffer, size)) {
      releaseBuffer();
      return BVK_PASS(err);
    }
  }
  bufferSize = static_cast<int32_t>(size);
  cursor = buffer;
  remaining = bufferSize;
  line = 1;
  position = 0;
  newlinePending = 0;
  inDirective = 0;
  atLineStart = 1;
  swallowNewline = 1;
  newlinesAsBlanks = 1;
  return nullptr;
}

// One character from the buffer, or 0 (nothing consumed) when too few bytes remain.
int32_t CTextReader::decode() {
  switch (decoder) {
    case encodingUtf8:
      while (remaining > 0) {
        uint32_t c;
        const int32_t n = utf8Decode(cursor, static_cast<size_t>(remaining), c);
        if (n < 0) return 0;  // cut off: the text ends here
        if (n == 0) {
          // A continuation byte without a lead, or no lead at all: skipped.
          ++cursor;
          --remaining;
          continue;
        }
        cursor += n;
        remaining -= n;
        return static_cast<int32_t>(c);
      }
      return 0;
    case encodingUtf32: {
      if (remaining < 4) return 0;
      uint32_t unit;
      std::memcpy(&unit, cursor, 4);
      cursor += 4;
      remaining -= 4;
      return static_cast<int32_t>(unit);
    }
    case encodingBytes:
      if (remaining < 1) return 0;
      --remaining;
      return *cursor++;
    default: {
      if (remaining < 2) return 0;
      uint16_t unit;
      std::memcpy(&unit, cursor, 2);
      cursor += 2;
      remaining -= 2;
      return unit;
    }
  }
}

// ---- raw characters ------------------------------------------------------------------

int32_t CTextReader::readRawChar() {
  for (;;) {
    int32_t c;
    if (pushedBack.count > 0) {
      const CPushedChar entry = pushedBack.last();
      --pushedBack.count;
      c = entry.c;
      line = entry.line;
      position = entry.position;
    } else {
      c = decode();
      if (c == 0) {
        remaining = 0;  // a zero character ends the text for good
        return 0;
      }
      if (newlinePending) {
        ++line;
        position = 1;
        newlinePending = 0;
      } else {
        ++position;
      }
    }
    if (c == 13) continue;
    if (c == 9) {
      position += ((-position) % 4 + 4) % 4;
      if (atLineStart) continue;
      return c;
    }
    if (c == 10) {
      newlinePending = 1;
      atLineStart = 1;
      const bool drop = swallowNewline != 0;
      swallowNewline = newlinesAsBlanks;
      if (drop) continue;
      return c;
    }
    if (c == 32 && atLineStart) continue;
    atLineStart = 0;
    return c;
  }
}

void CTextReader::pushBack(int32_t c) {
  CPushedChar entry;
  entry.c = c;
  entry.line = line;
  entry.position = position;
  pushedBack.append(entry);
}

// ---- comments and escapes ------------------------------------------------------------

CError* CTextReader::readChar(int32_t& out) {
  for (;;) {
    const int32_t c = readRawChar();

    if (!noComments && !inDirective && c == '/') {
      const CTextLocation slash = here();
      const uint8_t saved = newlinesAsBlanks;
      swallowNewline = 0;
      newlinesAsBlanks = 0;  // the comment's own line feed is seen
      const int32_t c2 = readRawChar();
      if (c2 == '*') {
        if (CError* err = skipCommentBlock(slash)) return BVK_PASS(err);
        swallowNewline = newlinesAsBlanks = saved;
        continue;
      }
      if (c2 == '/') {
        const int32_t c3 = readRawChar();
        if (c3 == '$') {
          inDirective = 1;
          CError* err = processDirective();
          inDirective = 0;
          if (err) return BVK_PASS(err);
        } else if (c3 != 10 && c3 != 0) {
          for (int32_t k = readRawChar(); k != 0 && k != 10; k = readRawChar()) {
          }
        }
        swallowNewline = newlinesAsBlanks = saved;
        continue;
      }
      // A lone slash.
      swallowNewline = newlinesAsBlanks = saved;
      pushBack(c2);
      line = slash.line;
      position = slash.position;
      lastEscaped = 0;
      out = '/';
      return nullptr;
    }

    if (c != '\\') {
      lastEscaped = 0;
      out = c;
      return nullptr;
    }

    // Escape.
    const CTextLocation backslash = here();
    const uint8_t saved = newlinesAsBlanks;
    swallowNewline = 0;
    newlinesAsBlanks = 0;
    const int32_t c2 = readRawChar();
    swallowNewline = newlinesAsBlanks = saved;
    lastEscaped = 1;
    switch (c2) {
      case 'b':
        out = 8;
        return nullptr;
      case 'n':
        out = 10;
        return nullptr;
      case 'r':
        out = 13;
        return nullptr;
      case 't':
        out = 9;
        return nullptr;
      case 'x':
      case 'u':
      case 'U': {
        int32_t value = 0;
        if (CError* err = readHex(c2 == 'x' ? -1 : c2 == 'u' ? 4 : 8, value, backslash)) return BVK_PASS(err);
        out = value;
        return nullptr;
      }
      case 9:
      case 10:
      case 32:
        // Line continuation: the next line feed goes as well.
        swallowNewline = 1;
        continue;
      case 0:
        return BVK_ERR(nullptr,
                       "@bvkstr_CTextReader_readChar_PrematureEOF Premature end of file (file '%1', line %2, pos %3).",
                       fileName, decimalText(backslash.line), decimalText(backslash.position));
      default:
        out = c2;
        return nullptr;
    }
  }
}

CError* CTextReader::skipCommentBlock(const CTextLocation& start) {
  int32_t c = readRawChar();
  for (;;) {
    if (c == 0)
      return BVK_ERR(nullptr,
                     "@bvkstr_CTextReader_skipCommentBlock_UnfinishedComment Unfinished comment (file '%1', line %2, "
                     "pos %3).",
                     textReaderFile(start), decimalText(start.line), decimalText(start.position));
    if (c == '*') {
      c = readRawChar();
      if (c == '/') {
        atLineStart = 1;  // blanks after the comment are dropped
        return nullptr;
      }
      continue;  // judge this character again (it may be another asterisk)
    }
    c = readRawChar();
  }
}

CError* CTextReader::readHex(int32_t digits, int32_t& value, const CTextLocation& start) {
  uint32_t v = 0;
  int32_t count = 0;
  value = 0;
  for (;;) {
    const int32_t c = readRawChar();
    const int32_t d = textReaderHexDigit(c);
    if (d < 0) {
      if (digits > 0)
        return BVK_ERR(nullptr,
                       "@bvkstr_CTextReader_readHex_InvalidHexValue Invalid hexadecimal value (file '%1', line %2, pos "
                       "%3).",
                       textReaderFile(start), decimalText(start.line), decimalText(start.position));
      if (count == 0)
        return BVK_ERR(nullptr,
                       "@bvkstr_CTextReader_readHex_EmptyHexValue Empty hexadecimal value (file '%1', line %2, pos %3).",
                       textReaderFile(start), decimalText(start.line), decimalText(start.position));
      pushBack(c);
      value = static_cast<int32_t>(v);
      return nullptr;
    }
    v = v * 16u + static_cast<uint32_t>(d);
    ++count;
    value = static_cast<int32_t>(v);
    if (digits > 0 && count == digits) return nullptr;
  }
}

CError* CTextReader::processDirective() {
  for (int32_t c = readRawChar(); c != 0 && c != 10; c = readRawChar()) {
  }
  return nullptr;
}

// ---- tokens --------------------------------------------------------------------------

CError* CTextReader::parseId(CString& id, CTextLocation* location, int32_t extra1, int32_t extra2) {
  id.assign("", 0);
  const uint8_t saved = newlinesAsBlanks;
  swallowNewline = 0;
  newlinesAsBlanks = 0;
  atLineStart = 1;
  for (;;) {
    int32_t c = 0;
    if (CError* err = readChar(c)) return BVK_PASS(err);
    if (id.isEmpty() && location) *location = here();
    if (textReaderIsDigit(c)) {
      if (id.isEmpty())
        return BVK_ERR(nullptr,
                       "@bvkstr_CTextReader_parseId_InvalidChar Invalid character '%1' encountered (file '%2', line "
                       "%3, pos %4).",
                       decimalText(c), fileName, decimalText(line), decimalText(position));
      id.appendChar(static_cast<char>(c));
      continue;
    }
    if (textReaderIsLetter(c) || c == '_' || (extra1 != 0 && c == extra1) || (extra2 != 0 && c == extra2)) {
      id.appendCode(static_cast<uint32_t>(c));
      continue;
    }
    if (id.isEmpty())
      return BVK_ERR(nullptr,
                     "@bvkstr_CTextReader_parseId_prematureEOF Premature end of file (file '%1', line %2, pos %3).",
                     fileName, decimalText(line), decimalText(position));
    if (!(c == 10 && saved)) pushBack(c);
    swallowNewline = newlinesAsBlanks = saved;
    return nullptr;
  }
}

CError* CTextReader::parseStr(CString& text, CTextLocation* location, bool allowUnquoted) {
  text.assign("", 0);
  const uint8_t savedNoComments = noComments;
  // Quotes switch comments off; every way out, a failure inside quotes included, gives
  // the caller's setting back.
  struct CommentSettingGuard {
    uint8_t& flag;
    const uint8_t value;
    ~CommentSettingGuard() { flag = value; }
  } commentSetting{noComments, savedNoComments};
  const uint8_t saved = newlinesAsBlanks;
  swallowNewline = 0;
  newlinesAsBlanks = 0;
  int32_t quote = '"';
  int32_t parts = 0;

  for (;;) {
    // Outside quotes: look for the next part.
    atLineStart = 1;
    bool partStarted = false;
    while (!partStarted) {
      int32_t c = 0;
      if (CError* err = readChar(c)) return BVK_PASS(err);
      if ((c == '"' || c == '\'') && (parts == 0 || c == quote)) {
        if (parts == 0) quote = c;
        if (lastEscaped) {
          text.appendCode(static_cast<uint32_t>(c));
          continue;
        }
        if (parts == 0 && location) *location = here();
        noComments = 1;  // no comments inside strings
        ++parts;
        partStarted = true;
        break;
      }
      if (parts == 0) {
        if (!allowUnquoted)
          return BVK_ERR(nullptr,
                         "@bvkstr_CTextReader_parseStr_StringStartExpected String's starting quote expected (file "
                         "'%1', line %2, pos %3).",
                         fileName, decimalText(line), decimalText(position));
        pushBack(c);
        if (CError* err = parseWord(text, location)) return BVK_PASS(err);
        swallowNewline = newlinesAsBlanks = saved;
        return nullptr;
      }
      if (c == 10 && saved) continue;
      pushBack(c);
      swallowNewline = newlinesAsBlanks = saved;
      return nullptr;
    }

    // Inside quotes.
    for (;;) {
      int32_t c = 0;
      if (CError* err = readChar(c)) return BVK_PASS(err);
      if (!lastEscaped) {
        if (c == quote) {
          noComments = savedNoComments;
          break;
        }
        if (c == 0)
          return BVK_ERR(nullptr,
                         "@bvkstr_CTextReader_parseStr_PrematureEOF Premature end of file when reading string (file "
                         "'%1', line %2, pos %3).",
                         fileName, decimalText(line), decimalText(position));
        if (c == 10)
          return BVK_ERR(nullptr,
                         "@bvkstr_CTextReader_parseStr_UnfinishedLine Unfinished line when reading string (file '%1', "
                         "line %2, pos %3).",
                         fileName, decimalText(line), decimalText(position));
      }
      text.appendCode(static_cast<uint32_t>(c));
    }
  }
}

CError* CTextReader::parseWord(CString& word, CTextLocation* location) {
  word.assign("", 0);
  const uint8_t saved = newlinesAsBlanks;
  swallowNewline = 0;
  newlinesAsBlanks = 0;
  if (location) *location = here();
  for (;;) {
    int32_t c = 0;
    if (CError* err = readChar(c)) return BVK_PASS(err);
    if (c == 0 || c == 10) break;  // a line feed that ends the word is consumed
    if (textReaderIsDigit(c) || textReaderIsLetter(c) || c == '-' || c == '_') {
      word.appendCode(static_cast<uint32_t>(c));
      continue;
    }
    pushBack(c);
    break;
  }
  swallowNewline = newlinesAsBlanks = saved;
  return nullptr;
}

}  // namespace bvk
