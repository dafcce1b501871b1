#include "Audio/Params/CAudioExtParam.h"

#include <cmath>

#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamChange.h"
#include "Audio/Params/CAudioParamConverter.h"
#include "Audio/Params/CAudioParamInfo.h"
#include "Core/System/CError.h"
#include "Core/System/CLog.h"

namespace bvk {

namespace {

double clampUnit(double x) {
  if (!(x >= 0.0)) return 0.0;  // NaN too
  return x > 1.0 ? 1.0 : x;
}

}  // namespace

bool CAudioExtParam::takeHostValue(double x, double& v) {
  if (!std::isfinite(x)) return false;
  v = clampUnit(x);
  return true;
}

// ---- the audio thread's writer ---------------------------------------------------------

// The input is a value the host's automation gave and takeHostValue took.
bool CAudioExtParam::CHostWriter::audioValueOf(double input, double& value) const {
  const CAudioParamConverter* c = owner->converter();
  if (!c) return false;
  value = c->normalizedToValue(*owner->param->info, 0, input);
  return true;
}

void CAudioExtParam::CHostWriter::applyDeferred(double input) {
  CParamUpdateContext context;
  context.audioApplied = 1;
  owner->applyHostValue(input, context);
}

// ---- life ------------------------------------------------------------------------------------

CAudioExtParam::~CAudioExtParam() {
  if (hostWriter.registeredWith) hostWriter.registeredWith->unregisterAudioWriter(&hostWriter);
  setNotifier(nullptr, 0);
}

CError* CAudioExtParam::init() {
  const CString fullName(getFullName());
  if (CError* err = CObject::init()) return BVK_NOTE(err, fullName);
  collector = nullptr;
  param = nullptr;
  if (CError* err = findObjectByAttr(collector, "param-collector", true)) return BVK_NOTE(err, fullName);
  name = getAttrString("ext-name");
  if (name.length() == 0 || name.length() >= 8)
    return CError::stamp(nullptr, BVK_SRC_LOC, fullName,
                         "@bvkstr_CAudioExtParam_attrExtName_LongName Externalized parameter name '%1' is too long", name);
  elementIndex = getAttrInt("element-index");
  group = getAttrInt("group");
  // A negative index would address no element of the parameter.
  if (group < 0 || elementIndex < 0)
    return CError::stamp(nullptr, BVK_SRC_LOC, fullName,
                         "@bvkstr_CAudioExtParam_init_InvalidIndex Invalid group %1 or element index %2 of externalized parameter '%3'.",
                         CString::fromInt(group), CString::fromInt(elementIndex), name);
  param = collector->getParam(getAttrString("param-name"));
  if (!param) return BVK_ERR(nullptr, "@bvkstr_CAudioExtParam_init_NoMemory No memory for parameter '%1'.", fullName);
  setNotifier(collector, CAudioParamCollector::listenKeyOf(param));
  hostWriter.param = param;
  hostWriter.group = static_cast<uint32_t>(group);
  hostWriter.element = elementIndex;
  collector->registerAudioWriter(&hostWriter);
  CParamLock lock(param, nullptr);
  if (const CAudioParamConverter* c = converter()) {
    const double v = c->valueToNormalized(*param->info, 0, currentValue());
    normalized.store(v, std::memory_order_relaxed);
    reportedNormalized.store(v, std::memory_order_relaxed);
    if (hostBridge) collector->addPendingNotification(hostBridge, hostIndex, v, &reportedNormalized);
  }
  return nullptr;
}

CError* CAudioExtParam::release() {
  setNotifier(nullptr, 0);
  if (hostWriter.registeredWith) hostWriter.registeredWith->unregisterAudioWriter(&hostWriter);
  return CObject::release();
}

// ---- values ------------------------------------------------------------------------------------

const CAudioParamConverter* CAudioExtParam::converter() const {
  return param && param->info ? param->info->getConverter(0) : nullptr;
}

double CAudioExtParam::currentValue() const {
  const CAudioParamStorage& values = param->values;
  if (!values.formatValid) return 0.0;
  return values.readValue(group, elementIndex, 0);
}

double CAudioExtParam::defaultValue() const {
  const CAudioParamStorage& values = param->values;
  const int32_t es = values.elementSize > 0 ? values.elementSize : 1;
  if (values.baseRow.count == 0) return 0.0;
  return elementIndex < values.baseRow.count / es ? values.baseRow[elementIndex * es] : values.baseRow[0];
}

void CAudioExtParam::onParamUpdate(const CUpdateInfo* info) {
  const auto* update = info ? static_cast<const CAudioParamUpdate*>(info->payload) : nullptr;
  if (!update || !update->change) return;
  const CAudioParamChange& change = *update->change;
  if (change.group != CAudioParamChange::allGroups) {
    if (update->sender == static_cast<void*>(this) || change.group != static_cast<uint32_t>(group)) return;
    if (elementIndex < change.firstElement) return;
    // A truncating change also ends the elements after its own (a whole value loaded
    // with fewer groups or elements): the host then sees the value that is read now.
    if (static_cast<int64_t>(elementIndex) >= static_cast<int64_t>(change.firstElement) + change.count &&
        !change.truncate)
      return;
  }
  const CAudioParamConverter* c = converter();
  if (!c) return;
  // The value is taken once: the audio thread may write the shared slot meanwhile, and
  // what is reported is this write's value.
  const double v = c->valueToNormalized(*param->info, 0, currentValue());
  normalized.store(v, std::memory_order_relaxed);
  reportedNormalized.store(v, std::memory_order_relaxed);
  if (hostBridge) collector->addPendingNotification(hostBridge, hostIndex, v, &reportedNormalized);
}

void CAudioExtParam::applyHostValue(double x, const CParamUpdateContext& context) {
  if (!param) return;
  CParamLock lock(param, nullptr);
  normalized.store(x, std::memory_order_relaxed);
  if (!context.audioApplied) reportedNormalized.store(x, std::memory_order_relaxed);
  const CAudioParamConverter* c = converter();
  if (!c) return;
  param->writeElement(static_cast<uint32_t>(group), elementIndex, c->normalizedToValue(*param->info, 0, x),
                      static_cast<void*>(this), &lock, context);
}

void CAudioExtParam::setNormalized(double x) {
  double v = 0.0;
  if (!takeHostValue(x, v)) {
    logTextNoted("Host parameter value that is not a number ignored", name);
    return;
  }
  writeNormalized(v);
}

void CAudioExtParam::writeNormalized(double x) {
  if (!collector) {
    applyHostValue(x, CParamUpdateContext());
    return;
  }
  // A value the audio thread took from the host and the main loop has not yet written
  // goes first, so that it cannot overtake this newer one later.
  std::lock_guard<std::recursive_mutex> guard(collector->writerMutex);
  if (hostWriter.pending.exchange(0, std::memory_order_acquire))
    hostWriter.applyDeferred(hostWriter.pendingValue.load(std::memory_order_relaxed));
  applyHostValue(x, CParamUpdateContext());
}

void CAudioExtParam::setNormalizedFromAudio(double x) {
  double v = 0.0;
  if (!takeHostValue(x, v)) {
    if (collector) collector->noteIgnoredAudioValue();
    return;
  }
  writeNormalizedFromAudio(v);
}

void CAudioExtParam::writeNormalizedFromAudio(double x) {
  // The value the element holds already (a host sending back what the plug-in reported
  // to it, as after a state was restored, or the same point again) is no change: nothing
  // is written, so that the stages that restart on a change of their settings do not.
  if (x == normalized.load(std::memory_order_relaxed)) return;
  normalized.store(x, std::memory_order_relaxed);
  if (collector && param) collector->writeFromAudio(&hostWriter, x);
}

double CAudioExtParam::getDefaultNormalized() {
  if (!param) return 0.5;
  CParamLock lock(param, nullptr);
  const CAudioParamConverter* c = converter();
  return c ? c->valueToNormalized(*param->info, 0, defaultValue()) : 0.5;
}

CString CAudioExtParam::getLabel() {
  if (!param) return CString();
  CParamLock lock(param, nullptr);
  const CAudioParamConverter* c = converter();
  return c ? CString(c->label) : CString();
}

CString CAudioExtParam::getValueTextOf(double x) {
  if (!param) return CString();
  CParamLock lock(param, nullptr);
  const CAudioParamConverter* c = converter();
  if (!c) return CString();
  const CAudioParamInfo& info = *param->info;
  return c->valueToText(info, 0, &param->values.data, CAudioParamConverter::formatShort,
                        c->normalizedToValue(info, 0, clampUnit(x)));
}

double CAudioExtParam::parseValueText(const CString& text, bool* ok) {
  if (ok) *ok = false;
  if (!param) return 0.5;
  CParamLock lock(param, nullptr);
  const CAudioParamConverter* c = converter();
  if (!c) return 0.5;
  bool read = false;
  double v = c->textToValue(*param->info, 0, text, &read);
  if (ok) *ok = read;
  if (!read) v = defaultValue();
  return c->valueToNormalized(*param->info, 0, v);
}

// ---- the list --------------------------------------------------------------------------------

CError* CAudioExtParamList::onChildAdded(CObject* child) {
  if (auto* p = dynamic_cast<CAudioExtParam*>(child)) params.append(p);
  return nullptr;
}

void CAudioExtParamList::removeChild(CObject* child) {
  const int32_t i = params.indexOf(dynamic_cast<CAudioExtParam*>(child));
  if (i >= 0) params.removeAt(i);
  CObject::removeChild(child);
}

}  // namespace bvk
