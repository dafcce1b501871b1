// Where the compiler puts a function's code, for the audio thread's path of a block.
//
// A short block (a few dozen samples of one channel) runs through some fifty functions
// of the wrapper, the graph and the modules, each only once or a few times: the block
// takes about as many instructions from that code as from its samples. Spread over the
// module's megabytes of code, those functions fall on the instruction cache's sets
// unevenly, more of them on some sets than a set holds, and evict each other in every
// block. Marked BVK_HOT, they go to the sections .text.hot, which GNU ld and gold place
// together ahead of the rest of the code (lld with -z keep-text-section-prefix), so that
// the path of a block lies in a few consecutive pages whose lines fill the sets evenly.
// The compilers also optimise such a function for speed.
//
// BVK_HOT goes on the functions that one channel of the default program runs in every
// block at the host's rate; what runs only for other layouts, other sample formats,
// other modes or several channels at once stays out of them (BVK_APART: a function of
// its own, placed with the rest of the code), so that the hot functions hold little code
// that such a block skips. BVK_COLD marks what runs rarely if ever: it is compiled for
// size and placed away from everything else.
#pragma once

#define BVK_HOT __attribute__((hot))
#define BVK_APART __attribute__((noinline))
#define BVK_COLD __attribute__((cold, noinline))
