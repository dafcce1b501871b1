// FFT block convolver against zita-convolver 4 at equal latency: kernels of 256, 4,096,
// 48,000 and 480,000 taps, callbacks of 64 to 512 samples, mono and stereo.
//
// Ours: one convolver per channel with the first block size equal to the callback size
// (latency = one callback). zita-convolver: Convproc with quantum = minpart = the callback
// size, FFTW_MEASURE and vector mode, in its synchronous mode (process(true)): the first
// partitions are processed in the callback, later ones by its partition threads (normal
// priority), which the callback waits for when their results are due. Both thus make the
// same transforms of twice the callback size per callback. zita's latency is then 0
// (with minpart above quantum it becomes 2 minpart - quantum, never one callback), so
// the pairing favours it; both latencies are measured and printed first. Both see the
// same noise input and the same kernel (zita in single precision, ours in double).
//
// Ours keeps its samples and spectra in double precision on purpose: the product's FIR
// kernels are Kaiser low-passes with stopbands of -150 to -170 dB, and a spectrum
// product in single precision rounds at about -144 dB of its value, which would fill
// those stopbands with noise. For long kernels ours ends its chain in stages of 65,536
// samples, where zita stops at partitions of 8,192 (Convproc::MAXPART).
//
// Each benchmark processes seconds of audio at 48 kHz after one second of warm-up, as many
// as make at least kMinCpu seconds of CPU time (cheap rows would otherwise measure a few
// tens of milliseconds, which one preemption moves by a tenth). The reported time is
// the process CPU time (all threads) per second of audio, read once at each end of
// every second of callbacks (nothing else is timed inside it); the counters
// give it as a percentage of one core and the worst wall time of one callback, taken in
// a second of callbacks of its own after the measured ones. A table after the runs puts
// both side by side with the ratios and the total, from the medians of the repetitions
// with their spread (the interquartile range over the median): 9 repetitions,
// interleaved, unless --benchmark_repetitions and --benchmark_enable_random_interleaving
// say otherwise (the machine's other load shows in the figures; the interleaving spreads
// it over ours and zita's alike).
#include <benchmark/benchmark.h>
#include <zita-convolver.h>

#include "Audio/Blocks/CAudioBlock.h"
#include "Audio/Processes/Filters/CFftBlockConvolver.h"
#include "Core/System/CError.h"
#include "FFT/DspCpu.h"

#include <pthread.h>
#include <sched.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

const double kRate = 48000.0;
const double kMinCpu = 0.3;
const uint32_t kKernels[] = {256, 4096, 48000, 480000};
const int kBlocks[] = {64, 128, 256, 512};
const int kChannels[] = {1, 2};

double now(clockid_t id) {
    timespec ts;
    clock_gettime(id, &ts);
    return double(ts.tv_sec) + 1e-9 * double(ts.tv_nsec);
}

std::vector<double> noise(size_t n, unsigned seed) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> v(n);
    for (double& x : v) x = u(rng);
    return v;
}

std::vector<double> kernel(uint32_t n) {
    std::vector<double> h = noise(n, n);
    for (uint32_t i = 0; i < n; ++i) h[i] *= 0.05 * std::exp(-4.0 * double(i) / double(n));
    return h;
}

// One processor under test: ours or zita's.
class Runner {
public:
    virtual ~Runner() = default;
    virtual bool ok() const = 0;
    // One callback of `block` samples per channel.
    virtual void callback(const std::vector<const double*>& in, const std::vector<double*>& out) = 0;
};

class OurRunner : public Runner {
public:
    OurRunner(uint32_t taps, int block, int channels) : block_(block) {
        const std::vector<double> h = kernel(taps);
        for (int c = 0; c < channels; ++c) {
            conv_.emplace_back(new bvk::CFftBlockConvolver);
            if (bvk::CError* err = conv_.back()->init(&pool_, uint32_t(block), h.data(), taps)) {
                bvk::CError::print(err);
                bvk::CError::destroy(err);
                ok_ = false;
            }
        }
    }
    ~OurRunner() override {
        for (auto& c : conv_) c->release();
    }
    bool ok() const override { return ok_; }
    void callback(const std::vector<const double*>& in, const std::vector<double*>& out) override {
        for (size_t c = 0; c < conv_.size(); ++c) conv_[c]->process(in[c], out[c], block_);
    }

private:
    bvk::CAudioBlockPool pool_;
    std::vector<std::unique_ptr<bvk::CFftBlockConvolver>> conv_;
    int block_;
    bool ok_ = true;
};

class ZitaRunner : public Runner {
public:
    ZitaRunner(uint32_t taps, int block, int channels) : block_(block), channels_(channels) {
        const std::vector<double> h = kernel(taps);
        std::vector<float> hf(h.begin(), h.end());
        conv_.set_options(Convproc::OPT_FFTW_MEASURE | Convproc::OPT_VECTOR_MODE);
        int r = conv_.configure(uint32_t(channels), uint32_t(channels), taps, uint32_t(block), uint32_t(block),
                                Convproc::MAXPART, channels == 1 ? 1.0f : 0.5f);
        for (int c = 0; r == 0 && c < channels; ++c)
            r = conv_.impdata_create(uint32_t(c), uint32_t(c), 1, hf.data(), 0, int32_t(taps));
        if (r == 0) r = conv_.start_process(0, SCHED_OTHER);
        ok_ = r == 0;
        // Until its threads run, zita processes their partitions in the callback (and
        // with other timing); let them start.
        timespec ts = {0, 50000000};
        nanosleep(&ts, nullptr);
        if (!ok_) std::fprintf(stderr, "zita-convolver set-up failed (%d)\n", r);
    }
    ~ZitaRunner() override {
        conv_.stop_process();
        while (!conv_.check_stop()) {
            timespec ts = {0, 1000000};
            nanosleep(&ts, nullptr);
        }
        conv_.cleanup();
    }
    bool ok() const override { return ok_; }
    void callback(const std::vector<const double*>& in, const std::vector<double*>& out) override {
        for (int c = 0; c < channels_; ++c) {
            float* d = conv_.inpdata(uint32_t(c));
            for (int i = 0; i < block_; ++i) d[i] = float(in[size_t(c)][i]);
        }
        conv_.process(true);
        for (int c = 0; c < channels_; ++c) {
            const float* s = conv_.outdata(uint32_t(c));
            for (int i = 0; i < block_; ++i) out[size_t(c)][i] = double(s[i]);
        }
    }

private:
    Convproc conv_;
    int block_, channels_;
    bool ok_ = false;
};

std::unique_ptr<Runner> makeRunner(bool ours, uint32_t taps, int block, int channels) {
    if (ours) return std::unique_ptr<Runner>(new OurRunner(taps, block, channels));
    return std::unique_ptr<Runner>(new ZitaRunner(taps, block, channels));
}

struct Result {
    double cpuPerSecond = -1.0;  // CPU seconds per second of audio
    double worstCallback = 0.0;  // seconds
    double spread = 0.0;         // of cpuPerSecond over the repetitions, in percent
};
struct Key {
    uint32_t taps;
    int block, channels;
    bool ours;
    bool operator<(const Key& o) const {
        if (taps != o.taps) return taps < o.taps;
        if (block != o.block) return block < o.block;
        if (channels != o.channels) return channels < o.channels;
        return ours < o.ours;
    }
};
// Every repetition's result; the table shows the median CPU and the largest worst case.
std::map<Key, std::vector<Result>> gResults;

double quantile(std::vector<double> v, double q) {
    std::sort(v.begin(), v.end());
    const double at = q * double(v.size() - 1);
    const size_t lo = size_t(at);
    const size_t hi = std::min(lo + 1, v.size() - 1);
    return v[lo] + (v[hi] - v[lo]) * (at - double(lo));
}

Result summary(const Key& k) {
    auto it = gResults.find(k);
    if (it == gResults.end() || it->second.empty()) return Result();
    std::vector<double> cpu;
    Result r;
    for (const Result& x : it->second) {
        cpu.push_back(x.cpuPerSecond);
        r.worstCallback = std::max(r.worstCallback, x.worstCallback);
    }
    r.cpuPerSecond = quantile(cpu, 0.5);
    r.spread = cpu.size() > 1 ? 100.0 * (quantile(cpu, 0.75) - quantile(cpu, 0.25)) / r.cpuPerSecond : 0.0;
    return r;
}

void bench(benchmark::State& state, Key key) {
    std::unique_ptr<Runner> r = makeRunner(key.ours, key.taps, key.block, key.channels);
    if (!r->ok()) {
        state.SkipWithError("set-up failed");
        return;
    }
    const size_t perSecond = size_t(kRate);
    const int callbacks = int(perSecond / size_t(key.block));
    std::vector<std::vector<double>> in, out;
    for (int c = 0; c < key.channels; ++c) {
        in.push_back(noise(perSecond, unsigned(c + 1)));
        out.emplace_back(perSecond, 0.0);
    }
    std::vector<const double*> ip(size_t(key.channels));
    std::vector<double*> op(size_t(key.channels));
    // One second of callbacks; with worst, each callback's wall time is read as well
    // (for the worst case only, outside the measured seconds).
    auto second = [&](double* worst) {
        for (int k = 0; k < callbacks; ++k) {
            for (int c = 0; c < key.channels; ++c) {
                ip[size_t(c)] = in[size_t(c)].data() + size_t(k) * size_t(key.block);
                op[size_t(c)] = out[size_t(c)].data() + size_t(k) * size_t(key.block);
            }
            if (!worst) {
                r->callback(ip, op);
                continue;
            }
            const double t0 = now(CLOCK_MONOTONIC);
            r->callback(ip, op);
            const double t = now(CLOCK_MONOTONIC) - t0;
            if (t > *worst) *worst = t;
        }
    };
    second(nullptr);  // warm-up
    double worst = 0.0, cpu = 0.0;
    for (auto _ : state) {
        const double c0 = now(CLOCK_PROCESS_CPUTIME_ID);
        second(nullptr);
        const double c = now(CLOCK_PROCESS_CPUTIME_ID) - c0;
        cpu += c;
        state.SetIterationTime(c);
    }
    second(&worst);
    const double audio = double(state.iterations()) * double(callbacks * key.block) / kRate;
    Result res;
    res.cpuPerSecond = cpu / audio;
    res.worstCallback = worst;
    gResults[key].push_back(res);
    state.counters["cpu_pct"] = 100.0 * cpu / audio;
    state.counters["worst_us"] = worst * 1e6;
}

// Delay of the first output sample of an impulse, to show that both run at equal latency.
int measuredLatency(bool ours, int block) {
    std::unique_ptr<Runner> r = makeRunner(ours, 256, block, 1);
    if (!r->ok()) return -1;
    const std::vector<double> h = kernel(256);
    std::vector<double> x(size_t(block) * 8, 0.0), y(x.size(), 0.0);
    x[size_t(block) * 2] = 1.0;
    for (size_t k = 0; k < x.size(); k += size_t(block))
        r->callback({x.data() + k}, {y.data() + k});
    for (size_t t = 0; t < y.size(); ++t)
        if (std::fabs(y[t] - h[0]) < 1e-6) return int(t) - block * 2;
    return -1;
}

class TableReporter : public benchmark::ConsoleReporter {
public:
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\nCPU per second of audio (%% of one core; median of the repetitions) and worst callback "
                    "(us; largest of the repetitions), ours vs zita-convolver\n");
        std::printf("%8s %6s %3s %9s %7s %9s %7s %7s %11s %11s\n", "taps", "block", "ch", "ours %", "spread",
                    "zita %", "spread", "ratio", "ours worst", "zita worst");
        double sumOurs = 0.0, sumZita = 0.0;
        for (uint32_t taps : kKernels)
            for (int block : kBlocks)
                for (int ch : kChannels) {
                    const Result o = summary({taps, block, ch, true});
                    const Result z = summary({taps, block, ch, false});
                    if (o.cpuPerSecond < 0 || z.cpuPerSecond < 0) continue;
                    sumOurs += o.cpuPerSecond;
                    sumZita += z.cpuPerSecond;
                    std::printf("%8u %6d %3d %9.3f %6.1f%% %9.3f %6.1f%% %7.2f %11.1f %11.1f\n", taps, block, ch,
                                100.0 * o.cpuPerSecond, o.spread, 100.0 * z.cpuPerSecond, z.spread,
                                o.cpuPerSecond / z.cpuPerSecond, 1e6 * o.worstCallback, 1e6 * z.worstCallback);
                }
        if (sumZita > 0)
            std::printf("total: ours %.3f %%, zita %.3f %%, ratio %.2f\n", 100.0 * sumOurs, 100.0 * sumZita,
                        sumOurs / sumZita);
    }
};

}  // namespace

int main(int argc, char** argv) {
    dspInit();
    for (int block : kBlocks)
        std::printf("latency at blocks of %d: ours %d, zita-convolver %d samples\n", block, measuredLatency(true, block),
                    measuredLatency(false, block));
    for (uint32_t taps : kKernels)
        for (int block : kBlocks)
            for (int ch : kChannels)
                for (bool ours : {true, false}) {
                    const std::string name = std::string(ours ? "ours" : "zita") + "/taps:" + std::to_string(taps) +
                                             "/block:" + std::to_string(block) + "/ch:" + std::to_string(ch);
                    benchmark::RegisterBenchmark(name.c_str(), bench, Key{taps, block, ch, ours})
                        ->MinTime(kMinCpu)
                        ->UseManualTime()
                        ->Unit(benchmark::kMillisecond);
                }
    // 9 interleaved repetitions unless the command line says otherwise.
    std::vector<char*> args(argv, argv + argc);
    bool repetitions = false, interleaving = false;
    for (int i = 1; i < argc; ++i) {
        repetitions = repetitions || std::strncmp(argv[i], "--benchmark_repetitions", 23) == 0;
        interleaving = interleaving || std::strncmp(argv[i], "--benchmark_enable_random_interleaving", 38) == 0;
    }
    static char reps[] = "--benchmark_repetitions=9";
    static char mix[] = "--benchmark_enable_random_interleaving=true";
    if (!repetitions) args.push_back(reps);
    if (!interleaving) args.push_back(mix);
    int count = int(args.size());
    args.push_back(nullptr);
    benchmark::Initialize(&count, args.data());
    TableReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
