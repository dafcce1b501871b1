// Layout network: node store, programs, propagation and the pending-area lists.
#include "UI/Layout/CLayoutNetwork.h"

#include <cmath>
#include <cstdio>
#include <new>

#include "Core/System/CLog.h"
#include "Platform/CMemPool.h"
#include "UI/Layout/CViewArea.h"

namespace bvk {

// ---- programs ----

CLayoutExpression& CLayoutExpression::constant(CLayoutNetwork& network, double value) {
  append(layoutConstant);
  append(network.addConstant(value));
  return *this;
}

CLayoutExpression& CLayoutExpression::splice(const CLayoutExpression& other) {
  if (other.count == 0) return *this;
  const int32_t n = other.count;
  if (!ensure(count + n)) return *this;
  std::memcpy(data + count, other.data, static_cast<size_t>(n) * sizeof(uint32_t));
  count += n;
  return *this;
}

bool CLayoutExpression::sameAs(const CLayoutExpression& other) const {
  if (count != other.count) return false;
  return count == 0 || std::memcmp(data, other.data, static_cast<size_t>(count) * sizeof(uint32_t)) == 0;
}

// ---- network ----

CLayoutNetwork::CLayoutNetwork() = default;

CLayoutNetwork::~CLayoutNetwork() {
  for (int32_t c = 0; c < m_chunkCount; ++c) {
    CLayoutNode* chunk = m_chunks[c];
    for (int32_t i = 0; i < chunkSize; ++i) chunk[i].~CLayoutNode();
    memFree(chunk);
  }
  for (CViewAreaList*& list : m_lists) {
    releaseList(list);
    list = nullptr;
  }
}

bool CLayoutNetwork::differ(double a, double b) {
  return std::fabs(a - b) > (std::fabs(a) + std::fabs(b)) * 2.2204461e-16;
}

void CLayoutNetwork::resetRecord(CLayoutNode* record) {
  // Gives back storage beyond the inline room and leaves both arrays empty.
  record->expression.~CLayoutExpression();
  new (&record->expression) CLayoutExpression();
  record->dependants.~CArray<uint32_t, 12>();
  new (&record->dependants) CArray<uint32_t, 12>();
}

void CLayoutNetwork::setNodeCapacity(int32_t count) {
  const int32_t wanted = count <= 0 ? 0 : (count + chunkSize - 1) >> chunkShift;
  if (wanted < m_chunkCount) {
    for (int32_t c = wanted; c < m_chunkCount; ++c) {
      CLayoutNode* chunk = m_chunks[c];
      for (int32_t i = 0; i < chunkSize; ++i) chunk[i].~CLayoutNode();
      memFree(chunk);
    }
    m_chunkCount = wanted;
    m_chunks.count = wanted;
    m_capacity = wanted * chunkSize;
    // Drop the free nodes that went with the released chunks.
    int32_t* link = &m_freeHead;
    while (*link != -1) {
      if (*link >= m_capacity)
        *link = -1;
      else
        link = &node(*link)->nextFree;
    }
    return;
  }
  if (!m_chunks.ensure(wanted)) return;
  while (m_chunkCount < wanted) {
    CLayoutNode* chunk = static_cast<CLayoutNode*>(memAlloc(sizeof(CLayoutNode) * chunkSize));
    const int32_t base = m_chunkCount * chunkSize;
    for (int32_t i = 0; i < chunkSize; ++i) {
      CLayoutNode* r = new (chunk + i) CLayoutNode();
      r->nextFree = i + 1 < chunkSize ? base + i + 1 : m_freeHead;
    }
    m_freeHead = base;
    m_chunks.append(chunk);
    ++m_chunkCount;
    m_capacity = m_chunkCount * chunkSize;
  }
}

int32_t CLayoutNetwork::allocateNode(CViewArea* owner, CLayoutNode** record) {
  if (m_freeHead == -1) setNodeCapacity(m_capacity + 1);
  const int32_t index = m_freeHead;
  CLayoutNode* r = node(index);
  m_freeHead = r->nextFree;
  r->nextFree = -1;
  r->value = 0.0;
  r->owner = owner;
  r->expression.clear();
  r->dependants.clear();
  if (record) *record = r;
  return index;
}

void CLayoutNetwork::freeNode(int32_t index) {
  if (!isValidIndex(static_cast<uint32_t>(index))) return;
  CLayoutNode* r = node(index);
  // Every dependant drops its whole program and every link it holds, so that no
  // stale link survives on other nodes once this index is handed out again.
  if (r->dependants.count > 0) {
    CArray<uint32_t, 64> dependants;
    for (uint32_t d : r->dependants) dependants.append(d);
    r->dependants.clear();
    for (uint32_t d : dependants)
      if (isValidIndex(d) && static_cast<int32_t>(d) != index) clearExpression(static_cast<int32_t>(d));
  }
  linkReferences(index, true);
  r->expression.clear();
  resetRecord(r);
  r->value = 0.0;
  r->owner = nullptr;
  r->nextFree = m_freeHead;
  m_freeHead = index;
}

uint32_t CLayoutNetwork::addConstant(double value) {
  for (int32_t i = 0; i < m_constants.count; ++i) {
    const double c = m_constants[i];
    if (!(std::fabs(c - value) > (std::fabs(c) + std::fabs(value)) * 0.0001)) return static_cast<uint32_t>(i);
  }
  m_constants.append(value);
  return static_cast<uint32_t>(m_constants.count - 1);
}

void CLayoutNetwork::linkReferences(int32_t index, bool unlink) {
  CLayoutNode* r = node(index);
  const uint32_t* t = r->expression.data;
  const int32_t n = r->expression.count;
  for (int32_t i = 0; i < n; ++i) {
    if (t[i] == layoutConstant) {
      ++i;
      continue;
    }
    if (t[i] != layoutNode || i + 1 >= n) continue;
    const uint32_t ref = t[++i];
    if (!isValidIndex(ref)) continue;
    CArray<uint32_t, 12>& deps = node(static_cast<int32_t>(ref))->dependants;
    const uint32_t self = static_cast<uint32_t>(index);
    if (unlink) {
      // A node sits in a list at most once; the most recent links are at the end,
      // where a tree torn down in reverse finds them at once.
      for (int32_t at = deps.count - 1; at >= 0; --at)
        if (deps[at] == self) {
          deps.removeAt(at);
          break;
        }
    } else if (deps.count == 0 || deps[deps.count - 1] != self) {
      // A node is in no list before its program is linked, and nothing else links
      // while it is: a second reference to the same node finds it last.
      deps.append(self);
    }
  }
}

void CLayoutNetwork::setValue(int32_t index, double value) {
  CLayoutNode* r = node(index);
  if (r->expression.count > 0) {
    linkReferences(index, true);
    r->expression.clear();
  }
  if (!differ(value, r->value)) return;
  r->value = value;
  for (int32_t i = 0; i < r->dependants.count; ++i) evaluate(static_cast<int32_t>(r->dependants[i]), 0);
  queueAreaUpdate(r->owner);
}

void CLayoutNetwork::setExpression(int32_t index, const CLayoutExpression& expression) {
  CLayoutNode* r = node(index);
  if (r->expression.count > 0 && r->expression.sameAs(expression)) return;
  linkReferences(index, true);
  r->expression.clear();
  if (expression.count > 0) {
    if (!r->expression.ensure(expression.count)) return;
    std::memcpy(r->expression.data, expression.data, static_cast<size_t>(expression.count) * sizeof(uint32_t));
    r->expression.count = expression.count;
    linkReferences(index, false);
  }
  evaluate(index, 0);
}

void CLayoutNetwork::clearExpression(int32_t index) {
  CLayoutNode* r = node(index);
  linkReferences(index, true);
  r->expression.clear();
}

void CLayoutNetwork::evaluate(int32_t index, int32_t level) {
  CLayoutNode* r = node(index);
  if (r->expression.count == 0) return;
  double result;
  if (run(r->expression.data, r->expression.count, result)) propagateValue(index, level + 1, result);
}

void CLayoutNetwork::propagateValue(int32_t index, int32_t level, double value) {
  CLayoutNode* r = node(index);
  if (!differ(value, r->value)) return;
  if (level > maxLevel) {
    char text[64];
    std::snprintf(text, sizeof text, "Too many recursions (level %i)", level);
    logText(text, true);
    return;
  }
  r->value = value;
  for (int32_t i = 0; i < r->dependants.count; ++i) evaluate(static_cast<int32_t>(r->dependants[i]), level);
  queueAreaUpdate(r->owner);
}

// The stack machine. Every token checks what it takes and gives against the 256
// entries; a program that breaks the bounds yields nothing.
bool CLayoutNetwork::run(const uint32_t* t, int32_t n, double& result) {
  double* s = m_stack;
  int32_t sp = 0;
  for (int32_t i = 0; i < n; ++i) {
    const uint32_t token = t[i];
    switch (token) {
      case layoutConstant:
      case layoutNode: {
        if (i + 1 >= n || sp >= stackSize) return false;
        const uint32_t operand = t[++i];
        if (token == layoutConstant) {
          if (operand >= static_cast<uint32_t>(m_constants.count)) return false;
          s[sp++] = m_constants[static_cast<int32_t>(operand)];
        } else {
          if (!isValidIndex(operand)) return false;
          s[sp++] = node(static_cast<int32_t>(operand))->value;
        }
        break;
      }
      case layoutDiv:
      case layoutMax:
      case layoutMin:
      case layoutSub:
      case layoutMul:
      case layoutAdd: {
        if (sp < 2) return false;
        const double a = s[sp - 2];
        const double b = s[sp - 1];
        double v;
        switch (token) {
          case layoutDiv: v = a / b; break;
          case layoutMax: v = a > b ? a : b; break;
          case layoutMin: v = a < b ? a : b; break;
          case layoutSub: v = a - b; break;
          case layoutMul: v = a * b; break;
          default: v = a + b; break;
        }
        s[sp - 2] = v;
        --sp;
        break;
      }
      case layoutDivOr:
      case layoutClamp: {
        if (sp < 3) return false;
        const double a = s[sp - 3];
        const double b = s[sp - 2];
        const double c = s[sp - 1];
        double v;
        if (token == layoutDivOr) {
          v = std::fabs(b) > std::fabs(b) * 0.0001 ? a / b : c;
        } else {
          const double lo = a > b ? a : b;  // max(v, lo)
          v = lo < c ? lo : c;              // min(.., hi)
        }
        s[sp - 3] = v;
        sp -= 2;
        break;
      }
      case layoutHalf:
      case layoutFloor:
      case layoutRound: {
        if (sp < 1) return false;
        double& x = s[sp - 1];
        if (token == layoutHalf)
          x *= 0.5;
        else if (token == layoutFloor)
          x = std::floor(x);
        else
          x = x >= 0.0 ? std::floor(x + 0.5) : -std::floor(0.5 - x);
        break;
      }
      case layoutMaxN: {
        if (sp < 1) return false;
        const double c = s[sp - 1];
        const double rounded = c >= 0.0 ? std::floor(c + 0.5) : -std::floor(0.5 - c);
        // A negative count (never built) counts as zero.
        if (!(rounded > 0.0)) {
          s[sp - 1] = 0.0;
          break;
        }
        if (rounded > static_cast<double>(sp - 1)) return false;
        const int32_t k = static_cast<int32_t>(rounded);
        double m = -1e20;
        for (int32_t j = sp - 1 - k; j < sp - 1; ++j) m = s[j] > m ? s[j] : m;
        sp -= k;
        s[sp - 1] = m;
        break;
      }
      default:
        break;  // tokens above 13 are skipped
    }
  }
  if (sp != 1) return false;
  result = s[0];
  return true;
}

// ---- pending-area lists ----

void CLayoutNetwork::queue(ListKind kind, CViewArea* area) {
  if (!area) return;
  const uint8_t bit = static_cast<uint8_t>(1u << kind);
  if (area->m_queued & bit) return;
  CViewAreaList*& list = m_lists[kind];
  if (!list) list = memNew<CViewAreaList>();
  list->append(area);
  area->m_queued |= bit;
}

void CLayoutNetwork::removeArea(CViewArea* area) {
  if (!area) return;
  for (int32_t k = 0; k < listCount; ++k) {
    const uint8_t bit = static_cast<uint8_t>(1u << k);
    if (!(area->m_queued & bit)) continue;
    area->m_queued &= static_cast<uint8_t>(~bit);
    CViewAreaList* list = m_lists[k];
    if (!list) continue;
    for (int32_t at = list->count - 1; at >= 0; --at)
      if ((*list)[at] == area) {
        list->removeAt(at);
        break;
      }
  }
}

CViewAreaList* CLayoutNetwork::takeList(ListKind kind) {
  CViewAreaList* list = m_lists[kind];
  m_lists[kind] = nullptr;
  if (list) {
    const uint8_t keep = static_cast<uint8_t>(~(1u << kind));
    for (CViewArea* a : *list)
      if (a) a->m_queued &= keep;
  }
  return list;
}

void CLayoutNetwork::releaseList(CViewAreaList* list) { memDelete(list); }

}  // namespace bvk
