// Lanczos resampler: filters with per-phase kernel caches, tap tables, and the
// vertical-then-horizontal passes over blocks of destination rows.
#include "Graphics/CImageResampler.h"

#include <cfenv>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace bvk {

namespace {

constexpr double resamplePi = 3.14159265358979323846;
constexpr double resampleBudget = 5500000.0;  // bytes shared by the source and the intermediate rows

// Makes a float buffer hold at least `needed` floats with a 16-byte aligned start; the
// contents are not kept. Returns whether the aligned start moved.
template <class Cap>
bool resampleGrow(float*& raw, Cap& capacity, float*& aligned, uint64_t needed) {
  if (raw && static_cast<uint64_t>(capacity) >= needed) return false;
  float* old = aligned;
  std::free(raw);
  raw = static_cast<float*>(std::malloc(static_cast<size_t>(needed) * sizeof(float) + 16));
  if (!raw) std::abort();
  capacity = static_cast<Cap>(needed);
  aligned = reinterpret_cast<float*>((reinterpret_cast<uintptr_t>(raw) + 15) & ~static_cast<uintptr_t>(15));
  return aligned != old;
}

int32_t resampleClampIndex(int64_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : static_cast<int32_t>(v); }

inline uint8_t resampleByteTail(float v) {
  if (v < 0.0f) v = 0.0f;
  if (v > 255.0f) v = 255.0f;
  return static_cast<uint8_t>(static_cast<int32_t>(v + 0.5f));
}

inline uint8_t resampleByteEven(float v) {
  if (v < 0.0f) v = 0.0f;
  if (v > 255.0f) v = 255.0f;
  return static_cast<uint8_t>(std::lrintf(v));  // round-to-nearest mode: halves to even
}

}  // namespace

// ---- filter -------------------------------------------------------------------------

CResampleFilter::~CResampleFilter() {
  for (Block& b : blocks) std::free(b.raw);
  std::free(phaseTable);
}

bool CResampleFilter::setup(int32_t newChannels, double lobes, double step) {
  if (lobes == lastLobes && step == lastStep && newChannels == lastChannels) return false;
  const double cutoff = step > 1.0 ? 1.0 / step : 1.0;
  a = resamplePi * cutoff;
  b = a / lobes;
  halfWidth = lobes / cutoff;
  halfTaps = static_cast<int32_t>(std::ceil(halfWidth));
  taps = 2 * halfTaps;
  channels = newChannels;
  kernelStride = (taps * channels + 3) & ~3;
  if (phaseCapacity < phaseResolution + 1) {
    std::free(phaseTable);
    phaseTable = static_cast<float**>(std::malloc(sizeof(float*) * (phaseResolution + 1)));
    if (!phaseTable) std::abort();
    phaseCapacity = phaseResolution + 1;
  }
  std::memset(phaseTable, 0, sizeof(float*) * static_cast<size_t>(phaseCapacity));
  resampleGrow(blocks[0].raw, blocks[0].capacity, blocks[0].aligned,
               static_cast<uint64_t>(kernelsPerBlock) * static_cast<uint64_t>(kernelStride) + 16);
  currentBlock = 0;
  usedSlots = 0;
  lastLobes = lobes;
  lastStep = step;
  lastChannels = newChannels;
  ++generation;
  return true;
}

void CResampleFilter::calcKernel(float* slot, double d) {
  const int32_t h = halfTaps;
  const double t0 = -h + d;
  double saPrev = std::sin(a * (t0 - 1.0)), sa = std::sin(a * t0);
  double sbPrev = std::sin(b * (t0 - 1.0)), sb = std::sin(b * t0);
  const double ca2 = 2.0 * std::cos(a), cb2 = 2.0 * std::cos(b);
  const bool nearOne = std::fabs(d - 1.0) < 2.3e-13;
  const bool limit = std::fabs(d) < 2.3e-13 || nearOne;
  const int32_t zeroTap = nearOne ? -1 : 0;
  for (int32_t k = -h; k < h; ++k) {
    const double t = k + d;
    double w;
    if (k == zeroTap && limit)
      w = a * b;
    else
      w = sa * sb / (t * t);
    if (k == -h && t < -halfWidth) w = 0.0;
    if (k == h - 1 && t > halfWidth) w = 0.0;
    slot[k + h] = static_cast<float>(w);
    const double na = ca2 * sa - saPrev, nb = cb2 * sb - sbPrev;
    saPrev = sa;
    sa = na;
    sbPrev = sb;
    sb = nb;
  }
  double sum = 0.0;
  for (int32_t i = 0; i < taps; ++i) sum += static_cast<double>(slot[i]);
  const double inv = 1.0 / sum;
  for (int32_t i = 0; i < taps; ++i) slot[i] = static_cast<float>(static_cast<double>(slot[i]) * inv);
}

const float* CResampleFilter::getKernel(double fraction) {
  int32_t q = phaseOf(fraction);
  if (q < 0) q = 0;
  if (q > phaseResolution) q = phaseResolution;
  if (phaseTable[q]) return phaseTable[q];
  if (usedSlots == kernelsPerBlock && currentBlock + 1 < blockCount) {
    ++currentBlock;
    usedSlots = 0;
    Block& nb = blocks[currentBlock];
    resampleGrow(nb.raw, nb.capacity, nb.aligned,
                 static_cast<uint64_t>(kernelsPerBlock) * static_cast<uint64_t>(kernelStride) + 16);
  }
  float* slot = blocks[currentBlock].aligned + static_cast<size_t>(usedSlots) * static_cast<size_t>(kernelStride);
  ++usedSlots;
  calcKernel(slot, 1.0 - q / static_cast<double>(phaseResolution));
  if (channels >= 2)
    for (int32_t j = taps - 1; j >= 0; --j) {
      const float w = slot[j];
      for (int32_t c = channels - 1; c >= 0; --c) slot[j * channels + c] = w;
    }
  phaseTable[q] = slot;
  return slot;
}

// ---- tap tables ---------------------------------------------------------------------

CResampleTaps::~CResampleTaps() { std::free(entries); }

bool CResampleTaps::build(int32_t n, int32_t m, CResampleFilter& filter, intptr_t base, double offset) {
  const bool sameFilter = lastFilter == &filter && lastGeneration == filter.generation;
  if (sameFilter && n == lastSourceLength && m == lastDestinationLength && offset == lastOffset) return false;
  const double s = filter.lastStep;
  const int32_t h = filter.halfTaps;
  const double last = (m - 1) * s + offset;
  const int64_t lm = static_cast<int64_t>(h) - 1 - static_cast<int64_t>(std::floor(offset));
  const int64_t rm = static_cast<int64_t>(h) - n + static_cast<int64_t>(std::floor(last)) + 1;
  leftMargin = lm > 0 ? static_cast<int32_t>(lm) : 0;
  rightMargin = rm > 0 ? static_cast<int32_t>(rm) : 0;
  if (capacity < m) {
    std::free(entries);
    entries = static_cast<Entry*>(std::malloc(sizeof(Entry) * static_cast<size_t>(m)));
    if (!entries) std::abort();
    capacity = m;
  }
  for (int32_t i = 0; i < m; ++i) {
    const double p = i == m - 1 ? last : i * s + offset;
    const double fl = std::floor(p);
    Entry& e = entries[i];
    e.kernel = filter.getKernel(p - fl);
    e.paddedIndex = static_cast<int64_t>(fl) - (h - 1) + leftMargin;
    e.address = base + static_cast<intptr_t>(e.paddedIndex * filter.channels * 4);
  }
  lastSourceLength = n;
  lastDestinationLength = m;
  lastOffset = offset;
  lastFilter = &filter;
  lastGeneration = filter.generation;
  return true;
}

void CResampleTaps::rebase(intptr_t base, int32_t channels, int32_t count) {
  for (int32_t i = 0; i < count; ++i)
    entries[i].address = base + static_cast<intptr_t>(entries[i].paddedIndex * channels * 4);
}

// ---- resampler ----------------------------------------------------------------------

CImageResampler::~CImageResampler() {
  std::free(interRaw);
  std::free(columnRaw);
}

namespace {

// Two-channel sum of one entry: four taps (eight floats) at a time, then a remainder of
// two taps, folded into the two channel sums.
inline void resampleSum2(const float* w, const float* s, int32_t taps, float* out) {
  float acc[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  const int32_t floats = taps * 2;
  int32_t i = 0;
  for (; i + 8 <= floats; i += 8)
    for (int32_t l = 0; l < 8; ++l) acc[l] += w[i + l] * s[i + l];
  if (i < floats)
    for (int32_t l = 0; l < 4; ++l) acc[l] += w[i + l] * s[i + l];
  out[0] = (acc[0] + acc[4]) + (acc[2] + acc[6]);
  out[1] = (acc[1] + acc[5]) + (acc[3] + acc[7]);
}

}  // namespace

void CImageResampler::convolve2(const CResampleTaps::Entry* entries, int32_t count, int32_t taps, float* out,
                                int32_t outStride) {
  for (int32_t j = 0; j < count; ++j)
    resampleSum2(entries[j].kernel, reinterpret_cast<const float*>(entries[j].address), taps,
                 out + static_cast<size_t>(j) * outStride);
}

void CImageResampler::convolve2Rel(const CResampleTaps::Entry* entries, int32_t count, int32_t taps, const float* row,
                                   float* out, int32_t outStride) {
  for (int32_t j = 0; j < count; ++j)
    resampleSum2(entries[j].kernel, row + entries[j].address / 4, taps, out + static_cast<size_t>(j) * outStride);
}

namespace {

// Weighted sum of taps x channels floats, one sum per channel.
template <int Ch>
inline void resampleSum(const float* w, const float* s, int32_t taps, float* out) {
  float acc[Ch];
  for (int c = 0; c < Ch; ++c) acc[c] = 0.0f;
  for (int32_t t = 0; t < taps; ++t)
    for (int c = 0; c < Ch; ++c) acc[c] += w[t * Ch + c] * s[t * Ch + c];
  for (int c = 0; c < Ch; ++c) out[c] = acc[c];
}

inline void resampleSumAny(int32_t ch, const float* w, const float* s, int32_t taps, float* out) {
  switch (ch) {
    case 1: resampleSum<1>(w, s, taps, out); break;
    case 3: resampleSum<3>(w, s, taps, out); break;
    default: resampleSum<4>(w, s, taps, out); break;
  }
}

void resampleAxis(double step, double offset, int32_t n, int32_t m, double& s, double& o) {
  if (step < 0.0) {
    s = -step;
    o = offset;
  } else if (step == 0.0) {
    s = static_cast<double>(n) / static_cast<double>(m);
    o = offset + 0.5 * s - 0.5;
  } else {
    s = step;
    o = offset + 0.5 * s - 0.5;
  }
}

const CImageResampleParams& resampleDefaults() {
  static const CImageResampleParams defaults;  // initialised once, thread-safe
  return defaults;
}

}  // namespace

int32_t CImageResampler::resample(const uint8_t* src, int32_t sw, int32_t sh, uint8_t* dst, int32_t dw, int32_t dh,
                                  int32_t ch, const CImageResampleParams* params) {
  const CImageResampleParams& p = params ? *params : resampleDefaults();
  if (!src || !dst || src == dst || sw < 0 || sh < 0 || dw <= 0 || dh <= 0 || !(p.lobes >= 2.0)) return 0;
  if (ch < 1 || ch > 4) return 0;
  const int64_t dstStride = p.destinationStride > 0 ? p.destinationStride : static_cast<int64_t>(dw) * ch;
  const size_t rowBytes = static_cast<size_t>(dw) * static_cast<size_t>(ch);
  if (sw == 0 || sh == 0) {
    for (int32_t r = 0; r < dh; ++r) std::memset(dst + r * dstStride, 0, rowBytes);
    return dh;
  }
  const int64_t srcStride = p.sourceStride > 0 ? p.sourceStride : static_cast<int64_t>(sw) * ch;

  double sx, ox, sy, oy;
  resampleAxis(p.stepX, p.offsetX, sw, dw, sx, ox);
  resampleAxis(p.stepY, p.offsetY, sh, dh, sy, oy);

  // Filters and tap tables: a changed vertical filter rebuilds both tables.
  const bool verticalChanged = vertical.setup(ch, p.lobes, sy);
  CResampleFilter* hf = &vertical;
  if (sx != sy) {
    horizontal.setup(ch, p.lobes, sx);
    hf = &horizontal;
  }
  if (verticalChanged) {
    verticalTaps.lastFilter = nullptr;
    horizontalTaps.lastFilter = nullptr;
  }
  verticalTaps.build(sh, dh, vertical, reinterpret_cast<intptr_t>(column), oy);
  horizontalTaps.build(sw, dw, *hf, 0, ox);

  const int32_t vtaps = vertical.taps, htaps = hf->taps;
  const int32_t tm = verticalTaps.leftMargin, bm = verticalTaps.rightMargin;
  const int32_t lmx = horizontalTaps.leftMargin, rmx = horizontalTaps.rightMargin;
  const int64_t prl = (static_cast<int64_t>(lmx) + sw + rmx) * ch;  // padded row length, floats

  int64_t rowsPerBlock = static_cast<int64_t>(
      std::trunc(dh * resampleBudget / (1.0 + static_cast<double>(srcStride) * sh + 4.0 * dh * static_cast<double>(prl))));
  if (rowsPerBlock < 8) rowsPerBlock = 8;
  if (rowsPerBlock > dh) rowsPerBlock = dh;

  const int64_t columnFloats = (static_cast<int64_t>(tm) + sh + bm) * ch;
  const int64_t destFloats = static_cast<int64_t>(dw) * ch;
  const uint64_t columnNeeded = static_cast<uint64_t>(columnFloats > destFloats ? columnFloats : destFloats) + 16;
  resampleGrow(columnRaw, columnCapacity, column, columnNeeded);
  if (verticalTaps.entries[0].address !=
      reinterpret_cast<intptr_t>(column) + static_cast<intptr_t>(verticalTaps.entries[0].paddedIndex * ch * 4))
    verticalTaps.rebase(reinterpret_cast<intptr_t>(column), ch, dh);
  resampleGrow(interRaw, interCapacity, inter, static_cast<uint64_t>(rowsPerBlock * prl) + 16);

  const int savedRounding = std::fegetround();
  std::fesetround(FE_TONEAREST);
  const int32_t total = dw * ch;
  const int32_t groups = total & ~3;
  for (int32_t j0 = 0; j0 < dh; j0 += static_cast<int32_t>(rowsPerBlock)) {
    const int32_t j1 = static_cast<int32_t>(j0 + rowsPerBlock < dh ? j0 + rowsPerBlock : dh);
    const int64_t rlo = verticalTaps.entries[j0].paddedIndex;
    const int64_t rhi = verticalTaps.entries[j1 - 1].paddedIndex + vtaps - 1;

    // Vertical pass, column by column.
    for (int32_t x = 0; x < sw; ++x) {
      const uint8_t* sp = src + static_cast<size_t>(x) * ch;
      for (int64_t r = rlo; r <= rhi; ++r) {
        const int32_t srow = resampleClampIndex(r - tm, 0, sh - 1);
        const uint8_t* s = sp + srow * srcStride;
        float* c = column + r * ch;
        for (int32_t k = 0; k < ch; ++k) c[k] = s[k];
      }
      float* out = inter + (static_cast<int64_t>(lmx) + x) * ch;
      if (ch == 2) {
        convolve2(verticalTaps.entries + j0, j1 - j0, vtaps, out, static_cast<int32_t>(prl));
      } else {
        for (int32_t j = j0; j < j1; ++j) {
          const CResampleTaps::Entry& e = verticalTaps.entries[j];
          resampleSumAny(ch, e.kernel, reinterpret_cast<const float*>(e.address), vtaps, out + (j - j0) * prl);
        }
      }
    }

    // Horizontal pass and conversion, row by row.
    for (int32_t j = j0; j < j1; ++j) {
      float* row = inter + (j - j0) * prl;
      const float* firstPixel = row + static_cast<int64_t>(lmx) * ch;
      const float* lastPixel = row + (static_cast<int64_t>(lmx) + sw - 1) * ch;
      for (int32_t i = 0; i < lmx; ++i)
        for (int32_t k = 0; k < ch; ++k) row[static_cast<int64_t>(i) * ch + k] = firstPixel[k];
      for (int32_t i = 0; i < rmx; ++i)
        for (int32_t k = 0; k < ch; ++k) row[(static_cast<int64_t>(lmx) + sw + i) * ch + k] = lastPixel[k];
      if (ch == 2) {
        convolve2Rel(horizontalTaps.entries, dw, htaps, row, column, 2);
      } else {
        for (int32_t i = 0; i < dw; ++i) {
          const CResampleTaps::Entry& e = horizontalTaps.entries[i];
          resampleSumAny(ch, e.kernel, row + e.address / 4, htaps, column + static_cast<size_t>(i) * ch);
        }
      }
      uint8_t* d = dst + j * dstStride;
      for (int32_t i = 0; i < groups; ++i) d[i] = resampleByteEven(column[i]);
      for (int32_t i = groups; i < total; ++i) d[i] = resampleByteTail(column[i]);
    }
  }
  std::fesetround(savedRounding);
  return dh;
}

}  // namespace bvk
