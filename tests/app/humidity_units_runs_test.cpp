// With HumidityUnits 0 every table is what the program wrote before the
// humidity units were made consistent, byte for byte, except at the records
// whose gap-filled aerodynamic conductance was at or below 0 (now missing
// in both units). The expected tables are held as FNV-1a hashes of the
// tables that the program of commit 4d53fc0 (before the setting existed)
// wrote for the same settings and slices: a week of the example year and
// two slices of DE-Tha June 2014, in inversion and forward runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "support/control_files.h"
#include "support/flux_slices.h"
#include "support/program_runs.h"
#include "support/temp_dir.h"

namespace fluxcanopy {
namespace {

namespace fs = std::filesystem;

const std::string kProgram = FLUXCANOPY_BINARY_DIR "/fluxcanopy";
const fs::path kExample = fs::path(FLUXCANOPY_SOURCE_DIR) / "example";
const fs::path kTharandt = testing::de_tha();

constexpr const char* kExampleSite =
    "Latitude 64.866\nLongitude -147.8555306\nElevation 166\nCanopyHeight 3.0\n"
    "MeasurementHeight 6.0\n";
constexpr const char* kTharandtSite = testing::kDeThaSite;

// Records of DE-Tha days 1 to 4 that the earlier program wrote otherwise:
// those whose gap-filled ga was at or below 0 (54-56, 87-93, 137-141, 150,
// 152-155, 183), and their neighbours whose Ts or f the spike removal took
// out beside those records' extreme Ts (57, 99, 142, 149, 156, 159, 182).
constexpr int kFilledBelowZero[] = {54,  55,  56,  87,  88,  89,  90,  91,  92,  93, 137,
                                    138, 139, 140, 141, 150, 152, 153, 154, 155, 183};
constexpr int kChangedBesideThem[] = {57, 99, 142, 149, 156, 159, 182};

std::uint64_t fnv1a(const std::string& bytes) {
  std::uint64_t h = 0xcbf29ce484222325ULL;
  for (const char c : bytes) {
    h ^= static_cast<unsigned char>(c);
    h *= 0x100000001b3ULL;
  }
  return h;
}

// The table without the lines of the records in `skipped` (record r is line
// r + 2, after the names and units).
std::string without_records(const std::string& table, const std::vector<int>& skipped) {
  const std::vector<std::string> lines = testing::lines_of(table);
  std::string kept;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const int record = static_cast<int>(i) - 2;
    if (std::find(skipped.begin(), skipped.end(), record) == skipped.end()) kept += lines[i] + "\n";
  }
  return kept;
}

struct Run {
  const char* slice;  // stem of the flux file: "example", "tha_clean" or "tha_d68"
  bool forward;
};

// Writes the slice, the control and forward parameter files and the settings
// of one run; returns the settings file's path.
std::string prepare(const testing::TempDir& dir, const Run& run, int humidity_units) {
  const std::string stem = run.slice;
  std::string site = kTharandtSite;
  if (stem == "example") {
    dir.write("example.csv", testing::flux_slice(kExample / "example_site.csv", 190, 197));
    site = kExampleSite;
  } else if (stem == "tha_clean") {
    dir.write("tha_clean.csv", testing::flux_slice(kTharandt, 17, 24));
  } else {
    dir.write("tha_d68.csv", testing::flux_slice(kTharandt, 1, 4));
  }
  dir.write("control.dat", testing::short_search_control(200));
  // The first eight days of the example's forward parameters.
  const std::vector<std::string> parameters =
      testing::lines_of(testing::read_file((kExample / "forward_parameters.csv").string()));
  std::string forward;
  for (std::size_t i = 0; i < 10; ++i) forward += parameters[i] + "\n";
  dir.write("forward.csv", forward);
  return dir.write("settings.txt",
                   site + "met " + stem + ".csv\nSCE-UA control.dat\nout_dir out\nRandomSeed 3\n" +
                       (run.forward ? "ForwarmdMode 1\nforward_prm forward.csv\n" : "") +
                       "HumidityUnits " + std::to_string(humidity_units) + "\n");
}

struct Expected {
  const char* run;    // slice and mode, "example.inv"
  const char* table;  // file name after "<slice>."
  std::uint64_t hash;
};

// Hashes of the tables written by the program of commit 4d53fc0; for
// tha_d68.fwd, of the half-hourly tables without the records above.
constexpr Expected kEarlierTables[] = {
    {"example.inv", "Inv.Physical_30Hours.csv", 0x023fa6685f79aa83ULL},
    {"example.inv", "Inv.Physiological_30Hours_BallBerry_dPF1997.big_mw008.csv",
     0x537ec3eb42b514b5ULL},
    {"example.inv", "Inv_DailyLeafPRM_BallBerry_dPF1997.big_mw008.csv", 0xf37cbb45061df0a8ULL},
    {"example.inv", "Inv_DailyPRM_BallBerry_dPF1997.big_mw008.csv", 0x7a0c1e3298d7c819ULL},
    {"example.inv", "Inv_DailyPRM_BallBerry_dPF1997.big_mw008_diagnostics.csv",
     0x97ed24e677eada28ULL},
    {"example.inv", "Inv_DailyPRM_mw030.csv", 0x1afb42b9e43ad943ULL},
    {"example.inv", "Inv_statistics_BallBerry_dPF1997.big_mw008.csv", 0xef2cc3b4a39e58eaULL},
    {"example.fwd", "Fwd.Physical_30Hours.csv", 0x6192873054dfbd79ULL},
    {"example.fwd", "Fwd.Physiological_30Hours_BallBerry_dPF1997.big_mw008.csv",
     0xea3f58dacf9768aeULL},
    {"example.fwd", "Fwd_statistics_BallBerry_dPF1997.big_mw008.csv", 0x3c52608ac5351542ULL},
    {"tha_clean.inv", "Inv.Physical_30Hours.csv", 0x4ee38003ad5324dbULL},
    {"tha_clean.inv", "Inv.Physiological_30Hours_BallBerry_dPF1997.big_mw008.csv",
     0x90ce450b598d8deaULL},
    {"tha_clean.inv", "Inv_DailyLeafPRM_BallBerry_dPF1997.big_mw008.csv", 0x1d775730f618ef6aULL},
    {"tha_clean.inv", "Inv_DailyPRM_BallBerry_dPF1997.big_mw008.csv", 0x5e8fcf039cbab681ULL},
    {"tha_clean.inv", "Inv_DailyPRM_BallBerry_dPF1997.big_mw008_diagnostics.csv",
     0xdf03cc6ef6add562ULL},
    {"tha_clean.inv", "Inv_DailyPRM_mw030.csv", 0xeb4a497fec766e15ULL},
    {"tha_clean.inv", "Inv_statistics_BallBerry_dPF1997.big_mw008.csv", 0x99881533de3303e7ULL},
    {"tha_clean.fwd", "Fwd.Physical_30Hours.csv", 0x4438f92f9c8966e0ULL},
    {"tha_clean.fwd", "Fwd.Physiological_30Hours_BallBerry_dPF1997.big_mw008.csv",
     0x27c0d0a8b8dde8fcULL},
    {"tha_clean.fwd", "Fwd_statistics_BallBerry_dPF1997.big_mw008.csv", 0x747152399bbfcea7ULL},
    {"tha_d68.fwd", "Fwd.Physical_30Hours.csv", 0xb488d0c11fa4e790ULL},
    {"tha_d68.fwd", "Fwd.Physiological_30Hours_BallBerry_dPF1997.big_mw008.csv",
     0xa67ce0d3236f89bfULL},
};

// The first `count` comma-separated fields of every line.
// Each line of `text` without its second comma-separated field.
std::string without_second_field(const std::string& text) {
  std::string out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    const std::size_t first = line.find(',');
    const std::size_t second = first == std::string::npos ? first : line.find(',', first + 1);
    out +=
        (second == std::string::npos ? line : line.substr(0, first) + line.substr(second)) + "\n";
    start = end + 1;
  }
  return out;
}

std::string first_fields(const std::string& text, int count) {
  std::string out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    std::size_t cut = line.size();
    int commas = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
      if (line[i] == ',' && ++commas == count) {
        cut = i;
        break;
      }
    }
    while (cut > 0 && line[cut - 1] == ' ') --cut;  // the names line's "Status ,"
    out += line.substr(0, cut) + "\n";
    start = end + 1;
  }
  return out;
}

// Runs one case with HumidityUnits 0 and compares its tables with the
// earlier program's.
void expect_earlier_tables(const Run& run) {
  const std::string name = std::string(run.slice) + (run.forward ? ".fwd" : ".inv");
  SCOPED_TRACE(name);
  std::vector<int> changed(std::begin(kFilledBelowZero), std::end(kFilledBelowZero));
  changed.insert(changed.end(), std::begin(kChangedBesideThem), std::end(kChangedBesideThem));
  testing::TempDir dir;
  const std::string settings = prepare(dir, run, 0);
  const testing::ProgramRun result = testing::run_program(kProgram, settings, dir.path().string());
  ASSERT_EQ(result.status, 0) << result.err;
  std::size_t compared = 0;
  for (const Expected& e : kEarlierTables) {
    if (name != e.run) continue;
    const std::string path = dir.file("out/" + std::string(run.slice) + "." + e.table);
    ASSERT_TRUE(fs::is_regular_file(path)) << e.table;
    std::string table = testing::read_file(path);
    if (name == "tha_d68.fwd") table = without_records(table, changed);
    // The diagnostics table has since gained the day of year after its Date
    // column and the standard errors after its Status column; the earlier
    // program's columns are compared.
    if (std::string(e.table).ends_with("_diagnostics.csv"))
      table = first_fields(without_second_field(table), 9);
    EXPECT_EQ(fnv1a(table), e.hash) << e.table << " differs from the earlier program's table";
    ++compared;
  }
  // Every table the run wrote was compared (but the statistics of tha_d68,
  // which change with its records).
  const auto written = std::distance(fs::directory_iterator(dir.file("out")), {});
  EXPECT_EQ(static_cast<long>(compared) + (name == "tha_d68.fwd" ? 1 : 0), written);

  if (name == "tha_d68.fwd") {
    // The records filled below zero have no ga and no ga_h now.
    const std::vector<std::string> lines =
        testing::lines_of(testing::read_file(dir.file("out/tha_d68.Fwd.Physical_30Hours.csv")));
    for (const int record : kFilledBelowZero) {
      const std::string& line = lines[record + 2];
      std::vector<std::string> fields;
      std::size_t start = 0;
      for (std::size_t comma; (comma = line.find(',', start)) != std::string::npos;
           start = comma + 1) {
        fields.push_back(line.substr(start, comma - start));
      }
      EXPECT_EQ(fields[4], " -99999.900000") << "ga of record " << record;
      EXPECT_EQ(fields[5], " -99999.900000") << "ga_h of record " << record;
    }
  }
}

TEST(HumidityUnitsRuns, EarlierUnitsWriteTheEarlierTablesOfTheExample) {
  expect_earlier_tables({"example", false});
  expect_earlier_tables({"example", true});
}

TEST(HumidityUnitsRuns, EarlierUnitsWriteTheEarlierTablesOfDeTha) {
  if (!fs::is_regular_file(kTharandt)) {
    GTEST_SKIP() << "The real site files are not at " << kTharandt.parent_path()
                 << "; place the shared folder beside the repository to run this test.";
  }
  expect_earlier_tables({"tha_clean", false});
  expect_earlier_tables({"tha_clean", true});
  expect_earlier_tables({"tha_d68", true});
}

// The setting takes effect: with consistent units the same forward run
// writes another physical table.
TEST(HumidityUnitsRuns, ConsistentUnitsChangeThePhysicalTable) {
  testing::TempDir dir;
  const std::string settings = prepare(dir, {"example", true}, 1);
  const testing::ProgramRun result = testing::run_program(kProgram, settings, dir.path().string());
  ASSERT_EQ(result.status, 0) << result.err;
  const std::string table = testing::read_file(dir.file("out/example.Fwd.Physical_30Hours.csv"));
  EXPECT_NE(fnv1a(table), 0x6192873054dfbd79ULL);
}

}  // namespace
}  // namespace fluxcanopy
