#include "micromet/conductance_regression.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/air_properties.h"
#include "core/missing_value.h"
#include "micromet/regression_statistics.h"

namespace fluxcanopy {
namespace {

constexpr double M = MISSING_VALUE;

TEST(DixonCriticalValue, Table) {
  struct Case {
    int n;
    double value;
  };
  const Case cases[] = {{2, M},        {3, 0.94125}, {7, 0.50734},  {8, 0.55401},  {10, 0.47793},
                        {11, 0.57493}, {22, 0.43},   {29, 0.38101}, {30, 0.37575}, {500, 0.37575}};
  for (const Case& c : cases) EXPECT_EQ(dixon_critical_value(c.n), c.value) << c.n;
}

TEST(RegressionStatistics, MeanDeviationAndLeastSquares) {
  const MeanDeviation md = mean_and_deviation({2.0, 4.0, 4.0, 4.0, 5.0, 5.0, 7.0, 9.0});
  EXPECT_DOUBLE_EQ(md.mean, 5.0);
  EXPECT_DOUBLE_EQ(md.deviation, 2.0);
  const LinearFit line = linear_regression({3.0, 5.0, 7.0}, {1.0, 2.0, 3.0});
  EXPECT_TRUE(line.usable);
  EXPECT_DOUBLE_EQ(line.slope, 2.0);
  EXPECT_DOUBLE_EQ(line.intercept, 1.0);
  EXPECT_DOUBLE_EQ(line.r2, 1.0);
  EXPECT_FALSE(linear_regression({3.0, 5.0, 7.0}, {2.0, 2.0, 2.0}).usable);
  EXPECT_FALSE(linear_regression({4.0, 4.0}, {1.0, 2.0}).usable);
}

// Records of a boundary line gs = 100 - 20 ln(D/10) (mmol m-2 s-1): in each
// of three deficit bins three low conductances and two on the line, one of
// which Dixon's test removes.
struct Records {
  std::vector<double> gc, D, Ta, Pa, RH;
  void add(double gs, double deficit, double pressure = 1000.0) {
    const double molar = air::air_density(20.0, 1000.0, true);
    gc.push_back(gs / (molar * 1000.0));
    D.push_back(deficit);
    Ta.push_back(20.0);
    Pa.push_back(pressure);
    RH.push_back(40.0);
  }
  BoundaryLineFit fit() const { return boundary_line_fit(gc, D, Ta, Pa, RH); }
};

double on_line(double deficit) { return 100.0 - 20.0 * std::log(0.1 * deficit); }

Records three_bins() {
  Records r;
  for (double deficit : {8.0, 12.0, 17.0}) {
    for (int k = 0; k < 3; ++k) r.add(50.0, deficit);
    r.add(on_line(deficit), deficit);
    r.add(on_line(deficit), deficit);
  }
  return r;
}

TEST(BoundaryLineFit, ThreeBinsOnALine) {
  const BoundaryLineFit fit = three_bins().fit();
  EXPECT_NEAR(fit.gs_ref, 100.0, 1e-9);
  EXPECT_NEAR(fit.m, 20.0, 1e-9);
  EXPECT_NEAR(fit.R2, 1.0, 1e-12);
}

TEST(BoundaryLineFit, RecordsThatDoNotCount) {
  Records r = three_bins();
  r.add(400.0, 22.0);    // a bin with a single pair contributes nothing
  r.add(400.0, 6.0);     // D = 6 is never used
  r.add(400.0, 9.0, M);  // no pressure: skipped
  r.add(400.0, 55.0);    // beyond the last bin
  r.gc.push_back(M);     // no conductance
  r.D.push_back(9.0);
  r.Ta.push_back(20.0);
  r.Pa.push_back(1000.0);
  r.RH.push_back(40.0);
  const BoundaryLineFit fit = r.fit();
  EXPECT_NEAR(fit.gs_ref, 100.0, 1e-9);
  EXPECT_NEAR(fit.m, 20.0, 1e-9);
}

TEST(BoundaryLineFit, DixonOutlierAndTooFewBins) {
  // Without the second point on the line, Dixon's test removes the only
  // high value of each bin and no bin has a boundary point.
  Records lonely;
  for (double deficit : {8.0, 12.0, 17.0}) {
    for (int k = 0; k < 3; ++k) lonely.add(50.0, deficit);
    lonely.add(on_line(deficit), deficit);
  }
  EXPECT_EQ(lonely.fit().gs_ref, M);

  Records two;
  for (double deficit : {8.0, 12.0}) {
    for (int k = 0; k < 3; ++k) two.add(50.0, deficit);
    two.add(on_line(deficit), deficit);
    two.add(on_line(deficit), deficit);
  }
  const BoundaryLineFit fit = two.fit();
  EXPECT_EQ(fit.gs_ref, M);
  EXPECT_EQ(fit.m, M);
  EXPECT_EQ(fit.R2, M);
}

TEST(BoundaryLineFit, EqualBinMeansKeepTheLineButNotR2) {
  // gc whose molar conductance is exactly 64 mmol m-2 s-1, so that the
  // three bin means are equal and Syy is exactly 0.
  const auto molar_gs = [](double gc) {
    return air::air_density(20.0, 1000.0, false) * air::kMolarDensityFactor * gc * 1000.0;
  };
  double gc = 64.0 / (air::air_density(20.0, 1000.0, true) * 1000.0);
  for (int k = 0; k < 100 && molar_gs(gc) != 64.0; ++k) {
    gc = std::nextafter(gc, molar_gs(gc) < 64.0 ? 1.0 : 0.0);
  }
  ASSERT_EQ(molar_gs(gc), 64.0);
  Records r;
  for (double deficit : {8.0, 12.0, 17.0}) {
    for (int k = 0; k < 3; ++k) r.add(32.0, deficit);
    for (int k = 0; k < 2; ++k) {
      r.add(32.0, deficit);
      r.gc.back() = gc;
    }
  }
  const BoundaryLineFit fit = r.fit();
  EXPECT_NEAR(fit.gs_ref, 64.0, 1e-9);
  EXPECT_NEAR(fit.m, 0.0, 1e-9);
  EXPECT_EQ(fit.R2, M);
}

TEST(ConductanceRegressionStep, WindowOfDaysAndAnnualElement) {
  // Eight days of 16 records; only day 4 holds the three-bin data.
  const Records day = three_bins();
  FluxDataSet flux;
  for (int i = 0; i < 128; ++i) {
    const int k = i - 64;
    const bool data = k >= 0 && k < static_cast<int>(day.gc.size());
    flux.gc.push_back(data ? day.gc[k] : M);
    flux.D.push_back(data ? day.D[k] : 8.0);
    flux.Ta.push_back(20.0);
    flux.Pa.push_back(1000.0);
    flux.RH.push_back(40.0);
    flux.flag.push_back(0);
  }
  RunSettings settings;
  settings.RunPerDay = 16;
  settings.WindowSize_conductance = 4;  // one day on either side, like 3
  DailyDataSet daily;
  conductance_regression_step(flux, daily, settings);
  ASSERT_EQ(daily.gs_ref.size(), 9u);
  ASSERT_EQ(daily.m.size(), 9u);
  ASSERT_EQ(daily.R2.size(), 9u);
  for (int d = 0; d < 8; ++d) {
    const bool fitted = d >= 3 && d <= 5;
    if (fitted) {
      EXPECT_NEAR(daily.gs_ref[d], 100.0, 1e-9) << d;
    } else {
      EXPECT_EQ(daily.gs_ref[d], M) << d;
    }
  }
  EXPECT_NEAR(daily.gs_ref[8], 100.0, 1e-9);
  EXPECT_NEAR(daily.m[8], 20.0, 1e-9);
}

}  // namespace
}  // namespace fluxcanopy
