// The level-meter listener ("ui:level-meter-listener"): a child of a level meter that
// subscribes to one visualisation source ("viz-name") of the exchange at
// "ui.viz-exchange" and keeps the latest meter record of every channel and band of it.
// It combines a channel's bands (the owner's combination modes), keeps the result in
// decibels (linear for a raw-data owner) and tells its owner
// (CLevelMeterListenerOwner). A channel list of the owner orders the channels (items
// are one-character labels: code 49 + channel index); without one a record's channel
// index is its position. Records of other groups than the selected one are dropped
// unless the owner shows all channels. Values age out after "inactive-timeout"
// seconds (an expiry timer from "interval-timer-tag"), and the listener can be frozen.
//
// Bounds: channels and bands of a record are used as indexes only below
// maxChannels / maxBands (the "all channels" mark 0xFFFFFFFF never is one); every
// read of the per-channel and per-band arrays stays inside them.
//
// Main thread only.
#pragma once
#include <cstdint>

#include "Core/Memory/CArray.h"
#include "Core/Objects/CObject.h"
#include "Core/Objects/CTarget.h"
#include "UI/Meters/CVizListener.h"

namespace bvk {

class CLevelMeterListenerOwner;
class CParamGroupSelector;
class CValueList;
class CVizExchange;

class CLevelMeterListener : public CObject, public CVizListener {
 public:
  static constexpr int32_t maxChannels = 256;
  static constexpr int32_t maxBands = 256;
  using CValues = CArray<double, 8 * sizeof(double)>;

  CValueList* channelList = nullptr;
  CValueList* labelList = nullptr;
  CArray<uint8_t> bandHasData;
  CArray<double> bandTime;
  CArray<double> bandPeak;
  CArray<double> bandLevel;
  CArray<uint8_t> channelHasData;
  CArray<double> channelTime;
  CArray<CValues*> channelBandPeaks;   // owned
  CArray<CValues*> channelBandLevels;  // owned
  double floorLevel = 0.0;
  CArray<int32_t> channelGroups;
  CTarget<CValueList*> groupPerChannelValues;
  double inactiveTimeout = 0.0;
  int32_t initBandCount = 0;
  CArray<uint8_t> bandPending;
  uint8_t isFrozen = 0;
  uint8_t isIgnoreAllChannelMeters = 0;
  uint8_t isBandCountFixed = 0;
  uint8_t isRawMode = 0;
  int32_t ownerIndex = -1;
  CLevelMeterListenerOwner* owner = nullptr;
  CTarget<CParamGroupSelector*> groupSelector;
  CArray<double> channelPeakDb;
  CObject* updateTimer = nullptr;
  CArray<double> channelLevelDb;
  CTarget<CVizExchange*> vizExchange;
  CString vizName;

  CLevelMeterListener() = default;
  ~CLevelMeterListener() override;

  [[nodiscard]] CError* init() override;
  [[nodiscard]] CError* initChilds() override;
  void detachFromParent() override;

  // ---- records --------------------------------------------------------------------------
  [[nodiscard]] CError* onVizTimeout() override;
  [[nodiscard]] CError* onVizData(const CString& sourceName, const CAudioVizData* record) override;
  [[nodiscard]] virtual CError* onAudioChannelsListUpdate();
  [[nodiscard]] virtual CError* onGroupPerChannelListUpdate();
  [[nodiscard]] virtual CError* onUpdateTimer();

  // ---- the owner's side -----------------------------------------------------------------
  void attach(int32_t index, CValueList* channels, CValueList* labels);
  bool setChannelCount(int32_t count);
  void setBandCount(int32_t count, bool fixed);
  void clearValues();
  void setFrozen(bool frozen);
  bool getChannelLevels(int32_t channel, double* peak, double* level);
  bool getBandLevels(int32_t band, double* peak, double* level);
  bool getChannelDb(int32_t channel, bool peak, double* value);
  int32_t getChannelCount() const { return channelLevelDb.count; }
  int32_t getBandCount() const { return bandLevel.count; }
  bool channelHas(int32_t channel) const {
    return channel >= 0 && channel < channelHasData.count && channelHasData[channel] != 0;
  }
  bool bandHas(int32_t band) const { return band >= 0 && band < bandHasData.count && bandHasData[band] != 0; }
  // Group of a channel; -1 beyond the list.
  int32_t channelGroup(int32_t channel) const {
    return channel >= 0 && channel < channelGroups.count ? channelGroups[channel] : -1;
  }

  // Seconds since load on the window system's clock.
  static double now();

  static void regAttrs(CObjectClassInfo& info);

 private:
  void reset();
  void recomputeBands(double time);
  void notifyLevels();
  // The selected group, or -1 when the selector does not resolve.
  int32_t selectedGroup();
};

}  // namespace bvk
