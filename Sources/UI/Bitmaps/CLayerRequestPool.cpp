// Prepared-layer records: chunks, free list and pending list.
#include "UI/Bitmaps/CLayerRequestPool.h"

#include <new>

#include "Graphics/CImageLayer.h"
#include "Platform/CMemPool.h"
#include "UI/Bitmaps/CLinearBitmap.h"

namespace bvk {

CLayerRequestPool::~CLayerRequestPool() {
  for (CLayerBlit* chunk : m_chunks) memFree(chunk);
}

CLayerBlit* CLayerRequestPool::take() {
  if (m_free.count == 0) {
    void* block = memAlloc(sizeof(CLayerBlit) * chunkSize);
    if (!block || !m_chunks.ensure(m_chunks.count + 1) || !m_free.ensure(chunkSize) ||
        !m_pending.ensure(m_pending.count + chunkSize)) {
      if (block) memFree(block);
      return nullptr;
    }
    CLayerBlit* records = static_cast<CLayerBlit*>(block);
    for (int32_t i = 0; i < chunkSize; ++i) new (records + i) CLayerBlit();
    m_chunks.append(records);
    // Handed out in ascending order.
    for (int32_t i = chunkSize - 1; i >= 0; --i) m_free.append(records + i);
  }
  if (!m_pending.ensure(m_pending.count + 1)) return nullptr;
  CLayerBlit* record = m_free[m_free.count - 1];
  --m_free.count;
  m_pending.append(record);
  return record;
}

void CLayerRequestPool::releasePending() {
  if (!m_free.ensure(m_free.count + m_pending.count)) return;
  for (int32_t i = m_pending.count - 1; i >= 0; --i) m_free.append(m_pending[i]);
  m_pending.clear();
}

void CLayerRequestPool::prepareNow(CLayerBlit& record, CImageLayer& layer, const CColor& color, bool absolute,
                                   double opacity, double totalScale) {
  record.opacity = opacity;
  record.color = &color;
  record.absolute = absolute ? 1 : 0;
  CImageLayer* source = layer.isEncoded ? &layer : layer.getScaled(totalScale);
  if (!source) {
    record.alpha = 0;
    return;
  }
  CLinearBitmap::prepareLayerBlit(record, *source, color, absolute, opacity);
}

}  // namespace bvk
