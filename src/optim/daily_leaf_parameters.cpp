#include "optim/daily_leaf_parameters.h"

#include <cmath>
#include <vector>

#include "core/missing_value.h"
#include "micromet/outlier_removal.h"
#include "physiology/canopy_models.h"

namespace fluxcanopy {

namespace {

constexpr double kKnSlope = 0.00963;      // s m2 umol-1, kn per unit top-leaf Vcmax25
constexpr double kKnOffset = 2.43;        // --
constexpr double kKnStart = 0.2;          // first guess of the iteration (--)
constexpr double kKnPreviousStart = 0.5;  // --
constexpr double kKnTolerance = 0.01;     // --
constexpr int kKnMaxIterations = 10;
constexpr double kKnRunaway = 5.0;  // a value above this ends the iteration
constexpr double kKnMax = 1.0;      // --

double closed_form_kn(double v_top) { return std::exp(kKnSlope * v_top - kKnOffset); }

// Quotient with the undefined cases (a zero divisor, a missing operand, a
// non-finite result) as MISSING_VALUE.
double quotient(double numerator, double denominator) {
  if (is_missing(numerator) || is_missing(denominator) || denominator == 0.0) return MISSING_VALUE;
  const double value = numerator / denominator;
  return std::isfinite(value) ? value : MISSING_VALUE;
}

double product(double a, double b) {
  if (is_missing(a) || is_missing(b)) return MISSING_VALUE;
  return a * b;
}

double sum(double a, double b) {
  if (is_missing(a) || is_missing(b)) return MISSING_VALUE;
  return a + b;
}

double element(const Column& column, std::size_t k) {
  return k < column.size() ? column[k] : MISSING_VALUE;
}

double parameter(const WindowParameters& windows, std::size_t day, std::size_t j) {
  if (day >= windows.prm.size() || j >= windows.prm[day].size()) return MISSING_VALUE;
  return windows.prm[day][j];
}

// kn of record or day by the canopy structure: big leaf (mode 0), two-leaf
// sunlit part (mode 1), multi-layer top leaf (closed form).
int kn_mode(int canopy_structure) {
  if (canopy_structure == 0) return 0;
  if (canopy_structure == 1) return 1;
  return 2;
}

struct LeafValues {
  double Kn, Vcmax25, vcmax25_leaf, Vcmax25_sun, Vcmax25_shade, vcmax25_sun_leaf,
      vcmax25_shade_leaf, Jmax25, jmax25_leaf, Jmax25_sun, Jmax25_shade, jmax25_sun_leaf,
      jmax25_shade_leaf, m_leaf, B, b_leaf, B_sun, B_shade, b_sun_leaf, b_shade_leaf;
};

void append(DailyDataSet& daily, const LeafValues& v) {
  const auto put = [](Column& column, double value) {
    column.push_back(std::isfinite(value) ? value : MISSING_VALUE);
  };
  put(daily.Kn, v.Kn);
  put(daily.Vcmax25, v.Vcmax25);
  put(daily.vcmax25_leaf, v.vcmax25_leaf);
  put(daily.Vcmax25_sun, v.Vcmax25_sun);
  put(daily.Vcmax25_shade, v.Vcmax25_shade);
  put(daily.vcmax25_sun_leaf, v.vcmax25_sun_leaf);
  put(daily.vcmax25_shade_leaf, v.vcmax25_shade_leaf);
  put(daily.Jmax25, v.Jmax25);
  put(daily.jmax25_leaf, v.jmax25_leaf);
  put(daily.Jmax25_sun, v.Jmax25_sun);
  put(daily.Jmax25_shade, v.Jmax25_shade);
  put(daily.jmax25_sun_leaf, v.jmax25_sun_leaf);
  put(daily.jmax25_shade_leaf, v.jmax25_shade_leaf);
  put(daily.m_leaf, v.m_leaf);
  put(daily.B, v.B);
  put(daily.b_leaf, v.b_leaf);
  put(daily.B_sun, v.B_sun);
  put(daily.B_shade, v.B_shade);
  put(daily.b_sun_leaf, v.b_sun_leaf);
  put(daily.b_shade_leaf, v.b_shade_leaf);
}

// Pass 1: shares of every lit record from its kn, and their daily means.
void recompute_shares(FluxDataSet& flux, DailyDataSet& daily, const WindowParameters& windows,
                      const RunSettings& settings) {
  const auto per_day = static_cast<std::size_t>(settings.RunPerDay);
  const int mode = kn_mode(settings.CanopyStructure);
  double share_sum = 0.0;
  int share_count = 0;
  // A counted record without a share (a day without fitted parameters, a
  // missing LAI or kb) leaves the day's mean undefined: the day's shares
  // become missing rather than a mean taken over the missing-value marker.
  bool share_missing = false;
  for (std::size_t r = 0; r < flux.size(); ++r) {
    const double V = parameter(windows, r / per_day, 0);
    const double L = flux.LAI[r];
    const double kb = flux.kb[r];
    if (flux.PPFD[r] > 0.0 && kb != 0.0 && L != 0.0) {
      const double kn = estimate_kn(V, L, kb, mode, settings.Omega);
      const double C = leaf_sunlit_share(kn, kb, L, settings.Omega);
      ++share_count;
      if (is_missing(C)) {
        share_missing = true;
      } else {
        share_sum += C;
        flux.LAI_sun[r] = C * L;
        flux.LAI_shade[r] = (1.0 - C) * L;
        flux.Weight_sun[r] = C;
        flux.Weight_shade[r] = 1.0 - C;
      }
    }
    if (r % per_day != per_day - 1) continue;
    const std::size_t d = (r + 1) / per_day - 1;
    if (share_count > 0 && d < daily.Weight_sun.size() && d < daily.Weight_shade.size() &&
        d < daily.LAI_sun.size() && d < daily.LAI_shade.size()) {
      const double mean = share_missing ? MISSING_VALUE : share_sum / share_count;
      const double rest = share_missing ? MISSING_VALUE : 1.0 - mean;
      daily.Weight_sun[d] = mean;
      daily.Weight_shade[d] = rest;
      daily.LAI_sun[d] = product(mean, L);
      daily.LAI_shade[d] = product(rest, L);
    }
    share_sum = 0.0;
    share_count = 0;
    share_missing = false;
  }
}

struct Fallbacks {
  double warm = 0.0;  // kn of days closing with Ta > 0 (--)
  double cold = 0.0;  // kn of days closing with Ta <= 0 (--)
};

// Pass 2: medians of the day values of kn on warm and on cold days.
Fallbacks collect_fallbacks(const FluxDataSet& flux, const DailyDataSet& daily,
                            const WindowParameters& windows, const RunSettings& settings) {
  const auto per_day = static_cast<std::size_t>(settings.RunPerDay);
  std::vector<double> warm;
  std::vector<double> cold;
  for (std::size_t r = per_day - 1; r < flux.size(); r += per_day) {
    const std::size_t d = (r + 1) / per_day - 1;
    const double V = parameter(windows, d, 0);
    const double ws = element(daily.Weight_sun, d);
    if (is_missing(V) || is_missing(ws)) continue;
    const double L = flux.LAI[r];
    double kn = MISSING_VALUE;
    if (settings.CanopyStructure == 0) {
      kn = estimate_kn(V, L, 0.0, 0, settings.Omega);
    } else if (settings.CanopyStructure == 1) {
      const double wh = element(daily.Weight_shade, d);
      if (is_missing(wh)) continue;
      kn = estimate_kn(V + V * wh / ws, L, 0.0, 0, settings.Omega);
    } else {
      kn = estimate_kn(V, L, 0.0, 2, settings.Omega);
    }
    if (!(0.0 < kn && kn != 1.0)) continue;
    (flux.Ta[r] > 0.0 ? warm : cold).push_back(kn);
  }
  Fallbacks f;
  if (!warm.empty()) f.warm = median(warm);
  f.cold = cold.empty() ? f.warm : median(cold);
  return f;
}

LeafValues day_values(const FluxDataSet& flux, const DailyDataSet& daily,
                      const WindowParameters& windows, const RunSettings& settings,
                      const Fallbacks& fallbacks, std::size_t r, std::size_t d) {
  const double ws = element(daily.Weight_sun, d);
  const double wh = element(daily.Weight_shade, d);
  const double Ls = element(daily.LAI_sun, d);
  const double Lh = element(daily.LAI_shade, d);
  const double L = flux.LAI[r];
  const double V = parameter(windows, d, 0);
  const double J = product(parameter(windows, d, 1), V);
  const double B = parameter(windows, d, 4);
  const double m = parameter(windows, d, 3);
  const double M = MISSING_VALUE;

  if (is_missing(V) || is_missing(ws) || is_missing(wh)) {
    return {M, V, M, M, M, M, M, M, M, M, M, M, M, m, B, M, M, M, M, M};
  }
  const double omega = settings.Omega;
  const auto resolve = [&](double estimate) {
    if (settings.Kn >= 0.0) return settings.Kn;
    if (estimate < 0.0 || estimate == 1.0)
      return flux.Ta[r] > 0.0 ? fallbacks.warm : fallbacks.cold;
    return estimate;
  };
  LeafValues v{};
  double kn = 0.0;
  if (settings.CanopyStructure == 0) {
    kn = resolve(estimate_kn(V, L, 0.0, 0, omega));
  } else if (settings.CanopyStructure == 1) {
    kn = resolve(estimate_kn(sum(V * ws, V * wh), L, 0.0, 0, omega));
  } else {
    kn = resolve(estimate_kn(V, L, 0.0, 2, omega));
  }
  const double e = 1.0 - std::exp(-kn);
  if (settings.CanopyStructure == 0) {
    v.Vcmax25 = V;
    v.vcmax25_leaf = quotient(V * kn, product(L, e));
    v.Vcmax25_sun = V * ws;
    v.Vcmax25_shade = V * wh;
    v.Jmax25 = J;
    v.jmax25_leaf = quotient(product(J, kn), product(L, e));
    v.Jmax25_sun = product(J, ws);
    v.Jmax25_shade = product(J, wh);
    v.B = B;
    v.b_leaf = quotient(product(B, kn), product(L, e));
    v.B_sun = product(B, ws);
    v.B_shade = product(B, wh);
  } else if (settings.CanopyStructure == 1) {
    v.Vcmax25_sun = V * ws;
    v.Vcmax25_shade = V * wh;
    v.Vcmax25 = v.Vcmax25_sun + v.Vcmax25_shade;
    v.vcmax25_leaf = quotient(v.Vcmax25 * kn, product(L, e));
    v.Jmax25_sun = product(J, ws);
    v.Jmax25_shade = product(J, wh);
    v.Jmax25 = sum(v.Jmax25_sun, v.Jmax25_shade);
    v.jmax25_leaf = quotient(product(v.Jmax25, kn), product(L, e));
    v.B_sun = product(B, ws);
    v.B_shade = product(B, wh);
    v.B = sum(v.B_sun, v.B_shade);
    v.b_leaf = quotient(product(v.B, kn), product(L, e));
  } else {
    v.vcmax25_leaf = V;
    v.Vcmax25 = quotient(product(product(V, L), e), kn);
    v.Vcmax25_sun = product(v.Vcmax25, ws);
    v.Vcmax25_shade = product(v.Vcmax25, wh);
    v.jmax25_leaf = J;
    v.Jmax25 = quotient(product(product(J, L), e), kn);
    v.Jmax25_sun = product(v.Jmax25, ws);
    v.Jmax25_shade = product(v.Jmax25, wh);
    v.b_leaf = B;
    v.B = quotient(product(product(B, L), e), kn);
    v.B_sun = product(v.B, ws);
    v.B_shade = product(v.B, wh);
  }
  v.vcmax25_sun_leaf = quotient(v.Vcmax25_sun, Ls);
  v.vcmax25_shade_leaf = quotient(v.Vcmax25_shade, Lh);
  v.jmax25_sun_leaf = quotient(v.Jmax25_sun, Ls);
  v.jmax25_shade_leaf = quotient(v.Jmax25_shade, Lh);
  v.b_sun_leaf = quotient(v.B_sun, Ls);
  v.b_shade_leaf = quotient(v.B_shade, Lh);
  v.m_leaf = m;
  v.Kn = kn;
  // A day without sunlit leaves: the sunlit-leaf values are the shaded ones.
  if (Ls == 0.0 && Lh != 0.0) {
    v.vcmax25_sun_leaf = v.vcmax25_shade_leaf;
    v.jmax25_sun_leaf = v.jmax25_shade_leaf;
    v.b_sun_leaf = v.b_shade_leaf;
  }
  return v;
}

}  // namespace

double estimate_kn(double V, double L, double kb, int mode, double omega) {
  if (is_missing(V)) return MISSING_VALUE;
  const bool iterative = mode == 0 || mode == 1;
  if (iterative && (is_missing(L) || (mode == 1 && is_missing(kb)))) return MISSING_VALUE;
  double kn = 0.0;
  if (!iterative) {
    kn = closed_form_kn(V);
  } else {
    kn = kKnStart;
    double previous = kKnPreviousStart;
    for (int made = 0; std::fabs(kn - previous) > kKnTolerance && made < kKnMaxIterations; ++made) {
      const double e = 1.0 - std::exp(-kn);
      double v_top = 0.0;
      if (mode == 0) {
        v_top = V * kn / (L * e);
      } else {
        // The sunlit share of capacity: the ratio of sunlit to canopy
        // capacity turns the sunlit-corrected V into the canopy's.
        const double h = canopy::sunlit_capacity_share(omega, kb, L, kn);
        if (is_missing(h)) return MISSING_VALUE;
        const double v_canopy = V + V * (1.0 - h) / h;
        v_top = v_canopy * kn / (L * e);
      }
      const double next = closed_form_kn(v_top);
      if (next > kKnRunaway) {
        kn = next;
        break;
      }
      previous = kn;
      kn = next;
    }
  }
  if (kn > kKnMax) kn = kKnMax;
  return std::isfinite(kn) ? kn : MISSING_VALUE;
}

double leaf_sunlit_share(double kn, double kb, double L, double omega) {
  if (is_missing(kn) || is_missing(kb) || is_missing(L)) return MISSING_VALUE;
  const double share = canopy::sunlit_capacity_share(omega, kb, L, kn);
  return std::isfinite(share) ? share : MISSING_VALUE;
}

void derive_daily_leaf_parameters(FluxDataSet& flux, DailyDataSet& daily,
                                  const WindowParameters& windows, const RunSettings& settings) {
  if (settings.RunPerDay < 1) return;
  Fallbacks fallbacks;
  if (settings.Kn < 0.0) {
    recompute_shares(flux, daily, windows, settings);
    fallbacks = collect_fallbacks(flux, daily, windows, settings);
  }
  const auto per_day = static_cast<std::size_t>(settings.RunPerDay);
  for (std::size_t r = per_day - 1; r < flux.size(); r += per_day) {
    const std::size_t d = (r + 1) / per_day - 1;
    append(daily, day_values(flux, daily, windows, settings, fallbacks, r, d));
  }
}

}  // namespace fluxcanopy
