// The one marker of a missing value in every double column, parameter vector
// and output table, and the optimizer's "no usable data" objective value.
#pragma once

namespace fluxcanopy {

// Marker of a missing value; always tested by exact equality.
inline constexpr double MISSING_VALUE = -99999.9;

// Objective value of a fit that had no usable observation.
inline constexpr double NO_RESULT_VALUE = 99999.9;

inline bool is_missing(double x) { return x == MISSING_VALUE; }

}  // namespace fluxcanopy
