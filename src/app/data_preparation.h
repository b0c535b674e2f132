// The data-preparation sequence of a run: every stage that derives the
// physical quantities of the half-hourly and daily tables from the
// measurements, in the order in which each stage reads what the earlier ones
// wrote, and the daily diagnostics of inversion runs.
#pragma once

#include "app/settings.h"
#include "io/data_sets.h"
#include "micromet/quality_filters.h"

namespace fluxcanopy {

// Records whose missing input the user's stand-in settings filled.
struct FilledInputs {
  long G = 0;    // MissingG: G from Rn
  long Pa = 0;   // MissingPa
  long Ca = 0;   // MissingCO2
  long LAI = 0;  // MissingLAI
  // The measured energy balance closure, after the MissingG stand-in and
  // before any precipitation filter or Energy_Balance correction.
  EnergyClosure closure;
};

// The stand-ins of MissingG, MissingPa, MissingCO2 and MissingLAI (the pressure
// of MissingPa 0 from Elevation), precipitation filter, energy-balance closure, absorbed PAR,
// roughness, radiation and sun/shade partition, aerodynamic conductances, Ts (spikes removed),
// humidity, gc (spikes removed), LEeq/LEimp/omega (LEimp spikes removed), soil evaporation, D0, f
// and lambda0. The derived columns must already be sized (FluxDataSet::size_derived_columns).
// Returns the number of records each stand-in filled.
FilledInputs prepare_data(FluxDataSet& flux, DailyDataSet& daily, const RunSettings& settings);

// Daily diagnostics of inversion runs: conductance response to the deficit,
// then WUE and LUE with spikes removed from WUE, then from LUE.
void run_daily_diagnostics(FluxDataSet& flux, DailyDataSet& daily, const RunSettings& settings);

}  // namespace fluxcanopy
