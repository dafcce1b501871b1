// The plug-in wrapper's channel side: the editor link's questions about channels, the
// host's edit gestures for parameters edited in the editor, the import of the host's
// channel labels and the default routing that follows the host's channel layout while
// the user has not changed it.
#include <mutex>

#include "Audio/Blocks/CAudioEnv.h"
#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamData.h"
#include "Audio/Params/CAudioParamInfo.h"
#include "Audio/Params/CAudioParamRecord.h"
#include "Audio/Plugin/CAudioWrapper.h"
#include "Audio/Presets/CAudioParamUndo.h"
#include "Platform/CSpinLock.h"

namespace bvk {

namespace {

bool isNumeric(const CAudioParam* p) { return p && p->info && p->info->dataType == 0; }
bool isString(const CAudioParam* p) { return p && p->info && p->info->dataType == 1; }

// Element k of group 0, rounded half away from zero.
int32_t readInt(const CAudioParam* p, int32_t k) {
  return static_cast<int32_t>(CAudioWrapper::roundHalfAway(p->values.readValue(0, k, 0)));
}

// One record over group 0 from element 0 with the given numbers.
void writeNumbers(CAudioParam* p, const int32_t* v, int32_t n, void* sender, CParamLock* section,
                  const CParamUpdateContext& context) {
  CAudioParamRecordValues rv(false);
  for (int32_t k = 0; k < n; ++k) rv.addValue(static_cast<double>(v[k]));
  CAudioParamChange record = makeParamRecord(0, 0, n, false, sender, *p->info, &rv);
  p->applyChange(record, section, context);
}

// One record over group 0 from element 0 with the given texts (new string items).
void writeTexts(CAudioParam* p, const CStringArray& a, const CStringArray* b, void* sender, CParamLock* section,
                const CParamUpdateContext& context) {
  CAudioParamData temp;
  CArray<double> ids;
  for (int32_t i = 0; i < a.count; ++i) ids.append(static_cast<double>(temp.addString(*a[i])));
  if (b)
    for (int32_t i = 0; i < b->count; ++i) ids.append(static_cast<double>(temp.addString(*(*b)[i])));
  CAudioParamChange record = makeParamRecord(0, 0, ids.count, false, sender, *p->info, nullptr);
  record.values = ids.count > 0 ? ids.data : nullptr;
  record.data = &temp;
  p->applyChange(record, section, context);
}

bool sameText(const CString& a, const CString& b) { return a.length() == b.length() && a == b; }

// Group name 0 and 1..7 of the shape the rewrite leaves (or the description's defaults).
bool isDefaultGroupName(const CString& name, int32_t g) {
  if (g == 1) {
    static const char* const first[] = {"1", "G1", "G-1", "MONO", "STEREO", "ALL CH", "MULTI"};
    for (const char* t : first)
      if (name == t) return true;
    return false;
  }
  const CString number = CString::fromInt(g);
  CString withG("G");
  withG.append(number);
  CString withDash("G-");
  withDash.append(number);
  return name == number || name == withG || name == withDash;
}

}  // namespace

// ---- the editor link's questions -----------------------------------------------------------

uint32_t CAudioWrapper::getInternalChannelCount() { return static_cast<uint32_t>(internalChannelCount); }
uint32_t CAudioWrapper::getGroupCount() { return static_cast<uint32_t>(groupCount); }

uint32_t CAudioWrapper::getInputChannelCount() {
  if (!env) return inputChannelCount;
  CSpinLockGuard guard(env->spinLock);
  return inputChannelCount;
}

uint32_t CAudioWrapper::getOutputChannelCount() {
  if (!env) return outputChannelCount;
  CSpinLockGuard guard(env->spinLock);
  return outputChannelCount;
}

uint32_t CAudioWrapper::getSidechainChannelCount() {
  if (!env) return sidechainChannelCount;
  CSpinLockGuard guard(env->spinLock);
  return sidechainChannelCount;
}

double CAudioWrapper::getSampleRate() { return env ? env->getSampleRate() : 44100.0; }

void CAudioWrapper::beginParamEdit(CAudioParam* param, int32_t group, int32_t element) {
  if (!started.load()) return;
  CPoolIntMap<uint32_t>* keys = hostIndexMap.get(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(param)));
  if (!keys) return;
  if (const uint32_t* index = keys->get(element * 256 + group)) beginHostEdit(*index);
}

void CAudioWrapper::endParamEdit(CAudioParam* param, int32_t group, int32_t element) {
  if (!started.load()) return;
  CPoolIntMap<uint32_t>* keys = hostIndexMap.get(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(param)));
  if (!keys) return;
  if (const uint32_t* index = keys->get(element * 256 + group)) endHostEdit(*index);
}

// ---- channel labels -----------------------------------------------------------------------------

// The host's names are copied under the channel mutex and written without it, so that
// this path holds the channel mutex and a write section never both (refreshRouting and
// the host's new names hold the channel mutex while updateRoutingNames opens its
// sections). The step joins the undo history once the section is closed: the history
// applies its steps inside write sections, so it must not be waited for inside one.
void CAudioWrapper::importChannelLabels() {
  CAudioParam* names = collector ? collector->getParam(CString("plugin.modMain.io-params.in-channel-names")) : nullptr;
  if (!names) return;
  CStringArray host;
  {
    std::lock_guard<std::recursive_mutex> channels(channelMutex);
    host = hostInputNames;
    if (hostSidechainActive)
      for (int32_t i = 0; i < hostSidechainNames.count; ++i) host.addCopy(*hostSidechainNames[i]);
  }
  if (host.count == 0) return;
  CAudioParamUndoStep* step = nullptr;
  {
    CParamLock section(names, nullptr);
    if (!isString(names)) return;
    bool differs = false;
    for (int32_t i = 0; i < host.count && !differs; ++i) differs = !sameText(names->values.readString(0, i), *host[i]);
    if (!differs) return;
    CAudioParamData temp;
    CArray<double> ids;
    for (int32_t i = 0; i < host.count; ++i) ids.append(static_cast<double>(temp.addString(*host[i])));
    CAudioParamChange record = makeParamRecord(0, 0, ids.count, false, this, *names->info, nullptr);
    record.values = ids.data;
    record.data = &temp;
    step = new CAudioParamUndoStep(CString("Channel label import"));
    CParamUpdateContext context;
    context.undo = step;
    names->applyChange(record, &section, context);
  }
  if (interfaceBase)
    interfaceBase->addStep(step);
  else
    CAudioParamUndoStep::destroy(step);
}

void CAudioWrapper::setHostChannelName(const CString& name) {
  if (!trackNameParam) return;
  CParamLock section(trackNameParam, nullptr);
  if (sameText(trackNameParam->values.readString(0, 0), name)) return;
  trackNameParam->setString(0, 0, name, this, &section, CParamUpdateContext());
}

void CAudioWrapper::setHostChannelNames(const CStringArray& inputs, const CStringArray& sidechains) {
  std::lock_guard<std::recursive_mutex> channels(channelMutex);
  hostInputNames = inputs;
  hostSidechainNames = sidechains;
  hostNamesPresent = true;
  updateRoutingNames(true, CParamUpdateContext());
}

void CAudioWrapper::setHostSidechainActive(bool active) {
  std::lock_guard<std::recursive_mutex> channels(channelMutex);
  if (hostSidechainActive == active) return;
  hostSidechainActive = active;
  if (hostNamesPresent) updateRoutingNames(true, CParamUpdateContext());
}

// ---- default routing -------------------------------------------------------------------------------

void CAudioWrapper::updateRouting(CAudioParamUndoRecorder* undo, CAudioParamChangeList* batch) {
  CParamUpdateContext context;
  context.undo = undo;
  context.batch = batch;
  refreshRouting(context);
}

void CAudioWrapper::refreshRouting(const CParamUpdateContext& context) {
  std::lock_guard<std::recursive_mutex> channels(channelMutex);
  updateRoutingNames(false, context);
}

void CAudioWrapper::updateRoutingNames(bool force, const CParamUpdateContext& context) {
  if (force)
    routingNamesPending = true;
  else if (!routingNamesPending)
    return;
  if (!useRouting) return;

  // Every section stays open for the whole run; they close in reverse order.
  CParamLock sections[8];
  CAudioParam* const opened[] = {inChannelNamesParam, groupNamesParam, inRoutingParam, groupingParam, outRoutingParam,
                                 useMidSide ? msPairsParam : nullptr, useSidechain ? sidechainParam : nullptr,
                                 useSidechain ? sidechainMuteParam : nullptr};
  const bool wanted[] = {true, true, true, true, true, useMidSide, useSidechain, useSidechain};
  struct Closer {
    CParamLock* s;
    ~Closer() {
      for (int i = 7; i >= 0; --i) s[i].release();
    }
  } closer{sections};
  for (int i = 0; i < 8; ++i) {
    if (!wanted[i]) continue;
    if (!opened[i]) return;
    sections[i].open(opened[i], nullptr);
  }
  if (!isString(inChannelNamesParam) || !isString(groupNamesParam) || !isNumeric(inRoutingParam) ||
      !isNumeric(groupingParam) || !isNumeric(outRoutingParam) || (useMidSide && !isNumeric(msPairsParam)) ||
      (useSidechain && (!isNumeric(sidechainParam) || !isNumeric(sidechainMuteParam))))
    return;

  const int32_t n = internalChannelCount;

  // The default test: only a routing of the shape written below is rewritten.
  if (useMidSide)
    for (int32_t k = 0; k < n; ++k)
      if (readInt(msPairsParam, k) != 0) return;
  for (int32_t g = 1; g <= 8; ++g)
    if (!isDefaultGroupName(groupNamesParam->values.readString(0, g - 1), g)) return;
  int32_t runCount = 0, lo = -1, hi = -1;
  if (useSidechain) {
    for (int32_t k = 0; k < n; ++k)
      if (readInt(sidechainMuteParam, k) != 0) {
        if (runCount++ == 0) lo = k;
        hi = k;
      }
    if (runCount > 0) {
      if (hi - lo + 1 != runCount || !hostNamesPresent) return;
    } else {
      for (int32_t k = 0; k < n; ++k)
        if (readInt(sidechainParam, k) != k) return;
    }
  }
  int32_t expected = 1;
  int32_t leading = 0;
  for (int32_t k = 0; k < n; ++k) {
    const int32_t in = readInt(inRoutingParam, k);
    if (expected != 0 && in == expected) {
      ++expected;
      ++leading;
    } else if (in == 0) {
      expected = 0;
    } else {
      return;
    }
  }
  // A single main input may also feed the second output (monoSpread below).
  const int32_t mainLeading = leading - runCount;
  for (int32_t k = 0; k < n; ++k) {
    const int32_t in = readInt(inRoutingParam, k);
    const int32_t out = readInt(outRoutingParam, k);
    if (out != in && !(runCount > 0 && k >= lo && k <= hi && out == 0) && !(k == 1 && mainLeading == 1 && out == 1))
      return;
  }
  for (int32_t k = 0; k < n; ++k)
    if (readInt(groupingParam, k) != (k < leading ? 0 : k / 2)) return;
  if (runCount > 0) {
    if (lo != leading - runCount) return;
    for (int32_t k = lo; k <= hi; ++k)
      if (readInt(sidechainParam, k) != k) return;
    for (int32_t k = 0; k < lo; ++k) {
      const int32_t want = runCount == 1 ? lo : (k < runCount ? lo + k : k);
      if (readInt(sidechainParam, k) != want) return;
    }
  }

  const int32_t inputs = hostInputNames.count;
  const int32_t sides = hostSidechainActive ? hostSidechainNames.count : 0;
  const int32_t total = inputs + sides;
  if (inputs == 0) return;
  // A mono input before two or more outputs (a mono track's stereo output): both of the
  // first two outputs carry the one channel.
  const bool monoSpread = inputs == 1 && n >= 2 && getOutputChannelCount() >= 2;

  writeTexts(inChannelNamesParam, hostInputNames, sides > 0 ? &hostSidechainNames : nullptr, this, &sections[0],
             context);

  CStringArray groups;
  groups.add(inputs == 2 ? "STEREO" : inputs == 1 ? "MONO" : "MULTI");
  for (int32_t g = 2; g <= 8; ++g) {
    CString name("G-");
    name.append(CString::fromInt(g));
    groups.addCopy(name);
  }
  writeTexts(groupNamesParam, groups, nullptr, this, &sections[1], context);

  CArray<int32_t> v;
  v.resize(n);
  for (int32_t k = 0; k < n; ++k) v[k] = k < total ? k + 1 : 0;
  writeNumbers(inRoutingParam, v.data, n, this, &sections[2], context);

  // The side-chain run: internal channels inputs .. end - 1.
  int32_t end = inputs;
  if (useSidechain) {
    CArray<int32_t> mute;
    mute.resize(n);
    if (hostNamesPresent && sides > 0 && inputs < n) {
      end = n < total ? n : total;
      const int32_t routed = end - inputs;
      for (int32_t k = 0; k < n; ++k) {
        if (k >= inputs && k < end)
          v[k] = k;
        else if (k < inputs)
          v[k] = routed == 1 ? inputs : (k < routed ? inputs + k : k);
        else
          v[k] = 0;
        mute[k] = k >= inputs && k < end ? 1 : 0;
      }
    } else {
      for (int32_t k = 0; k < n; ++k) v[k] = k, mute[k] = 0;
    }
    writeNumbers(sidechainParam, v.data, n, this, &sections[6], context);
    writeNumbers(sidechainMuteParam, mute.data, n, this, &sections[7], context);
  }

  for (int32_t k = 0; k < n; ++k) v[k] = (k >= total || (k >= inputs && k < end)) ? 0 : k + 1;
  if (monoSpread) v[1] = 1;
  writeNumbers(outRoutingParam, v.data, n, this, &sections[4], context);
  for (int32_t k = 0; k < n; ++k) v[k] = k < total ? 0 : k / 2;
  writeNumbers(groupingParam, v.data, n, this, &sections[3], context);
}

}  // namespace bvk
