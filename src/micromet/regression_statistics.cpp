#include "micromet/regression_statistics.h"

#include <cmath>
#include <cstddef>

namespace fluxcanopy {

namespace {

bool all_equal(const std::vector<double>& values) {
  for (double v : values) {
    if (v != values.front()) return false;
  }
  return true;
}

}  // namespace

MeanDeviation mean_and_deviation(const std::vector<double>& values) {
  const double n = static_cast<double>(values.size());
  double sum = 0.0;
  double sum_squares = 0.0;
  for (double x : values) {
    sum += x;
    sum_squares += x * x;
  }
  MeanDeviation result;
  result.mean = sum / n;
  result.deviation = std::sqrt((sum_squares - sum * sum / n) / n);
  return result;
}

LinearFit linear_regression(const std::vector<double>& y, const std::vector<double>& x) {
  const double n = static_cast<double>(y.size());
  double sx = 0.0;
  double sy = 0.0;
  double sxx = 0.0;
  double syy = 0.0;
  double sxy = 0.0;
  for (std::size_t i = 0; i < y.size(); ++i) {
    sx += x[i];
    sy += y[i];
    sxx += x[i] * x[i];
    syy += y[i] * y[i];
    sxy += x[i] * y[i];
  }
  const double Sxy = sxy - sx * sy / n;
  const double Sxx = sxx - sx * sx / n;
  const double Syy = syy - sy * sy / n;
  LinearFit fit;
  fit.slope = Sxy / Sxx;
  fit.intercept = sy / n - fit.slope * (sx / n);
  fit.r2 = Sxy * Sxy / (Sxx * Syy);
  // A series of equal values has Sxx = 0 exactly, but the one-pass sums
  // leave a rounding residue (three u* of 0.3 give 5.6e-17) that would pass
  // for a fit made of noise; so equality is tested on the values themselves.
  fit.usable = !all_equal(x) && !all_equal(y) && Sxx != 0.0 && Syy != 0.0 &&
               std::isfinite(fit.slope) && std::isfinite(fit.intercept) && std::isfinite(fit.r2);
  return fit;
}

}  // namespace fluxcanopy
