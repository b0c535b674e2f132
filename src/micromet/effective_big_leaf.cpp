#include "micromet/effective_big_leaf.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/missing_value.h"
#include "physiology/leaf_photosynthesis.h"
#include "physiology/model_configuration.h"

namespace fluxcanopy {

namespace {

constexpr int kGridSteps = 100;                                 // per axis of the grid search
constexpr double kGridStep = 0.01;                              // share of the maximum per step
constexpr double kSlopeLightShare = 0.05;                       // alpha grid: A_max / (0.05 I_max)
constexpr double kTranspirationToMolar = 5.555555555555555e-5;  // mol mg-1 of water, 1/18000

}  // namespace

double light_threshold(const std::vector<double>& gpp, const std::vector<double>& apar,
                       double fraction) {
  double A_max = MISSING_VALUE;
  double I_max = MISSING_VALUE;
  for (double a : gpp) {
    if (!is_missing(a) && a > A_max) A_max = a;
  }
  for (double i : apar) {
    if (!is_missing(i) && i > I_max) I_max = i;
  }
  // Only pairs with both values present enter the fit.
  std::vector<double> A;
  std::vector<double> I;
  const std::size_t n = std::min(gpp.size(), apar.size());
  A.reserve(n);
  I.reserve(n);
  for (std::size_t k = 0; k < n; ++k) {
    if (!is_missing(gpp[k]) && !is_missing(apar[k])) {
      A.push_back(gpp[k]);
      I.push_back(apar[k]);
    }
  }

  // Grid search for the point (P, alpha) of least squared deviation; of
  // equal sums the first in grid order (P outer, alpha inner) wins. The
  // squared deviations of a block of pairs are computed first (independent
  // divisions that the compiler can pair) and then added in pair order, so
  // every sum is the one of a plain loop. A sum of non-negative terms never
  // decreases, so once a partial sum shows that a grid point cannot win, its
  // remaining pairs are skipped; a not-a-number sum never wins. To find a
  // low sum early, the points are visited coarse grid first (every tenth
  // step), then around the coarse grid's best point, then the rest; the
  // order of the grid decides ties, so the winner is the plain loop's.
  constexpr std::size_t kBlock = 64;
  constexpr int kCoarse = 10;
  const std::size_t pairs = A.size();
  // A sample of up to 16 lit pairs spread over the window: a point whose
  // sample sum already exceeds the bound loses. For non-negative terms the
  // computed sum of all pairs is at least the computed sum of any of them
  // times (1 - (pairs + 16) u) (u = 2^-53), well within the factor 1 - 1e-9
  // used below for up to 10^6 pairs; beyond that the sample is not used.
  constexpr std::size_t kSample = 16;
  std::vector<std::size_t> sample;
  std::size_t lit = 0;
  for (double light : I) lit += light > 0.0 ? 1 : 0;
  if (pairs <= 1000000 && lit > 0) {
    const std::size_t stride = std::max<std::size_t>(1, lit / kSample);
    std::size_t seen = 0;
    for (std::size_t m = 0; m < pairs && sample.size() < kSample; ++m) {
      if (!(I[m] > 0.0)) continue;
      if (seen++ % stride == 0) sample.push_back(m);
    }
  }
  const auto deviation_sum = [&](double P, double alpha, double bound, bool ties_win) {
    const double half_saturation = P / alpha;  // umol m-2 s-1
    double sample_sum = 0.0;
    for (std::size_t m : sample) {
      const double d = A[m] - P * I[m] / (half_saturation + I[m]);
      sample_sum += d * d;
    }
    if (!(sample_sum * (1.0 - 1e-9) <= bound)) return std::numeric_limits<double>::infinity();
    double squares[kBlock];
    double sum = 0.0;
    for (std::size_t start = 0; start < pairs && (ties_win ? sum <= bound : sum < bound);
         start += kBlock) {
      const std::size_t count = std::min(kBlock, pairs - start);
      const double* a = A.data() + start;
      const double* light = I.data() + start;
      for (std::size_t m = 0; m < count; ++m) {
        const double d = a[m] - P * light[m] / (half_saturation + light[m]);
        squares[m] = d * d;
      }
      for (std::size_t m = 0; m < count; ++m) sum += squares[m];
    }
    return sum;
  };
  // Before any point the bound is the no-result value, which wins ties.
  double best_sum = NO_RESULT_VALUE;
  int best_order = -1;
  double best_P = 0.0;
  double best_alpha = 0.01;
  bool visited[kGridSteps][kGridSteps] = {};
  const auto visit = [&](int j, int k) {
    if (visited[j][k]) return;
    visited[j][k] = true;
    const double P = j * kGridStep * A_max;
    const double alpha = k * kGridStep * A_max / (kSlopeLightShare * I_max);
    const int order = j * kGridSteps + k;
    const bool ties_win = order < best_order;
    const double sum = deviation_sum(P, alpha, best_sum, ties_win);
    if (sum < best_sum || (ties_win && sum == best_sum)) {
      best_sum = sum;
      best_order = order;
      best_P = P;
      best_alpha = alpha;
    }
  };
  for (int j = 0; j < kGridSteps; j += kCoarse)
    for (int k = 0; k < kGridSteps; k += kCoarse) visit(j, k);
  if (best_order >= 0) {
    const int j0 = best_order / kGridSteps;
    const int k0 = best_order % kGridSteps;
    for (int j = std::max(0, j0 - kCoarse); j <= std::min(kGridSteps - 1, j0 + kCoarse); ++j)
      for (int k = std::max(0, k0 - kCoarse); k <= std::min(kGridSteps - 1, k0 + kCoarse); ++k)
        visit(j, k);
  }
  for (int j = 0; j < kGridSteps; ++j)
    for (int k = 0; k < kGridSteps; ++k) visit(j, k);

  const double limit = std::trunc(I_max);
  for (double light = 0.0; light < limit; light += 1.0) {
    if (fraction * best_P < light * best_P / (best_P / best_alpha + light)) return light;
  }
  return limit;
}

void effective_parameters_step(FluxDataSet& flux, const RunSettings& settings, double fraction,
                               int use_kb_inverse, ThreadPool* pool) {
  // The inversion always uses the dPF1997 constants; only the missing
  // marker and the object's counter matter here.
  const ModelConfiguration config = make_model_configuration(settings);
  const long long n = static_cast<long long>(flux.size());
  const long long per_day = settings.RunPerDay;
  const long long half_window = (settings.WindowSize_optimization - 1) / 2;

  // The light threshold of every day, from the window of days around it;
  // the days are independent, so they may be fitted in parallel.
  const long long days = per_day > 0 ? (n + per_day - 1) / per_day : 0;
  std::vector<double> thresholds(static_cast<std::size_t>(days), 0.0);
  const auto fit_day = [&](std::size_t day) {
    const long long i = static_cast<long long>(day) * per_day;
    const long long begin = std::max(0LL, i - per_day * half_window);
    const long long end = std::min(i + per_day * (half_window + 1), n);
    std::vector<double> gpp(flux.GPP.begin() + begin, flux.GPP.begin() + end);
    std::vector<double> apar(flux.APAR.begin() + begin, flux.APAR.begin() + end);
    thresholds[day] = light_threshold(gpp, apar, fraction);
  };
  if (pool != nullptr) {
    pool->parallel_for(thresholds.size(), fit_day);
  } else {
    for (std::size_t day = 0; day < thresholds.size(); ++day) fit_day(day);
  }

  for (long long i = 0; i < n; ++i) {
    BigLeafObservation obs;
    obs.Ca = flux.Ca[i];
    obs.Tl = is_missing(flux.Ts[i]) ? flux.Ta[i] : flux.Ts[i];
    obs.P = flux.Pa[i];
    obs.I = flux.APAR[i];
    obs.A = flux.GPP[i];
    obs.E = is_missing(flux.Ec[i]) ? MISSING_VALUE : flux.Ec[i] * kTranspirationToMolar;
    obs.gc = flux.gc[i];
    obs.ga = use_kb_inverse != 0 ? flux.ga_h[i] : flux.ga[i];
    obs.I_min = thresholds[static_cast<std::size_t>(i / per_day)];
    obs.Rd0 = 0.0;
    CanopyModel model(MISSING_VALUE, config);
    effective_big_leaf_vcmax(model, obs);
    flux.Vcmax_ebl[i] = model.Vcmax_ebl;
    flux.Vcmax25_ebl[i] = model.Vcmax25_ebl;
    flux.Ci_ebl[i] = model.Ci_ebl;
  }
}

}  // namespace fluxcanopy
