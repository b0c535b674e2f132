// Stomatal conductance in the Ball-Berry (1987) form (StomatalModel 0) or the
// Leuning (1995) form (StomatalModel 1), with the humidity at the leaf
// surface taken as the conductance-weighted mean of the saturated leaf
// interior and the air, and the CO2 boundary-layer conductance.
#pragma once

#include "physiology/leaf_photosynthesis.h"

namespace fluxcanopy {

// Humidity at the leaf surface: the two mixing ratios (kg kg-1 as used) and
// the humidity factor f_h (0..1) of the stomatal equation.
struct SurfaceHumidity {
  double w_i = 0.0;  // mixing ratio of the saturated leaf interior
  double w_a = 0.0;  // mixing ratio of the air
  double f_h = 0.0;  // relative humidity (Ball-Berry) or deficit factor (Leuning) (--)
};

// q, qsat_Ts in g kg-1, P in hPa, g_surface and ga in m s-1; D0 in hPa is
// read by the Leuning form only (D0 <= 0 or missing gives f_h = 0; a
// negative deficit counts as 0).
SurfaceHumidity humidity_factor(const CanopyModel& model, double q, double qsat_Ts, double P,
                                double g_surface, double ga);

// gbc = ga * rho_m / 1.37 (mol m-2 s-1) from ga (m s-1) and rho_m (mol m-3).
double co2_boundary_conductance(double ga, double rho_m);

// Cs = Ca - A / gbc (ppm; A in umol m-2 s-1, gbc in mol m-2 s-1).
double surface_co2(double Ca, double A, double gbc);

// gs for water vapour (mol m-2 s-1), never below the model's b; Gamma* in
// Pa (read by the Leuning form only), P in hPa.
double stomatal_conductance(const CanopyModel& model, double A, double Cs, double f_h,
                            double Gamma_star, double P);

// Ci = Ca - (gsc + gbc) A / (gsc gbc) (ppm); Ca when either conductance is 0.
double intercellular_co2(double Ca, double A, double gsc, double gbc);

}  // namespace fluxcanopy
