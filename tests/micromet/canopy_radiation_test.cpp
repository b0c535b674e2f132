#include "micromet/canopy_radiation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "core/missing_value.h"

namespace fluxcanopy {
namespace {

constexpr double kPi = std::numbers::pi;

TEST(LeafProjection, ClosedFormsAtZenithAndHorizon) {
  struct Case {
    int shape;
    double degrees;
    double expected;
  };
  const Case cases[] = {
      {1, 0.0, 8.0 / (3.0 * kPi)},   {1, 90.0, 8.0 / (3.0 * kPi * kPi)},
      {2, 0.0, 4.0 / (3.0 * kPi)},   {2, 90.0, 16.0 / (3.0 * kPi * kPi)},
      {1, 180.0, 8.0 / (3.0 * kPi)}, {2, 180.0, 4.0 / (3.0 * kPi)},
  };
  for (const Case& c : cases) {
    const std::optional<double> g = leaf_projection(c.degrees, c.shape);
    ASSERT_TRUE(g.has_value());
    EXPECT_NEAR(*g, c.expected, 1e-8) << c.shape << " " << c.degrees;
  }
}

TEST(LeafProjection, ListedValuesOfDeWitsDistributions) {
  struct Case {
    double degrees;
    double planophile;
    double erectophile;
  };
  const Case cases[] = {
      {0, 0.848826, 0.424413},  {10, 0.835977, 0.427944}, {20, 0.798289, 0.437335},
      {30, 0.738170, 0.451385}, {40, 0.659383, 0.469021}, {45, 0.615704, 0.479588},
      {50, 0.568832, 0.489543}, {57, 0.501851, 0.503143}, {60, 0.473375, 0.508921},
      {70, 0.381619, 0.525196}, {80, 0.306920, 0.536364}, {89, 0.270763, 0.540338},
      {90, 0.270190, 0.540380},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(*leaf_projection(c.degrees, 1), c.planophile, 1e-3) << c.degrees;
    EXPECT_NEAR(*leaf_projection(c.degrees, 2), c.erectophile, 1e-3) << c.degrees;
    // Rows beyond 90 degrees mirror the rows below it.
    EXPECT_EQ(*leaf_projection(180.0 - c.degrees, 1), *leaf_projection(c.degrees, 1));
  }
}

TEST(LeafProjection, SphericalTruncationAndInvalidShapes) {
  for (double degrees : {0.0, 1.0, 20.0, 57.3, 90.0, 135.0, 180.0}) {
    EXPECT_EQ(*leaf_projection(degrees, 0), 0.5);
  }
  // The angle is truncated, not rounded: 90.99 degrees uses row 90.
  EXPECT_EQ(*leaf_projection(90.99, 1), *leaf_projection(90.0, 1));
  EXPECT_EQ(*leaf_projection(44.999, 2), *leaf_projection(44.0, 2));
  EXPECT_FALSE(leaf_projection(30.0, 3).has_value());
  EXPECT_FALSE(leaf_projection(30.0, -1).has_value());
  EXPECT_FALSE(leaf_projection(181.0, 1).has_value());
}

TEST(LeafProjection, EveryRowIsAProjectionBetweenTheExtremes) {
  // Every distribution projects 0.5 on average over the hemisphere:
  // integral of G(theta) sin(theta) over 0..pi/2 is 0.5 (Ross 1981).
  for (int shape : {1, 2}) {
    double sum = 0.0;
    for (int k = 0; k < 90; ++k) {
      const double mid = (k + 0.5) * kPi / 180.0;
      const double g = 0.5 * (*leaf_projection(k, shape) + *leaf_projection(k + 1, shape));
      sum += g * std::sin(mid) * kPi / 180.0;
    }
    EXPECT_NEAR(sum, 0.5, 2e-4) << shape;
  }
}

CanopyRadiationInput day_input(double LAI) {
  CanopyRadiationInput in;
  in.LAI = LAI;
  in.PPFD = 1200.0;
  in.PPFD_out = 60.0;
  in.fAPAR = 0.8;
  in.Rn = 500.0;
  in.sin_elevation = 0.7;
  in.G = 0.5;
  in.light.ppfd = 1200.0;
  in.light.direct = 900.0;
  in.light.diffuse = 300.0;
  in.light.f_nir = 0.7;
  in.light.solar_photons = 1200.0 / 0.45;
  in.light.nir_beam = 0.7 * 0.55 * in.light.solar_photons / 4.58;
  in.light.nir_diffuse = 0.3 * 0.55 * in.light.solar_photons / 4.58;
  return in;
}

TEST(SunShadeRadiation, NightCanopy) {
  RunSettings settings;
  CanopyRadiationInput in = day_input(3.0);
  in.sin_elevation = -0.4;
  in.PPFD = 0.0;
  in.light = RadiationPartition{};
  const CanopyRadiation out = sun_shade_radiation(in, settings);
  EXPECT_EQ(out.kb, 0.0);
  EXPECT_EQ(out.LAI_sun, 0.0);
  EXPECT_EQ(out.LAI_shade, 3.0);
  EXPECT_NEAR(out.Weight_sun, settings.Omega, 1e-12);
  EXPECT_NEAR(out.Weight_sun + out.Weight_shade, 1.0, 1e-15);
  EXPECT_EQ(out.PPFD_sun, 0.0);
  EXPECT_NEAR(out.Rn_soil, 0.01 * 500.0, 1e-12);
  EXPECT_NEAR(out.kb_prime, 0.46 / -0.4, 1e-15);
}

TEST(SunShadeRadiation, BareGroundAndCapacityExtinction) {
  RunSettings settings;
  const CanopyRadiationInput bare = day_input(0.0);
  const CanopyRadiation out = sun_shade_radiation(bare, settings);
  EXPECT_EQ(out.LAI_sun, 0.0);
  const double absorbable = (1.0 - settings.leaf_scatter_PAR) * 900.0 + (1.0 - out.rho_cd) * 300.0;
  EXPECT_NEAR(out.PPFD_sun, settings.soil_reflectance_PAR * absorbable, 1e-9);

  // Kn = -1 and Kn = 0 both use the default extinction 0.2.
  const CanopyRadiationInput leafy = day_input(4.0);
  RunSettings zero = settings;
  zero.Kn = 0.0;
  RunSettings explicit_default = settings;
  explicit_default.Kn = 0.2;
  EXPECT_EQ(sun_shade_radiation(leafy, zero).Weight_sun,
            sun_shade_radiation(leafy, settings).Weight_sun);
  EXPECT_EQ(sun_shade_radiation(leafy, explicit_default).Weight_sun,
            sun_shade_radiation(leafy, settings).Weight_sun);
}

TEST(SunShadeRadiation, DaytimePartitionIsPhysical) {
  RunSettings settings;
  const CanopyRadiationInput in = day_input(4.0);
  const CanopyRadiation out = sun_shade_radiation(in, settings);
  EXPECT_NEAR(out.kb, 0.5 / 0.7, 1e-15);
  EXPECT_NEAR(out.LAI_sun + out.LAI_shade, 4.0, 1e-12);
  EXPECT_GT(out.LAI_sun, 0.0);
  EXPECT_LT(out.LAI_sun, 1.0 / out.kb);
  EXPECT_GT(out.PPFD_sun, out.PPFD_shade);
  EXPECT_GT(out.PPFD_shade, 0.0);
  EXPECT_LT(out.APAR, in.PPFD);
  EXPECT_EQ(out.APAR, out.PPFD_sun + out.PPFD_shade);
  EXPECT_GT(out.Rn_soil, 0.0);
  EXPECT_LT(out.Rn_soil, 0.2 * in.Rn);
}

TEST(SunShadeRadiation, ShadedPpfdByUseApar) {
  const CanopyRadiationInput in = day_input(4.0);
  RunSettings settings;
  const double sun = sun_shade_radiation(in, settings).PPFD_sun;
  struct Case {
    int use_apar;
    double PPFD_out;
    double fAPAR;
    double expected;
  };
  const Case cases[] = {
      {0, 60.0, 0.8, in.PPFD - sun},          {1, 60.0, 0.8, in.PPFD - 60.0 - sun},
      {1, MISSING_VALUE, 0.8, MISSING_VALUE}, {1, 5000.0, 0.8, 0.0},
      {2, 60.0, 0.8, in.PPFD * 0.8 - sun},    {2, 60.0, MISSING_VALUE, MISSING_VALUE},
  };
  for (const Case& c : cases) {
    settings.UseAPAR = c.use_apar;
    CanopyRadiationInput record = in;
    record.PPFD_out = c.PPFD_out;
    record.fAPAR = c.fAPAR;
    EXPECT_DOUBLE_EQ(sun_shade_radiation(record, settings).PPFD_shade, c.expected)
        << c.use_apar << " " << c.PPFD_out << " " << c.fAPAR;
  }
  // The measured-light modes need the measured PPFD.
  for (int use_apar : {0, 1, 2, 4}) {
    settings.UseAPAR = use_apar;
    CanopyRadiationInput record = in;
    record.PPFD = MISSING_VALUE;
    EXPECT_EQ(sun_shade_radiation(record, settings).PPFD_shade, MISSING_VALUE) << use_apar;
  }
  // Mode 4 removes the canopy-reflected PAR as well.
  settings.UseAPAR = 4;
  const double reflected = in.PPFD - sun - sun_shade_radiation(in, settings).PPFD_shade;
  EXPECT_GT(reflected, 0.0);
  EXPECT_LT(reflected, 0.1 * in.PPFD);
}

TEST(SunShadeRadiation, TwilightDiffuseLightWithCanopyReflection) {
  // Sun just below the horizon: diffuse light only and k'b = 0.46 / sin(beta)
  // so negative that e^(-k'b L) overflows. Without a beam the canopy-reflected
  // PAR of UseAPAR 4 is the diffuse part alone, at every depression angle.
  RunSettings settings;
  settings.UseAPAR = 4;
  for (double sin_elevation : {-0.001, -0.2}) {
    CanopyRadiationInput in = day_input(4.0);
    in.sin_elevation = sin_elevation;
    in.PPFD = 3.0;
    in.light = RadiationPartition{};
    in.light.ppfd = 3.0;
    in.light.diffuse = 3.0;
    in.light.solar_photons = 3.0 / 0.45;
    in.light.nir_diffuse = 0.55 * in.light.solar_photons / 4.58;
    const CanopyRadiation out = sun_shade_radiation(in, settings);
    const double reflected = 3.0 * out.rho_cd * (1.0 - std::exp(-0.719 * 4.0));
    EXPECT_NEAR(out.PPFD_shade, 3.0 - out.PPFD_sun - reflected, 1e-12) << sin_elevation;
    EXPECT_GT(out.PPFD_shade, 0.0) << sin_elevation;
  }
}

TEST(SunShadeRadiation, MissingLeafAreaMarksThePartition) {
  RunSettings settings;
  const CanopyRadiation out = sun_shade_radiation(day_input(MISSING_VALUE), settings);
  for (double x : {out.LAI_sun, out.LAI_shade, out.Weight_sun, out.Weight_shade, out.PPFD_sun,
                   out.PPFD_shade, out.APAR, out.Rn_soil}) {
    EXPECT_EQ(x, MISSING_VALUE);
  }
  EXPECT_NEAR(out.kb, 0.5 / 0.7, 1e-15);
  // A missing net radiation gives no soil share either.
  CanopyRadiationInput no_rn = day_input(2.0);
  no_rn.Rn = MISSING_VALUE;
  EXPECT_EQ(sun_shade_radiation(no_rn, settings).Rn_soil, MISSING_VALUE);
}

// Two days of four records: day 0 has light, day 1 is dark; one record more
// forms a trailing incomplete day.
FluxDataSet two_days() {
  FluxDataSet flux;
  const double doy[] = {172.0, 172.5, 172.55, 172.75, 173.0, 173.05, 173.1, 173.95, 174.5};
  for (double t : doy) {
    flux.doy.push_back(t);
    flux.Ta.push_back(20.0);
    flux.PPFD.push_back((t - std::trunc(t)) > 0.4 && t < 173.0 ? 1500.0 : 0.0);
    flux.PPFD_out.push_back(MISSING_VALUE);
    flux.fAPAR.push_back(MISSING_VALUE);
    flux.LAI.push_back(3.0);
    flux.Rn.push_back(300.0);
    flux.APAR.push_back(-1.0);
    flux.flag.push_back(0);
  }
  flux.size_derived_columns();
  flux.APAR.assign(flux.size(), -1.0);
  return flux;
}

TEST(RadiationStep, DailyMeansAndApar) {
  RunSettings settings;
  settings.Latitude = 50.0;
  settings.Longitude = 15.0;
  settings.RunPerDay = 4;
  FluxDataSet flux = two_days();
  DailyDataSet daily;
  radiation_step(flux, daily, settings);
  ASSERT_EQ(daily.FPAR.size(), 2u);
  ASSERT_EQ(daily.Weight_sun.size(), 2u);
  EXPECT_GT(daily.FPAR[0], 0.5);
  EXPECT_LT(daily.FPAR[0], 1.0);
  EXPECT_GT(daily.LAI_sun[0], 0.0);
  // The dark day: no absorbed light, FPAR 0 and missing means.
  EXPECT_EQ(daily.FPAR[1], 0.0);
  EXPECT_EQ(daily.Weight_sun[1], MISSING_VALUE);
  EXPECT_EQ(daily.LAI_shade[1], MISSING_VALUE);
  for (std::size_t i = 0; i < flux.size(); ++i) {
    EXPECT_EQ(flux.APAR[i], flux.PPFD_sun[i] + flux.PPFD_shade[i]);
    EXPECT_GE(flux.Rs_toa[i], 0.0);
  }

  // UseAPAR 5 partitions the light like 3 but leaves APAR as it was.
  settings.UseAPAR = 5;
  FluxDataSet other = two_days();
  DailyDataSet other_daily;
  radiation_step(other, other_daily, settings);
  EXPECT_EQ(other.PPFD_shade, flux.PPFD_shade);
  for (double x : other.APAR) EXPECT_EQ(x, -1.0);
}

}  // namespace
}  // namespace fluxcanopy
