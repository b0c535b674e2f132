// Reader of the half-hourly flux data file: two header lines (the comma count
// of the second fixes the index of the last field, which holds the integer
// flag), then one comma-separated record per line, fields mapped to columns
// by position.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "io/data_sets.h"

namespace fluxcanopy {

// One input column of a record line: fields 0 (`doy`, whose text also goes
// to `Date`) to 17 (`LAI`), in file order.
struct FluxInputColumn {
  const char* name;             // column name
  const char* unit;             // unit the rest of the system assumes
  Column FluxDataSet::*column;  // where the reader stores the field
};
constexpr int kFluxInputColumns = 18;
const std::array<FluxInputColumn, kFluxInputColumns>& flux_input_columns();

// Slot of the integer flag in FluxReadInfo's per-column counts (after the
// 18 input columns).
constexpr int kFlagSlot = kFluxInputColumns;

// What the reader saw of the file beyond the values, for the input checks.
struct FluxReadInfo {
  int header_lines = 0;              // header lines present (0, 1 or 2)
  std::string first_header;          // text of line 1 (byte-order mark removed)
  int last_index = 0;                // commas in line 2: index of the flag field
  bool begins_with_comment = false;  // line 1 starts with '#'
  std::vector<long> record_lines;    // file line number of every record
  // Fields holding the archives' missing code -9999, per input column (slot
  // kFlagSlot: the flag), and the file line of the first of them (0: none).
  std::array<long, kFluxInputColumns + 1> missing_code_count{};
  std::array<long, kFluxInputColumns + 1> missing_code_first_line{};
  long short_lines = 0;       // record lines with fewer than last_index + 1 fields
  long first_short_line = 0;  // file line of the first of them (0: none)
};

// Appends the records of the file at `path` to the input columns of `flux`
// and derives `Ec` (mg m-2 s-1) from `LE`. A cell holding "#N/A" or the
// number -9999 (-9999.0, ...) is missing; -9999 in the flag field gives 0.
// Prints "Input file could not opened." (standard output) and an error line
// with the system's reason, and returns false, when the file cannot be
// opened. Lines with too few fields are completed with MISSING_VALUE (flag 0)
// and reported once on standard error.
bool read_flux_data(const std::string& path, FluxDataSet& flux);
bool read_flux_data(const std::string& path, FluxDataSet& flux, FluxReadInfo& info);

}  // namespace fluxcanopy
