#include "import/time_stamps.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace fluxcanopy::importer {
namespace {

TEST(ParseStamp, AcceptsOnlyRealTwelveDigitDatesAndTimes) {
  const struct {
    const char* text;
    bool valid;
  } cases[] = {
      {"201108010000", true},   {"200402292330", true},   // leap day
      {"200502290000", false},                            // no 29 February in 2005
      {"201104310000", false},  {"201113010000", false},  // 31 April, month 13
      {"201108012400", false},                            // 24:00 is written as the next day
      {"201108010060", false},  {"20110801000", false},   // minute 60, eleven digits
      {"2011080100000", false}, {"20110801 000", false}, {"-9999", false},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_stamp(c.text).has_value(), c.valid) << c.text;
}

TEST(ParseStamp, RoundTripsThroughCivilTimeAcrossYearEnd) {
  const Minutes t = *parse_stamp("201012312330");
  const CivilTime next = to_civil(t + 30);
  EXPECT_EQ(next.year, 2011);
  EXPECT_EQ(next.month, 1);
  EXPECT_EQ(next.day, 1);
  EXPECT_EQ(next.hour, 0);
  EXPECT_EQ(format_stamp(t), "2010-12-31 23:30");
}

TEST(DecimalDayOfYear, IsTheMidPointOfTheIntervalOnTheStartDate) {
  const struct {
    const char* start;
    int step;
    const char* expected;  // printed with 7 decimals as in the converted file
  } cases[] = {
      {"200501010000", 30, "1.0104167"},    // 00:15
      {"200501012330", 30, "1.9895833"},    // 23:45, still day 1
      {"200501010000", 60, "1.0208333"},    // hourly: 00:30
      {"200412312330", 30, "366.9895833"},  // leap year
      {"201108011300", 30, "213.5520833"},
  };
  for (const auto& c : cases) {
    char text[32];
    std::snprintf(text, sizeof text, "%.7f", decimal_day_of_year(*parse_stamp(c.start), c.step));
    EXPECT_STREQ(text, c.expected) << c.start;
  }
}

TEST(StandardMeridian, IsTheNearestMultipleOf15DegreesWithTheLongitudesSign) {
  const struct {
    double longitude;
    double meridian;
    int offset;
  } cases[] = {
      {8.4104, 15.0, 1},        // CH-Cha: UTC+1
      {-83.347086, -90.0, -6},  // US-CRT: the site keeps UTC-5, the meridian gives UTC-6
      {-147.8555306, -150.0, -10}, {7.5, 0.0, 0},  // a tie goes toward zero
      {-150.0, -150.0, -10},       {179.9, 180.0, 12},
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(standard_meridian(c.longitude), c.meridian) << c.longitude;
    EXPECT_EQ(zone_offset_hours(c.longitude), c.offset) << c.longitude;
  }
}

}  // namespace
}  // namespace fluxcanopy::importer
