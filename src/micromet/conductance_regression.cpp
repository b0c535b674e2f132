#include "micromet/conductance_regression.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "core/air_properties.h"
#include "core/missing_value.h"
#include "micromet/regression_statistics.h"

namespace fluxcanopy {

namespace {

constexpr double kMinDeficit = 6.0;               // pairs need D above this (deficit units)
constexpr double kBinWidth = 5.0;                 // deficit units
constexpr int kBinCount = 11;                     // lower edges 0, 5, ..., 50
constexpr std::size_t kMinBins = 3;               // bins needed for a fit
constexpr double kReferenceDeficitInverse = 0.1;  // ln(D / 10) as ln(0.1 D)
constexpr double kMillimolesPerMole = 1000.0;

// Dixon's critical values for n = 3..29 points; 0.37575 from 30 on.
constexpr double kDixonValues[] = {0.94125, 0.76548, 0.64231, 0.56246, 0.50734, 0.55401, 0.51116,
                                   0.47793, 0.57493, 0.54563, 0.52123, 0.54550, 0.52403, 0.50533,
                                   0.48903, 0.47458, 0.46167, 0.45006, 0.43957, 0.43,    0.42125,
                                   0.41324, 0.40581, 0.39891, 0.39257, 0.38658, 0.38101};
constexpr double kDixonLargeSample = 0.37575;

struct Pair {
  double D;   // deficit (deficit units)
  double gs;  // molar canopy conductance (mmol m-2 s-1)
};

// Removes the largest conductance of the bin (its first occurrence) when
// Dixon's Q exceeds the critical value.
void dixon_test(std::vector<Pair>& bin) {
  const int n = static_cast<int>(bin.size());
  if (n < 3) return;
  std::size_t largest = 0;
  double smallest = bin[0].gs;
  for (std::size_t j = 0; j < bin.size(); ++j) {
    if (bin[j].gs > bin[largest].gs) largest = j;
    smallest = std::min(smallest, bin[j].gs);
  }
  const double gs_max = bin[largest].gs;
  bool has_second = false;
  double second = 0.0;
  for (const Pair& p : bin) {
    if (p.gs < gs_max && (!has_second || p.gs > second)) {
      second = p.gs;
      has_second = true;
    }
  }
  // All values equal: nothing stands out.
  if (!has_second) return;
  const double q = (gs_max - second) / (gs_max - smallest);
  if (q > dixon_critical_value(n)) bin.erase(bin.begin() + static_cast<long>(largest));
}

}  // namespace

double dixon_critical_value(int n) {
  if (n < 3) return MISSING_VALUE;
  if (n >= 30) return kDixonLargeSample;
  return kDixonValues[n - 3];
}

BoundaryLineFit boundary_line_fit(const std::vector<double>& gc, const std::vector<double>& D,
                                  const std::vector<double>& Ta, const std::vector<double>& Pa,
                                  const std::vector<double>& RH) {
  (void)RH;  // the dry-air density does not depend on humidity
  std::vector<Pair> pairs;
  for (std::size_t i = 0; i < gc.size(); ++i) {
    // A missing pressure has no molar density (the record is skipped).
    if (is_missing(gc[i]) || is_missing(Ta[i]) || is_missing(Pa[i]) || !(D[i] > kMinDeficit)) {
      continue;
    }
    const double molar_density = air::air_density(Ta[i], Pa[i], false) * air::kMolarDensityFactor;
    pairs.push_back({D[i], molar_density * gc[i] * kMillimolesPerMole});
  }

  std::vector<double> Y;
  std::vector<double> X;
  for (int b = 0; b < kBinCount; ++b) {
    const double lower = b * kBinWidth;
    std::vector<Pair> bin;
    for (const Pair& p : pairs) {
      if (lower <= p.D && p.D < lower + kBinWidth) bin.push_back(p);
    }
    if (bin.empty()) continue;
    std::vector<double> gs_values;
    for (const Pair& p : bin) gs_values.push_back(p.gs);
    const MeanDeviation gs_stats = mean_and_deviation(gs_values);
    dixon_test(bin);
    const double boundary = gs_stats.mean + gs_stats.deviation;
    double gs_sum = 0.0;
    double D_sum = 0.0;
    int count = 0;
    for (const Pair& p : bin) {
      if (!(p.gs > boundary)) continue;
      gs_sum += p.gs;
      D_sum += p.D;
      ++count;
    }
    if (count == 0) continue;
    Y.push_back(gs_sum / count);
    X.push_back(std::log(kReferenceDeficitInverse * (D_sum / count)));
  }

  BoundaryLineFit result{MISSING_VALUE, MISSING_VALUE, MISSING_VALUE};
  if (Y.size() < kMinBins) return result;
  const LinearFit fit = linear_regression(Y, X);
  // Only a quantity that divides by zero is lost: bins whose means share one
  // deficit (Sxx 0) give no line at all, bins that share one conductance
  // (Syy 0) still give gs_ref and m but no R2.
  if (std::isfinite(fit.intercept)) result.gs_ref = fit.intercept;
  if (std::isfinite(fit.slope)) result.m = -fit.slope;
  if (std::isfinite(fit.r2)) result.R2 = fit.r2;
  return result;
}

void conductance_regression_step(const FluxDataSet& flux, DailyDataSet& daily,
                                 const RunSettings& settings) {
  const long n = static_cast<long>(flux.size());
  const long per_day = settings.RunPerDay;
  const long w = (settings.WindowSize_conductance - 1) / 2;
  const auto append = [&daily](const BoundaryLineFit& fit) {
    daily.gs_ref.push_back(fit.gs_ref);
    daily.m.push_back(fit.m);
    daily.R2.push_back(fit.R2);
  };
  const auto slice = [](const Column& column, long first, long last) {
    return std::vector<double>(column.begin() + first, column.begin() + last);
  };
  for (long i = 0; i < n; i += per_day) {
    const long first = std::max(0L, i - per_day * w);
    const long last = std::min(i + per_day * (w + 1), n);
    append(boundary_line_fit(slice(flux.gc, first, last), slice(flux.D, first, last),
                             slice(flux.Ta, first, last), slice(flux.Pa, first, last),
                             slice(flux.RH, first, last)));
  }
  append(boundary_line_fit(slice(flux.gc, 0, n), slice(flux.D, 0, n), slice(flux.Ta, 0, n),
                           slice(flux.Pa, 0, n), slice(flux.RH, 0, n)));
}

}  // namespace fluxcanopy
