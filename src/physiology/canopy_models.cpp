// Canopy models: big leaf, two-leaf, multi-layer and the big leaf with an
// energy balance, each scaling the leaf solver to the canopy for one record.
//
// Multi-layer light and capacity profile
// --------------------------------------
// The canopy of leaf area L_t is cut from the top into layers of thickness
// dL (1 m2 m-2); layer i spans the cumulative leaf area L_a = i dL to
// L_b = L_a + dL_i, dL_i = min(dL, L_t - i dL). As in the sun/shade
// partition of de Pury and Farquhar (1997), with clumping Omega, the beam
// extinction kb, the beam-plus-scattered-beam extinction kb', the diffuse
// extinction kd' = 0.719, leaf scattering sigma and canopy reflection
// rho_cb, rho_cd, the PPFD absorbed down to cumulative leaf area L is
//   diffuse:            (1 - rho_cd) Id (1 - exp(-kd' Omega L))
//   beam incl. scatter: (1 - rho_cb) Ib (1 - exp(-kb' Omega L))
//   direct beam only:   (1 - sigma)  Ib (1 - exp(-kb  Omega L))
// and the sunlit leaf area down to L is (1 - exp(-kb Omega L)) / kb, i.e.
// the sunlit fraction at depth L is Omega exp(-Omega kb L). Integrated over
// layer i (differences of the cumulative terms between L_a and L_b):
//   D_i  = (1 - rho_cd) Id [exp(-kd' Omega L_a) - exp(-kd' Omega L_b)]
//   B_i  = (1 - rho_cb) Ib [exp(-kb' Omega L_a) - exp(-kb' Omega L_b)]
//   Bd_i = (1 - sigma)  Ib [exp(-kb  Omega L_a) - exp(-kb  Omega L_b)]
//   S_i  = max(0, B_i - Bd_i)                   scattered beam
//   Ls_i = [exp(-kb Omega L_a) - exp(-kb Omega L_b)] / kb,  f_i = Ls_i / dL_i
// with the beam terms B_i, Bd_i, S_i, Ls_i zero when kb = 0 (sun below the
// horizon), as in sun_shade_radiation. Layer i absorbs D_i + S_i + Bd_i.
// The canopy's absorbed PPFD I_c (APAR, or I_sun + I_shade of the sun/shade
// partition for the current Omega, which also carry the soil reflection) is
// distributed over the layers in these proportions: with
//   s = I_c / sum_j (D_j + S_j + Bd_j)
// layer i absorbs s (D_i + S_i + Bd_i) per ground area, so the layers add
// up to I_c. Per leaf area of the layer:
//   absorbed  I_i       = s (D_i + S_i + Bd_i) / dL_i
//   shaded    I_shade,i = s (D_i + S_i) / dL_i      diffuse and scattered
//   sunlit    I_sun,i   = I_shade,i + s (1 - sigma) kb Ib   plus direct beam
// so that f_i dL_i I_sun,i + (1 - f_i) dL_i I_shade,i = dL_i I_i. When the
// profile absorbs nothing (Ib = Id = 0) I_c is split evenly over the leaf
// area: I_i = I_sun,i = I_shade,i = I_c / L_t.
// Capacity: leaf capacity declines as exp(-Kn L); the layer's scaling is
// its mean, N_i = [exp(-Kn L_a) - exp(-Kn L_b)] / (Kn dL_i) (1 when Kn = 0),
// so that sum_i N_i dL_i = (1 - exp(-Kn L_t)) / Kn.
#include "physiology/canopy_models.h"

#include <algorithm>
#include <cmath>

#include "core/air_properties.h"
#include "core/missing_value.h"
#include "physiology/leaf_solver.h"
#include "physiology/stomatal_conductance.h"

namespace fluxcanopy {

using namespace canopy;
using photosynthesis::kZeroCelsius;

namespace {

constexpr int kMaxKnIterations = 10;
constexpr int kMaxEnergyBalanceIterations = 10;
constexpr double kLeafTemperatureTolerance = 0.1;  // K

void mark_missing(CanopyResults& results) {
  results.A = MISSING_VALUE;
  results.transpiration = MISSING_VALUE;
  results.gsc = MISSING_VALUE;
  results.gs = MISSING_VALUE;
  results.Ci = MISSING_VALUE;
}

bool radiation_missing(const CanopyRecord& r) {
  return is_missing(r.PPFD_direct) || is_missing(r.PPFD_diffuse) || is_missing(r.L_t) ||
         is_missing(r.kb) || is_missing(r.kb_prime) || is_missing(r.rho_cb) || is_missing(r.rho_cd);
}

// Absorbed PPFD of the big leaf: APAR, or the sun/shade partition for the
// current Omega when Omega is being fitted.
double big_leaf_absorbed(const CanopyParameters& parameters, const CanopyRecord& r) {
  if (parameters.config.OmegaOptimization == 0 ||
      parameters.config.canopy_structure != Canopy::kBigLeaf)
    return r.APAR;
  const SunShade s = sun_shade_radiation(parameters, r.PPFD_direct, r.PPFD_diffuse, r.L_t, r.kb,
                                         r.kb_prime, r.rho_cb, r.rho_cd, kBigLeafKn);
  if (is_missing(s.I_sun)) return MISSING_VALUE;
  return s.I_sun + s.I_shade;
}

// Stomatal state and transpiration of the canopy from its total assimilation,
// with the unscaled m and b.
void canopy_stomatal_state(CanopyModel& model, const CanopyRecord& r) {
  const double rho = moist_air_density(r.TL, r.Pa, 100.0, 0);
  const double rho_m = air::kMolarDensityFactor * rho;
  const double ga_m = r.ga * rho_m;
  const double gbc = co2_boundary_conductance(r.ga, rho_m);
  const double Cs = surface_co2(r.Ca, model.results.A, gbc);
  const SurfaceHumidity h = humidity_factor(model.parameters, r.q, r.qsat_Ts, r.Pa, r.gc, r.ga);
  const double Gamma_star =
      kernels::needs_compensation_point(model.parameters.config.stomatal_model)
          ? compensation_point(model.parameters, r.TL + kZeroCelsius, r.Pa)
          : 0.0;
  model.results.gs =
      stomatal_conductance(model.parameters, model.results.A, Cs, h.f_h, Gamma_star, r.Pa);
  model.results.gsc = model.results.gs / stomata::kStomatalDiffusivityRatio;
  model.results.Ci = intercellular_co2(r.Ca, model.results.A, model.results.gsc, gbc);
  model.results.transpiration =
      kernels::transpiration(model.results.gs, 1.0 / ga_m, rho_m, h.w_i - h.w_a, rho);
}

// Sum of two leaf results; a missing value (the C4 Jmax) stays missing.
double add_results(double a, double b) {
  return is_missing(a) || is_missing(b) ? MISSING_VALUE : a + b;
}

// Results of one leaf evaluation that the two-leaf and layer models sum.
struct LeafResults {
  double A, Rd, Vcmax, Jmax, A_gs, A_ga_gs, A_ga_gs_ts, Av, Aj;
};

LeafResults leaf_results(const CanopyResults& m) {
  return {m.A, m.Rd, m.Vcmax, m.Jmax, m.A_gs, m.A_ga_gs, m.A_ga_gs_ts, m.Av, m.Aj};
}

// Accumulates weight * leaf results (negative A counts as 0).
void add_weighted(LeafResults& sum, const LeafResults& leaf, double weight) {
  const double A = leaf.A < 0.0 ? 0.0 : leaf.A;
  sum.A += weight * A;
  sum.Vcmax += weight * leaf.Vcmax;
  sum.Jmax = is_missing(leaf.Jmax) ? MISSING_VALUE : sum.Jmax + weight * leaf.Jmax;
  sum.A_gs += weight * leaf.A_gs;
  sum.A_ga_gs += weight * leaf.A_ga_gs;
  sum.A_ga_gs_ts += weight * leaf.A_ga_gs_ts;
  sum.Av += weight * leaf.Av;
  sum.Aj += weight * leaf.Aj;
}

// The model's parameters that the canopy models scale, and their restoring.
struct ScaledParameters {
  double Vcmax25, Jmax25, b;
};

ScaledParameters save_parameters(const CanopyParameters& m) { return {m.Vcmax25, m.Jmax25, m.b}; }

void scale_parameters(CanopyParameters& m, const ScaledParameters& p, double factor) {
  m.Vcmax25 = factor * p.Vcmax25;
  m.Jmax25 = factor * p.Jmax25;
  m.b = factor * p.b;
}

void restore_parameters(CanopyParameters& m, const ScaledParameters& p) {
  m.Vcmax25 = p.Vcmax25;
  m.Jmax25 = p.Jmax25;
  m.b = p.b;
}

}  // namespace

// Kn of the two-leaf model: the setting, or, when negative, the fixed point
// of Kn = exp(0.00963 Vcmax25(sunlit-share corrected) - 2.43) started at 0.2.
double canopy::two_leaf_kn(const CanopyParameters& parameters, const CanopyRecord& r) {
  double Kn = parameters.config.Kn;
  if (Kn >= 0.0) return Kn;
  Kn = 0.2;
  for (int it = 0; it < kMaxKnIterations; ++it) {
    if (std::fabs(Kn - 0.5) < 0.01 || Kn > 5.0) break;
    const double w = sunlit_capacity_share(parameters.Omega, r.kb, r.L_t, Kn);
    Kn = std::exp(0.00963 * (parameters.Vcmax25 / w) / r.L_t * 0.5 / (1.0 - std::exp(-0.5)) - 2.43);
  }
  if (Kn > 1.0 || Kn <= 0.0) Kn = 0.2;
  return Kn;
}

LeafEnvironment leaf_environment(const CanopyRecord& r, double I, double r_f) {
  LeafEnvironment env;
  env.Ca = r.Ca;
  env.I = I;
  env.Ta = r.Ta;
  env.TL = r.TL;
  env.q = r.q;
  env.qsat_Ts = r.qsat_Ts;
  env.P = r.Pa;
  env.g_surface = r.gc;
  env.ga = r.ga;
  env.Tg = r.T_growth;
  env.r_f = r_f;
  return env;
}

double canopy::sunlit_capacity_share(double Omega, double kb, double L, double Kn) {
  const double x = kb * L * Omega;
  // Kn = 0 makes the normalisation (1 - exp(-Kn)) / Kn a 0/0: no share.
  if (Kn == 0.0 || x + Kn == 0.0) return MISSING_VALUE;
  // The sunlit leaf density at cumulative leaf area l is Omega exp(-Omega kb
  // l) (the sunlit area (1 - exp(-Omega kb L)) / kb), so the share carries
  // the leading Omega.
  return (Omega * (1.0 - std::exp(-Kn - x)) / (Kn + x)) / ((1.0 - std::exp(-Kn)) / Kn);
}

SunShade sun_shade_radiation(const CanopyParameters& parameters, double Ib, double Id, double L,
                             double kb, double kb_prime, double rho_cb, double rho_cd, double Kn) {
  SunShade s;
  if (is_missing(Ib) || is_missing(Id) || is_missing(L) || is_missing(kb) || is_missing(kb_prime) ||
      is_missing(rho_cb) || is_missing(rho_cd)) {
    return {MISSING_VALUE, MISSING_VALUE, MISSING_VALUE, MISSING_VALUE};
  }
  const double W = parameters.Omega;
  const double kd = parameters.config.diffuse_extinction;
  const double sigma = parameters.config.leaf_scatter_PAR;
  const double rho_soil = parameters.config.soil_reflectance_PAR;

  s.w_sun = sunlit_capacity_share(W, kb, L, Kn);
  s.L_sun = kb != 0.0 ? (1.0 - std::exp(-kb * L * W)) / kb : 0.0;

  const double E_d =
      W * kd * (1.0 - std::exp(-W * L * (kb + kd))) * (1.0 - rho_cd) * Id / (kb + kd);
  const double E_b = (1.0 - sigma) * (1.0 - std::exp(-kb * L * W)) * Ib;
  const double E_s = kb != 0.0 ? W * Ib *
                                     (kb_prime * (1.0 - std::exp(-W * L * (kb + kb_prime))) *
                                          (1.0 - rho_cb) / (kb + kb_prime) -
                                      (1.0 - sigma) * (1.0 - std::exp(-2.0 * W * kb * L)) * 0.5)
                               : 0.0;
  s.I_sun = E_d + E_b + E_s;

  const double N_d =
      ((1.0 - std::exp(-kd * L * W)) - W * kd * (1.0 - std::exp(-W * L * (kb + kd))) / (kb + kd)) *
      (1.0 - rho_cd) * Id;
  double N_s = 0.0;
  if (kb != 0.0) {
    N_s = Ib * (((1.0 - std::exp(-W * L * kb_prime)) -
                 W * kb_prime * (1.0 - std::exp(-W * L * (kb + kb_prime))) / (kb + kb_prime)) *
                    (1.0 - rho_cb) -
                ((1.0 - std::exp(-W * kb * L)) - W * (1.0 - std::exp(-2.0 * W * kb * L)) * 0.5) *
                    (1.0 - sigma));
    if (N_s < 0.0) N_s = 0.0;
  }
  s.I_shade = N_d + N_s;

  // Soil reflection of what the canopy transmits.
  const double R_t = (1.0 - rho_cd) * Id + (1.0 - sigma) * Ib;
  s.I_sun = s.I_sun + std::exp(-L * kb * W) * (R_t - (N_d + N_s + s.I_sun)) * rho_soil;
  s.I_shade = s.I_shade + (1.0 - std::exp(-L * kb * W)) * (R_t - (s.I_sun + s.I_shade)) * rho_soil;
  return s;
}

LayerBoundaryTable::LayerBoundaryTable(const CanopyParameters& parameters, double Kn)
    : Omega_(parameters.Omega),
      kd_(parameters.config.diffuse_extinction),
      dL_(parameters.config.layer_thickness),
      Kn_(Kn) {}

LayerProfile::LayerProfile(const CanopyParameters& parameters, const CanopyRecord& r,
                           double I_canopy, double Kn, LayerBoundaryTable* shared)
    : Omega_(parameters.Omega),
      kb_(r.kb),
      kb_prime_(r.kb_prime),
      kd_(parameters.config.diffuse_extinction),
      sigma_(parameters.config.leaf_scatter_PAR),
      rho_cb_(r.rho_cb),
      rho_cd_(r.rho_cd),
      Ib_(r.PPFD_direct),
      Id_(r.PPFD_diffuse),
      L_t_(r.L_t),
      dL_(parameters.config.layer_thickness),
      Kn_(Kn),
      I_canopy_(I_canopy) {
  // A table computed for another Omega, kd', dL or Kn is not used.
  if (shared != nullptr && shared->Omega_ == Omega_ && shared->kd_ == kd_ && shared->dL_ == dL_ &&
      shared->Kn_ == Kn_) {
    shared_ = shared;
  }
  count_ = count(L_t_, dL_);
  // The walk of shape(i), its boundaries kept in registers.
  double total = 0.0;
  Boundary top;
  for (int i = 0; i < count_; ++i) {
    const double L_a = i * dL_;
    const double leaf_area = std::min(dL_, L_t_ - L_a);
    const double L_b = L_a + leaf_area;
    if (top.L != L_a) top = boundary(L_a, i, false);
    const Boundary bottom = boundary(L_b, i, true);
    const Shape s = shape_between(leaf_area, top, bottom);
    if (i < kKeptShapes) kept_[i] = s;
    total += s.diffuse + s.beam;
    top = bottom;
  }
  last_ = top;
  scale_ = total > 0.0 ? I_canopy_ / total : 0.0;
}

void run_big_leaf(CanopyModel& model, const CanopyRecord& r) {
  const double I = big_leaf_absorbed(model.parameters, r);
  if (is_missing(I)) {
    mark_missing(model.results);
    return;
  }
  solve_leaf(model, leaf_environment(r, I, r.F_L));
}

void run_two_leaf(CanopyModel& model, const CanopyRecord& r) {
  if (is_missing(r.kb) || is_missing(r.L_t) || is_missing(r.Weight_sun) || is_missing(r.PPFD_sun) ||
      is_missing(r.PPFD_shade)) {
    mark_missing(model.results);
    return;
  }
  const double Kn = canopy::two_leaf_kn(model.parameters, r);
  double w_sun = r.Weight_sun;
  double I_sun = r.PPFD_sun;
  double I_shade = r.PPFD_shade;
  if (model.parameters.config.OmegaOptimization != 0) {
    const SunShade s = sun_shade_radiation(model.parameters, r.PPFD_direct, r.PPFD_diffuse, r.L_t,
                                           r.kb, r.kb_prime, r.rho_cb, r.rho_cd, Kn);
    if (is_missing(s.I_sun) || is_missing(s.w_sun)) {
      mark_missing(model.results);
      return;
    }
    w_sun = s.w_sun;
    I_sun = s.I_sun;
    I_shade = s.I_shade;
  }

  const ScaledParameters unscaled = save_parameters(model.parameters);
  scale_parameters(model.parameters, unscaled, w_sun);
  solve_leaf(model, leaf_environment(r, I_sun, 1.0));
  const LeafResults sun = leaf_results(model.results);
  model.results.A_sun = model.results.A;
  if (is_missing(model.results.A)) {
    restore_parameters(model.parameters, unscaled);
    return;
  }
  scale_parameters(model.parameters, unscaled, 1.0 - w_sun);
  solve_leaf(model, leaf_environment(r, I_shade, 1.0));
  const LeafResults shade = leaf_results(model.results);
  model.results.A_shade = model.results.A;
  restore_parameters(model.parameters, unscaled);
  if (is_missing(model.results.A)) return;

  model.results.A = model.results.A_sun + model.results.A_shade;
  model.results.Rd = sun.Rd + shade.Rd;
  model.results.Vcmax = sun.Vcmax + shade.Vcmax;
  model.results.Jmax = add_results(sun.Jmax, shade.Jmax);
  model.results.A_gs = sun.A_gs + shade.A_gs;
  model.results.A_ga_gs = sun.A_ga_gs + shade.A_ga_gs;
  model.results.A_ga_gs_ts = sun.A_ga_gs_ts + shade.A_ga_gs_ts;
  model.results.Av = sun.Av + shade.Av;
  model.results.Aj = sun.Aj + shade.Aj;
  canopy_stomatal_state(model, r);
}

void run_multilayer(CanopyModel& model, const CanopyRecord& r) {
  if (model.parameters.Vcmax25 > kRejectedVcmax25) {
    model.results.A = kRejectedAssimilation;
    return;
  }
  double Kn = model.parameters.config.Kn;
  if (Kn < 0.0) Kn = std::min(std::exp(0.00963 * model.parameters.Vcmax25 - 2.43), 1.0);
  if (radiation_missing(r)) {
    mark_missing(model.results);
    return;
  }
  double I_canopy = r.APAR;
  if (model.parameters.config.OmegaOptimization != 0) {
    const SunShade s = sun_shade_radiation(model.parameters, r.PPFD_direct, r.PPFD_diffuse, r.L_t,
                                           r.kb, r.kb_prime, r.rho_cb, r.rho_cd, Kn);
    I_canopy = s.I_sun + s.I_shade;
  }
  LayerProfile profile(model.parameters, r, I_canopy, Kn);
  const bool sun_and_shade = model.parameters.config.canopy_structure == Canopy::kSunShadeLayers;
  const ScaledParameters unscaled = save_parameters(model.parameters);
  LeafResults sum{};
  double A_sun = 0.0;
  double A_shade = 0.0;
  double last_Rd = model.results.Rd;
  for (int i = 0; i < profile.layer_count(); ++i) {
    const LayerLight layer = profile.layer(i);
    scale_parameters(model.parameters, unscaled, layer.capacity);
    if (!sun_and_shade) {
      solve_leaf(model, leaf_environment(r, layer.absorbed, 1.0));
      if (is_missing(model.results.A)) {
        restore_parameters(model.parameters, unscaled);
        return;
      }
      add_weighted(sum, leaf_results(model.results), layer.leaf_area);
      last_Rd = model.results.Rd;
      continue;
    }
    const double sunlit_area = layer.sunlit_fraction * layer.leaf_area;
    const double shaded_area = (1.0 - layer.sunlit_fraction) * layer.leaf_area;
    solve_leaf(model, leaf_environment(r, layer.sunlit, 1.0));
    if (is_missing(model.results.A)) {
      restore_parameters(model.parameters, unscaled);
      return;
    }
    const LeafResults sun = leaf_results(model.results);
    solve_leaf(model, leaf_environment(r, layer.shaded, 1.0));
    if (is_missing(model.results.A)) {
      restore_parameters(model.parameters, unscaled);
      return;
    }
    const LeafResults shade = leaf_results(model.results);
    add_weighted(sum, sun, sunlit_area);
    add_weighted(sum, shade, shaded_area);
    A_sun += sunlit_area * (sun.A < 0.0 ? 0.0 : sun.A);
    A_shade += shaded_area * (shade.A < 0.0 ? 0.0 : shade.A);
    last_Rd = model.results.Rd;
  }
  restore_parameters(model.parameters, unscaled);
  model.results.A = sum.A;
  model.results.Rd = last_Rd;
  model.results.Vcmax = sum.Vcmax;
  model.results.Jmax = sum.Jmax;
  model.results.A_gs = sum.A_gs;
  model.results.A_ga_gs = sum.A_ga_gs;
  model.results.A_ga_gs_ts = sum.A_ga_gs_ts;
  model.results.Av = sum.Av;
  model.results.Aj = sum.Aj;
  if (sun_and_shade) {
    model.results.A_sun = A_sun;
    model.results.A_shade = A_shade;
  }
  canopy_stomatal_state(model, r);
}

double run_big_leaf_energy_balance(CanopyModel& model, const CanopyRecord& r, double Rn, double G,
                                   double lambda) {
  const double I = big_leaf_absorbed(model.parameters, r);
  if (is_missing(I) || is_missing(Rn) || is_missing(G) || is_missing(r.Ta)) {
    mark_missing(model.results);
    return MISSING_VALUE;
  }
  const double T0 = r.TL;
  const double R0 = kStefanBoltzmann * std::pow(T0 + kZeroCelsius, 4.0) + Rn;
  LeafEnvironment env = leaf_environment(r, I, r.F_L);
  double TL = T0;
  for (int it = 0; it < kMaxEnergyBalanceIterations; ++it) {
    env.TL = TL;
    if (it > 0) env.qsat_Ts = air::saturation_humidity(TL, r.Pa);
    solve_leaf(model, env);
    if (is_missing(model.results.transpiration)) break;
    const double H = R0 - kStefanBoltzmann * std::pow(TL + kZeroCelsius, 4.0) -
                     lambda * model.results.transpiration / 1e6 - G;
    const double rho = moist_air_density(TL, r.Pa, 100.0, 0);
    const double TL_new = r.Ta + H / (r.ga * rho * air::kSpecificHeatAir);
    if (!std::isfinite(TL_new)) break;
    if (std::fabs(TL_new - TL) <= kLeafTemperatureTolerance) break;
    TL = TL_new;
  }
  return TL;
}

}  // namespace fluxcanopy
