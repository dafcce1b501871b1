// Parameter values: the writes the audio thread applies once per sub-block (one
// element, and a whole group), the value blob written and read back, and value texts.
// No peer: the figures are the framework's own baseline.
//
//   write_one     one element of one group of an 8-group numeric storage
//   write_group   a truncating write of all 16 elements of a group
//   blob          storage image of 8 groups x 16 elements saved and loaded again
//   text_freq     format-0 text of a frequency
#include <benchmark/benchmark.h>

#include <vector>

#include "Audio/Converters/CAudioParamConverterFreq.h"
#include "Audio/Params/CAudioParamChange.h"
#include "Audio/Params/CAudioParamInfo.h"
#include "Audio/Params/CAudioParamStorage.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/CWriteSeqBuffer.h"
#include "Core/System/CError.h"

namespace {

constexpr int groups = 8;
constexpr int elements = 16;

void fill(bvk::CAudioParamStorage& s) {
  s.setFormat(1, 0, false, false);
  std::vector<double> v(elements, 0.5);
  for (int g = 0; g < groups; ++g) {
    bvk::CAudioParamChange c;
    c.group = static_cast<uint32_t>(g);
    c.count = elements;
    c.values = v.data();
    s.setValues(c);
  }
}

void writeOne(benchmark::State& state) {
  bvk::CAudioParamStorage s;
  fill(s);
  double value = 0.25;
  bvk::CAudioParamChange c;
  c.group = 3;
  c.firstElement = 7;
  c.count = 1;
  c.values = &value;
  for (auto _ : state) {
    value += 1e-9;
    s.setValues(c);
    benchmark::DoNotOptimize(s.getGroupValues(3));
  }
  state.SetItemsProcessed(state.iterations());
}

void writeGroup(benchmark::State& state) {
  bvk::CAudioParamStorage s;
  fill(s);
  std::vector<double> v(elements, 0.75);
  bvk::CAudioParamChange c;
  c.group = 5;
  c.count = elements;
  c.truncate = 1;
  c.values = v.data();
  for (auto _ : state) {
    s.setValues(c);
    benchmark::DoNotOptimize(s.getGroupValues(5));
  }
  state.SetItemsProcessed(state.iterations());
}

void blob(benchmark::State& state) {
  bvk::CAudioParamStorage s;
  fill(s);
  bvk::CAudioParamStorage back;
  back.setFormat(1, 0, false, false);
  bvk::CByteArray bytes;
  for (auto _ : state) {
    bvk::CWriteSeqBuffer out;
    bvk::CError::destroy(s.save(out, -1));
    out.moveTo(bytes);
    bvk::CMemoryReader in(bytes.data, bytes.size);
    bvk::CError::destroy(back.load(in));
    benchmark::DoNotOptimize(back.getGroupValues(7));
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size));
}

void textFreq(benchmark::State& state) {
  auto* converter = new bvk::CAudioParamConverterFreq();
  bvk::CAudioParamInfo info;
  info.elementSize = 1;
  info.minValues.append(20.0);
  info.maxValues.append(20000.0);
  double v = 1234.5;
  for (auto _ : state) {
    bvk::CString t = converter->valueToText(info, 0, nullptr, 0, v);
    benchmark::DoNotOptimize(t.c_str());
  }
  state.SetItemsProcessed(state.iterations());
  delete converter;
}

}  // namespace

BENCHMARK(writeOne)->Name("write_one");
BENCHMARK(writeGroup)->Name("write_group");
BENCHMARK(blob)->Name("blob");
BENCHMARK(textFreq)->Name("text_freq");
BENCHMARK_MAIN();
