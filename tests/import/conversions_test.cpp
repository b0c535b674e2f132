#include "import/conversions.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/missing_value.h"

namespace fluxcanopy::importer {
namespace {

TEST(ParseArchiveValue, TreatsEverySpellingOfTheMissingCodeAsMissing) {
  const struct {
    const char* text;
    double value;
    bool unreadable;
  } cases[] = {
      {"-9999", MISSING_VALUE, false},
      {"-9999.0", MISSING_VALUE, false},
      {"-9999.00", MISSING_VALUE, false},
      {"-9.999e3", MISSING_VALUE, false},
      {"", MISSING_VALUE, false},
      {" ", MISSING_VALUE, false},
      {"NaN", MISSING_VALUE, false},
      {"NA", MISSING_VALUE, false},
      {"inf", MISSING_VALUE, false},
      {"1e999", MISSING_VALUE, false},
      {"abc", MISSING_VALUE, true},
      {"12.5x", MISSING_VALUE, true},
      {"-9998.9", -9998.9, false},
      {" 98.223", 98.223, false},
      {"0", 0.0, false},
  };
  for (const auto& c : cases) {
    const ArchiveValue v = parse_archive_value(c.text);
    EXPECT_EQ(v.value, c.value) << "'" << c.text << "'";
    EXPECT_EQ(v.unreadable, c.unreadable) << "'" << c.text << "'";
  }
}

TEST(RelativeHumidityFromVpd, FollowsTheMagnusFormAndClipsTo0To100) {
  const struct {
    double vpd;    // hPa
    double t_air;  // degree C
    double rh;     // %
  } cases[] = {
      {0.0, 2.139, 100.0},
      {0.802, 4.865, 90.71316},  // CH-Cha 2005-01-01 12:00, es = 8.635878 hPa
      {10.0, 20.0, 57.12931},    // es(20 degree C) = 23.32596 hPa
      {30.0, 20.0, 0.0},         // deficit above saturation: clipped
      {-1.0, 20.0, 100.0},       // negative deficit: clipped
      {MISSING_VALUE, 20.0, MISSING_VALUE},
      {5.0, MISSING_VALUE, MISSING_VALUE},
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(relative_humidity_from_vpd(c.vpd, c.t_air), c.rh, 1e-4)
        << c.vpd << " hPa at " << c.t_air << " degree C";
  }
}

TEST(GrowthTemperature, IsTheMeanOfTheWindowEndingAtTheRecordSkippingMissingValues) {
  const double m = MISSING_VALUE;
  // Window of 3 records: the mean so far until 3 exist, then a moving mean.
  const std::vector<double> t_air = {m, 3.0, 6.0, m, 12.0, m, m, m};
  const std::vector<double> expected = {m, 3.0, 4.5, 4.5, 9.0, 12.0, 12.0, m};
  EXPECT_EQ(growth_temperature(t_air, 3), expected);
}

TEST(FormatValue, WritesAtMostFourDecimalsAndNeverNanOrMinusZero) {
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {982.23, "982.23"},
      {98.223 * kHpaPerKpa, "982.23"},
      {0.0, "0"},
      {-3.25328, "-3.2533"},
      {-0.00001, "0"},
      {1027.217249, "1027.2172"},
      {MISSING_VALUE, "#N/A"},
      {std::nan(""), "#N/A"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_value(c.value), c.text) << c.value;
}

}  // namespace
}  // namespace fluxcanopy::importer
