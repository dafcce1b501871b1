#include "Audio/Blocks/CDSPModDelay.h"

#include <cmath>
#include <cstring>

#include "Audio/Blocks/CAudioBlock.h"
#include "Platform/CMemPool.h"

namespace bvk {

namespace {

inline uint32_t minCount(uint32_t a, uint32_t b) { return a < b ? a : b; }

void fill(double* p, uint32_t n, double v) {
  for (uint32_t i = 0; i < n; ++i) p[i] = v;
}

}  // namespace

// ---- chunk storage --------------------------------------------------------------------

void CDSPModDelayBase::releaseChunks() {
  for (int32_t i = 0; i < chunks.count; ++i) {
    if (chunks[i]) CAudioBlock::release(chunks[i]);
    chunks[i] = nullptr;
  }
}

void CDSPModDelayBase::freeChunks() {
  releaseChunks();
  chunks.clear();
}

// ---- the line -------------------------------------------------------------------------

void* CDSPModDelay::operator new(size_t size) noexcept { return memAlloc(size); }
void CDSPModDelay::operator delete(void* p) {
  if (p) memFree(p);
}

uint32_t CDSPModDelay::crossfadeSamplesAt(double sampleRate) {
  const double v = sampleRate * 0.015;
  if (!(v > 0.0)) return 0;
  if (v >= 4294967295.0) return 0xFFFFFFFFu;
  return static_cast<uint32_t>(std::floor(v + 0.5));
}

void CDSPModDelay::mulAdd(const double* a, const double* b, double* out, uint32_t n, double k) {
  for (uint32_t i = 0; i < n; ++i) out[i] = a[i] + b[i] * k;
}

void CDSPModDelay::addTo(const double* src, double* dst, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) dst[i] += src[i];
}

void CDSPModDelay::init(CAudioBlockPool* blockPool, uint32_t chunkSamples, uint32_t crossfadeSamples, bool fillFirst,
                        uint32_t minimumLength) {
  freeChunks();
  pool = blockPool;
  chunkSize = chunkSamples ? chunkSamples : 1;
  crossfadeLength = crossfadeSamples;
  fillFromFirst = fillFirst ? 1 : 0;
  minLength = minimumLength;
  fillValue = 0.0;
  totalLength = 0;
  delay = 0;
  prevDelay = 0;
  pendingDelay = noDelay;
  crossfadeActive = 0;
  crossfadeKernel = 0;
  reset();
  updateLength();
}

void CDSPModDelay::reset() {
  releaseChunks();
  writeChunk = 0;
  writeOffset = 0;
  writePos = totalLength;
  fresh = 1;
  if (crossfadeActive) {
    crossfadeActive = 0;
    crossfadeKernel = 0;
    if (pendingDelay != noDelay) delay = pendingDelay;
    pendingDelay = noDelay;
    updateLength();
  }
}

void CDSPModDelay::startCrossfade() {
  crossfadeActive = 1;
  crossfadeKernel = 1;
  xfRemaining = crossfadeLength;
  xfWeight = 0.5;
  if (crossfadeLength > 0) {
    const double c = std::cos(3.14159265358979323846 / static_cast<double>(crossfadeLength));
    xfPrevWeight = 0.5 * c;
    xfCoefficient = 2.0 * c;
  } else {
    xfPrevWeight = 0.0;
    xfCoefficient = 0.0;
  }
}

void CDSPModDelay::setDelay(uint32_t samples) {
  if (crossfadeActive) {
    pendingDelay = samples == delay ? noDelay : samples;
    return;
  }
  if (samples == delay) return;
  if (fresh) {
    delay = samples;
  } else {
    prevDelay = delay;
    delay = samples;
    pendingDelay = noDelay;
    startCrossfade();
  }
  updateLength();
}

void CDSPModDelay::updateLength() {
  resize(crossfadeActive && prevDelay > delay ? prevDelay : delay);
}

double* CDSPModDelay::newFilledChunk() {
  double* chunk = pool->allocBlock(chunkSize * 8u);
  fill(chunk, chunkSize, fillValue);
  return chunk;
}

double* CDSPModDelay::chunkAt(uint32_t index) {
  double*& chunk = chunks[static_cast<int32_t>(index)];
  if (!chunk) chunk = newFilledChunk();
  return chunk;
}

void CDSPModDelay::resize(uint32_t needed) {
  const uint64_t c = chunkSize;
  const uint64_t want = needed > minLength ? needed : minLength;
  const uint32_t n2 = static_cast<uint32_t>((want + c + 255) / c);
  const uint32_t n1 = static_cast<uint32_t>(chunks.count);
  if (n2 == n1) return;

  // The new ring starts with the write chunk; the chunks written before it keep their
  // order at the end of the ring, so that a delay reads the samples it read before.
  CArray<double*> ring;
  if (!ring.resize(static_cast<int32_t>(n2))) return;  // no memory: the ring stays as it is
  const uint32_t w = writeChunk;
  const uint32_t o = writeOffset;
  if (n1 > 0) {
    const uint32_t keep = minCount(n1, n2);
    ring[0] = chunks[static_cast<int32_t>(w)];
    for (uint32_t j = 1; j < keep; ++j)
      ring[static_cast<int32_t>(n2 - j)] = chunks[static_cast<int32_t>((w + n1 - j) % n1)];
    // The write chunk's samples from o on are the oldest of the old ring, one old ring
    // length back; in the new ring that place belongs to another chunk.
    double* head = ring[0];
    if (head) {
      const uint32_t tail = chunkSize - o;
      if (n2 > n1) {
        double* moved = pool->allocBlock(chunkSize * 8u);
        fill(moved, o, fillValue);
        std::memcpy(moved + o, head + o, tail * sizeof(double));
        ring[static_cast<int32_t>(n2 - n1)] = moved;
        fill(head + o, tail, fillValue);  // before anything written
      } else {
        const double* older = chunks[static_cast<int32_t>((w + n1 - n2) % n1)];
        if (older)
          std::memcpy(head + o, older + o, tail * sizeof(double));
        else
          fill(head + o, tail, fillValue);
      }
    }
    for (uint32_t j = keep; j < n1; ++j) {
      double* dropped = chunks[static_cast<int32_t>((w + n1 - j) % n1)];
      if (dropped) CAudioBlock::release(dropped);
    }
  }
  if (!chunks.resize(static_cast<int32_t>(n2))) {
    // Cannot happen when shrinking; when growing the dropped chunks are none.
    for (int32_t i = 0; i < ring.count; ++i)
      if (ring[i]) CAudioBlock::release(ring[i]);
    chunks.clear();
    totalLength = 0;
    writeChunk = writeOffset = writePos = 0;
    return;
  }
  std::memcpy(chunks.data, ring.data, static_cast<size_t>(n2) * sizeof(double*));
  totalLength = chunkSize * n2;
  writeChunk = 0;
  writePos = totalLength + o;
}

void CDSPModDelay::advanceCrossfade(uint32_t k) {
  if (xfRemaining != k) {
    xfRemaining -= k;
    return;
  }
  if (pendingDelay == noDelay) {
    crossfadeActive = 0;
    crossfadeKernel = 0;
    resize(delay);
    return;
  }
  prevDelay = delay;
  delay = pendingDelay;
  pendingDelay = noDelay;
  startCrossfade();
  resize(prevDelay > delay ? prevDelay : delay);
}

void CDSPModDelay::process(const double* in, double* out, uint32_t n) {
  if (n == 0 || chunks.count == 0) return;
  if (fresh) {
    if (fillFromFirst) fillValue = in[0];
    fresh = 0;
  }
  uint32_t done = 0;
  while (done < n) {
    const bool fading = crossfadeKernel && crossfadeActive;
    if (fading && xfRemaining == 0) {
      advanceCrossfade(0);  // a crossfade of no length ends before any sample is mixed
      continue;
    }
    const uint32_t c = chunkSize;
    const uint32_t count = static_cast<uint32_t>(chunks.count);
    const uint32_t r = writePos - delay;
    const uint32_t s = r % c;
    uint32_t k = minCount(minCount(n - done, c - writeOffset), minCount(c - s, maxStep));
    const double* x1 = chunkAt((r / c) % count) + s;
    const double* x2 = nullptr;
    if (fading) {
      const uint32_t r2 = writePos - prevDelay;
      const uint32_t s2 = r2 % c;
      k = minCount(k, minCount(xfRemaining, c - s2));
      x2 = chunkAt((r2 / c) % count) + s2;
    }
    // Written before it is read: a delay shorter than the step reads this step's input.
    std::memcpy(chunkAt(writeChunk) + writeOffset, in + done, k * sizeof(double));
    double* y = out + done;
    if (!fading) {
      std::memcpy(y, x1, k * sizeof(double));
    } else {
      double w = xfWeight;
      double prev = xfPrevWeight;
      const double coef = xfCoefficient;
      for (uint32_t i = 0; i < k; ++i) {
        y[i] = (w + 0.5) * x2[i] + (0.5 - w) * x1[i];
        const double next = coef * w - prev;
        prev = w;
        w = next;
      }
      xfWeight = w;
      xfPrevWeight = prev;
    }
    // Advance before the crossfade may resize the ring, so that the ring keeps the
    // samples written up to here.
    writePos += k;
    writeOffset += k;
    if (writeOffset == c) {
      writeOffset = 0;
      if (++writeChunk == count) {
        writeChunk = 0;
        writePos = totalLength;
      }
    }
    done += k;
    if (fading) advanceCrossfade(k);
  }
}

void* CAudioLatencyCompEntry::operator new(size_t size) noexcept { return memAlloc(size); }
void CAudioLatencyCompEntry::operator delete(void* p) {
  if (p) memFree(p);
}

}  // namespace bvk
