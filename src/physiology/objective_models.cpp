#include "physiology/objective_models.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>

#include "core/air_properties.h"
#include "core/missing_value.h"
#include "physiology/c3_lanes.h"
#include "physiology/canopy_runs.h"
#include "physiology/leaf_kernels.h"
#include "physiology/leaf_photosynthesis.h"
#include "physiology/leaf_solver.h"
#include "physiology/stomatal_conductance.h"

namespace fluxcanopy {

using photosynthesis::kC4QuantumEfficiency;
using photosynthesis::kC4Variant;
using photosynthesis::kCoLimitation;
using photosynthesis::kDarkRespirationRatio;
using photosynthesis::kGasConstant;
using photosynthesis::kOxygen;
using photosynthesis::kReferenceTemperature;
using photosynthesis::kSpectralCorrection;
using photosynthesis::kTheta;
using photosynthesis::kZeroCelsius;
using stomata::kBoundaryDiffusivityRatio;
using stomata::kMolarMassRatio;
using stomata::kStomatalDiffusivityRatio;

// Analytical C3 solution (as cubic_c3) with its parameter-free terms
// precomputed: Kp, Gp in ppm, eK = Kp / Ca + e, CaCa_gb = Ca Ca gb.
double cubic_c3_terms(double m, double b, double f_h, double V, double e, double Kp, double eK,
                      double Gp, double Gp_Ca_minus_1, double Ca, double Rd, double gb,
                      double CaCa_gb) {
  return c3_cubic_root(
      kernels::c3_cubic_coefficients(kernels::stomatal_cubic_terms(m, b, f_h, Ca, gb, CaCa_gb), V,
                                     e, Kp, eK, Gp, Gp_Ca_minus_1, Rd));
}

namespace {

double exact_root(const CubicArgs& a) {
  return cubic_c3_terms(a.m, a.b, a.f_h, a.V, a.e, a.Kp, a.eK, a.Gp, a.Gp_Ca_minus_1, a.Ca, a.Rd,
                        a.gb, a.CaCa_gb);
}

// The coefficients of the cubic that depend only on the stomatal parameters
// and the record (m, b, f_h, Ca, gb), the same for its Rubisco and its
// electron-transport form.
using StomatalCubicTerms = kernels::StomatalCubicTerms<double>;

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
inline bool c3_below(double limit, const CubicArgs& a, const StomatalCubicTerms& s) {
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

}  // namespace

bool cubic_c3_below(double limit, const CubicArgs& a) {
  return c3_below(limit, a, stomatal_cubic_terms(a));
}

std::pair<bool, bool> cubic_c3_below_pair(double limit, const CubicArgs& u, const CubicArgs& v) {
  return {cubic_c3_below(limit, u), cubic_c3_below(limit, v)};
}

namespace {

double finite_or_missing(double x) { return std::isfinite(x) ? x : MISSING_VALUE; }

// The parameters of one evaluation.
struct Candidate {
  double Vcmax25 = 0.0;  // umol m-2 s-1
  double Jmax25 = 0.0;   // umol m-2 s-1
  double Omega = 0.0;    // --
  double m = 0.0;        // --
  double b = 0.0;        // mol m-2 s-1
  double D0 = 0.0;       // hPa, MISSING_VALUE unless Leuning with six entries
  bool leuning = false;
  bool d0_usable = false;  // D0 > 0 and present
};

Candidate make_candidate(const std::vector<double>& p, const ModelConfiguration& config) {
  // As CanopyModel::assign_parameters.
  Candidate c;
  c.Vcmax25 = p[0];
  c.Jmax25 = p[0] * p[1];
  c.Omega = p[2];
  c.m = p[3];
  c.b = p[4];
  c.D0 = (p.size() == 6 && config.StomatalModel == 1) ? p[5] : MISSING_VALUE;
  c.leuning = config.StomatalModel == 1;
  c.d0_usable = !(c.D0 <= 0.0 || is_missing(c.D0));
  return c;
}

// The parameters a leaf class sees: Vcmax25, Jmax25 and b scaled by its
// share of canopy capacity, m unscaled.
struct LeafParameters {
  double Vcmax25, Jmax25, b, m;
};

// Humidity factor of the stomatal equation for this candidate (as
// humidity_factor).
double humidity_factor_of(const RecordTerms& t, const Candidate& c) {
  if (!c.leuning) return t.f_h;
  double f_h = 0.0;
  if (c.d0_usable) f_h = 1.0 / (1.0 + t.Ds / c.D0);
  if (f_h <= 0.0) f_h = 0.0;
  if (f_h > 1.0) f_h = 1.0;
  return f_h;
}

// Stomatal conductance for water vapour (as stomatal_conductance), with
// Gamma* already in ppm.
double stomatal_gs(bool leuning, double m, double b, double A, double Cs, double f_h,
                   double Gamma_ppm) {
  return kernels::stomatal_conductance(leuning, m, A, f_h, Cs, Gamma_ppm, b);
}

double transpiration_of(const RecordTerms& t, double gs) {
  return kernels::transpiration(gs, t.inv_ga_m, t.rho_m, t.dw, t.rho);
}

// Light partitioned for the electron transport (C3) or alpha I (C4).
double partitioned_light(int variant, const LeafTemperatureTerms& lt, double I) {
  if (variant == kC4Variant) return kC4QuantumEfficiency * I;
  double I2 = c3::half_light(I);
  with_c3_variant(variant, [&]<class Variant>() { I2 = Variant::light(lt.c3, I); });
  return I2;
}

// Vcmax, Rd, Jmax and J of the C3 variant (umol m-2 s-1); all 0 for a
// number without a variant.
inline C3Rates<double> c3_rates(int variant, const LeafTemperatureTerms& lt, double Vcmax25,
                                double Jmax25, double I2) {
  C3Rates<double> r{0.0, 0.0, 0.0, 0.0};
  with_c3_variant(variant,
                  [&]<class Variant>() { r = Variant::rates(lt.c3, Vcmax25, Jmax25, I2); });
  return r;
}

// C4 assimilation coupled with the stomatal equation (as cubic_c4), for a
// leaf with light term aI = alpha I and respiration factor r_f.
double cubic_c4_terms(const LeafTemperatureTerms& lt, double Vcmax25, double m, double b,
                      double f_h, double aI, double r_f) {
  const double Vm = lt.Q * Vcmax25 / lt.Vm_low / lt.Vm_high;
  const double M_umol = kernels::c4_light_rubisco_minimum(aI, Vm);
  return c4_cubic_root(
      kernels::c4_cubic(M_umol / 1e6, lt.Rd_c4 * r_f / 1e6, lt.k, m, b, f_h, lt.rho_c));
}

// Result of one forward leaf solve: the gross (C3) or net (C4) assimilation
// that becomes the model's A, and the stomatal state that goes with it.
struct LeafSolution {
  double A = 0.0;       // umol m-2 s-1; MISSING_VALUE when the cubic fall-back failed
  double gs = 0.0;      // mol m-2 s-1
  double Ci = 0.0;      // ppm
  bool failed = false;  // the C3 fall-back had no root: transpiration missing too
};

// The stomatal state of assimilation A (umol m-2 s-1) for a leaf with
// stomatal parameters m and b and the compensation point Gamma_ppm (ppm).
kernels::StomatalState<double> state_of(const RecordTerms& t, bool leuning, double m, double b,
                                        double f_h, double Gamma_ppm, double A) {
  const kernels::StomatalLeaf<double> s{t.Ca, t.gbc, m, b, f_h, Gamma_ppm};
  const double Cs = t.Ca - A / t.gbc;
  return leuning ? kernels::stomatal_state<true>(A, Cs, s)
                 : kernels::stomatal_state<false>(A, Cs, s);
}

// A forward C3 leaf (solve_leaf without diagnostics) in three steps: its
// rates, the fixed point on Ci (the analytical solution after ten passes),
// and the final state. Split so that two independent leaves can take their
// passes side by side: each pass is a chain of dependent divisions, and two
// chains keep the processor busy where one leaves it waiting. Each leaf's
// numbers are those of its own solve.
struct C3Leaf {
  const RecordTerms* t;
  LeafParameters lp;
  double f_h;
  bool leuning;
  C3Rates<double> rates;
  kernels::C3Biochemistry<double> bio;
  kernels::StomatalLeaf<double> stomata;
  kernels::C3PassState<double> x;
  int n;
  bool converged, active;
};

// The kernels' leaf of record t with its rates.
kernels::C3Biochemistry<double> leaf_biochemistry(const RecordTerms& t, const C3Rates<double>& r) {
  const LeafTemperatureTerms& lt = t.leaf;
  return {t.P, lt.Gamma_star, lt.two_Gamma_star, lt.Km, r.Vcmax, r.J, r.Rd};
}

C3Leaf start_c3_leaf(const RecordTerms& t, int variant, double I2, const LeafParameters& lp,
                     double f_h, bool leuning) {
  C3Leaf s;
  s.t = &t;
  s.lp = lp;
  s.f_h = f_h;
  s.leuning = leuning;
  s.rates = c3_rates(variant, t.leaf, lp.Vcmax25, lp.Jmax25, I2);
  s.bio = leaf_biochemistry(t, s.rates);
  s.stomata = {t.Ca, t.gbc, lp.m, lp.b, f_h, t.Gamma_ppm_leaf};
  // The first comparison is against the missing marker: at least two passes.
  s.x = {0.7 * t.Ca, MISSING_VALUE, 0.0, 0.0};
  s.n = 0;
  s.converged = false;
  s.active = true;
  return s;
}

inline void c3_pass(C3Leaf& s) {
  const bool converged = s.leuning ? kernels::c3_pass<true>(s.bio, s.stomata, s.x)
                                   : kernels::c3_pass<false>(s.bio, s.stomata, s.x);
  if (converged) {
    s.converged = true;
    s.active = false;
    return;
  }
  ++s.n;
  if (s.n >= kMaxFixedPointPasses) s.active = false;
}

LeafSolution finish_c3_leaf(const C3Leaf& s) {
  const RecordTerms& t = *s.t;
  const LeafTemperatureTerms& lt = t.leaf;
  LeafSolution r;
  double gs = s.x.gs;
  double Ci = s.x.Ci;
  if (!s.converged) {
    const double Av =
        cubic_c3_terms(s.lp.m, s.lp.b, s.f_h, s.rates.Vcmax, 1.0, lt.Kp_rubisco, lt.eK_rubisco,
                       lt.Gp, lt.Gp_Ca_minus_1, t.Ca, s.rates.Rd, t.gbc, t.CaCa_gbc);
    const double Aj =
        cubic_c3_terms(s.lp.m, s.lp.b, s.f_h, s.rates.J, 4.0, lt.Kp_electron, lt.eK_electron, lt.Gp,
                       lt.Gp_Ca_minus_1, t.Ca, s.rates.Rd, t.gbc, t.CaCa_gbc);
    if (is_missing(Av) || is_missing(Aj)) {
      r.A = MISSING_VALUE;
      r.failed = true;
      return r;
    }
    double A = kernels::co_limited(Av, Aj);
    if (A < -s.rates.Rd && Av < 0.0) A = Aj;
    // The stomatal state of the final A (when converged, the last pass
    // computed exactly these numbers).
    const kernels::StomatalState<double> st =
        state_of(t, s.leuning, s.lp.m, s.lp.b, s.f_h, t.Gamma_ppm_leaf, A);
    gs = st.gs;
    Ci = st.Ci;
  }
  r.gs = gs;
  r.Ci = Ci;
  // The model's A is the gross rate at the final Ci.
  r.A = kernels::c3_gross(Ci, s.bio) - 0.0;
  return r;
}

LeafSolution solve_c3_leaf(const RecordTerms& t, int variant, double I2, const LeafParameters& lp,
                           double f_h, bool leuning) {
  C3Leaf s = start_c3_leaf(t, variant, I2, lp, f_h, leuning);
  while (s.active) c3_pass(s);
  return finish_c3_leaf(s);
}

// Two independent leaves, their passes side by side.
void run_c3_pair(C3Leaf& x, C3Leaf& y) {
  while (x.active && y.active) {
    c3_pass(x);
    c3_pass(y);
  }
  while (x.active) c3_pass(x);
  while (y.active) c3_pass(y);
}

// Forward C4 leaf (solve_leaf without diagnostics).
LeafSolution solve_c4_leaf(const RecordTerms& t, double aI, double r_f, const LeafParameters& lp,
                           double f_h, bool leuning) {
  LeafSolution s;
  const double A = cubic_c4_terms(t.leaf, lp.Vcmax25, lp.m, lp.b, f_h, aI, r_f);
  const kernels::StomatalState<double> st = state_of(t, leuning, lp.m, lp.b, f_h, t.Gamma_ppm, A);
  s.gs = st.gs;
  s.Ci = st.Ci;
  s.A = A;
  return s;
}

// Transpiration of a leaf solve as the model leaves it (finish_forward).
double leaf_transpiration(const RecordTerms& t, const LeafSolution& s) {
  if (s.failed) return MISSING_VALUE;
  if (forward_ci_rejected(s.Ci, t.Ca)) return MISSING_VALUE;
  return transpiration_of(t, s.gs);
}

// One leaf of a record with light I2 (partitioned) and C4 factor r_f.
LeafSolution solve_leaf_fast(const RecordTerms& t, int variant, bool c3, double light, double r_f,
                             const LeafParameters& lp, double f_h, bool leuning) {
  if (c3) return solve_c3_leaf(t, variant, light, lp, f_h, leuning);
  return solve_c4_leaf(t, light, r_f, lp, f_h, leuning);
}

// Canopy stomatal state and transpiration from the canopy's total A with the
// unscaled m and b (canopy_stomatal_state).
double canopy_transpiration(const RecordTerms& t, const Candidate& c, double A, double f_h) {
  const double Cs = t.Ca - A / t.gbc;
  return transpiration_of(t, stomatal_gs(c.leuning, c.m, c.b, A, Cs, f_h, t.Gamma_ppm));
}

struct Evaluation {
  const WindowTerms& w;
  const Candidate& c;
  const CanopyModel& prototype;  // parameters assigned, for the light models
  int variant;
  bool c3;
  double Kn_layers;  // Kn of the multi-layer model for this candidate
};

struct CanopyResult {
  double A, transpiration;
};

constexpr CanopyResult kMissingResult = {MISSING_VALUE, MISSING_VALUE};

CanopyResult big_leaf(const Evaluation& e, const RecordTerms& t) {
  const LeafParameters lp{e.c.Vcmax25, e.c.Jmax25, e.c.b, e.c.m};
  double light = t.light[0];
  const double r_f = t.r_f;
  if (e.w.config.OmegaOptimization != 0) {
    const CanopyRecord& r = e.w.records[static_cast<std::size_t>(t.record)];
    const SunShade s = sun_shade_radiation(e.prototype, r.PPFD_direct, r.PPFD_diffuse, r.L_t, r.kb,
                                           r.kb_prime, r.rho_cb, r.rho_cd, canopy::kBigLeafKn);
    if (is_missing(s.I_sun)) return kMissingResult;
    light = partitioned_light(e.variant, t.leaf, s.I_sun + s.I_shade);
  }
  const double f_h = humidity_factor_of(t, e.c);
  const LeafSolution s = solve_leaf_fast(t, e.variant, e.c3, light, r_f, lp, f_h, e.c.leuning);
  return {s.A, leaf_transpiration(t, s)};
}

// The sunlit and shaded leaves of one record (C3: their passes side by
// side). When the sunlit leaf has no solution the shaded one is not used;
// `failed` then holds the record's result, else the shaded leaf's failure,
// if any.
struct SunShadeLeaves {
  LeafSolution sun, shade;
  bool failed = false;
  CanopyResult failure{};
};

SunShadeLeaves solve_sun_shade(const Evaluation& e, const RecordTerms& t, double light_sun,
                               double light_shade, const LeafParameters& sun_p,
                               const LeafParameters& shade_p, double f_h) {
  SunShadeLeaves r;
  if (e.c3) {
    C3Leaf x = start_c3_leaf(t, e.variant, light_sun, sun_p, f_h, e.c.leuning);
    C3Leaf y = start_c3_leaf(t, e.variant, light_shade, shade_p, f_h, e.c.leuning);
    run_c3_pair(x, y);
    r.sun = finish_c3_leaf(x);
    if (!is_missing(r.sun.A)) r.shade = finish_c3_leaf(y);
  } else {
    r.sun = solve_leaf_fast(t, e.variant, e.c3, light_sun, 1.0, sun_p, f_h, e.c.leuning);
    if (!is_missing(r.sun.A)) {
      r.shade = solve_leaf_fast(t, e.variant, e.c3, light_shade, 1.0, shade_p, f_h, e.c.leuning);
    }
  }
  const LeafSolution* missing =
      is_missing(r.sun.A) ? &r.sun : (is_missing(r.shade.A) ? &r.shade : nullptr);
  if (missing != nullptr) {
    r.failed = true;
    r.failure = {missing->A, leaf_transpiration(t, *missing)};
  }
  return r;
}

CanopyResult two_leaf(const Evaluation& e, const RecordTerms& t) {
  double w_sun = t.w_sun;
  double light_sun = t.light[0];
  double light_shade = t.light[1];
  if (e.w.config.OmegaOptimization != 0) {
    const CanopyRecord& r = e.w.records[static_cast<std::size_t>(t.record)];
    const double Kn = canopy::two_leaf_kn(e.prototype, r);
    const SunShade s = sun_shade_radiation(e.prototype, r.PPFD_direct, r.PPFD_diffuse, r.L_t, r.kb,
                                           r.kb_prime, r.rho_cb, r.rho_cd, Kn);
    if (is_missing(s.I_sun) || is_missing(s.w_sun)) return kMissingResult;
    w_sun = s.w_sun;
    light_sun = partitioned_light(e.variant, t.leaf, s.I_sun);
    light_shade = partitioned_light(e.variant, t.leaf, s.I_shade);
  }
  const double f_h = humidity_factor_of(t, e.c);
  const LeafParameters sun_p{w_sun * e.c.Vcmax25, w_sun * e.c.Jmax25, w_sun * e.c.b, e.c.m};
  const double w_shade = 1.0 - w_sun;
  const LeafParameters shade_p{w_shade * e.c.Vcmax25, w_shade * e.c.Jmax25, w_shade * e.c.b, e.c.m};
  const SunShadeLeaves leaves = solve_sun_shade(e, t, light_sun, light_shade, sun_p, shade_p, f_h);
  if (leaves.failed) return leaves.failure;
  const double A = leaves.sun.A + leaves.shade.A;
  return {A, canopy_transpiration(t, e.c, A, f_h)};
}

CanopyResult multilayer(const Evaluation& e, const RecordTerms& t) {
  if (e.c.Vcmax25 > canopy::kRejectedVcmax25) {
    // The rejected parameter set leaves the model's transpiration at 0.
    return {canopy::kRejectedAssimilation, 0.0};
  }
  if (t.radiation_missing) return kMissingResult;
  const CanopyRecord& r = e.w.records[static_cast<std::size_t>(t.record)];
  const double Kn = e.Kn_layers;
  double I_canopy = r.APAR;
  if (e.w.config.OmegaOptimization != 0) {
    const SunShade s = sun_shade_radiation(e.prototype, r.PPFD_direct, r.PPFD_diffuse, r.L_t, r.kb,
                                           r.kb_prime, r.rho_cb, r.rho_cd, Kn);
    I_canopy = s.I_sun + s.I_shade;
  }
  LayerProfile profile(e.prototype, r, I_canopy, Kn);
  const bool sun_and_shade = e.w.config.CanopyStructure == 3;
  const double f_h = humidity_factor_of(t, e.c);
  double sum_A = 0.0;
  const int layers = profile.layer_count();
  if (!sun_and_shade && e.c3) {
    // One leaf per layer: two layers side by side; a layer without result
    // ends the canopy as in the per-layer loop.
    const auto parameters = [&](const LayerLight& layer) {
      const double cap = layer.capacity;
      return LeafParameters{cap * e.c.Vcmax25, cap * e.c.Jmax25, cap * e.c.b, e.c.m};
    };
    for (int i = 0; i < layers; i += 2) {
      const LayerLight first = profile.layer(i);
      C3Leaf x = start_c3_leaf(t, e.variant, partitioned_light(e.variant, t.leaf, first.absorbed),
                               parameters(first), f_h, e.c.leuning);
      if (i + 1 == layers) {
        while (x.active) c3_pass(x);
      } else {
        const LayerLight second = profile.layer(i + 1);
        C3Leaf y =
            start_c3_leaf(t, e.variant, partitioned_light(e.variant, t.leaf, second.absorbed),
                          parameters(second), f_h, e.c.leuning);
        run_c3_pair(x, y);
        const LeafSolution s = finish_c3_leaf(x);
        if (is_missing(s.A)) return {s.A, leaf_transpiration(t, s)};
        sum_A += first.leaf_area * (s.A < 0.0 ? 0.0 : s.A);
        const LeafSolution s2 = finish_c3_leaf(y);
        if (is_missing(s2.A)) return {s2.A, leaf_transpiration(t, s2)};
        sum_A += second.leaf_area * (s2.A < 0.0 ? 0.0 : s2.A);
        continue;
      }
      const LeafSolution s = finish_c3_leaf(x);
      if (is_missing(s.A)) return {s.A, leaf_transpiration(t, s)};
      sum_A += first.leaf_area * (s.A < 0.0 ? 0.0 : s.A);
    }
    return {sum_A, canopy_transpiration(t, e.c, sum_A, f_h)};
  }
  for (int i = 0; i < layers; ++i) {
    const LayerLight layer = profile.layer(i);
    const double cap = layer.capacity;
    const LeafParameters lp{cap * e.c.Vcmax25, cap * e.c.Jmax25, cap * e.c.b, e.c.m};
    if (!sun_and_shade) {
      const LeafSolution s =
          solve_leaf_fast(t, e.variant, e.c3, partitioned_light(e.variant, t.leaf, layer.absorbed),
                          1.0, lp, f_h, e.c.leuning);
      if (is_missing(s.A)) return {s.A, leaf_transpiration(t, s)};
      sum_A += layer.leaf_area * (s.A < 0.0 ? 0.0 : s.A);
      continue;
    }
    const double sunlit_area = layer.sunlit_fraction * layer.leaf_area;
    const double shaded_area = (1.0 - layer.sunlit_fraction) * layer.leaf_area;
    const double light_sun = partitioned_light(e.variant, t.leaf, layer.sunlit);
    const double light_shade = partitioned_light(e.variant, t.leaf, layer.shaded);
    const SunShadeLeaves leaves = solve_sun_shade(e, t, light_sun, light_shade, lp, lp, f_h);
    if (leaves.failed) return leaves.failure;
    sum_A += sunlit_area * (leaves.sun.A < 0.0 ? 0.0 : leaves.sun.A);
    sum_A += shaded_area * (leaves.shade.A < 0.0 ? 0.0 : leaves.shade.A);
  }
  return {sum_A, canopy_transpiration(t, e.c, sum_A, f_h)};
}

// Temperature terms of the configured variant at leaf temperature TL
// (degree C), pressure P (hPa), growth temperature Tg (degree C) and Ca (ppm).
LeafTemperatureTerms temperature_terms(const ModelConfiguration& config, double TL, double P,
                                       double Tg, double Ca) {
  LeafTemperatureTerms lt;
  const double T = TL + kZeroCelsius;
  if (config.C3 == 0) {
    // Collatz et al. (1992), as c4_parameters and cubic_c4.
    lt.Q = std::pow(2.0, (TL - 25.0) * 0.1);
    lt.k = 0.7 * lt.Q;
    lt.Vm_low = 1.0 + std::exp(0.3 * (13.0 - TL));
    lt.Vm_high = 1.0 + std::exp(0.3 * (TL - 55.0));
    lt.Rd_c4 = 0.8 * lt.Q / (1.0 + std::exp(1.3 * (TL - 55.0)));
    lt.rho_c = 1.0 / (Ca * 1e-6);
    return lt;
  }
  with_c3_variant(config.PhotosynthesisFunctions,
                  [&]<class Variant>() { lt.c3 = Variant::terms(T, P, Tg); });
  lt.Km = lt.c3.Kc * (1.0 + kOxygen / lt.c3.Ko);
  lt.Gamma_star = lt.c3.Gamma_star;
  lt.two_Gamma_star = 2.0 * lt.c3.Gamma_star;
  // Terms of the analytical solution (cubic_c3) with gb = gbc.
  lt.Kp_rubisco = lt.Km * 1e6 / (100.0 * P);
  lt.Kp_electron = 8.0 * lt.Gamma_star * 1e6 / (100.0 * P);
  lt.Gp = lt.Gamma_star * 1e6 / (100.0 * P);
  lt.eK_rubisco = lt.Kp_rubisco / Ca + 1.0;
  lt.eK_electron = lt.Kp_electron / Ca + 4.0;
  lt.Gp_Ca_minus_1 = lt.Gp / Ca - 1.0;
  return lt;
}

// The per-leaf arrays of a batch of lanes that an evaluation fills and
// reads: the parameters' rates (Vcmax, J, Rd), the stomatal parameters and
// humidity factor, and the lanes' results.
template <std::size_t kSize>
struct LaneLeaves {
  double Vcmax[kSize], J[kSize], Rd[kSize], f_h[kSize], m[kSize], b[kSize];
  double A[kSize], gs[kSize], Ci[kSize], gross[kSize];
  unsigned char converged[kSize];

  // Points `batch` at these arrays (f_h too) and sets the solve's constants.
  void bind(C3FixedPointBatch& batch, bool leuning) {
    batch.Vcmax = Vcmax;
    batch.J = J;
    batch.Rd = Rd;
    batch.f_h = f_h;
    batch.m = m;
    batch.b = b;
    batch.leuning = leuning;
    batch.max_passes = kMaxFixedPointPasses;
    batch.first_previous = MISSING_VALUE;
    batch.missing = MISSING_VALUE;
    batch.A = A;
    batch.gs = gs;
    batch.Ci = Ci;
    batch.converged = converged;
    batch.gross = gross;
  }

  // Leaf k of record t as finish_c3_leaf gives it, with its parameters lp
  // and humidity factor f: a converged leaf from the lanes' results, else
  // the analytical solution.
  LeafSolution solution(std::size_t k, const RecordTerms& t, const LeafParameters& lp, double f,
                        bool leuning) const {
    if (converged[k] != 0) {
      LeafSolution s;
      s.A = gross[k];
      s.gs = gs[k];
      s.Ci = Ci[k];
      return s;
    }
    C3Leaf x;
    x.t = &t;
    x.lp = lp;
    x.f_h = f;
    x.leuning = leuning;
    x.rates = {Vcmax[k], Rd[k], 0.0, J[k]};
    x.bio = leaf_biochemistry(t, x.rates);
    x.x = {Ci[k], Ci[k], A[k], gs[k]};
    x.converged = false;
    x.active = false;
    return finish_c3_leaf(x);
  }
};

// C3 big leaves whose light is fixed, records [begin, end) of the
// assimilation list: in vector lanes where the processor has them, else two
// records side by side.
void evaluate_big_leaf_pairs(const Evaluation& e, std::size_t begin, std::size_t end,
                             ModelOutput& output) {
  const WindowTerms& w = e.w;
  const Candidate& c = e.c;
  const LeafParameters lp{c.Vcmax25, c.Jmax25, c.b, c.m};
  const auto put = [&](const RecordTerms& t, const LeafSolution& s) {
    output.assimilation[t.index] = finite_or_missing(s.A);
    output.transpiration[t.index] = finite_or_missing(leaf_transpiration(t, s));
  };
  const auto write = [&](const RecordTerms& t, const C3Leaf& leaf) {
    put(t, finish_c3_leaf(leaf));
  };
  const auto start = [&](const RecordTerms& t) {
    return start_c3_leaf(t, e.variant, t.light[0], lp, humidity_factor_of(t, c), c.leuning);
  };
  if (c3_lanes_available()) {
    // Batches of leaves: their rates one by one, their fixed points and
    // results in the lanes; a leaf that did not converge is finished here
    // (the analytical solution).
    constexpr std::size_t kBatch = 128;
    const TermColumns& col = w.assimilation_columns;
    LaneLeaves<kBatch> leaves;
    double model_A[kBatch], model_E[kBatch];
    std::fill(leaves.m, leaves.m + kBatch, lp.m);
    std::fill(leaves.b, leaves.b + kBatch, lp.b);
    C3FixedPointBatch batch;
    leaves.bind(batch, c.leuning);
    batch.model_A = model_A;
    batch.model_E = model_E;
    for (std::size_t first = begin; first < end; first += kBatch) {
      batch.count = std::min(kBatch, end - first);
      const auto at = [first](const std::vector<double>& column) { return column.data() + first; };
      batch.P = at(col.P);
      batch.Gamma_star = at(col.Gamma_star);
      batch.two_Gamma_star = at(col.two_Gamma_star);
      batch.Km = at(col.Km);
      batch.Ca = at(col.Ca);
      batch.gbc = at(col.gbc);
      batch.f_h = c.leuning ? leaves.f_h : at(col.f_h);
      batch.Gamma_ppm = at(col.Gamma_ppm_leaf);
      batch.inv_ga_m = at(col.inv_ga_m);
      batch.rho_m = at(col.rho_m);
      batch.dw = at(col.dw);
      batch.rho = at(col.rho);
      // The parameters' rates at each record's leaf temperature.
      for (std::size_t k = 0; k < batch.count; ++k) {
        const RecordTerms& t = w.terms[w.assimilation[first + k]];
        const C3Rates<double> r = c3_rates(e.variant, t.leaf, lp.Vcmax25, lp.Jmax25, t.light[0]);
        if (c.leuning) leaves.f_h[k] = humidity_factor_of(t, c);
        leaves.Vcmax[k] = r.Vcmax;
        leaves.J[k] = r.J;
        leaves.Rd[k] = r.Rd;
      }
      c3_fixed_points_lanes(batch);
      for (std::size_t k = 0; k < batch.count; ++k) {
        const RecordTerms& t = w.terms[w.assimilation[first + k]];
        if (leaves.converged[k] != 0) {
          output.assimilation[t.index] = model_A[k];
          output.transpiration[t.index] = model_E[k];
          continue;
        }
        put(t, leaves.solution(k, t, lp, batch.f_h[k], c.leuning));
      }
    }
    return;
  }
  std::size_t k = begin;
  for (; k + 1 < end; k += 2) {
    const RecordTerms& tx = w.terms[w.assimilation[k]];
    const RecordTerms& ty = w.terms[w.assimilation[k + 1]];
    C3Leaf x = start(tx);
    C3Leaf y = start(ty);
    run_c3_pair(x, y);
    write(tx, x);
    write(ty, y);
  }
  if (k < end) {
    const RecordTerms& t = w.terms[w.assimilation[k]];
    C3Leaf x = start(t);
    while (x.active) c3_pass(x);
    write(t, x);
  }
}

// C3 two-leaf records whose light is fixed (no clumping optimisation),
// records [begin, end) of the assimilation list, on a processor with the
// lanes: the sunlit and shaded leaves' fixed points in the lanes, each
// record then finished as two_leaf does.
void evaluate_two_leaf_lanes(const Evaluation& e, std::size_t begin, std::size_t end,
                             ModelOutput& output) {
  const WindowTerms& w = e.w;
  const Candidate& c = e.c;
  constexpr std::size_t kRecords = 64;
  constexpr std::size_t kLeaves = 2 * kRecords;  // sunlit, shaded, sunlit, ...
  LaneLeaves<kLeaves> leaves;
  double P[kLeaves], Gamma_star[kLeaves], two_Gamma_star[kLeaves], Km[kLeaves];
  double Ca[kLeaves], gbc[kLeaves], Gamma_ppm[kLeaves];
  LeafParameters parameters[kLeaves];
  C3FixedPointBatch batch;
  leaves.bind(batch, c.leuning);
  batch.P = P;
  batch.Gamma_star = Gamma_star;
  batch.two_Gamma_star = two_Gamma_star;
  batch.Km = Km;
  batch.Ca = Ca;
  batch.gbc = gbc;
  batch.Gamma_ppm = Gamma_ppm;
  for (std::size_t first = begin; first < end; first += kRecords) {
    const std::size_t records = std::min(kRecords, end - first);
    batch.count = 2 * records;
    for (std::size_t r = 0; r < records; ++r) {
      const RecordTerms& t = w.terms[w.assimilation[first + r]];
      const double f = humidity_factor_of(t, c);
      const double w_sun = t.w_sun;
      const double w_shade = 1.0 - w_sun;
      parameters[2 * r] = {w_sun * c.Vcmax25, w_sun * c.Jmax25, w_sun * c.b, c.m};
      parameters[2 * r + 1] = {w_shade * c.Vcmax25, w_shade * c.Jmax25, w_shade * c.b, c.m};
      for (std::size_t leaf = 0; leaf < 2; ++leaf) {
        const std::size_t k = 2 * r + leaf;
        const LeafParameters& lp = parameters[k];
        const C3Rates<double> rates =
            c3_rates(e.variant, t.leaf, lp.Vcmax25, lp.Jmax25, t.light[leaf]);
        P[k] = t.P;
        Gamma_star[k] = t.leaf.Gamma_star;
        two_Gamma_star[k] = t.leaf.two_Gamma_star;
        Km[k] = t.leaf.Km;
        leaves.Vcmax[k] = rates.Vcmax;
        leaves.J[k] = rates.J;
        leaves.Rd[k] = rates.Rd;
        Ca[k] = t.Ca;
        gbc[k] = t.gbc;
        leaves.f_h[k] = f;
        Gamma_ppm[k] = t.Gamma_ppm_leaf;
        leaves.m[k] = lp.m;
        leaves.b[k] = lp.b;
      }
    }
    c3_fixed_points_lanes(batch);
    for (std::size_t r = 0; r < records; ++r) {
      const RecordTerms& t = w.terms[w.assimilation[first + r]];
      const auto solution = [&](std::size_t k) {
        return leaves.solution(k, t, parameters[k], leaves.f_h[k], c.leuning);
      };
      CanopyResult result;
      const LeafSolution sun = solution(2 * r);
      if (is_missing(sun.A)) {
        result = {sun.A, leaf_transpiration(t, sun)};
      } else {
        const LeafSolution shade = solution(2 * r + 1);
        if (is_missing(shade.A)) {
          result = {shade.A, leaf_transpiration(t, shade)};
        } else {
          const double A_canopy = sun.A + shade.A;
          result = {A_canopy, canopy_transpiration(t, c, A_canopy, leaves.f_h[2 * r])};
        }
      }
      output.assimilation[t.index] = finite_or_missing(result.A);
      output.transpiration[t.index] = finite_or_missing(result.transpiration);
    }
  }
}

// Runs part(begin, end) over [0, count): on the pool's threads in parts when
// the records are many (the whole-period inversion), else in one call. Each
// record's outputs are written by exactly one part, so the results do not
// depend on the split.
void in_parts(std::size_t count, ThreadPool* pool,
              const std::function<void(std::size_t, std::size_t)>& part) {
  // Below this, dispatching to threads costs more than it saves.
  constexpr std::size_t kLeastRecordsForThreads = 2048;
  if (pool == nullptr || pool->size() == 1 || count < kLeastRecordsForThreads) {
    part(0, count);
    return;
  }
  const auto parts = static_cast<std::size_t>(pool->size()) * 4;
  pool->parallel_for(parts, [&](std::size_t k) {
    // Even boundaries keep the big-leaf pairs of a single run.
    const std::size_t begin = (count * k / parts) & ~std::size_t{1};
    const std::size_t end = k + 1 == parts ? count : (count * (k + 1) / parts) & ~std::size_t{1};
    part(begin, end);
  });
}

// The records of `list` as columns.
void fill_columns(const std::vector<RecordTerms>& terms, const std::vector<std::uint32_t>& list,
                  TermColumns& c) {
  std::vector<double>* columns[] = {&c.Ca,
                                    &c.gbc,
                                    &c.f_h,
                                    &c.inv_ga_m,
                                    &c.rho_m,
                                    &c.dw,
                                    &c.rho,
                                    &c.P,
                                    &c.Gamma_star,
                                    &c.two_Gamma_star,
                                    &c.Km,
                                    &c.Gamma_ppm_leaf,
                                    &c.A_obs,
                                    &c.Cs_obs,
                                    &c.Gamma_ppm,
                                    &c.Kp_rubisco,
                                    &c.eK_rubisco,
                                    &c.Kp_electron,
                                    &c.eK_electron,
                                    &c.Gp,
                                    &c.Gp_Ca_minus_1,
                                    &c.CaCa_gbc};
  for (std::vector<double>* column : columns) column->resize(list.size());
  for (std::size_t k = 0; k < list.size(); ++k) {
    const RecordTerms& t = terms[list[k]];
    c.Ca[k] = t.Ca;
    c.gbc[k] = t.gbc;
    c.f_h[k] = t.f_h;
    c.inv_ga_m[k] = t.inv_ga_m;
    c.rho_m[k] = t.rho_m;
    c.dw[k] = t.dw;
    c.rho[k] = t.rho;
    c.P[k] = t.P;
    c.Gamma_star[k] = t.leaf.Gamma_star;
    c.two_Gamma_star[k] = t.leaf.two_Gamma_star;
    c.Km[k] = t.leaf.Km;
    c.Gamma_ppm_leaf[k] = t.Gamma_ppm_leaf;
    c.A_obs[k] = t.A_obs;
    c.Cs_obs[k] = t.Cs_obs;
    c.Gamma_ppm[k] = t.Gamma_ppm;
    c.Kp_rubisco[k] = t.leaf.Kp_rubisco;
    c.eK_rubisco[k] = t.leaf.eK_rubisco;
    c.Kp_electron[k] = t.leaf.Kp_electron;
    c.eK_electron[k] = t.leaf.eK_electron;
    c.Gp[k] = t.leaf.Gp;
    c.Gp_Ca_minus_1[k] = t.leaf.Gp_Ca_minus_1;
    c.CaCa_gbc[k] = t.CaCa_gbc;
  }
}

}  // namespace

void prepare_window_terms(const ModelInput& in, const ModelConfiguration& config, WindowTerms& w) {
  const std::size_t n = in.size();
  w.config = config;
  w.window_size = n;
  w.built = true;
  w.terms.clear();
  w.assimilation.clear();
  w.transpiration.clear();
  w.records.clear();
  const int structure = config.CanopyStructure;
  const bool needs_partition = structure >= 1;
  const bool keeps_record = structure >= 2 || config.OmegaOptimization != 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (is_missing(in.Ca[i]) || is_missing(in.APAR[i]) || is_missing(in.Ts[i]) ||
        is_missing(in.D0[i]) || is_missing(in.q[i]) || is_missing(in.qsat_Ts[i]) ||
        is_missing(in.Pa[i]) || is_missing(in.gc[i]) || is_missing(in.ga[i]) ||
        is_missing(in.T_growth[i])) {
      continue;
    }
    bool assimilation = true;
    if (needs_partition &&
        !(in.PPFD_sun[i] >= 0.0 && in.PPFD_shade[i] >= 0.0 && in.LAI_sun[i] >= 0.0 &&
          in.LAI_shade[i] >= 0.0 && in.Weight_sun[i] > 0.0 && in.Weight_shade[i] > 0.0)) {
      assimilation = false;
    }
    CanopyRecord r;
    r.Ca = in.Ca[i];
    r.APAR = in.APAR[i];
    r.Ta = in.Ta[i];
    r.TL = in.Ts[i];
    r.q = in.q[i];
    r.qsat_Ts = in.qsat_Ts[i];
    r.Pa = in.Pa[i];
    r.gc = in.gc[i];
    r.ga = in.ga[i];
    r.T_growth = in.T_growth[i];
    r.F_L = in.F_L[i];
    r.L_t = (is_missing(in.LAI_sun[i]) || is_missing(in.LAI_shade[i]))
                ? MISSING_VALUE
                : in.LAI_sun[i] + in.LAI_shade[i];
    r.PPFD_sun = in.PPFD_sun[i];
    r.PPFD_shade = in.PPFD_shade[i];
    r.Weight_sun = in.Weight_sun[i];
    r.PPFD_direct = in.PPFD_direct[i];
    r.PPFD_diffuse = in.PPFD_diffuse[i];
    r.kb = in.kb[i];
    r.kb_prime = in.kb_prime[i];
    r.rho_cb = in.rho_cb[i];
    r.rho_cd = in.rho_cd[i];
    // The two-leaf model gives missing results for these records whatever
    // the parameters.
    if (assimilation && structure == 1 &&
        (is_missing(r.kb) || is_missing(r.L_t) || is_missing(r.Weight_sun) ||
         is_missing(r.PPFD_sun) || is_missing(r.PPFD_shade))) {
      assimilation = false;
    }
    const bool transpiration = !is_missing(in.GPP[i]);
    if (!assimilation && !transpiration) continue;

    RecordTerms t;
    t.index = static_cast<std::uint32_t>(i);
    t.Ca = r.Ca;
    t.P = r.Pa;
    // Air and conductances at leaf temperature (diffusion of the leaf solver).
    t.rho = moist_air_density(r.TL, r.Pa, 100.0, 0);
    t.rho_m = air::kMolarDensityFactor * t.rho;
    t.ga_m = r.ga * t.rho_m;
    t.inv_ga_m = 1.0 / t.ga_m;
    t.gbc = t.ga_m * kBoundaryDiffusivityRatio;
    t.CaCa_gbc = r.Ca * r.Ca * t.gbc;
    // Humidity at the leaf surface (humidity_factor).
    const double w_i = kMolarMassRatio * r.qsat_Ts / (r.Pa - r.qsat_Ts);
    const double w_a = kMolarMassRatio * r.q / (r.Pa - r.q);
    const double w_s = (w_i * r.gc + w_a * r.ga) / (r.gc + r.ga);
    const double h_s = w_s / w_i;
    t.dw = w_i - w_a;
    double f_h = h_s;
    if (f_h <= 0.0) f_h = 0.0;
    if (f_h > 1.0) f_h = 1.0;
    t.f_h = f_h;
    const double e_s = w_s * r.Pa / (w_s + kMolarMassRatio);
    double Ds = e_s * (1.0 - h_s);
    if (Ds < 0.0) Ds = 0.0;
    t.Ds = Ds;
    const double T = r.TL + kZeroCelsius;
    t.Gamma_stomatal =
        config.compensation_point != nullptr ? config.compensation_point(T, r.Pa) : MISSING_VALUE;
    t.Gamma_ppm = t.Gamma_stomatal * 1e6 / (r.Pa * 100.0);
    t.leaf = temperature_terms(config, r.TL, r.Pa, r.T_growth, r.Ca);
    t.Gamma_ppm_leaf = t.leaf.Gamma_star * 1e6 / (r.Pa * 100.0);
    const int variant = config.PhotosynthesisFunctions;
    t.light_apar = partitioned_light(variant, t.leaf, r.APAR);
    t.r_f = r.F_L;
    if (structure == 0) {
      t.light[0] = t.light_apar;
    } else if (structure == 1) {
      t.light[0] = partitioned_light(variant, t.leaf, r.PPFD_sun);
      t.light[1] = partitioned_light(variant, t.leaf, r.PPFD_shade);
      t.w_sun = r.Weight_sun;
    }
    t.radiation_missing = is_missing(r.PPFD_direct) || is_missing(r.PPFD_diffuse) ||
                          is_missing(r.L_t) || is_missing(r.kb) || is_missing(r.kb_prime) ||
                          is_missing(r.rho_cb) || is_missing(r.rho_cd);
    if (transpiration) {
      t.A_obs = in.GPP[i];
      t.Cs_obs = r.Ca - t.A_obs / t.gbc;
    }
    if (keeps_record && assimilation) {
      t.record = static_cast<std::int32_t>(w.records.size());
      w.records.push_back(r);
    }
    const auto position = static_cast<std::uint32_t>(w.terms.size());
    w.terms.push_back(t);
    if (assimilation) w.assimilation.push_back(position);
    if (transpiration) w.transpiration.push_back(position);
  }
  fill_columns(w.terms, w.assimilation, w.assimilation_columns);
  fill_columns(w.terms, w.transpiration, w.transpiration_columns);
}

void evaluate_assimilation(const std::vector<double>& parameters, const WindowTerms& w,
                           ModelOutput& output, ThreadPool* pool) {
  std::fill(output.assimilation.begin(), output.assimilation.end(), MISSING_VALUE);
  std::fill(output.transpiration.begin(), output.transpiration.end(), MISSING_VALUE);
  const ModelConfiguration& config = w.config;
  const Candidate c = make_candidate(parameters, config);
  CanopyModel prototype(MISSING_VALUE, config);
  prototype.assign_parameters(parameters);
  double Kn_layers = config.Kn;
  if (config.CanopyStructure >= 2 && Kn_layers < 0.0 && c.Vcmax25 <= canopy::kRejectedVcmax25) {
    Kn_layers = std::min(std::exp(0.00963 * c.Vcmax25 - 2.43), 1.0);
  }
  const Evaluation e{w, c, prototype, config.PhotosynthesisFunctions, config.C3 != 0, Kn_layers};
  const bool big_leaf_pairs =
      config.CanopyStructure == 0 && config.C3 != 0 && config.OmegaOptimization == 0;
  const bool two_leaf_lanes = config.CanopyStructure == 1 && config.C3 != 0 &&
                              config.OmegaOptimization == 0 && c3_lanes_available();
  const auto run = [&](std::size_t begin, std::size_t end) {
    if (big_leaf_pairs) {
      evaluate_big_leaf_pairs(e, begin, end, output);
      return;
    }
    if (two_leaf_lanes) {
      evaluate_two_leaf_lanes(e, begin, end, output);
      return;
    }
    for (std::size_t k = begin; k < end; ++k) {
      const RecordTerms& t = w.terms[w.assimilation[k]];
      CanopyResult result;
      switch (config.CanopyStructure) {
        case 0:
          result = big_leaf(e, t);
          break;
        case 1:
          result = two_leaf(e, t);
          break;
        default:
          result = multilayer(e, t);
          break;
      }
      output.assimilation[t.index] = finite_or_missing(result.A);
      output.transpiration[t.index] = finite_or_missing(result.transpiration);
    }
  };
  in_parts(w.assimilation.size(), pool, run);
}

void evaluate_transpiration(const std::vector<double>& parameters, const WindowTerms& w,
                            ModelOutput& output, ThreadPool* pool) {
  std::fill(output.assimilation.begin(), output.assimilation.end(), MISSING_VALUE);
  std::fill(output.transpiration.begin(), output.transpiration.end(), MISSING_VALUE);
  const ModelConfiguration& config = w.config;
  const Candidate c = make_candidate(parameters, config);
  const int variant = config.PhotosynthesisFunctions;
  const bool c3 = config.C3 != 0;
  // The stage's transpiration of one record.
  const auto record = [&](const RecordTerms& t) {
    const double f_h = humidity_factor_of(t, c);
    const double A_obs = t.A_obs;
    // Stomatal state of the observed assimilation (solve_leaf_given_assimilation).
    const kernels::StomatalLeaf<double> leaf{t.Ca, t.gbc, c.m,
                                             c.b,  f_h,   c.leuning ? t.Gamma_ppm : 0.0};
    const kernels::ObservedState<double> o =
        c.leuning
            ? kernels::observed_state<true>(A_obs, t.Cs_obs, leaf, t.inv_ga_m, t.rho_m, t.dw, t.rho)
            : kernels::observed_state<false>(A_obs, t.Cs_obs, leaf, t.inv_ga_m, t.rho_m, t.dw,
                                             t.rho);
    const double transpiration = o.E;
    // The rejection test, its terms computed only as far as it needs them:
    // the limiting rates (two analytical solutions) only for a Ci that
    // passes.
    bool rejected = o.ci_rejected;
    if (!rejected) {
      if (c3) {
        // The two limiting rates share the stomatal terms of the cubic;
        // the electron-transport one is decided only when the Rubisco one
        // does not already reject.
        const C3Rates<double> vr = c3_rates(variant, t.leaf, c.Vcmax25, c.Jmax25, t.light_apar);
        const double J = vr.J;
        const CubicArgs rubisco{c.m,
                                c.b,
                                f_h,
                                vr.Vcmax,
                                1.0,
                                t.leaf.Kp_rubisco,
                                t.leaf.eK_rubisco,
                                t.leaf.Gp,
                                t.leaf.Gp_Ca_minus_1,
                                t.Ca,
                                vr.Rd,
                                t.gbc,
                                t.CaCa_gbc};
        const CubicArgs electron{c.m,
                                 c.b,
                                 f_h,
                                 J,
                                 4.0,
                                 t.leaf.Kp_electron,
                                 t.leaf.eK_electron,
                                 t.leaf.Gp,
                                 t.leaf.Gp_Ca_minus_1,
                                 t.Ca,
                                 vr.Rd,
                                 t.gbc,
                                 t.CaCa_gbc};
        const StomatalCubicTerms s = stomatal_cubic_terms(rubisco);
        rejected =
            c3_below(kMinRejectionRate, rubisco, s) || c3_below(kMinRejectionRate, electron, s);
      } else {
        const double Av = cubic_c4_terms(t.leaf, c.Vcmax25, c.m, c.b, f_h, t.light_apar, t.r_f);
        rejected = Av < kMinRejectionRate;
      }
    }
    return rejected ? kRejectedTranspiration : finite_or_missing(transpiration);
  };
  const auto run = [&](std::size_t begin, std::size_t end) {
    if (!c3 || !c3_lanes_available()) {
      for (std::size_t k = begin; k < end; ++k) {
        const RecordTerms& t = w.terms[w.transpiration[k]];
        output.transpiration[t.index] = record(t);
      }
      return;
    }
    // Batches of records in the lanes; a record whose sign test could not
    // decide is computed here.
    constexpr std::size_t kBatch = 128;
    const TermColumns& col = w.transpiration_columns;
    double f_h[kBatch], Vcmax[kBatch], Rd[kBatch], J[kBatch], E[kBatch];
    unsigned char undecided[kBatch];
    C3TranspirationBatch batch;
    batch.Vcmax = Vcmax;
    batch.Rd = Rd;
    batch.J = J;
    batch.m = c.m;
    batch.b = c.b;
    batch.leuning = c.leuning;
    batch.min_rate = kMinRejectionRate;
    batch.rejected_value = kRejectedTranspiration;
    batch.missing = MISSING_VALUE;
    batch.E = E;
    batch.undecided = undecided;
    for (std::size_t first = begin; first < end; first += kBatch) {
      batch.count = std::min(kBatch, end - first);
      const auto at = [first](const std::vector<double>& column) { return column.data() + first; };
      batch.A_obs = at(col.A_obs);
      batch.Cs_obs = at(col.Cs_obs);
      batch.f_h = c.leuning ? f_h : at(col.f_h);
      batch.Gamma_ppm = at(col.Gamma_ppm);
      batch.Ca = at(col.Ca);
      batch.gbc = at(col.gbc);
      batch.inv_ga_m = at(col.inv_ga_m);
      batch.rho_m = at(col.rho_m);
      batch.dw = at(col.dw);
      batch.rho = at(col.rho);
      batch.Kp_rubisco = at(col.Kp_rubisco);
      batch.eK_rubisco = at(col.eK_rubisco);
      batch.Kp_electron = at(col.Kp_electron);
      batch.eK_electron = at(col.eK_electron);
      batch.Gp = at(col.Gp);
      batch.Gp_Ca_minus_1 = at(col.Gp_Ca_minus_1);
      batch.CaCa_gbc = at(col.CaCa_gbc);
      // The parameters' rates at each record's leaf temperature.
      for (std::size_t k = 0; k < batch.count; ++k) {
        const RecordTerms& t = w.terms[w.transpiration[first + k]];
        const C3Rates<double> r = c3_rates(variant, t.leaf, c.Vcmax25, c.Jmax25, t.light_apar);
        if (c.leuning) f_h[k] = humidity_factor_of(t, c);
        Vcmax[k] = r.Vcmax;
        Rd[k] = r.Rd;
        J[k] = r.J;
      }
      c3_transpiration_lanes(batch);
      for (std::size_t k = 0; k < batch.count; ++k) {
        const RecordTerms& t = w.terms[w.transpiration[first + k]];
        output.transpiration[t.index] = undecided[k] != 0 ? record(t) : E[k];
      }
    }
  };
  in_parts(w.transpiration.size(), pool, run);
}

}  // namespace fluxcanopy
