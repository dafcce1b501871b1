// Messages of the processor/editor link: one byte block per message, the name as a
// string (u32 byte length, UTF-8 bytes) followed by the payload fields, little-endian
// and without padding. This header names the messages of the parameter half of the
// link (the audio half: Audio/Link/CAudioLinkMessages.h), offers the writer every sender
// builds its message with, and the reader side's guard for counts.
//
// Ids chosen by an editor client (parameter, registry, undo and visualisation listener
// ids) are counter + 1 + (client id << 16) in 32-bit unsigned arithmetic, each kind
// with its own counter; the audio side routes a notification about an id to the
// client in its upper 16 bits.
#pragma once
#include <cstdint>

#include "Core/Streams/CWriteSeqBuffer.h"

namespace bvk {

class CAudioParamInfo;
class CError;
class CInputStream;
class CString;
struct CAudioParamChange;

namespace paramLink {

// Client id that addresses every connected client.
constexpr uint32_t allClients = 0xFFFFFFFFu;

// The n-th id (n = 1, 2, ...) a client hands out of one kind.
constexpr uint32_t makeId(uint32_t clientId, uint32_t n) { return (clientId << 16) + n; }
// The client whose number an id carries (a logical shift: an id never means "every
// client").
constexpr uint32_t clientOf(uint32_t id) { return id >> 16; }

// Editor to audio side.
constexpr const char* listenParam = "listen-param";
constexpr const char* unlistenParam = "unlisten-param";
constexpr const char* changeParam = "change-param";
constexpr const char* resetParam = "reset-param";
constexpr const char* createUndoData = "create-undo-data";
constexpr const char* removeUndoData = "remove-undo-data";
constexpr const char* submitUndoData = "submit-undo-data";
constexpr const char* requestUndoHistory = "request-undo-history";
constexpr const char* setUndoHistoryPos = "set-undo-history-pos";
constexpr const char* listenRegistry = "listen-registry";
constexpr const char* unlistenRegistry = "unlisten-registry";
constexpr const char* setCurrentProgram = "set-current-program";
constexpr const char* renamePreset = "rename-preset";
constexpr const char* activateFactoryPreset = "activate-factory-preset";
constexpr const char* activatePreset = "activate-preset";
constexpr const char* requestPreset = "request-preset";
constexpr const char* requestBank = "request-bank";
constexpr const char* setDefaultPreset = "set-default-preset";
constexpr const char* activateDefaultPreset = "activate-default-preset";
constexpr const char* exchangeShadowPreset = "exchange-shadow-preset";
constexpr const char* updateShadowPreset = "update-shadow-preset";

// Audio side to editor.
constexpr const char* updateParam = "update-param";
constexpr const char* updateParamInfo = "update-param-info";
constexpr const char* updateRegistry = "update-registry";
constexpr const char* registryData = "registry-data";
constexpr const char* updateUndoHistory = "update-undo-history";

// The data kinds of "registry-data".
constexpr uint32_t dataKindBank = 0;
constexpr uint32_t dataKindPreset = 1;

// True when a change record has the format of the parameter's definition (element
// size, data type and the two single flags); a record that does not is not applied.
bool fitsInfo(const CAudioParamChange& change, const CAudioParamInfo& info);

// Reads a u32 count of items that take at least minItemBytes each on the stream; a
// count that the bytes left in the message cannot hold is refused before anything is
// sized or read by it.
[[nodiscard]] CError* readCount(CInputStream& in, uint32_t& count, uint32_t minItemBytes);

}  // namespace paramLink

// One message being written: the name first, then the fields. Writes into the buffer
// never fail; an error of a field writer (a change record, an information record, a
// preset) is logged and dropped, and the message goes out as written.
class CLinkMessage : public CWriteSeqBuffer {
 public:
  explicit CLinkMessage(const char* name);

  CLinkMessage& u32(uint32_t v);
  CLinkMessage& i32(int32_t v);
  CLinkMessage& f64(double v);
  CLinkMessage& str(const CString& s);
  // Logs and deletes an error of a field writer.
  static void check(CError* err);
};

}  // namespace bvk
