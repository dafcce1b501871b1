// What a level-meter listener (CLevelMeterListener) tells its meter, and what it asks
// of it: the meter (CLevelMeterBase) implements this interface. The owner holds the
// listeners in child order (a listener's position is its owner index), the band it
// shows (-1: all), whether its layout must be rebuilt, and the two combination modes
// of levels and peaks: 0 "sum", 1 "max", 2 "min", 3 "avg", 4 "rms".
//
// Main thread only.
#pragma once
#include <cstdint>

#include "Core/Memory/CArray.h"
#include "Core/Objects/CCheckedObject.h"

namespace bvk {

class CError;
class CLevelMeterListener;
class CObject;
class CString;

class CLevelMeterListenerOwner : public CCheckedObject {
 public:
  enum ComboMode : uint32_t { comboSum = 0, comboMax = 1, comboMin = 2, comboAvg = 3, comboRms = 4 };

  int32_t acceptedBand = -1;
  uint8_t showAllChannels = 0;
  CArray<CLevelMeterListener*> listeners;
  uint8_t layoutDirty = 1;
  uint32_t comboMode = comboSum;
  uint32_t comboModePeak = comboMax;

  CLevelMeterListenerOwner() = default;
  ~CLevelMeterListenerOwner() override = default;

  [[nodiscard]] virtual CError* onLevelsUpdated() { return nullptr; }
  virtual void onBandLevelChanged(int32_t listenerIndex, int32_t band, double time) {}
  virtual void onChannelLevelChanged(int32_t listenerIndex, int32_t channel, double time) {}
  virtual void onRawLevels(int32_t listenerIndex, int32_t channel, double time, double level, double peak) {}
  virtual bool isInverted() { return false; }
  virtual bool isMultibandDisplay() { return false; }
  virtual bool isRawData() { return false; }
  virtual bool isShowAllChannels() { return showAllChannels != 0; }
  virtual bool isZeroBase() { return false; }
  virtual void onChannelCountChanged(int32_t listenerIndex) {}
  virtual void updateThresholds() {}

  // Reads the combination modes and the routing lists of the meter and attaches every
  // listener child of the meter, in child order.
  [[nodiscard]] CError* initListeners(CObject* meter);

  // The code of a mode name ("sum", "max", "min", "avg", "rms"); false for any other.
  static bool comboModeOf(const CString& name, uint32_t& mode);
  // Combines values by a mode; false (and 0) for an empty set.
  static bool combine(uint32_t mode, const double* values, int32_t count, double& out);
  // 20 log10(|x| + 1e-15): the meters' decibels; 0 gives -300.
  static double toDb(double x);
};

}  // namespace bvk
