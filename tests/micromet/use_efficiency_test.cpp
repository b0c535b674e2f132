#include "micromet/use_efficiency.h"

#include <gtest/gtest.h>

#include "core/air_properties.h"
#include "core/missing_value.h"

namespace fluxcanopy {
namespace {

constexpr double M = MISSING_VALUE;

FluxDataSet records(std::size_t n) {
  FluxDataSet flux;
  flux.flag.assign(n, 0);
  flux.GPP.assign(n, 10.0);
  flux.LE.assign(n, 200.0);
  flux.PPFD.assign(n, 1000.0);
  flux.Ta.assign(n, 20.0);
  flux.size_derived_columns();
  return flux;
}

// Water flux (mmol m-2 s-1) of an LE (W m-2) at 20 degree C.
double water(double LE) { return LE / air::latent_heat(20.0) * 55555.555555555555; }

TEST(EfficiencyStep, HalfHourlyLimits) {
  struct Case {
    double GPP;
    double LE;
    double PPFD;
    double WUE;
    double LUE;
  };
  const Case cases[] = {
      {10.0, 10.0, 5.0, 10.0 / water(10.0), 2.0},
      {10.0, -10.0, 4.99, 10.0 / water(-10.0), M},
      {10.0, 9.99, 1000.0, M, 0.01},
      {0.0, 200.0, 1000.0, M, M},
      {M, 200.0, 1000.0, M, M},
      {10.0, M, M, M, M},
  };
  for (const Case& c : cases) {
    FluxDataSet flux = records(1);
    flux.GPP[0] = c.GPP;
    flux.LE[0] = c.LE;
    flux.PPFD[0] = c.PPFD;
    DailyDataSet daily;
    efficiency_step(flux, daily, RunSettings{});
    EXPECT_DOUBLE_EQ(flux.WUE[0], c.WUE) << c.GPP << " " << c.LE;
    EXPECT_DOUBLE_EQ(flux.LUE[0], c.LUE) << c.GPP << " " << c.PPFD;
  }
  // No air temperature, no latent heat of vaporisation: no WUE.
  FluxDataSet flux = records(1);
  flux.Ta[0] = M;
  DailyDataSet daily;
  efficiency_step(flux, daily, RunSettings{});
  EXPECT_EQ(flux.WUE[0], M);
  EXPECT_EQ(daily.WUE[0], M);
}

TEST(EfficiencyStep, DayClosesAndAnnualElement) {
  // Three days of 4 records; GPP is the record index + 1 so that every sum
  // shows which records it holds.
  RunSettings settings;
  settings.RunPerDay = 4;
  FluxDataSet flux = records(12);
  for (int i = 0; i < 12; ++i) flux.GPP[i] = i + 1.0;
  DailyDataSet daily;
  efficiency_step(flux, daily, settings);
  ASSERT_EQ(daily.WUE.size(), 4u);
  ASSERT_EQ(daily.LUE.size(), 4u);
  // The first day closes at record 4 (records 0..4), the next at 8 (5..8),
  // the last at the final record (9..11).
  EXPECT_NEAR(daily.LUE[0], 15.0 / 5000.0, 1e-15);
  EXPECT_NEAR(daily.LUE[1], 30.0 / 4000.0, 1e-15);
  EXPECT_NEAR(daily.LUE[2], 33.0 / 3000.0, 1e-15);
  EXPECT_NEAR(daily.WUE[0], 15.0 / (5.0 * water(200.0)), 1e-12);
  EXPECT_NEAR(daily.LUE[3], 78.0 / 12000.0, 1e-15);
  EXPECT_NEAR(daily.WUE[3], 78.0 / (12.0 * water(200.0)), 1e-12);

  // A last record that starts a day: one more, empty, daily value.
  FluxDataSet longer = records(9);
  DailyDataSet longer_daily;
  efficiency_step(longer, longer_daily, settings);
  ASSERT_EQ(longer_daily.WUE.size(), 4u);
  EXPECT_EQ(longer_daily.WUE[2], M);
  EXPECT_EQ(longer_daily.LUE[2], M);
  EXPECT_NEAR(longer_daily.LUE[1], 40.0 / 4000.0, 1e-15);
}

TEST(EfficiencyStep, DailyLimitsAndEmptyPeriod) {
  RunSettings settings;
  settings.RunPerDay = 4;
  FluxDataSet flux = records(8);
  for (int i = 0; i < 8; ++i) {
    flux.GPP[i] = 0.5;   // light-side sum of day 0: 2.5 < 5
    flux.LE[i] = 0.001;  // water sum far below 1
  }
  DailyDataSet daily;
  efficiency_step(flux, daily, settings);
  EXPECT_EQ(daily.WUE[0], M);
  EXPECT_EQ(daily.LUE[0], M);
  // Annual ratios have no minimum.
  EXPECT_NEAR(daily.LUE[2], 4.0 / 8000.0, 1e-15);

  // Nothing to sum at all: the annual ratios are missing, not nan.
  FluxDataSet empty = records(4);
  empty.GPP.assign(4, M);
  DailyDataSet empty_daily;
  efficiency_step(empty, empty_daily, settings);
  ASSERT_EQ(empty_daily.WUE.size(), 2u);
  EXPECT_EQ(empty_daily.WUE[1], M);
  EXPECT_EQ(empty_daily.LUE[1], M);
}

}  // namespace
}  // namespace fluxcanopy
