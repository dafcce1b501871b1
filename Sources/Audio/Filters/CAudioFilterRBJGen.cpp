// Cookbook biquad generator.
#include "Audio/Filters/CAudioFilterRBJGen.h"

#include <cmath>

#include "Audio/Filters/CDCDAWContext.h"

namespace bvk {

CError* CAudioFilterRBJGen::init() {
  if (CError* err = CObject::init()) return BVK_NOTE(err, getFullName());
  type = getAttrInt("type");
  if (type < 0 || type > 10)
    return BVK_ERR_NOTE(nullptr, getFullName(), "@bvkstr_CAudioFilterRBJGen_init_InvalidType Invalid filter type '%1' specified.",
                      getAttrString("type"));
  isQ = getAttrBool("is-q");
  isType2 = getAttrBool("is-type2");
  isInverted = getAttrBool("is-inverted");
  isGainQ = getAttrBool("is-gain-q");
  return nullptr;
}

void CAudioFilterRBJGen::design(CAudioFilterDesign& design, const CAudioFilterGenParams& params,
                                CDCDAWContext* context, double sampleRate) const {
  double f, gain, bw;
  if (!params.lookup("freq", f) || !params.lookup("gain", gain) || !params.lookup("bw", bw)) return;
  if (2.0 * f > sampleRate) return;

  const double w0 = 2.0 * M_PI * f / sampleRate;
  const double s = std::sin(w0), c = std::cos(w0);
  const double A = std::sqrt(gain);
  double q, alpha, beta;
  if (isGainQ || isQ) {
    q = isGainQ ? gain : bw;
    alpha = s / (2.0 * q);
    beta = std::sqrt(A) * s / q;
  } else {
    double x = 0.34657359027997264 * bw;  // ln 2 / 2
    if (!isType2) x = x * w0 / s;
    alpha = s * std::sinh(x);
    beta = 2.0 * alpha * std::sqrt(A);
    q = bw;
  }

  double b0, b1, b2, a0, a1, a2;
  int32_t kind = 0;  // 0 general, 1 low-pass, 2 high-pass, 3 band-pass, 4 notch numerator
  switch (type) {
    case 0:
      b0 = (1.0 - c) / 2.0, b1 = 1.0 - c, b2 = (1.0 - c) / 2.0;
      a0 = 1.0 + alpha, a1 = -2.0 * c, a2 = 1.0 - alpha;
      kind = 1;
      break;
    case 1:
      b0 = (1.0 + c) / 2.0, b1 = -(1.0 + c), b2 = (1.0 + c) / 2.0;
      a0 = 1.0 + alpha, a1 = -2.0 * c, a2 = 1.0 - alpha;
      kind = 2;
      break;
    case 2:
      b0 = alpha, b1 = 0.0, b2 = -alpha;
      a0 = 1.0 + alpha, a1 = -2.0 * c, a2 = 1.0 - alpha;
      kind = 3;
      break;
    case 3:
      b0 = s / 2.0, b1 = 0.0, b2 = -s / 2.0;
      a0 = 1.0 + alpha, a1 = -2.0 * c, a2 = 1.0 - alpha;
      kind = 3;
      break;
    case 4:
      b0 = 1.0, b1 = -2.0 * c, b2 = 1.0;
      a0 = 1.0 + alpha, a1 = -2.0 * c, a2 = 1.0 - alpha;
      kind = 4;
      break;
    case 5:
      b0 = 1.0 - alpha, b1 = -2.0 * c, b2 = 1.0 + alpha;
      a0 = 1.0 + alpha, a1 = -2.0 * c, a2 = 1.0 - alpha;
      break;
    case 6:
      b0 = 1.0 + alpha * A, b1 = -2.0 * c, b2 = 1.0 - alpha * A;
      a0 = 1.0 + alpha / A, a1 = -2.0 * c, a2 = 1.0 - alpha / A;
      break;
    case 7:
      b0 = A * ((A + 1.0) - (A - 1.0) * c + beta);
      b1 = 2.0 * A * ((A - 1.0) - (A + 1.0) * c);
      b2 = A * ((A + 1.0) - (A - 1.0) * c - beta);
      a0 = (A + 1.0) + (A - 1.0) * c + beta;
      a1 = -2.0 * ((A - 1.0) + (A + 1.0) * c);
      a2 = (A + 1.0) + (A - 1.0) * c - beta;
      break;
    case 8:
      b0 = A * ((A + 1.0) + (A - 1.0) * c + beta);
      b1 = -2.0 * A * ((A - 1.0) + (A + 1.0) * c);
      b2 = A * ((A + 1.0) + (A - 1.0) * c - beta);
      a0 = (A + 1.0) - (A - 1.0) * c + beta;
      a1 = 2.0 * ((A - 1.0) - (A + 1.0) * c);
      a2 = (A + 1.0) - (A - 1.0) * c - beta;
      break;
    case 9: {
      const double r = q;  // pole radius
      b0 = r * r;
      b1 = -2.0 * (r * r) * (c / r);
      b2 = (r * r) * ((s / r) * (s / r) + (c / r) * (c / r));
      a0 = 1.0;
      a1 = -2.0 * (r * c);
      a2 = (s * r) * (s * r) + (c * r) * (c * r);
      break;
    }
    default:  // 10
      b0 = -c, b1 = 2.0, b2 = -c;
      a0 = 1.0 + alpha, a1 = -2.0 * c, a2 = 1.0 - alpha;
      break;
  }
  if (isInverted && (type == 0 || type == 1)) {
    b0 = -b0;
    b1 = -b1;
    b2 = -b2;
  }
  appendBiquadSection(design, context, dcdawKernelBiquad + kind, b0, b1, b2, a0, a1, a2);
}

}  // namespace bvk
