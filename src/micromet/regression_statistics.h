// Small statistics shared by the gap filling of the aerodynamic conductance
// and the boundary-line regression of canopy conductance: mean with the
// population standard deviation, and ordinary least squares of y on x.
#pragma once

#include <vector>

namespace fluxcanopy {

struct MeanDeviation {
  double mean = 0.0;       // arithmetic mean (unit of the data)
  double deviation = 0.0;  // standard deviation with divisor n (unit of the data)
};

// Mean and sqrt((sum x^2 - (sum x)^2 / n) / n).
MeanDeviation mean_and_deviation(const std::vector<double>& values);

struct LinearFit {
  double slope = 0.0;      // Sxy / Sxx (unit of y per unit of x)
  double intercept = 0.0;  // mean(y) - slope mean(x) (unit of y)
  double r2 = 0.0;         // Sxy^2 / (Sxx Syy) (--)
  bool usable = false;     // false when all x or all y are equal or a result is not finite
};

// Ordinary least squares of y on x (same length, n >= 1) with
// Sxy = sum xy - sum x sum y / n and likewise Sxx, Syy. A degenerate series
// (all x or all y equal, so Sxx or Syy 0) has no defined fit: `usable` is
// false.
LinearFit linear_regression(const std::vector<double>& y, const std::vector<double>& x);

}  // namespace fluxcanopy
