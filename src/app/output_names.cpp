#include "app/output_names.h"

#include <cstdio>

#include "physiology/c3_variants.h"

namespace fluxcanopy {

namespace {

// Moving windows are the only window mode.
constexpr const char* kWindowTag = "mw";

std::string three_digits(int value) {
  char text[16];
  std::snprintf(text, sizeof text, "%03d", value);
  return text;
}

}  // namespace

std::string data_set_stem(const std::string& met) {
  const std::size_t separator = met.find_last_of("/\\");
  std::string name = separator == std::string::npos ? met : met.substr(separator + 1);
  const std::size_t dot = name.rfind('.');
  if (dot != std::string::npos) name.erase(dot);
  return name;
}

std::string mode_tag(int forward_mode) {
  if (forward_mode == 0) return "Inv";
  if (forward_mode == 1) return "Fwd";
  return "Fwd.cp";
}

std::string stomatal_tag(int stomatal_model) {
  return stomatal_model == 0 ? "BallBerry" : "Leuning";
}

std::string photosynthesis_tag(int photosynthesis_functions) {
  if (photosynthesis_functions == static_cast<int>(PhotosynthesisVariant::kC4Collatz1992))
    return "C4";
  return c3_variant_tag(photosynthesis_functions);
}

std::string canopy_tag(int canopy_structure) {
  switch (canopy_structure) {
    case 0:
      return ".big";
    case 1:
      return ".two";
    case 2:
      return ".multi.b";
    case 3:
      return ".multi.t";
    default:
      return "";
  }
}

OutputNames build_output_names(const RunSettings& s) {
  const std::string base = s.out_dir + "/" + data_set_stem(s.met) + "." + mode_tag(s.ForwardMode);
  const std::string model =
      stomatal_tag(s.StomatalModel) + "_" + photosynthesis_tag(s.PhotosynthesisFunctions) +
      canopy_tag(s.CanopyStructure) + "_" + kWindowTag + three_digits(s.WindowSize_optimization);
  OutputNames names;
  names.physiological = base + ".Physiological_30Hours_" + model + ".csv";
  names.physical = base + ".Physical_30Hours.csv";
  names.daily_parameters = base + "_DailyPRM_" + model + ".csv";
  names.daily_diagnostics = base + "_DailyPRM_" + model + "_diagnostics.csv";
  names.daily_posterior = base + "_DailyPRM_" + model + "_posterior.csv";
  names.daily_leaf_parameters = base + "_DailyLeafPRM_" + model + ".csv";
  names.daily_conductance =
      base + "_DailyPRM_" + kWindowTag + three_digits(s.WindowSize_conductance) + ".csv";
  names.statistics = base + "_statistics_" + model + ".csv";
  return names;
}

}  // namespace fluxcanopy
