#include "bench/plugin_host/CLv2Peer.h"

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/resize-port/resize-port.h>
#include <lv2/urid/urid.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "tools/host/CHostSupport.h"

// Not named by the LV2 headers of Debian 12.
#define TARNOBENCH_LV2_IS_SIDE_CHAIN LV2_CORE_PREFIX "isSideChain"

namespace tarnobench {

// ---- the world and its URID map --------------------------------------------------------

struct CLv2World::CData {
  LilvWorld* world = nullptr;
  // Port classes and properties.
  LilvNode* inputPort = nullptr;
  LilvNode* outputPort = nullptr;
  LilvNode* audioPort = nullptr;
  LilvNode* controlPort = nullptr;
  LilvNode* cvPort = nullptr;
  LilvNode* atomPort = nullptr;
  LilvNode* sideChain = nullptr;
  LilvNode* connectionOptional = nullptr;
  LilvNode* minimumSize = nullptr;

  // URIDs: plug-ins may map from any thread outside run.
  std::mutex lock;
  std::unordered_map<std::string, LV2_URID> ids;
  std::deque<std::string> uris;  // URID n is uris[n - 1]; a deque keeps the texts in place
  LV2_URID_Map map{};
  LV2_URID_Unmap unmap{};

  LV2_URID urid(const char* uri) {
    std::lock_guard<std::mutex> hold(lock);
    const auto found = ids.find(uri);
    if (found != ids.end()) return found->second;
    uris.emplace_back(uri);
    const auto id = static_cast<LV2_URID>(uris.size());
    ids.emplace(uris.back(), id);
    return id;
  }
  const char* uri(LV2_URID id) {
    std::lock_guard<std::mutex> hold(lock);
    return id >= 1 && id <= uris.size() ? uris[id - 1].c_str() : nullptr;
  }
};

namespace {

LV2_URID mapUri(LV2_URID_Map_Handle handle, const char* uri) {
  return uri ? static_cast<CLv2World::CData*>(handle)->urid(uri) : 0;
}

const char* unmapUri(LV2_URID_Unmap_Handle handle, LV2_URID id) {
  return static_cast<CLv2World::CData*>(handle)->uri(id);
}

}  // namespace

CLv2World::CLv2World() : m_data(new CData) {
  CData& d = *m_data;
  d.world = lilv_world_new();
  lilv_world_load_all(d.world);
  d.inputPort = lilv_new_uri(d.world, LV2_CORE__InputPort);
  d.outputPort = lilv_new_uri(d.world, LV2_CORE__OutputPort);
  d.audioPort = lilv_new_uri(d.world, LV2_CORE__AudioPort);
  d.controlPort = lilv_new_uri(d.world, LV2_CORE__ControlPort);
  d.cvPort = lilv_new_uri(d.world, LV2_CORE__CVPort);
  d.atomPort = lilv_new_uri(d.world, LV2_ATOM__AtomPort);
  d.sideChain = lilv_new_uri(d.world, TARNOBENCH_LV2_IS_SIDE_CHAIN);
  d.connectionOptional = lilv_new_uri(d.world, LV2_CORE__connectionOptional);
  d.minimumSize = lilv_new_uri(d.world, LV2_RESIZE_PORT__minimumSize);
  d.map = {&d, mapUri};
  d.unmap = {&d, unmapUri};
}

CLv2World::~CLv2World() {
  CData& d = *m_data;
  for (LilvNode* n : {d.inputPort, d.outputPort, d.audioPort, d.controlPort, d.cvPort, d.atomPort, d.sideChain,
                      d.connectionOptional, d.minimumSize})
    lilv_node_free(n);
  lilv_world_free(d.world);
}

// ---- one instance ---------------------------------------------------------------------

namespace {

// Atom buffers smaller than this are not offered, whatever a port asks for.
constexpr uint32_t minAtomCapacity = 8192;

class CLv2Instance final : public CMeasuredPlugin {
 public:
  CLv2Instance() = default;
  ~CLv2Instance() override {
    if (!m_instance) return;
    if (m_active) lilv_instance_deactivate(m_instance);
    lilv_instance_free(m_instance);
  }
  CLv2Instance(const CLv2Instance&) = delete;
  CLv2Instance& operator=(const CLv2Instance&) = delete;

  // Reads the ports, instantiates, connects, applies the settings and activates.
  bool open(CLv2World::CData& world, const LilvPlugin* plugin, const std::vector<CLv2PortSetting>& settings,
            double sampleRate, int32_t maxBlock, std::string& why, std::string& applied);

  int32_t channels() const override { return static_cast<int32_t>(m_audioOut.size()); }
  bool process(const float* const* in, float* const* out, int32_t frames, std::string& why) override;
  bool controlOutput(const std::string& symbol, float& value) const override {
    for (const auto& [name, index] : m_outputSymbols)
      if (name == symbol) {
        value = m_controls[index];
        return true;
      }
    return false;
  }
  // "Name (symbol) value" of a control input as it stands (and the label of a scale
  // point at that value), appended to shown.
  bool showPort(CLv2World::CData& world, const LilvPlugin* plugin, const std::string& symbol, std::string& why,
                std::string& shown) const;

 private:
  struct CAtomBuffer {
    uint32_t port = 0;
    bool input = false;
    uint32_t capacity = 0;          // bytes, the atom header included
    std::vector<uint64_t> storage;  // 8-byte aligned, as atoms must be
  };

  bool readPorts(CLv2World::CData& world, const LilvPlugin* plugin, std::string& why);
  bool applySetting(CLv2World::CData& world, const LilvPlugin* plugin, const CLv2PortSetting& setting,
                    std::string& why, std::string& applied);
  void resetAtoms();

  LilvInstance* m_instance = nullptr;
  bool m_active = false;
  int32_t m_maxBlock = 0;

  std::vector<uint32_t> m_audioIn;    // main audio inputs, in port order
  std::vector<uint32_t> m_audioOut;   // audio outputs
  std::vector<uint32_t> m_silentIn;   // side-chain audio inputs
  std::vector<float> m_silence;       // what the side-chain inputs see
  std::vector<float> m_controls;      // one value per port: control inputs and outputs
  std::vector<std::pair<std::string, uint32_t>> m_outputSymbols;  // control outputs: symbol and port
  std::vector<std::vector<float>> m_cvBuffers;
  std::vector<CAtomBuffer> m_atoms;
  std::vector<const float*> m_connectedIn;
  std::vector<float*> m_connectedOut;
  LV2_URID m_sequence = 0;
  LV2_URID m_chunk = 0;

  // Host features, kept for the instance's life (plug-ins may keep the pointers).
  int32_t m_minBlockValue = 1;
  int32_t m_maxBlockValue = 0;
  int32_t m_nominalBlockValue = 0;
  int32_t m_sequenceSizeValue = 0;
  float m_sampleRateValue = 0.0f;
  LV2_Options_Option m_options[6]{};
  LV2_Feature m_mapFeature{};
  LV2_Feature m_unmapFeature{};
  LV2_Feature m_optionsFeature{};
  LV2_Feature m_boundedFeature{};
  const LV2_Feature* m_features[5]{};
};

bool CLv2Instance::readPorts(CLv2World::CData& world, const LilvPlugin* plugin, std::string& why) {
  const uint32_t count = lilv_plugin_get_num_ports(plugin);
  std::vector<float> mins(count), maxs(count), defs(count);
  lilv_plugin_get_port_ranges_float(plugin, mins.data(), maxs.data(), defs.data());
  m_controls.assign(count, 0.0f);
  for (uint32_t i = 0; i < count; ++i) {
    const LilvPort* port = lilv_plugin_get_port_by_index(plugin, i);
    const bool input = lilv_port_is_a(plugin, port, world.inputPort);
    const bool output = lilv_port_is_a(plugin, port, world.outputPort);
    const char* symbol = lilv_node_as_string(lilv_port_get_symbol(plugin, port));
    if (input == output) {
      why = std::string("port \"") + symbol + "\" is neither an input nor an output";
      return false;
    }
    if (lilv_port_is_a(plugin, port, world.audioPort)) {
      if (output)
        m_audioOut.push_back(i);
      else if (lilv_port_has_property(plugin, port, world.sideChain))
        m_silentIn.push_back(i);
      else
        m_audioIn.push_back(i);
    } else if (lilv_port_is_a(plugin, port, world.controlPort)) {
      // Inputs start at their default (else their minimum, else 0); outputs are dummies.
      float v = 0.0f;
      if (input) v = !std::isnan(defs[i]) ? defs[i] : !std::isnan(mins[i]) ? mins[i] : 0.0f;
      m_controls[i] = v;
      if (output) m_outputSymbols.emplace_back(symbol, i);
    } else if (lilv_port_is_a(plugin, port, world.cvPort)) {
      m_cvBuffers.emplace_back(static_cast<size_t>(m_maxBlock), 0.0f);
    } else if (lilv_port_is_a(plugin, port, world.atomPort)) {
      CAtomBuffer atom;
      atom.port = i;
      atom.input = input;
      atom.capacity = minAtomCapacity;
      if (LilvNode* size = lilv_port_get(plugin, port, world.minimumSize)) {
        const int asked = lilv_node_is_int(size) ? lilv_node_as_int(size) : 0;
        if (asked > 0 && static_cast<uint32_t>(asked) > atom.capacity) atom.capacity = static_cast<uint32_t>(asked);
        lilv_node_free(size);
      }
      atom.capacity = (atom.capacity + 7u) & ~7u;
      atom.storage.assign(atom.capacity / 8, 0);
      m_atoms.push_back(std::move(atom));
    } else if (!lilv_port_has_property(plugin, port, world.connectionOptional)) {
      why = std::string("port \"") + symbol + "\" is of a kind this host does not connect";
      return false;
    }
  }
  if (m_audioOut.empty() || m_audioIn.empty()) {
    why = "no main audio input or output";
    return false;
  }
  return true;
}

bool CLv2Instance::applySetting(CLv2World::CData& world, const LilvPlugin* plugin, const CLv2PortSetting& setting,
                                std::string& why, std::string& applied) {
  LilvNode* symbol = lilv_new_string(world.world, setting.symbol.c_str());
  const LilvPort* port = lilv_plugin_get_port_by_symbol(plugin, symbol);
  lilv_node_free(symbol);
  if (!port || !lilv_port_is_a(plugin, port, world.controlPort) || !lilv_port_is_a(plugin, port, world.inputPort)) {
    why = "no control input \"" + setting.symbol + "\"";
    return false;
  }
  const uint32_t index = lilv_port_get_index(plugin, port);

  // A scale point's label, else a number within the port's range.
  bool found = false;
  float value = 0.0f;
  if (LilvScalePoints* points = lilv_port_get_scale_points(plugin, port)) {
    LILV_FOREACH(scale_points, it, points) {
      const LilvScalePoint* point = lilv_scale_points_get(points, it);
      if (setting.value == lilv_node_as_string(lilv_scale_point_get_label(point))) {
        value = lilv_node_as_float(lilv_scale_point_get_value(point));
        found = true;
        break;
      }
    }
    lilv_scale_points_free(points);
  }
  if (!found) {
    char* end = nullptr;
    const double v = std::strtod(setting.value.c_str(), &end);
    LilvNode* min = nullptr;
    LilvNode* max = nullptr;
    lilv_port_get_range(plugin, port, nullptr, &min, &max);
    const bool inRange = (!min || v >= lilv_node_as_float(min)) && (!max || v <= lilv_node_as_float(max));
    lilv_node_free(min);
    lilv_node_free(max);
    if (end == setting.value.c_str() || *end != 0 || !std::isfinite(v) || !inRange) {
      why = "\"" + setting.value + "\" is neither a value label of \"" + setting.symbol + "\" nor a number in its range";
      return false;
    }
    value = static_cast<float>(v);
  }
  m_controls[index] = value;
  char number[32];
  std::snprintf(number, sizeof(number), "%g", static_cast<double>(value));
  if (!applied.empty()) applied += ", ";
  applied += setting.symbol + "=" + setting.value;
  if (found) applied += std::string(" (") + number + ")";
  return true;
}

bool CLv2Instance::showPort(CLv2World::CData& world, const LilvPlugin* plugin, const std::string& symbol,
                            std::string& why, std::string& shown) const {
  LilvNode* node = lilv_new_string(world.world, symbol.c_str());
  const LilvPort* port = lilv_plugin_get_port_by_symbol(plugin, node);
  lilv_node_free(node);
  if (!port || !lilv_port_is_a(plugin, port, world.controlPort) || !lilv_port_is_a(plugin, port, world.inputPort)) {
    why = "no control input \"" + symbol + "\" to show";
    return false;
  }
  std::string name = symbol;
  if (LilvNode* n = lilv_port_get_name(plugin, port)) {
    name = lilv_node_as_string(n);
    lilv_node_free(n);
  }
  const float value = m_controls[lilv_port_get_index(plugin, port)];
  char number[32];
  std::snprintf(number, sizeof(number), "%g", static_cast<double>(value));
  if (!shown.empty()) shown += ", ";
  shown += name + " (" + symbol + ") " + number;
  // A value that a scale point names: its label too.
  if (LilvScalePoints* points = lilv_port_get_scale_points(plugin, port)) {
    LILV_FOREACH(scale_points, it, points) {
      const LilvScalePoint* point = lilv_scale_points_get(points, it);
      if (lilv_node_as_float(lilv_scale_point_get_value(point)) == value) {
        shown += std::string(" \"") + lilv_node_as_string(lilv_scale_point_get_label(point)) + "\"";
        break;
      }
    }
    lilv_scale_points_free(points);
  }
  return true;
}

bool CLv2Instance::open(CLv2World::CData& world, const LilvPlugin* plugin, const std::vector<CLv2PortSetting>& settings,
                        double sampleRate, int32_t maxBlock, std::string& why, std::string& applied) {
  m_maxBlock = maxBlock;
  if (!readPorts(world, plugin, why)) return false;
  for (const CLv2PortSetting& s : settings)
    if (!applySetting(world, plugin, s, why, applied)) return false;

  // Only features this host offers may be required.
  static const char* const offered[] = {LV2_URID__map, LV2_URID__unmap, LV2_OPTIONS__options,
                                        LV2_BUF_SIZE__boundedBlockLength};
  LilvNodes* required = lilv_plugin_get_required_features(plugin);
  LILV_FOREACH(nodes, it, required) {
    const char* uri = lilv_node_as_uri(lilv_nodes_get(required, it));
    bool ok = false;
    for (const char* o : offered) ok = ok || std::strcmp(uri, o) == 0;
    if (!ok && why.empty()) why = std::string("needs the host feature ") + uri;
  }
  lilv_nodes_free(required);
  if (!why.empty()) return false;

  m_sequence = world.urid(LV2_ATOM__Sequence);
  m_chunk = world.urid(LV2_ATOM__Chunk);
  uint32_t sequenceSize = minAtomCapacity;
  for (const CAtomBuffer& a : m_atoms) sequenceSize = a.capacity > sequenceSize ? a.capacity : sequenceSize;
  m_maxBlockValue = maxBlock;
  m_nominalBlockValue = maxBlock;
  m_sequenceSizeValue = static_cast<int32_t>(sequenceSize);
  m_sampleRateValue = static_cast<float>(sampleRate);
  const LV2_URID atomInt = world.urid(LV2_ATOM__Int);
  const auto option = [](LV2_URID key, LV2_URID type, uint32_t size, const void* value) {
    LV2_Options_Option o{};
    o.context = LV2_OPTIONS_INSTANCE;
    o.subject = 0;
    o.key = key;
    o.size = size;
    o.type = type;
    o.value = value;
    return o;
  };
  m_options[0] = option(world.urid(LV2_BUF_SIZE__minBlockLength), atomInt, sizeof(int32_t), &m_minBlockValue);
  m_options[1] = option(world.urid(LV2_BUF_SIZE__maxBlockLength), atomInt, sizeof(int32_t), &m_maxBlockValue);
  m_options[2] = option(world.urid(LV2_BUF_SIZE__nominalBlockLength), atomInt, sizeof(int32_t), &m_nominalBlockValue);
  m_options[3] = option(world.urid(LV2_BUF_SIZE__sequenceSize), atomInt, sizeof(int32_t), &m_sequenceSizeValue);
  m_options[4] = option(world.urid(LV2_PARAMETERS__sampleRate), world.urid(LV2_ATOM__Float), sizeof(float),
                        &m_sampleRateValue);
  m_options[5] = LV2_Options_Option{};  // the end of the list
  m_mapFeature = {LV2_URID__map, &world.map};
  m_unmapFeature = {LV2_URID__unmap, &world.unmap};
  m_optionsFeature = {LV2_OPTIONS__options, m_options};
  m_boundedFeature = {LV2_BUF_SIZE__boundedBlockLength, nullptr};
  m_features[0] = &m_mapFeature;
  m_features[1] = &m_unmapFeature;
  m_features[2] = &m_optionsFeature;
  m_features[3] = &m_boundedFeature;
  m_features[4] = nullptr;

  m_instance = lilv_plugin_instantiate(plugin, sampleRate, m_features);
  if (!m_instance) {
    why = "the plug-in refused to instantiate";
    return false;
  }

  // Audio ports are connected with the first block; everything else now.
  m_silence.assign(static_cast<size_t>(maxBlock), 0.0f);
  for (uint32_t i : m_silentIn) lilv_instance_connect_port(m_instance, i, m_silence.data());
  const uint32_t count = lilv_plugin_get_num_ports(plugin);
  size_t cv = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const LilvPort* port = lilv_plugin_get_port_by_index(plugin, i);
    if (lilv_port_is_a(plugin, port, world.controlPort))
      lilv_instance_connect_port(m_instance, i, &m_controls[i]);
    else if (lilv_port_is_a(plugin, port, world.cvPort))
      lilv_instance_connect_port(m_instance, i, m_cvBuffers[cv++].data());
    else if (!lilv_port_is_a(plugin, port, world.audioPort) && !lilv_port_is_a(plugin, port, world.atomPort))
      lilv_instance_connect_port(m_instance, i, nullptr);  // an optional port of another kind
  }
  for (CAtomBuffer& a : m_atoms) lilv_instance_connect_port(m_instance, a.port, a.storage.data());
  resetAtoms();

  lilv_instance_activate(m_instance);
  m_active = true;
  return true;
}

// Input sequences empty; output sequences offering their whole capacity, as LV2's atom
// extension asks of a host before each run.
void CLv2Instance::resetAtoms() {
  for (CAtomBuffer& a : m_atoms) {
    auto* seq = reinterpret_cast<LV2_Atom_Sequence*>(a.storage.data());
    if (a.input) {
      seq->atom.size = sizeof(LV2_Atom_Sequence_Body);
      seq->atom.type = m_sequence;
      seq->body.unit = 0;
      seq->body.pad = 0;
    } else {
      seq->atom.size = a.capacity - static_cast<uint32_t>(sizeof(LV2_Atom));
      seq->atom.type = m_chunk;
    }
  }
}

bool CLv2Instance::process(const float* const* in, float* const* out, int32_t frames, std::string& why) {
  if (frames < 1 || frames > m_maxBlock) {
    why = "block longer than the set-up allows";
    return false;
  }
  const size_t channelCount = m_audioOut.size();
  if (m_connectedIn.empty()) {
    m_connectedIn.assign(m_audioIn.size(), nullptr);
    m_connectedOut.assign(channelCount, nullptr);
  }
  // Main inputs beyond the outputs' count see the last channel.
  for (size_t c = 0; c < m_audioIn.size(); ++c) {
    const float* p = in[c < channelCount ? c : channelCount - 1];
    if (p != m_connectedIn[c]) {
      lilv_instance_connect_port(m_instance, m_audioIn[c], const_cast<float*>(p));
      m_connectedIn[c] = p;
    }
  }
  for (size_t c = 0; c < channelCount; ++c) {
    if (out[c] != m_connectedOut[c]) {
      lilv_instance_connect_port(m_instance, m_audioOut[c], out[c]);
      m_connectedOut[c] = out[c];
    }
  }
  resetAtoms();
  {
    // As the VST 3 host runs its plug-ins' process calls.
    bvk::host::CDenormalGuard denormals;
    lilv_instance_run(m_instance, static_cast<uint32_t>(frames));
  }
  return true;
}

}  // namespace

CLv2OpenResult openLv2Plugin(CLv2World& world, const char* uri, const std::vector<CLv2PortSetting>& settings,
                             double sampleRate, int32_t maxBlock, const std::vector<std::string>& shown) {
  CLv2OpenResult result;
  CLv2World::CData& d = world.data();
  LilvNode* node = lilv_new_uri(d.world, uri);
  const LilvPlugin* plugin = node ? lilv_plugins_get_by_uri(lilv_world_get_all_plugins(d.world), node) : nullptr;
  lilv_node_free(node);
  if (!plugin) {
    result.why = std::string("not installed (") + uri + ")";
    return result;
  }
  if (LilvNode* name = lilv_plugin_get_name(plugin)) {
    result.name = lilv_node_as_string(name);
    lilv_node_free(name);
  }
  auto instance = std::make_unique<CLv2Instance>();
  if (!instance->open(d, plugin, settings, sampleRate, maxBlock, result.why, result.applied)) return result;
  for (const std::string& symbol : shown)
    if (!instance->showPort(d, plugin, symbol, result.why, result.shown)) return result;
  result.plugin = std::move(instance);
  return result;
}

}  // namespace tarnobench
