// Reader of the forward parameter file: per day, the canopy parameters that
// drive a forward run, in the layout of the first seven columns of the daily
// parameter table (day label, Vcmax25, Jmax25, Omega, m, B, D0).
#pragma once

#include <string>
#include <vector>

namespace fluxcanopy {

// One vector per day line: x0 Vcmax25 (umol m-2 s-1), x1 Jmax25/Vcmax25 (--),
// x2 Omega (--), x3 m (--), x4 b (mol m-2 s-1), x5 D0 (hPa); fewer entries when
// the line has fewer fields. A ratio that cannot be formed (missing or zero
// Vcmax25, missing Jmax25) is MISSING_VALUE.
using DayParameters = std::vector<std::vector<double>>;

// Clears `days` and fills it from the file at `path`. Prints "Input parameter
// file could not opened." and returns false when the file cannot be opened.
bool read_forward_parameters(const std::string& path, DayParameters& days);
// The same, and `day_lines` counts the lines labelled with a day number (an
// inversion's daily table ends with its "Annual" line, which is read too).
bool read_forward_parameters(const std::string& path, DayParameters& days, long& day_lines);

}  // namespace fluxcanopy
