#include "tools/host/CStateFile.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "Core/System/CError.h"
#include "tools/host/CAudioData.h"

namespace bvk::host {

namespace {

constexpr size_t headerBytes = 4 + 4 + 32 + 8;  // "VST3", version, class id, list offset
constexpr size_t entryBytes = 4 + 8 + 8;        // chunk id, offset, size
constexpr int32_t maxEntries = 128;

void putInt32(std::vector<uint8_t>& out, int32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
}
void putInt64(std::vector<uint8_t>& out, int64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(static_cast<uint64_t>(v) >> (8 * i)));
}
int64_t getInt64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return static_cast<int64_t>(v);
}
int32_t getInt32(const uint8_t* p) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | p[i];
  return static_cast<int32_t>(v);
}

}  // namespace

std::vector<uint8_t> presetFileBytes(const CPluginState& state, const std::string& classId) {
  std::vector<uint8_t> out;
  out.insert(out.end(), {'V', 'S', 'T', '3'});
  putInt32(out, 1);
  char id[32];
  std::memset(id, '0', sizeof id);
  std::memcpy(id, classId.data(), std::min<size_t>(classId.size(), sizeof id));
  out.insert(out.end(), id, id + sizeof id);
  const size_t listOffsetAt = out.size();
  putInt64(out, 0);
  struct {
    const char* id;
    const std::vector<uint8_t>* data;
    int64_t offset;
  } chunks[2] = {{"Comp", &state.component, 0}, {"Cont", &state.controller, 0}};
  int32_t count = 0;
  for (auto& c : chunks) {
    if (c.data == &state.controller && c.data->empty()) continue;
    c.offset = static_cast<int64_t>(out.size());
    out.insert(out.end(), c.data->begin(), c.data->end());
    ++count;
  }
  const int64_t listOffset = static_cast<int64_t>(out.size());
  for (int i = 0; i < 8; ++i) out[listOffsetAt + static_cast<size_t>(i)] = static_cast<uint8_t>(static_cast<uint64_t>(listOffset) >> (8 * i));
  out.insert(out.end(), {'L', 'i', 's', 't'});
  putInt32(out, count);
  for (auto& c : chunks) {
    if (c.data == &state.controller && c.data->empty()) continue;
    out.insert(out.end(), c.id, c.id + 4);
    putInt64(out, c.offset);
    putInt64(out, static_cast<int64_t>(c.data->size()));
  }
  return out;
}

[[nodiscard]] CError* parseStateFile(const uint8_t* data, size_t size, CPluginState& state, std::string& classId) {
  state = CPluginState();
  classId.clear();
  if (size < 4 || std::memcmp(data, "VST3", 4) != 0) {
    state.component.assign(data, data + size);
    return nullptr;
  }
  auto damaged = [](const char* what) {
    return BVK_ERR(nullptr, "@bvkstr_parseStateFile_Damaged The preset file is damaged (%1).", CString(what));
  };
  if (size < headerBytes) return damaged("short header");
  classId.assign(reinterpret_cast<const char*>(data + 8), 32);
  const int64_t listOffset = getInt64(data + 40);
  if (listOffset < static_cast<int64_t>(headerBytes) || static_cast<uint64_t>(listOffset) > size - 8)
    return damaged("chunk list outside the file");
  const uint8_t* list = data + listOffset;
  if (std::memcmp(list, "List", 4) != 0) return damaged("no chunk list");
  const int32_t count = getInt32(list + 4);
  const size_t listRoom = size - static_cast<size_t>(listOffset) - 8;
  if (count < 0 || count > maxEntries || static_cast<size_t>(count) * entryBytes > listRoom)
    return damaged("chunk count");
  bool haveComponent = false;
  for (int32_t i = 0; i < count; ++i) {
    const uint8_t* e = list + 8 + static_cast<size_t>(i) * entryBytes;
    const int64_t offset = getInt64(e + 4);
    const int64_t bytes = getInt64(e + 12);
    if (offset < 0 || bytes < 0 || static_cast<uint64_t>(offset) > size ||
        static_cast<uint64_t>(bytes) > size - static_cast<uint64_t>(offset))
      return damaged("chunk outside the file");
    std::vector<uint8_t>* target = nullptr;
    if (std::memcmp(e, "Comp", 4) == 0) {
      target = &state.component;
      haveComponent = true;
    } else if (std::memcmp(e, "Cont", 4) == 0) {
      target = &state.controller;
    }
    if (target) target->assign(data + offset, data + offset + bytes);
  }
  if (!haveComponent) return damaged("no component state");
  return nullptr;
}

[[nodiscard]] CError* readStateFile(const char* path, CPluginState& state, std::string& classId) {
  state = CPluginState();
  classId.clear();
  FILE* f = std::fopen(path, "rb");
  if (!f) return BVK_ERR(nullptr, "@bvkstr_readStateFile_Open Cannot open the state file %1.", CString::fromUtf8(path));
  std::vector<uint8_t> bytes;
  uint8_t buf[65536];
  bool tooLarge = false;
  for (;;) {
    const size_t n = std::fread(buf, 1, sizeof buf, f);
    if (n == 0) break;
    if (bytes.size() + n > maxStateFileBytes) {
      tooLarge = true;
      break;
    }
    bytes.insert(bytes.end(), buf, buf + n);
  }
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (tooLarge)
    return BVK_ERR(nullptr, "@bvkstr_readStateFile_Size The state file %1 is larger than %2 MiB.", CString::fromUtf8(path),
                   CString::fromInt(static_cast<int32_t>(maxStateFileBytes >> 20)));
  if (failed) return BVK_ERR(nullptr, "@bvkstr_readStateFile_Read Reading the state file %1 failed.", CString::fromUtf8(path));
  if (CError* err = parseStateFile(bytes.data(), bytes.size(), state, classId))
    return BVK_NOTE(err, CString::fromUtf8(path));
  return nullptr;
}

std::vector<uint8_t> stateFileBytes(const char* path, const CPluginState& state, const std::string& classId) {
  const std::string name(path);
  const bool preset = name.size() >= 10 && name.compare(name.size() - 10, 10, ".vstpreset") == 0;
  return preset ? presetFileBytes(state, classId) : state.component;
}

[[nodiscard]] CError* writeStateFile(const char* path, const CPluginState& state, const std::string& classId) {
  const std::vector<uint8_t> bytes = stateFileBytes(path, state, classId);
  CFileReplacement file;
  if (!file.open(path)) return cannotWrite(path, file);
  if (!file.writeAt(bytes.data(), bytes.size(), 0) || !file.commit()) return writingFailed(path, file);
  return nullptr;
}

}  // namespace bvk::host
