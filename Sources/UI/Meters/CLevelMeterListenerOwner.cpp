// The level-meter listener owner: combination modes and the attaching of listeners.
#include "UI/Meters/CLevelMeterListenerOwner.h"

#include <cmath>

#include "Core/Objects/CObject.h"
#include "UI/Meters/CLevelMeterListener.h"
#include "UI/Params/CValueList.h"

namespace bvk {

double CLevelMeterListenerOwner::toDb(double x) { return std::log(std::fabs(x) + 1e-15) * 8.685889638065037; }

bool CLevelMeterListenerOwner::comboModeOf(const CString& name, uint32_t& mode) {
  static const char* const names[] = {"sum", "max", "min", "avg", "rms"};
  for (uint32_t k = 0; k < 5; ++k) {
    if (name.equals(names[k])) {
      mode = k;
      return true;
    }
  }
  return false;
}

bool CLevelMeterListenerOwner::combine(uint32_t mode, const double* values, int32_t count, double& out) {
  out = 0.0;
  if (count <= 0) return false;
  double acc = mode == comboMax ? -1e15 : (mode == comboMin ? 1e15 : 0.0);
  for (int32_t k = 0; k < count; ++k) {
    const double v = values[k];
    switch (mode) {
      case comboMax: acc = std::max(acc, v); break;
      case comboMin: acc = std::min(acc, v); break;
      case comboRms: acc += v * v; break;
      default: acc += v; break;
    }
  }
  if (mode == comboAvg) acc /= count;
  if (mode == comboRms) acc = std::sqrt(acc / count);
  out = acc;
  return true;
}

CError* CLevelMeterListenerOwner::initListeners(CObject* meter) {
  layoutDirty = 1;
  if (!comboModeOf(meter->getAttrString("combo-mode"), comboMode))
    return BVK_ERR_NOTE(nullptr, meter->getFullName(), "@bvkstr_CLevelMeterBase_init_InvalidComboMode Invalid combo mode.");
  if (!comboModeOf(meter->getAttrString("combo-mode-peak"), comboModePeak))
    return BVK_ERR_NOTE(nullptr, meter->getFullName(),
                        "@bvkstr_CLevelMeterBase_init_InvalidComboModePeak Invalid peak combo mode.");
  CValueList* channels = nullptr;
  CValueList* labels = nullptr;
  if (meter->getAttrBool("use-channel-routing")) {
    if (CError* err = meter->findObjectByAttr(channels, "audio-channels-list", false))
      return BVK_NOTE(err, meter->getFullName());
    if (CError* err = meter->findObjectByAttr(labels, "audio-in-channel-labels", false))
      return BVK_NOTE(err, meter->getFullName());
  }
  listeners.clear();
  for (int32_t k = 0; k < meter->children.count; ++k) {
    auto* listener = dynamic_cast<CLevelMeterListener*>(meter->children[k]);
    if (!listener) continue;
    listeners.append(listener);
    listener->attach(listeners.count - 1, channels, labels);
  }
  return nullptr;
}

}  // namespace bvk
