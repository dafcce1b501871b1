// Host-exported parameters. The host sees a flat list of parameters, each one
// normalised value with a name of 1 to 7 characters, a unit text, a default and value
// texts. An exported parameter ("audio:ext-param") ties one host parameter to one
// element of one group of a plug-in parameter and uses that parameter's first
// converter; the list ("audio:ext-param-list") holds them as its children, and a
// position in the list is the host parameter index.
//
// Both directions: the host sets a value with setNormalized (a host thread) or, from
// the block loop's automation, setNormalizedFromAudio (the audio thread: the audio
// side takes the value at once, the editor side through the collector's main-loop
// flush). Every other change of the underlying element reaches the host bridge once,
// when the update sections of the instance have ended; a change the host made itself
// is not sent back.
#pragma once
#include <atomic>
#include <cstdint>

#include "Audio/Params/CAudioParamCollector.h"
#include "Core/Memory/CArray.h"
#include "Core/Objects/CCheckedObject.h"
#include "Core/Objects/CObject.h"
#include "Core/System/CUpdateNotifier.h"
#include "Core/Text/CString.h"

namespace bvk {

class CAudioParam;
class CAudioParamConverter;

// What reports a parameter change made inside the plug-in to the host (the plug-in
// wrapper); called when the outermost update section ends, with no collector lock held.
class CAudioExtParamHostBridge : public CCheckedObject {
 public:
  ~CAudioExtParamHostBridge() override = default;
  virtual void onExtParamChanged(uint32_t hostIndex, double normalized) = 0;
};

class CAudioExtParam : public CObject, public CUpdateListener {
 public:
  // The audio thread's writes of this exported element.
  class CHostWriter : public CAudioParamAudioWriter {
   public:
    explicit CHostWriter(CAudioExtParam* o) : owner(o) {}
    bool audioValueOf(double input, double& value) const override;
    void applyDeferred(double input) override;
    CAudioExtParam* owner;
  };

  int32_t group = 0;
  int32_t elementIndex = 0;
  CString name;
  CAudioParamCollector* collector = nullptr;
  CAudioParam* param = nullptr;
  uint32_t hostIndex = 0;
  CAudioExtParamHostBridge* hostBridge = nullptr;
  std::atomic<double> normalized{0.0};
  // The value the plug-in's own side wrote last (every write but the audio thread's and
  // the flush of what the audio thread took from the host): what a host notification
  // reports when it is delivered. A value the host sent is not reported back to it, so
  // that an echo of an older report, taken by the audio thread while a newer write was
  // being made, cannot replace that write's report.
  std::atomic<double> reportedNormalized{0.0};
  CHostWriter hostWriter{this};

  CAudioExtParam() = default;
  ~CAudioExtParam() override;

  [[nodiscard]] CError* init() override;
  [[nodiscard]] CError* release() override;
  void onUpdate(const CUpdateInfo* info) override { onParamUpdate(info); }
  // A change of the parameter (inside the writer's section).
  virtual void onParamUpdate(const CUpdateInfo* info);

  // Set once by the plug-in wrapper.
  void setHostBridge(CAudioExtParamHostBridge* bridge, uint32_t index) {
    hostBridge = bridge;
    hostIndex = index;
  }
  double getNormalized() const { return normalized.load(std::memory_order_relaxed); }

  // What every entry of a host value does first, once: false for a value that is not
  // a finite number (the entry ignores it); otherwise true, with the value clamped to
  // [0, 1] in v.
  static bool takeHostValue(double x, double& v);
  // From the host, on any thread but the audio thread: takeHostValue, then
  // writeNormalized; a value it refuses is logged.
  void setNormalized(double x);
  // Writes a value that takeHostValue took. A value the audio thread took before and
  // the flush has not yet written is written first.
  void writeNormalized(double x);
  // From the host's automation, on the audio thread: takeHostValue, then
  // writeNormalizedFromAudio; the collector's next flush logs how many it refused.
  void setNormalizedFromAudio(double x);
  // Writes a value that takeHostValue took, on the audio thread: no lock, no system heap.
  void writeNormalizedFromAudio(double x);
  double getDefaultNormalized();
  CString getLabel();
  CString getValueTextOf(double x);
  // The normalised value of a text in the converter's form; a text the converter cannot
  // read gives the default, with *ok false.
  double parseValueText(const CString& text, bool* ok = nullptr);

 private:
  // The first converter when the parameter has an information (inside a section).
  const CAudioParamConverter* converter() const;
  // The element's current and default values (inside a section).
  double currentValue() const;
  double defaultValue() const;
  // Stores x (a value that takeHostValue took) and writes its value to the element.
  void applyHostValue(double x, const CParamUpdateContext& context);
};

class CAudioExtParamList : public CObject {
 public:
  CArray<CAudioExtParam*> params;  // children in the order they were added

  [[nodiscard]] CError* onChildAdded(CObject* child) override;
  void removeChild(CObject* child) override;
  int32_t getCount() const { return params.count; }
  CAudioExtParam* getParam(int32_t index) const { return index >= 0 && index < params.count ? params[index] : nullptr; }
};

}  // namespace bvk
