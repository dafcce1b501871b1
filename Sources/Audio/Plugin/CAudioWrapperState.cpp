// The plug-in wrapper's host state: one compressed block "aprs" (u32 id, u32 size S of
// the image, u32 check of the size field, the image as one zlib stream). The image is
// the registry's current preset, then the session: u32 tag "ases", u32 version, i32
// current session preset index, the session bank, u32 1 and the A/B shadow preset
// (u32 0 without one). A later version of the session adds its fields after these. An
// earlier build wrote the preset alone and reads the preset alone: what follows the
// preset in the image is ignored by such a reader.
//
// A saved state comes from the host's project file, so its declared size is bounded
// before anything is inflated, and the whole image is inflated, parsed and tried on
// scratch storages before the registry applies it: a damaged state is refused with an
// error and leaves every parameter as it was.
#include <cstring>
#include <mutex>

#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamInfo.h"
#include "Audio/Params/CAudioParamStorage.h"
#include "Audio/Params/CAudioPreset.h"
#include "Audio/Plugin/CAudioWrapper.h"
#include "Audio/Presets/CAudioParamRegistry.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/CWriteSeqBuffer.h"
#include "Core/System/CError.h"

namespace bvk {

namespace {

// The 12 bytes of a block header already read, then the rest of the stream.
class CHeadThenRest : public CInputStream {
 public:
  CHeadThenRest(const uint8_t* head, uint32_t size, CInputStream& rest) : m_head(head), m_size(size), m_rest(rest) {}

  [[nodiscard]] CError* read(void* buffer, uint32_t count) override {
    auto* out = static_cast<uint8_t*>(buffer);
    const uint32_t n = takeHead(out, count);
    if (n < count)
      if (CError* err = m_rest.read(out + n, count - n)) return BVK_PASS(err);
    return nullptr;
  }
  [[nodiscard]] CError* readSome(void* buffer, uint32_t* count) override {
    auto* out = static_cast<uint8_t*>(buffer);
    const uint32_t n = takeHead(out, *count);
    if (n > 0) {
      *count = n;
      return nullptr;
    }
    if (CError* err = m_rest.readSome(buffer, count)) return BVK_PASS(err);
    return nullptr;
  }

 private:
  uint32_t takeHead(uint8_t* out, uint32_t count) {
    const uint32_t n = count < m_size - m_pos ? count : m_size - m_pos;
    if (n > 0) std::memcpy(out, m_head + m_pos, n);
    m_pos += n;
    return n;
  }

  const uint8_t* m_head;
  uint32_t m_size;
  uint32_t m_pos = 0;
  CInputStream& m_rest;
};

// Element sizes a stored value may declare when no definition says otherwise.
constexpr uint32_t maxTrialElementSize = 256;

// Reads one value blob (the definition's name, then a storage image) into a scratch
// storage of the given format; with no format (elementSize 0) the blob's own, when it
// is one a storage can hold. A blob with more groups than maxGroups (when above 0) is
// written again into trimmed with its first maxGroups groups; trimmed stays empty
// otherwise.
[[nodiscard]] CError* tryValueBlob(const CByteArray& blob, int32_t elementSize, int32_t dataType, int32_t maxGroups,
                     CByteArray& trimmed) {
  CMemoryReader reader(blob.data, blob.size);
  CString name;
  if (CError* err = reader.readString(name)) return BVK_PASS(err);
  if (elementSize < 1) {
    CMemoryReader head(blob.data, blob.size);
    uint32_t version = 0, esize = 0, dtype = 0;
    CError* err = head.readString(name);
    if (!err) err = head.readUInt32(version);
    if (!err) err = head.readUInt32(esize);
    if (!err) err = head.readUInt32(dtype);
    if (err) return BVK_PASS(err);
    if (esize < 1 || esize > maxTrialElementSize || dtype > 2 || (dtype != 0 && esize != 1))
      return BVK_ERR(nullptr,
                     "@bvkstr_CAudioWrapper_readState_ValueFormat Unsupported value format (esize=%1, dtype=%2) of '%3'.",
                     CString::fromInt64(esize), CString::fromInt64(dtype), name);
    elementSize = static_cast<int32_t>(esize);
    dataType = static_cast<int32_t>(dtype);
  }
  CAudioParamStorage scratch;
  scratch.setFormat(elementSize, dataType, false, false);
  if (CError* err = scratch.load(reader)) return BVK_NOTE(err, name);
  if (maxGroups > 0 && scratch.getGroupCount() > maxGroups) {
    scratch.setGroupCount(maxGroups);
    CWriteSeqBuffer out;
    if (CError* err = out.writeString(name)) return BVK_PASS(err);
    if (CError* err = scratch.save(out, -1)) return BVK_NOTE(err, name);
    out.moveTo(trimmed);
  }
  return nullptr;
}

// What the state holds besides the current preset.
struct CStoredSession {
  bool present = false;
  int32_t current = 0;
  CAudioPresetBank bank;
  bool hasShadow = false;
  CAudioPreset shadow;
};

// The session after the preset in an image: nothing when no bytes follow or they carry
// another tag; an error when the session's own bytes do not read.
[[nodiscard]] CError* readStoredSession(CMemoryReader& reader, uint32_t imageSize, CStoredSession& out) {
  int64_t at = 0;
  if (CError* err = reader.getPosition(at)) return BVK_PASS(err);
  if (static_cast<int64_t>(imageSize) - at < 4) return nullptr;
  uint32_t tag = 0;
  if (CError* err = reader.readUInt32(tag)) return BVK_PASS(err);
  if (tag != CAudioWrapper::stateSessionTag) return nullptr;
  uint32_t version = 0;
  if (CError* err = reader.readUInt32(version)) return BVK_PASS(err);
  if (version < 1)
    return BVK_ERR(nullptr, "@bvkstr_CAudioWrapper_readState_SessionVersion The saved session has version %1.",
                   CString::fromInt64(version));
  uint8_t shadow = 0;
  CError* err = reader.readInt32(out.current);
  if (!err) err = out.bank.load(reader);
  if (!err) err = reader.readFlag(shadow);
  if (!err && shadow) err = out.shadow.load(reader);
  if (err) return BVK_PASS(err);
  out.present = true;
  out.hasShadow = shadow != 0;
  return nullptr;
}

// Whether the registry takes the session of a state: it refuses a bank preset or an
// A/B copy of another registry (restoreSession); a registry without a session bank
// takes any.
bool sessionFits(const CAudioParamRegistry& registry, const CStoredSession& session) {
  if (!session.present || !registry.isMaster || !registry.sessionBank) return true;
  for (int32_t i = 0; i < session.bank.getCount(); ++i)
    if (!registry.isPresetCompatible(*session.bank.presets[i])) return false;
  return !session.hasShadow || registry.isPresetCompatible(session.shadow);
}

}  // namespace

// Every value of the preset is read into scratch storage of its parameter's format
// before anything is applied. A value stored for more groups than the parameter has
// (one for a single-group parameter, the plug-in's group count for the others) keeps
// its first groups only; trimmed tells whether any was cut.
CError* CAudioWrapper::checkStoredValues(CAudioPreset& preset, bool& trimmed) {
  for (CAudioPreset::ValueMap::Node* entry = preset.values.first(); entry; entry = CAudioPreset::ValueMap::next(entry)) {
    int32_t elementSize = 0;
    int32_t dataType = 0;
    int32_t maxGroups = 0;
    {
      std::lock_guard<std::recursive_mutex> map(registry->mapMutex);
      CAudioParam** found = registry->params.get(entry->key);
      if (found && *found) {
        CParamLock lock(*found, nullptr);
        if ((*found)->info) {
          elementSize = (*found)->info->elementSize;
          dataType = (*found)->info->dataType;
          maxGroups = (*found)->info->singleGroup ? 1 : groupCount;
        }
      }
    }
    CByteArray cut;
    if (CError* err = tryValueBlob(entry->value, elementSize, dataType, maxGroups, cut))
      return BVK_NOTE(err, entry->key);
    if (cut.size > 0) {
      entry->value = std::move(cut);
      trimmed = true;
    }
  }
  return nullptr;
}

CError* CAudioWrapper::writeState(COutputStream& stream) {
  if (!registry)
    return BVK_ERR(nullptr, "@bvkstr_CAudioWrapper_writeState_NotInitialized The plug-in instance is not initialised.");
  CWriteSeqBuffer buffer;
  {
    // The preset and the session are taken in one hold of the preset operations.
    std::lock_guard<std::recursive_mutex> presets(registry->presetMutex);
    if (CError* err = registry->acquirePreset(false, -1, -1, buffer)) return BVK_PASS(err);
    if (registry->isMaster && registry->sessionBank) {
      CError* err = buffer.writeUInt32(stateSessionTag);
      if (!err) err = buffer.writeUInt32(stateSessionVersion);
      if (!err) err = registry->acquireSession(buffer);
      if (err) return BVK_PASS(err);
    }
  }
  CByteArray image;
  buffer.moveTo(image);
  if (CError* err = stream.writeCompressedData(image, stateBlockId)) return BVK_PASS(err);
  return nullptr;
}

CError* CAudioWrapper::readState(CInputStream& stream, bool apply) {
  if (!registry)
    return BVK_ERR(nullptr, "@bvkstr_CAudioWrapper_readState_NotInitialized The plug-in instance is not initialised.");

  // The declared size is looked at before the block is read: a block of ours that
  // declares more than a state can hold is refused without inflating anything.
  uint8_t head[12];
  if (CError* err = stream.read(head, sizeof head)) return BVK_PASS(err);
  uint32_t id = 0;
  uint32_t size = 0;
  std::memcpy(&id, head, 4);
  std::memcpy(&size, head + 4, 4);
  if (id == stateBlockId && size > maxStateBytes)
    return BVK_ERR(nullptr,
                   "@bvkstr_CAudioWrapper_readState_TooLarge The saved state declares %1 bytes; at most %2 are accepted.",
                   CString::fromInt64(size), CString::fromInt64(maxStateBytes));
  CHeadThenRest whole(head, sizeof head, stream);
  CByteArray image;
  if (CError* err = whole.readCompressedData(image, stateBlockId)) return BVK_PASS(err);

  // The image is parsed and every value tried before anything is applied.
  CAudioPreset preset;
  CStoredSession session;
  {
    CMemoryReader reader(image.data, image.size);
    if (CError* err = preset.load(reader)) return BVK_PASS(err);
    if (CError* err = readStoredSession(reader, static_cast<uint32_t>(image.size), session)) return BVK_PASS(err);
  }
  // A preset of another registry is refused by the activation below, unchanged.
  const bool compatible = registry->isPresetCompatible(preset);
  if (compatible) {
    bool trimmed = false;
    if (CError* err = checkStoredValues(preset, trimmed)) return BVK_PASS(err);
    if (session.present) {
      bool ignored = false;
      for (int32_t i = 0; i < session.bank.getCount(); ++i)
        if (CError* err = checkStoredValues(*session.bank.presets[i], ignored)) return BVK_PASS(err);
      if (session.hasShadow)
        if (CError* err = checkStoredValues(session.shadow, ignored)) return BVK_PASS(err);
    }
    if (trimmed) {
      CWriteSeqBuffer out;
      if (CError* err = preset.save(out)) return BVK_PASS(err);
      image = CByteArray();
      out.moveTo(image);
    }
  }

  // Tested only: the answer the session restore and the activation below give.
  if (!apply)
    return compatible && sessionFits(*registry, session)
               ? nullptr
               : BVK_ERR(nullptr, "@bvkstr_CAudioWrapper_readState_Incompatible The saved state is another plug-in's.");

  // The session first (refused as a whole when it belongs to another registry): the
  // current preset then applies to the program it came from.
  if (compatible && session.present)
    if (CError* err = registry->restoreSession(session.current, session.bank,
                                               session.hasShadow ? &session.shadow : nullptr))
      return BVK_PASS(err);
  // Values that the audio thread took from the host's automation before the state came
  // may still wait for the main loop: they are written first, so that the state
  // replaces them rather than the other way round.
  if (collector) collector->flushDeferredWrites();
  CMemoryReader reader(image.data, image.size);
  if (CError* err = registry->activatePreset(reader, true, -1)) return BVK_PASS(err);
  return nullptr;
}

}  // namespace bvk
