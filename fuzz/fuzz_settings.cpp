// Fuzz target of the settings reader and the check of the values: any bytes
// must give read settings or a rejection, never a crash, and the settings
// read must hold finite reals only.
#include <cstddef>
#include <cstdint>
#include <string>

#include "app/settings.h"
#include "core/run_settings.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace fluxcanopy;
  const std::string path = fuzz::input_file(data, size);
  RunSettings settings;
  const SettingsStatus status = read_settings(path, settings);
  fuzz::require(status != SettingsStatus::kNotOpened, "the file opens");
  for (double value : {settings.Latitude, settings.Longitude, settings.Elevation,
                       settings.CanopyHeight, settings.MeasurementHeight, settings.UstarThreshold,
                       settings.Omega, settings.leaf_scatter_PAR, settings.leaf_scatter_NIR,
                       settings.soil_reflectance_PAR, settings.soil_reflectance_NIR, settings.Kn}) {
    fuzz::require(fuzz::is_finite(value), "no nan or inf is stored");
  }
  fuzz::require(!settings.met.empty() && !settings.out_dir.empty() && !settings.SCE_UA.empty(),
                "a path setting is never empty");
  const std::string problem = validate_settings(settings);
  fuzz::require(problem.find('\n') == std::string::npos, "a rejection is one line");
  return 0;
}
