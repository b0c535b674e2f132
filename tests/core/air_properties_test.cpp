#include "core/air_properties.h"

#include <gtest/gtest.h>

#include "core/missing_value.h"

namespace fluxcanopy::air {
namespace {

TEST(LatentHeat, UsesSublimationAtAndBelowZero) {
  EXPECT_DOUBLE_EQ(latent_heat(0.0), 2.8341e6);
  EXPECT_DOUBLE_EQ(latent_heat(0.001), 2.50025e6 - 2365.0 * 0.001);
  EXPECT_DOUBLE_EQ(latent_heat(-10.0), 2.8341e6 + 1490.0);
}

TEST(AirDensity, ReferenceStateAndMissingInputs) {
  EXPECT_NEAR(air_density(0.0, 1013.25, false), 1.293, 1e-12);
  EXPECT_NEAR(air_density(0.0, 1013.25, true), 44.648, 1e-3);
  EXPECT_EQ(air_density(MISSING_VALUE, 1000.0, false), MISSING_VALUE);
  EXPECT_EQ(air_density(20.0, MISSING_VALUE, true), MISSING_VALUE);
}

TEST(StabilityParameter, NeutralAndMissing) {
  EXPECT_EQ(stability_parameter(3.0, 0.0, 0.3, 20.0, 1000.0), 0.0);
  EXPECT_EQ(stability_parameter(3.0, 100.0, MISSING_VALUE, 20.0, 1000.0), MISSING_VALUE);
  EXPECT_EQ(stability_parameter(3.0, MISSING_VALUE, 0.3, 20.0, 1000.0), MISSING_VALUE);
  // Daytime heating gives an unstable (negative) parameter.
  EXPECT_LT(stability_parameter(3.0, 200.0, 0.3, 20.0, 1000.0), 0.0);
}

TEST(SaturationHumidity, GoffGratchValuesAndSlope) {
  // Saturation vapour pressure over water: 6.1078 hPa at 0 C, 23.37 hPa at 20 C.
  EXPECT_NEAR(saturation_vapour_pressure(0.0), 6.107, 2e-3);
  EXPECT_NEAR(saturation_vapour_pressure(20.0), 23.37, 2e-2);
  EXPECT_NEAR(saturation_humidity(20.0, 1000.0), 622.0 * saturation_vapour_pressure(20.0) / 1000.0,
              1e-12);
  const double slope = saturation_slope(15.0, 1000.0);
  EXPECT_DOUBLE_EQ(slope,
                   (saturation_humidity(15.2, 1000.0) - saturation_humidity(14.8, 1000.0)) / 0.4);
}

}  // namespace
}  // namespace fluxcanopy::air
