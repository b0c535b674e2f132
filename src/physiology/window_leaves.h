// The per-window objective models' leaf and canopy pieces shared by their
// files: the candidate's parameters, a C3 leaf's fixed point in steps (so
// that independent leaves can take their passes side by side), the C4
// leaf, the transpiration of a solve, and the drivers of the vector lanes.
// Internal to the objective models (window_terms, cubic_sign_test,
// objective_models, lane_drivers).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "core/missing_value.h"
#include "physiology/c3_variants.h"
#include "physiology/canopy_models.h"
#include "physiology/leaf_kernels.h"
#include "physiology/leaf_solver.h"
#include "physiology/objective_models.h"
#include "physiology/stomatal_models.h"

namespace fluxcanopy {

struct ModelOutput;

namespace window {

using photosynthesis::kC4QuantumEfficiency;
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
using StomatalCubicTerms = kernels::StomatalCubicTerms<double>;

// The parameters of one evaluation.
struct Candidate {
  double Vcmax25 = 0.0;  // umol m-2 s-1
  double Jmax25 = 0.0;   // umol m-2 s-1
  double Omega = 0.0;    // --
  double m = 0.0;        // --
  double b = 0.0;        // mol m-2 s-1
  double D0 = 0.0;       // hPa, MISSING_VALUE unless six entries and the model reads D0
  StomatalModel stomatal_model = StomatalModel::kBallBerry;
  bool fixed_humidity_factor = true;  // the model's humidity factor reads no parameter
};

inline Candidate make_candidate(const std::vector<double>& p, const ModelConfiguration& config) {
  // As CanopyModel::assign_parameters.
  Candidate c;
  c.Vcmax25 = p[0];
  c.Jmax25 = p[0] * p[1];
  c.Omega = p[2];
  c.m = p[3];
  c.b = p[4];
  c.stomatal_model = config.stomatal_model;
  c.fixed_humidity_factor = !kernels::reads_d0(c.stomatal_model);
  c.D0 = (p.size() == 6 && !c.fixed_humidity_factor) ? p[5] : MISSING_VALUE;
  return c;
}

// The parameters a leaf class sees: Vcmax25, Jmax25 and b scaled by its
// share of canopy capacity, m unscaled.
struct LeafParameters {
  double Vcmax25, Jmax25, b, m;
};

// Humidity factor of the stomatal equation for this candidate (as
// humidity_factor): the record's own when it reads no parameter.
inline double humidity_factor_of(const RecordTerms& t, const Candidate& c) {
  if (c.fixed_humidity_factor) return t.f_h;
  return kernels::with_stomatal_model(
      c.stomatal_model, [&]<class Stomata>() { return Stomata::humidity_factor(t.surface, c.D0); });
}

// Stomatal conductance for water vapour (as stomatal_conductance), with
// Gamma* already in ppm.
inline double stomatal_gs(StomatalModel model, double m, double b, double A, double Cs, double f_h,
                          double Gamma_ppm) {
  return kernels::with_stomatal_model(
      model, [&]<class Stomata>() { return Stomata::conductance(m, A, f_h, Cs, Gamma_ppm, b); });
}

inline double transpiration_of(const RecordTerms& t, double gs) {
  return kernels::transpiration(gs, t.inv_ga_m, t.rho_m, t.dw, t.rho);
}

// Light partitioned for the electron transport (C3) or alpha I (C4).
inline double partitioned_light(PhotosynthesisVariant variant, const LeafTemperatureTerms& lt,
                                double I) {
  if (variant == PhotosynthesisVariant::kC4Collatz1992) return kC4QuantumEfficiency * I;
  double I2 = c3::half_light(I);
  with_c3_variant(variant, [&]<class Variant>() { I2 = Variant::light(lt.c3, I); });
  return I2;
}

// Vcmax, Rd, Jmax and J of the C3 variant (umol m-2 s-1); all 0 for a
// number without a variant.
inline __attribute__((always_inline)) C3Rates<double> c3_rates(PhotosynthesisVariant variant,
                                                               const LeafTemperatureTerms& lt,
                                                               double Vcmax25, double Jmax25,
                                                               double I2) {
  C3Rates<double> r{0.0, 0.0, 0.0, 0.0};
  with_c3_variant(variant,
                  [&]<class Variant>() { r = Variant::rates(lt.c3, Vcmax25, Jmax25, I2); });
  return r;
}

// C4 assimilation coupled with the stomatal equation (as cubic_c4), for a
// leaf with light term aI = alpha I and respiration factor r_f.
inline double cubic_c4_terms(const LeafTemperatureTerms& lt, double Vcmax25, double m, double b,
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
inline kernels::StomatalState<double> state_of(const RecordTerms& t, StomatalModel model, double m,
                                               double b, double f_h, double Gamma_ppm, double A) {
  const kernels::StomatalLeaf<double> s{t.Ca, t.gbc, m, b, f_h, Gamma_ppm};
  const double Cs = t.Ca - A / t.gbc;
  return kernels::with_stomatal_model(
      model, [&]<class Stomata>() { return kernels::stomatal_state<Stomata>(A, Cs, s); });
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
  StomatalModel stomatal_model;
  C3Rates<double> rates;
  kernels::C3PassState<double> x;
  int n;
  bool converged, active;
};

// The kernels' leaf of record t with its rates.
inline kernels::C3Biochemistry<double> leaf_biochemistry(const RecordTerms& t,
                                                         const C3Rates<double>& r) {
  const LeafTemperatureTerms& lt = t.leaf;
  return {t.P, lt.Gamma_star, lt.two_Gamma_star, lt.Km, r.Vcmax, r.J, r.Rd};
}

inline C3Leaf start_c3_leaf(const RecordTerms& t, PhotosynthesisVariant variant, double I2,
                            const LeafParameters& lp, double f_h, StomatalModel stomatal_model) {
  C3Leaf s;
  s.t = &t;
  s.lp = lp;
  s.f_h = f_h;
  s.stomatal_model = stomatal_model;
  s.rates = c3_rates(variant, t.leaf, lp.Vcmax25, lp.Jmax25, I2);
  // The first comparison is against the missing marker: at least two passes.
  s.x = {0.7 * t.Ca, MISSING_VALUE, 0.0, 0.0};
  s.n = 0;
  s.converged = false;
  s.active = true;
  return s;
}

inline void c3_pass(C3Leaf& s) {
  // The kernels' leaf from the record's terms and the leaf's rates, read
  // from memory in each pass rather than copied into the leaf.
  const RecordTerms& t = *s.t;
  const kernels::C3Biochemistry<double> bio = leaf_biochemistry(t, s.rates);
  const kernels::StomatalLeaf<double> stomata{t.Ca, t.gbc, s.lp.m, s.lp.b, s.f_h, t.Gamma_ppm_leaf};
  const bool converged = kernels::with_stomatal_model(s.stomatal_model, [&]<class Stomata>() {
    return kernels::c3_pass<Stomata>(bio, stomata, s.x);
  });
  if (converged) {
    s.converged = true;
    s.active = false;
    return;
  }
  ++s.n;
  if (s.n >= kMaxFixedPointPasses) s.active = false;
}

inline LeafSolution finish_c3_leaf(const C3Leaf& s) {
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
        state_of(t, s.stomatal_model, s.lp.m, s.lp.b, s.f_h, t.Gamma_ppm_leaf, A);
    gs = st.gs;
    Ci = st.Ci;
  }
  r.gs = gs;
  r.Ci = Ci;
  // The model's A is the gross rate at the final Ci.
  r.A = kernels::c3_gross(Ci, leaf_biochemistry(t, s.rates)) - 0.0;
  return r;
}

inline LeafSolution solve_c3_leaf(const RecordTerms& t, PhotosynthesisVariant variant, double I2,
                                  const LeafParameters& lp, double f_h,
                                  StomatalModel stomatal_model) {
  C3Leaf s = start_c3_leaf(t, variant, I2, lp, f_h, stomatal_model);
  while (s.active) c3_pass(s);
  return finish_c3_leaf(s);
}

// Two independent leaves, their passes side by side.
inline void run_c3_pair(C3Leaf& x, C3Leaf& y) {
  while (x.active && y.active) {
    c3_pass(x);
    c3_pass(y);
  }
  while (x.active) c3_pass(x);
  while (y.active) c3_pass(y);
}

// Forward C4 leaf (solve_leaf without diagnostics).
inline LeafSolution solve_c4_leaf(const RecordTerms& t, double aI, double r_f,
                                  const LeafParameters& lp, double f_h,
                                  StomatalModel stomatal_model) {
  LeafSolution s;
  const double A = cubic_c4_terms(t.leaf, lp.Vcmax25, lp.m, lp.b, f_h, aI, r_f);
  const kernels::StomatalState<double> st =
      state_of(t, stomatal_model, lp.m, lp.b, f_h, t.Gamma_ppm, A);
  s.gs = st.gs;
  s.Ci = st.Ci;
  s.A = A;
  return s;
}

// Transpiration of a leaf solve as the model leaves it (finish_forward).
inline double leaf_transpiration(const RecordTerms& t, const LeafSolution& s) {
  if (s.failed) return MISSING_VALUE;
  if (forward_ci_rejected(s.Ci, t.Ca)) return MISSING_VALUE;
  return transpiration_of(t, s.gs);
}

// One leaf of a record with light I2 (partitioned) and C4 factor r_f.
inline LeafSolution solve_leaf_fast(const RecordTerms& t, PhotosynthesisVariant variant, bool c3,
                                    double light, double r_f, const LeafParameters& lp, double f_h,
                                    StomatalModel stomatal_model) {
  if (c3) return solve_c3_leaf(t, variant, light, lp, f_h, stomatal_model);
  return solve_c4_leaf(t, light, r_f, lp, f_h, stomatal_model);
}

// Canopy stomatal state and transpiration from the canopy's total A with the
// unscaled m and b (canopy_stomatal_state).
inline double canopy_transpiration(const RecordTerms& t, const Candidate& c, double A, double f_h) {
  const double Cs = t.Ca - A / t.gbc;
  return transpiration_of(t, stomatal_gs(c.stomatal_model, c.m, c.b, A, Cs, f_h, t.Gamma_ppm));
}

struct Evaluation {
  const WindowTerms& w;
  const Candidate& c;
  const CanopyParameters& prototype;  // parameters assigned, for the light models
  PhotosynthesisVariant variant;
  bool c3;
  double Kn_layers;  // Kn of the multi-layer model for this candidate
};

struct CanopyResult {
  double A, transpiration;
};

constexpr CanopyResult kMissingResult = {MISSING_VALUE, MISSING_VALUE};

// The layer profile of multi-layer record r (radiation present) for this
// evaluation: the canopy absorbs APAR, or with the clumping optimisation
// I_sun + I_shade of the sun/shade partition for the candidate's Omega.
inline LayerProfile layer_profile(const Evaluation& e, const CanopyRecord& r,
                                  LayerBoundaryTable& shared) {
  double I_canopy = r.APAR;
  if (e.w.config.OmegaOptimization != 0) {
    const SunShade s = sun_shade_radiation(e.prototype, r.PPFD_direct, r.PPFD_diffuse, r.L_t, r.kb,
                                           r.kb_prime, r.rho_cb, r.rho_cd, e.Kn_layers);
    I_canopy = s.I_sun + s.I_shade;
  }
  return LayerProfile(e.prototype, r, I_canopy, e.Kn_layers, &shared);
}

// The parameters of a layer's leaves: Vcmax25, Jmax25 and b scaled by the
// layer's capacity (--), m unscaled.
inline LeafParameters layer_parameters(const Candidate& c, double capacity) {
  return {capacity * c.Vcmax25, capacity * c.Jmax25, capacity * c.b, c.m};
}

// The analytical solution's stomatal terms and its sign test, inline for
// the transpiration stage (cubic_sign_test.cpp holds the public forms).
inline double exact_root(const CubicArgs& a) {
  return cubic_c3_terms(a.m, a.b, a.f_h, a.V, a.e, a.Kp, a.eK, a.Gp, a.Gp_Ca_minus_1, a.Ca, a.Rd,
                        a.gb, a.CaCa_gb);
}

// The coefficients of the cubic that depend only on the stomatal parameters
// and the record (m, b, f_h, Ca, gb), the same for its Rubisco and its
// electron-transport form.
inline StomatalCubicTerms stomatal_cubic_terms(const CubicArgs& a) {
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

// The transpiration stage's value of one record (objective_models.cpp).
double transpiration_record(const RecordTerms& t, const Candidate& c, PhotosynthesisVariant variant,
                            bool c3);

// The multi-layer canopy of one record (objective_models.cpp); `shared`
// holds the evaluation's record-free profile terms.
CanopyResult multilayer(const Evaluation& e, const RecordTerms& t, LayerBoundaryTable& shared);

// The lane drivers (lane_drivers.cpp): C3 big leaves whose light is fixed
// (in the lanes where the processor has them, else two records side by
// side), C3 two-leaf records whose light is fixed (lanes only), C3
// multi-layer records of a candidate that is not rejected (lanes only), and
// the C3 transpiration stage (lanes only), each over the records [begin,
// end) of its stage's list.
void evaluate_big_leaf_pairs(const Evaluation& e, std::size_t begin, std::size_t end,
                             ModelOutput& output);
void evaluate_two_leaf_lanes(const Evaluation& e, std::size_t begin, std::size_t end,
                             ModelOutput& output);
void evaluate_multilayer_lanes(const Evaluation& e, std::size_t begin, std::size_t end,
                               ModelOutput& output);
void evaluate_transpiration_lanes(const WindowTerms& w, const Candidate& c,
                                  PhotosynthesisVariant variant, std::size_t begin, std::size_t end,
                                  ModelOutput& output);

}  // namespace window
}  // namespace fluxcanopy
