// The level-meter base ("ui:level-meter-base"): the part of a level meter that does
// not draw. A view that owns level-meter listeners (at least one) and is their owner
// (CLevelMeterListenerOwner); it binds its named user-interface parameters
// ("ui-param-corr-freqs": band or channel count; "ui-param-show-all-channels";
// "ui-param-threshold" and "ui-param-threshold-enabled"), the channel routing lists,
// freezing ("freeze" with "source" and "state") and the selected group ("group-change"
// of "group-selector").
//
// Outputs, from the first listener: the attributes "sum-peak" and "sum-value" (all
// channels combined, formatted with "out-format"; "-inf" below -222.1 dB), the value
// list "out-value-list" (one text per channel) and the threshold table (one value per
// channel, from the threshold parameter of the channel's group), which the lamp and bar
// meter marks.
//
// Main thread only.
#pragma once
#include <cstdint>

#include "Core/Memory/CPoolMap.h"
#include "Core/Objects/CTarget.h"
#include "UI/Meters/CLevelMeterListenerOwner.h"
#include "UI/Params/CUIParamUpdateHandler.h"
#include "UI/Views/CView.h"

namespace bvk {

class CParamGroupSelector;
class CUIParam;
class CValueList;

class CLevelMeterBase : public CView, public CLevelMeterListenerOwner, public CUIParamUpdateHandler {
 public:
  uint8_t isInvertedFlag = 0;
  uint8_t isMultibandDisplayFlag = 0;
  uint8_t isThresholdInverse = 0;
  uint8_t hasThresholdBridge = 0;
  uint8_t isZeroBaseFlag = 0;
  CTarget<CParamGroupSelector*> groupSelector;
  int32_t currentThresholdIndex = 0;
  CPoolIntMap<double> thresholds;
  double sumPeak = -300.0;
  double sumLevel = -300.0;
  CUIParam* corrFreqsParam = nullptr;
  CTarget<CObject*> freezeSource;
  uint8_t isExportPeaks = 0;
  uint8_t isRawDataFlag = 0;
  uint8_t isSurroundCombo = 0;
  uint8_t isAlwaysShowAllChannels = 0;
  CString outFormat;
  CTarget<CValueList*> outValueList;
  CUIParam* showAllChannelsParam = nullptr;
  CUIParam* thresholdParam = nullptr;
  CUIParam* thresholdEnabledParam = nullptr;
  CValueList* channelNames = nullptr;

  CLevelMeterBase() = default;
  ~CLevelMeterBase() override = default;

  [[nodiscard]] CError* init() override;
  [[nodiscard]] CError* initChilds() override;
  void detachFromParent() override;

  // ---- parameters -----------------------------------------------------------------------
  void performRegisterUIParam(CUIParam* param) override;
  [[nodiscard]] CError* onUIParamChanged(CUIParam* param, int32_t firstElement, int32_t elementCount) override;

  // ---- owner operations -----------------------------------------------------------------
  [[nodiscard]] CError* onLevelsUpdated() override;
  bool isInverted() override { return isInvertedFlag != 0; }
  bool isMultibandDisplay() override { return isMultibandDisplayFlag != 0; }
  bool isRawData() override { return isRawDataFlag != 0; }
  bool isZeroBase() override { return isZeroBaseFlag != 0; }
  void updateThresholds() override;

  // ---- handlers -------------------------------------------------------------------------
  [[nodiscard]] virtual CError* attrAcceptSingleBand(CAttrValue& value);
  [[nodiscard]] virtual CError* onFreeze(CAttrMap& params);
  [[nodiscard]] virtual CError* onGroupChange();

  // ---- summary values -------------------------------------------------------------------
  [[nodiscard]] CError* exportValues();
  CString formatLevel(double value) const;
  // The weight of a channel in the combined level: 0 for "lfe", 1.41 for "ls" and "rs".
  double surroundWeight(int32_t channel) const;
  // The first listener, or null.
  CLevelMeterListener* firstListener() const { return listeners.count > 0 ? listeners[0] : nullptr; }
  // The selected group, 0 when the selector does not resolve.
  int32_t selectedGroup();

  BVK_ATTR_HANDLER(CLevelMeterBase, attrAcceptSingleBand)
  static void regAttrs(CObjectClassInfo& info);

 protected:
  void deactivateFreezeSource(bool log, CError** out);
};

}  // namespace bvk
