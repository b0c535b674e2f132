// What every table a run writes must keep, whatever the data: each row has
// as many cells as its header, no cell is nan or inf, a missing value is
// printed -99999.900000, the daily parameter table has one row per day and
// the Annual row, the diagnostics table one row per day. Checked over the
// tables of short runs of the example (inversion and forward) and of the
// real data sets, with the canopy structures whose tables differ in width.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/control_files.h"
#include "support/flux_slices.h"
#include "support/program_runs.h"
#include "support/temp_dir.h"

namespace fluxcanopy {
namespace {

namespace fs = std::filesystem;
using testing::flux_slice;
using testing::lines_of;
using testing::read_file;
using testing::TempDir;

const std::string kProgram = FLUXCANOPY_BINARY_DIR "/fluxcanopy";
const fs::path kSource = FLUXCANOPY_SOURCE_DIR;
const fs::path kReal = kSource / ".." / "shared" / "data" / "real";

std::vector<std::string> cells_of(const std::string& line) {
  std::vector<std::string> cells;
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = line.find(',', start);
    std::string cell = line.substr(start, comma == std::string::npos ? comma : comma - start);
    cell.erase(0, cell.find_first_not_of(" \t\r"));
    cell.erase(cell.find_last_not_of(" \t\r") + 1);
    cells.push_back(cell);
    if (comma == std::string::npos) return cells;
    start = comma + 1;
  }
}

bool is_non_finite_text(std::string cell) {
  std::transform(cell.begin(), cell.end(), cell.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  if (!cell.empty() && (cell[0] == '-' || cell[0] == '+')) cell.erase(0, 1);
  return cell.rfind("nan", 0) == 0 || cell.rfind("inf", 0) == 0;
}

// A line without a comma titles a section (the statistics file); the line
// after it, and the first line of the file, are headers; every later line of
// the section has as many cells as its header.
void expect_table_invariants(const fs::path& path) {
  SCOPED_TRACE(path.filename().string());
  const std::vector<std::string> lines = lines_of(read_file(path.string()));
  ASSERT_GE(lines.size(), 3u);
  std::size_t header_cells = 0;
  bool next_is_header = true;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (line.find(',') == std::string::npos) {
      next_is_header = true;
      continue;
    }
    const std::vector<std::string> cells = cells_of(line);
    if (next_is_header) {
      header_cells = cells.size();
      next_is_header = false;
      continue;
    }
    EXPECT_EQ(cells.size(), header_cells) << "line " << i + 1 << ": " << line;
    for (const std::string& cell : cells) {
      EXPECT_FALSE(is_non_finite_text(cell)) << "line " << i + 1 << ": " << line;
      char* end = nullptr;
      const double value = std::strtod(cell.c_str(), &end);
      if (end != cell.c_str() && std::fabs(value + 99999.9) < 1e-3) {
        EXPECT_EQ(cell, "-99999.900000") << "line " << i + 1;
      }
    }
  }
}

// Data lines (after the two header lines) and their first cells.
std::vector<std::string> first_cells(const fs::path& path) {
  std::vector<std::string> firsts;
  const std::vector<std::string> lines = lines_of(read_file(path.string()));
  for (std::size_t i = 2; i < lines.size(); ++i) firsts.push_back(cells_of(lines[i])[0]);
  return firsts;
}

struct RunCase {
  const char* name;
  fs::path flux;
  int first_day, last_day;
  std::string settings;  // site and run settings
  bool forward;
};

std::vector<RunCase> run_cases() {
  const fs::path example = kSource / "example" / "example_site.csv";
  const std::string site =
      "Latitude 64.866\nLongitude -147.8555306\nElevation 166\nCanopyHeight 3.0\nMeasurementHeight "
      "6.0\n";
  const std::string dk_fou =
      "Latitude 56.4842\nLongitude 9.5872\nElevation 51\nCanopyHeight 1.0\n"
      "MeasurementHeight 3.0\n";
  const std::string de_tha =
      "Latitude 50.9626\nLongitude 13.5651\nElevation 385\nCanopyHeight 26.5\n"
      "MeasurementHeight 42.0\n";
  return {
      {"example, inversion, big leaf", example, 150, 156, site, false},
      {"example, inversion, Leuning", example, 200, 203, site + "StomatalModel 1\n", false},
      {"example, forward", example, 1, 10, site, true},
      {"example, forward, multi-layer", example, 180, 183, site + "CanopyStructure 2\n", true},
      {"DK-Fou, inversion, two-leaf", kReal / "DK-Fou_2005_PLUMBER2-FLUXNET2015.csv", 180, 185,
       dk_fou + "CanopyStructure 1\n", false},
      {"DK-Fou, autumn days without u*, multi-layer",
       kReal / "DK-Fou_2005_PLUMBER2-FLUXNET2015.csv", 277, 282, dk_fou + "CanopyStructure 3\n",
       false},
      {"DE-Tha, inversion", kReal / "DE-Tha_2014-06_bigleaf-FLUXNET2015.csv", 1, 6, de_tha, false},
      {"DE-Tha, inversion, multi-layer", kReal / "DE-Tha_2014-06_bigleaf-FLUXNET2015.csv", 10, 13,
       de_tha + "CanopyStructure 2\n", false},
  };
}

TEST(OutputInvariants, EveryTableOfEveryRunKeepsItsShape) {
  if (!fs::is_directory(kReal)) {
    GTEST_SKIP() << "The real data sets are not at " << kReal
                 << "; place the shared folder beside the repository to run this test.";
  }
  for (const RunCase& r : run_cases()) {
    SCOPED_TRACE(r.name);
    TempDir dir;
    dir.write("site.csv", flux_slice(r.flux, r.first_day, r.last_day));
    const bool leuning = r.settings.find("StomatalModel 1") != std::string::npos;
    dir.write("control.dat", testing::short_search_control(150, leuning));
    std::string settings =
        r.settings + "met site.csv\nout_dir out\nSCE-UA control.dat\n" + "RandomSeed 3\n";
    if (r.forward) {
      fs::copy_file(kSource / "example" / "forward_parameters.csv",
                    dir.path() / "forward_parameters.csv");
      settings += "ForwarmdMode 1\nforward_prm forward_parameters.csv\n";
    }
    dir.write("settings.txt", settings);
    const testing::ProgramRun run =
        testing::run_program(kProgram, "--quiet settings.txt", dir.path().string());
    ASSERT_EQ(run.status, 0) << run.err;

    const int days = r.last_day - r.first_day + 1;
    std::size_t tables = 0;
    for (const auto& entry : fs::directory_iterator(dir.path() / "out")) {
      ++tables;
      expect_table_invariants(entry.path());
      const std::string name = entry.path().filename().string();
      // The conductance table is also daily ("_DailyPRM_mw030"), with its own
      // Annual row; the parameter tables carry the model's name.
      const bool daily_parameters = name.find("_DailyPRM_") != std::string::npos &&
                                    name.find("_DailyPRM_mw") == std::string::npos;
      if (daily_parameters && name.find("_diagnostics") != std::string::npos) {
        EXPECT_EQ(first_cells(entry.path()).size(), static_cast<std::size_t>(days)) << name;
      } else if (daily_parameters) {
        const std::vector<std::string> firsts = first_cells(entry.path());
        ASSERT_EQ(firsts.size(), static_cast<std::size_t>(days + 1)) << name;
        EXPECT_EQ(firsts.back(), "Annual") << name;
      }
    }
    EXPECT_EQ(tables, r.forward ? 3u : 7u);
  }
}

}  // namespace
}  // namespace fluxcanopy
