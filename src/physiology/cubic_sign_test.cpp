// The analytical C3 solution of the transpiration stage: its value with the
// parameter-free terms precomputed, and the sign test that decides whether
// it lies below a limit without the transcendental functions where a bound
// on rounding allows.
#include <algorithm>
#include <cmath>

#include "physiology/window_leaves.h"

namespace fluxcanopy {

// Analytical C3 solution (as cubic_c3) with its parameter-free terms
// precomputed: Kp, Gp in ppm, eK = Kp / Ca + e, CaCa_gb = Ca Ca gb.
double cubic_c3_terms(double m, double b, double f_h, double V, double e, double Kp, double eK,
                      double Gp, double Gp_Ca_minus_1, double Ca, double Rd, double gb,
                      double CaCa_gb) {
  return c3_cubic_root(
      kernels::c3_cubic_coefficients(kernels::stomatal_cubic_terms(m, b, f_h, Ca, gb, CaCa_gb), V,
                                     e, Kp, eK, Gp, Gp_Ca_minus_1, Rd));
}

namespace window {

namespace {

double exact_root(const CubicArgs& a) {
  return cubic_c3_terms(a.m, a.b, a.f_h, a.V, a.e, a.Kp, a.eK, a.Gp, a.Gp_Ca_minus_1, a.Ca, a.Rd,
                        a.gb, a.CaCa_gb);
}

}  // namespace

// The coefficients of the cubic that depend only on the stomatal parameters
// and the record (m, b, f_h, Ca, gb), the same for its Rubisco and its
// electron-transport form.
StomatalCubicTerms stomatal_cubic_terms(const CubicArgs& a) {
  return kernels::stomatal_cubic_terms(a.m, a.b, a.f_h, a.Ca, a.gb, a.CaCa_gb);
}

// Whether the analytical C3 solution is below `limit` (umol m-2 s-1), the
// only use the transpiration stage makes of it, decided without the
// transcendental functions where a bound on rounding allows; `s` holds the
// stomatal terms of `a`.
//
// The root is A = (2 c R - a3) 1e6 (umol m-2 s-1) with R = Q3^(1/3) =
// sqrt(a3^2 - q/(3 ae)) > 0 and a3 in mol m-2 s-1, and c = cos(acos(x)/3 +
// 4 pi/3), the root in [-1/2, 1/2] of g(c) = 4 c^3 - 3 c - x. A grows with c,
// so A < limit exactly when c < c_L = (limit 1e-6 + a3) / (2 R). On
// [-1/2, 1/2] g falls (g'(c) = 12 c^2 - 3 lies in [-3, 0]), so g(c_L) < 0
// exactly when c_L > c, and |g(c_L)| <= 3 |c_L - c|; a c_L outside the
// interval is clamped to its end, which only brings it nearer to c.
//
// cubic_c3_terms computes the same A through pow, acos and cos. Its x is
// ours up to rounding: the same numerator over 2 pow(base, 1.5) instead of
// 2 base sqrt(base), within 4 ulp of each other, so |x' - x| <= 1e-15 |x|.
// Hence |x| > 1 + 1e-12 means |x'| > 1: no root (the missing marker), and
// |x| <= 1 - 1e-12 means a root.
//
// For |x| <= 1 - 1e-6 (where |g'| at the root is above 4.8e-3, so an error
// in x moves c at most 210 times as much) the two differ by rounding only,
// below 1e-12 of the terms' size R + |a3|. A margin of 1e-9 of that size in
// A is tol_c = 1e-9 (R + |a3|) / (2 R) in c (at least 5e-10). When the
// computed |g| exceeds 4 tol_c (the rounding of g, below 1e-14, and of c_L,
// below 1e-5 tol_c, taken from the spare factor), |c_L - c| > tol_c and the
// comparison cannot come out otherwise for the computed root.
//
// For 1 - 1e-6 < |x| <= 1 - 1e-12 (a double root near: at night, with no
// electron transport, most records are here) c is not well conditioned in
// x, but it is near an end of the interval: with d = 1 - |x'| and theta =
// acos(|x'|) <= 1.001 sqrt(2 d), c lies within theta / 3 (|dc/dtheta| <=
// 1/3) of -1/2 for x > 0 and of 1/2 for x < 0, on the interval's side; the
// libm functions' errors (below 1e-15) are covered by 1e-12 at each end and
// d' <= d + 1e-15 by the 1e-14 under the root. A c_L beyond that range by
// tol_c decides.
//
// Anything else (near |x| = 1 within 1e-12, no positive R, not finite)
// compares the root itself, so the answer is always that of
// cubic_c3_terms(...) < limit.
bool c3_below(double limit, const CubicArgs& a, const StomatalCubicTerms& s) {
  // The coefficients exactly as cubic_c3_terms computes them.
  const kernels::CubicCoefficients<double> k =
      kernels::c3_cubic_coefficients(s, a.V, a.e, a.Kp, a.eK, a.Gp, a.Gp_Ca_minus_1, a.Rd);
  const double a3 = k.a3;
  const double base = k.base;
  if (!(base > 0.0)) return exact_root(a) < limit;
  const double R = std::sqrt(base);
  // Q3 = R^3; an overflowing one makes the root missing.
  const double Q3 = base * R;
  if (!std::isfinite(Q3)) return exact_root(a) < limit;
  const double x = kernels::c3_cubic_x(k, Q3);
  const double ax = std::fabs(x);
  if (ax > 1.0 + 1e-12) return MISSING_VALUE < limit;
  if (!(ax <= 1.0 - 1e-12)) return exact_root(a) < limit;
  const double half_inv_R = 0.5 / R;
  const double c_L = (limit * 1e-6 + a3) * half_inv_R;
  const double tol_c = 1e-9 * (R + std::fabs(a3)) * half_inv_R;
  if (!std::isfinite(c_L) || !std::isfinite(tol_c)) return exact_root(a) < limit;
  if (ax > 1.0 - 1e-6) {
    const double w = std::sqrt(2.0 * (1.0 - ax) + 1e-14) * (1.001 / 3.0) + 1e-12;
    const double low = x > 0.0 ? -0.5 - 1e-12 : 0.5 - w;
    const double high = x > 0.0 ? -0.5 + w : 0.5 + 1e-12;
    if (high + tol_c < c_L) return true;
    if (low - tol_c > c_L) return false;
    return exact_root(a) < limit;
  }
  const double c = std::clamp(c_L, -0.5, 0.5);
  const double g = 4.0 * c * c * c - 3.0 * c - x;
  if (g < -4.0 * tol_c) return true;
  if (g > 4.0 * tol_c) return false;
  return exact_root(a) < limit;
}

}  // namespace window

bool cubic_c3_below(double limit, const CubicArgs& a) {
  using namespace window;
  return c3_below(limit, a, stomatal_cubic_terms(a));
}

std::pair<bool, bool> cubic_c3_below_pair(double limit, const CubicArgs& u, const CubicArgs& v) {
  return {cubic_c3_below(limit, u), cubic_c3_below(limit, v)};
}

}  // namespace fluxcanopy
