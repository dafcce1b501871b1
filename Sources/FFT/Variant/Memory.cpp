// Vector memory and scaling primitives: zero-fill, copy and in-place scaling, one member
// per processor variant. Alignment only selects instructions: every variant writes the
// same bytes for every alignment.
#include "FFT/Variant/FftVariant.h"

#include "FFT/DspCpu.h"
#include "FFT/FftMemory.h"

namespace BVK_FFT_VARIANT_NS {
namespace {

typedef uint8_t u8;

// Regions at least this large (after the alignment prologue) may bypass the cache.
constexpr size_t sseZeroStreamFloor = 524288;
constexpr size_t sse2CopyStreamFloor = 524288;
constexpr size_t ssse3CopyStreamFloor = 1048576;
constexpr size_t streamChunk = 262144;
constexpr size_t avxZeroStreamFloor = 2097152;
constexpr size_t avxCopyRepFloor = 32768;
constexpr size_t scalePrefetchFloor = 131072;

inline void move1(const u8* s, u8* d) { *d = *s; }
inline void move2(const u8* s, u8* d) { std::memcpy(d, s, 2); }
inline void move4(const u8* s, u8* d) { std::memcpy(d, s, 4); }
inline void move8(const u8* s, u8* d) { std::memcpy(d, s, 8); }

inline void zero2(u8* p) {
    const uint16_t z = 0;
    std::memcpy(p, &z, 2);
}
inline void zero4(u8* p) {
    const uint32_t z = 0;
    std::memcpy(p, &z, 4);
}
inline void zero8(u8* p) {
    const uint64_t z = 0;
    std::memcpy(p, &z, 8);
}

inline __m128i* v128(u8* p) { return reinterpret_cast<__m128i*>(p); }
inline const __m128i* v128(const u8* p) { return reinterpret_cast<const __m128i*>(p); }

// Reads one byte so that the line is fetched; the value is discarded.
inline void touch(const u8* p) { (void)*static_cast<const volatile u8*>(p); }

// 64 bytes to a 16-byte aligned destination, from an aligned or any source; both advance.
inline void move64Aligned(const u8*& s, u8*& d) {
    const __m128i x0 = _mm_load_si128(v128(s)), x1 = _mm_load_si128(v128(s + 16));
    const __m128i x2 = _mm_load_si128(v128(s + 32)), x3 = _mm_load_si128(v128(s + 48));
    _mm_store_si128(v128(d), x0);
    _mm_store_si128(v128(d + 16), x1);
    _mm_store_si128(v128(d + 32), x2);
    _mm_store_si128(v128(d + 48), x3);
    s += 64, d += 64;
}
inline void move64Unaligned(const u8*& s, u8*& d) {
    const __m128i x0 = _mm_loadu_si128(v128(s)), x1 = _mm_loadu_si128(v128(s + 16));
    const __m128i x2 = _mm_loadu_si128(v128(s + 32)), x3 = _mm_loadu_si128(v128(s + 48));
    _mm_store_si128(v128(d), x0);
    _mm_store_si128(v128(d + 16), x1);
    _mm_store_si128(v128(d + 32), x2);
    _mm_store_si128(v128(d + 48), x3);
    s += 64, d += 64;
}

// The last 0 to 15 bytes, forward: 8, 4, 2 and 1 as the low bits of n say.
inline void moveTailForward(const u8* s, u8* d, size_t n) {
    if (n & 8) { move8(s, d); s += 8, d += 8; }
    if (n & 4) { move4(s, d); s += 4, d += 4; }
    if (n & 2) { move2(s, d); s += 2, d += 2; }
    if (n & 1) move1(s, d);
}

// Ends the scalar multiply of one double in place.
inline void scaleOne(u8* q, double f) { bvk_fft_storeD(q, bvk_fft_loadD(q) * f); }

#if !BVK_FFT_IS_AVX
// ---------------------------------------------------------------------------------------
// SSE zero-fill kernel (the same code in the three SSE variants)

// Fewer than 16 bytes: overlapping 8- or 4-byte stores, or single bytes.
inline void zeroTailSse(u8* p, size_t n) {
    if (n >= 8) {
        zero8(p + n - 8);
        if (n > 8)
            zero8(p);
    } else if (n >= 4) {
        zero4(p + n - 4);
        if (n > 4)
            zero4(p);
    } else {
        if (n > 0) p[0] = 0;
        if (n > 1) p[1] = 0;
        if (n > 2) p[2] = 0;
    }
}

u8* zeroKernelSse(u8* const start, int32_t count) {
    u8* p = start;
    size_t n = static_cast<size_t>(count);
    if (n < 16) {
        zeroTailSse(p, n);
        return start;
    }
    if (const size_t mis = reinterpret_cast<uintptr_t>(p) & 15) {
        const size_t a = 16 - mis;
        if (a & 1) { *p = 0; p += 1; }
        if (a & 2) { zero2(p); p += 2; }
        if (a & 4) { zero4(p); p += 4; }
        if (a & 8) { zero8(p); p += 8; }
        n -= a;
        if (n == 0)
            return start;
    }
    const __m128i z = _mm_setzero_si128();
    if (n > sseZeroStreamFloor) {
        const uint32_t cache = dspKernelCacheSize();
        if (cache != 0 && n >= cache) {
            for (; n >= 16; n -= 16, p += 16)
                _mm_stream_si128(v128(p), z);
            _mm_sfence();
            zeroTailSse(p, n);
            return start;
        }
    }
    for (; n >= 64; n -= 64, p += 64) {
        _mm_store_si128(v128(p), z);
        _mm_store_si128(v128(p + 16), z);
        _mm_store_si128(v128(p + 32), z);
        _mm_store_si128(v128(p + 48), z);
    }
    for (; n >= 16; n -= 16, p += 16)
        _mm_store_si128(v128(p), z);
    zeroTailSse(p, n);
    return start;
}

// ---------------------------------------------------------------------------------------
// SSE copy kernels: streaming copy shared by both forms

// Copies n bytes to a 16-byte aligned destination with non-temporal stores, reading one
// byte of every Stride bytes of each 256 KB chunk first; the last 0 to 15 bytes by Finish.
template <size_t Stride, void (*Finish)(const u8*, u8*, size_t)>
void streamCopySse(const u8* s, u8* d, size_t n) {
    for (; n >= streamChunk; n -= streamChunk, s += streamChunk, d += streamChunk) {
        for (size_t i = 0; i < streamChunk; i += Stride)
            touch(s + i);
        for (size_t i = 0; i < streamChunk; i += 16)
            _mm_stream_si128(v128(d + i), _mm_loadu_si128(v128(s + i)));
    }
    if (n == 0) {
        _mm_sfence();
        return;
    }
    for (ptrdiff_t off = static_cast<ptrdiff_t>(n) - static_cast<ptrdiff_t>(Stride); off >= 0;
         off -= static_cast<ptrdiff_t>(Stride))
        touch(s + off);
    const size_t units = n & ~static_cast<size_t>(15);
    for (size_t i = 0; i < units; i += 16)
        _mm_stream_si128(v128(d + i), _mm_loadu_si128(v128(s + i)));
    _mm_sfence();
    Finish(s + units, d + units, n - units);
}
#endif

#if BVK_FFT_IS_SSE2
// SSE2/SSE3 copy kernel, fewer than 64 bytes: bytes from the last to the first below 8;
// else the last 8 bytes, then 8-byte words that end on multiples of 8 of the destination,
// then the first 8 bytes unless a word started there.
void copySmallSse2(const u8* s, u8* d, size_t n) {
    if (n < 8) {
        for (size_t i = n; i-- > 0;)
            move1(s + i, d + i);
        return;
    }
    move8(s + n - 8, d + n - 8);
    const ptrdiff_t e = static_cast<ptrdiff_t>(n - (reinterpret_cast<uintptr_t>(d + n) & 7));
    ptrdiff_t lowest = -1;
    for (ptrdiff_t off = e - 8; off >= 0; off -= 8) {
        move8(s + off, d + off);
        lowest = off;
    }
    if (lowest != 0)
        move8(s, d);
}

void copyKernelSse2(const u8* s, u8* d, int32_t count) {
    size_t n = static_cast<size_t>(count);
    if (n < 64) {
        copySmallSse2(s, d, n);
        return;
    }
    const bool dstAligned = bvk_fft_aligned(d, 16);
    if (!dstAligned) {
        _mm_storeu_si128(v128(d), loadu128(s));
        const size_t adv = 16 - (reinterpret_cast<uintptr_t>(d) & 15);
        s += adv;
        d += adv;
        n -= adv;
        if (n < 64) {
            copySmallSse2(s, d, n);
            return;
        }
    }
    if ((dstAligned || !bvk_fft_aligned(s, 16)) && n >= sse2CopyStreamFloor) {
        const uint32_t cache = dspKernelCacheSize();
        if (cache != 0 && n >= (cache / dspKernelCacheSharing()) / 2) {
            streamCopySse<128, copySmallSse2>(s, d, n);
            return;
        }
    }
    if (bvk_fft_aligned(s, 16)) {
        for (; n >= 64; n -= 64)
            move64Aligned(s, d);
        for (; n >= 16; n -= 16, s += 16, d += 16)
            _mm_store_si128(v128(d), _mm_load_si128(v128(s)));
    } else {
        for (; n >= 64; n -= 64)
            move64Unaligned(s, d);  // loadu128 is the plain unaligned load in this build
    }
    copySmallSse2(s, d, n);
}
#endif

#if BVK_FFT_IS_SSSE3 || BVK_FFT_IS_SSE4
// SSSE3/SSE4.1 copy kernel, fewer than 64 bytes: 32, 16, 8 and 4 bytes forward as the bits
// of n say, then the last 1 to 3 bytes one at a time from the end.
void copySmallSsse3(const u8* s, u8* d, size_t n) {
    if (n & 32) {
        move8(s, d), move8(s + 8, d + 8), move8(s + 16, d + 16), move8(s + 24, d + 24);
        s += 32, d += 32;
    }
    if (n & 16) {
        move8(s, d), move8(s + 8, d + 8);
        s += 16, d += 16;
    }
    if (n & 8) {
        move8(s, d);
        s += 8, d += 8;
    }
    if (n & 4) {
        move4(s, d);
        s += 4, d += 4;
    }
    const size_t r = n & 3;
    if (r > 2) move1(s + 2, d + 2);
    if (r > 1) move1(s + 1, d + 1);
    if (r > 0) move1(s, d);
}

// Source 4, 8 or 12 bytes past a 16-byte boundary, destination aligned: aligned loads from
// the rounded-down source joined by PALIGNR. 16 bytes stay in reserve so that no load
// passes the end of the source.
template <int Shift>
void copyShiftedSsse3(const u8*& s, u8*& d, size_t& n) {
    const u8* base = s - Shift;
    __m128i prev = _mm_load_si128(v128(base));
    for (; n >= 80; n -= 64, s += 64, d += 64, base += 64) {
        const __m128i x1 = _mm_load_si128(v128(base + 16)), x2 = _mm_load_si128(v128(base + 32));
        const __m128i x3 = _mm_load_si128(v128(base + 48)), x4 = _mm_load_si128(v128(base + 64));
        _mm_store_si128(v128(d), _mm_alignr_epi8(x1, prev, Shift));
        _mm_store_si128(v128(d + 16), _mm_alignr_epi8(x2, x1, Shift));
        _mm_store_si128(v128(d + 32), _mm_alignr_epi8(x3, x2, Shift));
        _mm_store_si128(v128(d + 48), _mm_alignr_epi8(x4, x3, Shift));
        prev = x4;
    }
}

void copyKernelSsse3(const u8* s, u8* d, int32_t count) {
    size_t n = static_cast<size_t>(count);
    if (n < 64) {
        copySmallSsse3(s, d, n);
        return;
    }
    const bool dstAligned = bvk_fft_aligned(d, 16);
    if (!dstAligned) {
        _mm_storeu_si128(v128(d), _mm_loadu_si128(v128(s)));
        const size_t adv = 16 - (reinterpret_cast<uintptr_t>(d) & 15);
        s += adv;
        d += adv;
        n -= adv;
        if (n < 64) {
            copySmallSsse3(s, d, n);
            return;
        }
    }
    if ((dstAligned || !bvk_fft_aligned(s, 16)) && n >= ssse3CopyStreamFloor) {
        const uint32_t cache = dspKernelCacheSize();
        if (cache != 0 && n >= cache / 2) {
            streamCopySse<64, copySmallSsse3>(s, d, n);
            return;
        }
    }
    const uintptr_t srcOffset = reinterpret_cast<uintptr_t>(s) & 15;
    if (srcOffset == 0) {
        const ptrdiff_t dist = static_cast<ptrdiff_t>(reinterpret_cast<uintptr_t>(s) & 4095) -
                               static_cast<ptrdiff_t>(reinterpret_cast<uintptr_t>(d) & 4095);
        if ((dist >= 1 && dist <= 160) || dist < -3936) {
            for (; n >= 64; n -= 64)
                move64Aligned(s, d);
            if (n & 32) {
                const __m128i x0 = _mm_load_si128(v128(s)), x1 = _mm_load_si128(v128(s + 16));
                _mm_store_si128(v128(d), x0);
                _mm_store_si128(v128(d + 16), x1);
                s += 32, d += 32;
            }
            if (n & 16) {
                _mm_store_si128(v128(d), _mm_load_si128(v128(s)));
                s += 16, d += 16;
            }
            moveTailForward(s, d, n);
        } else {
            const u8* se = s + n;
            u8* de = d + n;
            if (n & 1) { se -= 1, de -= 1; move1(se, de); }
            if (n & 2) { se -= 2, de -= 2; move2(se, de); }
            if (n & 4) { se -= 4, de -= 4; move4(se, de); }
            if (n & 8) { se -= 8, de -= 8; move8(se, de); }
            if (n & 16) {
                se -= 16, de -= 16;
                _mm_store_si128(v128(de), _mm_load_si128(v128(se)));
            }
            if (n & 32) {
                se -= 32, de -= 32;
                const __m128i x0 = _mm_load_si128(v128(se)), x1 = _mm_load_si128(v128(se + 16));
                _mm_store_si128(v128(de), x0);
                _mm_store_si128(v128(de + 16), x1);
            }
            while (de != d) {
                se -= 64, de -= 64;
                const __m128i x3 = _mm_load_si128(v128(se + 48)), x2 = _mm_load_si128(v128(se + 32));
                const __m128i x1 = _mm_load_si128(v128(se + 16)), x0 = _mm_load_si128(v128(se));
                _mm_store_si128(v128(de + 48), x3);
                _mm_store_si128(v128(de + 32), x2);
                _mm_store_si128(v128(de + 16), x1);
                _mm_store_si128(v128(de), x0);
            }
        }
        return;
    }
    if ((srcOffset & 3) == 0) {
        _mm_storeu_si128(v128(d), _mm_loadu_si128(v128(s)));
        s += 16, d += 16, n -= 16;
        if (srcOffset == 4)
            copyShiftedSsse3<4>(s, d, n);
        else if (srcOffset == 8)
            copyShiftedSsse3<8>(s, d, n);
        else
            copyShiftedSsse3<12>(s, d, n);
        if (n >= 64) {
            move64Unaligned(s, d);
            n -= 64;
        }
    } else {
        for (; n >= 64; n -= 64)
            move64Unaligned(s, d);
    }
    copySmallSsse3(s, d, n);
}
#endif

#if !BVK_FFT_IS_AVX
// SSE scale kernel (the same code in the three SSE variants).
void scaleKernelSse(double* data, int32_t count, double f) {
    u8* q = reinterpret_cast<u8*>(data);
    size_t n = static_cast<size_t>(count);
    if (n < 5) {
        for (size_t i = 0; i < n; ++i)
            scaleOne(q + 8 * i, f);
        return;
    }
    const __m128d vf = _mm_set1_pd(f);
    if (!bvk_fft_aligned(q, 8)) {
        const size_t m = n & ~static_cast<size_t>(3);
        const bool prefetch = m > scalePrefetchFloor;
        for (size_t i = 0; i < m; i += 4, q += 32) {
            if (prefetch)
                _mm_prefetch(reinterpret_cast<const char*>(q + 32), _MM_HINT_NTA);
            double* v = reinterpret_cast<double*>(q);
            const __m128d x0 = _mm_loadu_pd(v), x1 = _mm_loadu_pd(v + 2);
            _mm_storeu_pd(v, _mm_mul_pd(x0, vf));
            _mm_storeu_pd(v + 2, _mm_mul_pd(x1, vf));
        }
        n -= m;
    } else {
        if (!bvk_fft_aligned(q, 16)) {
            scaleOne(q, f);
            q += 8;
            --n;
        }
        const size_t m = n & ~static_cast<size_t>(3);
        const bool prefetch = m > scalePrefetchFloor;
        for (size_t i = 0; i < m; i += 4, q += 32) {
            if (prefetch)
                _mm_prefetch(reinterpret_cast<const char*>(q + 32), _MM_HINT_NTA);
            double* v = reinterpret_cast<double*>(q);
            const __m128d x0 = _mm_load_pd(v), x1 = _mm_load_pd(v + 2);
            _mm_store_pd(v, _mm_mul_pd(x0, vf));
            _mm_store_pd(v + 2, _mm_mul_pd(x1, vf));
        }
        n -= m;
    }
    for (size_t i = 0; i < n; ++i)
        scaleOne(q + 8 * i, f);
}
#endif

#if BVK_FFT_IS_AVX
// ---------------------------------------------------------------------------------------
// AVX memory routine: zero-fill, streaming zero-fill, copy, string-move copy, 32-bit fill

inline __m256i* v256(u8* p) { return reinterpret_cast<__m256i*>(p); }
inline const __m256i* v256(const u8* p) { return reinterpret_cast<const __m256i*>(p); }

// Fewer than 256 bytes: unaligned stores of 128, 64, 32, 16, 8, 4 (and for bytes 2, 1)
// as the bits of n say, forward.
template <bool Words>
inline void fillSmallAvx(u8* p, size_t n, __m256i v) {
    if (n & 128) {
        _mm256_storeu_si256(v256(p), v);
        _mm256_storeu_si256(v256(p + 32), v);
        _mm256_storeu_si256(v256(p + 64), v);
        _mm256_storeu_si256(v256(p + 96), v);
        p += 128;
    }
    if (n & 64) {
        _mm256_storeu_si256(v256(p), v);
        _mm256_storeu_si256(v256(p + 32), v);
        p += 64;
    }
    if (n & 32) {
        _mm256_storeu_si256(v256(p), v);
        p += 32;
    }
    const __m128i h = _mm256_castsi256_si128(v);
    if (n & 16) {
        _mm_storeu_si128(v128(p), h);
        p += 16;
    }
    if (n & 8) {
        _mm_storel_epi64(v128(p), h);
        p += 8;
    }
    if (n & 4) {
        const uint32_t w = static_cast<uint32_t>(_mm_cvtsi128_si32(h));
        std::memcpy(p, &w, 4);
        p += 4;
    }
    if (!Words) {
        if (n & 2) {
            zero2(p);
            p += 2;
        }
        if (n & 1)
            *p = 0;
    }
}

// Fills n bytes (a multiple of 4 for words) with the repeated vector v.
template <bool Words>
void fillAvx(u8* p, size_t n, __m256i v) {
    if (n < 256) {
        fillSmallAvx<Words>(p, n, v);
        return;
    }
    if (const size_t mis = reinterpret_cast<uintptr_t>(p) & 31) {
        _mm256_storeu_si256(v256(p), v);
        p += 32 - mis;
        n -= 32 - mis;
    }
    if (n < 32768) {
        for (; n >= 256; n -= 256, p += 256)
            for (int i = 0; i < 256; i += 32)
                _mm256_store_si256(v256(p + i), v);
        fillSmallAvx<Words>(p, n, v);
        return;
    }
    if (n & 63) {
        _mm256_storeu_si256(v256(p + n - 64), v);
        _mm256_storeu_si256(v256(p + n - 32), v);
        n &= ~static_cast<size_t>(63);
    }
    const __m128i h = _mm256_castsi256_si128(v);
    for (u8* q = p + n; q != p;) {
        q -= 64;
        _mm_store_si128(v128(q + 48), h);
        _mm_store_si128(v128(q + 32), h);
        _mm_store_si128(v128(q + 16), h);
        _mm_store_si128(v128(q), h);
    }
}

// Fewer than 256 bytes: unaligned moves of 128, 64, 32, 16, 8, 4, 2 and 1 bytes, forward.
inline void copySmallAvx(const u8* s, u8* d, size_t n) {
    if (n & 128) {
        const __m256i x0 = _mm256_loadu_si256(v256(s)), x1 = _mm256_loadu_si256(v256(s + 32));
        const __m256i x2 = _mm256_loadu_si256(v256(s + 64)), x3 = _mm256_loadu_si256(v256(s + 96));
        _mm256_storeu_si256(v256(d), x0);
        _mm256_storeu_si256(v256(d + 32), x1);
        _mm256_storeu_si256(v256(d + 64), x2);
        _mm256_storeu_si256(v256(d + 96), x3);
        s += 128, d += 128;
    }
    if (n & 64) {
        const __m256i x0 = _mm256_loadu_si256(v256(s)), x1 = _mm256_loadu_si256(v256(s + 32));
        _mm256_storeu_si256(v256(d), x0);
        _mm256_storeu_si256(v256(d + 32), x1);
        s += 64, d += 64;
    }
    if (n & 32) {
        _mm256_storeu_si256(v256(d), _mm256_loadu_si256(v256(s)));
        s += 32, d += 32;
    }
    if (n & 16) {
        _mm_storeu_si128(v128(d), _mm_loadu_si128(v128(s)));
        s += 16, d += 16;
    }
    moveTailForward(s, d, n);
}

// From 16 KB: the last 64 bytes first when n is not a multiple of 64, then 64 bytes per
// step from the end toward the start (aligned 16-byte stores).
template <bool AlignedSource>
void copyBackwardAvx(const u8* s, u8* d, size_t n) {
    if (n & 63) {
        const __m256i x0 = _mm256_loadu_si256(v256(s + n - 64));
        const __m256i x1 = _mm256_loadu_si256(v256(s + n - 32));
        _mm256_storeu_si256(v256(d + n - 64), x0);
        _mm256_storeu_si256(v256(d + n - 32), x1);
        n &= ~static_cast<size_t>(63);
    }
    for (size_t off = n; off != 0;) {
        off -= 64;
        const u8* x = s + off;
        __m128i x0, x1, x2, x3;
        if (AlignedSource) {
            x3 = _mm_load_si128(v128(x + 48)), x2 = _mm_load_si128(v128(x + 32));
            x1 = _mm_load_si128(v128(x + 16)), x0 = _mm_load_si128(v128(x));
        } else {
            x3 = _mm_loadu_si128(v128(x + 48)), x2 = _mm_loadu_si128(v128(x + 32));
            x1 = _mm_loadu_si128(v128(x + 16)), x0 = _mm_loadu_si128(v128(x));
        }
        _mm_store_si128(v128(d + off + 48), x3);
        _mm_store_si128(v128(d + off + 32), x2);
        _mm_store_si128(v128(d + off + 16), x1);
        _mm_store_si128(v128(d + off), x0);
    }
}

void copyKernelAvx(const u8* s, u8* d, int32_t count) {
    size_t n = static_cast<size_t>(count);
    if (n < 256) {
        copySmallAvx(s, d, n);
        return;
    }
    if (const size_t mis = reinterpret_cast<uintptr_t>(d) & 31) {
        _mm256_storeu_si256(v256(d), _mm256_loadu_si256(v256(s)));
        s += 32 - mis;
        d += 32 - mis;
        n -= 32 - mis;
    }
    if (bvk_fft_aligned(s, 32)) {
        if (n >= 16384) {
            copyBackwardAvx<true>(s, d, n);
            return;
        }
        for (; n >= 256; n -= 256, s += 256, d += 256)
            for (int i = 0; i < 256; i += 32)
                _mm256_store_si256(v256(d + i), _mm256_load_si256(v256(s + i)));
        copySmallAvx(s, d, n);
        return;
    }
    if (n >= 16384) {
        copyBackwardAvx<false>(s, d, n);
        return;
    }
    if (bvk_fft_aligned(s, 16)) {
        for (; n >= 256; n -= 256, s += 256, d += 256)
            for (int i = 0; i < 256; i += 32)
                _mm256_store_si256(v256(d + i), _mm256_loadu_si256(v256(s + i)));
    } else {
        for (; n >= 64; n -= 64)
            move64Unaligned(s, d);
    }
    copySmallAvx(s, d, n);
}

// One string move of count units of Unit bytes.
template <int Unit>
inline void repMove(const u8*& s, u8*& d, size_t count) {
    if (Unit == 8)
        __asm__ volatile("rep movsq" : "+D"(d), "+S"(s), "+c"(count) : : "memory");
    else if (Unit == 4)
        __asm__ volatile("rep movsl" : "+D"(d), "+S"(s), "+c"(count) : : "memory");
    else if (Unit == 2)
        __asm__ volatile("rep movsw" : "+D"(d), "+S"(s), "+c"(count) : : "memory");
    else
        __asm__ volatile("rep movsb" : "+D"(d), "+S"(s), "+c"(count) : : "memory");
}

template <int Unit>
void copyUnitsAvx(const u8* s, u8* d, size_t n) {
    // Bring the destination to a multiple of the unit.
    if (Unit > 1 && (reinterpret_cast<uintptr_t>(d) & 1) && n >= 1) {
        move1(s, d);
        s += 1, d += 1, n -= 1;
    }
    if (Unit > 2 && (reinterpret_cast<uintptr_t>(d) & 2) && n >= 2) {
        move2(s, d);
        s += 2, d += 2, n -= 2;
    }
    if (Unit > 4 && (reinterpret_cast<uintptr_t>(d) & 4) && n >= 4) {
        move4(s, d);
        s += 4, d += 4, n -= 4;
    }
    repMove<Unit>(s, d, n / Unit);
    const size_t rest = n % Unit;
    if (rest & 4) { move4(s, d); s += 4, d += 4; }
    if (rest & 2) { move2(s, d); s += 2, d += 2; }
    if (rest & 1) move1(s, d);
}

}  // namespace
}  // namespace BVK_FFT_VARIANT_NS

using namespace BVK_FFT_VARIANT_NS;

uint8_t* fftZeroBytesKernelAvx(uint8_t* p, int32_t n) {
    fillAvx<false>(p, static_cast<size_t>(n), _mm256_setzero_si256());
    return p;
}

uint8_t* fftZeroBytesStreamAvx(uint8_t* const start, int32_t count) {
    size_t n = static_cast<size_t>(count);
    uint32_t cache = 0;
    if (n <= avxZeroStreamFloor || dspCacheSize(&cache) != dspStsOk || cache == 0 || n <= cache)
        return fftZeroBytesKernelAvx(start, count);
    u8* p = start;
    const __m256i z = _mm256_setzero_si256();
    if (const size_t a = (64 - (reinterpret_cast<uintptr_t>(p) & 63)) & 63) {
        const __m128i h = _mm256_castsi256_si128(z);
        _mm_storeu_si128(v128(p), h);
        _mm_storeu_si128(v128(p + 16), h);
        _mm_storeu_si128(v128(p + 32), h);
        _mm_storeu_si128(v128(p + 48), h);
        p += a;
        n -= a;
    }
    for (size_t m = n & ~static_cast<size_t>(63); m != 0; m -= 64, p += 64) {
        _mm256_stream_si256(v256(p), z);
        _mm256_stream_si256(v256(p + 32), z);
    }
    if (n & 32) {
        _mm256_stream_si256(v256(p), z);
        p += 32;
    }
    if (n & 16) {
        _mm_stream_si128(v128(p), _mm256_castsi256_si128(z));
        p += 16;
    }
    if (n & 8) { zero8(p); p += 8; }
    if (n & 4) { zero4(p); p += 4; }
    if (n & 2) { zero2(p); p += 2; }
    if (n & 1) *p = 0;
    _mm_sfence();
    return start;
}

void fftCopyBytesKernelAvx(const uint8_t* src, uint8_t* dst, int32_t n) {
    copyKernelAvx(src, dst, n);
}

void fftCopyBytesRepAvx(const uint8_t* src, uint8_t* dst, int32_t count) {
    // String moves run forward; a direction flag found set is restored on return.
    const bool backward = (__builtin_ia32_readeflags_u64() & 0x400) != 0;
    if (backward)
        __asm__ volatile("cld" ::: "memory");
    const size_t n = static_cast<size_t>(count);
    const uintptr_t diff = reinterpret_cast<uintptr_t>(src) ^ reinterpret_cast<uintptr_t>(dst);
    if ((diff & 7) == 0)
        copyUnitsAvx<8>(src, dst, n);
    else if ((diff & 3) == 0)
        copyUnitsAvx<4>(src, dst, n);
    else if ((diff & 1) == 0)
        copyUnitsAvx<2>(src, dst, n);
    else
        copyUnitsAvx<1>(src, dst, n);
    if (backward)
        __asm__ volatile("std" ::: "memory");
}

void fftFillInt32Avx(uint32_t value, uint32_t* dst, int32_t count) {
    if (count < 1)
        return;
    u8* p = reinterpret_cast<u8*>(dst);
    if (!bvk_fft_aligned(p, 4)) {
        for (int32_t i = 0; i < count; ++i)
            std::memcpy(p + 4 * static_cast<size_t>(i), &value, 4);
        return;
    }
    fillAvx<true>(p, 4 * static_cast<size_t>(count),
                  _mm256_set1_epi32(static_cast<int32_t>(value)));
}

DspStatus fftZeroBytesAvx(uint8_t* p, int32_t n) {
    if (!p)
        return dspStsNullPtrErr;
    if (n < 1)
        return dspStsSizeErr;
    if (static_cast<size_t>(n) <= avxZeroStreamFloor)
        fftZeroBytesKernelAvx(p, n);
    else
        fftZeroBytesStreamAvx(p, n);
    return dspStsOk;
}

DspStatus fftCopyBytesAvx(const uint8_t* src, uint8_t* dst, int32_t n) {
    if (!src || !dst)
        return dspStsNullPtrErr;
    if (n < 1)
        return dspStsSizeErr;
    if (static_cast<size_t>(n) < avxCopyRepFloor)
        fftCopyBytesKernelAvx(src, dst, n);
    else
        fftCopyBytesRepAvx(src, dst, n);
    return dspStsOk;
}

DspStatus fftScaleInPlaceAvx(double* data, int32_t count, double f) {
    if (!data)
        return dspStsNullPtrErr;
    if (count < 1)
        return dspStsSizeErr;
    if (f == 1.0)
        return dspStsOk;
    if (f == 0.0)
        return fftZeroDoublesAvx(data, count);
    u8* q = reinterpret_cast<u8*>(data);
    size_t n = static_cast<size_t>(count);
    if (n >= 16 && bvk_fft_aligned(q, 8)) {
        const size_t head = ((32 - (reinterpret_cast<uintptr_t>(q) & 31)) & 31) / 8;
        if (n - head >= 16) {
            for (size_t i = 0; i < head; ++i, q += 8)
                scaleOne(q, f);
            n -= head;
            const __m256d vf = _mm256_set1_pd(f);
            for (size_t m = n & ~static_cast<size_t>(15); m != 0; m -= 16, n -= 16, q += 128) {
                double* v = reinterpret_cast<double*>(q);
                const __m256d x0 = _mm256_load_pd(v), x1 = _mm256_load_pd(v + 4);
                const __m256d x2 = _mm256_load_pd(v + 8), x3 = _mm256_load_pd(v + 12);
                _mm256_store_pd(v, _mm256_mul_pd(x0, vf));
                _mm256_store_pd(v + 4, _mm256_mul_pd(x1, vf));
                _mm256_store_pd(v + 8, _mm256_mul_pd(x2, vf));
                _mm256_store_pd(v + 12, _mm256_mul_pd(x3, vf));
            }
        }
    }
    for (size_t i = 0; i < n; ++i)
        scaleOne(q + 8 * i, f);
    return dspStsOk;
}

#else  // the three SSE variants

}  // namespace
}  // namespace BVK_FFT_VARIANT_NS

using namespace BVK_FFT_VARIANT_NS;

uint8_t* BVK_FFT_MEMBER(fftZeroBytesKernel)(uint8_t* p, int32_t n) { return zeroKernelSse(p, n); }

void BVK_FFT_MEMBER(fftCopyBytesKernel)(const uint8_t* src, uint8_t* dst, int32_t n) {
#if BVK_FFT_IS_SSE2
    copyKernelSse2(src, dst, n);
#else
    copyKernelSsse3(src, dst, n);
#endif
}

void BVK_FFT_MEMBER(fftScaleKernel)(double* p, int32_t n, double factor) {
    scaleKernelSse(p, n, factor);
}

DspStatus BVK_FFT_MEMBER(fftZeroBytes)(uint8_t* p, int32_t n) {
    if (!p)
        return dspStsNullPtrErr;
    if (n < 1)
        return dspStsSizeErr;
    zeroKernelSse(p, n);
    return dspStsOk;
}

DspStatus BVK_FFT_MEMBER(fftCopyBytes)(const uint8_t* src, uint8_t* dst, int32_t n) {
    if (!src || !dst)
        return dspStsNullPtrErr;
    if (n < 1)
        return dspStsSizeErr;
    BVK_FFT_MEMBER(fftCopyBytesKernel)(src, dst, n);
    return dspStsOk;
}

DspStatus BVK_FFT_MEMBER(fftScaleInPlace)(double* p, int32_t n, double factor) {
    if (!p)
        return dspStsNullPtrErr;
    if (n < 1)
        return dspStsSizeErr;
    if (factor == 1.0)
        return dspStsOk;
    if (factor == 0.0)
        return BVK_FFT_MEMBER(fftZeroDoubles)(p, n);
    scaleKernelSse(p, n, factor);
    return dspStsOk;
}

#endif

// Byte count n * 8 of a run of doubles; a run whose byte count does not fit in 32 bits
// is refused rather than cleared partly.
DspStatus BVK_FFT_MEMBER(fftZeroDoubles)(double* p, int32_t n) {
    if (!p)
        return dspStsNullPtrErr;
    if (n < 1 || n > INT32_MAX / 8)
        return dspStsSizeErr;
    return BVK_FFT_MEMBER(fftZeroBytes)(reinterpret_cast<uint8_t*>(p), n * 8);
}

uint8_t* BVK_FFT_MEMBER(fftAllocWork)(int32_t size) {
    return size > 0 ? static_cast<uint8_t*>(dspMalloc(size)) : nullptr;
}

void BVK_FFT_MEMBER(fftFreeWork)(uint8_t* work) { dspFree(work); }
