// Separable Lanczos resampler for blocks of 8-bit pixels with 1 to 4 interleaved
// channels. Each channel is filtered on its own with the same weights (no
// premultiplication). A resampler keeps its buffers, filters and tap tables between
// calls, so that repeated calls with the same geometry redo almost nothing; it is used
// by one thread at a time.
#pragma once
#include <cstdint>

namespace bvk {

// Parameters of one call. Steps are source pixels per destination pixel: below 0 the
// absolute value is used and the offset taken as given; 0 means source length /
// destination length; for 0 and above the offset is shifted by 0.5 x step - 0.5 so that
// pixel centres align. Destination sample i reads the source at offset + i x step
// (source pixel k centred on k).
struct CImageResampleParams {
  int32_t sourceStride = 0;       // bytes; 0 or less: packed rows
  int32_t destinationStride = 0;  // bytes; 0 or less: packed rows
  double stepX = 0.0;
  double stepY = 0.0;
  double offsetX = 0.0;
  double offsetY = 0.0;
  double lobes = 3.0;  // below 2 the call is refused
};

// One windowed-sinc filter for one step, with its cache of kernels per quantised phase.
class CResampleFilter {
 public:
  static constexpr int32_t phaseResolution = 1000;
  static constexpr int32_t kernelsPerBlock = 256;
  static constexpr int32_t blockCount = 4;

  struct Block {
    float* raw = nullptr;
    int32_t capacity = 0;  // floats
    float* aligned = nullptr;
  };

  int32_t taps = 0;          // 2 x halfTaps
  double a = 0.0;            // pi x cutoff
  double b = 0.0;            // pi x cutoff / lobes
  double halfWidth = 0.0;    // lobes / cutoff, source pixels
  int32_t halfTaps = 0;      // ceil(halfWidth)
  int32_t kernelStride = 0;  // floats per kernel: taps x channels rounded up to 4
  int32_t channels = 0;
  Block blocks[blockCount];
  int32_t currentBlock = 0;
  int32_t usedSlots = 0;
  float** phaseTable = nullptr;  // phaseResolution + 1 entries, null = not computed
  int32_t phaseCapacity = 0;
  double lastLobes = 0.0;
  double lastStep = 0.0;
  int32_t lastChannels = 0;
  uint32_t generation = 0;  // bumped by every set-up that changed something

  CResampleFilter() = default;
  ~CResampleFilter();
  CResampleFilter(const CResampleFilter&) = delete;
  CResampleFilter& operator=(const CResampleFilter&) = delete;

  // True when anything changed (the cached kernels are then dropped).
  bool setup(int32_t channels, double lobes, double step);
  // The kernel of the phase of a fraction in [0, 1): trunc(f x 1000 + 0.5).
  const float* getKernel(double fraction);
  // Weights of the taps k = -h .. h - 1 for the distance d of tap 0, normalised to sum 1.
  void calcKernel(float* slot, double d);
  // Index of a fraction's phase.
  static int32_t phaseOf(double fraction) { return static_cast<int32_t>(fraction * phaseResolution + 0.5); }
};

// Tap table of one direction.
class CResampleTaps {
 public:
  struct Entry {
    const float* kernel;
    intptr_t address;     // vertical: absolute address in the column buffer; horizontal: byte offset in a row
    int64_t paddedIndex;  // padded index of the first tap's sample
  };

  int32_t leftMargin = 0;   // copies of the first sample before the line
  int32_t rightMargin = 0;  // copies of the last sample after it
  Entry* entries = nullptr;
  int32_t capacity = 0;
  int32_t lastSourceLength = -1;
  int32_t lastDestinationLength = -1;
  double lastOffset = 0.0;
  const CResampleFilter* lastFilter = nullptr;
  uint32_t lastGeneration = 0;

  CResampleTaps() = default;
  ~CResampleTaps();
  CResampleTaps(const CResampleTaps&) = delete;
  CResampleTaps& operator=(const CResampleTaps&) = delete;

  // Builds (or keeps) the table; true when it was rebuilt.
  bool build(int32_t sourceLength, int32_t destinationLength, CResampleFilter& filter, intptr_t base, double offset);
  // Recomputes the addresses for a new base.
  void rebase(intptr_t base, int32_t channels, int32_t count);
};

class CImageResampler {
 public:
  float* interRaw = nullptr;  // intermediate rows
  uint64_t interCapacity = 0;
  float* inter = nullptr;
  float* columnRaw = nullptr;  // one source column, or one destination row
  int32_t columnCapacity = 0;
  float* column = nullptr;
  CResampleFilter vertical;    // also serves the horizontal direction when both steps are equal
  CResampleFilter horizontal;  // only when the steps differ
  CResampleTaps verticalTaps;
  CResampleTaps horizontalTaps;
  CImageResampler* next = nullptr;  // link of the resampler pool

  CImageResampler() = default;
  ~CImageResampler();
  CImageResampler(const CImageResampler&) = delete;
  CImageResampler& operator=(const CImageResampler&) = delete;

  // Returns the destination height, or 0 when the call is refused (null or identical
  // pointers, negative source size, destination size below 1, lobes below 2) and nothing
  // was written. A source of width or height 0 zeroes the destination rows.
  int32_t resample(const uint8_t* source, int32_t sourceWidth, int32_t sourceHeight, uint8_t* destination,
                   int32_t destinationWidth, int32_t destinationHeight, int32_t channels,
                   const CImageResampleParams* params);

  // Two-channel sums over entries [first, first + count): kernel x samples at each
  // entry's absolute address (convolve2) or at row + address (convolve2Rel); two floats
  // per entry written at out + i x outStride floats.
  static void convolve2(const CResampleTaps::Entry* entries, int32_t count, int32_t taps, float* out,
                        int32_t outStride);
  static void convolve2Rel(const CResampleTaps::Entry* entries, int32_t count, int32_t taps, const float* row,
                           float* out, int32_t outStride);
};

}  // namespace bvk
