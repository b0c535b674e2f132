// Response of canopy conductance to the humidity deficit by boundary-line
// regression: within a window of days, half-hours are binned by deficit D
// (bins of 5 units from 0 to 55), the bin's highest conductances (above mean
// + one standard deviation, after Dixon's test on the largest) are averaged,
// and gs = gs_ref - m ln(D/10) is fitted through the bin means (Oren et al.
// 1999). gs_ref is the conductance at D = 10 (1 kPa with D in hPa).
#pragma once

#include <vector>

#include "core/run_settings.h"
#include "io/data_sets.h"

namespace fluxcanopy {

struct BoundaryLineFit {
  double gs_ref = 0.0;  // conductance at D = 10 (mmol m-2 s-1)
  double m = 0.0;       // sensitivity -dgs/dln(D) (mmol m-2 s-1 ln(D)-1)
  double R2 = 0.0;      // coefficient of determination (--)
};

// Dixon's test critical value for a bin of n points (MISSING_VALUE below 3).
double dixon_critical_value(int n);

// The fit for one selection of records: gc (m s-1), D (deficit units), Ta
// (degree C), Pa (hPa), RH (%, not used). All MISSING_VALUE with fewer than
// three usable bins; R2 alone is MISSING_VALUE when the bin means share one
// conductance (Syy 0).
BoundaryLineFit boundary_line_fit(const std::vector<double>& gc, const std::vector<double>& D,
                                  const std::vector<double>& Ta, const std::vector<double>& Pa,
                                  const std::vector<double>& RH);

// Appends gs_ref, m and R2 of every day's window (WindowSize_conductance
// days) to the daily columns, then the whole-period fit.
void conductance_regression_step(const FluxDataSet& flux, DailyDataSet& daily,
                                 const RunSettings& settings);

}  // namespace fluxcanopy
