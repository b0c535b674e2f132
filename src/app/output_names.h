// Output file names: each encodes the input data set, the run mode, the
// stomatal model, the photosynthesis and canopy variants and the windows.
// Pure string functions; paths are joined with '/'.
#pragma once

#include <string>

#include "app/settings.h"

namespace fluxcanopy {

struct OutputNames {
  std::string physiological;  // half-hourly physiological table
  std::string physical;       // half-hourly physical table
  std::string daily_parameters;
  std::string daily_leaf_parameters;
  std::string daily_conductance;
  std::string statistics;
  std::string daily_diagnostics;  // the daily parameter table's name + "_diagnostics"
  std::string daily_posterior;    // the daily parameter table's name + "_posterior"
};

// The file name of `met` (after its last '/' or '\') without its last extension.
std::string data_set_stem(const std::string& met);
std::string mode_tag(int forward_mode);
std::string stomatal_tag(int stomatal_model);
std::string photosynthesis_tag(int photosynthesis_functions);
std::string canopy_tag(int canopy_structure);

OutputNames build_output_names(const RunSettings& settings);

}  // namespace fluxcanopy
