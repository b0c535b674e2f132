#include "micromet/roughness.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/air_properties.h"
#include "core/missing_value.h"

namespace fluxcanopy {

namespace {

// Number of refinement passes of the canopy-height inversion.
constexpr int kHeightPasses = 10;
// Largest |stability parameter| of a half-hour counted as neutral (--).
constexpr double kNeutralLimit = 0.1;
// Smallest friction velocity of a half-hour used for the inversion (m s-1).
constexpr double kMinInversionUstar = 0.1;
// Largest d/h for which the stand density is estimated (--).
constexpr double kMaxDisplacementRatio = 0.9;
// Stand-density iteration: light-extinction coefficient of the crowns (--),
// its inverse, basal crown-area factor (ha tree-1 as used) and its inverse.
constexpr double kCrownExtinction = 0.273;
constexpr double kCrownExtinctionInverse = 3.663003663003663;
constexpr double kCrownArea = 0.000724;
constexpr double kCrownAreaInverse = 1381.2154696132595;
constexpr double kStandDensityStart = 1000.0;    // trees ha-1
constexpr double kStandDensityTolerance = 10.0;  // trees ha-1
constexpr int kStandDensityMaxEvaluations = 20;

struct Roughness {
  double d = MISSING_VALUE;   // displacement height (m)
  double z0 = MISSING_VALUE;  // roughness length (m)
};

// Displacement height and roughness length of a canopy of height h (m) and
// leaf area L (m2 m-2) seen from the measurement height z (m): d after the
// sqrt(7.5 L) closure, z0 with the roughness-sublayer correction psi.
Roughness canopy_roughness(double h, double L, double z) {
  Roughness result;
  const double t = std::sqrt(7.5 * L);
  // A leafless canopy (L = 0) has d = 0, the limit of (1 - e^-t)/t -> 1.
  result.d = (t == 0.0) ? 0.0 : h * (1.0 - (1.0 - std::exp(-t)) / t);
  const double w = (z - result.d) / (h - result.d);
  // A measurement height at or below d leaves the logarithm undefined.
  if (!(w > 0.0) || !std::isfinite(w)) return result;
  const double psi = std::log(w) - 1.0 + 1.0 / w;
  result.z0 = h * (1.0 - result.d / h) * std::exp(-0.12 - psi);
  return result;
}

// One pass over the records: d and z0 from each record's current height,
// then the inverted height of near-neutral half-hours (missing otherwise).
void invert_heights(FluxDataSet& flux, const RunSettings& settings) {
  const double z = settings.MeasurementHeight;
  const std::size_t n = flux.size();
  for (std::size_t i = 0; i < n; ++i) {
    const double L = flux.LAI[i];
    if (is_missing(L)) {
      flux.d[i] = MISSING_VALUE;
      flux.z0[i] = MISSING_VALUE;
      continue;
    }
    // A negative leaf area has no square root: nothing follows from it.
    if (L < 0.0) {
      flux.d[i] = flux.z0[i] = flux.canopy_height[i] = MISSING_VALUE;
      continue;
    }
    const double h = flux.canopy_height[i];
    const Roughness r = canopy_roughness(h, L, z);
    flux.d[i] = r.d;
    flux.z0[i] = r.z0;
    const double zeta =
        air::stability_parameter(z - r.d, flux.H[i], flux.ustar[i], flux.Ta[i], flux.Pa[i]);
    const bool neutral = !is_missing(zeta) && std::abs(zeta) <= kNeutralLimit;
    if (is_missing(flux.U[i]) || flux.ustar[i] < kMinInversionUstar || !neutral ||
        is_missing(r.z0)) {
      flux.canopy_height[i] = MISSING_VALUE;
      continue;
    }
    // Neutral log law U = (u*/k) ln((z - d)/z0) solved for h with d/h and z0/h held.
    const double height =
        z / (std::exp(air::kVonKarman * flux.U[i] / flux.ustar[i]) * r.z0 / h + r.d / h);
    flux.canopy_height[i] = std::isfinite(height) ? height : MISSING_VALUE;
  }
}

// Mean of the non-missing values of column[first, last); MISSING_VALUE when none.
double mean_of_valid(const Column& column, long first, long last) {
  double sum = 0.0;
  long count = 0;
  for (long j = first; j < last; ++j) {
    if (is_missing(column[j])) continue;
    sum += column[j];
    ++count;
  }
  return count == 0 ? MISSING_VALUE : sum / static_cast<double>(count);
}

double mean_of_valid(const Column& column) {
  return mean_of_valid(column, 0, static_cast<long>(column.size()));
}

}  // namespace

double excess_resistance_factor(double LAI) {
  if (is_missing(LAI)) return 1.0;
  const double L = LAI;
  const double B = 8.9667 + 16.127 * L - 36.403 * std::pow(L, 2.0) + 27.343 * std::pow(L, 3.0) -
                   9.9967 * std::pow(L, 4.0) + 1.8013 * std::pow(L, 5.0) - 0.128 * std::pow(L, 6.0);
  return B < 1.0 ? 1.0 : B;
}

double estimate_stand_density(double d, double h, double LAI) {
  if (is_missing(d) || is_missing(h) || is_missing(LAI)) return MISSING_VALUE;
  if (d / h >= kMaxDisplacementRatio) return MISSING_VALUE;
  // The crown-cover factor divides by LAI: a leafless day has no estimate.
  if (LAI == 0.0) return MISSING_VALUE;
  const double C =
      (1.0 - std::exp(-kCrownExtinction * LAI)) * kCrownExtinctionInverse / LAI * kCrownAreaInverse;
  double previous = kStandDensityStart;
  double next = previous;
  for (int k = 0; k < kStandDensityMaxEvaluations; ++k) {
    next = C * (1.0 - std::exp(-kCrownArea * previous)) / (1.0 - d / h);
    if (std::abs(previous - next) < kStandDensityTolerance) break;
    previous = next;
  }
  return std::isfinite(next) ? next : MISSING_VALUE;
}

void roughness_step(FluxDataSet& flux, DailyDataSet& daily, const RunSettings& settings) {
  const long n = static_cast<long>(flux.size());
  const long per_day = settings.RunPerDay;
  const long half_window = (settings.WindowSize_optimization - 1) / 2;
  std::fill(flux.canopy_height.begin(), flux.canopy_height.end(), settings.CanopyHeight);
  std::vector<double> day_lai;
  for (int pass = 0; pass < kHeightPasses; ++pass) {
    invert_heights(flux, settings);
    std::vector<double> day_height;
    for (long i = 0; i < n; i += per_day) {
      const long first = std::max(0L, i - per_day * half_window);
      const long last = std::min(i + per_day * (half_window + 1), n);
      const double mean_height = mean_of_valid(flux.canopy_height, first, last);
      day_height.push_back(mean_height);
      if (pass == kHeightPasses - 1) {
        daily.d.push_back(flux.d[i]);
        daily.z0.push_back(flux.z0[i]);
        daily.canopy_height.push_back(mean_height);
        day_lai.push_back(flux.LAI[i]);
      }
    }
    if (pass == kHeightPasses - 1) break;
    for (long i = 0; i < n; ++i) {
      const double h = day_height[i / per_day];
      flux.canopy_height[i] = is_missing(h) ? settings.CanopyHeight : h;
    }
  }
  const std::size_t day_count = day_lai.size();
  const std::size_t offset = daily.d.size() - day_count;
  for (std::size_t j = 0; j < day_count; ++j) {
    daily.stand_density.push_back(
        estimate_stand_density(daily.d[offset + j], daily.canopy_height[offset + j], day_lai[j]));
  }
  // Whole-period values: means over the days with a value. A period without
  // any valid day z0 gets a missing z0 as the other three columns do.
  const Column day_d(daily.d.end() - day_count, daily.d.end());
  const Column day_z0(daily.z0.end() - day_count, daily.z0.end());
  const Column day_h(daily.canopy_height.end() - day_count, daily.canopy_height.end());
  const Column day_density(daily.stand_density.end() - day_count, daily.stand_density.end());
  daily.d.push_back(mean_of_valid(day_d));
  daily.z0.push_back(mean_of_valid(day_z0));
  daily.canopy_height.push_back(mean_of_valid(day_h));
  daily.stand_density.push_back(mean_of_valid(day_density));
}

}  // namespace fluxcanopy
