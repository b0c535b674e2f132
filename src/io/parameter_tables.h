// The two daily tables of inversion runs written after the canopy runs: the
// daily parameter table (fitted parameters, their spreads over the repeated
// searches and the fit errors, with a closing "Annual" row for the
// whole-period inversion) and the daily leaf parameter table.
#pragma once

#include <string>
#include <vector>

#include "core/run_settings.h"
#include "io/data_sets.h"

namespace fluxcanopy {

// Writes one row per day of `windows` and the "Annual" row from the
// whole-period summary X (parameters) and Y (spreads) and the whole-record
// run's RMSE of GPP (umol m-2 s-1) and LE (W m-2); without `annual_fitted`
// (the whole-period inversion had no record to fit) the Annual parameters and
// spreads are MISSING_VALUE. Single-search runs print their spreads as "--". Prints
// "Output file could not opened." and returns false when the file cannot be
// opened or written.
bool write_parameter_table(const std::string& path, const WindowParameters& windows,
                           const std::vector<double>& X, const std::vector<double>& Y,
                           double rmse_gpp, double rmse_le, bool annual_fitted,
                           const RunSettings& settings);

// Writes one row per element of the daily FPAR column with the daily leaf
// parameters (cells of days a column does not reach print MISSING_VALUE).
bool write_leaf_table(const std::string& path, const DailyDataSet& daily);

}  // namespace fluxcanopy
