// Leaf photosynthesis: the Farquhar-von Caemmerer-Berry model of C3 leaves
// with six selectable temperature-response parameter sets, the Collatz et
// al. (1992) model of C4 leaves, and the CanopyModel that carries one
// parameter set (CanopyParameters) and the results of its last evaluation
// (CanopyResults).
//
// Units: leaf temperature inside the response functions in K; rates in
// umol m-2 s-1; pressure P in hPa; Kc, Ko and Gamma* in Pa; Ci and Ca at the
// interface in ppm (c ppm is c * 1e-6 * P * 100 Pa); O2 fixed at 20500 Pa.
#pragma once

#include <vector>

#include "physiology/c3_variants.h"
#include "physiology/leaf_constants.h"
#include "physiology/leaf_kernels.h"
#include "physiology/model_configuration.h"

namespace fluxcanopy {

// Biochemical parameters of a leaf at one temperature and light.
struct LeafBiochemistry {
  double Vcmax = 0.0;       // maximum carboxylation rate (umol m-2 s-1)
  double Rd = 0.0;          // day respiration (umol m-2 s-1)
  double Kc = 0.0;          // Michaelis constant of CO2 (Pa)
  double Ko = 0.0;          // Michaelis constant of O2 (Pa)
  double Gamma_star = 0.0;  // CO2 compensation point without Rd (Pa)
  double Jmax = 0.0;        // maximum electron transport rate (umol m-2 s-1)
  double J = 0.0;           // potential electron transport rate at the light given (umol m-2 s-1)
};

// The C4 quantities of Collatz et al. (1992) at one leaf temperature.
struct C4Parameters {
  double Vm = 0.0;  // Rubisco capacity (umol m-2 s-1)
  double k = 0.0;   // initial slope of the CO2 response (mol m-2 s-1)
  double M = 0.0;   // smooth minimum of the light and Rubisco limits (umol m-2 s-1)
  double Rd = 0.0;  // respiration times the respiration factor (umol m-2 s-1)
};

// One parameter set of the physiology model. Made fresh for every
// evaluation (or copied from a prototype); owns nothing on the heap. The
// functions that only read a parameter set take this structure.
struct CanopyParameters {
  CanopyParameters(double missing_marker, const ModelConfiguration& config);
  // The parameters keep a reference to their configuration: a temporary would dangle.
  CanopyParameters(double missing_marker, ModelConfiguration&& config) = delete;

  // Assigns a parameter vector (Vcmax25, Jmax25/Vcmax25, Omega, m, b[, D0]):
  // Jmax25 = p0 * p1; D0 = p5 only with six entries and a stomatal model that
  // reads D0, else MISSING_VALUE; Omega = p2. Needs at least five entries.
  void assign_parameters(const std::vector<double>& parameters);

  const ModelConfiguration& config;
  double missing;  // marker written into results that cannot be computed

  double Vcmax25 = 98.0;  // maximum carboxylation rate at 25 degree C (umol m-2 s-1)
  double Jmax25 = 205.8;  // maximum electron transport rate at 25 degree C (umol m-2 s-1)
  double m = 9.29;        // stomatal slope (--)
  double b = 0.008;       // stomatal intercept and floor (mol m-2 s-1)
  double D0 = 0.0;        // deficit parameter of the stomatal model (hPa)
  double Omega;           // clumping index of the evaluation (--)

  // When false, the leaf solver skips the diagnostic rates A_gs, A_ga_gs and
  // A_ga_gs_ts (the objective models only read A and transpiration).
  bool diagnostics = true;
};

// The results of one evaluation of the leaf solver and the canopy models,
// and of the effective big-leaf inversion.
struct CanopyResults {
  double A = 0.0;              // assimilation (umol m-2 s-1)
  double Rd = 0.0;             // respiration at leaf temperature (umol m-2 s-1)
  double gs = 0.0;             // stomatal conductance for water vapour (mol m-2 s-1)
  double gsc = 0.0;            // stomatal conductance for CO2 (mol m-2 s-1)
  double Ci = 0.0;             // intercellular CO2 (ppm)
  double Vcmax = 0.0;          // Vcmax at leaf temperature (umol m-2 s-1)
  double Jmax = 0.0;           // Jmax at leaf temperature (umol m-2 s-1)
  double transpiration = 0.0;  // water vapour flux (mg m-2 s-1)
  double A_gs = 0.0;           // gross rate at Ci = Cs (umol m-2 s-1)
  double A_ga_gs = 0.0;        // gross rate at Ci = Ca (umol m-2 s-1)
  double A_ga_gs_ts = 0.0;     // gross rate at Ci = Ca and air temperature (umol m-2 s-1)
  double Av = 0.0;             // Rubisco-limited rate (umol m-2 s-1)
  double Aj = 0.0;             // electron-transport-limited rate (umol m-2 s-1)
  double A_sun = 0.0;          // sunlit assimilation (umol m-2 s-1)
  double A_shade = 0.0;        // shaded assimilation (umol m-2 s-1)

  // Results of effective_big_leaf_vcmax.
  double Ci_ebl = 0.0;        // effective big-leaf Ci (ppm)
  double Vcmax_ebl = 0.0;     // effective big-leaf Vcmax at the temperature given (umol m-2 s-1)
  double Vcmax25_ebl = 0.0;   // effective big-leaf Vcmax at 25 degree C (umol m-2 s-1)
  int iteration_counter = 0;  // repetitions of effective_big_leaf_vcmax
};

// A parameter set and the results of its last evaluation: what the leaf
// solver and the canopy models read and write. The canopy models scale the
// parameters of a leaf class in place and restore them.
struct CanopyModel {
  CanopyModel(double missing_marker, const ModelConfiguration& config)
      : parameters(missing_marker, config) {}
  CanopyModel(double missing_marker, ModelConfiguration&& config) = delete;

  CanopyParameters parameters;
  CanopyResults results;
};

// Temperature responses (T in K).
// k25 * exp(Ea (T - 298.15) / (R T 298.15)); Ea in J mol-1.
double arrhenius_25(double k25, double Ea, double T);
// k * exp(c - dHa * 1000 / (R T)); dHa in kJ mol-1 (Bernacchi et al. 2001).
double scaled_exponential(double k, double c, double dHa, double T);
// k25 * Q10^((T - 273.15 - 25) * 0.1).
double q10_response(double k25, double Q10, double T);
// k / exp(Ea (T - 298.15) / (R T 298.15)): the rate at 25 degree C of a rate at T.
double inverse_arrhenius_25(double k, double Ea, double T);

// Potential electron transport, non-rectangular hyperbola of curvature theta
// in Jmax (umol m-2 s-1) and the absorbed, partitioned light I2.
double electron_transport(double Jmax, double I2, double theta);

// The biochemistry of a C3 variant (c3_variants.h) for Vcmax25, Jmax25
// (umol m-2 s-1), T (K), I (umol m-2 s-1), P (hPa), Tg (degree C): its
// terms and its rates at the variant's light.
template <class Variant>
LeafBiochemistry biochemistry_of(double Vcmax25, double Jmax25, double T, double I, double P,
                                 double Tg) {
  const C3Terms t = Variant::terms(T, P, Tg);
  const C3Rates<double> r = Variant::rates(t, Vcmax25, Jmax25, Variant::light(t, I));
  return {r.Vcmax, r.Rd, t.Kc, t.Ko, t.Gamma_star, r.Jmax, r.J};
}

// The six C3 parameter sets by name, and their Gamma* (Pa) at T (K) and P
// (hPa); C4: 5 ppm in Pa.
inline constexpr auto& biochemistry_dPF1997 = biochemistry_of<c3::DePuryFarquhar1997>;
inline constexpr auto& biochemistry_B2001 = biochemistry_of<c3::Bernacchi2001>;
inline constexpr auto& biochemistry_vC2009 = biochemistry_of<c3::VonCaemmerer2009>;
inline constexpr auto& biochemistry_C1991 = biochemistry_of<c3::Collatz1991>;
inline constexpr auto& biochemistry_K2003 = biochemistry_of<c3::Kosugi2003>;
inline constexpr auto& biochemistry_KK2007 = biochemistry_of<c3::KattgeKnorr2007>;
inline constexpr auto& compensation_point_dPF1997 = c3::DePuryFarquhar1997::compensation_point;
inline constexpr auto& compensation_point_B2001 = c3::Bernacchi2001::compensation_point;
inline constexpr auto& compensation_point_vC2009 = c3::VonCaemmerer2009::compensation_point;
inline constexpr auto& compensation_point_C1991 = c3::Collatz1991::compensation_point;
inline constexpr auto& compensation_point_K2003 = c3::Kosugi2003::compensation_point;
inline constexpr auto& compensation_point_KK2007 = c3::KattgeKnorr2007::compensation_point;
double compensation_point_C4(double T, double P);

// The variant's functions, from C3VariantTable (null biochemistry for C4).
BiochemistryFunction select_biochemistry(PhotosynthesisVariant variant);
CompensationPointFunction select_compensation_point(PhotosynthesisVariant variant);

// Biochemistry of the model's Vcmax25 and Jmax25 for the configured C3
// variant at T (K), I (umol m-2 s-1), P (hPa), Tg (degree C); C4 (or an
// undefined variant) leaves the record at its defaults.
LeafBiochemistry photosynthesis_parameters(const CanopyParameters& parameters, double T, double I,
                                           double P, double Tg);

// Gamma* (Pa) of the configured variant at T (K) and P (hPa).
double compensation_point(const CanopyParameters& parameters, double T, double P);

// The kernels' form of a leaf biochemistry at pressure P (hPa).
kernels::C3Biochemistry<double> c3_biochemistry(const LeafBiochemistry& bio, double P);

// Net assimilation (umol m-2 s-1) at Ci (ppm); the Rubisco- and electron-
// transport-limited rates, net of Rd, are returned through Av and Aj.
double assimilation_at_ci(double Ci, const LeafBiochemistry& bio, double P, double& Av, double& Aj);
// As above, storing the two limiting rates in the results' Av and Aj.
double assimilation_at_ci(CanopyResults& results, double Ci, const LeafBiochemistry& bio, double P);

// C4 quantities at leaf temperature t (degree C), PPFD I (umol m-2 s-1) and
// respiration factor r_f (1 normally, 0 switches respiration off).
C4Parameters c4_parameters(const CanopyParameters& parameters, double t, double I, double r_f);

// Observations of one record for the effective big-leaf inversion.
struct BigLeafObservation {
  double Ca;     // ambient CO2 (ppm)
  double Tl;     // surface or air temperature (degree C)
  double P;      // air pressure (hPa)
  double I;      // absorbed PPFD (umol m-2 s-1)
  double A;      // observed GPP (umol m-2 s-1)
  double E;      // canopy transpiration (mol m-2 s-1)
  double gc;     // canopy conductance (m s-1)
  double ga;     // aerodynamic conductance (m s-1)
  double I_min;  // PPFD threshold (umol m-2 s-1)
  double Rd0;    // first estimate of respiration (umol m-2 s-1)
};

// Vcmax of one big leaf that, Rubisco-limited with the dPF1997 constants,
// gives the observed GPP; fills Ci_ebl, Vcmax_ebl and Vcmax25_ebl (all
// MISSING_VALUE for a record below the threshold, with a missing input, or
// whose result is not finite).
void effective_big_leaf_vcmax(CanopyResults& results, const BigLeafObservation& obs);

// Density of moist air: kg m-3, or mol m-3 when molar is 1; T in degree C,
// P in hPa, RH in % (MISSING_VALUE: dry air). MISSING_VALUE when T or P is.
double moist_air_density(double T, double P, double RH, int molar);

}  // namespace fluxcanopy
