// tarno-bankc: compiles preset banks, preset lists and single presets from their text
// form (see README.md beside this file) into compressed blocks, and prints compiled
// ones back as text.
//
//   tarno-bankc [--kind bank|list|preset] SOURCE OUTPUT
//   tarno-bankc --dump INPUT
//
// Exit status 0 on success; on failure a message ("SOURCE:LINE: text" for the text
// form) goes to standard error, no output file is left behind, and the status is 1.
// Wrong arguments give the usage and status 2.
#include <cstdio>
#include <cstring>
#include <string>

#include "BankText.h"
#include "Core/Memory/CArray.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/CWriteSeqBuffer.h"
#include "Core/System/CError.h"
#include "tools/StandardDescriptors.h"

namespace {

using banktext::Bytes;
using banktext::Kind;

int usage() {
  std::fprintf(stderr,
               "usage: tarno-bankc [--kind bank|list|preset] SOURCE OUTPUT\n"
               "       tarno-bankc --dump INPUT\n");
  return 2;
}

int failure(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  return 1;
}

bool readFile(const char* path, std::string& out) {
  FILE* f = std::fopen(path, "rb");
  if (!f) return false;
  char buffer[65536];
  size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) out.append(buffer, n);
  const bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

// Writes beside the target and renames, so that a failure leaves no output file.
bool writeFile(const std::string& path, const bvk::CByteArray& bytes) {
  const std::string temp = path + ".part";
  FILE* f = std::fopen(temp.c_str(), "wb");
  if (!f) return false;
  bool ok = bytes.size == 0 || std::fwrite(bytes.data, 1, static_cast<size_t>(bytes.size), f) == static_cast<size_t>(bytes.size);
  ok = std::fclose(f) == 0 && ok;
  if (ok) ok = std::rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) std::remove(temp.c_str());
  return ok;
}

int compile(const Kind* forced, const char* source, const char* output) {
  std::remove(output);
  std::string text;
  if (!readFile(source, text)) return failure(std::string(source) + ": cannot read the file");
  Kind kind = Kind::bank;
  Bytes content;
  std::string error;
  if (!banktext::compileText(text, source, forced, kind, content, error)) return failure(error);
  bvk::CWriteSeqBuffer block;
  if (bvk::CError* err =
          block.writeCompressedData(content.data(), static_cast<uint32_t>(content.size()), banktext::blockIdOf(kind)))
    return failure(std::string(source) + ": " + banktext::takeErrorText(err));
  bvk::CByteArray bytes;
  block.moveTo(bytes);
  if (!writeFile(output, bytes)) return failure(std::string(output) + ": cannot write the file");
  return 0;
}

int dump(const char* input) {
  std::string file;
  if (!readFile(input, file)) return failure(std::string(input) + ": cannot read the file");
  uint32_t id = 0;
  if (file.size() >= 4) std::memcpy(&id, file.data(), 4);
  Kind kind = Kind::bank;
  if (!banktext::kindFromBlockId(id, kind))
    return failure(std::string(input) + ": not a compressed preset ('aprs'), bank ('abnk') or list ('alst') block");
  bvk::CMemoryReader reader(file.data(), static_cast<int32_t>(file.size()));
  bvk::CByteArray content;
  if (bvk::CError* err = reader.readCompressedData(content, id))
    return failure(std::string(input) + ": " + banktext::takeErrorText(err));
  std::string text, error;
  bool exact = false;
  if (!banktext::dumpContent(kind, Bytes(content.data, content.data + content.size), text, exact, error))
    return failure(std::string(input) + ": " + error);
  std::fwrite(text.data(), 1, text.size(), stdout);
  if (!exact)
    std::fprintf(stderr,
                 "%s: warning: the text does not give back the same bytes (keys out of order or doubled, names "
                 "that are not UTF-8, or bytes after the content)\n",
                 input);
  return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  tarnotools::openStandardDescriptors();
  if (argc == 3 && std::strcmp(argv[1], "--dump") == 0) return dump(argv[2]);
  if (argc == 5 && std::strcmp(argv[1], "--kind") == 0) {
    Kind kind = Kind::bank;
    if (!banktext::kindFromName(argv[2], kind)) return usage();
    return compile(&kind, argv[3], argv[4]);
  }
  if (argc == 3 && argv[1][0] != '-') return compile(nullptr, argv[1], argv[2]);
  return usage();
}
