#include "app/data_preparation.h"

#include "micromet/aerodynamic_conductance.h"
#include "micromet/canopy_radiation.h"
#include "micromet/conductance_regression.h"
#include "micromet/outlier_removal.h"
#include "micromet/quality_filters.h"
#include "micromet/roughness.h"
#include "micromet/soil_evaporation.h"
#include "micromet/surface_conductance.h"
#include "micromet/use_efficiency.h"

namespace fluxcanopy {

FilledInputs prepare_data(FluxDataSet& flux, DailyDataSet& daily, const RunSettings& settings) {
  const int per_day = settings.RunPerDay;
  const int window = settings.WindowSize_optimization;
  FilledInputs filled;
  filled.G = fill_soil_heat_flux(flux, settings.MissingG);
  const double pressure = settings.MissingPa == 0.0
                              ? standard_atmosphere_pressure(settings.Elevation)
                              : settings.MissingPa;  // hPa
  filled.Pa = fill_missing(flux.Pa, pressure);
  filled.Ca = fill_missing(flux.Ca, settings.MissingCO2);
  filled.LAI = fill_missing(flux.LAI, settings.MissingLAI);
  filled.closure = energy_balance_closure(flux);
  filter_precipitation(flux, settings);
  close_energy_balance(flux, settings);
  compute_apar(flux, settings);
  roughness_step(flux, daily, settings);
  radiation_step(flux, daily, settings);
  compute_aerodynamic_conductance(flux, settings);
  surface_temperature_step(flux, settings);
  remove_outliers(flux.Ts, per_day, window);
  humidity_step(flux);
  canopy_conductance_step(flux, settings);
  remove_outliers(flux.gc, per_day, window);
  decoupling_step(flux, settings);
  remove_outliers(flux.LEimp, per_day, window);
  soil_evaporation_step(flux, settings);
  surface_deficit_step(flux, settings);
  temperature_sensitivity_step(flux, settings);
  return filled;
}

void run_daily_diagnostics(FluxDataSet& flux, DailyDataSet& daily, const RunSettings& settings) {
  conductance_regression_step(flux, daily, settings);
  efficiency_step(flux, daily, settings);
  remove_outliers(flux.WUE, settings.RunPerDay, settings.WindowSize_optimization);
  remove_outliers(flux.LUE, settings.RunPerDay, settings.WindowSize_optimization);
}

}  // namespace fluxcanopy
