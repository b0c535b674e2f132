// The one marker of a missing value in every double column, parameter vector
// and output table, and the optimizer's "no usable data" objective value.
#pragma once

#include <cmath>

namespace fluxcanopy {

// Marker of a missing value; always tested by exact equality.
inline constexpr double MISSING_VALUE = -99999.9;

// The missing-value code of the flux archives, also read as missing in the
// tool's own input.
inline constexpr double kArchiveMissingCode = -9999.0;

// Objective value of a fit that had no usable observation.
inline constexpr double NO_RESULT_VALUE = 99999.9;

inline bool is_missing(double x) { return x == MISSING_VALUE; }

// x, or MISSING_VALUE when x is not finite (no nan or inf reaches an output).
inline double finite_or_missing(double x) { return std::isfinite(x) ? x : MISSING_VALUE; }

}  // namespace fluxcanopy
