// Real forward and inverse transforms of orders 5 to 22, each processor variant forced in
// turn, side by side with FFTW (fftw_plan_dft_r2c_1d / c2r, FFTW_MEASURE, one thread, out of
// place, plans made before timing). Ours run out of place through the public operations
// with a caller's work buffer. Time per transform in ns; after the runs a table gives each
// variant's time and its ratio to FFTW's (the medians when run with repetitions).
//
// FFTW's c2r plans use their input as scratch (it roughly doubles per run), so both
// inverse benchmarks restore their input every 128 transforms with the timer paused.
#include <benchmark/benchmark.h>
#include <fftw3.h>

#include "FFT/DspCpu.h"
#include "FFT/FftDispatch.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// The cache-blocked path serves orders from 16 (SSE2), 18 (SSSE3, SSE4.1) and 19 (AVX) on.
const int kFirstOrder = 5, kLastOrder = 22;
const int kRestoreEvery = 128;

struct VariantInfo {
    const char* name;
    int32_t cpuCode;  // processor-type code that forces the variant
    bool needsAvx;
};
const VariantInfo kVariants[] = {
    {"Sse2", 0, false}, {"Ssse3", 33, false}, {"Sse4", 35, false}, {"Avx", 70, true}};

std::vector<double> signal(size_t n, double phase) {
    std::vector<double> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = std::sin(0.37 * double(i) + phase) + 0.25 * std::cos(1.3 * double(i));
    return v;
}

// Caller memory of a record, its init buffer, its work buffer and the arrays.
struct OurSetup {
    std::vector<uint8_t> recordMem, init, work;
    FftRealSpec* rec = nullptr;
    double* src;
    double* dst;
    DspStatus status = dspStsOk;
    OurSetup(int order, bool forward) {
        const int n = 1 << order;
        int32_t specSize = 0, initSize = 0, workSize = 0;
        status = fftRealGetSize(order, FftFlagNoScale, 0, &specSize, &initSize, &workSize);
        recordMem.resize(size_t(specSize));
        init.resize(size_t(initSize) + 1);
        work.resize(size_t(workSize) + 1);
        if (status == dspStsOk) status = fftRealInit(&rec, order, FftFlagNoScale, 0, recordMem.data(), init.data());
        src = fftw_alloc_real(size_t(n));
        dst = fftw_alloc_real(size_t(n));
        const std::vector<double> x = signal(size_t(n), forward ? 0.0 : 1.0);
        std::memcpy(src, x.data(), size_t(n) * 8);
    }
    ~OurSetup() {
        fftw_free(src);
        fftw_free(dst);
    }
};

void ours(benchmark::State& state, const VariantInfo* v, bool forward, int order) {
    if (v->needsAvx && !__builtin_cpu_supports("avx")) {
        state.SkipWithError("this processor has no AVX");
        return;
    }
    dspInitForCpu(v->cpuCode);
    OurSetup s(order, forward);
    if (s.status != dspStsOk) {
        state.SkipWithError("set-up failed");
        return;
    }
    const DspRealTransformFn f = forward ? fftRealForward : fftRealInverse;
    const DspStatus st = f(s.src, s.dst, s.rec, s.work.data());
    if (st != dspStsOk) {
        state.SkipWithError("transform failed");
        return;
    }
    const size_t n = size_t(1) << order;
    const std::vector<double> keep(s.src, s.src + n);
    int count = 0;
    for (auto _ : state) {
        f(s.src, s.dst, s.rec, s.work.data());
        benchmark::DoNotOptimize(s.dst);
        benchmark::ClobberMemory();
        if (!forward && ++count == kRestoreEvery) {
            state.PauseTiming();
            std::memcpy(s.src, keep.data(), n * 8);
            count = 0;
            state.ResumeTiming();
        }
    }
    dspInitForCpu(-1);
}

void fftw(benchmark::State& state, bool forward, int order) {
    const int n = 1 << order;
    double* real = fftw_alloc_real(size_t(n));
    fftw_complex* cx = fftw_alloc_complex(size_t(n) / 2 + 1);
    fftw_plan p = forward ? fftw_plan_dft_r2c_1d(n, real, cx, FFTW_MEASURE)
                          : fftw_plan_dft_c2r_1d(n, cx, real, FFTW_MEASURE);
    const std::vector<double> x = signal(size_t(n), forward ? 0.0 : 1.0);
    std::vector<double> keep(size_t(n) + 2, 0.0);
    if (forward) {
        std::memcpy(real, x.data(), size_t(n) * 8);
    } else {
        // A half spectrum with a real DC and Nyquist value.
        for (int k = 0; k <= n / 2; ++k) {
            keep[2 * k] = x[size_t(k) % size_t(n)];
            keep[2 * k + 1] = (k == 0 || k == n / 2) ? 0.0 : x[size_t(n - 1 - k)];
        }
        std::memcpy(cx, keep.data(), keep.size() * 8);
    }
    int count = 0;
    for (auto _ : state) {
        fftw_execute(p);
        benchmark::DoNotOptimize(real);
        benchmark::DoNotOptimize(cx);
        benchmark::ClobberMemory();
        if (!forward && ++count == kRestoreEvery) {
            state.PauseTiming();
            std::memcpy(cx, keep.data(), keep.size() * 8);
            count = 0;
            state.ResumeTiming();
        }
    }
    fftw_destroy_plan(p);
    fftw_free(real);
    fftw_free(cx);
}

// Collects ns per transform by (who, direction, order) and prints the summary table.
struct Key {
    std::string who;
    bool forward;
    int order;
    bool operator<(const Key& o) const {
        if (who != o.who) return who < o.who;
        if (forward != o.forward) return forward < o.forward;
        return order < o.order;
    }
};
std::map<std::string, Key> gKeys;

class TableReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        // Single runs, or the median of repeated runs.
        for (const Run& r : runs) {
            if (r.error_occurred) continue;
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name != "median") continue;
            auto it = gKeys.find(r.run_name.function_name);
            if (it == gKeys.end()) continue;
            ns_[it->second] = r.GetAdjustedRealTime() * multiplier(r.time_unit);
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        for (bool forward : {true, false}) {
            std::printf("\n%s transforms: ns per transform (ratio to FFTW)\n", forward ? "Forward" : "Inverse");
            std::printf("%5s %10s", "order", "FFTW");
            for (const VariantInfo& v : kVariants) std::printf(" %18s", v.name);
            std::printf("\n");
            for (int o = kFirstOrder; o <= kLastOrder; ++o) {
                const double peer = get({"FFTW", forward, o});
                if (peer > 0)
                    std::printf("%5d %10.1f", o, peer);
                else
                    std::printf("%5d %10s", o, "-");
                for (const VariantInfo& v : kVariants) {
                    const double t = get({v.name, forward, o});
                    if (t > 0 && peer > 0)
                        std::printf(" %10.1f (%4.2fx)", t, t / peer);
                    else
                        std::printf(" %18s", "-");
                }
                std::printf("\n");
            }
        }
    }

private:
    static double multiplier(benchmark::TimeUnit u) {
        switch (u) {
            case benchmark::kSecond: return 1e9;
            case benchmark::kMillisecond: return 1e6;
            case benchmark::kMicrosecond: return 1e3;
            default: return 1.0;
        }
    }
    double get(const Key& k) const {
        auto it = ns_.find(k);
        return it == ns_.end() ? -1.0 : it->second;
    }
    std::map<Key, double> ns_;
};

void registerAll() {
    for (int o = kFirstOrder; o <= kLastOrder; ++o) {
        for (bool forward : {true, false}) {
            const char* dir = forward ? "forward" : "inverse";
            std::string name = std::string("FFTW/") + dir + "/" + std::to_string(o);
            gKeys[name] = {"FFTW", forward, o};
            benchmark::RegisterBenchmark(name.c_str(), fftw, forward, o)->Unit(benchmark::kNanosecond);
            for (const VariantInfo& v : kVariants) {
                name = std::string(v.name) + "/" + dir + "/" + std::to_string(o);
                gKeys[name] = {v.name, forward, o};
                benchmark::RegisterBenchmark(name.c_str(), ours, &v, forward, o)->Unit(benchmark::kNanosecond);
            }
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    dspInit();
    registerAll();
    benchmark::Initialize(&argc, argv);
    TableReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    fftw_cleanup();
    return 0;
}
