// Reduction of the whole-period inversion's K searches to the two vectors of
// the closing "Annual" row of the daily parameter table: the chosen
// parameter vector and the spread of each parameter over the K searches.
#pragma once

#include <vector>

#include "optim/inversion.h"

namespace fluxcanopy {

// Appends to X the entries 0..3 of the chosen point (the last search whose
// value is below 99999.9, else search 0) and its entry 4 when present, and
// to Y the population standard deviation over the K points of entries 0..4
// (MISSING_VALUE for entry 4 when the points hold fewer than five entries,
// and for all five when K is 1). Without a usable point (no point, or a
// chosen point with fewer than four entries) X and Y get five MISSING_VALUEs.
void summarize_whole_period(const WholePeriodRuns& runs, std::vector<double>& X,
                            std::vector<double>& Y);

}  // namespace fluxcanopy
