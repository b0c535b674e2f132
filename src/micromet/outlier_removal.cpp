#include "micromet/outlier_removal.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "core/missing_value.h"

namespace fluxcanopy {

namespace {

// Scale of the MAD to a standard deviation of normally distributed data, 1/0.6745 (--).
constexpr double kMadToStandardDeviation = 1.4825796886582654;

}  // namespace

double median(const std::vector<double>& values) {
  if (values.empty()) return 0.0;
  std::vector<double> sorted = values;
  std::sort(sorted.begin(), sorted.end());
  const std::size_t n = sorted.size();
  if (n % 2 == 1) return sorted[n / 2];
  return (sorted[n / 2 - 1] + sorted[n / 2]) / 2.0;
}

std::vector<int> detect_spikes(const std::vector<double>& values, double z) {
  const std::size_t n = values.size();
  std::vector<int> flags(n, 0);
  if (n == 0) return flags;
  std::vector<double> differences(n, 0.0);
  for (std::size_t i = 1; i + 1 < n; ++i) {
    differences[i] = (values[i] - values[i - 1]) - (values[i + 1] - values[i]);
  }
  const double md = median(differences);
  std::vector<double> deviations(n);
  for (std::size_t i = 0; i < n; ++i) deviations[i] = std::abs(differences[i] - md);
  const double mad = median(deviations);
  const double half_width = mad * z * kMadToStandardDeviation;
  for (std::size_t i = 1; i + 1 < n; ++i) {
    if (differences[i] < md - half_width || differences[i] > md + half_width) flags[i] = 1;
  }
  return flags;
}

std::vector<int> flag_window(const std::vector<double>& window, double z) {
  std::vector<double> valid;
  valid.reserve(window.size());
  for (double x : window) {
    if (!is_missing(x)) valid.push_back(x);
  }
  std::vector<int> flags(window.size(), -1);
  if (valid.empty()) return flags;
  const std::vector<int> valid_flags = detect_spikes(valid, z);
  std::size_t k = 0;
  for (std::size_t j = 0; j < window.size(); ++j) {
    if (!is_missing(window[j])) flags[j] = valid_flags[k++];
  }
  return flags;
}

void remove_outliers(Column& column, int run_per_day, int window_days) {
  const long n = static_cast<long>(column.size());
  const long per_day = run_per_day;
  const long c = (window_days - 1) / 2;
  for (long b = 0; b < n; b += per_day) {
    const long s = std::max(b - c * per_day, 0L);
    const long e = std::min(b + (c + 1) * per_day, n);
    const std::vector<double> window(column.begin() + s, column.begin() + e);
    const std::vector<int> flags = flag_window(window, kSpikeThresholdFactor);
    for (long r = b; r < b + per_day && r < e; ++r) {
      if (flags[r - s] == 1) column[r] = MISSING_VALUE;
    }
  }
}

}  // namespace fluxcanopy
