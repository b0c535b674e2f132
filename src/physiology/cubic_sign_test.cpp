// The public forms of the transpiration stage's analytical C3 solution: its
// value with the parameter-free terms precomputed, and the sign test (in
// window_leaves.h, inline for the stage) that decides whether it lies below
// a limit without the transcendental functions where a bound on rounding
// allows.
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

bool cubic_c3_below(double limit, const CubicArgs& a) {
  using namespace window;
  return c3_below(limit, a, stomatal_cubic_terms(a));
}

std::pair<bool, bool> cubic_c3_below_pair(double limit, const CubicArgs& u, const CubicArgs& v) {
  return {cubic_c3_below(limit, u), cubic_c3_below(limit, v)};
}

}  // namespace fluxcanopy
