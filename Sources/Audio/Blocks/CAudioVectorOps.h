// Element-wise operations on arrays of 64-bit samples in the calling form of the DSP
// kernels (Filters/DCDAWOps.h): one argument, the kernel call record, of which they read
//   count       n, the number of samples (nothing is done when n < 1)
//   sampleRate  k, the scalar operand (the member the filter kernels read as the rate)
//   args[0]     y, the output (also read by the in-place and accumulating forms)
//   args[1..4]  a, b, c, d, the inputs (a: or a pointer to one scalar; c: or to two gains)
//
// Each computes, for i = 0 .. n-1 in ascending order, the formula below, with the result
// of that plain loop also when y is one of the inputs; scalar operands (s, g0, g1) are
// read once, before the first sample. The loops run two and four samples at a time
// unless the output starts less than 32 bytes after an input.
#pragma once
#include <cstdint>

namespace bvk {

struct CDCDAWCall;

using CAudioVectorFn = void (*)(CDCDAWCall* call);

void vecCopy(CDCDAWCall* call);              //  1  a
void vecAddConst(CDCDAWCall* call);          //  2  a + k
void vecAddScalarInPlace(CDCDAWCall* call);  //  3  y + s, s = *a
void vecAdd2(CDCDAWCall* call);              //  4  b + a
void vecAccumulate(CDCDAWCall* call);        //  5  y + a
void vecAdd3(CDCDAWCall* call);              //  6  b + a + c
void vecAdd4(CDCDAWCall* call);              //  7  b + a + c + d
void vecScaleAdd(CDCDAWCall* call);          //  8  a*k + b
void vecAccumulateScaled(CDCDAWCall* call);  //  9  a*k + y
void vecSub(CDCDAWCall* call);               // 10  a - b
void vecMax2(CDCDAWCall* call);              // 11  a > b ? a : b
void vecMaxInPlace(CDCDAWCall* call);        // 12  a > y ? a : y
void vecMax3(CDCDAWCall* call);              // 13  max2(max2(a, b), c)
void vecMax4(CDCDAWCall* call);              // 14  max2(max2(a, b), max2(c, d))
void vecMin2(CDCDAWCall* call);              // 15  a < b ? a : b
void vecMin3(CDCDAWCall* call);              // 16  min2(min2(a, b), c)
void vecMin4(CDCDAWCall* call);              // 17  min2(a >= b ? b : a, c >= d ? d : c)
void vecInterpConst(CDCDAWCall* call);       // 18  (a - b)*k + b
void vecWeightedSum2(CDCDAWCall* call);      // 19  b*g1 + a*g0, {g0, g1} = c[0], c[1]
void vecInterp(CDCDAWCall* call);            // 20  (a - b)*c + b
void vecInterpScale(CDCDAWCall* call);       // 21  ((a - b)*c + b)*k
void vecAdd2Scale(CDCDAWCall* call);         // 22  (b + a)*k
void vecAdd3Scale(CDCDAWCall* call);         // 23  (b + a + c)*k
void vecScale(CDCDAWCall* call);             // 24  a*k
void vecScaleInPlace(CDCDAWCall* call);      // 25  y*k
void vecMul(CDCDAWCall* call);               // 26  b*a
void vecMulInPlace(CDCDAWCall* call);        // 27  y*a
void vecMulAccumulate(CDCDAWCall* call);     // 28  y + b*a
void vecDiv(CDCDAWCall* call);               // 29  a / b
void vecAbs(CDCDAWCall* call);               // 30  a with its sign bit cleared
void vecSqrt(CDCDAWCall* call);              // 31  sqrt(a)
void vecClear(CDCDAWCall* call);             // 32  0
void vecFillConst(CDCDAWCall* call);         // 33  k
void vecFillScalar(CDCDAWCall* call);        // 34  s = *a
void vecClamp(CDCDAWCall* call);             // 35  !(k >= a) ? k : (a >= -k ? a : -k)

// The 35 primitives in the order above, with short names.
struct CAudioVectorPrimitive {
  const char* name;
  CAudioVectorFn fn;
};
constexpr int audioVectorPrimitiveCount = 35;
extern const CAudioVectorPrimitive audioVectorPrimitives[audioVectorPrimitiveCount];

// Calls a primitive outside a kernel: y from the inputs a, b, c, d (those it does not
// read may be null) and the scalar operand k over n samples.
void vecRun(CAudioVectorFn fn, double* y, uint32_t n, double k, const double* a = nullptr,
            const double* b = nullptr, const double* c = nullptr, const double* d = nullptr);

}  // namespace bvk
