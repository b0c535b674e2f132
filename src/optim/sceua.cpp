#include "optim/sceua.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "core/messages.h"

namespace fluxcanopy {

namespace {

constexpr std::uint32_t kMultiplier = 214013u;
constexpr std::uint32_t kIncrement = 2531011u;
constexpr double kUniformDivisor = 32769.0;      // outputs 0..32767 map into (0, 1)
constexpr double kStatisticsFloor = 1e-20;       // delta of the population statistics
constexpr double kConvergedRange = 0.001;        // gnrng at or below: population converged
constexpr long long kClockModulus = 2147483647;  // seed base from the clock
constexpr int kCriterLength = 20;                // best values remembered over loops
// A coordinate whose focal value lies outside its bounds could be redrawn for
// ever; after this many rejected draws it is put on the nearer bound.
constexpr long kMaxRedraws = 1000000;

// Ascending order with non-numbers last, so that the ordering stays a strict
// weak order whatever the objective returns.
bool ranks_before(double left, double right) {
  if (std::isnan(right)) return !std::isnan(left);
  return left < right;
}

}  // namespace

int SceUaRandom::next_integer() {
  state_ = state_ * kMultiplier + kIncrement;
  return static_cast<int>((state_ >> 16) & 0x7fffu);
}

double SceUaRandom::uniform_deviate() {
  return static_cast<double>(next_integer() + 1) / kUniformDivisor;
}

double SceUaRandom::gaussian_deviate() {
  if (has_cached_) {
    has_cached_ = false;
    return cached_fac_ * cached_y2_;
  }
  has_cached_ = true;
  double y1 = 0.0;
  double y2 = 0.0;
  double r = 0.0;
  do {
    y1 = 2.0 * uniform_deviate() - 1.0;
    y2 = 2.0 * uniform_deviate() - 1.0;
    r = y1 * y1 + y2 * y2;
  } while (r >= 1.0 || r == 0.0);
  const double fac = std::sqrt((-2.0 * std::log(r)) / r);
  cached_fac_ = fac;
  cached_y2_ = y2;
  return y1 * fac;
}

void SceUaOptimizer::add_seeds(int count, bool use_clock, std::optional<long long> seed_base) {
  long long base = 0;
  if (seed_base.has_value()) {
    base = *seed_base;
  } else if (use_clock) {
    base = static_cast<long long>(std::time(nullptr)) % kClockModulus;
  }
  for (int k = 1; k <= count; ++k) {
    // Unsigned arithmetic: the seed is T + k modulo 2^32 for any T.
    seeds.push_back(static_cast<std::uint32_t>(static_cast<unsigned long long>(base) +
                                               static_cast<unsigned long long>(k)));
  }
}

bool SceUaOptimizer::chkcst(std::span<const double> x) const {
  for (std::size_t j = 0; j < x.size(); ++j) {
    if (!(bl[j] <= x[j] && x[j] <= bu[j])) return false;
  }
  return true;
}

void SceUaOptimizer::getpnt(int idist, std::span<const double> focal, std::span<const double> scale,
                            std::span<double> x) {
  for (std::size_t j = 0; j < x.size(); ++j) {
    const double width = bu[j] - bl[j];
    for (long draw = 0;; ++draw) {
      const double r = idist == 1 ? random.uniform_deviate() : random.gaussian_deviate();
      x[j] = focal[j] + (scale[j] * r) * width;
      if (bl[j] <= x[j] && x[j] <= bu[j]) break;
      if (draw >= kMaxRedraws) {
        x[j] = focal[j] < bl[j] ? bl[j] : bu[j];
        break;
      }
    }
  }
}

void SceUaOptimizer::comp(int nopt, int npg, int g_old, std::span<double> x, std::span<double> xf,
                          std::span<double> scratch_x, std::span<double> scratch_f) {
  const int g_new = g_old - 1;
  const auto n = static_cast<std::size_t>(nopt);
  for (int c = 0; c < g_new; ++c) {
    for (int k = 0; k < npg; ++k) {
      const auto from = static_cast<std::size_t>(k * g_old + c);
      const auto to = static_cast<std::size_t>(k * g_new + c);
      std::copy_n(x.begin() + from * n, n, scratch_x.begin() + to * n);
      scratch_f[to] = xf[from];
    }
  }
  const auto kept = static_cast<std::size_t>(g_new * npg);
  std::copy_n(scratch_x.begin(), kept * n, x.begin());
  std::copy_n(scratch_f.begin(), kept, xf.begin());
}

// Stable ascending ranking of the first n points by value.
void SceUaOptimizer::sort_population(int n, std::span<double> x, std::span<double> xf) {
  const auto count = static_cast<std::size_t>(n);
  const auto dims = static_cast<std::size_t>(nopt);
  std::vector<int>& order = w_.order;
  order.resize(count);
  for (std::size_t i = 0; i < count; ++i) order[i] = static_cast<int>(i);
  // Insertion sort: stable, allocation-free, and linear on the nearly ranked
  // complexes it mostly sees.
  for (std::size_t i = 1; i < count; ++i) {
    const int moving = order[i];
    std::size_t k = i;
    while (k > 0 && ranks_before(xf[static_cast<std::size_t>(moving)],
                                 xf[static_cast<std::size_t>(order[k - 1])])) {
      order[k] = order[k - 1];
      --k;
    }
    order[k] = moving;
  }
  std::vector<double>& sx = w_.scratch_x;
  std::vector<double>& sf = w_.scratch_f;
  for (std::size_t i = 0; i < count; ++i) {
    const auto from = static_cast<std::size_t>(order[i]);
    std::copy_n(x.begin() + from * dims, dims, sx.begin() + i * dims);
    sf[i] = xf[from];
  }
  std::copy_n(sx.begin(), count * dims, x.begin());
  std::copy_n(sf.begin(), count, xf.begin());
}

// Population statistics of the first n points: the spread of each parameter
// relative to its range (xnstd) and the normalised geometric range gnrng.
// A parameter with equal bounds is fixed: spread 0, not part of gnrng.
void SceUaOptimizer::parstt(int n) {
  const auto dims = static_cast<std::size_t>(nopt);
  double gsum = 0.0;
  int free_parameters = 0;
  for (std::size_t k = 0; k < dims; ++k) {
    if (bl[k] == bu[k]) {
      w_.xnstd[k] = 0.0;
      continue;
    }
    double xmax = -HUGE_VAL;
    double xmin = HUGE_VAL;
    double xsum1 = 0.0;
    double xsum2 = 0.0;
    for (int i = 0; i < n; ++i) {
      const double v = w_.x[static_cast<std::size_t>(i) * dims + k];
      xmax = std::max(xmax, v);
      xmin = std::min(xmin, v);
      xsum1 += v;
      xsum2 += v * v;
    }
    const double xmean = xsum1 / n;
    double variance = xsum2 / n - xmean * xmean;
    if (variance <= kStatisticsFloor) variance = kStatisticsFloor;
    w_.xnstd[k] = std::sqrt(variance) / w_.bound[k];
    gsum += std::log(kStatisticsFloor + (xmax - xmin) / w_.bound[k]);
    ++free_parameters;
  }
  w_.gnrng = free_parameters > 0 ? std::exp(gsum / free_parameters) : 0.0;
  w_.converged = w_.gnrng <= kConvergedRange;
}

void SceUaOptimizer::choose_subcomplex(int npg, int nps, std::span<int> lcs) {
  if (nps == npg) {
    for (int k = 0; k < nps; ++k) lcs[static_cast<std::size_t>(k)] = k;
    return;
  }
  const double npg_half = npg + 0.5;
  const double pairs = static_cast<double>(npg * (npg + 1));
  for (int k = 0; k < nps; ++k) {
    int position = 0;
    bool taken = true;
    while (taken) {
      const double u = random.uniform_deviate();
      position = static_cast<int>(npg_half - std::sqrt(npg_half * npg_half - pairs * u));
      taken = std::find(lcs.begin(), lcs.begin() + k, position) != lcs.begin() + k;
    }
    lcs[static_cast<std::size_t>(k)] = position;
  }
  std::sort(lcs.begin(), lcs.begin() + nps);
}

// Competitive complex evolution step on the ranked subcomplex s: the worst
// point is replaced by its reflection through the centroid of the others,
// else by the contraction towards it, else by a random point around the
// best one; the budget test comes before every further evaluation.
void SceUaOptimizer::cce(const ObjectiveFunction& functn) {
  const auto dims = static_cast<std::size_t>(nopt);
  const auto n = static_cast<std::size_t>(nps);
  const std::span<const double> sb(w_.s.data(), dims);
  const std::span<const double> sw(w_.s.data() + (n - 1) * dims, dims);
  const double fw = w_.sf[n - 1];
  std::vector<double>& ce = w_.ce;
  std::vector<double>& snew = w_.snew;

  for (std::size_t j = 0; j < dims; ++j) {
    if (bl[j] == bu[j]) {
      ce[j] = bl[j];
      continue;
    }
    double sum = 0.0;
    for (std::size_t i = 0; i + 1 < n; ++i) sum += w_.s[i * dims + j];
    ce[j] = sum / static_cast<double>(n - 1);
  }

  for (std::size_t j = 0; j < dims; ++j) snew[j] = ce[j] + (ce[j] - sw[j]);
  if (!chkcst(snew)) getpnt(2, sb, w_.xnstd, snew);
  double fnew = functn(snew);
  ++icall;

  if (fnew > fw) {
    if (icall >= maxn) return;
    for (std::size_t j = 0; j < dims; ++j) snew[j] = ce[j] - (ce[j] - sw[j]) / 2.0;
    fnew = functn(snew);
    ++icall;
    if (fnew > fw) {
      if (icall >= maxn) return;
      getpnt(2, sb, w_.xnstd, snew);
      fnew = functn(snew);
      ++icall;
    }
  }
  std::copy_n(snew.begin(), dims, w_.s.begin() + (n - 1) * dims);
  w_.sf[n - 1] = fnew;
}

void SceUaOptimizer::print_line(const char* line) {
  if (quiet()) return;
  if (transcript != nullptr) {
    transcript->append(line);
  } else {
    std::fputs(line, stdout);
  }
}

void SceUaOptimizer::prepare_workspace() {
  const auto dims = static_cast<std::size_t>(nopt);
  const int npt = ngs * npg;
  Workspace& w = w_;
  w.x.assign(static_cast<std::size_t>(npt) * dims, 0.0);
  w.xf.assign(static_cast<std::size_t>(npt), 0.0);
  w.cx.assign(static_cast<std::size_t>(npg) * dims, 0.0);
  w.cf.assign(static_cast<std::size_t>(npg), 0.0);
  w.s.assign(static_cast<std::size_t>(nps) * dims, 0.0);
  w.sf.assign(static_cast<std::size_t>(nps), 0.0);
  w.lcs.assign(static_cast<std::size_t>(nps), 0);
  w.bound.resize(dims);
  for (std::size_t j = 0; j < dims; ++j) w.bound[j] = bu[j] - bl[j];
  w.xnstd.assign(dims, 0.0);
  w.unit_scale.assign(dims, 1.0);
  w.ce.assign(dims, 0.0);
  w.snew.assign(dims, 0.0);
  w.scratch_x.assign(static_cast<std::size_t>(npt) * dims, 0.0);
  w.scratch_f.assign(static_cast<std::size_t>(npt), 0.0);
  std::fill(std::begin(w.criter), std::end(w.criter), 0.0);
  w.gnrng = 0.0;
  w.converged = false;
}

void SceUaOptimizer::record_best() {
  best_point.assign(w_.x.begin(), w_.x.begin() + static_cast<std::ptrdiff_t>(nopt));
  best_value = w_.xf[0];
}

// Initial population: `a` (with iniflg 1) and uniform samples of the box,
// ranked, with its spread; returns the number of points evaluated before the
// budget ran out (the whole population when it did not).
int SceUaOptimizer::initial_population(const ObjectiveFunction& functn) {
  const auto dims = static_cast<std::size_t>(nopt);
  const int npt = ngs * npg;
  Workspace& w = w_;
  auto point = [&](std::size_t i) { return std::span<double>(w.x.data() + i * dims, dims); };
  int npt1 = npt;
  if (iniflg == 1) {
    std::copy_n(a.begin(), dims, w.x.begin());
  } else {
    getpnt(1, bl, w.unit_scale, point(0));
  }
  w.xf[0] = functn(point(0));
  icall = 1;
  for (int i = 1; i < npt; ++i) {
    getpnt(1, bl, w.unit_scale, point(static_cast<std::size_t>(i)));
    w.xf[static_cast<std::size_t>(i)] = functn(point(static_cast<std::size_t>(i)));
    ++icall;
    if (icall >= maxn) {
      npt1 = i + 1;
      break;
    }
  }
  sort_population(npt1, w.x, w.xf);
  record_best();
  // Spread of the initial population, so that the first loop's random
  // replacement points are drawn around the subcomplex's best point.
  parstt(npt1);
  return npt1;
}

// Evolves complex c of `complexes` (the points of ranks k * complexes + c)
// by nspl competitive steps on random subcomplexes, then puts it back.
void SceUaOptimizer::evolve_complex(int c, int complexes, const ObjectiveFunction& functn) {
  const auto dims = static_cast<std::size_t>(nopt);
  Workspace& w = w_;
  for (int k = 0; k < npg; ++k) {
    const auto rank = static_cast<std::size_t>(k * complexes + c);
    std::copy_n(w.x.begin() + static_cast<std::ptrdiff_t>(rank * dims), dims,
                w.cx.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(k) * dims));
    w.cf[static_cast<std::size_t>(k)] = w.xf[rank];
  }
  for (int step = 0; step < nspl; ++step) {
    choose_subcomplex(npg, nps, w.lcs);
    for (int k = 0; k < nps; ++k) {
      const auto from = static_cast<std::size_t>(w.lcs[static_cast<std::size_t>(k)]);
      std::copy_n(w.cx.begin() + static_cast<std::ptrdiff_t>(from * dims), dims,
                  w.s.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(k) * dims));
      w.sf[static_cast<std::size_t>(k)] = w.cf[from];
    }
    cce(functn);
    for (int k = 0; k < nps; ++k) {
      const auto to = static_cast<std::size_t>(w.lcs[static_cast<std::size_t>(k)]);
      std::copy_n(w.s.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(k) * dims),
                  dims, w.cx.begin() + static_cast<std::ptrdiff_t>(to * dims));
      w.cf[to] = w.sf[static_cast<std::size_t>(k)];
    }
    sort_population(npg, w.cx, w.cf);
    if (icall >= maxn) break;
  }
  for (int k = 0; k < npg; ++k) {
    const auto rank = static_cast<std::size_t>(k * complexes + c);
    std::copy_n(w.cx.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(k) * dims),
                dims, w.x.begin() + static_cast<std::ptrdiff_t>(rank * dims));
    w.xf[rank] = w.cf[static_cast<std::size_t>(k)];
  }
}

// Remembers this loop's best value; true when it improved on the value of
// kstop loops before by less than the fraction pcento.
bool SceUaOptimizer::improvement_stalled() {
  double* criter = w_.criter;
  criter[kCriterLength - 1] = best_value;
  if (kstop >= 1 && kstop < kCriterLength && nloop >= kstop + 1) {
    const double earlier = criter[kCriterLength - 1 - kstop];
    const double latest = criter[kCriterLength - 1];
    const double t = std::fabs(earlier - latest) / (std::fabs(earlier + latest) / 2.0);
    if (t < pcento || std::isnan(t)) return true;
  }
  for (int i = 0; i + 1 < kCriterLength; ++i) criter[i] = criter[i + 1];
  return false;
}

bool SceUaOptimizer::sceua(int search_index, const ObjectiveFunction& functn) {
  print_line(" ENTER THE SCEUA SUBROUTINE --- \n");
  icall = 0;
  nloop = 0;
  const bool usable = nopt >= 1 && ngs >= 1 && npg >= 1 && nps >= 2 && nps <= npg &&
                      a.size() >= static_cast<std::size_t>(nopt) &&
                      bl.size() >= static_cast<std::size_t>(nopt) &&
                      bu.size() >= static_cast<std::size_t>(nopt);
  if (!usable) {
    best_point.clear();
    best_value = NO_RESULT_VALUE;
    return true;
  }
  const bool has_seed = search_index >= 0 && static_cast<std::size_t>(search_index) < seeds.size();
  const std::uint32_t seed = has_seed ? seeds[static_cast<std::size_t>(search_index)] : 0u;
  if (independent_searches) {
    random.reset(seed);
  } else {
    random.seed(seed);
  }

  prepare_workspace();
  int complexes = ngs;
  int npt1 = initial_population(functn);
  if (icall >= maxn) return true;

  for (;;) {
    ++nloop;
    char line[64];
    std::snprintf(line, sizeof line, " ***  Evolution Loop Number %d\n", nloop);
    print_line(line);

    for (int c = 0; c < complexes; ++c) {
      evolve_complex(c, complexes, functn);
      if (icall >= maxn) break;
    }

    sort_population(npt1, w_.x, w_.xf);
    record_best();
    parstt(npt1);
    if (icall >= maxn) break;
    if (improvement_stalled()) break;
    if (w_.converged) break;

    // Drops the worst complex while more than mings remain.
    if (complexes > mings && complexes > 1) {
      comp(nopt, npg, complexes, w_.x, w_.xf, w_.scratch_x, w_.scratch_f);
      --complexes;
      npt1 = complexes * npg;
    }
  }
  return true;
}

}  // namespace fluxcanopy
