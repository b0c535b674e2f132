#include "micromet/effective_big_leaf.h"

#include <algorithm>
#include <cmath>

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

  // Grid search. The squared deviations of a block of pairs are computed
  // first (independent divisions that the compiler can pair) and then added
  // in pair order, so every sum is the one of a plain loop. A sum of
  // non-negative terms never decreases, so once a partial sum is not below
  // the best sum the grid point cannot win and its remaining pairs are
  // skipped; a not-a-number sum is skipped alike.
  constexpr std::size_t kBlock = 64;
  double squares[kBlock];
  const std::size_t pairs = A.size();
  double best_sum = NO_RESULT_VALUE;
  double best_P = 0.0;
  double best_alpha = 0.01;
  for (int j = 0; j < kGridSteps; ++j) {
    const double P = j * kGridStep * A_max;
    for (int k = 0; k < kGridSteps; ++k) {
      const double alpha = k * kGridStep * A_max / (kSlopeLightShare * I_max);
      const double half_saturation = P / alpha;  // umol m-2 s-1
      double sum = 0.0;
      for (std::size_t start = 0; start < pairs && sum < best_sum; start += kBlock) {
        const std::size_t count = std::min(kBlock, pairs - start);
        const double* a = A.data() + start;
        const double* light = I.data() + start;
        for (std::size_t m = 0; m < count; ++m) {
          const double d = a[m] - P * light[m] / (half_saturation + light[m]);
          squares[m] = d * d;
        }
        for (std::size_t m = 0; m < count; ++m) sum += squares[m];
      }
      if (sum < best_sum) {
        best_sum = sum;
        best_P = P;
        best_alpha = alpha;
      }
    }
  }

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
