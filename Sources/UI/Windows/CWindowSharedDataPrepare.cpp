// The image preparation pool of the window shared data: requests grouped by scale
// factor, one scaling per layer and scale, spread over the calling thread and a few
// worker threads before a frame renders.
#include <cmath>

#include "Core/System/CError.h"
#include "Core/System/CThread.h"
#include "Graphics/CImageLayer.h"
#include "Platform/CMemPool.h"
#include "UI/Bitmaps/CLinearBitmap.h"
#include "UI/Windows/CWindowSharedData.h"

namespace bvk {

class CWindowSharedData::CPrepareThread : public CWorkerThread {
 public:
  CPrepareThread(CWindowSharedData* owner, CScaleGroup* scaleGroup) : shared(owner), group(scaleGroup) {}
  ~CPrepareThread() override = default;

  [[nodiscard]] CError* run() override {
    while (shared->runPrepareJob(group)) {
    }
    return nullptr;
  }

  CWindowSharedData* shared;
  CScaleGroup* group;
};

namespace {

inline uint64_t prepareKey(const CImageLayer* layer) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(layer)); }

inline CImageLayer* prepareKeyLayer(uint64_t key) { return reinterpret_cast<CImageLayer*>(static_cast<uintptr_t>(key)); }

// Fills a record from a prepared layer (none: nothing to draw).
void prepareFill(CLayerBlit& record, const CImageLayer* prepared, const CColor& color, bool absolute, double opacity) {
  record.opacity = opacity;
  record.color = &color;
  record.absolute = absolute ? 1 : 0;
  if (!prepared) {
    record.alpha = 0;
    return;
  }
  CLinearBitmap::prepareLayerBlit(record, *prepared, color, absolute, opacity);
}

// A double as an i64 (saturating; not a number: 0).
int64_t prepareWorkInt(double v) {
  if (!(v > -9.0e18)) return v != v ? 0 : INT64_MIN;
  if (!(v < 9.0e18)) return INT64_MAX;
  return static_cast<int64_t>(v);
}

}  // namespace

void CWindowSharedData::addRequestWork(const CImageLayer& layer, double sigma, int64_t& pixelWork,
                                       int64_t& rescaleWork) {
  const int64_t w = layer.width, h = layer.height;
  if (sigma == layer.scale) {
    pixelWork += w * h;
    return;
  }
  const double s = sigma * layer.invScale;
  const double inv = 1.0 / s;
  const double x = layer.x, y = layer.y;
  const int64_t scaledW =
      prepareWorkInt(std::ceil(std::trunc((128.0 * s) * ((x + static_cast<double>(w)) - std::floor(s * x) * inv)) * (1.0 / 128.0)));
  const int64_t scaledH =
      prepareWorkInt(std::ceil(std::trunc((128.0 * s) * ((y + static_cast<double>(h)) - std::floor(s * y) * inv)) * (1.0 / 128.0)));
  const int64_t target = scaledW * scaledH;
  pixelWork += target;
  rescaleWork += (w * h > target ? w * h : target) * static_cast<int64_t>(layer.bytesPerPixel);
}

int32_t CWindowSharedData::prepareThreadCount(int32_t jobs, int64_t pixelWork, int64_t rescaleWork, int32_t limit) {
  const int64_t units = 35 * pixelWork + 14 * rescaleWork;
  const double estimate = 1.25e-6 * static_cast<double>(units);
  const double rounded = estimate >= 0.0 ? std::floor(estimate + 0.5) : -std::floor(0.5 - estimate);
  int64_t threads = rounded >= 2147483647.0 ? 2147483647 : static_cast<int64_t>(rounded);
  if (threads > limit) threads = limit;
  if (threads > jobs - 1) threads = jobs - 1;
  return static_cast<int32_t>(threads);
}

CWindowSharedData::CScaleGroup* CWindowSharedData::findScaleGroup(double scale) const {
  for (CScaleGroup* group : scaleGroups)
    if (group->scale == scale) return group;
  return nullptr;
}

void CWindowSharedData::addPrepareJob(CLayerBlit* record, CImageLayer* layer, const CColor& color, bool absolute,
                                      double opacity, double totalScale) {
  if (!record) return;
  if (!layer) {
    record->alpha = 0;
    return;
  }
  if (layer->isEncoded) {
    prepareFill(*record, layer, color, absolute, opacity);
    return;
  }
  CScaleGroup* group = findScaleGroup(totalScale);
  if (!group) {
    group = memNew<CScaleGroup>();
    if (!group || !scaleGroups.append(group)) {
      // No memory for a group: prepared here and now.
      memDelete(group);
      prepareFill(*record, layer->getScaled(totalScale), color, absolute, opacity);
      return;
    }
    group->scale = totalScale;
  }
  if (CImageLayer* const* prepared = group->prepared.get(prepareKey(layer))) {
    prepareFill(*record, *prepared, color, absolute, opacity);
    return;
  }
  record->opacity = opacity;
  record->color = &color;
  record->absolute = absolute ? 1 : 0;
  auto* job = group->pending.findOrInsert(prepareKey(layer));
  if (!job || !job->value.append(record)) {
    prepareFill(*record, layer->getScaled(totalScale), color, absolute, opacity);
    return;
  }
  addRequestWork(*layer, totalScale, group->pixelWork, group->rescaleWork);
}

bool CWindowSharedData::runPrepareJob(CScaleGroup* group) {
  CArray<CLayerBlit*> waiting;
  CImageLayer* layer = nullptr;
  bool more = false;
  prepareLock.lock();
  auto* job = group->pending.first();
  if (!job) {
    prepareLock.unlock();
    return false;
  }
  layer = prepareKeyLayer(job->key);
  more = group->pending.count >= 2;
  if (!waiting.reserve(job->value.count)) {
    // No memory to take the job over: its records draw nothing.
    for (CLayerBlit* record : job->value) record->alpha = 0;
    group->pending.remove(job);
    prepareLock.unlock();
    return more;
  }
  for (CLayerBlit* record : job->value) waiting.append(record);
  group->pending.remove(job);
  prepareLock.unlock();

  CImageLayer* scaled = layer->getScaled(group->scale);
  prepareLock.lock();
  if (auto* node = group->prepared.findOrInsert(prepareKey(layer))) node->value = scaled;
  prepareLock.unlock();
  for (CLayerBlit* record : waiting)
    prepareFill(*record, scaled, *record->color, record->absolute != 0, record->opacity);
  return more;
}

void CWindowSharedData::prepareImages(int32_t limit) {
  for (int32_t g = 0; g < scaleGroups.count; ++g) {
    CScaleGroup* group = scaleGroups[g];
    const int32_t jobs = group->pending.count;
    if (jobs == 0) continue;
    const int32_t threads = prepareThreadCount(jobs, group->pixelWork, group->rescaleWork, limit);
    group->pixelWork = 0;
    group->rescaleWork = 0;
    if (threads < 1) {
      while (runPrepareJob(group)) {
      }
      continue;
    }
    CWorkerThreadPool pool;
    for (int32_t i = 0; i < threads; ++i) {
      CPrepareThread* thread = new CPrepareThread(this, group);
      CError* err = thread ? pool.addWorker(thread)
                           : BVK_ERR(nullptr, "@bvkstr_CWindowSharedData_prepareImages_NoMemory No memory for a preparation job.");
      if (err) {
        // The preparation goes on with fewer threads.
        CError::logAndDestroy(err);
        delete thread;
      }
    }
    for (int32_t i = 0; i < pool.workerCount(); ++i) pool.worker(i)->startJob();
    while (runPrepareJob(group)) {
    }
    pool.withdrawUnstarted();
    CError::logAndDestroy(pool.waitForWorkers(true));
    pool.releaseWorkers();
  }
  requests.releasePending();
}

}  // namespace bvk
