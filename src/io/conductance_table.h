// The daily conductance table of inversion runs: per day the water and light
// use efficiencies, the roughness geometry, the stand density and the
// boundary-line response of canopy conductance to the humidity deficit, then
// one "Annual" row with the whole-period values.
#pragma once

#include <string>

#include "io/data_sets.h"

namespace fluxcanopy {

// Writes the table to `path`. Prints "Output file could not opened." and
// returns false when the file cannot be opened or written.
bool write_conductance_table(const std::string& path, const DailyDataSet& daily);

}  // namespace fluxcanopy
