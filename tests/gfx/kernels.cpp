// The vector span kernels give the bytes of their scalar references on random inputs,
// lengths and unaligned positions.
#include <functional>

#include "GfxTestSupport.h"
#include "UI/Raster/RasterKernels.h"

using namespace bvk;
using namespace bvk::raster;

namespace {

struct Inputs {
  std::mt19937 rng;
  int32_t n = 0;
  std::vector<uint8_t> src, cover, pairs, index, palette;
  uint32_t color = 0;
  int32_t weight = 0, alpha = 0, k = 0, a = 0;

  explicit Inputs(uint32_t seed) : rng(seed) {}
  uint8_t byte() { return uint8_t(rng()); }
  // Coverage bytes with the values that matter most often.
  uint8_t coverByte() {
    static const uint8_t special[] = {0, 1, 2, 3, 4, 128, 254, 255};
    return rng() % 3 ? byte() : special[rng() % 8];
  }
  // Copy flags for n + 3 pixels: zeros and other values (mostly 1), from the indexes.
  std::vector<uint8_t> copyFlags() const {
    std::vector<uint8_t> copy(size_t(n + 3));
    for (size_t i = 0; i < copy.size(); ++i) copy[i] = index[i] < 96 ? 0 : index[i] < 112 ? index[i] : 1;
    return copy;
  }
  void draw(int32_t count) {
    n = count;
    src.resize(size_t(4 * n + 3));
    cover.resize(size_t(n + 3));
    pairs.resize(size_t(2 * n + 3));
    index.resize(size_t(n + 3));
    palette.resize(1024);
    // The fourth bytes (the alpha of the source-alpha blends) often at their ends too.
    for (size_t i = 0; i < src.size(); ++i) src[i] = i % 4 == 3 ? coverByte() : byte();
    for (uint8_t& b : cover) b = coverByte();
    for (size_t i = 0; i < pairs.size(); ++i) pairs[i] = i % 2 ? coverByte() : byte();
    for (uint8_t& b : index) b = byte();
    for (uint8_t& b : palette) b = byte();
    color = uint32_t(rng());
    static const int32_t weights[] = {0, 1, 129, 16384, 32639, 32767};
    weight = rng() % 2 ? int32_t(rng() % 32768) : weights[rng() % 6];
    alpha = rng() % 2 ? int32_t(rng() % 32640) : weights[rng() % 5];
    k = rng() % 4 ? int32_t(rng() % 129) : (rng() % 2 ? 128 : 0);  // 255 x 128: the largest weight
    a = int32_t(rng() % 129);
  }
};

using Kernel = std::function<void(uint8_t* d, Inputs& in, int32_t off, bool vector)>;

}  // namespace

TEST(RasterKernels, VectorMatchesScalar) {
  const std::pair<const char*, Kernel> kernels[] = {
      {"fill", [](uint8_t* d, Inputs& in, int32_t, bool v) { (v ? fillSse2 : fillScalar)(d, in.n, in.color); }},
      {"trunc15",
       [](uint8_t* d, Inputs& in, int32_t, bool v) { (v ? trunc15Sse2 : trunc15Scalar)(d, in.n, in.color, in.alpha); }},
      {"trunc8Cover",
       [](uint8_t* d, Inputs& in, int32_t o, bool v) {
         (v ? trunc8CoverSse2 : trunc8CoverScalar)(d, in.cover.data() + o % 3, in.n, in.color);
       }},
      {"trunc8Index",
       [](uint8_t* d, Inputs& in, int32_t o, bool v) {
         (v ? trunc8IndexSse2 : trunc8IndexScalar)(d, in.pairs.data() + o % 3, in.n, in.palette.data());
       }},
      {"trunc8CoverOrFill",
       [](uint8_t* d, Inputs& in, int32_t o, bool v) {
         const std::vector<uint8_t> copy = in.copyFlags();
         (v ? trunc8CoverOrFillSse2 : trunc8CoverOrFillScalar)(d, in.cover.data() + o % 3, copy.data() + o % 3, in.n,
                                                              in.color);
       }},
      {"trunc8IndexOrCopy",
       [](uint8_t* d, Inputs& in, int32_t o, bool v) {
         const std::vector<uint8_t> copy = in.copyFlags();
         (v ? trunc8IndexOrCopySse2 : trunc8IndexOrCopyScalar)(d, in.index.data() + o % 3, in.cover.data() + o % 2,
                                                              copy.data() + o % 3, in.n, in.palette.data());
       }},
      {"brighten", [](uint8_t* d, Inputs& in, int32_t, bool v) { (v ? brightenSse2 : brightenScalar)(d, in.n); }},
      {"scale16",
       [](uint8_t* d, Inputs& in, int32_t, bool v) {
         // Multipliers around 1 (the gradient's), beyond the vector range and below 0.
         static const int32_t large[] = {0, 65535, 65536, 78643, (128 << 16) - 1, 128 << 16, -5};
         const int32_t f = in.color & 8 ? int32_t(in.color % (3 << 16)) : large[in.color % 7];
         (v ? scale16Sse2 : scale16Scalar)(d, in.n, f);
       }},
      {"blendConst",
       [](uint8_t* d, Inputs& in, int32_t, bool v) {
         (v ? blendConstSsse3 : blendConstScalar)(d, in.n, in.color, in.weight);
       }},
      {"blendSrc",
       [](uint8_t* d, Inputs& in, int32_t o, bool v) {
         (v ? blendSrcSsse3 : blendSrcScalar)(d, in.src.data() + o % 3, in.n, in.weight);
       }},
      {"blendSrcAlpha",
       [](uint8_t* d, Inputs& in, int32_t o, bool v) {
         (v ? blendSrcAlphaSsse3 : blendSrcAlphaScalar)(d, in.src.data() + o % 3, in.n, in.k);
       }},
      {"blendSrcAlphaOrCopy",
       [](uint8_t* d, Inputs& in, int32_t o, bool v) {
         const std::vector<uint8_t> copy = in.copyFlags();
         (v ? blendSrcAlphaOrCopySsse3 : blendSrcAlphaOrCopyScalar)(d, in.src.data() + o % 3, copy.data() + o % 3,
                                                                    in.n);
       }},
      {"blendIndexAlpha",
       [](uint8_t* d, Inputs& in, int32_t o, bool v) {
         (v ? blendIndexAlphaSsse3 : blendIndexAlphaScalar)(d, in.pairs.data() + o % 3, in.n, in.palette.data(),
                                                            in.k > 127 ? 127 : in.k);
       }},
      {"blendIndex",
       [](uint8_t* d, Inputs& in, int32_t o, bool v) {
         (v ? blendIndexSsse3 : blendIndexScalar)(d, in.index.data() + o % 3, in.n, in.palette.data(), in.weight);
       }},
      {"blendCover",
       [](uint8_t* d, Inputs& in, int32_t o, bool v) {
         (v ? blendCoverSsse3 : blendCoverScalar)(d, in.cover.data() + o % 3, in.n, in.color, in.a);
       }},
  };
  for (const auto& kernel : kernels) {
    Inputs in(static_cast<uint32_t>(std::hash<std::string>()(kernel.first)));
    for (int round = 0; round < 400; ++round) {
      in.draw(round < 40 ? round : int32_t(in.rng() % 300));
      const int32_t off = int32_t(in.rng() % 16);  // unaligned starts
      std::vector<uint8_t> base(size_t(4 * in.n + 40));
      for (uint8_t& b : base) b = in.byte();
      std::vector<uint8_t> ref = base, vec = base;
      kernel.second(ref.data() + off, in, off, false);
      kernel.second(vec.data() + off, in, off, true);
      ASSERT_EQ(vec, ref) << kernel.first << " n " << in.n << " round " << round;
    }
  }
}

// The row fill gives the bytes of the span fill on each of its rows and leaves the bytes
// between the rows alone, for widths around its four-pixel steps.
TEST(RasterKernels, FillRowsIsTheFillOfEachRow) {
  Inputs in(3);
  for (int32_t n = 0; n < 40; ++n) {
    for (int32_t rows : {1, 3}) {
      const int32_t stride = 4 * n + 4 * int32_t(in.rng() % 5), off = int32_t(in.rng() % 16);
      std::vector<uint8_t> base(size_t(off + stride * rows + 4 * n + 16));
      for (uint8_t& b : base) b = in.byte();
      const uint32_t color = uint32_t(in.rng());
      std::vector<uint8_t> ref = base, sse = base, scalar = base;
      for (int32_t r = 0; r < rows; ++r) fillSse2(ref.data() + off + r * stride, n, color);
      fillRowsSse2(sse.data() + off, stride, n, rows, color);
      fillRowsScalar(scalar.data() + off, stride, n, rows, color);
      ASSERT_EQ(sse, ref) << "n " << n << " rows " << rows;
      ASSERT_EQ(scalar, ref) << "n " << n << " rows " << rows;
    }
  }
}

// The blend-or-copy kernel gives the bytes of the source-alpha blend at k = 128 on the
// pixels it blends and of a copy on those it copies (the two operations of the opaque
// pixel runs of a 4-byte layer it draws in one call).
TEST(RasterKernels, BlendOrCopyIsTheBlendAndTheCopy) {
  Inputs in(5);
  for (int round = 0; round < 200; ++round) {
    in.draw(int32_t(in.rng() % 70));
    std::vector<uint8_t> copy(size_t(in.n));
    for (uint8_t& c : copy) c = in.rng() % 3 == 0;
    std::vector<uint8_t> base(size_t(4 * in.n));
    for (uint8_t& b : base) b = in.byte();
    std::vector<uint8_t> got = base, want = base;
    blendSrcAlphaOrCopySsse3(got.data(), in.src.data(), copy.data(), in.n);
    for (int32_t i = 0; i < in.n; ++i) {
      if (copy[size_t(i)])
        std::memcpy(&want[size_t(4 * i)], &in.src[size_t(4 * i)], 4);
      else
        blendSrcAlphaSsse3(&want[size_t(4 * i)], &in.src[size_t(4 * i)], 1, 128);
    }
    ASSERT_EQ(got, want) << "round " << round;
  }
}

// The truncating blend-or-copy kernels give the bytes of the truncating blends of their
// coverage or alpha on the pixels they blend and of the colour or palette entry itself
// on those they copy (the operations of the runs of an opaque 1- or 2-byte layer, which
// they draw a row at a time), whatever the flags around a group of four, at unaligned
// starts and lengths around the group size.
TEST(RasterKernels, TruncatingBlendOrCopyIsTheBlendAndTheCopy) {
  Inputs in(7);
  for (int round = 0; round < 400; ++round) {
    in.draw(round < 24 ? round : int32_t(in.rng() % 70));
    // Copy flags in runs (whole groups of either kind) or at random, with zero coverage
    // often (groups that draw nothing).
    std::vector<uint8_t> copy(size_t(in.n)), value(size_t(in.n));
    const bool runs = round % 2;
    for (int32_t i = 0; i < in.n; ++i) {
      copy[size_t(i)] = runs ? (i / 5) % 3 == 1 : in.rng() % 3 == 0;
      value[size_t(i)] = in.rng() % 3 == 0 ? 0 : in.cover[size_t(i)];
    }
    const int32_t off = int32_t(in.rng() % 8);
    std::vector<uint8_t> base(size_t(4 * in.n + 8));
    for (uint8_t& b : base) b = in.byte();
    for (int kind = 0; kind < 2; ++kind) {
      std::vector<uint8_t> got = base, want = base;
      uint8_t* g = got.data() + off;
      uint8_t* w = want.data() + off;
      if (kind == 0) {
        trunc8CoverOrFillSse2(g, value.data(), copy.data(), in.n, in.color);
        for (int32_t i = 0; i < in.n; ++i)
          copy[size_t(i)] ? fillSse2(w + 4 * i, 1, in.color) : trunc8CoverSse2(w + 4 * i, &value[size_t(i)], 1, in.color);
      } else {
        trunc8IndexOrCopySse2(g, in.index.data(), value.data(), copy.data(), in.n, in.palette.data());
        for (int32_t i = 0; i < in.n; ++i) {
          const uint8_t pair[2] = {in.index[size_t(i)], value[size_t(i)]};
          if (copy[size_t(i)])
            std::memcpy(w + 4 * i, &in.palette[size_t(4 * pair[0])], 4);
          else
            trunc8IndexSse2(w + 4 * i, pair, 1, in.palette.data());
        }
      }
      ASSERT_EQ(got, want) << "kind " << kind << " round " << round << " n " << in.n;
    }
  }
}

// The constant blend half way (its byte-average path) gives the bytes of the scalar
// reference for every pair of destination and colour bytes, at lengths around its
// group of four.
TEST(RasterKernels, HalfWayConstantBlendOnEveryBytePair) {
  for (int32_t s = 0; s < 256; ++s) {
    const uint32_t color = uint32_t(s) | uint32_t(255 - s) << 8 | uint32_t(s ^ 0x5A) << 16 | uint32_t(s) << 24;
    for (int32_t n : {64, 63, 3}) {
      std::vector<uint8_t> ref(size_t(4 * n)), vec;
      for (size_t i = 0; i < ref.size(); ++i) ref[i] = uint8_t(i);
      vec = ref;
      blendConstScalar(ref.data(), n, color, 16384);
      blendConstSsse3(vec.data(), n, color, 16384);
      ASSERT_EQ(vec, ref) << "colour byte " << s << " n " << n;
    }
  }
}

// The per-byte formulas: R rounds half up and clamps; F truncates towards minus infinity.
TEST(RasterKernels, BlendFormulas) {
  EXPECT_EQ(blendRound(0, 255, 16384), 128);
  EXPECT_EQ(blendRound(0, 255, 32639), 254);
  EXPECT_EQ(blendRound(255, 0, 16384), 128);  // halves round up
  EXPECT_EQ(blendRound(10, 10, 32767), 10);
  EXPECT_EQ(blendTrunc(0, 255, 255, 8), 254);
  EXPECT_EQ(blendTrunc(255, 0, 1, 8), 254);  // floor(-255 / 256) = -1
  EXPECT_EQ(blendTrunc(100, 200, 16384, 15), 150);
  EXPECT_EQ(blendTrunc(7, 200, int64_t(255) * 32639, 23), 198);
}
