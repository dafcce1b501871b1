// Plug-in state files: the VST 3 preset file (header "VST3", the class id, the
// component's and the controller's state as the chunks "Comp" and "Cont", and a chunk
// list), or a file of the component's state bytes alone.
#pragma once
#include <string>
#include <vector>

#include "tools/host/CPluginInstance.h"

namespace bvk::host {

// Largest state file read.
constexpr size_t maxStateFileBytes = 64u << 20;

// Reads either form; classId is set to the preset file's class id (empty for the
// plain form). A damaged preset file is refused.
[[nodiscard]] CError* readStateFile(const char* path, CPluginState& state, std::string& classId);
// Reads either form from memory.
[[nodiscard]] CError* parseStateFile(const uint8_t* data, size_t size, CPluginState& state, std::string& classId);
// Writes a preset file when the name ends in ".vstpreset", else the component's state
// bytes alone; through a CFileReplacement, so that a failed write leaves an older file
// whole.
[[nodiscard]] CError* writeStateFile(const char* path, const CPluginState& state, const std::string& classId);
// The bytes writeStateFile writes to a file of that name.
std::vector<uint8_t> stateFileBytes(const char* path, const CPluginState& state, const std::string& classId);
// The preset file's bytes.
std::vector<uint8_t> presetFileBytes(const CPluginState& state, const std::string& classId);

}  // namespace bvk::host
