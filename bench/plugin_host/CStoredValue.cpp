#include "bench/plugin_host/CStoredValue.h"

#include <cmath>
#include <cstdlib>

#include "Audio/Params/CAudioParamChange.h"
#include "Audio/Params/CAudioParamStorage.h"
#include "Audio/Params/CAudioPreset.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/CWriteSeqBuffer.h"
#include "Core/System/CError.h"
#include "Core/Text/CString.h"
#include "bench/plugin_host/ErrorText.h"

namespace tarnobench {

namespace {

bool parseNumber(const char* s, double& out) {
  char* end = nullptr;
  out = std::strtod(s, &end);
  return end != s && *end == 0 && std::isfinite(out);
}

}  // namespace

bool setStoredValue(bvk::host::CPluginInstance& p, const std::string& setting, std::string& why) {
  const size_t eq = setting.find('=');
  double number = 0.0;
  if (eq == std::string::npos || !parseNumber(setting.c_str() + eq + 1, number)) {
    why = "\"%" + setting + "\" is not key=number";
    return false;
  }
  bvk::host::CPluginState state;
  if (bvk::CError* err = p.saveState(state)) {
    why = errorText(err);
    return false;
  }
  bvk::CAudioPreset preset;
  bvk::CMemoryReader in(state.component.data(), static_cast<int32_t>(state.component.size()));
  if (bvk::CError* err = preset.loadBlock(in)) {
    why = "the state is not a stored preset: " + errorText(err);
    return false;
  }
  const bvk::CString key(setting.substr(0, eq).c_str());
  bvk::CAudioPreset::ValueMap::Node* node = preset.values.find(key);
  if (!node) {
    why = "the state has no stored value \"" + setting.substr(0, eq) + "\"";
    return false;
  }
  bvk::CString path;
  bvk::CMemoryReader old(node->value.data, node->value.size);
  bvk::CError* err = old.readString(path);
  bvk::CAudioParamStorage storage;
  storage.setFormat(1, 0, false, false);
  storage.setGroupCount(1);
  bvk::CAudioParamChange change;
  change.group = 0;
  change.count = 1;
  change.elementSize = 1;
  change.values = &number;
  storage.setValues(change);
  bvk::CWriteSeqBuffer value;
  if (!err) err = value.writeString(path);
  if (!err) err = storage.save(value, -1);
  bvk::CWriteSeqBuffer block;
  if (!err) {
    value.moveTo(node->value);
    err = preset.saveBlock(block);
  }
  if (err) {
    why = errorText(err);
    return false;
  }
  state.component.resize(block.getSize());
  block.copyTo(state.component.data());
  if (bvk::CError* loadErr = p.loadState(state)) {
    why = errorText(loadErr);
    return false;
  }
  return true;
}

}  // namespace tarnobench
