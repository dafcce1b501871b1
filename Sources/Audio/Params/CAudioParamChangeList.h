// Change lists: copies of applied change records on their way to the audio thread.
// A node carries its own values (inline room for 8 doubles, pooled beyond) and, for
// string and raw parameters, its own copies of the items, so that applying it reads
// nothing that another thread owns. Nodes and their buffers come from the pooled
// allocator.
#pragma once
#include <cstdint>

#include "Audio/Params/CAudioParamChange.h"
#include "Audio/Params/CAudioParamData.h"
#include "Core/Memory/CArray.h"

namespace bvk {

class CAudioParam;

class CAudioParamChangeNode {
 public:
  CAudioParam* param = nullptr;
  CAudioParamChange change;  // values and data point into this node
  CArray<double> buffer;
  CAudioParamData data;
  CAudioParamChangeNode* next = nullptr;
  uint64_t serial = 0;  // the parameter's change number (CAudioParam::changeSerial)

  // A node holding a copy of the record (null when no memory was obtained), numbered
  // as the parameter's next change: made inside the write section of the write.
  static CAudioParamChangeNode* create(CAudioParam* param, const CAudioParamChange& record);
  static void destroy(CAudioParamChangeNode* node);

  // Merges a later record into this node; false (node unchanged) when the formats
  // differ or a gap would remain between the two ranges.
  bool merge(const CAudioParamChange& record);

  static void* operator new(size_t size) noexcept;
  static void operator delete(void* block) noexcept;

 private:
  CAudioParamChangeNode() = default;
  ~CAudioParamChangeNode() = default;
  // Fills the buffer with count elements: ids are copied into the own store.
  bool fill(const double* values, int64_t doubles, const CAudioParamData* source);
};

class CAudioParamChangeList {
 public:
  CAudioParamChangeNode* head = nullptr;
  CAudioParamChangeNode* tail = nullptr;

  CAudioParamChangeList() = default;
  ~CAudioParamChangeList() { clear(); }
  CAudioParamChangeList(const CAudioParamChangeList&) = delete;
  CAudioParamChangeList& operator=(const CAudioParamChangeList&) = delete;

  bool isEmpty() const { return head == nullptr; }
  void append(CAudioParamChangeNode* node);
  // Moves every node of the other list to the end of this one.
  void appendList(CAudioParamChangeList& other);
  // Frees every node.
  void clear();
  int32_t count() const;

  // Merges the record into the last node of the same parameter and group (a later
  // group-9999 node of the parameter stops the search); never for group 9999.
  bool findAndMerge(CAudioParam* param, const CAudioParamChange& record);
  // Moves the batch's nodes to the end of this list, merging each into the last
  // queued node of its parameter and group where possible (merged nodes go to
  // spent). The batch is left empty.
  void mergeList(CAudioParamChangeList& batch, CAudioParamChangeList& spent);
};

}  // namespace bvk
