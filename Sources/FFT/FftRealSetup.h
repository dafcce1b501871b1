// Real transform set-up: sizes, the set-up record and its tables.
// Declarations only: this header is included by every processor variant build.
#pragma once

#include "FFT/FftTypes.h"

// Set-up record of one real transform of N = 2^order points, built by fftRealInit in
// caller memory at the first multiple of 64 and read-only afterwards. The 136-byte header
// is followed by the tables, each starting on a 64-byte boundary (the bit-reversal table
// right after the header): bit-reversal table; complex twiddles (or the tables of the
// cache-blocked path); forward real twiddles; inverse real twiddles.
struct FftRealSpec {
    uint32_t tag;              // fftRealSpecTag once the record and all its tables exist
    int32_t order;             // o
    uint32_t scaleForward;     // 1 when the forward transform is scaled
    uint32_t scaleInverse;     // 1 when the inverse transform is scaled
    double factor;             // 1/N, 1/sqrt(N) or 0.0
    uint32_t hint;             // the caller's hint, stored unchanged
    int32_t workSize;          // bytes of work buffer a transform needs (0: none)
    uint8_t reserved0[8];
    uint32_t* bitRev;          // bit-reversal table (medium and large ranges)
    double* twiddles;          // complex twiddles (large range: of the innermost rows)
    void* largeSpare[2];       // never set or read
    double* realFwdTwiddles;   // every order above the header-only range
    double* realInvTwiddles;   // every order above the header-only range
    uint8_t reserved1[24];
    double* levelTables[3];    // level twiddles of the cache-blocked path, level 0 outermost
};

enum : uint32_t { fftRealSpecTag = 9 };
enum : int32_t { fftRealSpecHeaderBytes = 136 };

// The library's constant quarter-wave sine table of resolution 1,024:
// entry k = sin(2 pi k / 1024), k = 0 .. 256.
extern const double fftSineTable1024[257];

// Members of the set-up families, one set per variant build.
#define BVK_FFT_SETUP_MEMBERS(S)                                                              \
    DspStatus fftRealGetSize##S(int32_t order, int32_t flag, int32_t hint, int32_t* specSize, \
                                int32_t* initSize, int32_t* workSize);                        \
    DspStatus fftRealInit##S(FftRealSpec** spec, int32_t order, int32_t flag, int32_t hint,   \
                             uint8_t* specMem, uint8_t* initBuf);                             \
    uint8_t* fftInitSinCos##S(int32_t order, double* dst);                                    \
    uint8_t* fftInitBitRevTable##S(int32_t m, uint32_t* dst);                                 \
    /* Stage records of the medium kernel for 2^m points: fftInitTwiddles for the core      \
       entries, fftInitFullTwiddles for the natural-order ones (the AVX build's lanes in    \
       the order j, j+2, j+1, j+3; the same table elsewhere). */                            \
    uint8_t* fftInitTwiddles##S(int32_t m, const double* sine, int32_t log2T, double* dst);   \
    uint8_t* fftInitFullTwiddles##S(int32_t m, const double* sine, int32_t log2T, double* dst); \
    uint8_t* fftInitRealFwdTwiddles##S(int32_t order, const double* sine, int32_t log2T,      \
                                       double* dst);                                          \
    uint8_t* fftInitRealInvTwiddles##S(int32_t order, const double* sine, int32_t log2T,      \
                                       double* dst);                                          \
    void fftGetSizeLarge##S(int32_t order, int32_t* tableBytes, int32_t* initBytes,           \
                            int32_t* workBytes);                                              \
    void fftGetSizeLargeLevel##S(int32_t order, int32_t level, int32_t* tableBytes,           \
                                 int32_t* initBytes, int32_t* workBytes);                     \
    uint8_t* fftInitLarge##S(FftRealSpec* spec, int32_t order, const double* sine,            \
                             int32_t sineOrder, uint8_t* mem, uint8_t* scratch);              \
    uint8_t* fftInitLargeTwiddles##S(FftRealSpec* spec, int32_t order, const double* sine,    \
                                     int32_t sineOrder, int32_t level, uint8_t* mem,          \
                                     uint8_t* scratch);                                       \
    uint8_t* fftInitBitRevBlockTable##S(int32_t order, int32_t b, int32_t* mem);
BVK_FFT_FOR_EACH_VARIANT(BVK_FFT_SETUP_MEMBERS)

// Swap-pair list writers of the blocked bit-reversal table (the SSSE3 member has its
// own name).
uint8_t* fftInitBitRevSwapListSse2(int32_t bits, int32_t* mem);
uint8_t* fftInitBitRevBlockTableTailSsse3(int32_t bits, int32_t* mem);
uint8_t* fftInitBitRevSwapListSse4(int32_t bits, int32_t* mem);
uint8_t* fftInitBitRevSwapListAvx(int32_t bits, int32_t* mem);
