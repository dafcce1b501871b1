// The layout network: the dataflow store behind the geometry of one view tree.
//
// Every geometric quantity of every view area (positions, sizes, borders, limits, the
// two scale factors) is a variable, a CLayoutNode. A variable either holds a value set
// directly or is defined by a short postfix program over constants and other
// variables. When a variable changes, every variable whose program reads it is
// evaluated again at once, depth first, and the area that owns each changed variable
// is queued for an update. Nothing iterates towards a solution: the areas' setters and
// the placement engine (CLayoutEngine.h) wire the graph up with programs.
//
// Besides the variables the network keeps four pending-area lists (structure,
// resize, redraw, update) that the layout pass and the window renderer drain.
//
// Nodes live in chunks of 2048 records that never move, so areas keep record
// pointers and read a variable with one load. Only the thread that owns the view tree
// uses a network; it has no lock.
#pragma once
#include <cstdint>

#include "Core/Memory/CArray.h"

namespace bvk {

class CLayoutNetwork;
class CViewArea;

// A list of areas as the network keeps and hands them out (inline room for 8).
using CViewAreaList = CArray<CViewArea*>;

// Program tokens. Tokens 0 and 13 are followed by one operand word.
enum : uint32_t {
  layoutConstant = 0,  // operand: constant index; push constant[index]
  layoutDiv = 1,       // pop a, b; push a / b
  layoutDivOr = 2,     // pop a, b, c; push a / b, or c when b counts as zero
  layoutHalf = 3,      // top x becomes x * 0.5
  layoutFloor = 4,     // top x becomes floor(x)
  layoutMax = 5,       // pop a, b; push a when a > b, else b
  layoutMaxN = 6,      // top is a count n; the n entries below and n become their maximum
  layoutMin = 7,       // pop a, b; push a when a < b, else b
  layoutClamp = 8,     // pop v, lo, hi; push min(max(v, lo), hi) (hi when lo > hi)
  layoutSub = 9,       // pop a, b; push a - b
  layoutMul = 10,      // pop a, b; push a * b
  layoutAdd = 11,      // pop a, b; push a + b
  layoutRound = 12,    // top x rounded half away from zero
  layoutNode = 13,     // operand: node index; push that node's value
};

// A postfix program (inline room for 12 tokens). The same type serves as the builder
// that setters fill and as the storage inside a node.
class CLayoutExpression : public CArray<uint32_t, 48> {
 public:
  // Appends a token without operand.
  CLayoutExpression& op(uint32_t token) {
    append(token);
    return *this;
  }
  // Appends a push of a node's value.
  CLayoutExpression& node(int32_t index) {
    append(layoutNode);
    append(static_cast<uint32_t>(index));
    return *this;
  }
  // Appends a push of a constant (added to the network's table).
  CLayoutExpression& constant(CLayoutNetwork& network, double value);
  // Appends every token of another program.
  CLayoutExpression& splice(const CLayoutExpression& other);
  // Same tokens in the same order.
  bool sameAs(const CLayoutExpression& other) const;
};

// One variable. Records sit in chunks and never move.
struct CLayoutNode {
  double value = 0.0;
  // The area queued for an update whenever the value changes (may be null).
  CViewArea* owner = nullptr;
  // Empty: the value is set directly.
  CLayoutExpression expression;
  // Next node on the free list while this one is free (-1 ends the list).
  int32_t nextFree = -1;
  // Nodes whose programs read this one, each once, in the order they were linked.
  CArray<uint32_t, 12> dependants;
};

class CLayoutNetwork {
 public:
  static constexpr int32_t chunkShift = 11;
  static constexpr int32_t chunkSize = 1 << chunkShift;  // 2048 records
  static constexpr int32_t stackSize = 256;
  static constexpr int32_t maxLevel = 200;

  // The four pending-area lists.
  enum ListKind { listStructure = 0, listResize = 1, listRedraw = 2, listUpdate = 3, listCount = 4 };

  CLayoutNetwork();
  ~CLayoutNetwork();
  CLayoutNetwork(const CLayoutNetwork&) = delete;
  CLayoutNetwork& operator=(const CLayoutNetwork&) = delete;

  // Values a and b differ when |a - b| > (|a| + |b|) * 2.2204461e-16; a value that is
  // not a number or infinite never differs from anything.
  static bool differ(double a, double b);

  // A fresh node owned by the area (value 0, no program); its record address goes to
  // record when that is not null. The free list hands out indexes in ascending order
  // of a new chunk, and a freed index is the next one handed out.
  int32_t allocateNode(CViewArea* owner, CLayoutNode** record);
  // Returns a node to the free list. Every node whose program read it loses its
  // program and all its links (it keeps its value and follows nothing any more).
  void freeNode(int32_t node);

  // Makes the node directly set: its program is dropped; when the value differs from
  // the stored one it is stored, every dependant is evaluated and the owner queued.
  void setValue(int32_t node, double value);
  // Defines the node by a copy of the program and evaluates it. A program equal to
  // the installed one changes nothing and evaluates nothing.
  void setExpression(int32_t node, const CLayoutExpression& expression);
  // Drops the node's program and its links; the value stays, nothing is evaluated.
  void clearExpression(int32_t node);

  // Index of a constant with this value: the first entry within a relative 0.01 % is
  // shared, else the value is appended.
  uint32_t addConstant(double value);
  int32_t constantCount() const { return m_constants.count; }
  double constantAt(uint32_t index) const { return m_constants[static_cast<int32_t>(index)]; }

  // Runs the node's program and propagates a single result. A program that would
  // take more from the 256-entry stack than it holds, push beyond it, name a constant
  // or node that does not exist, or leave other than one entry changes nothing.
  void evaluate(int32_t node, int32_t level);
  // Stores a value that differs and evaluates the dependants; above level 200 the
  // change is dropped with the log line "Too many recursions (level %i)".
  void propagateValue(int32_t node, int32_t level, double value);
  // Adds the node to (or, with unlink, removes it from) the dependants of every node
  // that its program reads.
  void linkReferences(int32_t node, bool unlink);

  // Appends the area to a pending list unless it is already in it (null is ignored).
  void queueAreaStructure(CViewArea* area) { queue(listStructure, area); }
  void queueAreaResize(CViewArea* area) { queue(listResize, area); }
  void queueAreaRedraw(CViewArea* area) { queue(listRedraw, area); }
  void queueAreaUpdate(CViewArea* area) { queue(listUpdate, area); }
  void queue(ListKind kind, CViewArea* area);
  // Takes the area out of all four lists.
  void removeArea(CViewArea* area);
  // The pending list of a kind (null when nothing is queued).
  const CViewAreaList* pendingList(ListKind kind) const { return m_lists[kind]; }
  bool hasPending(ListKind kind) const { return m_lists[kind] && m_lists[kind]->count > 0; }
  // Takes a whole list: the network forgets it (new requests start a new list) and
  // the caller releases it with releaseList. Null when nothing is queued.
  CViewAreaList* takeList(ListKind kind);
  static void releaseList(CViewAreaList* list);

  // Makes the store hold ceil(count / 2048) chunks. Nodes of a new chunk join the
  // free list (handed out in ascending order first); released chunks must hold no
  // allocated node.
  void setNodeCapacity(int32_t count);
  int32_t nodeCapacity() const { return m_capacity; }
  int32_t chunkCount() const { return m_chunkCount; }

  // The record of a node (no check; index within the capacity).
  CLayoutNode* node(int32_t index) const {
    return m_chunks[index >> chunkShift] + (index & (chunkSize - 1));
  }
  double value(int32_t index) const { return node(index)->value; }
  bool isValidIndex(uint32_t index) const { return index < static_cast<uint32_t>(m_capacity); }

  // Round counter of the layout pass (each round of a pass takes the next number).
  uint32_t nextRound() { return ++m_round; }
  uint32_t round() const { return m_round; }

 private:
  bool run(const uint32_t* tokens, int32_t count, double& result);
  static void resetRecord(CLayoutNode* record);

  CArray<double> m_constants;
  int32_t m_freeHead = -1;
  CViewAreaList* m_lists[listCount] = {nullptr, nullptr, nullptr, nullptr};
  int32_t m_capacity = 0;
  int32_t m_chunkCount = 0;
  CArray<CLayoutNode*> m_chunks;
  uint32_t m_round = 0;
  double m_stack[stackSize];
};

}  // namespace bvk
