// What fluxcanopy-import writes, on small altered copies of the shipped
// fixtures: whole days of records, gaps as complete missing rows, one file
// per calendar year with the growth temperature running on across the year
// end, hourly files, the time-zone shift, the settings file and the values
// the archives do not hold.
#include <gtest/gtest.h>

#include <filesystem>

#include "import_fixtures.h"

namespace fluxcanopy::testing {
namespace {

namespace fs = std::filesystem;

const std::vector<std::string> kSite = {"--lat",      "41.628495", "--lon",
                                        "-83.347086", "--elev",    "180"};

// Converts `lines` written as `name` with the site options and `options`.
ImportRun convert(const TempDir& dir, const std::vector<std::string>& lines,
                  std::vector<std::string> options, const std::string& name = kAmerifluxFixture) {
  std::vector<std::string> arguments = kSite;
  arguments.insert(arguments.end(), options.begin(), options.end());
  arguments.push_back("--output-dir");
  arguments.push_back(dir.file("out"));
  arguments.push_back(dir.write(name, joined(lines)));
  return run_importer(arguments);
}

bool all_missing(const std::vector<std::string>& record) {
  for (std::size_t i = 1; i + 1 < record.size(); ++i)
    if (record[i] != "#N/A") return false;
  return record.back() == "0";
}

TEST(ImportConversion, GapsAndPartialDaysBecomeCompleteMissingRows) {
  TempDir dir;
  std::vector<std::string> lines = fixture_lines(kAmerifluxFixture);
  lines.erase(lines.begin() + 5);  // the record of 2011-08-01 01:00
  const ImportRun run = convert(dir, lines, {});
  ASSERT_EQ(run.status, 0) << run.err;

  const ConvertedFile file(dir.file("out/US-CRT_2011.csv"));
  ASSERT_EQ(file.records.size(), 48u);
  EXPECT_EQ(file.records.front()[0], "213.0104167");
  EXPECT_EQ(file.records.back()[0], "213.9895833");
  EXPECT_TRUE(all_missing(file.records[2]));  // the gap, 01:00-01:30
  EXPECT_EQ(file.records[2][0], "213.0520833");
  for (std::size_t r = 6; r < 48; ++r) EXPECT_TRUE(all_missing(file.records[r])) << r;
  EXPECT_EQ(file.at("213.0729167", "Ta"), "22.1211");
  EXPECT_EQ(file.at("213.0729167", "Pa"), "#N/A");  // -9999 kPa
  EXPECT_EQ(file.at("213.0937500", "Pa"), "997.21");
  for (const auto& record : file.records) EXPECT_EQ(record.size(), 19u);
  EXPECT_NE(run.err.find("wrote " + dir.file("out/US-CRT_2011.csv") + " and " +
                         dir.file("out/US-CRT_2011_settings.txt") +
                         ": 48 records, 1 days, 43 of them inserted as #N/A rows"),
            std::string::npos)
      << run.err;
}

TEST(ImportConversion, SplitsCalendarYearsAndCarriesTheGrowthTemperatureAcross) {
  std::vector<std::string> lines = fixture_lines(kAmerifluxFixture);
  set_stamps(lines, 3, "201012312230", 30);
  {
    TempDir dir;
    ASSERT_EQ(convert(dir, lines, {}).status, 0);
    const ConvertedFile y2010(dir.file("out/US-CRT_2010.csv"));
    const ConvertedFile y2011(dir.file("out/US-CRT_2011.csv"));
    ASSERT_EQ(y2010.records.size(), 48u);
    ASSERT_EQ(y2011.records.size(), 48u);
    EXPECT_EQ(y2010.records[45][0], "365.9479167");
    EXPECT_EQ(y2010.at("365.9479167", "Ta"), "22.6251");
    EXPECT_EQ(y2010.at("365.9479167", "T_growth"), "22.6251");
    EXPECT_EQ(y2011.records[0][0], "1.0104167");
    // Mean of the four air temperatures from 22:30 to 00:00 (00:00-00:30).
    EXPECT_EQ(y2011.at("1.0104167", "T_growth"), "22.4594");
    EXPECT_EQ(y2011.at("1.0520833", "T_growth"), "22.3735");
    EXPECT_TRUE(fs::exists(dir.file("out/US-CRT_2010_settings.txt")));
    EXPECT_TRUE(fs::exists(dir.file("out/US-CRT_2011_settings.txt")));
  }
  {
    TempDir dir;
    ASSERT_EQ(convert(dir, lines, {"--single"}).status, 0);
    const ConvertedFile single(dir.file("out/US-CRT.csv"));
    ASSERT_EQ(single.records.size(), 96u);
    EXPECT_EQ(single.records[47][0], "365.9895833");
    EXPECT_EQ(single.records[48][0], "1.0104167");
    EXPECT_NE(
        read_file(dir.file("out/US-CRT_settings.txt")).find("met " + dir.file("out/US-CRT.csv")),
        std::string::npos);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.file("out")), fs::directory_iterator()), 2);
  }
}

TEST(ImportConversion, HourlyFilesGive24RecordsPerDay) {
  TempDir dir;
  std::vector<std::string> lines = fixture_lines(kAmerifluxFixture);
  set_stamps(lines, 3, "201108010000", 60);
  ASSERT_EQ(convert(dir, lines, {}).status, 0);
  const ConvertedFile file(dir.file("out/US-CRT_2011.csv"));
  ASSERT_EQ(file.records.size(), 24u);
  EXPECT_EQ(file.records[0][0], "213.0208333");
  EXPECT_EQ(file.at("213.0625000", "Ta"), "22.7166");  // 01:00-02:00
  EXPECT_NE(file.units.find(",mm per hour,"), std::string::npos);
  EXPECT_NE(read_file(dir.file("out/US-CRT_2011_settings.txt")).find("\nRunPerDay 24\n"),
            std::string::npos);
}

TEST(ImportConversion, ShiftsStampsIntoTheZoneOfTheLongitudeWhenTheSiteKeepsAnother) {
  const struct {
    std::vector<std::string> options;
    const char* first_source_doy;  // 2011-08-01 00:00-00:30 in the site's clock
    std::size_t records;
    const char* warning;  // "" when none
  } cases[] = {
      {{}, "213.0104167", 48, ""},
      {{"--utc-offset", "-6"}, "213.0104167", 48, ""},
      {{"--utc-offset", "-5"},
       "212.9687500",
       96,
       "fluxcanopy-import: warning: time zone: <file>: the stamps are in UTC-5 (--utc-offset) "
       "but fluxcanopy reckons local standard time in UTC-6 from the longitude -83.347086 "
       "(meridian -90); the stamps are shifted by -60 minutes\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first_source_doy);
    TempDir dir;
    const ImportRun run = convert(dir, fixture_lines(kAmerifluxFixture), c.options);
    ASSERT_EQ(run.status, 0) << run.err;
    const ConvertedFile file(dir.file("out/US-CRT_2011.csv"));
    EXPECT_EQ(file.records.size(), c.records);
    EXPECT_EQ(file.at(c.first_source_doy, "Ta"), "22.6251");
    std::string warning = c.warning;
    replace_in(warning, "<file>", dir.file(kAmerifluxFixture));
    EXPECT_EQ(run.err.find("time zone") != std::string::npos, !warning.empty());
    if (!warning.empty()) {
      EXPECT_NE(run.err.find(warning), std::string::npos) << run.err;
    }
  }
  TempDir dir;
  const ImportRun run = convert(dir, fixture_lines(kAmerifluxFixture), {"--utc-offset", "-5.75"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("error: time zone: " + dir.file(kAmerifluxFixture) +
                         ": the stamps are in UTC-5.75 and fluxcanopy reckons time in UTC-6 from "
                         "the longitude; a shift of -15 minutes is not a whole number of "
                         "30-minute steps"),
            std::string::npos)
      << run.err;
}

TEST(ImportConversion, TemplateUtcOffsetKeepsTheStampsAsMeasuredAndMustAgreeWithTheOption) {
  const struct {
    const char* template_text;
    std::vector<std::string> options;
    const char* error;  // the whole error output; "" when the conversion must succeed
  } cases[] = {
      {"UtcOffset -5\n", {}, ""},
      {"UtcOffset = -5.0 // the tower's clock\n", {"--utc-offset", "-5"}, ""},
      {"CanopyHeight 1\nUtcOffset -5\n",
       {"--utc-offset", "-6"},
       "fluxcanopy-import: error: time zone: <template>: line 2: UtcOffset -5 says the stamps are "
       "in UTC-5, --utc-offset -6 says UTC-6; give the stamps' clock once: UtcOffset in the "
       "template keeps the stamps as measured, --utc-offset alone shifts them into the zone of "
       "the longitude\n"},
      {"UtcOffset EST\n",
       {},
       "fluxcanopy-import: error: settings template: <template>: line 1: UtcOffset 'EST' is not a "
       "number of hours in -12..14\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.template_text);
    TempDir dir;
    const std::string template_path = dir.write("template.txt", c.template_text);
    std::vector<std::string> options = c.options;
    options.insert(options.end(), {"--settings-template", template_path});
    const ImportRun run = convert(dir, fixture_lines(kAmerifluxFixture), options);
    if (*c.error != '\0') {
      std::string error = c.error;
      replace_in(error, "<template>", template_path);
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.err, error);
      EXPECT_FALSE(fs::exists(dir.file("out")));
      continue;
    }
    ASSERT_EQ(run.status, 0) << run.err;
    // Not shifted: 2011-08-01 00:00-00:30 stays the first record of 1 August.
    const ConvertedFile file(dir.file("out/US-CRT_2011.csv"));
    EXPECT_EQ(file.records.size(), 48u);
    EXPECT_EQ(file.at("213.0104167", "Ta"), "22.6251");
    EXPECT_EQ(run.err.find("time zone"), std::string::npos) << run.err;
    EXPECT_NE(read_file(dir.file("out/US-CRT_2011_settings.txt")).find(c.template_text),
              std::string::npos);
  }
}

TEST(ImportConversion, SettingsNameTheFileTheSiteAndCopyTheTemplate) {
  TempDir dir;
  const std::string out = dir.file("my runs");
  const std::string template_path = dir.write(
      "template.txt",
      "// forward run\r\nLatitude 1\r\nForwarmdMode 1\r\nmet other.csv\r\n  RunPerDay=24\r\n"
      "CanopyHeight 0.7\r\n");
  const std::string lai = dir.write("lai.txt", "2011-07-31,1\n2011-08-02,3\n");
  std::vector<std::string> arguments = kSite;
  for (const char* a : {"--settings-template", template_path.c_str(), "--lai-file", lai.c_str(),
                        "--fapar", "0.8", "--site", "CRT", "--output-dir", out.c_str()})
    arguments.push_back(a);
  arguments.push_back(dir.write("tower.csv", joined(fixture_lines(kAmerifluxFixture))));
  const ImportRun run = run_importer(arguments);
  ASSERT_EQ(run.status, 0) << run.err;

  EXPECT_EQ(read_file(out + "/CRT_2011_settings.txt"),
            "// Written by fluxcanopy-import from " + dir.file("tower.csv") +
                "\n"
                "// Layout found: AmeriFlux BASE half-hourly (HH)\n"
                "met \"" +
                out +
                "/CRT_2011.csv\"\n"
                "out_dir \"" +
                out +
                "/CRT_2011_results\"\n"
                "Latitude 41.628495\nLongitude -83.347086\nElevation 180\nRunPerDay 48\n"
                "// forward run\nForwarmdMode 1\nCanopyHeight 0.7\n");
  const ConvertedFile file(out + "/CRT_2011.csv");
  // Noon of 31 July 1, noon of 2 August 3: at 00:15 on 1 August 1 + 2 * 12.25/48.
  EXPECT_EQ(file.at("213.0104167", "LAI"), "1.5104");
  EXPECT_EQ(file.at("213.0104167", "fAPAR"), "0.8");
  EXPECT_EQ(file.at("213.9895833", "fAPAR"), "#N/A");  // an inserted record
}

TEST(ImportConversion, SiteNameComesFromOptionFileNameOrHeader) {
  const struct {
    const char* fixture;
    const char* file_name;
    std::vector<std::string> options;
    const char* output;  // "" when the run must fail
  } cases[] = {
      {kAmerifluxFixture, "AMF_US-CRT_BASE_HH_2-5.csv", {}, "US-CRT_2011.csv"},
      {kFluxnetFixture,
       "FLX_CH-Cha_FLUXNET2015_SUBSET_HH_2005-2005_1-4.csv",
       {},
       "CH-Cha_2005.csv"},
      {kAmerifluxFixture, "tower.csv", {}, "US-CRT_2011.csv"},  // "# Site: US-CRT"
      {kAmerifluxFixture, "AMF_US-CRT_BASE_HH_2-5.csv", {"--site", "Curtice"}, "Curtice_2011.csv"},
      {kFluxnetFixture, "tower.csv", {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file_name);
    TempDir dir;
    const ImportRun run = convert(dir, fixture_lines(c.fixture), c.options, c.file_name);
    if (*c.output == '\0') {
      EXPECT_EQ(run.status, 1);
      EXPECT_NE(run.err.find("error: site name: " + dir.file(c.file_name) +
                             ": the file name does not start with FLX_<SITE>_ or AMF_<SITE>_"),
                std::string::npos)
          << run.err;
    } else {
      EXPECT_EQ(run.status, 0) << run.err;
      EXPECT_TRUE(fs::exists(dir.file("out/") + c.output));
    }
  }
}

TEST(ImportConversion, MeasuredOnlyKeepsGapFilledValuesWhoseQcIsZero) {
  TempDir dir;
  std::vector<std::string> lines = fixture_lines(kFluxnetFixture);
  // TA_F and TA_F_QC of the first record: ERA-downscaled (2) made measured (0).
  replace_in(lines[1], ",2.139,2.139,2,", ",2.139,2.139,0,");
  const ImportRun run = convert(dir, lines, {"--measured-only"}, "FLX_CH-Cha_HH.csv");
  ASSERT_EQ(run.status, 0) << run.err;
  const ConvertedFile file(dir.file("out/CH-Cha_2005.csv"));
  EXPECT_EQ(file.at("1.0104167", "Ta"), "2.139");
  EXPECT_EQ(file.at("1.0312500", "Ta"), "#N/A");
  EXPECT_EQ(file.at("1.0312500", "Pa"), "#N/A");  // PA_F_QC 2
  EXPECT_NE(run.err.find("warning: --measured-only: " + dir.file("FLX_CH-Cha_HH.csv") +
                         ": gap-filled values (QC not 0) written as #N/A: TA_F 5, VPD_F 6, PA_F 6"),
            std::string::npos)
      << run.err;
}

}  // namespace
}  // namespace fluxcanopy::testing
