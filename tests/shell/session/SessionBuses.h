// A DAW's tracks for the session program: how a DAW configures the buses of one plug-in
// instance on a track and then hands it the track's channels, call by call, through the
// host library's single host calls (CPluginInstance::daw*).
//
// The order is the one Ardour 7 was traced making on a track:
//   buses activated, then the first arrangement [L R ; L R] -> [L R]; the set-up;
//   setActive(1), setProcessing(1); later, on its process thread: setActive(0), every
//   bus activated again, the track's own arrangement [width ; aux] -> [output] and,
//   when the plug-in refuses it, what the plug-in offers instead (read back) as the
//   next proposal; setActive(1).
// Every block then carries the buffers the DAW has, whatever the arrangement: a mono
// track hands its main input two buffers (the second a silent one of the DAW's), the
// side-chain bus two silent buffers unless it is fed.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Core/System/CError.h"
#include "tools/host/CPluginInstance.h"

namespace sessionbuses {

using bvk::host::CPluginInstance;
namespace spk = bvk::host::speakers;

constexpr double kRate = 48000.0;
constexpr int32_t kBlock = 1024;

// A track of the session.
struct DawTrack {
  const char* name;
  uint64_t width;     // the track's channels
  uint64_t aux;       // the side-chain arrangement the DAW asks first
  uint64_t output;    // the plug-in's output the DAW asks for
  int32_t mainBuffers;  // buffers handed to the main input (at least the width's count)
};

inline const DawTrack stereoTrack{"stereo track", spk::stereo, spk::stereo, spk::stereo, 2};
inline const DawTrack monoTrack{"mono track", spk::mono, spk::stereo, spk::stereo, 2};
// A DAW that asks a side-chain as wide as the bus first, then takes the plug-in's offer.
inline const DawTrack surroundBus{"5.1 bus", spk::surround51, spk::surround51, spk::surround51, 6};

// An error as text (empty for none); the error is destroyed.
inline std::string errText(bvk::CError* err) {
  if (!err) return std::string();
  const bvk::CString s = bvk::CError::toString(err);
  bvk::CError::destroy(err);
  return std::string(s.c_str());
}

// Every audio bus of the instance switched on or off, inputs first, as a DAW does
// before it sets the arrangements.
inline std::string activateAllBuses(CPluginInstance& p, bool on) {
  std::vector<uint64_t> ins, outs;
  if (std::string e = errText(p.dawArrangements(ins, outs)); !e.empty()) return e;
  for (size_t i = 0; i < ins.size(); ++i)
    if (std::string e = errText(p.dawActivateBus(true, static_cast<int32_t>(i), on)); !e.empty()) return e;
  for (size_t i = 0; i < outs.size(); ++i)
    if (std::string e = errText(p.dawActivateBus(false, static_cast<int32_t>(i), on)); !e.empty()) return e;
  return std::string();
}

// The DAW's proposals for a track: its own, then (at most twice) what the plug-in
// offered instead. Empty when an arrangement was accepted, else what went wrong.
inline std::string negotiate(CPluginInstance& p, std::vector<uint64_t> ins, std::vector<uint64_t> outs) {
  for (int round = 0; round < 3; ++round) {
    bool accepted = false;
    if (std::string e = errText(p.dawSetArrangements(ins, outs, accepted)); !e.empty()) return e;
    if (accepted) return std::string();
    std::vector<uint64_t> offeredIns, offeredOuts;
    if (std::string e = errText(p.dawArrangements(offeredIns, offeredOuts)); !e.empty()) return e;
    ins = offeredIns;
    outs = offeredOuts;
  }
  return "no arrangement accepted";
}

// A DAW's stop (processing off, then the component inactive) and its start (the other
// way round); empty, or what went wrong.
inline std::string dawStop(CPluginInstance& p) {
  if (std::string e = errText(p.dawSetProcessing(false)); !e.empty()) return e;
  return errText(p.dawSetActive(false));
}
inline std::string dawStart(CPluginInstance& p) {
  if (std::string e = errText(p.dawSetActive(true)); !e.empty()) return e;
  return errText(p.dawSetProcessing(true));
}

// The first half of the DAW's configuration, on the thread that made the instance:
// buses, the first arrangement, the set-up, activation and processing.
inline std::string dawPrepare(CPluginInstance& p) {
  if (std::string e = activateAllBuses(p, true); !e.empty()) return e;
  if (std::string e = negotiate(p, {spk::stereo, spk::stereo}, {spk::stereo}); !e.empty()) return e;
  bvk::host::CProcessSetup setup;
  setup.sampleRate = kRate;
  setup.maxBlockSize = kBlock;
  if (std::string e = errText(p.setup(setup)); !e.empty()) return e;
  return dawStart(p);
}

// The second half, on the DAW's process thread: the track's own arrangement.
inline std::string dawConfigure(CPluginInstance& p, const DawTrack& track) {
  if (std::string e = errText(p.dawSetActive(false)); !e.empty()) return e;
  if (std::string e = activateAllBuses(p, true); !e.empty()) return e;
  if (std::string e = negotiate(p, {track.width, track.aux}, {track.output}); !e.empty()) return e;
  return errText(p.dawSetActive(true));
}

// The buffers of one instance on its track for one block, as the DAW hands them: the
// main input's buffers (the track's channels, then silent ones), the side-chain's two
// and the outputs the plug-in reads back.
class DawBuffers {
 public:
  DawBuffers(const DawTrack& track, int32_t outputs)
      : m_main(static_cast<size_t>(track.mainBuffers), std::vector<float>(kBlock)),
        m_aux(2, std::vector<float>(kBlock)),
        m_out(static_cast<size_t>(outputs), std::vector<float>(kBlock)) {
    for (auto& c : m_main) m_mainPtr.push_back(c.data());
    for (auto& c : m_aux) m_auxPtr.push_back(c.data());
    for (auto& c : m_out) m_outPtr.push_back(c.data());
    m_buses[0] = {static_cast<int32_t>(m_main.size()), m_mainPtr.data(), 0};
    m_buses[1] = {2, m_auxPtr.data(), 0};
    m_buses[2] = {outputs, m_outPtr.data(), 0};
  }
  std::vector<float>& main(size_t c) { return m_main[c]; }
  std::vector<float>& aux(size_t c) { return m_aux[c]; }
  const std::vector<float>& out(size_t c) const { return m_out[c]; }
  size_t outputs() const { return m_out.size(); }
  // The side-chain's silence flags as the DAW sets them.
  void setAuxSilenceFlags(uint64_t flags) { m_buses[1].silenceFlags = flags; }

  bvk::host::CDawBlock block(int64_t position) const {
    bvk::host::CDawBlock b;
    b.block.frames = kBlock;
    b.block.position = position;
    b.inputs = m_buses;
    b.inputCount = 2;
    b.outputs = m_buses + 2;
    b.outputCount = 1;
    return b;
  }

 private:
  std::vector<std::vector<float>> m_main, m_aux, m_out;
  std::vector<void*> m_mainPtr, m_auxPtr, m_outPtr;
  bvk::host::CDawBus m_buses[3];
};

// A sine of the frequency at the block's position.
inline void fillTone(std::vector<float>& channel, double freq, double amplitude, int64_t position) {
  for (size_t n = 0; n < channel.size(); ++n)
    channel[n] = static_cast<float>(amplitude * std::sin(2.0 * M_PI * freq * static_cast<double>(position + n) / kRate));
}

inline double peakOf(const std::vector<float>& v) {
  double p = 0.0;
  for (float s : v) p = std::max(p, static_cast<double>(std::fabs(s)));
  return p;
}

inline double rmsOf(const std::vector<float>& v) {
  double sum = 0.0;
  for (float s : v) sum += static_cast<double>(s) * s;
  return v.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(v.size()));
}

// The output's level over the music (two steady tones) dips on the key's hits (a 60 Hz
// burst of 4 blocks every 24, on the side-chain of a stereo track): how many dB it stands
// lower at the end of a hit than at the end of the gap after it, over the last two of
// three periods. On the DAW's process thread; failure takes the first error.
inline double dipOnKeyHits(CPluginInstance& p, DawBuffers& buffers, int64_t& position, std::string& failure) {
  constexpr int kPeriod = 24, kHit = 4;
  std::vector<double> level(3 * kPeriod);
  for (int b = 0; b < 3 * kPeriod && failure.empty(); ++b, position += kBlock) {
    fillTone(buffers.main(0), 220.0, 0.5, position);
    fillTone(buffers.main(1), 330.0, 0.5, position);
    for (size_t c = 0; c < 2; ++c) fillTone(buffers.aux(c), 60.0, b % kPeriod < kHit ? 0.9 : 0.0, position);
    failure = errText(p.dawProcess(buffers.block(position)));
    level[static_cast<size_t>(b)] = rmsOf(buffers.out(0));
  }
  double dB = 0.0;
  for (int period = 1; period < 3; ++period) {
    const size_t at = static_cast<size_t>(period * kPeriod);
    dB += 20.0 * std::log10(level[at + kPeriod - 1] / level[at + kHit - 1]) / 2.0;
  }
  return dB;
}

}  // namespace sessionbuses
