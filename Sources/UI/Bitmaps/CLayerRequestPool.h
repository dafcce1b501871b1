// The pool of prepared-layer records (CLayerBlit) that views fill while a window
// prepares a frame and read while it draws the frame: chunks of 2048 records that
// never move, a free list and the list of the frame's pending records. After the
// frame's preparation every pending record goes back to the free list and keeps its
// contents until it is taken again. One thread at a time.
#pragma once
#include <cstdint>

#include "Core/Memory/CArray.h"

namespace bvk {

class CColor;
class CImageLayer;
struct CLayerBlit;

class CLayerRequestPool {
 public:
  static constexpr int32_t chunkSize = 2048;

  CLayerRequestPool() = default;
  ~CLayerRequestPool();
  CLayerRequestPool(const CLayerRequestPool&) = delete;
  CLayerRequestPool& operator=(const CLayerRequestPool&) = delete;

  // A free record, now pending; the pool grows by one chunk when none is free. Null
  // only when no memory was obtained.
  CLayerBlit* take();
  // Every pending record back to the free list.
  void releasePending();

  int32_t pendingCount() const { return m_pending.count; }
  CLayerBlit* pendingAt(int32_t i) const { return m_pending[i]; }
  int32_t chunkCount() const { return m_chunks.count; }

  // Prepares a record on the calling thread: a layer in row format as it is, any
  // other through its scaled copy for the total scale.
  static void prepareNow(CLayerBlit& record, CImageLayer& layer, const CColor& color, bool absolute, double opacity,
                         double totalScale);

 private:
  CArray<CLayerBlit*> m_chunks;
  CArray<CLayerBlit*> m_free;
  CArray<CLayerBlit*> m_pending;
};

}  // namespace bvk
