// The sun's check of the stamps on synthetic days whose light is the clear
// sky of a known clock: the shift is recovered to 5 min, a changed clock is
// seen as two groups, a flipped latitude puts light into the night, and a
// tripled light exceeds the clear sky.
#include "micromet/solar_geometry_check.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/missing_value.h"
#include "micromet/solar_geometry.h"

namespace fluxcanopy {
namespace {

constexpr double kLatitude = 50.96;   // degrees north
constexpr double kLongitude = 13.57;  // degrees east, meridian 15
constexpr double kElevation = 385.0;  // m

struct Year {
  Column doy, PPFD, Ta;
};

// `days` days from day `first`, 48 end-of-interval stamps each; the light of
// the stamp t is the clear sky (scaled by `clearness`) at t - shift(day), so
// a clock `shift` minutes ahead of the sun's. Every fourth day clouds over
// after noon, which would move its centroid: it is no clear day.
template <typename Shift>
Year clear_days(int first, int days, Shift shift, double clearness = 0.8) {
  Year year;
  const double phi = kLatitude * kSolarPi / 180.0;
  for (int d = 0; d < days; ++d) {
    for (int k = 1; k <= 48; ++k) {
      const double cloud = d % 4 == 3 && k > 26 ? 0.25 : 1.0;
      const double stamp = first + d + k / 48.0;
      const double sun_time = stamp - shift(d) / 1440.0;
      const SolarPosition sun = solar_position(sun_time, phi, kLongitude, 15.0);
      const ClearSkyVisible sky = clear_sky_visible(sun, 15.0, kElevation);
      year.doy.push_back(stamp);
      year.PPFD.push_back(clearness * cloud * 4.58 * (sky.beam + sky.diffuse));
      year.Ta.push_back(15.0);
    }
  }
  return year;
}

SunStampEvidence examine(const Year& year, double latitude = kLatitude, double meridian = 15.0) {
  return examine_stamps(year.doy, year.PPFD, year.Ta, 48, latitude, kLongitude, meridian,
                        kElevation);
}

TEST(SunStampCheck, RecoversAKnownShiftToFiveMinutes) {
  struct Case {
    int first_day;
    double shift;  // min
  };
  for (const Case c : {Case{150, 0.0}, Case{150, 15.0}, Case{150, -15.0}, Case{10, 60.0},
                       Case{300, -45.0}, Case{200, 75.0}, Case{80, 30.0}}) {
    SCOPED_TRACE(::testing::Message() << "day " << c.first_day << ", shift " << c.shift);
    const SunStampEvidence e = examine(clear_days(c.first_day, 24, [&](int) { return c.shift; }));
    ASSERT_TRUE(e.shift.has_value());
    EXPECT_NEAR(*e.shift, c.shift, 5.0);
    EXPECT_EQ(*e.shift % 5, 0);
    EXPECT_EQ(e.clear_days, 18);  // the clouded days are left out
    EXPECT_EQ(e.early_days, 0);
    if (std::abs(c.shift) <= 30.0) {
      EXPECT_EQ(e.lit_at_night, 0);
    }
    EXPECT_EQ(e.bright_days, 0);
  }
}

TEST(SunStampCheck, TheMeridianOfAnotherClockRemovesTheShift) {
  // Stamps on UTC+2 over a site whose longitude gives UTC+1.
  const Year year = clear_days(160, 12, [](int) { return 60.0; });
  EXPECT_NEAR(*examine(year, kLatitude, 15.0).shift, 60.0, 5.0);
  EXPECT_NEAR(*examine(year, kLatitude, 30.0).shift, 0.0, 5.0);
}

TEST(SunStampCheck, AClockChangedWithinTheFileGivesTwoGroups) {
  const SunStampEvidence e =
      examine(clear_days(90, 40, [](int d) { return d < 16 ? 15.0 : 75.0; }));
  EXPECT_EQ(e.early_days, 12);
  EXPECT_EQ(e.late_days, 18);
  EXPECT_NEAR(e.early_shift, 15, 5);
  EXPECT_NEAR(e.late_shift, 75, 5);
}

TEST(SunStampCheck, AFlippedLatitudePutsLightIntoTheNight) {
  const Year year = clear_days(170, 10, [](int) { return 15.0; });
  EXPECT_EQ(examine(year).lit_at_night, 0);
  const SunStampEvidence flipped = examine(year, -kLatitude);
  EXPECT_GT(flipped.lit, 0);
  EXPECT_GT(flipped.lit_at_night, flipped.lit / 10);
}

TEST(SunStampCheck, LightAboveTheClearSkyAndMissingLight) {
  const SunStampEvidence bright = examine(clear_days(
      170, 8, [](int) { return 0.0; }, 3.0));
  EXPECT_EQ(bright.bright_days, 8);
  EXPECT_EQ(bright.first_bright_day, 0u);

  Year gaps = clear_days(170, 4, [](int) { return 0.0; });
  for (double& p : gaps.PPFD) p = MISSING_VALUE;
  const SunStampEvidence none = examine(gaps);
  EXPECT_FALSE(none.shift.has_value());
  EXPECT_EQ(none.lit, 0);
}

}  // namespace
}  // namespace fluxcanopy
