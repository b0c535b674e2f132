// Aerodynamic geometry of the canopy: zero-plane displacement height d and
// roughness length z0 from leaf area and canopy height, the canopy height
// itself by inverting the neutral logarithmic wind profile in near-neutral
// half-hours (ten passes, smoothed over a moving window of days), a stand
// density from daily d, height and LAI, and the excess-resistance factor
// B(LAI) that turns the momentum conductance into the heat conductance.
#pragma once

#include "core/run_settings.h"
#include "io/data_sets.h"

namespace fluxcanopy {

// Excess-resistance factor B of heat transfer (--), a sixth-order polynomial
// in LAI, at least 1; 1 for a missing LAI.
double excess_resistance_factor(double LAI);

// Stand density (trees ha-1) from the daily displacement height d (m), canopy
// height h (m) and LAI (m2 m-2) by fixed-point iteration from 1000 trees
// ha-1; MISSING_VALUE for missing inputs, d/h >= 0.9 or LAI 0.
double estimate_stand_density(double d, double h, double LAI);

// Writes d, z0 and canopy_height (m) of every record and appends the daily
// d, z0, canopy_height and stand_density, each followed by its whole-period
// mean.
void roughness_step(FluxDataSet& flux, DailyDataSet& daily, const RunSettings& settings);

}  // namespace fluxcanopy
