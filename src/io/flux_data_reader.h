// Reader of the half-hourly flux data file: two header lines (the comma count
// of the second fixes the index of the last field, which holds the integer
// flag), then one comma-separated record per line, fields mapped to columns
// by position.
#pragma once

#include <string>

#include "io/data_sets.h"

namespace fluxcanopy {

// Appends the records of the file at `path` to the input columns of `flux`
// and derives `Ec` (mg m-2 s-1) from `LE`. Prints "Input file could not
// opened." and returns false when the file cannot be opened. Lines with too
// few fields are completed with MISSING_VALUE (flag 0) and reported once on
// standard error.
bool read_flux_data(const std::string& path, FluxDataSet& flux);

}  // namespace fluxcanopy
