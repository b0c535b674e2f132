#include "physiology/c3_variants.h"

#include <cmath>

namespace fluxcanopy::c3 {

using namespace photosynthesis;

namespace {

// ppm (or mmol mol-1 with scale 1e-3) to Pa at P hPa.
double to_pascal(double value, double scale, double P) { return value * scale * P * 100.0; }

// 1 + exp((dS T - Hd) / (R T)): the deactivation denominator of a peaked
// response at T (K), entropy dS (J mol-1 K-1), deactivation Hd (J mol-1).
double deactivation(double dS, double Hd, double T) {
  return 1.0 + std::exp((dS * T - Hd) / (kGasConstant * T));
}

// The same at 25 degree C, written as the peaked responses normalise it.
double deactivation_25(double dS, double Hd) {
  return 1.0 + std::exp((dS * kReferenceTemperature - Hd) / (kGasConstant * kReferenceTemperature));
}

}  // namespace

double arrhenius_factor(double Ea, double T) {
  return std::exp(Ea * (T - kReferenceTemperature) / (kGasConstant * T * kReferenceTemperature));
}

double scaled_exponential_factor(double c, double dHa, double T) {
  return std::exp(c - dHa * 1000.0 / (kGasConstant * T));
}

double q10_factor(double Q10, double T) { return std::pow(Q10, (T - kZeroCelsius - 25.0) * 0.1); }

namespace {

// The Arrhenius form of de Pury and Farquhar (1997): Vcmax with activation
// Ea_V, Rd with 66400 J mol-1, Kc and Ko from their values at 25 degree C
// (Pa) and activations (J mol-1), and the peaked response of Jmax
// (activation 37000 J mol-1, entropy 710 J mol-1 K-1, deactivation 220000
// J mol-1).
C3Terms arrhenius_terms(double T, double Ea_V, double Kc25, double Ea_Kc, double Ko25,
                        double Ea_Ko) {
  C3Terms t;
  t.v1 = arrhenius_factor(Ea_V, T);
  t.r1 = arrhenius_factor(66400.0, T);
  t.j1 = arrhenius_factor(37000.0, T);
  t.j2 = deactivation_25(710.0, 220000.0);
  t.j3 = deactivation(710.0, 220000.0, T);
  t.Kc = Kc25 * arrhenius_factor(Ea_Kc, T);
  t.Ko = Ko25 * arrhenius_factor(Ea_Ko, T);
  return t;
}

}  // namespace

C3Terms DePuryFarquhar1997::terms(double T, double P, double) {
  C3Terms t = arrhenius_terms(T, 64800.0, 40.4, 59400.0, 24800.0, 36000.0);
  t.Gamma_star = compensation_point(T, P);
  return t;
}

double DePuryFarquhar1997::compensation_point(double T, double) {
  const double x = T - kReferenceTemperature;
  return 3.69 + 0.188 * x + 0.0036 * x * x;
}

C3Terms Bernacchi2001::terms(double T, double P, double) {
  C3Terms t;
  t.v1 = scaled_exponential_factor(26.35, 65.33, T);
  t.r1 = scaled_exponential_factor(18.72, 46.39, T);
  t.j1 = scaled_exponential_factor(17.57, 43.54, T);
  t.Kc = to_pascal(scaled_exponential_factor(38.05, 79.43, T), 1e-6, P);
  t.Ko = to_pascal(scaled_exponential_factor(20.30, 36.38, T), 1e-3, P);
  t.Gamma_star = compensation_point(T, P);
  const double c = T - kZeroCelsius;
  const double theta = 0.76 + 0.018 * c - 0.00037 * c * c;
  t.phi = 0.352 + 0.022 * c - 0.00034 * c * c;
  t.four_theta = 4.0 * theta;
  t.two_theta = 2.0 * theta;
  return t;
}

double Bernacchi2001::compensation_point(double T, double P) {
  return to_pascal(scaled_exponential_factor(19.02, 37.83, T), 1e-6, P);
}

C3Terms VonCaemmerer2009::terms(double T, double P, double) {
  C3Terms t = arrhenius_terms(T, 58520.0, 26.0, 59360.0, 17900.0, 35940.0);
  t.Gamma_star = compensation_point(T, P);
  return t;
}

double VonCaemmerer2009::compensation_point(double T, double) {
  return 3.86 * arrhenius_factor(23400.0, T);
}

C3Terms Collatz1991::terms(double T, double P, double) {
  C3Terms t;
  t.v1 = q10_factor(2.4, T);
  t.v3 = deactivation(703.0, 220000.0, T);
  t.r1 = q10_factor(2.0, T);
  t.r2 = 1.0 + std::exp(1.3 * (T - kZeroCelsius - 55.0));
  t.j1 = t.v1;
  t.Kc = 30.0 * q10_factor(2.1, T);
  t.Ko = 30000.0 * q10_factor(1.2, T);
  t.Gamma_star = compensation_point(T, P);
  return t;
}

// From the CO2/O2 specificity tau: Gamma* = 0.5 O2 / tau.
double Collatz1991::compensation_point(double T, double) {
  return 0.5 * kOxygen / (2600.0 * q10_factor(0.57, T));
}

// Vcmax's two denominators are R T and R 298.15.
C3Terms Kosugi2003::terms(double T, double P, double) {
  C3Terms t;
  t.v1 = std::exp((1.0 - kReferenceTemperature / T) * 67600.0 / (kGasConstant * T));
  t.v3 = 1.0 + std::exp((650.0 * T - 204600.0) / (kGasConstant * kReferenceTemperature));
  t.r1 = arrhenius_factor(66405.0, T);
  t.j1 = 1.0 * t.v1 / t.v3;
  t.Kc = 27.5 * arrhenius_factor(80500.0, T);
  t.Ko = 42000.0 * arrhenius_factor(14500.0, T);
  t.Gamma_star = compensation_point(T, P);
  return t;
}

double Kosugi2003::compensation_point(double T, double) {
  return 0.5 * kOxygen / (2321.0 * arrhenius_factor(-29000.0, T));
}

// Acclimated peaked responses: entropy from the growth temperature,
// deactivation 200000 J mol-1.
C3Terms KattgeKnorr2007::terms(double T, double P, double Tg) {
  C3Terms t;
  const double dS_V = 668.39 - 1.07 * Tg;
  const double dS_J = 659.70 - 0.75 * Tg;
  t.v1 = arrhenius_factor(71513.0, T);
  t.v2 = deactivation_25(dS_V, 200000.0);
  t.v3 = deactivation(dS_V, 200000.0, T);
  t.j1 = arrhenius_factor(49884.0, T);
  t.j2 = deactivation_25(dS_J, 200000.0);
  t.j3 = deactivation(dS_J, 200000.0, T);
  t.r1 = scaled_exponential_factor(18.72, 46.39, T);
  t.Kc = to_pascal(404.9 * arrhenius_factor(79430.0, T), 1e-6, P);
  t.Ko = to_pascal(278.4 * arrhenius_factor(36380.0, T), 1e-3, P);
  t.Gamma_star = compensation_point(T, P);
  return t;
}

double KattgeKnorr2007::compensation_point(double T, double P) {
  return to_pascal(42.75 * arrhenius_factor(37830.0, T), 1e-6, P);
}

}  // namespace fluxcanopy::c3
