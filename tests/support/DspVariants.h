// The processor variants of the DSP kernels, for tests that hold every variant to the
// same result: each with the code dspInitForCpu takes and whether this machine runs it.
//
//   for (const tarnotest::DspVariant& v : tarnotest::dspVariants()) {
//     if (!v.runs) continue;
//     dspInitForCpu(v.code);
//     ...
//   }
//   dspInitForCpu(-1);
#pragma once

#include <cstdint>

namespace tarnotest {

struct DspVariant {
  const char* name;
  int32_t code;
  bool runs;
};

struct DspVariants {
  DspVariant list[4];
  const DspVariant* begin() const { return list; }
  const DspVariant* end() const { return list + 4; }
};

inline DspVariants dspVariants() {
  return DspVariants{{{"Sse2", 0, true},
                      {"Ssse3", 33, __builtin_cpu_supports("ssse3") != 0},
                      {"Sse4", 35, __builtin_cpu_supports("sse4.1") != 0},
                      {"Avx", 70, __builtin_cpu_supports("avx") != 0}}};
}

}  // namespace tarnotest
