// Processor detection, variant choice, cache size and aligned allocation of the FFT
// library. Baseline x86-64 code: no instruction above SSE2 is used here.
#include "FFT/DspCpu.h"
#include "FFT/DspCpuReader.h"

#include <atomic>
#include <cpuid.h>
#include <cstdlib>
#include <cstring>

namespace {

void dspHardwareCpuid(uint32_t regs[4], uint32_t leaf, uint32_t subleaf) {
    __cpuid_count(leaf, subleaf, regs[0], regs[1], regs[2], regs[3]);
}

uint64_t dspHardwareXgetbv(uint32_t index) {
    uint32_t lo, hi;
    __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(index));
    return (static_cast<uint64_t>(hi) << 32) | lo;
}

void* dspDefaultAlloc(size_t n) { return std::malloc(n); }
void dspDefaultFree(void* p) { std::free(p); }

// Process-wide processor facts.
struct DspCpuFacts {
    DspCpuReader reader = {dspHardwareCpuid, dspHardwareXgetbv};
    void* (*allocHook)(size_t) = dspDefaultAlloc;
    void (*freeHook)(void*) = dspDefaultFree;
    DspCpuFeatures detected = 0;
    bool detectionDone = false;
    DspCpuFeatures enabled = dspCpuMmx | dspCpuSse | dspCpuSse2;
    // Cache size: status word 1 means "not yet determined". The status is published after
    // the size so that a concurrent first call never reads a half-written result.
    std::atomic<int32_t> cacheStatus{1};
    std::atomic<uint32_t> cacheBytes{0};
};

DspCpuFacts dspFacts;

constexpr uint32_t dspBit(uint32_t reg, int bit) { return (reg >> bit) & 1u; }

// Leaf-2 descriptor bytes: -1 when the low byte of EAX is not 1, else their count.
int dspLeaf2Descriptors(uint8_t out[15]) {
    uint32_t regs[4];
    dspCpuid(regs, 2, 0);
    if ((regs[0] & 0xFF) != 1)
        return -1;
    int count = 0;
    for (int r = 0; r < 4; ++r) {
        if (regs[r] & 0x80000000u)
            continue;
        for (int i = (r == 0 ? 1 : 0); i < 4; ++i)
            out[count++] = static_cast<uint8_t>(regs[r] >> (8 * i));
    }
    return count;
}

bool dspDescriptorListed(const uint8_t* bytes, int count, uint32_t descriptor) {
    for (int i = 0; i < count; ++i)
        if (bytes[i] == descriptor)
            return true;
    return false;
}

// Feature mask from CPUID; false when the processor cannot be identified.
bool dspDetectCpuFeatures(DspCpuFeatures* mask) {
    if (dspCpuidMaxLeaf() < 1)
        return false;
    uint32_t r[4];
    dspCpuid(r, 1, 0);
    const uint32_t eax = r[0], ecx = r[2], edx = r[3];
    DspCpuFeatures f = 0;
    if (dspBit(edx, 23)) f |= dspCpuMmx;
    if (dspBit(edx, 25)) f |= dspCpuSse;
    if (dspBit(edx, 26)) f |= dspCpuSse2;
    if (dspBit(ecx, 0)) f |= dspCpuSse3;
    if (dspBit(ecx, 9)) f |= dspCpuSsse3;
    if (dspBit(ecx, 22)) f |= dspCpuMovbe;
    if (dspBit(ecx, 19)) f |= dspCpuSse41;
    if (dspBit(ecx, 20)) f |= dspCpuSse42;
    if (dspBit(ecx, 28)) f |= dspCpuAvx;
    if (dspBit(ecx, 27) && dspBit(ecx, 28) && dspOsSupportsAvx()) f |= dspCpuAvxOsState;
    if (dspBit(ecx, 25)) f |= dspCpuAes;
    if (dspBit(ecx, 1)) f |= dspCpuClmul;
    if (((eax >> 8) & 0xF) == 0xB) {
        uint32_t x[4];
        dspCpuid(x, 0x20000001, 0);
        if (dspBit(x[3], 1)) f |= dspCpuFamilyB;
    }
    if (dspBit(ecx, 30)) f |= dspCpuRdrand;
    if (dspBit(ecx, 29)) f |= dspCpuF16c;
    uint32_t s[4];
    dspCpuid(s, 7, 0);
    if (dspBit(ecx, 12) && dspBit(s[1], 5) && dspBit(s[1], 3) && dspBit(s[1], 8))
        f |= dspCpuAvx2Group;
    *mask = f;
    return true;
}

void dspChooseVariant(DspCpuVariant variant, DspCpuFeatures enabled) {
    dspVariantIndex = variant;
    dspFacts.enabled = enabled;
}

}  // namespace

DspCpuVariant dspVariantIndex = dspVariantSse2;

const DspCacheDescriptor dspCacheSizeTable[] = {
    {0xEC, 24 << 20}, {0xEB, 18 << 20}, {0x4D, 16 << 20}, {0xEA, 12 << 20}, {0x4C, 12 << 20},
    {0xE4, 8 << 20},  {0xDE, 8 << 20},  {0x4B, 8 << 20},  {0x47, 8 << 20},  {0x4E, 6 << 20},
    {0x4A, 6 << 20},  {0xE3, 4 << 20},  {0xDD, 4 << 20},  {0xD8, 4 << 20},  {0x49, 4 << 20},
    {0x29, 4 << 20},  {0x46, 4 << 20},  {0x48, 3 << 20},  {0xE2, 2 << 20},  {0xDC, 2 << 20},
    {0xD7, 2 << 20},  {0xD2, 2 << 20},  {0x25, 2 << 20},  {0x7D, 2 << 20},  {0x85, 2 << 20},
    {0x45, 2 << 20},  {0xD6, 1 << 20},  {0xD1, 1 << 20},  {0x23, 1 << 20},  {0x87, 1 << 20},
    {0x7C, 1 << 20},  {0x78, 1 << 20},  {0x84, 1 << 20},  {0x44, 1 << 20},  {0xD0, 512 << 10},
    {0x22, 512 << 10}, {0x7B, 512 << 10}, {0x80, 512 << 10}, {0x86, 512 << 10},
    {0x3E, 512 << 10}, {0x7F, 512 << 10}, {0x83, 512 << 10}, {0x43, 512 << 10},
    {0x3D, 384 << 10}, {0x21, 256 << 10}, {0x7A, 256 << 10}, {0x82, 256 << 10},
    {0x3C, 256 << 10}, {0x3F, 256 << 10}, {0x42, 256 << 10}, {0x3A, 192 << 10},
    {0x79, 128 << 10}, {0x39, 128 << 10}, {0x3B, 128 << 10}, {0x41, 128 << 10},
    {0, 0},
};

const DspCacheDescriptorTable dspCacheDescriptors = {{
    {0xEC, 0xC3}, {0xEB, 0x93}, {0x4D, 0x16}, {0xEA, 0x34}, {0x4C, 0x34}, {0xE4, 0x15},
    {0xDE, 0x15}, {0x4B, 0x15}, {0x47, 0x15}, {0x4E, 0x33}, {0x4A, 0x33}, {0xE3, 0x14},
    {0xDD, 0x14}, {0xD8, 0x14}, {0x49, 0x14}, {0x29, 0x14}, {0x46, 0x14}, {0x48, 0x32},
    {0xE2, 0x13}, {0xDC, 0x13}, {0xD7, 0x13}, {0xD2, 0x13}, {0x25, 0x13}, {0x7D, 0x13},
    {0x85, 0x13}, {0x45, 0x13}, {0xD6, 0x12}, {0xD1, 0x12}, {0x23, 0x12}, {0x87, 0x12},
    {0x7C, 0x12}, {0x78, 0x12}, {0x84, 0x12}, {0x44, 0x12}, {0xD0, 0x11}, {0x22, 0x11},
    {0x7B, 0x11}, {0x80, 0x11}, {0x86, 0x11}, {0x3E, 0x11}, {0x7F, 0x11}, {0x83, 0x11},
    {0x43, 0x11}, {0, 0},
}};

// ---------------------------------------------------------------------------------------
// Seams

void dspSetCpuReader(const DspCpuReader* reader) {
    if (reader)
        dspFacts.reader = *reader;
    else
        dspFacts.reader = DspCpuReader{dspHardwareCpuid, dspHardwareXgetbv};
}

void dspSetAllocHooks(void* (*allocFn)(size_t), void (*freeFn)(void*)) {
    dspFacts.allocHook = allocFn ? allocFn : dspDefaultAlloc;
    dspFacts.freeHook = freeFn ? freeFn : dspDefaultFree;
}

void dspResetCpuState() {
    dspFacts.detected = 0;
    dspFacts.detectionDone = false;
    dspFacts.enabled = dspCpuMmx | dspCpuSse | dspCpuSse2;
    dspFacts.cacheBytes.store(0, std::memory_order_relaxed);
    dspFacts.cacheStatus.store(1, std::memory_order_release);
    dspVariantIndex = dspVariantSse2;
}

// ---------------------------------------------------------------------------------------
// Processor queries

void dspCpuid(uint32_t regs[4], int32_t leaf, int32_t subleaf) {
    dspFacts.reader.cpuid(regs, static_cast<uint32_t>(leaf), static_cast<uint32_t>(subleaf));
}

uint32_t dspCpuidMaxLeaf() {
    uint32_t r[4];
    dspCpuid(r, 0, 0);
    return r[0];
}

int32_t dspIsGenuineIntel() {
    uint32_t r[4];
    dspCpuid(r, 0, 0);
    return r[1] == 0x756E6547u && r[3] == 0x49656E69u && r[2] == 0x6C65746Eu ? 1 : 0;
}

int32_t dspOsSupportsAvx() {
    uint32_t r[4];
    dspCpuid(r, 1, 0);
    if (!dspBit(r[2], 27) || !dspBit(r[2], 28))
        return 0;
    return (dspFacts.reader.xgetbv(0) & 6) == 6 ? 1 : 0;
}

DspStatus dspGetCpuFeatures(DspCpuFeatures* features, uint32_t regs[4]) {
    if (!features)
        return dspStsNullPtrErr;
    const bool anyLeaf = regs && std::memcmp(features, "getinfoa", 8) == 0;
    if (!dspFacts.detectionDone) {
        DspCpuFeatures mask;
        if (!dspDetectCpuFeatures(&mask)) {
            *features = 0;
            return dspStsCpuNotSupported;
        }
        dspFacts.detected = mask;
        dspFacts.detectionDone = true;
    }
    *features = dspFacts.detected;
    if (regs) {
        if (anyLeaf)
            dspCpuid(regs, static_cast<int32_t>(regs[0]), static_cast<int32_t>(regs[2]));
        else
            dspCpuid(regs, 1, 0);
    }
    return dspStsOk;
}

// ---------------------------------------------------------------------------------------
// Enabled features and variant choice

int32_t dspSetEnabledFeatures(DspCpuFeatures mask) {
    dspFacts.enabled = mask;
    return 1;
}

int32_t dspEnableFeatures(DspCpuFeatures mask) {
    dspFacts.enabled = mask;
    return 0;
}

DspCpuFeatures dspGetEnabledFeatures() { return dspFacts.enabled; }

int32_t dspHasEnabledFeatures(DspCpuFeatures mask) {
    return (dspFacts.enabled & mask) == mask ? 1 : 0;
}

void dspPublishEnabledFeatures() {
    dspFacts.detected = dspFacts.enabled;
    dspFacts.detectionDone = true;
}

DspCpuVariant dspCurrentVariant() { return dspVariantIndex; }

DspStatus dspInit() { return dspInitCpuDispatch(); }

DspStatus dspInitCpuDispatch() {
    DspCpuFeatures f = 0;
    const DspStatus found = dspGetCpuFeatures(&f, nullptr);
    if (found != dspStsOk) {
        dspChooseVariant(dspVariantSse2, dspCpuMmx | dspCpuSse | dspCpuSse2);
        return found;
    }
    DspStatus status = dspStsOk;
    if ((f & dspCpuAvx) && (f & dspCpuAvxOsState))
        dspChooseVariant(dspVariantAvx, f & 0x6FDF);
    else if (f & dspCpuSse41)
        dspChooseVariant(dspVariantSse41, f & 0xCDF);
    else if (f & dspCpuSsse3)
        dspChooseVariant(dspVariantSsse3, f & 0x1F);
    else if (f & dspCpuSse3)
        dspChooseVariant(dspVariantSse3, f & 0xF);
    else {
        // No SSE3: the Sse2 members are built for SSE2 alone and serve this processor too.
        dspChooseVariant(dspVariantSse2, f & 0x7);
        status = dspStsCpuNotSupported;
    }
    if (!dspIsGenuineIntel())
        status = dspStsNotIntelCpu;
    return status;
}

DspStatus dspInitForCpu(int32_t code) {
    DspStatus status = dspStsOk;
    switch (code) {
    case -1:
        return dspInitCpuDispatch();
    case 0: case 32: case 66:
        dspChooseVariant(dspVariantSse3, 0xF);
        break;
    case 33: case 34: case 36: case 67:
        dspChooseVariant(dspVariantSsse3, 0x1F);
        break;
    case 35: case 68:
        dspChooseVariant(dspVariantSse41, 0x5F);
        break;
    case 37: case 69:
        dspChooseVariant(dspVariantSse41, 0xDF);
        break;
    case 38: case 71:
        dspChooseVariant(dspVariantSse41, 0xCDF);
        break;
    case 70: case 73: case 74:
        dspChooseVariant(dspVariantAvx, 0xFDF);
        break;
    case 1: case 2: case 3: case 4: case 5: case 6: case 7: case 8: case 9: case 10: case 11:
    case 64: case 65: case 96:
        status = dspStsCpuNotSupported;
        break;
    default:
        return dspStsUnknownCpuCode;
    }
    dspPublishEnabledFeatures();
    return status;
}

// ---------------------------------------------------------------------------------------
// Cache size

int32_t dspCacheSizeFromDescriptors(const DspCacheDescriptor* table) {
    uint8_t bytes[15];
    const int count = dspLeaf2Descriptors(bytes);
    if (count <= 0)
        return -1;
    for (; table->descriptor != 0; ++table)
        if (dspDescriptorListed(bytes, count, table->descriptor))
            return table->bytes;
    return -1;
}

DspStatus dspCacheSize(uint32_t* bytes) {
    if (!bytes)
        return dspStsNullPtrErr;
    const int32_t known = dspFacts.cacheStatus.load(std::memory_order_acquire);
    if (known != 1) {
        *bytes = dspFacts.cacheBytes.load(std::memory_order_relaxed);
        return known;
    }
    int32_t status = dspStsOk;
    uint32_t size = 0;
    const uint32_t maxLeaf = dspCpuidMaxLeaf();
    if (maxLeaf < 2 || !dspIsGenuineIntel()) {
        status = dspStsCpuNotSupported;
    } else if (maxLeaf >= 4) {
        int32_t largest = 0;
        for (int32_t sub = 0; sub < 32; ++sub) {
            uint32_t r[4];
            dspCpuid(r, 4, sub);
            const uint32_t type = r[0] & 0x1F;
            if (type == 0)
                break;
            if (type == 2)
                continue;
            // Ways x partitions x line size x sets, in wrapping 32-bit arithmetic.
            const uint32_t product = (((r[1] >> 22) & 0x3FF) + 1) * (((r[1] >> 12) & 0x3FF) + 1) *
                                     ((r[1] & 0xFFF) + 1) * (r[2] + 1);
            const int32_t s = static_cast<int32_t>(product);
            if (s > largest)
                largest = s;
        }
        if (largest == 0)
            status = dspStsNoCacheSize;
        else
            size = static_cast<uint32_t>(largest);
    } else {
        const int32_t found = dspCacheSizeFromDescriptors(dspCacheSizeTable);
        if (found >= 0)
            size = static_cast<uint32_t>(found);
        else
            status = dspStsNoCacheSize;
    }
    dspFacts.cacheBytes.store(size, std::memory_order_relaxed);
    dspFacts.cacheStatus.store(status, std::memory_order_release);
    *bytes = size;
    return status;
}

uint32_t dspKernelCacheSize() {
    if (!dspIsGenuineIntel())
        return 0;
    uint8_t bytes[15];
    const int count = dspLeaf2Descriptors(bytes);
    if (count <= 0)
        return 0;
    for (const uint8_t* row = dspCacheDescriptors.rows[0]; row[0] != 0; row += 2)
        if (dspDescriptorListed(bytes, count, row[0]))
            return static_cast<uint32_t>(row[1] >> 4) << ((row[1] & 15) + 18);
    return 0;
}

uint32_t dspKernelCacheSharing() {
    if (dspCpuidMaxLeaf() < 4)
        return 1;
    uint32_t r[4];
    dspCpuid(r, 4, 0);
    return 1 + ((r[0] >> 26) & 0x3F);
}

// ---------------------------------------------------------------------------------------
// Aligned allocation

void* dspMalloc(int32_t n) {
    if (n <= 0)
        return nullptr;
    void* raw = dspFacts.allocHook(static_cast<size_t>(static_cast<int64_t>(n)) + 72);
    if (!raw)
        return nullptr;
    const uintptr_t block = (reinterpret_cast<uintptr_t>(raw) + 71) & ~static_cast<uintptr_t>(63);
    std::memcpy(reinterpret_cast<void*>(block - 8), &raw, sizeof raw);
    return reinterpret_cast<void*>(block);
}

void dspFree(void* p) {
    if (!p)
        return;
    void* raw;
    std::memcpy(&raw, static_cast<uint8_t*>(p) - 8, sizeof raw);
    dspFacts.freeHook(raw);
}
