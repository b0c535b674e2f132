#include "micromet/solar_geometry.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/missing_value.h"

namespace fluxcanopy {
namespace {

TEST(StandardMeridian, NearestMultipleOfFifteenWithTheSignOfTheLongitude) {
  struct Case {
    double longitude;
    double meridian;
  };
  const Case cases[] = {{-147.86, -150.0}, {135.0, 135.0}, {7.4, 0.0},      {7.6, 15.0},
                        {-150.0, -150.0},  {-7.6, -15.0},  {13.5651, 15.0}, {9.5872, 15.0},
                        {11.3175, 15.0},   {-82.4, -75.0}, {0.0, 0.0}};
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(standard_meridian(c.longitude), c.meridian) << c.longitude;
  }
}

TEST(SolarPosition, SunOverheadAtEquinoxNoonOnTheEquator) {
  // Day 81 at 12:00 local standard time on the Greenwich meridian.
  const SolarPosition sun = solar_position(81.5, 0.0, 0.0, 0.0);
  EXPECT_GT(sun.sin_elevation, 0.998);
  EXPECT_LT(sun.zenith_degrees, 4.0);
  // Midnight of the same day: the sun is below the horizon.
  EXPECT_LT(solar_position(81.0, 0.0, 0.0, 0.0).sin_elevation, -0.99);
}

TEST(SolarPosition, SolarTimeFollowsTheLongitudeWithinTheTimeZone) {
  // A site east of its standard meridian sees the sun higher in the morning.
  const double latitude = 50.0 * kSolarPi / 180.0;
  const SolarPosition west = solar_position(172.4, latitude, 10.0, 15.0);
  const SolarPosition east = solar_position(172.4, latitude, 20.0, 15.0);
  EXPECT_GT(east.sin_elevation, west.sin_elevation);
}

// A sun 30 degrees above the horizon at sea level (pressure ratio 1).
SolarPosition sun_at_thirty_degrees() {
  SolarPosition sun;
  sun.sin_elevation = 0.5;
  sun.elevation = std::asin(0.5);
  sun.zenith_degrees = 60.0;
  sun.day_angle = 0.0;
  return sun;
}

struct Potential {
  double beam;     // W m-2
  double visible;  // W m-2
};

Potential potential_visible(double sin_elevation) {
  const double beam = 600.0 * sin_elevation * std::exp(-0.185 * 1.0 / sin_elevation);
  const double diffuse = 0.4 * (600.0 - beam) * sin_elevation;
  return {beam, beam + diffuse};
}

TEST(RadiationPartition, ClearnessRatioBranches) {
  const SolarPosition sun = sun_at_thirty_degrees();
  const Potential potential = potential_visible(0.5);
  const double ratio = potential.beam / potential.visible;
  struct Case {
    double clearness;  // PPFD / (4.58 R_V)
    double f_par;      // expected direct fraction of PAR
    double f_nir;      // expected direct fraction of the near infrared
  };
  const double w_par_half = std::pow(0.4 / 0.7, 2.0 / 3.0);
  const double w_nir_half = std::pow(0.38 / 0.68, 2.0 / 3.0);
  const double w_par_089 = std::pow(0.01 / 0.7, 2.0 / 3.0);
  const Case cases[] = {
      {0.1, 0.0, 0.0},                                                // w > 1: no beam
      {0.5, (1.0 - w_par_half) * ratio, (1.0 - w_nir_half) * ratio},  // formula branch
      {0.89, (1.0 - w_par_089) * ratio, (1.0 - w_par_089) * ratio},   // NIR follows PAR above 0.88
      {0.95, ratio, ratio},                                           // clear sky
      {3.0, ratio, ratio},                                            // limited to 0.99
  };
  for (const Case& c : cases) {
    const double ppfd = c.clearness * 4.58 * potential.visible;
    const RadiationPartition out = partition_radiation(sun, ppfd, 20.0, 0.0);
    EXPECT_NEAR(out.direct, c.f_par * ppfd, 1e-9 * ppfd) << c.clearness;
    EXPECT_NEAR(out.direct + out.diffuse, ppfd, 1e-9 * ppfd);
    EXPECT_NEAR(out.f_nir, c.f_nir, 1e-6) << c.clearness;
    EXPECT_NEAR(out.nir_beam, c.f_nir * 0.55 * ppfd / 0.45 / 4.58, 1e-6 * ppfd);
    EXPECT_NEAR(out.nir_diffuse, (1.0 - c.f_nir) * 0.55 * ppfd / 0.45 / 4.58, 1e-6 * ppfd);
  }
}

TEST(RadiationPartition, NightAndMissingLight) {
  SolarPosition night = sun_at_thirty_degrees();
  night.sin_elevation = -0.3;
  night.elevation = std::asin(-0.3);
  const RadiationPartition dark = partition_radiation(night, 12.0, 10.0, 300.0);
  EXPECT_EQ(dark.Rs_toa, 0.0);
  EXPECT_EQ(dark.direct, 0.0);
  EXPECT_EQ(dark.diffuse, 12.0);
  EXPECT_EQ(dark.f_nir, 0.0);

  const SolarPosition sun = sun_at_thirty_degrees();
  for (double ppfd : {MISSING_VALUE, -3.0}) {
    const RadiationPartition out = partition_radiation(sun, ppfd, MISSING_VALUE, 300.0);
    EXPECT_EQ(out.ppfd, 0.0);
    EXPECT_EQ(out.direct, 0.0);
    EXPECT_EQ(out.diffuse, 0.0);
    EXPECT_GT(out.Rs_toa, 600.0);
  }
}

TEST(RadiationPartition, TopOfAtmosphereIrradiance) {
  // Day angle 0 (1 January): eccentricity factor 1.00011 + 0.034221 + 0.000719.
  const RadiationPartition out = partition_radiation(sun_at_thirty_degrees(), 0.0, 20.0, 0.0);
  EXPECT_NEAR(out.Rs_toa, 1367.0 * (1.00011 + 0.034221 + 0.000719) * 0.5, 1e-9);
}

}  // namespace
}  // namespace fluxcanopy
