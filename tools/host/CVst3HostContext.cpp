#include "tools/host/CVst3HostContext.h"

#include <algorithm>
#include <cstring>

#include "pluginterfaces/base/ustring.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace bvk::host {

namespace {

// queryInterface of an object that is only one interface besides FUnknown.
template <class I>
tresult answerOne(I* self, const TUID iid, void** obj) {
  if (FUnknownPrivate::iidEqual(iid, FUnknown::iid) || FUnknownPrivate::iidEqual(iid, I::iid)) {
    *obj = self;
    return kResultOk;
  }
  *obj = nullptr;
  return kNoInterface;
}

}  // namespace

// ---- host application ------------------------------------------------------------------

tresult PLUGIN_API CHostApplicationVST::getName(String128 name) {
  UString(name, 128).fromAscii("Tarno Host");
  return kResultOk;
}

// ---- component handler -----------------------------------------------------------------

tresult PLUGIN_API CComponentHandlerVST::queryInterface(const TUID iid, void** obj) {
  if (FUnknownPrivate::iidEqual(iid, FUnknown::iid) || FUnknownPrivate::iidEqual(iid, IComponentHandler::iid)) {
    *obj = static_cast<IComponentHandler*>(this);
  } else if (FUnknownPrivate::iidEqual(iid, IComponentHandler2::iid)) {
    *obj = static_cast<IComponentHandler2*>(this);
  } else if (FUnknownPrivate::iidEqual(iid, IUnitHandler::iid)) {
    *obj = static_cast<IUnitHandler*>(this);
  } else {
    *obj = nullptr;
    return kNoInterface;
  }
  return kResultOk;
}

tresult PLUGIN_API CComponentHandlerVST::beginEdit(ParamID id) {
  m_lock.lock();
  record({CHostEdit::begin, id, 0.0});
  m_lock.unlock();
  return kResultOk;
}

tresult PLUGIN_API CComponentHandlerVST::performEdit(ParamID id, ParamValue value) {
  m_lock.lock();
  record({CHostEdit::perform, id, value});
  addChange(id, value);
  m_lock.unlock();
  return kResultOk;
}

tresult PLUGIN_API CComponentHandlerVST::endEdit(ParamID id) {
  m_lock.lock();
  record({CHostEdit::end, id, 0.0});
  m_lock.unlock();
  return kResultOk;
}

tresult PLUGIN_API CComponentHandlerVST::restartComponent(int32 flags) {
  m_lock.lock();
  m_restartFlags |= flags;
  m_lock.unlock();
  return kResultOk;
}

tresult PLUGIN_API CComponentHandlerVST::setDirty(TBool) { return kResultOk; }
tresult PLUGIN_API CComponentHandlerVST::requestOpenEditor(FIDString) { return kResultFalse; }
tresult PLUGIN_API CComponentHandlerVST::startGroupEdit() { return kResultOk; }
tresult PLUGIN_API CComponentHandlerVST::finishGroupEdit() { return kResultOk; }
tresult PLUGIN_API CComponentHandlerVST::notifyUnitSelection(UnitID) { return kResultOk; }
tresult PLUGIN_API CComponentHandlerVST::notifyProgramListChange(ProgramListID listId, int32 programIndex) {
  m_lock.lock();
  if (m_programListChanges.size() < maxEdits) m_programListChanges.push_back({listId, programIndex});
  m_lock.unlock();
  return kResultOk;
}

void CComponentHandlerVST::record(const CHostEdit& edit) {
  if (m_edits.size() < maxEdits) m_edits.push_back(edit);
}

void CComponentHandlerVST::addChange(uint32_t id, double value) {
  for (CParamEvent& e : m_changed) {
    if (e.id == id) {
      e.value = value;
      return;
    }
  }
  m_changed.push_back({id, 0, value});
}

std::vector<CHostEdit> CComponentHandlerVST::takeEdits() {
  std::vector<CHostEdit> edits;
  m_lock.lock();
  edits.swap(m_edits);
  m_lock.unlock();
  return edits;
}

void CComponentHandlerVST::takeChangedValues(std::vector<CParamEvent>& out) {
  m_lock.lock();
  out.insert(out.end(), m_changed.begin(), m_changed.end());
  m_changed.clear();
  m_lock.unlock();
}

void CComponentHandlerVST::setHostValue(uint32_t id, double value) {
  m_lock.lock();
  addChange(id, value);
  m_lock.unlock();
}

std::vector<CProgramListChange> CComponentHandlerVST::takeProgramListChanges() {
  std::vector<CProgramListChange> changes;
  m_lock.lock();
  changes.swap(m_programListChanges);
  m_lock.unlock();
  return changes;
}

int32 CComponentHandlerVST::takeRestartFlags() {
  m_lock.lock();
  const int32 flags = m_restartFlags;
  m_restartFlags = 0;
  m_lock.unlock();
  return flags;
}

void CComponentHandlerVST::reserve(size_t count) {
  m_lock.lock();
  m_changed.reserve(count);
  m_lock.unlock();
}

// ---- parameter queue -------------------------------------------------------------------

tresult PLUGIN_API CParamQueueVST::queryInterface(const TUID iid, void** obj) {
  return answerOne<IParamValueQueue>(this, iid, obj);
}

tresult PLUGIN_API CParamQueueVST::getPoint(int32 index, int32& sampleOffset, ParamValue& value) {
  if (index < 0 || index >= m_count) return kInvalidArgument;
  const CParamChangesVST::CPoint& p = m_owner->m_points[static_cast<size_t>(m_owner->m_start[m_slot] + index)];
  sampleOffset = p.offset;
  value = p.value;
  return kResultOk;
}

// Keeps the points in offset order; a point at an offset already present replaces it.
tresult PLUGIN_API CParamQueueVST::addPoint(int32 sampleOffset, ParamValue value, int32& index) {
  CParamChangesVST::CPoint* points = m_owner->m_points.data() + m_owner->m_start[m_slot];
  int32_t at = 0;
  while (at < m_count && points[at].offset < sampleOffset) ++at;
  if (at < m_count && points[at].offset == sampleOffset) {
    points[at].value = value;
    index = at;
    return kResultOk;
  }
  if (m_count >= m_owner->m_room[m_slot]) return kResultFalse;
  for (int32_t i = m_count; i > at; --i) points[i] = points[i - 1];
  points[at] = {sampleOffset, value};
  ++m_count;
  index = at;
  return kResultOk;
}

// ---- parameter changes -----------------------------------------------------------------

tresult PLUGIN_API CParamChangesVST::queryInterface(const TUID iid, void** obj) {
  return answerOne<IParameterChanges>(this, iid, obj);
}

void CParamChangesVST::reserve(int32_t queues, int32_t points) {
  if (queues < 1) queues = 1;
  if (points < queues) points = queues;
  m_queues.resize(static_cast<size_t>(queues));
  m_start.resize(static_cast<size_t>(queues));
  m_room.resize(static_cast<size_t>(queues));
  m_points.resize(static_cast<size_t>(points));
  const int32_t share = points / queues;
  for (int32_t q = 0; q < queues; ++q) {
    m_queues[static_cast<size_t>(q)].m_owner = this;
    m_queues[static_cast<size_t>(q)].m_slot = q;
    m_start[static_cast<size_t>(q)] = q * share;
    m_room[static_cast<size_t>(q)] = share;
  }
  m_queueCount = 0;
}

void CParamChangesVST::clear() {
  for (int32_t q = 0; q < m_queueCount; ++q) m_queues[static_cast<size_t>(q)].m_count = 0;
  m_queueCount = 0;
}

void CParamChangesVST::assign(const CParamEvent* events, int32_t count) {
  clear();
  if (count <= 0) return;
  // First pass: one queue per parameter, in the order of first appearance, counting
  // the points of each.
  for (int32_t i = 0; i < count; ++i) {
    int32_t q = 0;
    while (q < m_queueCount && m_queues[static_cast<size_t>(q)].m_id != events[i].id) ++q;
    if (q == m_queueCount) {
      if (static_cast<size_t>(q) == m_queues.size()) {
        const size_t n = m_queues.size() * 2 + 4;
        m_queues.resize(n);
        m_start.resize(n);
        m_room.resize(n);
      }
      CParamQueueVST& queue = m_queues[static_cast<size_t>(q)];
      queue.m_owner = this;
      queue.m_slot = q;
      queue.m_id = events[i].id;
      queue.m_count = 0;
      ++m_queueCount;
    }
    ++m_queues[static_cast<size_t>(q)].m_count;
  }
  // Each queue's points follow the previous queue's.
  int32_t start = 0;
  for (int32_t q = 0; q < m_queueCount; ++q) {
    m_start[static_cast<size_t>(q)] = start;
    m_room[static_cast<size_t>(q)] = m_queues[static_cast<size_t>(q)].m_count;
    start += m_queues[static_cast<size_t>(q)].m_count;
    m_queues[static_cast<size_t>(q)].m_count = 0;
  }
  if (static_cast<size_t>(start) > m_points.size()) m_points.resize(static_cast<size_t>(start));
  // Second pass: the points, in the given (offset) order within each queue.
  for (int32_t i = 0; i < count; ++i) {
    int32_t q = 0;
    while (m_queues[static_cast<size_t>(q)].m_id != events[i].id) ++q;
    CParamQueueVST& queue = m_queues[static_cast<size_t>(q)];
    m_points[static_cast<size_t>(m_start[static_cast<size_t>(q)] + queue.m_count)] = {events[i].offset,
                                                                                      events[i].value};
    ++queue.m_count;
  }
}

void CParamChangesVST::collect(std::vector<CParamEvent>& out) const {
  for (int32_t q = 0; q < m_queueCount; ++q) {
    const CParamQueueVST& queue = m_queues[static_cast<size_t>(q)];
    for (int32_t i = 0; i < queue.m_count; ++i) {
      const CPoint& p = m_points[static_cast<size_t>(m_start[static_cast<size_t>(q)] + i)];
      out.push_back({queue.m_id, p.offset, p.value});
    }
  }
}

IParamValueQueue* PLUGIN_API CParamChangesVST::getParameterData(int32 index) {
  return index >= 0 && index < m_queueCount ? &m_queues[static_cast<size_t>(index)] : nullptr;
}

// The output list: the queue of id, or a new one while there is room.
IParamValueQueue* PLUGIN_API CParamChangesVST::addParameterData(const ParamID& id, int32& index) {
  for (int32_t q = 0; q < m_queueCount; ++q) {
    if (m_queues[static_cast<size_t>(q)].m_id == id) {
      index = q;
      return &m_queues[static_cast<size_t>(q)];
    }
  }
  if (static_cast<size_t>(m_queueCount) >= m_queues.size()) return nullptr;
  CParamQueueVST& queue = m_queues[static_cast<size_t>(m_queueCount)];
  queue.m_id = id;
  queue.m_count = 0;
  index = m_queueCount++;
  return &queue;
}

// ---- event lists -----------------------------------------------------------------------

tresult PLUGIN_API CEventListVST::queryInterface(const TUID iid, void** obj) {
  return answerOne<IEventList>(this, iid, obj);
}

tresult PLUGIN_API CEventListVST::getEvent(int32, Event&) { return kInvalidArgument; }

tresult PLUGIN_API CEventListVST::addEvent(Event&) {
  ++m_dropped;
  return kResultOk;
}

}  // namespace bvk::host
