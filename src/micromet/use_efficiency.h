// Water use efficiency (WUE, umol CO2 per mmol H2O) and light use efficiency
// (LUE, umol per umol) of the canopy per half-hour, per day and for the whole
// period, from the measured GPP, LE and incident PPFD.
#pragma once

#include "core/run_settings.h"
#include "io/data_sets.h"

namespace fluxcanopy {

// Writes the half-hourly WUE and LUE, appends one daily value per day start
// to the daily WUE and LUE, then the whole-period ratios.
void efficiency_step(FluxDataSet& flux, DailyDataSet& daily, const RunSettings& settings);

}  // namespace fluxcanopy
