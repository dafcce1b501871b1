// A plug-in of the host library (CPluginInstance, set up and active) as a measured
// plug-in of the benchmarks: blocks go through its process call.
#pragma once
#include <memory>
#include <string>
#include <utility>

#include "Core/System/CError.h"
#include "Core/Text/CString.h"
#include "Core/Text/CStringUtf8.h"
#include "bench/plugin_host/CMeasuredPlugin.h"
#include "tools/host/CPluginInstance.h"

namespace tarnobench {

class CVst3Measured final : public CMeasuredPlugin {
 public:
  CVst3Measured(std::unique_ptr<bvk::host::CPluginInstance> plugin, int32_t channels)
      : m_plugin(std::move(plugin)), m_channels(channels) {}
  int32_t channels() const override { return m_channels; }
  bool process(const float* const* in, float* const* out, int32_t frames, std::string& why) override {
    bvk::host::CProcessBlock block;
    block.frames = frames;
    block.input = reinterpret_cast<const void* const*>(in);
    block.output = reinterpret_cast<void* const*>(out);
    block.position = m_position;
    m_position += frames;
    if (bvk::CError* err = m_plugin->process(block)) {
      bvk::CString text;
      bvk::CError::takeText(err, text, false);
      why = bvk::utf8String(text);
      if (why.empty()) why = "failed";
      while (!why.empty() && (why.back() == '\n' || why.back() == '.')) why.pop_back();
      return false;
    }
    return true;
  }
  bvk::host::CPluginInstance& plugin() { return *m_plugin; }

 private:
  std::unique_ptr<bvk::host::CPluginInstance> m_plugin;
  int32_t m_channels;
  int64_t m_position = 0;
};

}  // namespace tarnobench
