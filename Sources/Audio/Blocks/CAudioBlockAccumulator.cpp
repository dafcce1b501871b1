#include "Audio/Blocks/CAudioBlockAccumulator.h"

#include "Audio/Blocks/CAudioBlock.h"
#include "Audio/Blocks/CAudioVectorOps.h"

namespace bvk {

namespace {

void foldMin(double* y, const double* const* p, const double* b, uint32_t n) {
  vecRun(vecMin4, y, n, 0.0, p[0], p[1], p[2], b);
}
void foldMax(double* y, const double* const* p, const double* b, uint32_t n) {
  vecRun(vecMax4, y, n, 0.0, p[0], p[1], p[2], b);
}
void foldSum(double* y, const double* const* p, const double* b, uint32_t n) {
  vecRun(vecAdd4, y, n, 0.0, p[0], p[1], p[2], b);
}
void foldSquares(double* y, const double* const* p, const double* b, uint32_t n) {
  const double *p0 = p[0], *p1 = p[1], *p2 = p[2];
  for (uint32_t i = 0; i < n; ++i) y[i] = p0[i] + p1[i] * p1[i] + p2[i] * p2[i] + b[i] * b[i];
}

// (p0 + p1^2 [+ p2^2]) * k.
void mixSquares(double* y, const double* const* p, uint32_t count, double k, uint32_t n) {
  const double *p0 = p[0], *p1 = p[1];
  if (count == 2) {
    for (uint32_t i = 0; i < n; ++i) y[i] = (p0[i] + p1[i] * p1[i]) * k;
    return;
  }
  const double* p2 = p[2];
  for (uint32_t i = 0; i < n; ++i) y[i] = (p0[i] + p1[i] * p1[i] + p2[i] * p2[i]) * k;
}

}  // namespace

void CAudioBlockAccumulator::releaseOwned() {
  if (firstOwned && pendingCount) CAudioBlock::release(pending[0]);
  firstOwned = false;
}

void CAudioBlockAccumulator::add(const double* block, Fold fold) {
  if (pendingCount < 3) {
    if (squareFirst && pendingCount == 0) {
      double* sq = pool->allocBlock(blockLength * 8u);
      vecRun(vecMul, sq, blockLength, 0.0, block, block);
      pending[0] = sq;
      firstOwned = true;
    } else {
      pending[pendingCount] = block;
    }
    ++pendingCount;
    return;
  }
  double* folded = pool->allocBlock(blockLength * 8u);
  fold(folded, pending, block, blockLength);
  releaseOwned();
  pending[0] = folded;
  pendingCount = 1;
  firstOwned = true;
}

void CAudioBlockAccumulator::addMin(const double* block) { add(block, foldMin); }
void CAudioBlockAccumulator::addMax(const double* block) { add(block, foldMax); }
void CAudioBlockAccumulator::addSum(const double* block) { add(block, foldSum); }
void CAudioBlockAccumulator::addSquares(const double* block) { add(block, foldSquares); }

double* CAudioBlockAccumulator::finish(Combine two, Combine three) {
  double* result = nullptr;
  if (pendingCount == 1) {
    result = const_cast<double*>(pending[0]);
    if (!firstOwned) CAudioBlock::addRef(result);
    firstOwned = false;  // handed over
  } else if (pendingCount >= 2) {
    result = pool->allocBlock(blockLength * 8u);
    if (pendingCount == 2)
      vecRun(two, result, blockLength, 0.0, pending[0], pending[1]);
    else
      vecRun(three, result, blockLength, 0.0, pending[0], pending[1], pending[2]);
  }
  releaseOwned();
  pendingCount = 0;
  return result;
}

double* CAudioBlockAccumulator::finishMin() { return finish(vecMin2, vecMin3); }
double* CAudioBlockAccumulator::finishMax() { return finish(vecMax2, vecMax3); }
double* CAudioBlockAccumulator::finishSum() { return finish(vecAdd2, vecAdd3); }

double* mixInputBlocks(CAudioBlockAccumulator& acc, double scale) {
  if (acc.pendingCount == 0) return nullptr;
  const uint32_t n = acc.blockLength;
  double* result = acc.pool->allocBlock(n * 8u);
  const double* const* p = acc.pending;
  if (acc.pendingCount == 1)
    vecRun(vecScale, result, n, scale, p[0]);
  else if (acc.squareFirst)
    mixSquares(result, p, acc.pendingCount, scale, n);
  else if (acc.pendingCount == 2)
    vecRun(vecAdd2Scale, result, n, scale, p[0], p[1]);
  else
    vecRun(vecAdd3Scale, result, n, scale, p[0], p[1], p[2]);
  acc.releaseOwned();
  acc.pendingCount = 0;
  return result;
}

}  // namespace bvk
