// The text form of preset banks, preset lists and single presets (README.md beside
// this file): the compiler from text to the uncompressed stream form, the printer
// back to text, and the lexical helpers both share.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace bvk {
class CError;
class CString;
}  // namespace bvk

namespace banktext {

using Bytes = std::vector<uint8_t>;

enum class Kind { bank, list, preset };

const char* kindName(Kind kind);
bool kindFromName(const std::string& name, Kind& kind);
// The compressed-block id of the kind ('abnk', 'alst', 'aprs').
uint32_t blockIdOf(Kind kind);
bool kindFromBlockId(uint32_t id, Kind& kind);

// The shape of an entry's value: "num" / "numN" (numeric, element size N), "str",
// "raw", or "blob" (the whole value bytes, path included, as one hex token).
struct ValueType {
  int32_t dataType = 0;  // 0 numeric, 1 string, 2 raw
  int32_t elementSize = 1;
  bool blob = false;
};
bool parseValueType(const std::string& word, ValueType& type);
std::string valueTypeName(const ValueType& type);

// The value bytes of an entry: the definition path as a stream string followed by
// the storage image of the values text (for "blob": the hex token's bytes). Error:
// a message without location.
bool encodeValue(const std::string& path, const ValueType& type, const std::string& valuesText, Bytes& out,
                 std::string& error);

// Compiles a whole source into the uncompressed stream form of its kind. forcedKind
// (or null) is the kind the caller requires. Errors: "SOURCE:LINE: message".
bool compileText(const std::string& text, const std::string& sourceName, const Kind* forcedKind, Kind& kind,
                 Bytes& content, std::string& error);

// Prints the uncompressed stream form of the kind as text; compiling the text gives
// the same bytes whenever the content is in canonical order (exact is cleared when it
// is not: keys out of order or doubled, names that are not UTF-8, trailing bytes).
bool dumpContent(Kind kind, const Bytes& content, std::string& text, bool& exact, std::string& error);

// ---- lexical helpers ----------------------------------------------------------------

// A token that stands without quotes: not empty, none of blank, '"', '#', ',', ';',
// '\', control characters, not beginning with '@', and not a directive word.
bool isBareToken(const std::string& s);
// Double-quoted with the escapes \" \\ \n \r \t and \xHH for other control characters.
std::string quote(const std::string& utf8);
// The bare token or the quoted text.
std::string tokenText(const std::string& s);
// The shortest decimal text that reads back to the same double; "bits:" and 16 hex
// digits for NaNs other than the plain quiet NaN.
std::string formatNumber(double v);
// "hex:" and two lower-case digits per byte.
std::string formatHex(const uint8_t* data, size_t size);

// Every line of the error, then frees it.
std::string takeErrorText(bvk::CError* err);

}  // namespace banktext
