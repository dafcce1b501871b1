#include "Audio/Graph/CAudioProcessMB.h"

#include "Audio/Graph/CAudioParamReads.h"
#include "Audio/Graph/CAudioProcessDefBase.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Core/System/CError.h"
#include "Core/Text/CStringHelpers.h"
#include "Platform/CMemPool.h"

namespace bvk {

namespace {

// A node array entry, or null beyond the array.
inline CAudioProcessBase* nodeAt(const CArray<CAudioProcessBase*>& nodes, uint32_t port) {
  return port < static_cast<uint32_t>(nodes.count) ? nodes[static_cast<int32_t>(port)] : nullptr;
}

// The entry of a port number, the array grown (with nulls) to hold it.
inline CAudioProcessBase*& nodeSlot(CArray<CAudioProcessBase*>& nodes, uint32_t port) {
  if (static_cast<int32_t>(port) >= nodes.count) nodes.resize(static_cast<int32_t>(port) + 1);
  return nodes[static_cast<int32_t>(port)];
}

void deleteNodes(CArray<CAudioProcessBase*>& nodes, int32_t from) {
  for (int32_t i = nodes.count; i-- > from;) delete nodes[i];
  if (nodes.count > from) nodes.resize(from);
}

void link(CAudioProcessBase* from, CAudioProcessBase* to, uint32_t port) {
  if (from && to) from->addOutputLink(to, port, 0);
}

void unlink(CAudioProcessBase* from, CAudioProcessBase* to, uint32_t port) {
  if (from && to) from->removeOutputLink(to, port, 0);
}

}  // namespace

// ---- life -------------------------------------------------------------------------------------

CAudioProcessMB::CAudioProcessMB() { deliversOwnOutput = 0; }

CAudioProcessMB::~CAudioProcessMB() {
  passThroughPorts.clear();
  for (int32_t i = bands.count; i-- > 0;) destroyBand(bands[i]);
  bands.clear();
  portTable.clear();
  runList.clear();
  children.clear();
}

void CAudioProcessMB::destroyBand(CBand* band) {
  delete band->process;
  band->process = nullptr;
  deleteNodes(band->hpNodes, 0);
  deleteNodes(band->lpNodes, 0);
  deleteNodes(band->preNodes, 0);
  memDelete(band);
}

CError* CAudioProcessMB::init(CAudioProcessDefBase* def) {
  if (!def) return nullptr;
  if (def->multibandFreqParam.isEmpty())
    return BVK_ERR_NOTE(nullptr, getName(),
                        "@bvkstr_CAudioProcessMB_init_NoMBFreqParamDefined No 'multiband-freq-param' attribute defined.");
  if (def->multibandCountParam.isEmpty())
    return BVK_ERR_NOTE(nullptr, getName(),
                        "@bvkstr_CAudioProcessMB_init_NoMBCountParamDefined No 'multiband-count-param' attribute defined.");
  CString path;
  resolveRelativeName(path, nullptr, def->multibandFreqParam, getName());
  bindParamByName(path, &freqValues, &freqMask, false, true);
  resolveRelativeName(path, nullptr, def->multibandCountParam, getName());
  bindParamByName(path, &countValues, &countMask, false, false);
  runList.clear();
  auto optionalDef = [def](const char* attr) -> CAudioProcessDefBase* {
    const CString& text = def->getAttrString(attr);
    return text.isEmpty() ? nullptr : dynamic_cast<CAudioProcessDefBase*>(def->findObject(text));
  };
  preDef = optionalDef("multiband-pre");
  CAudioProcessDefBase* lp = nullptr;
  if (CError* err = def->findObjectByAttr(lp, "multiband-lp", true)) return BVK_NOTE(err, getName());
  lpDef = lp;
  hpDef = optionalDef("multiband-hp");
  lpPath = CString::concat(getName(), ".lp");
  hpPath = CString::concat(getName(), ".hp");
  prePath = CString::concat(getName(), ".pre");
  modPath = CString::concat(getName(), ".mod");
  CStringArray parts;
  def->getAttrString("multiband-pt-ports").split(',', parts, true, true);
  passThroughPorts.clear();
  for (int32_t i = 0; i < parts.count; ++i) {
    bool ok = false;
    const int32_t port = CString::toInt(*parts[i], 0, &ok);
    if (ok && port >= 0) passThroughPorts.append(port);
  }
  return nullptr;
}

void CAudioProcessMB::reset() {
  CAudioProcessBase::reset();
  for (int32_t i = 0; i < runList.count; ++i) runList[i]->reset();
}

void CAudioProcessMB::forEachNode(CNodeVisit visit, void* data) {
  CAudioProcessBase::forEachNode(visit, data);
  for (int32_t i = 0; i < runList.count; ++i) runList[i]->forEachNode(visit, data);
}

void CAudioProcessMB::unlinkOutputs() {
  for (int32_t i = 0; i < runList.count; ++i) runList[i]->unlinkOutputs();
  CAudioProcessBase::unlinkOutputs();
}

// ---- band count ---------------------------------------------------------------------------------

int32_t CAudioProcessMB::computeBandCount() const {
  const int32_t wanted = roundToInt32(readGroupFirst(countValues, groupIndex, 1.0));
  const CAudioParamStorage* f = freqValues;
  const double* values = nullptr;
  int32_t n = 0;
  int32_t stride = 1;
  if (f && f->formatValid && f->elementSize >= 1) {
    stride = f->elementSize;
    const int32_t g = f->singleGroup ? 0 : groupIndex;
    if (g >= 0 && g < f->getGroupCount() && f->getElementCount(g) > 0) {
      values = f->getGroupValues(g);
      n = f->getElementCount(g);
    } else {
      values = f->baseRow.data;
      n = f->getBaseRowElementCount();
    }
  }
  const double nyquist = inputRate * 0.5;
  double previous = 0.0;
  int32_t taken = 0;
  for (int32_t i = 0; i < n && static_cast<int64_t>(i) + 1 < wanted; ++i) {
    const double freq = values[static_cast<int64_t>(i) * stride];
    if (!(freq < nyquist) || !(freq >= previous)) break;
    previous = freq;
    ++taken;
  }
  return 1 + taken;
}

bool CAudioProcessMB::isPassThrough(uint32_t port) const {
  for (int32_t p : passThroughPorts)
    if (static_cast<uint32_t>(p) == port) return true;
  return false;
}

// ---- wiring -------------------------------------------------------------------------------------

CAudioProcessBase* CAudioProcessMB::makeFilter(CAudioProcessDefBase* def, const CString& path, uint32_t band) {
  CAudioProcessBase* node = nullptr;
  CError* err = def->instantiate(&node, &path, context, groupIndex, static_cast<int32_t>(band), blockPool, true, true);
  if (err) {
    // The node stays in use as it was made.
    CError::logAndDestroy(err);
  }
  return node;
}

CAudioProcessBase* CAudioProcessMB::previousHp(const CBand* band, uint32_t port) const {
  if (band->index == 0 || band->index > static_cast<uint32_t>(bands.count)) return nullptr;
  return nodeAt(bands[static_cast<int32_t>(band->index) - 1]->hpNodes, port);
}

void CAudioProcessMB::wirePort(CBand* band, uint32_t port, bool last) {
  CAudioProcessBase* d = band->process;
  if (!d) return;
  const uint32_t b = band->index;
  if (isPassThrough(port) || (last && b == 0)) {
    addPortForward(port, d, port);
    return;
  }
  if (last && hpDef && b > 0) {
    link(previousHp(band, port), d, port);
    return;
  }
  CAudioProcessBase* lp = makeFilter(lpDef, lpPath, b);
  nodeSlot(band->lpNodes, port) = lp;
  if (!lp) return;
  if (!hpDef) {
    addPortForward(port, lp, 0);
    link(lp, d, port);
    return;
  }
  CAudioProcessBase* hp = makeFilter(hpDef, hpPath, b);
  nodeSlot(band->hpNodes, port) = hp;
  if (b > 0) {
    CAudioProcessBase* prev = previousHp(band, port);
    link(prev, lp, 0);
    link(prev, hp, 0);
  } else {
    addPortForward(port, lp, 0);
    if (hp) addPortForward(port, hp, 0);
  }
  if (preDef) {
    CAudioProcessBase* pre = makeFilter(preDef, prePath, b);
    nodeSlot(band->preNodes, port) = pre;
    if (pre) {
      link(lp, pre, 0);
      link(pre, d, port);
      return;
    }
  }
  link(lp, d, port);
}

void CAudioProcessMB::unwirePort(CBand* band, uint32_t port) {
  // Whatever wiring the band has for the port is undone; links and forwards that do
  // not exist are ignored.
  CAudioProcessBase* d = band->process;
  CAudioProcessBase* prev = previousHp(band, port);
  if (d) {
    removePortForward(port, d, port);
    unlink(prev, d, port);
  }
  CAudioProcessBase* filters[3] = {nodeAt(band->preNodes, port), nodeAt(band->lpNodes, port),
                                   nodeAt(band->hpNodes, port)};
  for (int32_t i = 1; i < 3; ++i) {
    if (!filters[i]) continue;
    removePortForward(port, filters[i], 0);
    unlink(prev, filters[i], 0);
  }
  for (CAudioProcessBase* node : filters)
    if (node) node->unlinkOutputs();
  for (CAudioProcessBase* node : filters) delete node;
  if (filters[0]) nodeSlot(band->preNodes, port) = nullptr;
  if (filters[1]) nodeSlot(band->lpNodes, port) = nullptr;
  if (filters[2]) nodeSlot(band->hpNodes, port) = nullptr;
}

void CAudioProcessMB::syncBandPorts(CBand* band, const CArray<uint8_t, 64>& table, bool last) {
  CArray<uint8_t>& flags = band->portFlags;
  const int32_t n = flags.count > table.count ? flags.count : table.count;
  for (int32_t p = 0; p < n; ++p) {
    const uint32_t port = static_cast<uint32_t>(p);
    if (p >= table.count) {
      if (flags[p]) {
        flags[p] = 0;
        unwirePort(band, port);
      }
    } else if (p >= flags.count) {
      flags.append(table[p]);
      if (table[p]) wirePort(band, port, last);
    } else if (flags[p] != table[p]) {
      flags[p] = table[p];
      if (table[p])
        wirePort(band, port, last);
      else
        unwirePort(band, port);
    }
  }
  int32_t used = flags.count;
  while (used > 0 && !flags[used - 1]) --used;
  flags.resize(used);
  deleteNodes(band->preNodes, used);
  deleteNodes(band->lpNodes, used);
  deleteNodes(band->hpNodes, used);
}

// ---- bands --------------------------------------------------------------------------------------

void CAudioProcessMB::addBand(bool last) {
  auto* band = memNew<CBand>();
  band->index = static_cast<uint32_t>(bands.count);
  bands.append(band);
  CError* err = definition ? definition->instantiate(&band->process, &modPath, context, groupIndex,
                                                     static_cast<int32_t>(band->index), blockPool, true, true)
                           : nullptr;
  if (err) {
    CError::logAndDestroy(err);
  }
  syncBandPorts(band, portTable, last);
  if (band->process) addChild(band->process);
}

void CAudioProcessMB::takeDownBand(int32_t index, bool last) {
  CBand* band = bands[index];
  CArray<uint8_t, 64> none;
  syncBandPorts(band, none, last);
  if (band->process) {
    removeChild(band->process);
    band->process->unlinkOutputs();
  }
  destroyBand(band);
  bands[index] = nullptr;
}

void CAudioProcessMB::setBandCount(int32_t count) {
  const int32_t k = bands.count;
  if (k == count) return;
  if (k < count) {
    // The last band is wired differently as a middle band.
    if (k == 1 || (hpDef && k >= 1)) {
      takeDownBand(k - 1, true);
      bands.resize(k - 1);
    }
    while (bands.count < count) addBand(bands.count == count - 1);
    return;
  }
  const int32_t keep = count < 2 || hpDef ? count - 1 : count;
  for (int32_t b = k - 1; b >= keep; --b) takeDownBand(b, b == k - 1);
  bands.resize(keep);
  if (count == 1 || hpDef) addBand(true);
}

void CAudioProcessMB::rebuildPortTable() {
  portTable.clear();
  bool dropped = false;
  for (CAudioProcessPort* port : ports) {
    // An input port: port 0, or one that a producer feeds.
    if (port->number != 0 && port->taps.count == 0) continue;
    if (port->number > maxPortNumber) {
      dropped = true;
      continue;
    }
    const int32_t p = static_cast<int32_t>(port->number);
    if (p >= portTable.count) portTable.resize(p + 1);
    portTable[p] = 1;
  }
  if (dropped)
    logRefusal(BVK_ERR_NOTE(nullptr, getName(),
                            "@bvkstr_CAudioProcessMB_rebuildPortTable_PortRefused Input ports numbered above %1 are not split into bands.",
                            CString::fromInt64(maxPortNumber)));
}

void CAudioProcessMB::rebuildRunList() {
  runList.clear();
  for (CBand* band : bands) {
    for (CAudioProcessBase* n : band->lpNodes)
      if (n) runList.append(n);
    for (CAudioProcessBase* n : band->preNodes)
      if (n) runList.append(n);
    for (CAudioProcessBase* n : band->hpNodes)
      if (n) runList.append(n);
    if (band->process) runList.append(band->process);
  }
}

void CAudioProcessMB::rebuild() {
  rebuildNeeded = 0;
  const int32_t count = computeBandCount();
  rebuildPortTable();
  // First band first: a port that appears is wired into band b from the hp node that
  // band b - 1 has just made for it. (A port that goes is unwired safely in any order:
  // a deleted hp node has unlinked itself from the next band first.)
  for (int32_t b = 0; b < bands.count; ++b) syncBandPorts(bands[b], portTable, b == bands.count - 1);
  setBandCount(count);
  rebuildRunList();
}

// ---- update and processing ------------------------------------------------------------------

void CAudioProcessMB::updateParams() {
  if (!lpDef) return;
  if (inputsChanged || freqMask || countMask) rebuildNeeded = 1;
  retryStep = 0;
  if (!rebuildNeeded) return;
  runGraphEdit([this] { rebuild(); }, &retryStep);
}

void CAudioProcessMB::process() {
  gatherInputs();
  releaseBlocks();
  for (int32_t i = 0; i < runList.count; ++i) runList[i]->process();
}

}  // namespace bvk
