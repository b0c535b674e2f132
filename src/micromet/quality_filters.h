// The first data-quality stages of a run: the soil heat flux, pressure, CO2
// and leaf area the user chose for records without one, the precipitation filter on LE, the
// energy-balance closure and the absorbed PAR. Each works in place on
// named FluxDataSet columns.
#pragma once

#include "core/run_settings.h"
#include "io/data_sets.h"

namespace fluxcanopy {

// Where G is missing and Rn present, sets G = share * Rn (W m-2): the
// user's stand-in for sites without a soil heat flux plate (0 under a closed
// forest canopy). A negative share leaves G as measured. Returns the number
// of records filled.
long fill_soil_heat_flux(FluxDataSet& flux, double share);

// Where `column` is missing, sets it to `value` (a user's stand-in for a
// column the site does not measure: Pa, Ca, LAI). A negative value leaves
// the column as measured. Returns the number of records filled.
long fill_missing(Column& column, double value);

// Air pressure (hPa) of the standard atmosphere at `elevation` (m):
// 1013.25 (1 - 2.25577e-5 z)^5.25588 (ICAO 1993).
double standard_atmosphere_pressure(double elevation);

// Discards LE (W m-2) in every record with precipitation (a missing
// precipitation counts as rain) and in the `PrecipitationFilter` records
// after the last one; a negative setting disables the filter.
void filter_precipitation(FluxDataSet& flux, const RunSettings& settings);

// The energy balance closure of the records `close_energy_balance` would
// correct (all of Rn, G, H and LE present, |Rn| >= 50 W m-2): the sum of
// H + LE over the sum of Rn - G (--), -1 without such records.
struct EnergyClosure {
  double ratio = -1.0;
  long records = 0;
};
EnergyClosure energy_balance_closure(const FluxDataSet& flux);

// Forces Rn - G = H + LE (W m-2) in records with all four terms present and
// |Rn| >= 50 W m-2: method 1 corrects H, 2 LE, 3 Rn, 4 scales H and LE
// keeping the Bowen ratio; other values leave the data unchanged.
void close_energy_balance(FluxDataSet& flux, const RunSettings& settings);

// APAR (umol m-2 s-1) from PPFD, PPFD_out and fAPAR per `UseAPAR`, limited to
// 0..PPFD. With UseAPAR 3 the canopy radiation stage replaces it later.
void compute_apar(FluxDataSet& flux, const RunSettings& settings);

}  // namespace fluxcanopy
