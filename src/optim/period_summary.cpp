#include "optim/period_summary.h"

#include <algorithm>
#include <cmath>

#include "core/missing_value.h"

namespace fluxcanopy {

namespace {

constexpr std::size_t kSummaryEntries = 5;  // Vcmax25, Jmax ratio, Omega, m, b
constexpr std::size_t kLeastEntries = 4;    // a point needs at least Vcmax25 .. m

}  // namespace

void summarize_whole_period(const WholePeriodRuns& runs, std::vector<double>& X,
                            std::vector<double>& Y) {
  const std::size_t K = std::min(runs.points.size(), runs.values.size());
  std::size_t chosen = 0;
  for (std::size_t k = 0; k < K; ++k) {
    if (runs.values[k] < NO_RESULT_VALUE) chosen = k;
  }
  if (K == 0 || runs.points[chosen].size() < kLeastEntries) {
    X.insert(X.end(), kSummaryEntries, MISSING_VALUE);
    Y.insert(Y.end(), kSummaryEntries, MISSING_VALUE);
    return;
  }
  const std::vector<double>& point = runs.points[chosen];
  const std::size_t held = std::min(point.size(), kSummaryEntries);
  X.insert(X.end(), point.begin(), point.begin() + static_cast<std::ptrdiff_t>(held));

  const bool has_b =
      std::all_of(runs.points.begin(), runs.points.begin() + static_cast<std::ptrdiff_t>(K),
                  [](const std::vector<double>& p) { return p.size() >= kSummaryEntries; });
  const bool all_have_four =
      std::all_of(runs.points.begin(), runs.points.begin() + static_cast<std::ptrdiff_t>(K),
                  [](const std::vector<double>& p) { return p.size() >= kLeastEntries; });
  for (std::size_t j = 0; j < kSummaryEntries; ++j) {
    if (K == 1 || (j == 4 && !has_b) || !all_have_four) {
      Y.push_back(MISSING_VALUE);
      continue;
    }
    double sum = 0.0;
    double squares = 0.0;
    for (std::size_t k = 0; k < K; ++k) {
      const double v = runs.points[k][j];
      sum += v;
      squares += v * v;
    }
    const double n = static_cast<double>(K);
    // Rounding can make the variance of equal values slightly negative; its
    // root is undefined.
    const double variance = (squares - sum * sum / n) / n;
    Y.push_back(variance < 0.0 ? MISSING_VALUE : std::sqrt(variance));
  }
}

}  // namespace fluxcanopy
