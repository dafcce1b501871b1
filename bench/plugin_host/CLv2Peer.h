// LV2 plug-ins as benchmark peers, loaded and run through lilv the way a host runs
// them: the plug-in is instantiated with the host features it may ask for (URID map and
// unmap, options giving the sample rate, block lengths and sequence size, bounded block
// length), every port is connected (audio inputs to the signal and side-chain inputs to
// silence, control inputs at their defaults or the given settings, control outputs to
// dummies, CV ports to buffers of their own, atom inputs to empty sequences and atom
// outputs to empty buffers of the size the plug-in asks for), and it is activated before
// the first block and deactivated when it is destroyed.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bench/plugin_host/CMeasuredPlugin.h"

namespace tarnobench {

// Every installed plug-in description (the standard LV2 search path) and the URID map
// that the instances share. Create it once, before any instance, and destroy it after
// the last.
class CLv2World {
 public:
  CLv2World();
  ~CLv2World();
  CLv2World(const CLv2World&) = delete;
  CLv2World& operator=(const CLv2World&) = delete;

  struct CData;
  CData& data() { return *m_data; }

 private:
  std::unique_ptr<CData> m_data;
};

// A control input's setting: the port's symbol, and either the label of one of its
// scale points or a number.
struct CLv2PortSetting {
  std::string symbol;
  std::string value;
};

struct CLv2OpenResult {
  std::unique_ptr<CMeasuredPlugin> plugin;  // null when the plug-in could not be run
  std::string name;                         // the plug-in's own name, when it was found
  std::string why;                          // why it could not be run
  std::string applied;                      // the settings as applied: "ovs=Full x8(3L) (19)"
  std::string shown;                        // the ports asked for with the values it runs with:
                                            // "Threshold (thr) -20, Ratio (rat) 4"
};

// Instantiates the plug-in of the URI for the sample rate and largest block, connects
// its ports, applies the settings in order and activates it. shown names control inputs
// (by symbol) whose values, set or left at their defaults, the result reports.
CLv2OpenResult openLv2Plugin(CLv2World& world, const char* uri, const std::vector<CLv2PortSetting>& settings,
                             double sampleRate, int32_t maxBlock, const std::vector<std::string>& shown = {});

}  // namespace tarnobench
