// Magnitude-matched biquad generator.
#include "Audio/Filters/CAudioFilterMagnusGen.h"

#include <algorithm>
#include <cmath>

#include "Audio/Filters/CDCDAWContext.h"

namespace bvk {
namespace {

constexpr double pi = M_PI;
constexpr double pi2 = 9.869604401089358;     // π²
constexpr double twoPi2 = 19.739208802178716;  // 2π²
constexpr double pi4 = 97.40909103400243;      // π⁴

struct MatchedBiquad {
  double b0, b1, b2, a0, a1, a2;
};

// The squared gains enter the formulas; the band-pass types pass the exact squares of
// their fixed gains.
struct MatchGains {
  double g0;   // gain at DC
  double g02;  // g0²
  double g2;   // square of the gain at the centre
  double gb2;  // square of the gain at the band edge
};

// Peaking: the band edges at half the peak gain in decibels, √G.
MatchGains peakGains(double g0, double g) {
  const double gb = std::sqrt(g);
  return {g0, g0 * g0, g * g, gb * gb};
}

// Unit-peak band-pass with −3 dB edges: (√0.5)² as a double.
MatchGains bandPassGains() { return {0.0, 0.0, 1.0, 0.5000000000000001}; }

// M0: fits the lower band edge fb.
MatchedBiquad matchM0(const MatchGains& m, double fb, double fc) {
  const double f0 = std::min(fc, 0.49000000953674316);
  const double w0 = 2.0 * pi * f0;
  const double wb = 2.0 * pi * std::min(fb, 0.47999998927116394);
  const double G0 = m.g0;
  const double G2 = m.g2, G02 = m.g02, Gb2 = m.gb2;
  const double w02 = w0 * w0, wb2 = wb * wb;
  const double w04 = w02 * w02, wb4 = wb2 * wb2;
  const double t1 = (Gb2 - G2) * wb2 * (pi4 + w04);
  const double t2 = (G2 - G02) * w02 * (twoPi2 * wb2);
  const double t3 = (G02 - Gb2) * pi2 * (wb4 + w04);
  const double g12 = (t3 * G2 + Gb2 * t2 + t1 * G02) / (t2 + t3 + t1);
  const double G1 = std::sqrt(g12);
  const double t0 = std::tan(pi * f0);
  const double tt1 = std::tan(w02 * 0.15915494309189535);
  const double t02 = t0 * t0, t12 = tt1 * tt1;
  const double D = 1.0 / (t12 * (G2 - G02));
  const double W = std::fabs(t12 * D) * std::sqrt((G2 - g12) * (G2 - G02));
  const double V = W * t02;
  const double E = -2.0 - D * (G02 - g12) * t02 + 2.0 * W;
  const double F = (2.0 * (G0 - G1) * G1 - D * (G02 - g12) * (G2 - G02) * V) * V;
  const double C = t02 * g12 * E + F;
  const double P = std::sqrt(E) * std::fabs(t0);
  const double Q = std::sqrt(C);
  return {V * G0 + G1 + Q, 2.0 * (V * G0 - G1), V * G0 + G1 - Q, 1.0 + V + P, 2.0 * V - 2.0, 1.0 + V - P};
}

// M1: fits the lower band edge fb in the prewarped domain.
MatchedBiquad matchM1(const MatchGains& m, double fb, double fc) {
  double p0 = std::min(2.0 * fc, 0.99);
  double pb = std::min(2.0 * fb, 0.98);
  if (std::fabs(p0 - 0.5) < 0.01) {
    p0 *= 0.99;
    pb *= 0.99;
  }
  const double G0 = m.g0;
  const double G2 = m.g2, G02 = m.g02, Gb2 = m.gb2;
  const double p02 = p0 * p0, pb2 = pb * pb;
  const double p04 = p02 * p02, pb4 = pb2 * pb2;
  const double K1 = (G2 - Gb2) * pb2 * (p04 + 1.0);
  const double K2 = 2.0 * p02 * pb2 * (G02 - G2);
  const double X0 = (G2 - Gb2) * pb2 * (4.0 * p04 + 0.25);
  const double X1 = G2 * (Gb2 - G02) * (pb4 + p04);
  const double H = (Gb2 - G02) * (pb4 + p04) + K2;
  const double Q0 = (Gb2 * K2 + X1 + X0 * G02) / (H + X0);
  const double Q1 = (K1 * G02 + Gb2 * K2 + X1) / (H + K1);
  const double R = (G02 - G2) / (Q1 - G2);
  const double t = std::tan(p0 * pi / 2.0);
  const double T = t * t;
  const double M = (Q1 - Q0) * (G02 - G2);
  const double S = (G02 - Q0) * (Q1 - G2) * T * T + M;
  const double U = 2.0 * (G2 - G02) * (Q1 - G2) * T;
  const double sqrtR = std::sqrt(R), sqrtQ1 = std::sqrt(Q1);
  const double Y = 2.0 * (Q0 - G2) * sqrtR * (Q1 - G2) * T;
  const double J = 1.0 / ((Q0 - G2) * (Q1 - G2));
  const double Pn = std::sqrt(J * (sqrtQ1 * G0 * Y + G2 * S + Q0 * U));
  const double Pd = std::sqrt(J * (Y + S + U));
  const double Z = T * G0;
  return {Z + sqrtQ1 * sqrtR + Pn, 2.0 * (Z - sqrtQ1 * sqrtR), Z + sqrtQ1 * sqrtR - Pn,
          sqrtR + T + Pd,          2.0 * (T - sqrtR),          sqrtR + T - Pd};
}

// M2: fits the distance df of the two band edges.
MatchedBiquad matchM2(const MatchGains& m, double fc, double df) {
  const double G0 = m.g0;
  const double G2 = m.g2, G02 = m.g02, Gb2 = m.gb2;
  const double w0 = 2.0 * pi * fc;
  const double wd = 2.0 * pi * df;
  const double E1 = std::fabs(G2 - Gb2);
  const double E2 = std::fabs(Gb2 - G02);
  const double d = w0 * w0 - pi2;
  const double g12 = (E1 * d * d * G02 + pi2 * E2 * wd * wd * G2) / (E1 * d * d + pi2 * E2 * wd * wd);
  const double G1 = std::sqrt(g12);
  const double F1 = std::fabs(G2 - G0 * G1);
  const double F2 = std::fabs(G2 - g12);
  const double F3 = std::fabs(G2 - G02);
  const double F4 = std::fabs(Gb2 - G0 * G1);
  const double F5 = std::fabs(Gb2 - g12);
  const double W = std::sqrt(F2 / F3);
  const double tc = std::tan(pi * fc);
  const double T = tc * tc;
  const double X = std::sqrt(E2 / F5);
  const double td = std::tan(pi * df);
  const double K = T * W;
  const double P1 = std::sqrt(E2 * F5) - F4;
  const double P2 = F1 - std::sqrt(F2 * F3);
  const double r = (1.0 + X * K) * td;
  const double P3 = F5 * (r * r);
  const double S = 2.0 * K * P1 + P3;
  const double Pn = std::sqrt((1.0 / E1) * (2.0 * K * P2 * Gb2 + G2 * S));
  const double Pd = std::sqrt((1.0 / E1) * (S + 2.0 * K * P2));
  return {Pn + G1 + G0 * K, -2.0 * (G1 - G0 * K), G1 + G0 * K - Pn, Pd + 1.0 + K, 2.0 * K - 2.0, 1.0 + K - Pd};
}

}  // namespace

CError* CAudioFilterMagnusGen::init() {
  if (CError* err = CObject::init()) return BVK_NOTE(err, getFullName());
  type = getAttrInt("type");
  if (type < 0 || type > 5)
    return BVK_ERR_NOTE(nullptr, getFullName(), "@bvkstr_CAudioFilterMagnusGen_init_InvalidType Invalid filter type '%1' specified.",
                      getAttrString("type"));
  return nullptr;
}

void CAudioFilterMagnusGen::design(CAudioFilterDesign& design, const CAudioFilterGenParams& params,
                                   CDCDAWContext* context, double sampleRate) const {
  double f, gain, bw;
  if (!params.lookup("freq", f) || !params.lookup("gain", gain) || !params.lookup("bw", bw)) return;
  if (2.0 * f > sampleRate) return;
  const double fc = f / sampleRate;
  double G = gain;
  if (type <= 2 && std::fabs(G - 1.0) < 0.001) G = 0.999;  // the formulas divide by G² − 1
  const double lowEdge = std::pow(2.0, -bw / 2.0);

  MatchedBiquad k;
  switch (type) {
    case 0:
      k = matchM0(peakGains(1.0, G), fc * lowEdge, fc);
      break;
    case 1:
      k = matchM1(peakGains(1.0, G), fc * lowEdge, fc);
      break;
    case 2:
      k = matchM2(peakGains(1.0, G), fc, fc * (std::pow(2.0, bw / 2.0) - lowEdge));
      break;
    case 3:
      k = matchM0(bandPassGains(), fc * lowEdge, fc);
      k.b0 *= gain;
      k.b1 *= gain;
      k.b2 *= gain;
      break;
    case 4:
      k = matchM1(bandPassGains(), fc * lowEdge, fc);
      break;
    default: {  // 5
      const double fcb = std::min(fc, 0.5);
      k = matchM2(bandPassGains(), fcb, std::min(fcb * std::pow(2.0, bw / 2.0), 0.5) - fcb * lowEdge);
      break;
    }
  }
  appendBiquadSection(design, context, dcdawKernelBiquad, k.b0, k.b1, k.b2, k.a0, k.a1, k.a2);
}

}  // namespace bvk
