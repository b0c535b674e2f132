// Effective big-leaf parameters per half-hour: the observed GPP taken as the
// Rubisco-limited rate of one big leaf gives Vcmax_ebl, Vcmax25_ebl and
// Ci_ebl, for records above a light threshold from a light-response curve
// fitted over a window of days.
#pragma once

#include <vector>

#include "core/run_settings.h"
#include "core/thread_pool.h"
#include "io/data_sets.h"

namespace fluxcanopy {

// Absorbed PPFD (umol m-2 s-1, a whole number) at which the rectangular
// hyperbola A = P I / (P / alpha + I), fitted to the (GPP, APAR) pairs by a
// 100 x 100 grid search, first exceeds `fraction` of its asymptote P.
double light_threshold(const std::vector<double>& gpp, const std::vector<double>& apar,
                       double fraction);

// Fills Vcmax_ebl, Vcmax25_ebl and Ci_ebl for every record. The light
// threshold is refitted at every day start over the window of
// WindowSize_optimization days around it; the aerodynamic conductance is
// ga_h when use_kb_inverse is non-zero, else ga; the temperature is Ts, or
// Ta where Ts is missing. `fraction` is the share of the light-saturated
// rate that defines the threshold (0.7). The thresholds of the days are
// fitted on `pool`'s threads when one is given (same results).
void effective_parameters_step(FluxDataSet& flux, const RunSettings& settings, double fraction,
                               int use_kb_inverse, ThreadPool* pool = nullptr);

}  // namespace fluxcanopy
