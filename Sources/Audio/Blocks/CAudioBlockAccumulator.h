// Folds any number of blocks into one with at most four blocks in hand: the element-wise
// minimum, maximum, sum or sum of squares of the blocks added.
//
// Up to three blocks are kept pending as they come (not copied); the fourth folds the
// three and itself into a new block, which becomes the only pending one. With "square
// first" the first block added is squared into a new block, so that a sum of squares
// keeps squares in its first pending block; the later pending blocks are squared when
// folded. A finishing operation combines what is pending into the result.
//
// The pending blocks belong to their callers except the first one when the accumulator
// made it ("first owned"); the accumulator releases that one when it folds it away. All
// on the thread that owns the block pool; blocks hold blockLength samples.
#pragma once
#include <cstdint>

namespace bvk {

class CAudioBlockPool;
struct CDCDAWCall;

struct CAudioBlockAccumulator {
  CAudioBlockPool* pool = nullptr;
  uint32_t blockLength = 0;
  bool squareFirst = false;
  const double* pending[3] = {};
  uint32_t pendingCount = 0;
  bool firstOwned = false;

  // Starts a fold of blocks of that length.
  void start(uint32_t length, bool squares) {
    blockLength = length;
    squareFirst = squares;
    pendingCount = 0;
    firstOwned = false;
  }

  void addMin(const double* block);
  void addMax(const double* block);
  void addSum(const double* block);
  // p0 + p1^2 + p2^2 + b^2 (p0 holds squares already).
  void addSquares(const double* block);

  // The minimum (maximum) of the pending blocks: the block itself for one pending block
  // (one more reference unless the accumulator made it, which is then handed over),
  // else a new block. Null with nothing pending. Ends the fold.
  double* finishMin();
  double* finishMax();
  // The sum of the pending blocks, handed over like finishMin.
  double* finishSum();

 private:
  friend double* mixInputBlocks(CAudioBlockAccumulator& acc, double scale);
  using Fold = void (*)(double* y, const double* const* p, const double* b, uint32_t n);
  using Combine = void (*)(CDCDAWCall* call);
  void add(const double* block, Fold fold);
  double* finish(Combine two, Combine three);
  void releaseOwned();
};

// A new block of (p0 + p1 + p2) * scale over the pending blocks (p0 * scale for one),
// the second and third squared when the accumulator squares; null with nothing pending.
// Ends the fold.
double* mixInputBlocks(CAudioBlockAccumulator& acc, double scale);

}  // namespace bvk
