// Reading of the plain-text settings file into the run settings, and the
// check of the values for which no behaviour is defined.
#pragma once

#include <string>

#include "core/run_settings.h"

namespace fluxcanopy {

// Applies every recognised line of the settings file at `path` to `settings`.
// Prints "Input parameter file could not opened." and returns false when the
// file cannot be opened.
bool read_settings(const std::string& path, RunSettings& settings);

// Checks the values for which no behaviour is defined. Returns an empty text
// when all are usable, else one line naming the key and the value.
std::string validate_settings(const RunSettings& settings);

}  // namespace fluxcanopy
