#include "micromet/roughness.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/missing_value.h"

namespace fluxcanopy {
namespace {

TEST(ExcessResistanceFactor, PolynomialWithFloorOfOne) {
  struct Case {
    double LAI;
    double expected;
  };
  const Case cases[] = {{0.0, 8.9667}, {3.0, 2.6529}, {4.0, 2.0667},
                        {5.0, 1.0},    {7.6, 1.0},    {MISSING_VALUE, 1.0}};
  for (const Case& c : cases) EXPECT_NEAR(excess_resistance_factor(c.LAI), c.expected, 1e-9);
}

TEST(StandDensity, LimitsAndFixedPoint) {
  EXPECT_EQ(estimate_stand_density(18.0, 20.0, 4.0), MISSING_VALUE);  // d/h = 0.9
  EXPECT_EQ(estimate_stand_density(MISSING_VALUE, 20.0, 4.0), MISSING_VALUE);
  EXPECT_EQ(estimate_stand_density(10.0, MISSING_VALUE, 4.0), MISSING_VALUE);
  EXPECT_EQ(estimate_stand_density(10.0, 20.0, MISSING_VALUE), MISSING_VALUE);
  EXPECT_EQ(estimate_stand_density(0.0, 20.0, 0.0), MISSING_VALUE);  // leafless: no estimate

  // d/h = 0.5, LAI 4: the iteration stops within 10 trees ha-1 of its fixed point.
  const double n = estimate_stand_density(10.0, 20.0, 4.0);
  const double C = (1.0 - std::exp(-0.273 * 4.0)) / (0.273 * 4.0) / 0.000724;
  const double next = C * (1.0 - std::exp(-0.000724 * n)) / 0.5;
  EXPECT_GT(n, 100.0);
  EXPECT_LT(std::abs(next - n), 10.0);
}

// Ten days of two records each with a canopy of LAI 3; only the records of
// `neutral_day` have a neutral wind profile (H = 0) and a wind speed.
FluxDataSet ten_days(int neutral_day) {
  FluxDataSet flux;
  for (int i = 0; i < 20; ++i) {
    const bool neutral = i / 2 == neutral_day;
    flux.LAI.push_back(i < 2 ? 0.0 : 3.0);
    flux.U.push_back(neutral ? 3.0 : MISSING_VALUE);
    flux.ustar.push_back(0.4);
    flux.H.push_back(0.0);
    flux.Ta.push_back(15.0);
    flux.Pa.push_back(1000.0);
    flux.flag.push_back(0);
  }
  flux.size_derived_columns();
  return flux;
}

TEST(RoughnessStep, HeightWindowAndDailyColumns) {
  RunSettings settings;
  settings.RunPerDay = 2;
  settings.WindowSize_optimization = 8;  // three days on either side
  settings.CanopyHeight = 10.0;
  settings.MeasurementHeight = 20.0;
  FluxDataSet flux = ten_days(5);
  DailyDataSet daily;
  roughness_step(flux, daily, settings);

  ASSERT_EQ(daily.canopy_height.size(), 11u);
  ASSERT_EQ(daily.d.size(), 11u);
  ASSERT_EQ(daily.z0.size(), 11u);
  ASSERT_EQ(daily.stand_density.size(), 11u);
  // Only days 2 to 8 see the neutral day 5 in their window.
  for (int day = 0; day < 10; ++day) {
    const bool sees = day >= 2 && day <= 8;
    EXPECT_EQ(is_missing(daily.canopy_height[day]), !sees) << day;
  }
  // Per-record heights of the last pass: inverted where neutral, else missing.
  for (int i = 0; i < 20; ++i) EXPECT_EQ(is_missing(flux.canopy_height[i]), i / 2 != 5) << i;

  // A leafless record has no displacement.
  EXPECT_EQ(flux.d[0], 0.0);
  EXPECT_GT(flux.z0[0], 0.0);
  // d/h for LAI 3 is 1 - (1 - e^-t)/t with t = sqrt(22.5), whatever the height.
  const double t = std::sqrt(22.5);
  const double ratio = 1.0 - (1.0 - std::exp(-t)) / t;
  // Day 9 never sees a neutral day: its height stays at CanopyHeight.
  EXPECT_NEAR(flux.d[18], 10.0 * ratio, 1e-12);
  EXPECT_EQ(daily.d[9], flux.d[18]);
  EXPECT_EQ(daily.z0[9], flux.z0[18]);
  // The inverted height lies between d and the measurement height, and the
  // whole-period values are the means over the days with a value.
  EXPECT_GT(daily.canopy_height[5], daily.d[5]);
  EXPECT_LT(daily.canopy_height[5], settings.MeasurementHeight);
  double sum = 0.0;
  for (int day = 2; day <= 8; ++day) sum += daily.canopy_height[day];
  EXPECT_NEAR(daily.canopy_height[10], sum / 7.0, 1e-12);
}

TEST(RoughnessStep, StabilityAndFrictionVelocityLimits) {
  RunSettings settings;
  settings.RunPerDay = 2;
  settings.WindowSize_optimization = 1;
  settings.CanopyHeight = 10.0;
  settings.MeasurementHeight = 20.0;
  FluxDataSet flux = ten_days(-1);
  for (int i = 0; i < 20; ++i) flux.U[i] = 3.0;
  flux.ustar[2] = 0.0999;      // below the inversion's u* limit
  flux.ustar[3] = 0.1;         // at it: accepted
  flux.H[4] = 400.0;           // strongly unstable
  flux.Ta[5] = MISSING_VALUE;  // no stability parameter
  flux.LAI[6] = MISSING_VALUE;
  DailyDataSet daily;
  roughness_step(flux, daily, settings);
  EXPECT_TRUE(is_missing(flux.canopy_height[2]));
  EXPECT_FALSE(is_missing(flux.canopy_height[3]));
  EXPECT_TRUE(is_missing(flux.canopy_height[4]));
  EXPECT_TRUE(is_missing(flux.canopy_height[5]));
  EXPECT_TRUE(is_missing(flux.d[6]));
  EXPECT_TRUE(is_missing(flux.z0[6]));
  // A record without LAI keeps the smoothed height of its day.
  EXPECT_FALSE(is_missing(flux.canopy_height[6]));
  // With a window of one day, day 2 (records 4, 5) has no valid height.
  EXPECT_TRUE(is_missing(daily.canopy_height[2]));
  EXPECT_TRUE(is_missing(daily.stand_density[2]));
}

}  // namespace
}  // namespace fluxcanopy
