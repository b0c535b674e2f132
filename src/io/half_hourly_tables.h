// Writers of the two half-hourly output tables: physical variables (data
// preparation) and physiological variables (canopy model runs).
#pragma once

#include <string>

#include "io/data_sets.h"

namespace fluxcanopy {

// Each writer prints "Output file could not opened." and returns false when
// its file cannot be written.
bool write_physical_table(const std::string& path, const FluxDataSet& flux);

// `canopy_structure` 1 and 3 add the sunlit and shaded photosynthesis columns.
bool write_physiological_table(const std::string& path, const FluxDataSet& flux,
                               int canopy_structure);

}  // namespace fluxcanopy
