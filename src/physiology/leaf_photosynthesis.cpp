#include "physiology/leaf_photosynthesis.h"

#include <cmath>

#include "core/air_properties.h"
#include "core/missing_value.h"

namespace fluxcanopy {

using namespace photosynthesis;

namespace {

constexpr double kDryAirDensityFactor = 0.0012760917838638044;  // kg m-3 hPa-1 at 0 degree C
constexpr double kThermalExpansion = 0.0036609921288669233;     // 1/273.15, K-1
constexpr double kVapourDensityCorrection =
    0.00037305699481865283;                                 // 0.378 g-1 kg / 1013.25 hPa atm-1
constexpr double kHpaToAtm = 0.0009869232667160128;         // atm hPa-1
constexpr double kMolarDensityFactor = 34.530386740331494;  // mol kg-1, 1/0.02896
constexpr double kC4CompensationPoint = 5.0;                // ppm
constexpr double kDarkRespirationRatio = 0.0089;            // Rd25 / Vcmax25 (--)
constexpr double kTheta = 0.7;                              // curvature of J (--)

// Peaked temperature response of Jmax (de Pury and Farquhar 1997): activation
// 37000 J mol-1, entropy 710 J mol-1 K-1, deactivation 220000 J mol-1,
// normalised to Jmax25 at 25 degree C.
double jmax_dPF1997(double Jmax25, double T) {
  const double x = T - kReferenceTemperature;
  return Jmax25 * std::exp(37000.0 * x / (kGasConstant * T * kReferenceTemperature)) *
         (1.0 + std::exp((710.0 * kReferenceTemperature - 220000.0) /
                         (kGasConstant * kReferenceTemperature))) /
         (1.0 + std::exp((710.0 * T - 220000.0) / (kGasConstant * T)));
}

// ppm (or mmol mol-1 with scale 1e-3) to Pa at P hPa.
double to_pascal(double value, double scale, double P) { return value * scale * P * 100.0; }

// Vcmax of the K2003 variant; its two denominators are R T and R 298.15.
double vcmax_K2003(double Vcmax25, double T) {
  return Vcmax25 * std::exp((1.0 - kReferenceTemperature / T) * 67600.0 / (kGasConstant * T)) /
         (1.0 + std::exp((650.0 * T - 204600.0) / (kGasConstant * kReferenceTemperature)));
}

// Acclimated peaked response of Kattge and Knorr (2007): activation Ea,
// entropy dS (J mol-1 K-1), deactivation 200000 J mol-1.
double acclimated_response(double k25, double Ea, double dS, double T) {
  return arrhenius_25(k25, Ea, T) *
         (1.0 + std::exp((kReferenceTemperature * dS - 200000.0) /
                         (kGasConstant * kReferenceTemperature))) /
         (1.0 + std::exp((T * dS - 200000.0) / (kGasConstant * T)));
}

}  // namespace

CanopyModel::CanopyModel(double missing_marker, const ModelConfiguration& configuration)
    : config(configuration), missing(missing_marker), Omega(configuration.Omega) {}

void CanopyModel::assign_parameters(const std::vector<double>& p) {
  Vcmax25 = p[0];
  Jmax25 = p[0] * p[1];
  Omega = p[2];
  m = p[3];
  b = p[4];
  D0 = (p.size() == 6 && config.StomatalModel == 1) ? p[5] : MISSING_VALUE;
}

double arrhenius_25(double k25, double Ea, double T) {
  return k25 *
         std::exp(Ea * (T - kReferenceTemperature) / (kGasConstant * T * kReferenceTemperature));
}

double scaled_exponential(double k, double c, double dHa, double T) {
  return k * std::exp(c - dHa * 1000.0 / (kGasConstant * T));
}

double q10_response(double k25, double Q10, double T) {
  return k25 * std::pow(Q10, (T - kZeroCelsius - 25.0) * 0.1);
}

double inverse_arrhenius_25(double k, double Ea, double T) {
  return k /
         std::exp(Ea * (T - kReferenceTemperature) / (kGasConstant * T * kReferenceTemperature));
}

double electron_transport(double Jmax, double I2, double theta) {
  return (Jmax + I2 - std::sqrt((Jmax + I2) * (Jmax + I2) - 4.0 * theta * Jmax * I2)) /
         (2.0 * theta);
}

// de Pury and Farquhar (1997).
LeafBiochemistry biochemistry_dPF1997(double Vcmax25, double Jmax25, double T, double I, double,
                                      double) {
  LeafBiochemistry r;
  r.Vcmax = arrhenius_25(Vcmax25, 64800.0, T);
  r.Rd = arrhenius_25(kDarkRespirationRatio * Vcmax25, 66400.0, T);
  r.Kc = arrhenius_25(40.4, 59400.0, T);
  r.Ko = arrhenius_25(24800.0, 36000.0, T);
  r.Gamma_star = compensation_point_dPF1997(T, 0.0);
  r.Jmax = jmax_dPF1997(Jmax25, T);
  r.J = electron_transport(r.Jmax, I * kSpectralCorrection * 0.5, kTheta);
  return r;
}

// Bernacchi et al. (2001), scaled-exponential form; theta and the quantum
// yield Phi depend on leaf temperature (Bernacchi et al. 2003).
LeafBiochemistry biochemistry_B2001(double Vcmax25, double Jmax25, double T, double I, double P,
                                    double) {
  LeafBiochemistry r;
  r.Vcmax = scaled_exponential(Vcmax25, 26.35, 65.33, T);
  r.Rd = scaled_exponential(kDarkRespirationRatio * Vcmax25, 18.72, 46.39, T);
  r.Kc = to_pascal(scaled_exponential(1.0, 38.05, 79.43, T), 1e-6, P);
  r.Ko = to_pascal(scaled_exponential(1.0, 20.30, 36.38, T), 1e-3, P);
  r.Gamma_star = compensation_point_B2001(T, P);
  r.Jmax = scaled_exponential(Jmax25, 17.57, 43.54, T);
  const double t = T - kZeroCelsius;
  const double theta = 0.76 + 0.018 * t - 0.00037 * t * t;
  const double phi = 0.352 + 0.022 * t - 0.00034 * t * t;
  r.J = electron_transport(r.Jmax, I * phi * kSpectralCorrection * 0.5, theta);
  return r;
}

// von Caemmerer (2009).
LeafBiochemistry biochemistry_vC2009(double Vcmax25, double Jmax25, double T, double I, double,
                                     double) {
  LeafBiochemistry r;
  r.Vcmax = arrhenius_25(Vcmax25, 58520.0, T);
  r.Rd = arrhenius_25(kDarkRespirationRatio * Vcmax25, 66400.0, T);
  r.Kc = arrhenius_25(26.0, 59360.0, T);
  r.Ko = arrhenius_25(17900.0, 35940.0, T);
  r.Gamma_star = compensation_point_vC2009(T, 0.0);
  r.Jmax = jmax_dPF1997(Jmax25, T);
  r.J = electron_transport(r.Jmax, I * kSpectralCorrection * 0.425, kTheta);
  return r;
}

// Collatz et al. (1991), Q10 form.
LeafBiochemistry biochemistry_C1991(double Vcmax25, double Jmax25, double T, double I, double,
                                    double) {
  LeafBiochemistry r;
  r.Vcmax =
      q10_response(Vcmax25, 2.4, T) / (1.0 + std::exp((703.0 * T - 220000.0) / (kGasConstant * T)));
  r.Rd = q10_response(kDarkRespirationRatio * Vcmax25, 2.0, T) /
         (1.0 + std::exp(1.3 * (T - kZeroCelsius - 55.0)));
  r.Kc = q10_response(30.0, 2.1, T);
  r.Ko = q10_response(30000.0, 1.2, T);
  r.Gamma_star = compensation_point_C1991(T, 0.0);
  r.Jmax = q10_response(Jmax25, 2.4, T);
  r.J = electron_transport(r.Jmax, I * kSpectralCorrection * 0.5, kTheta);
  return r;
}

// Kosugi et al. (2003). Jmax carries the ratio Jmax25/Vcmax25 to T; with
// Vcmax25 = 0 the ratio is undefined and its limit Jmax25 * Vcmax/Vcmax25
// (the temperature factor of Vcmax) is used.
LeafBiochemistry biochemistry_K2003(double Vcmax25, double Jmax25, double T, double I, double,
                                    double) {
  LeafBiochemistry r;
  r.Vcmax = vcmax_K2003(Vcmax25, T);
  r.Rd = arrhenius_25(kDarkRespirationRatio * Vcmax25, 66405.0, T);
  r.Kc = arrhenius_25(27.5, 80500.0, T);
  r.Ko = arrhenius_25(42000.0, 14500.0, T);
  r.Gamma_star = compensation_point_K2003(T, 0.0);
  r.Jmax = Vcmax25 != 0.0 ? (Jmax25 / Vcmax25) * r.Vcmax : Jmax25 * vcmax_K2003(1.0, T);
  r.J = electron_transport(r.Jmax, I * kSpectralCorrection * 0.5, kTheta);
  return r;
}

// Kattge and Knorr (2007), acclimated to the growth temperature Tg; Rd and
// the kinetic constants of Bernacchi et al. (2001).
LeafBiochemistry biochemistry_KK2007(double Vcmax25, double Jmax25, double T, double I, double P,
                                     double Tg) {
  LeafBiochemistry r;
  const double dS_V = 668.39 - 1.07 * Tg;
  const double dS_J = 659.70 - 0.75 * Tg;
  r.Vcmax = acclimated_response(Vcmax25, 71513.0, dS_V, T);
  r.Jmax = acclimated_response(Jmax25, 49884.0, dS_J, T);
  r.Rd = scaled_exponential(0.01 * Vcmax25, 18.72, 46.39, T);
  r.Kc = to_pascal(arrhenius_25(404.9, 79430.0, T), 1e-6, P);
  r.Ko = to_pascal(arrhenius_25(278.4, 36380.0, T), 1e-3, P);
  r.Gamma_star = compensation_point_KK2007(T, P);
  const double I2 = 0.3 * I;
  r.J = (r.Jmax + I2 - std::sqrt((r.Jmax + I2) * (r.Jmax + I2) - 3.6 * I2 * r.Jmax)) *
        0.5555555555555556;
  return r;
}

double compensation_point_dPF1997(double T, double) {
  const double x = T - kReferenceTemperature;
  return 3.69 + 0.188 * x + 0.0036 * x * x;
}

double compensation_point_B2001(double T, double P) {
  return to_pascal(scaled_exponential(1.0, 19.02, 37.83, T), 1e-6, P);
}

double compensation_point_vC2009(double T, double) { return arrhenius_25(3.86, 23400.0, T); }

// From the CO2/O2 specificity tau: Gamma* = 0.5 O2 / tau.
double compensation_point_C1991(double T, double) {
  return 0.5 * kOxygen / q10_response(2600.0, 0.57, T);
}

double compensation_point_K2003(double T, double) {
  return 0.5 * kOxygen / arrhenius_25(2321.0, -29000.0, T);
}

double compensation_point_KK2007(double T, double P) {
  return to_pascal(arrhenius_25(42.75, 37830.0, T), 1e-6, P);
}

double compensation_point_C4(double, double P) { return to_pascal(kC4CompensationPoint, 1e-6, P); }

BiochemistryFunction select_biochemistry(int variant) {
  switch (variant) {
    case 0:
      return biochemistry_dPF1997;
    case 1:
      return biochemistry_B2001;
    case 2:
      return biochemistry_vC2009;
    case 3:
      return biochemistry_C1991;
    case 4:
      return biochemistry_K2003;
    case 5:
      return biochemistry_KK2007;
    default:
      return nullptr;
  }
}

CompensationPointFunction select_compensation_point(int variant) {
  switch (variant) {
    case 0:
      return compensation_point_dPF1997;
    case 1:
      return compensation_point_B2001;
    case 2:
      return compensation_point_vC2009;
    case 3:
      return compensation_point_C1991;
    case 4:
      return compensation_point_K2003;
    case 5:
      return compensation_point_KK2007;
    case kC4Variant:
      return compensation_point_C4;
    default:
      return nullptr;
  }
}

LeafBiochemistry photosynthesis_parameters(const CanopyModel& model, double T, double I, double P,
                                           double Tg) {
  if (model.config.biochemistry == nullptr) return LeafBiochemistry{};
  return model.config.biochemistry(model.Vcmax25, model.Jmax25, T, I, P, Tg);
}

double compensation_point(const CanopyModel& model, double T, double P) {
  if (model.config.compensation_point == nullptr) return MISSING_VALUE;
  return model.config.compensation_point(T, P);
}

double assimilation_at_ci(double Ci, const LeafBiochemistry& bio, double P, double& Av,
                          double& Aj) {
  const double Cp = Ci * 1e-6 * P * 100.0;
  const double Wc = (Cp - bio.Gamma_star) * bio.Vcmax / (Cp + bio.Kc * (1.0 + kOxygen / bio.Ko));
  Av = Wc - bio.Rd;
  const double Wj = (Cp - bio.Gamma_star) * bio.J * 0.25 / (Cp + 2.0 * bio.Gamma_star);
  Aj = Wj - bio.Rd;
  // Smaller root of 0.98 A^2 - (Wc + Wj) A + Wc Wj = 0.
  const double gross =
      ((Wc + Wj) - std::sqrt((Wc + Wj) * (Wc + Wj) - 4.0 * kCoLimitation * Wc * Wj)) /
      (2.0 * kCoLimitation);
  return gross - bio.Rd;
}

double assimilation_at_ci(CanopyModel& model, double Ci, const LeafBiochemistry& bio, double P) {
  return assimilation_at_ci(Ci, bio, P, model.Av, model.Aj);
}

C4Parameters c4_parameters(const CanopyModel& model, double t, double I, double r_f) {
  constexpr double kQuantumEfficiency = 0.0536;  // alpha (mol mol-1)
  constexpr double kCurvature = 0.83;            // smooth minimum of light and Rubisco limits
  C4Parameters c;
  const double Q = std::pow(2.0, (t - 25.0) * 0.1);
  c.Vm =
      Q * model.Vcmax25 / (1.0 + std::exp(0.3 * (13.0 - t))) / (1.0 + std::exp(0.3 * (t - 55.0)));
  c.k = 0.7 * Q;
  c.Rd = 0.8 * Q / (1.0 + std::exp(1.3 * (t - 55.0))) * r_f;
  const double aI = kQuantumEfficiency * I;
  c.M = ((aI + c.Vm) - std::sqrt((aI + c.Vm) * (aI + c.Vm) - 4.0 * kCurvature * aI * c.Vm)) *
        0.6024096385542169;
  return c;
}

double moist_air_density(double T, double P, double RH, int molar) {
  if (is_missing(T) || is_missing(P)) return MISSING_VALUE;
  double rho = kDryAirDensityFactor * P / (1.0 + kThermalExpansion * T);
  if (!is_missing(RH)) {
    const double qs = air::saturation_humidity(T, P);
    rho *= (1.0 - qs * RH * 0.01 * kVapourDensityCorrection / (P * kHpaToAtm));
  }
  if (molar == 1) rho *= kMolarDensityFactor;
  return rho;
}

void effective_big_leaf_vcmax(CanopyModel& model, const BigLeafObservation& obs) {
  constexpr double kStomatalDiffusivityRatio = 1.647;               // water vapour / CO2
  constexpr double kBoundaryDiffusivityRatio = 0.7299270072992701;  // 1/1.37
  constexpr int kMaxIterations = 5000;
  if (obs.I < obs.I_min || is_missing(obs.Ca) || is_missing(obs.Tl) || is_missing(obs.P) ||
      is_missing(obs.I) || is_missing(obs.A) || is_missing(obs.E) || is_missing(obs.gc) ||
      is_missing(obs.ga)) {
    model.Vcmax_ebl = MISSING_VALUE;
    model.Vcmax25_ebl = MISSING_VALUE;
    model.Ci_ebl = MISSING_VALUE;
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
    const double Ci = ((g - obs.E / 2.0) * obs.Ca - (obs.A - Rd0)) / (g + obs.E / 2.0);
    model.Ci_ebl = Ci;
    const double Cp = Ci * obs.P / 1e4;
    // The observed gross rate taken as the Rubisco-limited rate.
    model.Vcmax_ebl = obs.A / ((Cp / (Cp + Kc * (1.0 + kOxygen / Ko))) * (1.0 - Gamma_star / Cp));
    model.Vcmax25_ebl = inverse_arrhenius_25(model.Vcmax_ebl, 64800.0, T);
    const double Rd1 = arrhenius_25(kDarkRespirationRatio * model.Vcmax25_ebl, 66400.0, T);
    const double Rd2 = (Rd1 + Rd0) / 2.0;
    if (std::fabs(Rd2 - Rd0) / Rd2 < 0.01) break;
    if (model.iteration_counter > kMaxIterations) break;
    ++model.iteration_counter;
    Rd0 = Rd2;
  }
  // A zero Cp or conductance makes the inversion undefined.
  if (!std::isfinite(model.Ci_ebl)) model.Ci_ebl = MISSING_VALUE;
  if (!std::isfinite(model.Vcmax_ebl)) model.Vcmax_ebl = MISSING_VALUE;
  if (!std::isfinite(model.Vcmax25_ebl)) model.Vcmax25_ebl = MISSING_VALUE;
}

}  // namespace fluxcanopy
