// What a run knows about its flux data file before any stage runs: a
// summary of every input column (the input report), and the checks that turn
// a wrong file into a clear error instead of tables of missing or wrong
// values: a file in another layout, a short unit line, the archives' missing
// code -9999, a column the run needs that holds no value, a column in the
// wrong unit or shifted by a field, and time stamps that do not advance by
// one record step.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "core/run_settings.h"
#include "io/data_sets.h"
#include "io/flux_data_reader.h"

namespace fluxcanopy {

// Present values of one input column and their range; min, max and median
// are MISSING_VALUE when the column holds no value.
struct ColumnSummary {
  const char* name;  // column name (doy, U, ..., LAI)
  const char* unit;  // its unit
  long present;      // records with a value
  long missing;      // records with MISSING_VALUE
  double min;        // in `unit`
  double max;        // in `unit`
  double median;     // in `unit`
};

struct FluxInputReport {
  long records = 0;
  long days = 0;                       // records / RunPerDay, a started day counted
  std::string first_stamp;             // text of the first field of the first record
  std::string last_stamp;              // ... of the last record
  std::vector<ColumnSummary> columns;  // doy, U, ..., LAI in file order
};

FluxInputReport summarize_flux_input(const FluxDataSet& flux, int run_per_day);

// Prints every problem of the flux data file at `path` on standard error
// (one error or warning line each, naming the column or the file line) and
// returns false when at least one is an error, which ends the run.
bool check_flux_input(const std::string& path, const FluxDataSet& flux, const FluxReadInfo& info,
                      const FluxInputReport& report, const RunSettings& settings);

// The report's table: one line per column (name, unit, present, missing,
// min, max, median), headed by the file, the record and day counts and the
// stamps.
void print_input_report(std::FILE* out, const FluxInputReport& report, const std::string& path);

// "read 17520 records, 365 days, 1.0208333 to 366.0000000, from <path>".
std::string input_summary_line(const FluxInputReport& report, const std::string& path);

}  // namespace fluxcanopy
