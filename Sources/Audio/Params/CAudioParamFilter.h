// Parameter filters: destinations kept computed from sources. Whenever a source is
// written, the filter recomputes and writes its destinations through the ordinary
// parameter write, inside the write that changed the source and in the same change
// batch (never recorded for undo). A filter definition of the shared description
// ("src" and "dst": comma-separated names relative to the process node) makes the
// filter; the process node initialises it with the resolved names, attaches it with
// bindProcess and owns it.
//
// The three filters of the program each derive a bypass switch: from the per-group
// solo switches, from the mid/side pairing numbers of the channels, and from two
// oversampling settings.
#pragma once
#include <cstdint>

#include "Core/Memory/CArray.h"
#include "Core/Objects/CCheckedObject.h"
#include "Core/Objects/CObject.h"
#include "Core/Text/CString.h"

namespace bvk {

class CAudioParam;
class CAudioParamCollector;
class CAudioParamFilter;
class CAudioParamInfo;
class CAudioParamStorage;
class CParamLock;
struct CAudioParamChange;
struct CParamUpdateContext;

class CAudioParamFilterDef : public CObject {
 public:
  CStringArray srcNames;
  CStringArray dstNames;

  // Reads "src" and "dst" (empty parts dropped); each must name at least one.
  [[nodiscard]] CError* init() override;
  // A new, empty filter of the matching class (null when no memory).
  virtual CAudioParamFilter* createFilter() = 0;
};

class CAudioParamFilterBypassGroupSoloDef : public CAudioParamFilterDef {
 public:
  CAudioParamFilter* createFilter() override;
};

class CAudioParamFilterBypassMSDef : public CAudioParamFilterDef {
 public:
  CAudioParamFilter* createFilter() override;
};

class CAudioParamFilterBypassOSDef : public CAudioParamFilterDef {
 public:
  CAudioParamFilter* createFilter() override;
};

// A source or destination while a filter runs: its section is open.
struct CAudioParamFilterEntry {
  CAudioParam* param;
  const CAudioParamInfo* info;
  CAudioParamStorage* values;
  CParamLock* section;
};

class CAudioParamFilter : public CCheckedObject {
 public:
  // At most this many sources and destinations minus one.
  static constexpr int32_t nameLimit = 10;

  uint8_t attached = 0;
  CAudioParamFilterDef* def = nullptr;
  CAudioParamCollector* collector = nullptr;
  CArray<CAudioParam*> sources;
  CArray<CAudioParam*> destinations;
  // Work the collector's main-loop flush does for the filter (attach, destroy), and the
  // queue it waits in; guarded by the collector's spin lock (CAudioParamCollector::deferFilter).
  uint8_t deferredAttach = 0;
  uint8_t deferredDestroy = 0;
  uint8_t deferredQueued = 0;
  CAudioParamFilter* deferredNext = nullptr;

  CAudioParamFilter() = default;
  // Detaches the filter from its sources when attached.
  ~CAudioParamFilter() override;
  CAudioParamFilter(const CAudioParamFilter&) = delete;
  CAudioParamFilter& operator=(const CAudioParamFilter&) = delete;

  static void* operator new(size_t size) noexcept;
  static void operator delete(void* block) noexcept;

  // Checks the counts and binds the names to parameters (through the remap map).
  [[nodiscard]] virtual CError* init(CAudioParamFilterDef* definition, CAudioParamCollector* owner, const CStringArray& srcPaths,
                       const CStringArray& dstPaths);
  virtual int32_t requiredSrcCount() const = 0;
  virtual int32_t requiredDstCount() const = 0;
  // Computes and writes the destinations (element by element through computeElement
  // in the base).
  virtual void apply(CAudioParamFilterEntry* src, int32_t srcCount, CAudioParamFilterEntry* dst, int32_t dstCount,
                     const CAudioParamChange& change, const CParamUpdateContext& context);
  // Fills up to one value per destination for (group, element); returns how many.
  virtual int32_t computeElement(CAudioParamFilterEntry* src, int32_t srcCount, int32_t group, int32_t element,
                                 double* out);

  // Attaches the initialised filter to its sources and runs it on their values. Its
  // parameters' write sections lock the collector's filter mutex from then on.
  void bindProcess();
  // A source was written (inside the writer's section).
  void onSourceChange(CParamLock* section, const CAudioParamChange& change, const CParamUpdateContext& context);

 protected:
  // Writes one value as element 0 of a destination: {group, first 0, count 1,
  // truncate set, the change's sender, the destination's format}.
  static void writeSwitch(CAudioParamFilterEntry& dst, uint32_t group, double value, const CAudioParamChange& change,
                          const CParamUpdateContext& context);
};

// Destination 1.0 (bypass) unless some group's solo switch is on.
class CAudioParamFilterBypassGroupSolo : public CAudioParamFilter {
 public:
  int32_t requiredSrcCount() const override { return 1; }
  int32_t requiredDstCount() const override { return 1; }
  void apply(CAudioParamFilterEntry* src, int32_t srcCount, CAudioParamFilterEntry* dst, int32_t dstCount,
             const CAudioParamChange& change, const CParamUpdateContext& context) override;
};

// Destination 0.0 when some positive pairing number occurs twice in the group.
class CAudioParamFilterBypassMS : public CAudioParamFilter {
 public:
  int32_t requiredSrcCount() const override { return 1; }
  int32_t requiredDstCount() const override { return 1; }
  void apply(CAudioParamFilterEntry* src, int32_t srcCount, CAudioParamFilterEntry* dst, int32_t dstCount,
             const CAudioParamChange& change, const CParamUpdateContext& context) override;
};

// Destination from the oversampling setting a and the second setting b.
class CAudioParamFilterBypassOS : public CAudioParamFilter {
 public:
  int32_t requiredSrcCount() const override { return 2; }
  int32_t requiredDstCount() const override { return 1; }
  void apply(CAudioParamFilterEntry* src, int32_t srcCount, CAudioParamFilterEntry* dst, int32_t dstCount,
             const CAudioParamChange& change, const CParamUpdateContext& context) override;
  // The truth table: 1.0 for (0, 0) and for (1, b >= 0), else 0.0.
  static double bypassOf(int64_t a, int64_t b);
};

}  // namespace bvk
