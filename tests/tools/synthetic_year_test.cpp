#include "synthetic_year.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/air_properties.h"
#include "core/missing_value.h"
#include "io/data_sets.h"
#include "io/flux_data_reader.h"

namespace fluxcanopy {
namespace {

// Field positions of the flux data file.
enum Field {
  kDoy,
  kU,
  kPPFD,
  kPPFDout,
  kTa,
  kRH,
  kPrecip,
  kPa,
  kCO2,
  kRn,
  kG,
  kUstar,
  kH,
  kLE,
  kGPP,
  kTgrowth,
  kFAPAR,
  kLAI,
  kFlag,
  kFieldCount
};

constexpr int kRecordsPerDay = 48;

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> split_fields(const std::string& line) {
  std::vector<std::string> fields;
  std::string::size_type start = 0;
  while (true) {
    const auto comma = line.find(',', start);
    fields.push_back(line.substr(start, comma - start));
    if (comma == std::string::npos) return fields;
    start = comma + 1;
  }
}

// The default synthetic year, generated once and parsed into cell texts and
// numbers (NaN for "#N/A").
struct ParsedYear {
  std::string text;
  std::vector<std::string> lines;
  std::vector<std::vector<std::string>> cells;
  std::vector<std::vector<double>> values;

  static const ParsedYear& instance() {
    static const ParsedYear year(make_synthetic_year({}));
    return year;
  }
  explicit ParsedYear(std::string file) : text(std::move(file)), lines(split_lines(text)) {
    for (std::size_t i = 2; i < lines.size(); ++i) {
      cells.push_back(split_fields(lines[i]));
      std::vector<double> row;
      for (const std::string& cell : cells.back())
        row.push_back(cell == "#N/A" ? NAN : std::strtod(cell.c_str(), nullptr));
      values.push_back(row);
    }
  }
  int size() const { return static_cast<int>(values.size()); }
  double at(int record, Field field) const { return values[record][field]; }
  int day_of_year(int record) const { return record / kRecordsPerDay % 365 + 1; }
};

TEST(SyntheticYear, FileLayoutOfTheFluxDataFile) {
  const ParsedYear& year = ParsedYear::instance();
  ASSERT_EQ(year.size(), 365 * kRecordsPerDay);
  EXPECT_EQ(
      year.lines[0],
      "DOY,U,PPFD_in,PPFD_out,Ta,RH,Precip,Pa,CO2,Rn,G,ustar,H,LE,GPP,T_growth,fAPAR,LAI,flag");
  EXPECT_EQ(std::count(year.lines[1].begin(), year.lines[1].end(), ','), kFlag);
  EXPECT_EQ(year.text.back(), '\n');
  EXPECT_EQ(year.text.find('\r'), std::string::npos);
  for (int r = 0; r < year.size(); ++r) {
    ASSERT_EQ(year.cells[r].size(), static_cast<std::size_t>(kFieldCount)) << "record " << r;
    ASSERT_EQ(year.cells[r][kFlag], "0") << "record " << r;
    // The stamp marks the end of the half-hour: d + (k+1)/48 on day d.
    const double expected_doy = r / kRecordsPerDay + 1 + (r % kRecordsPerDay + 1) / 48.0;
    ASSERT_NEAR(year.at(r, kDoy), expected_doy, 1e-7) << "record " << r;
  }
  EXPECT_EQ(year.cells[0][kDoy], "1.0208333");
  EXPECT_EQ(year.cells[47][kDoy], "2.0000000");
  EXPECT_EQ(year.cells[48][kDoy], "2.0208333");
  EXPECT_EQ(year.cells.back()[kDoy], "366.0000000");
}

TEST(SyntheticYear, SameSeedGivesTheSameBytes) {
  const std::string& year = ParsedYear::instance().text;
  EXPECT_EQ(make_synthetic_year({}), year);
  SyntheticYearOptions other;
  other.seed = 7;
  const std::string changed = make_synthetic_year(other);
  EXPECT_FALSE(changed.empty());
  EXPECT_NE(changed, year);
  EXPECT_EQ(make_synthetic_year(other), changed);
}

TEST(SyntheticYear, ShippedExampleIsTheDefaultOutput) {
  std::string path = FLUXCANOPY_SOURCE_DIR;
  path += "/example/example_site.csv";
  std::ifstream in(path, std::ios::binary);
  ASSERT_TRUE(in) << "example/example_site.csv is missing";
  std::ostringstream shipped;
  shipped << in.rdbuf();
  EXPECT_TRUE(shipped.str() == ParsedYear::instance().text)
      << "regenerate it with: make_example_data --output example/example_site.csv";
}

TEST(SyntheticYear, DaysOptionWrapsAfterTheLastDayOfTheYear) {
  SyntheticYearOptions options;
  options.days = 367;
  const ParsedYear longer(make_synthetic_year(options));
  ASSERT_EQ(longer.size(), 367 * kRecordsPerDay);
  EXPECT_EQ(longer.cells[365 * kRecordsPerDay - 1][kDoy], "366.0000000");
  EXPECT_EQ(longer.cells[365 * kRecordsPerDay][kDoy], "1.0208333");
  EXPECT_EQ(longer.cells.back()[kDoy], "3.0000000");

  options.days = 0;
  EXPECT_EQ(split_lines(make_synthetic_year(options)).size(), 2u);
}

// PPFD-weighted mean clock time of the half-hours (the middle of each
// interval; stamps mark the end): it is the solar noon of the site's clock.
double light_centroid_hour(const ParsedYear& year) {
  double weighted = 0.0, total = 0.0;
  for (int r = 0; r < year.size(); ++r) {
    const double hour = (r % kRecordsPerDay + 0.5) * 24.0 / kRecordsPerDay;
    weighted += year.at(r, kPPFD) * hour;
    total += year.at(r, kPPFD);
  }
  return weighted / total;
}

TEST(SyntheticYear, SunPeaksAtTheSolarNoonOfTheStandardMeridian) {
  // Longitude -147.86: solar noon is 4 min per degree after the meridian's
  // noon, 9 min before it at -150 (the default, UTC-10) and 51 min after it
  // at -135 (UTC-9).
  EXPECT_NEAR(light_centroid_hour(ParsedYear::instance()), 12.0 - 4.0 * 2.1444694 / 60.0, 0.1);
  SyntheticYearOptions options;
  options.site.standard_meridian = -135.0;
  EXPECT_NEAR(light_centroid_hour(ParsedYear(make_synthetic_year(options))),
              12.0 + 4.0 * 12.8555306 / 60.0, 0.1);
}

TEST(SyntheticYear, ValuesStayInPlausibleRanges) {
  struct Range {
    Field field;
    double low, high;
  };
  const Range ranges[] = {
      {kU, 0.15, 10.0},     {kPPFD, 0.0, 2000.0}, {kPPFDout, 0.0, 400.0},  {kTa, -40.0, 32.0},
      {kRH, 10.0, 100.0},   {kPrecip, 0.0, 20.0}, {kPa, 950.0, 1040.0},    {kCO2, 385.0, 440.0},
      {kRn, -150.0, 700.0}, {kG, -20.0, 60.0},    {kUstar, 0.02, 1.5},     {kH, -200.0, 600.0},
      {kLE, -20.0, 400.0},  {kGPP, 0.0, 30.0},    {kTgrowth, -35.0, 25.0}, {kFAPAR, 0.2, 0.75},
      {kLAI, 0.5, 2.5},
  };
  const ParsedYear& year = ParsedYear::instance();
  for (const Range& range : ranges) {
    double low = INFINITY, high = -INFINITY;
    for (int r = 0; r < year.size(); ++r) {
      const double x = year.at(r, range.field);
      if (std::isnan(x)) continue;
      low = std::min(low, x);
      high = std::max(high, x);
    }
    EXPECT_GE(low, range.low) << "field " << range.field;
    EXPECT_LE(high, range.high) << "field " << range.field;
  }
  // The seasons span a boreal climate.
  double coldest = INFINITY, warmest = -INFINITY;
  for (int r = 0; r < year.size(); ++r) {
    coldest = std::min(coldest, year.at(r, kTa));
    warmest = std::max(warmest, year.at(r, kTa));
  }
  EXPECT_LT(coldest, -25.0);
  EXPECT_GT(warmest, 20.0);
}

TEST(SyntheticYear, EnergyBalanceClosesWhereBothFluxesExist) {
  const ParsedYear& year = ParsedYear::instance();
  int checked = 0;
  for (int r = 0; r < year.size(); ++r) {
    const double h = year.at(r, kH), le = year.at(r, kLE);
    if (std::isnan(h) || std::isnan(le)) continue;
    ASSERT_NEAR(year.at(r, kRn) - year.at(r, kG), h + le, 1e-6) << "record " << r;
    ++checked;
  }
  EXPECT_GT(checked, year.size() - 100);
}

// Inverting the Penman-Monteith equation as the data preparation does (with
// the heat conductance from u*, U and LAI) must give summer daytime canopy
// conductances of a boreal forest.
TEST(SyntheticYear, PenmanMonteithInversionGivesForestConductance) {
  const ParsedYear& year = ParsedYear::instance();
  std::vector<double> summer_noon, summer_dim;
  for (int r = 0; r < year.size(); ++r) {
    const int doy = year.day_of_year(r);
    if (doy < 170 || doy >= 230) continue;
    const double Ta = year.at(r, kTa), Pa = year.at(r, kPa), RH = year.at(r, kRH);
    const double U = year.at(r, kU), ustar = year.at(r, kUstar), L = year.at(r, kLAI);
    const double H = year.at(r, kH), LE = year.at(r, kLE), ppfd = year.at(r, kPPFD);
    if (std::isnan(RH) || std::isnan(ustar) || std::isnan(H) || std::isnan(LE) || LE == 0.0)
      continue;
    const double s = air::saturation_slope(Ta, Pa);
    const double gamma = air::psychrometric_constant(Ta, Pa);
    const double rho = air::air_density(Ta, Pa, false);
    const double deficit = std::max(air::saturation_humidity(Ta, Pa) * (1.0 - RH * 0.01), 0.0);
    const double B = std::max(1.0, 8.9667 + 16.127 * L - 36.403 * std::pow(L, 2) +
                                       27.343 * std::pow(L, 3) - 9.9967 * std::pow(L, 4) +
                                       1.8013 * std::pow(L, 5) - 0.128 * std::pow(L, 6));
    const double ga = ustar * ustar / U;
    const double g = 1.0 / (B / ustar + 1.0 / ga);
    const double gc =
        1.0 / ((1.0 / g) * ((s / gamma) * H / LE - 1.0) + rho * 1004.0 * deficit / (gamma * LE));
    if (ppfd > 800.0) summer_noon.push_back(gc);
    if (ppfd > 100.0 && ppfd < 250.0) summer_dim.push_back(gc);
  }
  ASSERT_GT(summer_noon.size(), 300u);
  ASSERT_GT(summer_dim.size(), 200u);
  auto median = [](std::vector<double> x) {
    std::sort(x.begin(), x.end());
    return x[x.size() / 2];
  };
  EXPECT_GT(median(summer_noon), 0.001);
  EXPECT_LT(median(summer_noon), 0.01);
  // The conductance opens with light.
  EXPECT_LT(median(summer_dim), median(summer_noon));
  const auto usable = std::count_if(summer_noon.begin(), summer_noon.end(),
                                    [](double gc) { return gc > 0.0 && gc < 0.1; });
  EXPECT_EQ(usable, static_cast<long>(summer_noon.size()));
}

TEST(SyntheticYear, GppFollowsLightAndSeason) {
  const ParsedYear& year = ParsedYear::instance();
  double july_noon_gpp = 0.0, winter_le = 0.0;
  int july_noon = 0, winter = 0;
  for (int r = 0; r < year.size(); ++r) {
    const double gpp = year.at(r, kGPP), ppfd = year.at(r, kPPFD);
    const int doy = year.day_of_year(r);
    if (!std::isnan(gpp) && ppfd == 0.0) {
      ASSERT_EQ(gpp, 0.0) << "record " << r;
    }
    if (doy <= 59 && !std::isnan(gpp)) {
      ASSERT_EQ(gpp, 0.0) << "frozen winter, record " << r;
    }
    if (doy >= 182 && doy < 213 && ppfd > 1000.0 && !std::isnan(gpp)) {
      july_noon_gpp += gpp;
      ++july_noon;
    }
    if (doy <= 59 && !std::isnan(year.at(r, kLE))) {
      winter_le += std::fabs(year.at(r, kLE));
      ++winter;
    }
  }
  ASSERT_GT(july_noon, 50);
  EXPECT_GT(july_noon_gpp / july_noon, 5.0);
  EXPECT_LT(winter_le / winter, 2.0);
}

TEST(SyntheticYear, GrowthTemperatureIsTheTrailingThirtyDayMean) {
  const ParsedYear& year = ParsedYear::instance();
  const int window = 30 * kRecordsPerDay;
  for (int r : {0, 1, 100, window - 1, window, window + 1, 9000, year.size() - 1}) {
    double sum = 0.0;
    const int first = std::max(0, r - window + 1);
    for (int i = first; i <= r; ++i) sum += year.at(i, kTa);
    EXPECT_NEAR(year.at(r, kTgrowth), sum / (r - first + 1), 0.0051) << "record " << r;
  }
}

TEST(SyntheticYear, GapsAndRainWhereExpected) {
  const ParsedYear& year = ParsedYear::instance();
  std::vector<int> missing(kFieldCount, 0);
  int rh_gap_starts = 0, rain = 0, summer_rain = 0;
  for (int r = 0; r < year.size(); ++r) {
    for (int f = 0; f < kFieldCount; ++f) missing[f] += std::isnan(year.values[r][f]);
    if (std::isnan(year.at(r, kRH)) && (r == 0 || !std::isnan(year.at(r - 1, kRH))))
      ++rh_gap_starts;
    if (year.at(r, kPrecip) > 0.0) {
      ++rain;
      const int doy = year.day_of_year(r);
      summer_rain += doy >= 121 && doy < 274;
    }
  }
  for (int f = 0; f < kFieldCount; ++f) {
    const bool gappy = f == kRH || f == kUstar || f == kH || f == kLE || f == kGPP;
    if (gappy) {
      EXPECT_GT(missing[f], 0) << "field " << f;
      EXPECT_LT(missing[f], 100) << "field " << f;
    } else {
      EXPECT_EQ(missing[f], 0) << "field " << f;
    }
  }
  EXPECT_EQ(rh_gap_starts, 1);
  EXPECT_GT(rain, year.size() / 100);
  EXPECT_LT(rain, year.size() / 10);
  EXPECT_GT(summer_rain, rain / 2);
}

TEST(SyntheticYear, ShippedExampleReadsIntoTheDataSet) {
  FluxDataSet flux;
  std::string path = FLUXCANOPY_SOURCE_DIR;
  path += "/example/example_site.csv";
  ASSERT_TRUE(read_flux_data(path, flux));
  const ParsedYear& year = ParsedYear::instance();
  ASSERT_EQ(flux.size(), static_cast<std::size_t>(year.size()));
  int le_missing = 0;
  for (int r = 0; r < year.size(); ++r) {
    ASSERT_EQ(flux.flag[r], 0);
    ASSERT_EQ(flux.Date[r], year.cells[r][kDoy]);
    EXPECT_EQ(is_missing(flux.LE[r]), std::isnan(year.at(r, kLE))) << "record " << r;
    le_missing += is_missing(flux.LE[r]);
  }
  EXPECT_GT(le_missing, 0);
}

}  // namespace
}  // namespace fluxcanopy
