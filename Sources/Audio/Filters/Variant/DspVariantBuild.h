// What every source of a DSP variant build checks first: that the build compiles it
// (once per processor variant, in its namespace) and with no instruction set beyond
// the variants' own.
#pragma once
#include "Platform/CodePlacement.h"

#if !defined(BVK_DSP_VARIANT_NS)
#error "variant sources are compiled once per variant build by Sources/CMakeLists.txt"
#endif
#if defined(__FMA__) || defined(__FMA4__) || defined(__AVX2__)
#error "DSP variant builds never use FMA or AVX2"
#endif

// The kernels of the usual block path are hot in the AVX build, the one that processors
// from 2011 on run; the SSE2 build's copies stay with the rest of the code, out of the
// way of the AVX build's.
#if defined(__AVX__)
#define BVK_DSP_HOT BVK_HOT
#else
#define BVK_DSP_HOT
#endif
