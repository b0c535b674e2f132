/*
 * Solves one leaf for assimilation, stomatal conductance, Ci and transpiration, either forward
 * from the environment or from an observed assimilation. Both entry points first build the
 * Diffusion record, then branch on C3 or C4. Forward C3 iterates on Ci and falls back on two cubic
 * solutions, while C4 is solved by a cubic directly. Either way stomatal_state derives the
 * conductances and Ci from the assimilation found, and the transpiration comes last because it
 * needs gs. Results are written into model.results, with markers where a solution is rejected.
 */
#include "physiology/leaf_solver.h"

#include <cmath>
#include <numbers>

#include "core/air_properties.h"
#include "core/missing_value.h"
#include "physiology/leaf_kernels.h"
#include "physiology/stomatal_conductance.h"

namespace fluxcanopy {

using namespace stomata;
using photosynthesis::kCoLimitation;
using photosynthesis::kOxygen;
using photosynthesis::kZeroCelsius;

namespace {

// Air and conductance quantities shared by both forms.
struct Diffusion {
  double rho = 0.0;    // air density (kg m-3)
  double rho_m = 0.0;  // molar air density (mol m-3)
  double ga_m = 0.0;   // molar aerodynamic conductance (mol m-2 s-1)
  double gbc = 0.0;    // CO2 boundary-layer conductance (mol m-2 s-1)
  SurfaceHumidity humidity;
};

Diffusion diffusion(const CanopyParameters& parameters, const LeafEnvironment& env) {
  Diffusion d;
  // Density is taken for saturated air at leaf temperature. The molar value comes from the same
  // rho, so the mass and molar fluxes stay consistent.
  d.rho = moist_air_density(env.TL, env.P, 100.0, 0);
  d.rho_m = air::kMolarDensityFactor * d.rho;
  d.ga_m = env.ga * d.rho_m;
  d.gbc = d.ga_m * kBoundaryDiffusivityRatio;
  d.humidity = humidity_factor(parameters, env.q, env.qsat_Ts, env.P, env.g_surface, env.ga);
  return d;
}

// Water vapour flux through stomata and boundary layer in series (mg m-2 s-1).
double transpiration_rate(double gs, const Diffusion& d) {
  return kernels::transpiration(gs, 1.0 / d.ga_m, d.rho_m, d.humidity.w_i - d.humidity.w_a, d.rho);
}

// Cs, gs, gsc and Ci that go with the assimilation A.
void stomatal_state(CanopyModel& model, double Ca, double A, double f_h, double Gamma_star,
                    double P, double gbc) {
  // The order matters: Cs needs A, gs needs Cs, and Ci needs gsc. The assimilation itself is not
  // stored, so callers set results.A themselves.
  const double Cs = surface_co2(Ca, A, gbc);
  model.results.gs = stomatal_conductance(model.parameters, A, Cs, f_h, Gamma_star, P);
  model.results.gsc = model.results.gs / kStomatalDiffusivityRatio;
  model.results.Ci = intercellular_co2(Ca, A, model.results.gsc, gbc);
}

void finish_forward(CanopyModel& model, const LeafEnvironment& env, const Diffusion& d) {
  model.results.transpiration = transpiration_rate(model.results.gs, d);
  // Rejection withdraws the conductances, Ci and transpiration, but A, Av and Aj keep their
  // values.
  if (forward_ci_rejected(model.results.Ci, env.Ca)) {
    model.results.transpiration = MISSING_VALUE;
    model.results.gsc = MISSING_VALUE;
    model.results.gs = MISSING_VALUE;
    model.results.Ci = MISSING_VALUE;
  }
}

void solve_c3(CanopyModel& model, const LeafEnvironment& env, const Diffusion& d) {
  const double f_h = d.humidity.f_h;
  const LeafBiochemistry leaf =
      photosynthesis_parameters(model.parameters, env.TL + kZeroCelsius, env.I, env.P, env.Tg);
  model.results.Vcmax = leaf.Vcmax;
  model.results.Jmax = leaf.Jmax;
  const double Km = leaf.Kc * (1.0 + kOxygen / leaf.Ko);

  // Fixed point on Ci; the first comparison is against the missing marker,
  // so there are at least two passes.
  // A leaf without capacity and intercept (a shaded share of 0 when all
  // capacity is sunlit) has gsc = 0: the bare formula for Ci is then 0/0,
  // and the record would hinge on the rounding of the cubic fall-back. The
  // guarded form gives Ci = Ca, and the leaf converges to A = 0.
  const kernels::C3Biochemistry<double> bio = c3_biochemistry(leaf, env.P);
  // Ci starts at 0.7 Ca, 280 ppm for 400 ppm of ambient CO2.
  kernels::C3PassState<double> x{0.7 * env.Ca, MISSING_VALUE, 0.0, 0.0};
  // The stomatal model is chosen once, outside the loop, so the passes run on a fixed type. The
  // result is false only when the passes run out without convergence. Gamma* is handed over in
  // ppm: 4 Pa at 1000 hPa becomes 40.
  const bool converged =
      kernels::with_stomatal_model(model.parameters.config.stomatal_model, [&]<class Stomata>() {
        const kernels::StomatalLeaf<double> surroundings{
            env.Ca,
            d.gbc,
            model.parameters.m,
            model.parameters.b,
            f_h,
            Stomata::kNeedsCompensationPoint ? leaf.Gamma_star * 1e6 / (env.P * 100.0) : 0.0};
        for (int n = 0; n < kMaxFixedPointPasses; ++n) {
          if (kernels::c3_pass<Stomata>(bio, surroundings, x)) return true;
        }
        return false;
      });
  double A = x.A;

  if (!converged) {
    // Analytical fall-back with the CO2 boundary-layer conductance.
    const double Av = cubic_c3(model.parameters, leaf.Vcmax, 1.0, Km, env.Ca, leaf.Gamma_star, f_h,
                               leaf.Rd, d.gbc, env.P);
    // Both limits share the form V (Ci - Gamma*) / (e Ci + d): Vcmax with 1 and Km for Rubisco, J
    // with 4 and 8 Gamma* for electron transport.
    const double Aj = cubic_c3(model.parameters, leaf.J, 4.0, 8.0 * leaf.Gamma_star, env.Ca,
                               leaf.Gamma_star, f_h, leaf.Rd, d.gbc, env.P);
    model.results.Av = Av;
    model.results.Aj = Aj;
    if (is_missing(Av) || is_missing(Aj)) {
      model.results.A = MISSING_VALUE;
      model.results.transpiration = MISSING_VALUE;
      model.results.gsc = MISSING_VALUE;
      model.results.gs = MISSING_VALUE;
      model.results.Ci = MISSING_VALUE;
      return;
    }
    // Rd is already inside the cubics, so Av and Aj are net and nothing is subtracted after
    // combining them.
    A = kernels::co_limited(Av, Aj);
    // A net rate below -Rd would mean negative gross uptake; when a negative Av causes it, the
    // electron-transport rate stands in.
    if (A < -leaf.Rd && Av < 0.0) A = Aj;
  }

  stomatal_state(model, env.Ca, A, f_h, leaf.Gamma_star, env.P, d.gbc);
  const double Cs = surface_co2(env.Ca, A, d.gbc);

  // Diagnostics: gross rates (Rd = 0).
  LeafBiochemistry leaf_gross = leaf;
  // The net A has now served its purpose in stomatal_state. With Rd at 0, results.A, Av and Aj
  // become gross rates at the final Ci, replacing any fall-back values, and Rd is reported
  // separately.
  leaf_gross.Rd = 0.0;
  model.results.A = assimilation_at_ci(model.results, model.results.Ci, leaf_gross, env.P);
  model.results.Rd = leaf.Rd;
  if (model.parameters.diagnostics) {
    LeafBiochemistry air_gross =
        photosynthesis_parameters(model.parameters, env.Ta + kZeroCelsius, env.I, env.P, env.Tg);
    air_gross.Rd = 0.0;
    // Throwaway outputs keep the diagnostic calls from overwriting results.Av and results.Aj.
    double unused_v = 0.0;
    double unused_j = 0.0;
    model.results.A_gs = assimilation_at_ci(Cs, leaf_gross, env.P, unused_v, unused_j);
    model.results.A_ga_gs = assimilation_at_ci(env.Ca, leaf_gross, env.P, unused_v, unused_j);
    model.results.A_ga_gs_ts = assimilation_at_ci(env.Ca, air_gross, env.P, unused_v, unused_j);
  }
  // Must stay last: it may replace Ci by the missing marker, and the rates above are computed from
  // Ci.
  finish_forward(model, env, d);
}

void solve_c4(CanopyModel& model, const LeafEnvironment& env, const Diffusion& d) {
  const double f_h = d.humidity.f_h;
  // The C4 cubic takes no boundary-layer conductance; gbc enters only afterwards, through
  // stomatal_state and Cs.
  const double A = cubic_c4(model.parameters, env.Ca, env.I, env.TL, f_h, env.P, env.r_f);
  const double Gamma_star = compensation_point(model.parameters, env.TL + kZeroCelsius, env.P);
  stomatal_state(model, env.Ca, A, f_h, Gamma_star, env.P, d.gbc);
  const double Cs = surface_co2(env.Ca, A, d.gbc);
  const C4Parameters c4 = c4_parameters(model.parameters, env.TL, env.I, env.r_f);
  model.results.A = A;
  model.results.Rd = c4.Rd;
  model.results.Vcmax = c4.Vm;
  model.results.Jmax = MISSING_VALUE;
  model.results.Av = 0.7 * env.Ca;
  model.results.Aj = 0.0528 * env.I;
  if (model.parameters.diagnostics) {
    // A respiration factor of 0 removes Rd, which makes these three rates gross.
    model.results.A_gs = cubic_c4(model.parameters, Cs, env.I, env.TL, f_h, env.P, 0.0);
    model.results.A_ga_gs = cubic_c4(model.parameters, env.Ca, env.I, env.TL, f_h, env.P, 0.0);
    model.results.A_ga_gs_ts = cubic_c4(model.parameters, env.Ca, env.I, env.Ta, f_h, env.P, 0.0);
  }
  finish_forward(model, env, d);
}

}  // namespace

bool forward_ci_rejected(double Ci, double Ca) { return kernels::forward_ci_rejected(Ci, Ca); }

bool inverse_rejected(double Ci, double Ca, double A_obs, double Av, double Aj) {
  // Ci above Ca is refused only for a leaf that takes up CO2, since a respiring leaf releases it.
  // With Ca = 400 and Ci = 410, an A_obs of 5 is rejected, while -1 passes if Av and Aj do.
  return Ci < 0.0 || (A_obs > 0.0 && Ci / Ca > 1.0) || Av < kMinRejectionRate ||
         Aj < kMinRejectionRate;
}

void solve_leaf(CanopyModel& model, const LeafEnvironment& env) {
  const Diffusion d = diffusion(model.parameters, env);
  if (model.parameters.config.c3()) {
    solve_c3(model, env, d);
  } else {
    solve_c4(model, env, d);
  }
}

void solve_leaf_given_assimilation(CanopyModel& model, const LeafEnvironment& env, double A_obs) {
  // No iteration is needed, since A_obs fixes Cs and hence gs and Ci. The modelled Av and Aj stay
  // local and serve only the rejection test.
  const Diffusion d = diffusion(model.parameters, env);
  const double f_h = d.humidity.f_h;
  double Av;
  double Aj;
  if (model.parameters.config.c3()) {
    const LeafBiochemistry leaf =
        photosynthesis_parameters(model.parameters, env.TL + kZeroCelsius, env.I, env.P, env.Tg);
    model.results.Vcmax = leaf.Vcmax;
    model.results.Jmax = leaf.Jmax;
    const double Km = leaf.Kc * (1.0 + kOxygen / leaf.Ko);
    Av = cubic_c3(model.parameters, leaf.Vcmax, 1.0, Km, env.Ca, leaf.Gamma_star, f_h, leaf.Rd,
                  d.gbc, env.P);
    Aj = cubic_c3(model.parameters, leaf.J, 4.0, 8.0 * leaf.Gamma_star, env.Ca, leaf.Gamma_star,
                  f_h, leaf.Rd, d.gbc, env.P);
  } else {
    Av = cubic_c4(model.parameters, env.Ca, env.I, env.TL, f_h, env.P, env.r_f);
    // C4 yields a single rate, so both rejection limits test the same value.
    Aj = Av;
  }
  const double Gamma_star =
      kernels::needs_compensation_point(model.parameters.config.stomatal_model)
          ? compensation_point(model.parameters, env.TL + kZeroCelsius, env.P)
          : 0.0;
  stomatal_state(model, env.Ca, A_obs, f_h, Gamma_star, env.P, d.gbc);
  model.results.transpiration = transpiration_rate(model.results.gs, d);
  if (inverse_rejected(model.results.Ci, env.Ca, A_obs, Av, Aj)) {
    // Conductances and Ci are kept on rejection; transpiration gets its own marker, not
    // MISSING_VALUE.
    model.results.A = MISSING_VALUE;
    model.results.transpiration = kRejectedTranspiration;
  }
}

double cubic_c3(const CanopyParameters& parameters, double V, double e, double d, double Ca,
                double Gamma_star, double f_h, double Rd, double gb, double P) {
  // Pa to ppm, matching Ca: 73.8 Pa at 1000 hPa is 738 ppm.
  const double Kp = d * 1e6 / (100.0 * P);
  const double Gp = Gamma_star * 1e6 / (100.0 * P);
  const kernels::StomatalCubicTerms<double> s =
      kernels::stomatal_cubic_terms(parameters.m, parameters.b, f_h, Ca, gb, Ca * Ca * gb);
  return c3_cubic_root(
      kernels::c3_cubic_coefficients(s, V, e, Kp, Kp / Ca + e, Gp, Gp / Ca - 1.0, Rd));
}

double c3_cubic_root(const kernels::CubicCoefficients<double>& c) {
  const double Q3 = std::pow(c.base, 1.5);
  // The test below is a negated <= because NaN fails every comparison and would slip through a
  // plain > 1.
  const double x = kernels::c3_cubic_x(c, Q3);
  // |x| > 1 has no usable root; a degenerate cubic (alpha = 0) or a negative
  // base of Q3 makes x, or the root, not a number: no value either.
  if (!(std::fabs(x) <= 1.0)) return MISSING_VALUE;
  // The 4 pi / 3 shift keeps the cosine between -0.5 and 0.5, which selects the middle of the
  // three real roots. The cube root of Q3 is the square root of base: 4 gives 8, then 2. The
  // factor 1e6 turns mol into umol.
  const double A =
      (2.0 * std::cos(std::acos(x) / 3.0 + 4.0 * std::numbers::pi / 3.0) * std::pow(Q3, 1.0 / 3.0) -
       c.a3) *
      1e6;
  return std::isfinite(A) ? A : MISSING_VALUE;
}

double cubic_c4(const CanopyParameters& parameters, double Ca, double I, double t, double f_h,
                double, double r_f) {
  // The cubic works in mol, so Ca, M and Rd are all scaled by 1e-6; 400 ppm gives rho_c = 2500.
  const double rho_c = 1.0 / (Ca * 1e-6);
  const C4Parameters c4 = c4_parameters(parameters, t, I, r_f);
  const double k = photosynthesis::kC4InitialSlope * std::pow(2.0, (t - 25.0) * 0.1);
  return c4_cubic_root(
      kernels::c4_cubic(c4.M / 1e6, c4.Rd / 1e6, k, parameters.m, parameters.b, f_h, rho_c));
}

double c4_cubic_root(const kernels::C4Cubic<double>& c) {
  const double ratio = c.R / std::sqrt(c.Q * c.Q * c.Q);
  // Beyond 1 the arc cosine does not exist. This case has its own marker, kept apart from the
  // missing value returned for an undefined cubic.
  if (std::fabs(ratio) > 1.0) return kNoC4Root;
  const double A =
      (-2.0 * std::sqrt(c.Q) * std::cos((std::acos(ratio) + 4.0 * std::numbers::pi) / 3.0) -
       c.a / 3.0) *
      1e6;
  // A vanishing cubic term (m f_h = 0) or a negative Q leaves the root
  // undefined (not a number): missing, not the no-root marker.
  return std::isfinite(A) ? A : MISSING_VALUE;
}

}  // namespace fluxcanopy
