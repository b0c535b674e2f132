/*
 * Exercises the SCE-UA optimizer from the bottom up: random streams, seed lists, subcomplex choice
 * and the dropping of a complex, then whole searches whose minima are known. Search tests take an
 * optimizer from make_optimizer, override a few fields, call sceua and read icall, nloop,
 * best_value and best_point from the same object. sceua prints while it runs, so each search sits
 * inside a stdout capture. Fixed seeds make exact comparisons repeatable.
 */
#include "optim/sceua.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace fluxcanopy {
namespace {

// A small, fully specified optimizer over nopt parameters in [-1, 1].
SceUaOptimizer make_optimizer(int nopt, int maxn, int ngs) {
  SceUaOptimizer opt;
  opt.maxn = maxn;
  opt.kstop = 5;
  opt.pcento = 0.0;
  opt.ngs = ngs;
  opt.nopt = nopt;
  // A complex holds 2 * nopt + 1 points. With nopt 2 and ngs 2 the population is 2 * 5 = 10, which
  // the budget test counts on.
  opt.npg = 2 * nopt + 1;
  opt.nps = nopt + 1;
  opt.nspl = 2 * nopt + 1;
  opt.mings = ngs;
  opt.iniflg = 0;
  opt.a.assign(static_cast<std::size_t>(nopt), 0.5);
  opt.bl.assign(static_cast<std::size_t>(nopt), -1.0);
  opt.bu.assign(static_cast<std::size_t>(nopt), 1.0);
  // Base 100 yields the seeds 101, 102 and 103.
  opt.add_seeds(3, false, 100);
  return opt;
}

double sphere(std::span<const double> x) {
  double sum = 0.0;
  for (double v : x) sum += v * v;
  return sum;
}

TEST(SceUaRandom, LinearCongruentialOutputsForSeedOne) {
  // state = state * 214013 + 2531011 (mod 2^32), output bits 16..30.
  SceUaRandom random;
  // Seed 1 gives the state 214013 + 2531011 = 2745024, and 2745024 >> 16 is 41.
  random.seed(1);
  const int expected[] = {41, 18467, 6334, 26500, 19169, 15724};
  for (int value : expected) EXPECT_EQ(random.next_integer(), value);
  random.seed(0);
  EXPECT_EQ(random.next_integer(), 38);  // 2531011 >> 16
  random.seed(1);
  // The integer drawn here is 41, so the deviate is (41 + 1) / 32769. With integers from 0 to
  // 32767 this form stays strictly between 0 and 1.
  EXPECT_EQ(random.uniform_deviate(), 42.0 / 32769.0);
}

TEST(SceUaRandom, GaussianCacheSurvivesReseeding) {
  SceUaRandom random;
  random.seed(7);
  const double first = random.gaussian_deviate();
  const double cached = random.gaussian_deviate();
  // Recompute the pair by hand from the same stream.
  SceUaRandom check;
  check.seed(7);
  double y1, y2, r;
  // The polar method keeps only pairs inside the unit circle, and r = 0 is redrawn because log(r)
  // / r has no finite value there. y1 has to be drawn before y2 to follow the tested stream.
  do {
    y1 = 2.0 * check.uniform_deviate() - 1.0;
    y2 = 2.0 * check.uniform_deviate() - 1.0;
    r = y1 * y1 + y2 * y2;
  } while (r >= 1.0 || r == 0.0);
  const double fac = std::sqrt((-2.0 * std::log(r)) / r);
  EXPECT_EQ(first, y1 * fac);
  EXPECT_EQ(cached, fac * y2);

  // A pending cached value is returned after re-seeding, without drawing.
  random.seed(7);
  random.gaussian_deviate();  // new pair from seed 7: returns y1 * fac, caches y2
  random.seed(12345);
  EXPECT_EQ(random.gaussian_deviate(), cached);
  // A stream seeded alike shows that returning the cached value consumed no integer.
  SceUaRandom untouched;
  untouched.seed(12345);
  EXPECT_EQ(random.next_integer(), untouched.next_integer());
}

TEST(SceUaRandom, ResetDropsTheCachedGaussian) {
  SceUaRandom used;
  used.seed(7);
  used.gaussian_deviate();  // leaves the pair's second value cached
  used.reset(12345);
  SceUaRandom fresh;
  fresh.seed(12345);
  // The first call would return the value cached from seed 7 if reset kept it; the second shows
  // that both generators are at the same half of their pair.
  EXPECT_EQ(used.gaussian_deviate(), fresh.gaussian_deviate());
  EXPECT_EQ(used.gaussian_deviate(), fresh.gaussian_deviate());
}

TEST(SceUaSeeds, BaseClockAndWrapModulo2To32) {
  struct Case {
    std::optional<long long> base;
    int count;
    std::vector<std::uint32_t> expected;
  } cases[] = {
      {std::nullopt, 3, {1, 2, 3}},
      {100, 2, {101, 102}},
      {4294967295LL, 2, {0, 1}},
      {-3, 3, {4294967294u, 4294967295u, 0}},
  };
  // Seed i is base + i, counted from 1, modulo 2^32: 4294967295 + 1 wraps to 0, and -3 + 1 = -2
  // becomes 4294967294.
  for (const Case& c : cases) {
    SceUaOptimizer opt;
    opt.add_seeds(c.count, false, c.base);
    EXPECT_EQ(opt.seeds, c.expected);
  }
  SceUaOptimizer opt;
  opt.add_seeds(2, false);
  opt.add_seeds(1, false, 10);
  EXPECT_EQ(opt.seeds, (std::vector<std::uint32_t>{1, 2, 11}));  // every call appends
}

TEST(SceUaSubcomplex, WholeComplexDrawsNothingAndPartialFollowsTrapezoid) {
  SceUaOptimizer opt;
  opt.random.seed(5);
  std::vector<int> lcs(7);
  // A subcomplex as large as its complex takes all positions in order. A draw spent here would
  // shift all later ones, hence the comparison with a fresh stream.
  opt.choose_subcomplex(7, 7, lcs);
  EXPECT_EQ(lcs, (std::vector<int>{0, 1, 2, 3, 4, 5, 6}));
  SceUaRandom fresh;
  fresh.seed(5);
  EXPECT_EQ(opt.random.next_integer(), fresh.next_integer());

  // Single draws from a complex of 4: position k (1-based) with probability
  // 2(5 - k) / 20 = 0.4, 0.3, 0.2, 0.1.
  const int npg = 4;
  std::vector<int> counts(npg, 0);
  std::vector<int> one(1);
  const int draws = 40000;
  for (int i = 0; i < draws; ++i) {
    opt.choose_subcomplex(npg, 1, one);
    ++counts[static_cast<std::size_t>(one[0])];
  }
  const double expected[] = {0.4, 0.3, 0.2, 0.1};
  for (int k = 0; k < npg; ++k) {
    // With 40000 draws the standard error at probability 0.4 is about 0.0025, so the tolerance is
    // about four of them.
    EXPECT_NEAR(counts[static_cast<std::size_t>(k)] / static_cast<double>(draws), expected[k],
                0.01);
  }
  // Several positions: distinct and ascending.
  std::vector<int> several(5);
  opt.choose_subcomplex(9, 5, several);
  for (std::size_t i = 1; i < several.size(); ++i) EXPECT_LT(several[i - 1], several[i]);
  EXPECT_GE(several.front(), 0);
  EXPECT_LE(several.back(), 8);
}

TEST(SceUaComp, DropsTheRanksOfTheLastComplex) {
  struct Case {
    int g_old, npg;
    std::vector<double> kept;  // 1-based ranks left, in order
  } cases[] = {
      {3, 2, {1, 2, 4, 5}},
      {2, 3, {1, 3, 5}},
      {4, 3, {1, 2, 3, 5, 6, 7, 9, 10, 11}},
  };
  // The last of g_old complexes owns the ranks that are multiples of g_old: with 3 complexes of 2
  // points, ranks 3 and 6 go and 1, 2, 4, 5 close up in front. Entries behind the kept ones are
  // not checked.
  for (const Case& c : cases) {
    const int n = c.g_old * c.npg;
    std::vector<double> x(static_cast<std::size_t>(2 * n));
    std::vector<double> xf(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
      // The value is the rank and the point is (rank, -rank), so a value parted from its
      // coordinates shows up.
      xf[static_cast<std::size_t>(i)] = i + 1;
      x[static_cast<std::size_t>(2 * i)] = i + 1;
      x[static_cast<std::size_t>(2 * i + 1)] = -(i + 1);
    }
    std::vector<double> sx(x.size()), sf(xf.size());
    SceUaOptimizer::comp(2, c.npg, c.g_old, x, xf, sx, sf);
    for (std::size_t i = 0; i < c.kept.size(); ++i) {
      EXPECT_EQ(xf[i], c.kept[i]);
      EXPECT_EQ(x[2 * i], c.kept[i]);  // each point moves with its value
      EXPECT_EQ(x[2 * i + 1], -c.kept[i]);
    }
  }
}

TEST(SceUaSearch, BudgetSmallerThanPopulationStopsSampling) {
  struct Case {
    int maxn;
    int evaluations;
  } cases[] = {{0, 2}, {1, 2}, {2, 2}, {5, 5}, {9, 9}};
  // Each budget is below the population of 10. Budgets 0 and 1 still cost two evaluations, while 5
  // and 9 are met exactly.
  for (const Case& c : cases) {
    SceUaOptimizer opt = make_optimizer(2, c.maxn, 2);  // npt = 10
    std::vector<double> seen;
    testing::internal::CaptureStdout();
    opt.sceua(0, [&](std::span<const double> x) {
      seen.push_back(sphere(x));
      return seen.back();
    });
    const std::string out = testing::internal::GetCapturedStdout();
    // The opening line alone, without a loop line, confirms that no evolution started.
    EXPECT_EQ(out, " ENTER THE SCEUA SUBROUTINE --- \n") << "maxn " << c.maxn;
    EXPECT_EQ(opt.icall, c.evaluations);
    EXPECT_EQ(static_cast<int>(seen.size()), c.evaluations);
    EXPECT_EQ(opt.nloop, 0);
    EXPECT_EQ(opt.best_value, *std::min_element(seen.begin(), seen.end()));
  }
}

TEST(SceUaSearch, ImprovementTestFirstAppliesAfterKstopLoops) {
  // A flat objective never improves: t = 0 ends the search as soon as the
  // test applies (loop kstop + 1) for any positive pcento; with value 0,
  // t is 0/0 and ends it even with pcento 0.
  struct Case {
    int kstop;
    double pcento;
    double value;
    int loops;
  } cases[] = {
      {1, 0.001, 1.0, 2},
      {3, 0.001, 1.0, 4},
      {5, 0.001, 1.0, 6},
      {3, 0.0, 0.0, 4},
  };
  for (const Case& c : cases) {
    // The budget is large so that the improvement test, not maxn, ends the search.
    SceUaOptimizer opt = make_optimizer(3, 100000, 2);
    opt.kstop = c.kstop;
    opt.pcento = c.pcento;
    testing::internal::CaptureStdout();
    opt.sceua(0, [&](std::span<const double>) { return c.value; });
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(opt.nloop, c.loops) << "kstop " << c.kstop;
    const std::string last = " ***  Evolution Loop Number " + std::to_string(c.loops) + "\n";
    EXPECT_EQ(out.substr(out.size() - last.size()), last);
  }
}

TEST(SceUaSearch, FindsTheMinimumAndRepeatsSeedForSeed) {
  SceUaOptimizer first = make_optimizer(4, 20000, 3);
  SceUaOptimizer second = make_optimizer(4, 20000, 3);
  testing::internal::CaptureStdout();
  first.sceua(1, sphere);
  second.sceua(1, sphere);
  testing::internal::GetCapturedStdout();
  EXPECT_LT(first.best_value, 1e-6);
  // Equal settings and seeds must give identical results; state shared between the two objects,
  // such as a common random stream, would break this.
  EXPECT_EQ(first.best_value, second.best_value);
  EXPECT_EQ(first.best_point, second.best_point);
  EXPECT_EQ(first.icall, second.icall);
  EXPECT_LE(first.icall, 20000);
  EXPECT_GT(first.nloop, 0);
}

TEST(SceUaSearch, FixedParameterStaysOnItsBound) {
  SceUaOptimizer opt = make_optimizer(3, 5000, 2);
  // Equal bounds leave a range of zero width. This parameter adds 0.25 * 0.25 = 0.0625 while the
  // other two can go to 0.
  opt.bl[1] = 0.25;
  opt.bu[1] = 0.25;
  testing::internal::CaptureStdout();
  opt.sceua(0, sphere);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(opt.best_point[1], 0.25);
  EXPECT_NEAR(opt.best_value, 0.0625, 1e-6);
}

TEST(SceUaSearch, InitialPointIsFirstMemberWithIniflg) {
  // With maxn 2 only two points are evaluated, too few to search for the origin, so an exact 0
  // means that a itself was evaluated.
  SceUaOptimizer opt = make_optimizer(2, 2, 2);
  opt.iniflg = 1;
  opt.a = {0.0, 0.0};  // the global minimum: it must be the result
  testing::internal::CaptureStdout();
  opt.sceua(0, sphere);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(opt.best_value, 0.0);
  EXPECT_EQ(opt.best_point, (std::vector<double>{0.0, 0.0}));
}

TEST(SceUaSearch, EveryEvaluatedPointIsFeasibleAndCounted) {
  // The minimum lies outside the box, so reflections keep leaving it; none
  // may reach the objective. Budgets that end inside cce are never exceeded.
  struct Case {
    int maxn, nps_offset;
  } cases[] = {{57, 0}, {58, 0}, {59, 0}, {400, 0}, {400, 3}};
  // The population is 3 * 7 = 21, so budgets 57 to 59 run out after sampling, and being
  // consecutive they cut the evolution at different steps.
  for (const Case& c : cases) {
    SceUaOptimizer opt = make_optimizer(3, c.maxn, 3);
    opt.nps = opt.nopt + 1 + c.nps_offset;  // the last case: nps = npg
    int evaluations = 0;
    int outside = 0;
    testing::internal::CaptureStdout();
    opt.sceua(2, [&](std::span<const double> x) {
      ++evaluations;
      if (!opt.chkcst(x)) ++outside;
      double sum = 0.0;
      for (double v : x) sum += (v - 1.5) * (v - 1.5);
      return sum;
    });
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(outside, 0) << c.maxn;
    EXPECT_EQ(evaluations, opt.icall) << c.maxn;
    EXPECT_LE(opt.icall, c.maxn) << c.maxn;
    // The objective pulls each coordinate toward 1.5, so the best feasible value is the bound 1.
    if (c.maxn >= 400) {
      EXPECT_NEAR(opt.best_point[0], 1.0, 0.05) << c.maxn;
    }
  }
}

TEST(SceUaFeasibility, GetpntKeepsInsideTheBox) {
  SceUaOptimizer opt = make_optimizer(2, 10, 2);
  opt.random.seed(3);
  const std::vector<double> focal = {0.95, -0.95};
  const std::vector<double> scale = {0.5, 0.5};
  std::vector<double> x(2);
  // The focal point is 0.05 from two bounds but the scale is 0.5, so steps easily lead outside;
  // getpnt must not return such a point.
  for (int i = 0; i < 200; ++i) {
    opt.getpnt(2, focal, scale, x);
    EXPECT_TRUE(opt.chkcst(x));
  }
  // The bounds themselves are feasible. NaN is neither below bl nor above bu, so a check that only
  // looks for violations would let it pass.
  EXPECT_FALSE(opt.chkcst(std::vector<double>{1.0000001, 0.0}));
  EXPECT_TRUE(opt.chkcst(std::vector<double>{1.0, -1.0}));
  EXPECT_FALSE(opt.chkcst(std::vector<double>{std::nan(""), 0.0}));
}

}  // namespace
}  // namespace fluxcanopy
