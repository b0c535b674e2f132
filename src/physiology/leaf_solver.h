// Coupled leaf gas exchange for one half-hour: the assimilation, Ci,
// stomatal conductance and transpiration that satisfy the photosynthesis
// model, the stomatal model and the diffusion of CO2 through the boundary
// layer and the stomata at the same time. Leaf temperature is an input.
#pragma once

#include "physiology/leaf_kernels.h"
#include "physiology/leaf_photosynthesis.h"

namespace fluxcanopy {

// Environment of one leaf (or big leaf) for one record.
struct LeafEnvironment {
  double Ca = 0.0;         // ambient CO2 (ppm)
  double I = 0.0;          // PPFD on the leaf (umol m-2 s-1)
  double Ta = 0.0;         // air temperature (degree C)
  double TL = 0.0;         // leaf temperature (degree C)
  double q = 0.0;          // specific humidity of the air (g kg-1)
  double qsat_Ts = 0.0;    // saturation specific humidity at the surface (g kg-1)
  double P = 0.0;          // air pressure (hPa)
  double g_surface = 0.0;  // canopy surface conductance (m s-1)
  double ga = 0.0;         // aerodynamic conductance (m s-1)
  double Tg = 0.0;         // growth temperature (degree C)
  double r_f = 1.0;        // respiration factor of the C4 model (--)
};

// Forward solution: C3 by a fixed-point iteration on Ci with the analytical
// cubic as fall-back after ten passes, C4 by the analytical cubic. Fills A
// (C3: the gross rate at the final Ci; C4: net), Rd, gs, gsc, Ci, Vcmax,
// Jmax, transpiration (mg m-2 s-1), A_gs, A_ga_gs, A_ga_gs_ts, Av, Aj.
// Ci < 0 or Ci/Ca > 1.5 marks transpiration, gsc, gs and Ci missing.
void solve_leaf(CanopyModel& model, const LeafEnvironment& env);

// Inverse solution with the observed assimilation A_obs (umol m-2 s-1):
// fills gsc, gs, Ci, Vcmax, Jmax and transpiration; a rejected record gets
// A = MISSING_VALUE and transpiration -9999.99.
void solve_leaf_given_assimilation(CanopyModel& model, const LeafEnvironment& env, double A_obs);

// Analytical solution (umol m-2 s-1, net) of the coupled Farquhar, Ball-
// Berry-type and CO2 diffusion equations for one limitation: Rubisco (V =
// Vcmax, e = 1, d = Kc (1 + O/Ko)) or electron transport (V = J, e = 4,
// d = 8 Gamma*); d and Gamma* in Pa, gb the CO2 conductance (mol m-2 s-1).
// MISSING_VALUE when the cubic has no usable root.
double cubic_c3(const CanopyParameters& parameters, double V, double e, double d, double Ca,
                double Gamma_star, double f_h, double Rd, double gb, double P);

// The root of the C3 cubic from its coefficients (umol m-2 s-1, net):
// Q3 = base^(3/2) and the trigonometric form; MISSING_VALUE when the cubic
// has no usable root.
double c3_cubic_root(const kernels::CubicCoefficients<double>& c);

// The root of the C4 cubic from its a, Q and R (umol m-2 s-1): kNoC4Root
// when |R / sqrt(Q^3)| > 1, MISSING_VALUE when the root is not a number.
double c4_cubic_root(const kernels::C4Cubic<double>& c);

// C4 assimilation (umol m-2 s-1) of Collatz et al. (1992) coupled with the
// stomatal equation, at leaf temperature t (degree C); -999.999 when the
// cubic has no usable root (|R / sqrt(Q^3)| > 1), MISSING_VALUE when the
// root is not a number (m f_h = 0, or Q < 0).
double cubic_c4(const CanopyParameters& parameters, double Ca, double I, double t, double f_h,
                double P, double r_f);

// Rejection tests of the two forms: forward, Ci < 0 or Ci/Ca > 1.5; inverse,
// Ci < 0, or A_obs > 0 and Ci/Ca > 1, or a limiting rate Av, Aj below -10
// (umol m-2 s-1).
bool forward_ci_rejected(double Ci, double Ca);
bool inverse_rejected(double Ci, double Ca, double A_obs, double Av, double Aj);

}  // namespace fluxcanopy
