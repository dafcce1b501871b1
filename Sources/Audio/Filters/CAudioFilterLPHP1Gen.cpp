// First-order low-pass and high-pass generator. The section is
// (A0 + A1·z⁻¹) / (1 + B0·z⁻¹) with B0 = a − 1, a being the one-pole coefficient
// a(ω) = c − 1 + √((2 − c)² − 1), c = cos ω, which puts y += a·(x − y) at exactly
// 1/√2 of its DC gain at ω.
#include "Audio/Filters/CAudioFilterLPHP1Gen.h"

#include <cmath>

#include "Audio/Filters/CDCDAWContext.h"

namespace bvk {

CError* CAudioFilterLPHP1Gen::init() {
  if (CError* err = CObject::init()) return BVK_NOTE(err, getFullName());
  type = getAttrInt("type");
  if (type < 0 || type > 2)
    return BVK_ERR_NOTE(nullptr, getFullName(), "@bvkstr_CAudioFilterLPHP1Gen_init_InvalidType Invalid filter type '%1' specified.",
                      getAttrString("type"));
  return nullptr;
}

void CAudioFilterLPHP1Gen::design(CAudioFilterDesign& design, const CAudioFilterGenParams& params,
                                  CDCDAWContext* context, double sampleRate) const {
  double f;
  if (!params.lookup("freq", f)) return;
  if (2.0 * f > sampleRate) return;
  const double w = 2.0 * M_PI * f / sampleRate;
  const double c = std::cos(w);
  const double a = c - 1.0 + std::sqrt((2.0 - c) * (2.0 - c) - 1.0);
  const double p = a - 1.0;

  double A[2];
  int32_t key;
  if (type == 0) {
    A[0] = a;
    A[1] = 0.0;
    key = dcdawKernelLP1;
  } else if (type == 1) {
    A[0] = 1.0 - a;
    A[1] = p;
    key = dcdawKernelHP1;
  } else {
    // The magnitude of the unscaled high-pass at ω, then the gain that makes it −3 dB.
    const double s = std::sin(w);
    const double re = c * p + (1.0 - a), im = s * p;
    const double reD = c * p + 1.0;
    const double m = std::sqrt((re * re + im * im) / (reD * reD + im * im));
    const double g = 0.7079457843841379 / m;  // 10^(−3/20)
    A[0] = (1.0 - a) * g;
    A[1] = g * p;
    key = dcdawKernelHP1Gain;
  }
  if (!std::isfinite(A[0]) || !std::isfinite(A[1]) || !std::isfinite(p)) return;
  CAudioFilterSection* section = design.appendSection(context, key);
  if (!section) return;
  if (!section->setA(A, 2) || !section->setB(&p, 1)) design.dropLastSection();
}

}  // namespace bvk
