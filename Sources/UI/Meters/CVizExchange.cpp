// The visualisation exchange.
#include "UI/Meters/CVizExchange.h"

#include <algorithm>
#include <cmath>

#include "Audio/Meters/CAudioVizData.h"
#include "Core/Streams/CStream.h"
#include "Platform/CPlatformWindow.h"
#include "UI/Meters/CVizListener.h"

namespace bvk {

namespace {
inline CVizListener* exchangeReceiverOf(uint64_t key) { return reinterpret_cast<CVizListener*>(static_cast<uintptr_t>(key)); }
inline uint64_t exchangeKeyOf(CVizListener* listener) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(listener)); }
}  // namespace

uint64_t CVizExchange::clockNs() { return CPlatformWindowSystem::current().clockNs(); }

CVizExchange::CVizExchange() { lastTickTime = clockNs(); }

CVizExchange::~CVizExchange() {
  dropPending();
  sources.destroy();
  exportSlotNames.destroy();
}

void CVizExchange::deleteRecord(CAudioVizData* record) { delete record; }

void CVizExchange::dropPending() {
  for (auto* n = pending.first(); n; n = pending.next(n)) {
    CPendingList* list = n->value;
    for (int32_t i = 0; list && i < list->count; ++i) {
      deleteRecord((*list)[i]->record);
      delete (*list)[i];
    }
    delete list;
  }
  pending.destroy();
}

CError* CVizExchange::init() {
  if (CError* err = CObject::init()) return BVK_NOTE(err, getFullName());
  fps = std::max(1.0, getAttrDouble("fps"));
  measuredRate = fps;
  smoothedPeriod = smoothedPeriod2 = 1.0 / fps;
  client.init(this, emptyString, emptyString, nullptr, CString("interface-client"));
  client.required = true;
  active = true;
  if (CAudioInterfaceClient* c = client.resolve()) {
    c->setVizProcessor(this);
    c->requestExportSlotNames();
  }
  return nullptr;
}

CError* CVizExchange::release() {
  if (CAudioInterfaceClient* c = client.resolve()) {
    if (c->vizProcessor == this) c->setVizProcessor(nullptr);
    for (auto* s = sources.first(); s; s = sources.next(s))
      for (auto* r = s->value.first(); r; r = s->value.next(r))
        if (r->value.listenerId) c->unlistenViz(r->value.listenerId);
  }
  return CObject::release();
}

CError* CVizExchange::onSuspendViz() {
  if (suspended) return nullptr;
  suspended = true;
  CAudioInterfaceClient* c = client.resolve();
  for (auto* s = sources.first(); s; s = sources.next(s)) {
    for (auto* r = s->value.first(); r; r = s->value.next(r)) {
      if (c && r->value.listenerId) c->unlistenViz(r->value.listenerId);
      r->value.listenerId = 0;
    }
  }
  dropPending();
  return nullptr;
}

CError* CVizExchange::onResumeViz() {
  if (!suspended) return nullptr;
  suspended = false;
  CAudioInterfaceClient* c = client.resolve();
  if (!c) return nullptr;
  for (auto* s = sources.first(); s; s = sources.next(s)) {
    for (auto* r = s->value.first(); r; r = s->value.next(r)) {
      CListenerInfo& info = r->value;
      info.listenerId = c->listenViz(static_cast<uint32_t>(info.exportSlot), s->key);
      info.inactiveCount = 0;
      info.timedOut = true;
    }
  }
  return nullptr;
}

// ---- receivers --------------------------------------------------------------------------------

void CVizExchange::addListener(CVizListener* listener, const CString& sourceName, int32_t exportSlot,
                               uint32_t groupFilter, uint32_t channelFilter) {
  if (!listener) return;
  auto* source = sources.findOrInsert(sourceName);
  if (!source) return;
  bool inserted = false;
  auto* entry = source->value.findOrInsert(exchangeKeyOf(listener), &inserted);
  if (!entry || !inserted) return;
  CListenerInfo& info = entry->value;
  CAudioInterfaceClient* c = client.resolve();
  info.listenerId = c && !suspended ? c->listenViz(static_cast<uint32_t>(exportSlot), sourceName) : 0;
  info.exportSlot = exportSlot;
  info.groupFilter = groupFilter;
  info.channelFilter = channelFilter;
  info.inactiveCount = 0;
  info.timedOut = true;
}

void CVizExchange::removeListener(CVizListener* listener, const CString& sourceName) {
  auto* source = sources.find(sourceName);
  if (!source) return;
  auto* entry = source->value.find(exchangeKeyOf(listener));
  if (!entry) return;
  if (CAudioInterfaceClient* c = client.resolve())
    if (entry->value.listenerId) c->unlistenViz(entry->value.listenerId);
  source->value.remove(entry);
  if (source->value.empty()) sources.remove(source);
}

// ---- delivery ---------------------------------------------------------------------------------

void CVizExchange::deliver(const CString& sourceName, const CAudioVizData* record) {
  auto* source = sources.find(sourceName);
  if (!source || !record) return;
  const int32_t slot = static_cast<int32_t>(record->exportSlot);
  // A receiver may unsubscribe while it is told; walk by key.
  for (auto* r = source->value.first(); r;) {
    const uint64_t key = r->key;
    CListenerInfo& info = r->value;
    const bool pass = slot == info.exportSlot &&
                      (info.groupFilter == anyFilter || info.groupFilter == record->groupIndex || slot >= 0) &&
                      (info.channelFilter == anyFilter || info.channelFilter == record->channelKind ||
                       record->channelKind == anyFilter);
    if (pass) {
      info.inactiveCount = 0;
      info.timedOut = false;
      CError::logAndDestroy(exchangeReceiverOf(key)->onVizData(sourceName, record));
      source = sources.find(sourceName);
      if (!source) return;
      r = source->value.find(key);
      if (!r) {
        r = source->value.lowerBound(key);
        continue;
      }
    }
    r = source->value.next(r);
  }
}

CError* CVizExchange::readVizData(CInputStream& stream) {
  if (CError* err = receiveVizData(stream)) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CVizExchange::receiveVizData(CInputStream& stream) {
  double now = 0.0;
  if (CError* err = stream.readDouble(now)) return BVK_NOTE(err, getFullName());
  while (auto* first = pending.first()) {
    if (first->key > now) break;
    CPendingList* list = first->value;
    pending.remove(first);
    for (int32_t i = 0; list && i < list->count; ++i) {
      CPendingRecord* p = (*list)[i];
      deliver(p->sourceName, p->record);
      deleteRecord(p->record);
      delete p;
    }
    delete list;
  }
  for (;;) {
    uint32_t count = 0;
    if (CError* err = stream.readUInt32(count)) return BVK_NOTE(err, getFullName());
    if (count == 0) return nullptr;
    CString source;
    if (CError* err = stream.readString(source)) return BVK_NOTE(err, getFullName());
    for (uint32_t k = 0; k < count; ++k) {
      CAudioVizData* record = nullptr;
      if (CError* err = CAudioVizData::readRecord(stream, record)) return BVK_NOTE(err, getFullName());
      if (!record) continue;
      if (record->time <= now) {
        deliver(source, record);
        deleteRecord(record);
        continue;
      }
      auto* slot = pending.findOrInsert(record->time);
      if (slot && !slot->value) slot->value = new CPendingList();
      CPendingRecord* p = slot && slot->value ? new CPendingRecord() : nullptr;
      if (!p || !slot->value->append(p)) {
        delete p;
        deleteRecord(record);
        continue;
      }
      p->sourceName = source;
      p->record = record;
    }
  }
}

void CVizExchange::clearViz() {
  dropPending();
  for (auto* s = sources.first(); s;) {
    const CString name = s->key;
    for (auto* r = s->value.first(); r;) {
      const uint64_t key = r->key;
      r->value.timedOut = true;
      CError::logAndDestroy(exchangeReceiverOf(key)->onVizTimeout());
      s = sources.find(name);
      if (!s) break;
      r = s->value.lowerBound(key);
      if (r && r->key == key) r = s->value.next(r);
    }
    s = s ? sources.next(s) : sources.lowerBound(name);
  }
}

CError* CVizExchange::readExportSlotNames(CInputStream& stream) {
  if (CError* err = receiveExportSlotNames(stream)) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CVizExchange::receiveExportSlotNames(CInputStream& stream) {
  uint32_t count = 0;
  if (CError* err = stream.readUInt32(count)) return BVK_NOTE(err, getFullName());
  exportSlotNames.destroy();
  for (uint32_t k = 0; k < count; ++k) {
    uint32_t slot = 0;
    if (CError* err = stream.readUInt32(slot)) return BVK_NOTE(err, getFullName());
    auto* entry = exportSlotNames.findOrInsert(slot);
    CString name;
    if (CError* err = stream.readString(name)) return BVK_NOTE(err, getFullName());
    if (entry) entry->value = name;
  }
  if (CError* err = sendEventNoParams(CString("export-slot-names-changed"), 0)) return BVK_NOTE(err, getFullName());
  return nullptr;
}

// ---- timer ------------------------------------------------------------------------------------

CError* CVizExchange::attrFps(CAttrValue& value) {
  fps = std::max(1.0, value.toDouble());
  double timeout = getAttrDouble("inactive-timeout");
  if (timeout < 0.01) timeout = 0.5;
  inactiveTickLimit = static_cast<int32_t>(std::ceil(timeout * fps));
  if (timer) {
    if (CError* err = timer->setAttrDouble(CString("fps"), fps, true)) return BVK_NOTE(err, getFullName());
    return nullptr;
  }
  CAttrMap attrs;
  attrs.findOrAdd("fps")->setDouble(fps);
  attrs.findOrAdd("order-asc")->setInt(-1000);
  CObject* made = nullptr;
  CError* err = createChild(made, CString(getAttrString("timer-tag")), CString("timer"), true, nullptr, &attrs);
  if (made) timer = made;
  if (err) return BVK_NOTE(err, getFullName());
  lastTickTime = clockNs();
  listenObject(timer->getFullName(), CString("tick"), CString("on-timer"));
  return nullptr;
}

CError* CVizExchange::onTimer() {
  if (active) {
    const uint32_t limit = static_cast<uint32_t>(std::max(inactiveTickLimit, 0));
    for (auto* s = sources.first(); s;) {
      const CString name = s->key;
      for (auto* r = s->value.first(); r;) {
        const uint64_t key = r->key;
        CListenerInfo& info = r->value;
        if (info.inactiveCount != limit) {
          ++info.inactiveCount;
        } else if (!info.timedOut) {
          info.timedOut = true;
          CError::logAndDestroy(exchangeReceiverOf(key)->onVizTimeout());
          s = sources.find(name);
          if (!s) break;
          r = s->value.lowerBound(key);
          if (r && r->key == key) r = s->value.next(r);
          continue;
        }
        r = s->value.next(r);
      }
      s = s ? sources.next(s) : sources.lowerBound(name);
    }
  }
  const uint64_t now = clockNs();
  const double dt = static_cast<double>(static_cast<int64_t>(now - lastTickTime)) * 1e-9;
  lastTickTime = now;
  const double r = measuredRate;
  const double th = std::tanh(r / 60.0);
  const double k = 0.35 - 0.3 * th * th;
  smoothedPeriod += (dt - smoothedPeriod) * k;
  smoothedPeriod2 += (smoothedPeriod - smoothedPeriod2) * k;
  double target = 1.0 / (smoothedPeriod2 + 1e-15);
  target = std::min(144.0, std::max(1.0, target));
  const double d = target - r;
  measuredRate = r + k * d * (0.02 + 0.98 * std::tanh(std::fabs(d) * 0.125));
  if (CAudioInterfaceClient* c = client.resolve()) c->requestVizData(requestRate());
  return nullptr;
}

double CVizExchange::requestRate() const {
  const double n = measuredRate < 0.0 ? -std::floor(0.5 - measuredRate) : std::floor(measuredRate + 0.5);
  return n < 2.0 ? 1.0 : n;
}

void CVizExchange::regAttrs(CObjectClassInfo& info) {
  CObject::regAttrs(info);
  info.regAttr("fps", attrFpsHandler);
  BVK_REG_EVENT(info, "on-timer", CVizExchange, onTimer);
  BVK_REG_EVENT(info, "window-hidden", CVizExchange, onSuspendViz);
  BVK_REG_EVENT(info, "window-shown", CVizExchange, onResumeViz);
}

}  // namespace bvk
