// Every input error and usage error of fluxcanopy-import, each on a small
// altered copy of a shipped fixture: the message names the file and the line
// or column, the exit status is 1 (input) or 2 (usage), and no file is
// written or replaced.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "import_fixtures.h"

namespace fluxcanopy::testing {
namespace {

namespace fs = std::filesystem;

using Lines = std::vector<std::string>;

std::vector<std::string> fields_of(const std::string& line) {
  std::vector<std::string> fields;
  for (std::size_t from = 0;;) {
    const std::size_t comma = line.find(',', from);
    fields.push_back(line.substr(from, comma - from));
    if (comma == std::string::npos) return fields;
    from = comma + 1;
  }
}

// Renames the columns `names` of a header line (inner columns) to X<name>.
void hide_columns(std::string& header, const std::vector<std::string>& names) {
  for (const std::string& name : names) replace_in(header, "," + name + ",", ",X" + name + ",");
}

// Keeps the named columns of a FLUXNET fixture, in the given order.
void keep_columns(Lines& lines, const std::vector<std::string>& names) {
  const std::vector<std::string> header = fields_of(lines[0]);
  for (std::string& line : lines) {
    const std::vector<std::string> fields = fields_of(line);
    std::string kept;
    for (const std::string& name : names) {
      const auto at = std::find(header.begin(), header.end(), name) - header.begin();
      kept += (kept.empty() ? "" : ",") + fields.at(static_cast<std::size_t>(at));
    }
    line = kept;
  }
}

// Makes a FLUXNET fixture an aggregate: the two stamps become one TIMESTAMP
// of `digits` digits (20050101.., 200501.., 2001..), or with `weekly` two
// date stamps YYYYMMDD.
void make_aggregate(Lines& lines, std::size_t digits, bool weekly = false) {
  replace_in(lines[0], "TIMESTAMP_START,TIMESTAMP_END",
             weekly ? "TIMESTAMP_START,TIMESTAMP_END" : "TIMESTAMP");
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::size_t second_comma = lines[i].find(',', lines[i].find(',') + 1);
    const std::string date = std::string("20050101").substr(0, digits - 1) + std::to_string(i);
    const std::string next = std::string("20050101").substr(0, digits - 1) + std::to_string(i + 1);
    lines[i] = (weekly ? date + "," + next : date) + lines[i].substr(second_comma);
  }
}

// Fixture lines: FLUXNET [0] header, [1..6] records from 2005-01-01 00:00;
// AmeriFlux [0..1] comments, [2] header, [3..8] records from 2011-08-01 00:00.
struct ErrorCase {
  const char* name;
  const char* fixture;
  void (*alter)(Lines&);
  std::vector<std::string> options;
  int status;
  std::vector<std::string> expected;     // texts the error output holds; "<file>" is the input
  bool without_latitude = false;         // leave --lat out of the site options
  const char* file_name = nullptr;       // name of the altered copy; default: the fixture's
  std::vector<std::string> absent = {};  // texts the error output must not hold
};

const std::vector<std::string> kEraColumns = {"TIMESTAMP_START", "TIMESTAMP_END", "TA_ERA",
                                              "SW_IN_ERA",       "LW_IN_ERA",     "VPD_ERA",
                                              "PA_ERA",          "P_ERA",         "WS_ERA"};
constexpr const char* kDailyName = "FLX_CH-Cha_FLUXNET2015_FULLSET_DD_2005-2020_beta-3.csv";

const ErrorCase kCases[] = {
    {"required variable absent, FLUXNET",
     kFluxnetFixture,
     [](Lines& l) {
       replace_in(l[0], ",TA_F_MDS,", ",XA_F_MDS,");
       replace_in(l[0], ",TA_F,", ",XA_F,");
     },
     {},
     1,
     {"fluxcanopy-import: error: required column: <file>: no column for TA (looked for TA_F, "
      "TA_F_MDS, TA) in this FLUXNET2015 FULLSET half-hourly (HH) file"}},
    {"PA, WS and USTAR absent: all three in one run",
     kFluxnetFixture,
     [](Lines& l) {
       hide_columns(l[0], {"PA", "PA_F", "WS", "WS_F", "USTAR"});
     },
     {},
     1,
     {"error: required column: <file>: no column for PA (looked for PA_F, PA) in this FLUXNET2015 "
      "FULLSET half-hourly (HH) file; name one with --column PA=NAME\n",
      "error: required column: <file>: no column for WS (looked for WS_F, WS) in this FLUXNET2015 "
      "FULLSET half-hourly (HH) file; name one with --column WS=NAME\n",
      "error: required column: <file>: no column for USTAR (looked for USTAR) in this FLUXNET2015 "
      "FULLSET half-hourly (HH) file; name one with --column USTAR=NAME\n"},
     false,
     nullptr,
     {"no column for TA", "no column for CO2"}},
    {"AmeriFlux BASE lacking PA, WS and humidity; a named column absent as well",
     kAmerifluxFixture,
     [](Lines& l) {
       hide_columns(l[2], {"PA", "WS", "RH"});
     },
     {"--column", "G=G_3_1_1"},
     1,
     {"error: column: <file>: the header has no column 'G_3_1_1' (named for G)\n",
      "error: required column: <file>: no column for PA (looked for PA, PA_<H>_<V>_<R>, PA_<n>) in "
      "this AmeriFlux BASE half-hourly (HH) file; name one with --column PA=NAME\n",
      "error: required column: <file>: no column for WS (looked for WS, WS_<H>_<V>_<R>, WS_<n>)",
      "error: required column: <file>: no column for the humidity: RH (looked for RH, "
      "RH_<H>_<V>_<R>, RH_<n>) or VPD (looked for VPD, VPD_<H>_<V>_<R>, VPD_<n>) in this "
      "AmeriFlux BASE half-hourly (HH) file; name one with --column RH=NAME or --column "
      "VPD=NAME\n"}},
    {"hourly file named by its step, not its name",
     kAmerifluxFixture,
     [](Lines& l) {
       set_stamps(l, 3, "201108010000", 60);
       replace_in(l[2], ",USTAR,", ",XUSTAR,");
     },
     {},
     1,
     {"error: required column: <file>: no column for USTAR (looked for USTAR, "
      "USTAR_<H>_<V>_<R>, USTAR_<n>) in this AmeriFlux BASE hourly (HR) file"}},
    {"SUBSET by its name, ONEFlux by the AmeriFlux FLUXNET product's name",
     kFluxnetFixture,
     [](Lines& l) { replace_in(l[0], ",USTAR,", ",XUSTAR,"); },
     {},
     1,
     {"error: required column: <file>: no column for USTAR (looked for USTAR) in this ONEFlux "
      "SUBSET half-hourly (HH) file"},
     false,
     "AMF_CH-Cha_FLUXNET_SUBSET_HH_2005-2005_3-5.csv"},
    {"FULLSET by its header: reanalysis columns beside the site's",
     kFluxnetFixture,
     [](Lines& l) { replace_in(l[0], ",USTAR,", ",XUSTAR,"); },
     {},
     1,
     {"no column for USTAR (looked for USTAR) in this FLUXNET2015/ONEFlux FULLSET half-hourly "
      "(HH) file"},
     false,
     "tower.csv"},
    {"SUBSET by its header: gap-filled and partitioned columns, no reanalysis",
     kFluxnetFixture,
     [](Lines& l) {
       keep_columns(l, {"TIMESTAMP_START", "TIMESTAMP_END", "TA_F", "TA_F_QC", "SW_IN_F", "VPD_F",
                        "PA_F", "WS_F", "USTAR", "LE_F_MDS", "NEE_VUT_REF", "GPP_NT_VUT_REF"});
     },
     {},
     1,
     {"error: required column: <file>: no column for CO2 (looked for CO2_F_MDS, CO2) in this "
      "FLUXNET2015/ONEFlux SUBSET half-hourly (HH) file"},
     false,
     "tower.csv"},
    {"ERA-Interim meteorology file, by its name",
     kFluxnetFixture,
     [](Lines& l) { keep_columns(l, kEraColumns); },
     {},
     1,
     {"fluxcanopy-import: error: file layout: <file>: this FLUXNET2015 ERA-Interim meteorology "
      "half-hourly (HH) file holds no fluxes, only reanalysis meteorology downscaled to the site: "
      "use the FULLSET or SUBSET file of the same site-year\n"},
     false,
     "FLX_CH-Cha_FLUXNET2015_ERAI_HH_1989-2014_1-3.csv",
     {"AmeriFlux", "required column"}},
    {"reanalysis meteorology, by its columns alone",
     kFluxnetFixture,
     [](Lines& l) { keep_columns(l, kEraColumns); },
     {},
     1,
     {"error: file layout: <file>: this FLUXNET2015/ONEFlux ERA reanalysis meteorology "
      "half-hourly (HH) file holds no fluxes"},
     false,
     "tower.csv",
     {"AmeriFlux", "required column"}},
    {"daily file",
     kFluxnetFixture,
     [](Lines& l) { make_aggregate(l, 8); },
     {},
     1,
     {"fluxcanopy-import: error: file layout: <file>: this FLUXNET2015 FULLSET daily (DD) file "
      "holds one record per day: fluxcanopy needs the half-hourly (HH) or hourly (HR) file of the "
      "same site-year (FLX_CH-Cha_FLUXNET2015_FULLSET_HH_2005-2020_beta-3.csv, or its _HR_ "
      "twin)\n"},
     false,
     kDailyName,
     {"TIMESTAMP_START", "required column"}},
    {"monthly file under a half-hourly name: the stamps decide",
     kFluxnetFixture,
     [](Lines& l) { make_aggregate(l, 6); },
     {},
     1,
     {"error: file layout: <file>: this FLUXNET2015 FULLSET monthly (MM) file holds one record "
      "per month: fluxcanopy needs the half-hourly (HH) or hourly (HR) file of the same "
      "site-year\n"}},
    {"weekly file: date stamps in TIMESTAMP_START",
     kFluxnetFixture,
     [](Lines& l) { make_aggregate(l, 8, true); },
     {},
     1,
     {"error: file layout: <file>: this FLUXNET2015 SUBSET weekly (WW) file holds one record per "
      "week"},
     false,
     "FLX_CH-Cha_FLUXNET2015_SUBSET_WW_2005-2014_1-3.csv",
     {"YYYYMMDDHHMM"}},
    {"required variable absent, AmeriFlux",
     kAmerifluxFixture,
     [](Lines& l) { replace_in(l[2], ",PA,", ",PX,"); },
     {},
     1,
     {"error: required column: <file>: no column for PA (looked for PA, PA_<H>_<V>_<R>, PA_<n>)",
      "--column PA=NAME"}},
    {"neither RH nor VPD",
     kAmerifluxFixture,
     [](Lines& l) { replace_in(l[2], ",RH,", ",RX,"); },
     {},
     1,
     {"error: required column: <file>: no column for the humidity: RH", "or VPD"}},
    {"no TIMESTAMP_START",
     kAmerifluxFixture,
     [](Lines& l) { replace_in(l[2], "TIMESTAMP_START", "TIMESTAMP"); },
     {},
     1,
     {"error: required column: <file>: no column TIMESTAMP_START in the header (line 3)"}},
    {"column named by --column absent",
     kAmerifluxFixture,
     [](Lines&) {},
     {"--column", "G=G_3_1_1"},
     1,
     {"error: column: <file>: the header has no column 'G_3_1_1' (named for G)"}},
    {"time step of 15 minutes",
     kAmerifluxFixture,
     [](Lines& l) { set_stamps(l, 3, "201108010000", 15); },
     {},
     1,
     {"error: time step: <file>: line 4: 15 minutes from TIMESTAMP_START to TIMESTAMP_END; only "
      "half-hourly (30) and hourly (60) files are read"}},
    {"time step changing inside the file",
     kFluxnetFixture,
     [](Lines& l) { set_stamps(l, 4, "200501010130", 60); },
     {},
     1,
     {"error: time step: <file>: line 5: a step of 60 minutes in a file of 30-minute steps"}},
    {"stamps not increasing",
     kAmerifluxFixture,
     [](Lines& l) { std::swap(l[5], l[6]); },
     {},
     1,
     {"error: stamps not increasing: <file>: line 7: TIMESTAMP_START 201108010100 comes before "
      "that of line 6"}},
    {"a stamp a century ahead (mistyped year)",
     kFluxnetFixture,
     [](Lines& l) { set_stamps(l, 6, "210501010230", 30); },
     {},
     1,
     {"error: time stamp: <file>: line 7: TIMESTAMP_START 210501010230 is more than a year after "
      "that of line 6 (a mistyped year?)"}},
    {"duplicate stamps",
     kFluxnetFixture,
     [](Lines& l) { l[3] = l[2]; },
     {},
     1,
     {"error: duplicate stamp: <file>: line 4: TIMESTAMP_START 200501010030 repeats that of line "
      "3"}},
    {"stamp off the half-hour grid",
     kAmerifluxFixture,
     [](Lines& l) { set_stamps(l, 3, "201108010010", 30); },
     {},
     1,
     {"error: time stamp: <file>: line 4: 2011-08-01 00:10 is not on the 30-minute grid of the "
      "day"}},
    {"stamp that is no date",
     kAmerifluxFixture,
     [](Lines& l) { replace_in(l[5], "201108010100", "201108010160"); },
     {},
     1,
     {"error: time stamp: <file>: line 6: TIMESTAMP_START '201108010160' is not a YYYYMMDDHHMM"}},
    {"record cut short",
     kAmerifluxFixture,
     [](Lines& l) { l[4] = l[4].substr(0, l[4].rfind(',')); },
     {},
     1,
     {"error: record: <file>: line 5: 35 fields, the header has 36"}},
    {"no data rows",
     kFluxnetFixture,
     [](Lines& l) { l.resize(1); },
     {},
     1,
     {"error: data: <file>: no data rows after the header (line 1)"}},
    {"comment lines only",
     kAmerifluxFixture,
     [](Lines& l) { l.resize(2); },
     {},
     1,
     {"error: header: <file>: no header line"}},
    {"no latitude",
     kAmerifluxFixture,
     [](Lines&) {},
     {},
     1,
     {"error: site coordinates: <file>: the file's header gives no latitude; give --lat DEGREES"},
     true},
    {"unknown option",
     kAmerifluxFixture,
     [](Lines&) {},
     {"--frobnicate"},
     2,
     {"fluxcanopy-import: error: unknown option '--frobnicate'\nusage: fluxcanopy-import"}},
    {"--lai with --lai-file",
     kAmerifluxFixture,
     [](Lines&) {},
     {"--lai", "2", "--lai-file", "x"},
     2,
     {"error: --lai and --lai-file exclude each other\nusage:"}},
    {"latitude out of range",
     kAmerifluxFixture,
     [](Lines&) {},
     {"--lat", "141.6"},
     2,
     {"error: --lat: 141.6 is outside -90..90 degrees north\nusage:"}},
    {"number with a unit",
     kAmerifluxFixture,
     [](Lines&) {},
     {"--elev=180m"},
     2,
     {"error: --elev: '180m' is not a number\nusage:"}},
    {"unknown variable",
     kAmerifluxFixture,
     [](Lines&) {},
     {"--column", "TEMP=TA_1_1_1"},
     2,
     {"error: --column: unknown variable 'TEMP'"}},
    {"unknown format",
     kAmerifluxFixture,
     [](Lines&) {},
     {"--format", "icos"},
     2,
     {"error: --format: 'icos' is neither 'fluxnet' nor 'ameriflux'"}},
};

TEST(ImportErrors, NameFileAndLineOrColumnAndWriteNothing) {
  for (const ErrorCase& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    Lines lines = fixture_lines(c.fixture);
    c.alter(lines);
    const std::string input = dir.write(c.file_name ? c.file_name : c.fixture, joined(lines));
    // An earlier good output in place must survive a failed run.
    const std::string out_dir = dir.file("out");
    fs::create_directory(out_dir);
    const std::string earlier = dir.write("out/US-CRT_2011.csv", "earlier output\n");
    std::vector<std::string> arguments = {"--lat",  "41.628495", "--lon",        "-83.347086",
                                          "--elev", "180",       "--output-dir", out_dir};
    if (c.without_latitude) arguments.erase(arguments.begin(), arguments.begin() + 2);
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    arguments.push_back(input);

    const ImportRun run = run_importer(arguments);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, "");
    for (std::string expected : c.expected) {
      replace_in(expected, "<file>", input);
      EXPECT_NE(run.err.find(expected), std::string::npos) << "missing: " << expected << "\nin:\n"
                                                           << run.err;
    }
    for (const std::string& unexpected : c.absent)
      EXPECT_EQ(run.err.find(unexpected), std::string::npos) << unexpected << " in:\n" << run.err;
    EXPECT_EQ(std::distance(fs::directory_iterator(out_dir), fs::directory_iterator()), 1);
    EXPECT_EQ(read_file(earlier), "earlier output\n");
  }
}

TEST(ImportErrors, MissingInputFileAndMissingTemplateNameTheirPaths) {
  TempDir dir;
  const struct {
    std::vector<std::string> arguments;
    std::string expected;
  } cases[] = {
      {{dir.file("AMF_XX-Abc_BASE_HH_1-1.csv")},
       "fluxcanopy-import: error: input file: " + dir.file("AMF_XX-Abc_BASE_HH_1-1.csv") +
           ": No such file or directory\n"},
      {{"--settings-template", dir.file("template.txt"), dir.file("AMF_XX-Abc_BASE_HH_1-1.csv")},
       "fluxcanopy-import: error: settings template: " + dir.file("template.txt") +
           ": No such file or directory\n"},
      {{"--lai-file", dir.write("lai.txt", "2011-08-10;2\n"), dir.file("x.csv")},
       "fluxcanopy-import: error: LAI file: " + dir.file("lai.txt") +
           ": line 1: expected DATE,VALUE, found '2011-08-10;2'\n"},
  };
  for (const auto& c : cases) {
    const ImportRun run = run_importer(c.arguments);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, c.expected);
  }
}

}  // namespace
}  // namespace fluxcanopy::testing
