// TOSK against zlib on RGBA image data (the content of image sets and fonts):
// encode and decode throughput (bytes of uncompressed data per second) and the
// compressed size as a fraction of the input ("ratio"). zlib runs at level 5, the
// level of the framework's zlib blocks; the block benchmarks add the stream headers
// and, for reading, the in-place decode from a compiled-in style memory stream.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <vector>

#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/CTosk.h"
#include "Core/Streams/CWriteSeqBuffer.h"
#include "Core/System/CError.h"

namespace {

// An interface graphic: gradients, flat panels, anti-aliased round shapes, a text-like
// pattern and sparse noise; the fourth byte of every pixel is 255.
std::vector<uint8_t> benchImage(int w, int h) {
  std::vector<uint8_t> out(static_cast<size_t>(w) * h * 4);
  std::mt19937 rng(11);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &out[(static_cast<size_t>(y) * w + x) * 4];
      const int cx = (x % 128) - 64, cy = (y % 128) - 64;
      const int r2 = cx * cx + cy * cy;
      const uint8_t base = static_cast<uint8_t>(30 + (y * 50) / h);
      if (r2 < 44 * 44) {
        const int shade = 110 + (cx + cy) / 3;
        p[0] = static_cast<uint8_t>(shade);
        p[1] = static_cast<uint8_t>(shade + 8);
        p[2] = static_cast<uint8_t>(shade + 20);
      } else if (r2 < 46 * 46) {
        const uint8_t edge = static_cast<uint8_t>(base + (46 * 46 - r2) / 4);
        p[0] = p[1] = p[2] = edge;
      } else {
        p[0] = base;
        p[1] = static_cast<uint8_t>(base + 2);
        p[2] = static_cast<uint8_t>(base + 6);
      }
      if (y % 16 < 9 && ((x * 7 + y * 3) % 11) < 3 && (x / 64) % 3 == 1) p[0] = p[1] = p[2] = 220;
      if (rng() % 37 == 0) p[2] ^= 1;
      p[3] = 255;
    }
  }
  return out;
}

const std::vector<uint8_t>& image(int side) {
  static std::vector<uint8_t> small = benchImage(128, 128);
  static std::vector<uint8_t> large = benchImage(512, 512);
  return side == 128 ? small : large;
}

void BM_ToskEncode(benchmark::State& state) {
  const std::vector<uint8_t>& src = image(static_cast<int>(state.range(0)));
  std::vector<uint8_t> dst(bvk::toskEncodeBound(static_cast<uint32_t>(src.size())));
  uint32_t c = 0;
  for (auto _ : state) {
    c = bvk::toskEncode(src.data(), static_cast<uint32_t>(src.size()), dst.data());
    benchmark::DoNotOptimize(c);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(src.size()));
  state.counters["ratio"] = static_cast<double>(c) / static_cast<double>(src.size());
}

void BM_ToskDecode(benchmark::State& state) {
  const std::vector<uint8_t>& src = image(static_cast<int>(state.range(0)));
  std::vector<uint8_t> enc(bvk::toskEncodeBound(static_cast<uint32_t>(src.size())));
  const uint32_t c = bvk::toskEncode(src.data(), static_cast<uint32_t>(src.size()), enc.data());
  std::vector<uint8_t> dst(src.size());
  for (auto _ : state) {
    const int32_t r = bvk::toskDecode2(enc.data(), dst.data(), c, static_cast<uint32_t>(dst.size()), nullptr);
    benchmark::DoNotOptimize(r);
  }
  if (dst != src) state.SkipWithError("TOSK decode mismatch");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(src.size()));
  state.counters["ratio"] = static_cast<double>(c) / static_cast<double>(src.size());
}

void BM_ZlibEncode(benchmark::State& state) {
  const std::vector<uint8_t>& src = image(static_cast<int>(state.range(0)));
  const int level = static_cast<int>(state.range(1));
  std::vector<uint8_t> dst(compressBound(src.size()));
  uLongf c = 0;
  for (auto _ : state) {
    c = dst.size();
    compress2(dst.data(), &c, src.data(), src.size(), level);
    benchmark::DoNotOptimize(c);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(src.size()));
  state.counters["ratio"] = static_cast<double>(c) / static_cast<double>(src.size());
}

void BM_ZlibDecode(benchmark::State& state) {
  const std::vector<uint8_t>& src = image(static_cast<int>(state.range(0)));
  const int level = static_cast<int>(state.range(1));
  std::vector<uint8_t> enc(compressBound(src.size()));
  uLongf c = enc.size();
  compress2(enc.data(), &c, src.data(), src.size(), level);
  std::vector<uint8_t> dst(src.size());
  for (auto _ : state) {
    uLongf n = dst.size();
    const int r = uncompress(dst.data(), &n, enc.data(), c);
    benchmark::DoNotOptimize(r);
  }
  if (dst != src) state.SkipWithError("zlib decode mismatch");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(src.size()));
  state.counters["ratio"] = static_cast<double>(c) / static_cast<double>(src.size());
}

// The framework's block operations: write into a segmented buffer, read back from a
// static memory stream (TOSK in place, zlib through its inflating stream).
template <bool Tosk>
void BM_BlockWrite(benchmark::State& state) {
  const std::vector<uint8_t>& src = image(static_cast<int>(state.range(0)));
  bvk::CByteArray data;
  data.assign(src.data(), static_cast<int32_t>(src.size()));
  uint32_t size = 0;
  for (auto _ : state) {
    bvk::CWriteSeqBuffer out;
    bvk::CError* err = Tosk ? out.writeCompressedDataTOSK(data, 0) : out.writeCompressedData(data, 0);
    if (err) {
      bvk::CError::destroy(err);
      state.SkipWithError("write failed");
      break;
    }
    size = out.getSize();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(src.size()));
  state.counters["ratio"] = static_cast<double>(size) / static_cast<double>(src.size());
}

template <bool Tosk>
void BM_BlockRead(benchmark::State& state) {
  const std::vector<uint8_t>& src = image(static_cast<int>(state.range(0)));
  bvk::CByteArray data;
  data.assign(src.data(), static_cast<int32_t>(src.size()));
  bvk::CWriteSeqBuffer out;
  bvk::CError::destroy(Tosk ? out.writeCompressedDataTOSK(data, 0) : out.writeCompressedData(data, 0));
  bvk::CByteArray block;
  out.moveTo(block);
  bvk::CByteArray back;
  for (auto _ : state) {
    bvk::CMemoryReaderStatic in(block.data, block.size);
    bvk::CError* err = Tosk ? in.readCompressedDataTOSK(back, 0) : in.readCompressedData(back, 0);
    if (err) {
      bvk::CError::destroy(err);
      state.SkipWithError("read failed");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(src.size()));
  state.counters["ratio"] = static_cast<double>(block.size) / static_cast<double>(src.size());
}

}  // namespace

BENCHMARK(BM_ToskEncode)->Arg(128)->Arg(512);
BENCHMARK(BM_ZlibEncode)->Args({128, 5})->Args({512, 5});
BENCHMARK(BM_ToskDecode)->Arg(128)->Arg(512);
BENCHMARK(BM_ZlibDecode)->Args({128, 5})->Args({512, 5});
BENCHMARK_TEMPLATE(BM_BlockWrite, true)->Arg(512);
BENCHMARK_TEMPLATE(BM_BlockWrite, false)->Arg(512);
BENCHMARK_TEMPLATE(BM_BlockRead, true)->Arg(512);
BENCHMARK_TEMPLATE(BM_BlockRead, false)->Arg(512);

BENCHMARK_MAIN();
