// The direct-kernel tables of every processor variant, for the small-kernel tests: which
// variant each table belongs to, whether this processor can run it, and a call helper.
#pragma once

#include "FFT/FftSmallKernels.h"

#include <string>
#include <vector>

namespace fftkern {

struct KernelVariant {
    std::string name;
    const FftDirectKernelTable* fwd;
    const FftDirectKernelTable* inv;
    bool avx;
};

inline const KernelVariant kVariants[] = {
    {"Sse2", &fftDirectKernelsFwdSse2, &fftDirectKernelsInvSse2, false},
    {"Ssse3", &fftDirectKernelsFwdSsse3, &fftDirectKernelsInvSsse3, false},
    {"Sse4", &fftDirectKernelsFwdSse4, &fftDirectKernelsInvSse4, false},
    {"Avx", &fftDirectKernelsFwdAvx, &fftDirectKernelsInvAvx, true},
};

inline bool runnable(const KernelVariant& v) { return !v.avx || __builtin_cpu_supports("avx"); }

// Output of one kernel call `c(src, dst)` on `in`; the output starts filled with -99.
template <class Call>
std::vector<double> run(const Call& c, const std::vector<double>& in) {
    std::vector<double> out(in.size(), -99.0);
    c(in.data(), out.data());
    return out;
}

}  // namespace fftkern
