#include "micromet/effective_big_leaf.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "core/missing_value.h"
#include "physiology/leaf_photosynthesis.h"

namespace fluxcanopy {

namespace {

constexpr int kGridSteps = 100;                                 // per axis of the grid search
constexpr double kGridStep = 0.01;                              // share of the maximum per step
constexpr double kSlopeLightShare = 0.05;                       // alpha grid: A_max / (0.05 I_max)
constexpr double kTranspirationToMolar = 5.555555555555555e-5;  // mol mg-1 of water, 1/18000

// Pairs summed between two checks of a partial sum against the bound.
constexpr std::size_t kBlock = 64;
// Relative widening of a computed model value to cover its rounding, and
// relative shrinking of a computed bound on a sum of squares to cover the
// rounding of the bound and of the sum (see pruned_grid_search and
// RectangleSearch).
constexpr double kModelMargin = 1e-12;
constexpr double kSumMargin = 1e-9;
// Rectangles of at most this many grid points are summed point by point:
// a bound costs two model values per pair, a point one, and small
// rectangles near the best point are rarely ruled out.
constexpr int kLeafPoints = 6;
// Largest pair count for which kSumMargin covers the rounding of a sum.
constexpr std::size_t kMaxBoundedPairs = 1000000;
// Magnitudes (umol m-2 s-1) within which no product, quotient or square of
// the rectangle search leaves the normal range of doubles; other inputs
// take the pruned grid search.
constexpr double kSmallestMagnitude = 1e-30;
constexpr double kLargestMagnitude = 1e30;

// The fitted light response: the grid point of least squared deviation.
struct LightResponse {
  double P = 0.0;       // light-saturated GPP, umol m-2 s-1
  double alpha = 0.01;  // initial slope, umol umol-1
};

// Grid values of P (umol m-2 s-1) and alpha (umol umol-1) as the plain
// search computes them; rounding is monotone, so both never decrease with
// the step for A_max > 0 and I_max > 0.
double grid_P(int j, double A_max) { return j * kGridStep * A_max; }
double grid_alpha(int k, double A_max, double I_max) {
  return k * kGridStep * A_max / (kSlopeLightShare * I_max);
}

// Tracks the winner of the grid search in any visiting order: the least sum,
// of equal sums the first point in grid order (P outer, alpha inner). Before
// any point the bound is the no-result value, which wins ties, and a
// not-a-number sum never wins.
struct BestPoint {
  double sum = NO_RESULT_VALUE;
  int order = -1;
  LightResponse response;

  bool ties_win(int order_) const { return order_ < order; }
  void offer(double sum_, int order_, double P, double alpha) {
    if (sum_ < sum || (ties_win(order_) && sum_ == sum)) {
      sum = sum_;
      order = order_;
      response = {P, alpha};
    }
  }
};

// Any input: every grid point, with pruning that needs no assumption on the
// values. The squared deviations of a block of pairs are computed first
// (independent divisions that the compiler can pair) and then added in pair
// order, so every sum is the one of a plain loop. A sum of non-negative
// terms never decreases, so once a partial sum shows that a grid point
// cannot win, its remaining pairs are skipped. To find a low sum early, the
// points are visited coarse grid first (every tenth step), then around the
// coarse grid's best point, then the rest.
LightResponse pruned_grid_search(const std::vector<double>& A, const std::vector<double>& I,
                                 double A_max, double I_max) {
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
  if (pairs <= kMaxBoundedPairs && lit > 0) {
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
    if (!(sample_sum * (1.0 - kSumMargin) <= bound)) {
      return std::numeric_limits<double>::infinity();
    }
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
  BestPoint best;
  bool visited[kGridSteps][kGridSteps] = {};
  const auto visit = [&](int j, int k) {
    if (visited[j][k]) return;
    visited[j][k] = true;
    const double P = grid_P(j, A_max);
    const double alpha = grid_alpha(k, A_max, I_max);
    const int order = j * kGridSteps + k;
    best.offer(deviation_sum(P, alpha, best.sum, best.ties_win(order)), order, P, alpha);
  };
  for (int j = 0; j < kGridSteps; j += kCoarse)
    for (int k = 0; k < kGridSteps; k += kCoarse) visit(j, k);
  if (best.order >= 0) {
    const int j0 = best.order / kGridSteps;
    const int k0 = best.order % kGridSteps;
    for (int j = std::max(0, j0 - kCoarse); j <= std::min(kGridSteps - 1, j0 + kCoarse); ++j)
      for (int k = std::max(0, k0 - kCoarse); k <= std::min(kGridSteps - 1, k0 + kCoarse); ++k)
        visit(j, k);
  }
  for (int j = 0; j < kGridSteps; ++j)
    for (int k = 0; k < kGridSteps; ++k) visit(j, k);
  return best.response;
}

// True when the rectangle search applies: 1 to 10^6 pairs, positive maxima,
// no negative or non-finite light, and every value zero or of a magnitude
// within [1e-30, 1e30], so that no step of the search under- or overflows.
bool suits_rectangle_search(const std::vector<double>& A, const std::vector<double>& I,
                            double A_max, double I_max) {
  const auto moderate = [](double x) {
    const double magnitude = std::fabs(x);
    return magnitude >= kSmallestMagnitude && magnitude <= kLargestMagnitude;
  };
  if (A.empty() || A.size() > kMaxBoundedPairs) return false;
  if (!(A_max > 0.0 && moderate(A_max) && I_max > 0.0 && moderate(I_max))) return false;
  for (double a : A) {
    if (a != 0.0 && !moderate(a)) return false;
  }
  for (double light : I) {
    if (light != 0.0 && !(light > 0.0 && moderate(light))) return false;
  }
  return true;
}

// Branch and bound over rectangles of grid points, for inputs that suit it.
//
// The edges of the grid are settled directly. At P = 0 (j = 0) and alpha > 0
// every model value is 0 * I / (0 + I): 0 for lit pairs and not-a-number for
// dark ones; at alpha = 0 (k = 0) and P > 0 it is P I / (inf + I) = 0. So all
// points of the row j = 0 with k >= 1 share one sum, as do all points of the
// column k = 0 with j >= 1, and the first of each, (0, 1) and (1, 0), beats
// the rest on ties; (0, 0) sums not-a-number terms. Those three points are
// summed exactly.
//
// Inside (j, k >= 1), P > 0 and alpha > 0. A dark pair's model value is
// 0 / (P / alpha) = 0 at every point, so its squared deviation is A^2 there,
// in the bound as in every sum. For a lit pair the exact
// f = P I / (P / alpha + I) grows with P and with alpha, and the computed f
// carries at most four roundings (P / alpha, the sum, P I, the quotient; the
// sum of positive terms keeps the relative error), a relative error below
// 4.5 u (u = 2^-53). The grid values never decrease with the step, so over a
// rectangle [j0, j1] x [k0, k1] every computed f lies in [low, high],
// low = f(j0, k0) (1 - 1e-12) and high = f(j1, k1) (1 + 1e-12) from the
// computed corner values (the margin covers the 9 u between two computed
// values and the product's rounding). A point's computed squared deviation is
// then at least the computed squared distance of A to [low, high] times
// (1 - 6.1 u): each carries the rounding of its difference twice and that of
// its square once. Summing n non-negative terms in any order changes the sum
// by at most a factor 1 +- (n - 1) u, so for up to 10^6 pairs the computed
// sum of every point in the rectangle is at least the computed bound times
// (1 - 2.3e-10): when the bound times (1 - 1e-9) still exceeds the best sum
// so far, no point in the rectangle wins or ties. Any subset of the pairs
// gives a smaller bound, so a partial bound prunes as well. Unpruned
// rectangles are split in two down to a few points, visited one by one: a
// point is first bounded by its own squared deviations added in four lanes,
// and only when that does not rule it out is it summed in pair order like
// the plain loop.
class RectangleSearch {
 public:
  RectangleSearch(const std::vector<double>& A, const std::vector<double>& I, double A_max,
                  double I_max)
      : A_(A), I_(I), terms_(A.size()) {
    for (int j = 0; j < kGridSteps; ++j) P_[j] = grid_P(j, A_max);
    for (int k = 0; k < kGridSteps; ++k) alpha_[k] = grid_alpha(k, A_max, I_max);
    for (std::size_t m = 0; m < A.size(); ++m) {
      if (I[m] > 0.0) {
        lit_A_.push_back(A[m]);
        lit_I_.push_back(I[m]);
        lit_position_.push_back(m);
      } else {
        terms_[m] = A[m] * A[m];
        dark_sum_ += terms_[m];
      }
    }
    lit_squares_.resize(lit_A_.size());
  }

  LightResponse run() {
    sum_edge_point(0, 0);
    sum_edge_point(0, 1);
    sum_edge_point(1, 0);
    const auto [j0, k0] = descend(coarse_best());
    search(1, kGridSteps - 1, 1, kGridSteps - 1, j0, k0);
    return best_.response;
  }

 private:
  bool loses(double bound) const { return bound * (1.0 - kSumMargin) > best_.sum; }

  // The plain loop's sum of one point, used where the model values may be
  // not-a-number.
  void sum_edge_point(int j, int k) {
    const double P = P_[j];
    const double alpha = alpha_[k];
    const double half_saturation = P / alpha;  // umol m-2 s-1
    double sum = 0.0;
    for (std::size_t m = 0; m < A_.size(); ++m) {
      const double d = A_[m] - P * I_[m] / (half_saturation + I_[m]);
      sum += d * d;
    }
    visited_[j][k] = true;
    best_.offer(sum, j * kGridSteps + k, P, alpha);
  }

  // An inner point: bounded in four lanes first, summed in pair order only
  // when it may win. Returns whether it became the best point.
  bool visit(int j, int k) {
    if (visited_[j][k]) return false;
    visited_[j][k] = true;
    const double P = P_[j];
    const double alpha = alpha_[k];
    const double half_saturation = P / alpha;  // umol m-2 s-1
    const std::size_t lit = lit_A_.size();
    double lane[4] = {dark_sum_, 0.0, 0.0, 0.0};
    for (std::size_t start = 0; start < lit; start += kBlock) {
      const std::size_t end = std::min(lit, start + kBlock);
      for (std::size_t q = start; q < end; ++q) {
        const double d = lit_A_[q] - P * lit_I_[q] / (half_saturation + lit_I_[q]);
        lit_squares_[q] = d * d;
      }
      std::size_t q = start;
      for (; q + 4 <= end; q += 4) {
        for (int l = 0; l < 4; ++l) lane[l] += lit_squares_[q + l];
      }
      for (; q < end; ++q) lane[0] += lit_squares_[q];
      if (loses((lane[0] + lane[1]) + (lane[2] + lane[3]))) return false;
    }
    for (std::size_t q = 0; q < lit; ++q) terms_[lit_position_[q]] = lit_squares_[q];
    double sum = 0.0;
    for (double term : terms_) sum += term;
    const int order = j * kGridSteps + k;
    const int before = best_.order;
    best_.offer(sum, order, P, alpha);
    return best_.order != before;
  }

  // Lower bound on the sums of the rectangle; stops early, with a partial
  // bound, once that bound already rules the rectangle out.
  bool rectangle_loses(int j0, int j1, int k0, int k1) const {
    const double P_low = P_[j0];
    const double P_high = P_[j1];
    const double half_low = P_low / alpha_[k0];    // umol m-2 s-1
    const double half_high = P_high / alpha_[k1];  // umol m-2 s-1
    const std::size_t lit = lit_A_.size();
    double lane[4] = {dark_sum_, 0.0, 0.0, 0.0};
    double gaps[kBlock];
    for (std::size_t start = 0; start < lit; start += kBlock) {
      const std::size_t count = std::min(kBlock, lit - start);
      const double* a = lit_A_.data() + start;
      const double* light = lit_I_.data() + start;
      for (std::size_t q = 0; q < count; ++q) {
        const double low = P_low * light[q] / (half_low + light[q]) * (1.0 - kModelMargin);
        const double high = P_high * light[q] / (half_high + light[q]) * (1.0 + kModelMargin);
        const double below = low - a[q];
        const double above = a[q] - high;
        const double gap = below > 0.0 ? below : (above > 0.0 ? above : 0.0);
        gaps[q] = gap * gap;
      }
      std::size_t q = 0;
      for (; q + 4 <= count; q += 4) {
        for (int l = 0; l < 4; ++l) lane[l] += gaps[q + l];
      }
      for (; q < count; ++q) lane[0] += gaps[q];
      if (loses((lane[0] + lane[1]) + (lane[2] + lane[3]))) return true;
    }
    return false;
  }

  // The best inner point of a coarse grid (every twentieth step, ending at
  // 99).
  std::pair<int, int> coarse_best() {
    constexpr int kCoarse = 20;
    std::pair<int, int> at{kGridSteps - 1, kGridSteps - 1};
    for (int j = kCoarse - 1; j < kGridSteps; j += kCoarse)
      for (int k = kCoarse - 1; k < kGridSteps; k += kCoarse)
        if (visit(j, k)) at = {j, k};
    return at;
  }

  // Walks from a point to a neighbour of lower sum until none is lower, so
  // that the rectangles are bounded against a low sum from the start.
  std::pair<int, int> descend(std::pair<int, int> at) {
    for (bool moved = true; moved;) {
      moved = false;
      const auto [j, k] = at;
      for (int dj = -1; dj <= 1; ++dj)
        for (int dk = -1; dk <= 1; ++dk) {
          const int jn = j + dj;
          const int kn = k + dk;
          if (jn < 1 || jn >= kGridSteps || kn < 1 || kn >= kGridSteps) continue;
          if (visit(jn, kn)) {
            at = {jn, kn};
            moved = true;
          }
        }
    }
    return at;
  }

  // Depth first over [j0, j1] x [k0, k1], the half holding (j_near, k_near)
  // first.
  void search(int j0, int j1, int k0, int k1, int j_near, int k_near) {
    if ((j1 - j0 + 1) * (k1 - k0 + 1) <= kLeafPoints) {
      for (int j = j0; j <= j1; ++j)
        for (int k = k0; k <= k1; ++k) visit(j, k);
      return;
    }
    // A rectangle that holds the best point cannot be ruled out: skip its
    // bound.
    const int j_best = best_.order / kGridSteps;
    const int k_best = best_.order % kGridSteps;
    const bool holds_best = j0 <= j_best && j_best <= j1 && k0 <= k_best && k_best <= k1;
    if (!holds_best && rectangle_loses(j0, j1, k0, k1)) return;
    if (j1 - j0 >= k1 - k0) {
      const int mid = (j0 + j1) / 2;
      if (j_near > mid) {
        search(mid + 1, j1, k0, k1, j_near, k_near);
        search(j0, mid, k0, k1, j_near, k_near);
      } else {
        search(j0, mid, k0, k1, j_near, k_near);
        search(mid + 1, j1, k0, k1, j_near, k_near);
      }
    } else {
      const int mid = (k0 + k1) / 2;
      if (k_near > mid) {
        search(j0, j1, mid + 1, k1, j_near, k_near);
        search(j0, j1, k0, mid, j_near, k_near);
      } else {
        search(j0, j1, k0, mid, j_near, k_near);
        search(j0, j1, mid + 1, k1, j_near, k_near);
      }
    }
  }

  const std::vector<double>& A_;  // GPP of the pairs, umol m-2 s-1
  const std::vector<double>& I_;  // APAR of the pairs, umol m-2 s-1
  double P_[kGridSteps];          // umol m-2 s-1
  double alpha_[kGridSteps];      // umol umol-1
  std::vector<double> lit_A_;     // the pairs with I > 0, in pair order
  std::vector<double> lit_I_;
  std::vector<std::size_t> lit_position_;
  std::vector<double> lit_squares_;  // of the point being summed
  std::vector<double> terms_;        // squared deviations in pair order
  double dark_sum_ = 0.0;            // of A^2 over the pairs with I = 0
  bool visited_[kGridSteps][kGridSteps] = {};
  BestPoint best_;
};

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
  // equal sums the first in grid order (P outer, alpha inner) wins. With
  // A_max = 0 every grid P is 0 and every alpha 0 or not-a-number, so every
  // model value is 0 / 0 or x / not-a-number: no sum over pairs is a number
  // and the start point stays.
  LightResponse response;
  if (A_max == 0.0 && !A.empty()) {
    response = LightResponse{};
  } else if (suits_rectangle_search(A, I, A_max, I_max)) {
    response = RectangleSearch(A, I, A_max, I_max).run();
  } else {
    response = pruned_grid_search(A, I, A_max, I_max);
  }

  const double best_P = response.P;
  const double best_alpha = response.alpha;
  const double limit = std::trunc(I_max);
  for (double light = 0.0; light < limit; light += 1.0) {
    if (fraction * best_P < light * best_P / (best_P / best_alpha + light)) return light;
  }
  return limit;
}

void effective_parameters_step(FluxDataSet& flux, const RunSettings& settings, double fraction,
                               int use_kb_inverse, ThreadPool* pool) {
  // The inversion always uses the dPF1997 constants and reads no parameter
  // set: it fills a fresh CanopyResults per record.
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
    CanopyResults results;
    effective_big_leaf_vcmax(results, obs);
    flux.Vcmax_ebl[i] = results.Vcmax_ebl;
    flux.Vcmax25_ebl[i] = results.Vcmax25_ebl;
    flux.Ci_ebl[i] = results.Ci_ebl;
  }
}

}  // namespace fluxcanopy
