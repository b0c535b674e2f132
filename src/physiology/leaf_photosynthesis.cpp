/*
 * Computes the biochemical rates of C3 and C4 leaves, moist air density, and an effective big-leaf
 * Vcmax inverted from observed fluxes. A C3 variant is resolved to a function pointer;
 * photosynthesis_parameters calls it for the rates at leaf temperature, which c3_biochemistry and
 * assimilation_at_ci turn into assimilation at a given Ci. C4 has no such function and takes its
 * quantities from c4_parameters. The inversion reads no CanopyParameters: it uses the dPF1997
 * constants whatever variant is configured, and iterates because respiration depends on the Vcmax
 * being sought.
 */
#include "physiology/leaf_photosynthesis.h"

#include <cmath>

#include "core/air_properties.h"
#include "core/missing_value.h"
#include "physiology/leaf_kernels.h"
#include "physiology/stomatal_models.h"

namespace fluxcanopy {

using namespace photosynthesis;

namespace {

constexpr double kDryAirDensityFactor = 0.0012760917838638044;  // kg m-3 hPa-1 at 0 degree C
constexpr double kThermalExpansion = 0.0036609921288669233;     // 1/273.15, K-1
constexpr double kVapourDensityCorrection =
    0.00037305699481865283;                          // 0.378 g-1 kg / 1013.25 hPa atm-1
constexpr double kHpaToAtm = 0.0009869232667160128;  // atm hPa-1
constexpr double kC4CompensationPoint = 5.0;         // ppm

// ppm (or mmol mol-1 with scale 1e-3) to Pa at P hPa.
double to_pascal(double value, double scale, double P) { return value * scale * P * 100.0; }

}  // namespace

CanopyParameters::CanopyParameters(double missing_marker, const ModelConfiguration& configuration)
    : config(configuration), missing(missing_marker), Omega(configuration.Omega) {}

// The second entry is a ratio, so changing p[0] alone moves both capacities: 60 and 2.1 give a
// Jmax25 of 126. D0 is rewritten on each call, so no value from an earlier vector survives.
void CanopyParameters::assign_parameters(const std::vector<double>& p) {
  Vcmax25 = p[0];
  Jmax25 = p[0] * p[1];
  Omega = p[2];
  m = p[3];
  b = p[4];
  D0 = (p.size() == 6 && kernels::reads_d0(config.stomatal_model)) ? p[5] : MISSING_VALUE;
}

double arrhenius_25(double k25, double Ea, double T) { return k25 * c3::arrhenius_factor(Ea, T); }

double scaled_exponential(double k, double c, double dHa, double T) {
  return k * c3::scaled_exponential_factor(c, dHa, T);
}

double q10_response(double k25, double Q10, double T) { return k25 * c3::q10_factor(Q10, T); }

double inverse_arrhenius_25(double k, double Ea, double T) {
  return k / c3::arrhenius_factor(Ea, T);
}

double electron_transport(double Jmax, double I2, double theta) {
  return kernels::electron_transport(Jmax, I2, 4.0 * theta, 2.0 * theta);
}

// Temperature is ignored but stays in the signature so that select_compensation_point can return
// this function. At 1000 hPa the result is 0.5 Pa.
double compensation_point_C4(double, double P) { return to_pascal(kC4CompensationPoint, 1e-6, P); }

BiochemistryFunction select_biochemistry(PhotosynthesisVariant variant) {
  BiochemistryFunction f = nullptr;
  with_c3_variant(variant, [&]<class Variant>() { f = &biochemistry_of<Variant>; });
  return f;
}

CompensationPointFunction select_compensation_point(PhotosynthesisVariant variant) {
  if (variant == PhotosynthesisVariant::kC4Collatz1992) return compensation_point_C4;
  CompensationPointFunction f = nullptr;
  with_c3_variant(variant, [&]<class Variant>() { f = &Variant::compensation_point; });
  return f;
}

LeafBiochemistry photosynthesis_parameters(const CanopyParameters& parameters, double T, double I,
                                           double P, double Tg) {
  // The default record is all zeros, including Ko, so it must not go on to c3_biochemistry, which
  // divides by Ko.
  if (parameters.config.biochemistry == nullptr) return LeafBiochemistry{};
  return parameters.config.biochemistry(parameters.Vcmax25, parameters.Jmax25, T, I, P, Tg);
}

double compensation_point(const CanopyParameters& parameters, double T, double P) {
  if (parameters.config.compensation_point == nullptr) return MISSING_VALUE;
  return parameters.config.compensation_point(T, P);
}

kernels::C3Biochemistry<double> c3_biochemistry(const LeafBiochemistry& bio, double P) {
  return {P,     bio.Gamma_star, 2.0 * bio.Gamma_star, bio.Kc * (1.0 + kOxygen / bio.Ko), bio.Vcmax,
          bio.J, bio.Rd};
}

double assimilation_at_ci(double Ci, const LeafBiochemistry& bio, double P, double& Av,
                          double& Aj) {
  // Co-limitation acts on the gross rates and Rd is subtracted once afterwards. A record with Rd
  // set to 0 therefore yields gross values throughout, which solve_c3 relies on.
  const kernels::C3Limits<double> w = kernels::c3_limits(Ci, c3_biochemistry(bio, P));
  Av = w.Wc - bio.Rd;
  Aj = w.Wj - bio.Rd;
  return kernels::co_limited(w.Wc, w.Wj) - bio.Rd;
}

double assimilation_at_ci(CanopyResults& results, double Ci, const LeafBiochemistry& bio,
                          double P) {
  return assimilation_at_ci(Ci, bio, P, results.Av, results.Aj);
}

C4Parameters c4_parameters(const CanopyParameters& parameters, double t, double I, double r_f) {
  C4Parameters c;
  const double Q = std::pow(2.0, (t - 25.0) * 0.1);
  // Vm doubles per 10 degrees, damped by a cold and a hot sigmoid. At 25 degrees these leave about
  // 0.973 of Vcmax25; at 13 degrees the cold one halves the rate.
  c.Vm = Q * parameters.Vcmax25 / (1.0 + std::exp(0.3 * (13.0 - t))) /
         (1.0 + std::exp(0.3 * (t - 55.0)));
  c.k = 0.7 * Q;
  c.Rd = 0.8 * Q / (1.0 + std::exp(1.3 * (t - 55.0))) * r_f;
  c.M = kernels::c4_light_rubisco_minimum(kC4QuantumEfficiency * I, c.Vm);
  return c;
}

double moist_air_density(double T, double P, double RH, int molar) {
  if (is_missing(T) || is_missing(P)) return MISSING_VALUE;
  double rho = kDryAirDensityFactor * P / (1.0 + kThermalExpansion * T);
  if (!is_missing(RH)) {
    const double qs = air::saturation_humidity(T, P);
    rho *= (1.0 - qs * RH * 0.01 * kVapourDensityCorrection / (P * kHpaToAtm));
  }
  // Only the value 1 selects molar units; any other value returns kg m-3.
  if (molar == 1) rho *= air::kMolarDensityFactor;
  return rho;
}

void effective_big_leaf_vcmax(CanopyResults& results, const BigLeafObservation& obs) {
  using stomata::kBoundaryDiffusivityRatio;
  using stomata::kStomatalDiffusivityRatio;
  constexpr int kMaxIterations = 5000;
  if (obs.I < obs.I_min || is_missing(obs.Ca) || is_missing(obs.Tl) || is_missing(obs.P) ||
      is_missing(obs.I) || is_missing(obs.A) || is_missing(obs.E) || is_missing(obs.gc) ||
      is_missing(obs.ga)) {
    results.Vcmax_ebl = MISSING_VALUE;
    results.Vcmax25_ebl = MISSING_VALUE;
    results.Ci_ebl = MISSING_VALUE;
    return;
  }
  // Everything but Rd is the same in every pass.
  const double rho_m = moist_air_density(obs.Tl, obs.P, 100.0, 1);
  // Total CO2 conductance of stomata and boundary layer in series (mol m-2 s-1).
  const double g = 1.0 / (1.0 / (rho_m * obs.gc / kStomatalDiffusivityRatio) +
                          1.0 / (rho_m * obs.ga * kBoundaryDiffusivityRatio));
  const double T = obs.Tl + kZeroCelsius;
  const double Gamma_star = compensation_point_dPF1997(T, obs.P);
  const double Kc = arrhenius_25(40.4, 59400.0, T);
  const double Ko = arrhenius_25(24800.0, 36000.0, T);
  double Rd0 = obs.Rd0;
  while (true) {
    // CO2 supply corrected for the outflow of vapour, with A - Rd0 as net uptake. For g = 0.4, E =
    // 0.004, Ca = 400, A = 20 and Rd0 = 1, Ci is 140.2 / 0.402, about 349 ppm, against 352.5
    // without transpiration.
    const double Ci = ((g - obs.E / 2.0) * obs.Ca - (obs.A - Rd0)) / (g + obs.E / 2.0);
    results.Ci_ebl = Ci;
    const double Cp = Ci * obs.P / 1e4;
    // The observed gross rate taken as the Rubisco-limited rate.
    results.Vcmax_ebl = obs.A / ((Cp / (Cp + Kc * (1.0 + kOxygen / Ko))) * (1.0 - Gamma_star / Cp));
    results.Vcmax25_ebl = inverse_arrhenius_25(results.Vcmax_ebl, 64800.0, T);
    const double Rd1 = arrhenius_25(kDarkRespirationRatio * results.Vcmax25_ebl, 66400.0, T);
    // Averaging the old and new respiration damps the iteration. The change tested next is thus
    // half the full step: from 1.00 with Rd1 = 1.02, Rd2 is 1.01 and the loop stops.
    const double Rd2 = (Rd1 + Rd0) / 2.0;
    if (std::fabs(Rd2 - Rd0) / Rd2 < 0.01) break;
    // A NaN fails the convergence test in every pass, so this cap is what ends the loop then; the
    // checks below turn the result into MISSING_VALUE.
    if (results.iteration_counter > kMaxIterations) break;
    ++results.iteration_counter;
    Rd0 = Rd2;
  }
  // A zero Cp or conductance makes the inversion undefined.
  if (!std::isfinite(results.Ci_ebl)) results.Ci_ebl = MISSING_VALUE;
  if (!std::isfinite(results.Vcmax_ebl)) results.Vcmax_ebl = MISSING_VALUE;
  if (!std::isfinite(results.Vcmax25_ebl)) results.Vcmax25_ebl = MISSING_VALUE;
}

}  // namespace fluxcanopy
