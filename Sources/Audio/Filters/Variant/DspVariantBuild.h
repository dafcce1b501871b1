// What every source of a DSP variant build checks first: that the build compiles it
// (once per processor variant, in its namespace) and with no instruction set beyond
// the variants' own.
#pragma once

#if !defined(BVK_DSP_VARIANT_NS)
#error "variant sources are compiled once per variant build by Sources/CMakeLists.txt"
#endif
#if defined(__FMA__) || defined(__FMA4__) || defined(__AVX2__)
#error "DSP variant builds never use FMA or AVX2"
#endif
