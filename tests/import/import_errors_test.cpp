// Every input error and usage error of fluxcanopy-import, each on a small
// altered copy of a shipped fixture: the message names the file and the line
// or column, the exit status is 1 (input) or 2 (usage), and no file is
// written or replaced.
#include <gtest/gtest.h>

#include <filesystem>

#include "import_fixtures.h"

namespace fluxcanopy::testing {
namespace {

namespace fs = std::filesystem;

using Lines = std::vector<std::string>;

// Fixture lines: FLUXNET [0] header, [1..6] records from 2005-01-01 00:00;
// AmeriFlux [0..1] comments, [2] header, [3..8] records from 2011-08-01 00:00.
struct ErrorCase {
  const char* name;
  const char* fixture;
  void (*alter)(Lines&);
  std::vector<std::string> options;
  int status;
  std::vector<std::string> expected;  // texts the error output holds; "<file>" is the input
  bool without_latitude = false;      // leave --lat out of the site options
};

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
      "TA_F_MDS, TA) in this FLUXNET2015/ONEFlux file"}},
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
    const std::string input = dir.write(c.fixture, joined(lines));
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
