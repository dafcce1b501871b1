// Synthetic processors for the FFT library's tests: CPUID leaves and XGETBV values that
// the library reads through its replaceable reader, with a count of the leaves queried.
#pragma once

#include "FFT/DspCpu.h"
#include "FFT/DspCpuReader.h"

#include <array>
#include <cstring>
#include <map>
#include <utility>

struct FakeCpu {
    std::map<std::pair<uint32_t, uint32_t>, std::array<uint32_t, 4>> leaves;
    uint64_t xcr0 = 0;
    std::map<uint32_t, int> queries;  // leaf -> number of CPUID executions
    int xgetbvCalls = 0;

    // Leaf 0: highest basic leaf and the 12-character vendor text (EBX, EDX, ECX).
    FakeCpu& vendor(const char* text, uint32_t maxLeaf) {
        uint32_t w[3];
        std::memcpy(w, text, 12);
        return leaf(0, maxLeaf, w[0], w[2], w[1]);
    }
    FakeCpu& leaf(uint32_t l, uint32_t eax, uint32_t ebx, uint32_t ecx, uint32_t edx,
                  uint32_t sub = 0) {
        leaves[{l, sub}] = {eax, ebx, ecx, edx};
        return *this;
    }
    // A leaf-4 cache record: type (1 data, 2 instruction, 3 unified), ways, line bytes,
    // sets; cores sharing the package go into EAX bits 26-31.
    FakeCpu& cache(uint32_t sub, uint32_t type, uint32_t ways, uint32_t line, uint32_t sets,
                   uint32_t coresMinus1 = 0) {
        return leaf(4, type | (coresMinus1 << 26), ((ways - 1) << 22) | (line - 1), sets - 1, 0,
                    sub);
    }
    FakeCpu& xgetbv(uint64_t v) {
        xcr0 = v;
        return *this;
    }
    int count(uint32_t l) const {
        auto it = queries.find(l);
        return it == queries.end() ? 0 : it->second;
    }

    // Installs this processor as the one the library sees and forgets what it knew.
    void install();
    static void uninstall() {
        dspSetCpuReader(nullptr);
        dspResetCpuState();
    }
};

inline FakeCpu*& fakeCpuCurrent() {
    static FakeCpu* current = nullptr;
    return current;
}

inline void fakeCpuid(uint32_t regs[4], uint32_t leaf, uint32_t subleaf) {
    FakeCpu* cpu = fakeCpuCurrent();
    ++cpu->queries[leaf];
    auto it = cpu->leaves.find({leaf, subleaf});
    if (it == cpu->leaves.end())
        it = cpu->leaves.find({leaf, 0});
    const bool known = it != cpu->leaves.end() && (leaf == 4 ? subleaf == it->first.second : true);
    for (int i = 0; i < 4; ++i)
        regs[i] = known ? it->second[i] : 0;
}

inline uint64_t fakeXgetbv(uint32_t) {
    ++fakeCpuCurrent()->xgetbvCalls;
    return fakeCpuCurrent()->xcr0;
}

inline void FakeCpu::install() {
    fakeCpuCurrent() = this;
    const DspCpuReader reader = {fakeCpuid, fakeXgetbv};
    dspSetCpuReader(&reader);
    dspResetCpuState();
}

constexpr uint32_t bit(int b) { return 1u << b; }

// Leaf-1 EDX of every processor here: MMX, SSE, SSE2 (plus FPU and others).
constexpr uint32_t baseEdx = 0xBFEBFBFFu;

// A 65 nm dual core with SSSE3 and a shared 4 MB second-level cache.
inline FakeCpu core2Like() {
    FakeCpu c;
    c.vendor("GenuineIntel", 0xA)
        .leaf(1, 0x000006F6, 0x00020800, 0x0000E3BD, baseEdx)
        .leaf(2, 0x05B0B101, 0x005657F0, 0x00000000, 0x2CB43049)
        .cache(0, 1, 8, 64, 64, 1)
        .cache(1, 2, 8, 64, 64, 1)
        .cache(2, 3, 16, 64, 4096, 1)
        .leaf(4, 0, 0, 0, 0, 3);
    return c;
}

// Its 45 nm successor with SSE4.1 and a 6 MB cache.
inline FakeCpu penrynLike() {
    FakeCpu c;
    c.vendor("GenuineIntel", 0xD)
        .leaf(1, 0x0001067A, 0x00040800, 0x0408E3FD, baseEdx)
        .leaf(2, 0x05B0B101, 0x005657F0, 0x00000000, 0x4EBA3E49)
        .cache(0, 1, 8, 64, 64, 1)
        .cache(1, 2, 8, 64, 64, 1)
        .cache(2, 3, 24, 64, 4096, 1)
        .leaf(4, 0, 0, 0, 0, 3);
    return c;
}

// AVX with OSXSAVE; the operating system state comes from xcr0 (7: SSE and AVX saved).
inline FakeCpu avxLike(uint64_t xcr0) {
    FakeCpu c;
    c.vendor("GenuineIntel", 0xD)
        .leaf(1, 0x000206A7, 0x00100800, 0x1FBAE3FF, baseEdx)
        .leaf(2, 0x76035A01, 0x00F0B0FF, 0x00000000, 0x00CA0000)
        .cache(0, 1, 8, 64, 64, 3)
        .cache(1, 2, 8, 64, 64, 3)
        .cache(2, 3, 8, 64, 512, 3)
        .cache(3, 3, 16, 64, 8192, 3)
        .leaf(4, 0, 0, 0, 0, 4)
        .xgetbv(xcr0);
    return c;
}

// SSE2 only (no SSE3) from the given vendor.
inline FakeCpu noSse3(const char* vendorText) {
    FakeCpu c;
    c.vendor(vendorText, 0x5).leaf(1, 0x00000F29, 0, 0x00004400, baseEdx);
    return c;
}

// Another vendor's processor with AVX, FMA and the AVX2 group.
inline FakeCpu otherVendorAvx2() {
    FakeCpu c;
    c.vendor("AuthenticAMD", 0x10)
        .leaf(1, 0x00A20F10, 0, bit(0) | bit(1) | bit(9) | bit(12) | bit(19) | bit(20) | bit(22) |
                                   bit(25) | bit(27) | bit(28) | bit(29) | bit(30),
              baseEdx)
        .leaf(7, 0, bit(3) | bit(5) | bit(8), 0, 0)
        .xgetbv(0xE7);
    return c;
}
