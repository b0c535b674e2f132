// Numbers a scientist can publish, through the real executable on days cut
// from ../shared/data/real: the plant type and its recommended control file,
// the standard error and the trade-off of every fitted day, bound advice that
// stays within physiology, and the top leaf's values beside the canopy's.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/plant_types.h"
#include "support/control_files.h"
#include "support/flux_slices.h"
#include "support/program_runs.h"
#include "support/temp_dir.h"

namespace fluxcanopy {
namespace {

namespace fs = std::filesystem;
using testing::at_neu;
using testing::de_tha;
using testing::dk_fou;
using testing::flux_slice;
using testing::kAtNeuSite;
using testing::kDeThaSite;
using testing::kDkFouSite;
using testing::lines_of;
using testing::ProgramRun;
using testing::read_file;
using testing::real_sets;
using testing::TempDir;

const std::string kProgram = FLUXCANOPY_BINARY_DIR "/fluxcanopy";

bool real_data_present() { return fs::is_regular_file(de_tha()); }

#define SKIP_WITHOUT_REAL_DATA()                                   \
  if (!real_data_present())                                        \
  GTEST_SKIP() << "The real site files are not at " << real_sets() \
               << "; place the shared folder beside the repository to run this test."

// A table's rows by column name: names line, units line, then the rows.
struct CsvTable {
  std::vector<std::string> names;
  std::vector<std::vector<std::string>> rows;
  std::string cell(std::size_t row, const std::string& name) const {
    for (std::size_t k = 0; k < names.size(); ++k)
      if (names[k] == name) return rows[row][k];
    ADD_FAILURE() << "no column " << name;
    return {};
  }
  double number(std::size_t row, const std::string& name) const {
    return std::strtod(cell(row, name).c_str(), nullptr);
  }
};

std::string trimmed(const std::string& text) {
  const std::size_t first = text.find_first_not_of(' ');
  const std::size_t last = text.find_last_not_of(' ');
  return first == std::string::npos ? "" : text.substr(first, last - first + 1);
}

CsvTable read_table(const fs::path& path) {
  CsvTable table;
  const std::vector<std::string> lines = lines_of(read_file(path.string()));
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::vector<std::string> cells;
    std::stringstream in(lines[i]);
    for (std::string cell; std::getline(in, cell, ',');) cells.push_back(trimmed(cell));
    if (i == 0) table.names = cells;
    if (i >= 2 && !cells.empty() && cells[0] != "Annual") table.rows.push_back(cells);
  }
  return table;
}

// The first file in `dir` whose name ends with `suffix`.
fs::path output_ending(const fs::path& dir, const std::string& suffix) {
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name.size() >= suffix.size() &&
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
      return entry.path();
  }
  ADD_FAILURE() << "no output ending in " << suffix << " in " << dir;
  return {};
}

// The example's control file with a short search, the ratio's bounds
// replaced by `ratio_line` ("initial lower upper").
std::string control_with_ratio(const std::string& ratio_line,
                               const std::string& vcmax_line = "50  5  200") {
  std::string text = testing::short_search_control(600);
  const std::string free_ratio = "2.0  1.2  3.5\n";
  text.replace(text.find(free_ratio), free_ratio.size(), ratio_line + "\n");
  const std::string vcmax = "50  5  200\n";
  text.replace(text.find(vcmax), vcmax.size(), vcmax_line + "\n");
  return text;
}

// Runs fluxcanopy on days first..last of the real set `file` (as flux.csv)
// with the settings `text`.
ProgramRun run_real(const TempDir& dir, const fs::path& file, int first, int last,
                    const std::string& text) {
  dir.write("flux.csv", flux_slice(file, first, last));
  dir.write("settings.txt", text);
  return testing::run_program(kProgram, "settings.txt", dir.path().string());
}

// Runs fluxcanopy on days first..last of DE-Tha June 2014 with `extra`
// settings lines; the outputs go to dir/out.
ProgramRun run_tharandt(const TempDir& dir, int first, int last, const std::string& extra) {
  return run_real(dir, de_tha(), first, last,
                  std::string(kDeThaSite) + "met flux.csv\nout_dir out\nRandomSeed 11\n" + extra);
}

// Standard errors at the optimum. With the ratio held by equal bounds the
// photosynthesis stage has one free parameter, and its Laplace standard
// error must agree with the deviation of the posterior sampled under the
// same error model (independent Gaussian residuals, PosteriorLikelihood 0;
// the generalized likelihood's intervals are wider by design); with the ratio
// free, Vcmax25 and the ratio trade off on every day and the summary says so.
TEST(CredibleParameters, StandardErrorsAgreeWithThePosteriorAndNameTradeOffs) {
  SKIP_WITHOUT_REAL_DATA();
  {
    SCOPED_TRACE("ratio fixed at 1.67: Laplace against the posterior");
    TempDir dir;
    dir.write("control.dat", control_with_ratio("1.67  1.67  1.67"));
    const ProgramRun run =
        run_tharandt(dir, 8, 12, "SCE-UA control.dat\nPosterior 1\nPosteriorLikelihood 0\n");
    ASSERT_EQ(run.status, 0) << run.err;
    const CsvTable diagnostics = read_table(output_ending(dir.file("out"), "_diagnostics.csv"));
    const CsvTable posterior = read_table(output_ending(dir.file("out"), "_posterior.csv"));
    ASSERT_EQ(diagnostics.rows.size(), 5u);
    for (std::size_t day = 0; day < diagnostics.rows.size(); ++day) {
      SCOPED_TRACE("day " + std::to_string(day + 1));
      ASSERT_EQ(diagnostics.cell(day, "Status"), "fitted");
      // The fixed ratio has no standard error and is no part of a pair.
      EXPECT_EQ(diagnostics.number(day, "SE_Jmax25_Vcmax25"), -99999.9);
      EXPECT_EQ(diagnostics.cell(day, "Corr_pair"), "m:B");
      const double se = diagnostics.number(day, "SE_Vcmax25");
      const double sd = posterior.number(day, "Vcmax25_sd");
      EXPECT_GT(se, 0.0);
      EXPECT_NEAR(se / sd, 1.0, 0.25) << "SE " << se << ", posterior sd " << sd;
      // m's posterior is narrower than its Laplace error: the canopy
      // model's transpiration jumps at solver branch switches, and the
      // sampler stays in the well between them (see the README).
      EXPECT_GT(diagnostics.number(day, "SE_m"), 0.0);
    }
    EXPECT_EQ(run.err.find("trade off"), std::string::npos) << run.err;
  }
  {
    SCOPED_TRACE("ratio free: Vcmax25 and the ratio trade off");
    TempDir dir;
    dir.write("control.dat", control_with_ratio("2.0  1.2  3.5"));
    const ProgramRun run = run_tharandt(dir, 8, 12, "SCE-UA control.dat\n");
    ASSERT_EQ(run.status, 0) << run.err;
    const CsvTable diagnostics = read_table(output_ending(dir.file("out"), "_diagnostics.csv"));
    for (std::size_t day = 0; day < diagnostics.rows.size(); ++day) {
      EXPECT_EQ(diagnostics.cell(day, "Corr_pair"), "Vcmax25:Jmax25_Vcmax25");
      EXPECT_LT(diagnostics.number(day, "Corr_max"), -0.9);
      // A ratio ended at its bound is differenced on one side only, and said so.
      if (diagnostics.cell(day, "At_bound").find("Jmax25:") != std::string::npos) {
        EXPECT_NE(diagnostics.cell(day, "SE_note").find("Jmax25_Vcmax25:one-sided"),
                  std::string::npos);
      }
    }
    EXPECT_NE(run.err.find("Vcmax25 and Jmax25/Vcmax25 trade off on 5 of 5 fitted days"),
              std::string::npos)
        << run.err;
  }
}

const std::string kImporter = FLUXCANOPY_BINARY_DIR "/fluxcanopy-import";

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The plant type: an unknown code is an error listing the codes (setting,
// --control-file, importer); the recommended control file holds the ratio
// by equal bounds at the cited value and is used only without an SCE-UA
// line; the importer writes PlantType from the header's IGBP line or from
// --plant-type.
TEST(CredibleParameters, PlantTypeChoosesTheRecommendedControlFileOnlyWithoutAnSceUaLine) {
  const std::string codes = "ENF, EBF, DNF, DBF, MF, CSH, OSH, WSA, SAV, GRA, WET, CRO";
  {
    SCOPED_TRACE("--control-file");
    TempDir dir;
    const ProgramRun printed =
        testing::run_program(kProgram, "--control-file ENF", dir.path().string());
    EXPECT_EQ(printed.status, 0) << printed.err;
    EXPECT_TRUE(contains(printed.out, "\n2.065  2.065  2.065\n")) << printed.out;
    EXPECT_TRUE(contains(printed.out, "\n62.5  13  112\n")) << printed.out;
    EXPECT_TRUE(contains(printed.out, "\n9  4.5  18\n")) << printed.out;
    EXPECT_TRUE(contains(printed.out, "\n0.01  0.01  0.01\n")) << printed.out;
    const ProgramRun unknown =
        testing::run_program(kProgram, "--control-file XYZ", dir.path().string());
    EXPECT_EQ(unknown.status, 2);
    EXPECT_TRUE(contains(unknown.err, "'XYZ' is not a plant type; expected an IGBP code: " + codes))
        << unknown.err;
  }
  {
    SCOPED_TRACE("importer");
    TempDir dir;
    std::string sample =
        read_file(FLUXCANOPY_SOURCE_DIR "/tests/import/fixtures/AMF_US-CRT_BASE_HH_first6.csv");
    sample.insert(sample.find('\n') + 1, "# IGBP: CRO\n");
    dir.write("AMF_US-CRT_BASE_HH_2-5.csv", sample);
    const std::string site = "--lat 41.6 --lon -83.3 --elev 180 --lai 2 ";
    const ProgramRun from_header =
        testing::run_program(kImporter, site + "AMF_US-CRT_BASE_HH_2-5.csv", dir.path().string());
    ASSERT_EQ(from_header.status, 0) << from_header.err;
    EXPECT_TRUE(contains(read_file(dir.file("US-CRT_2011_settings.txt")), "\nPlantType CRO\n"));
    const ProgramRun from_option = testing::run_program(
        kImporter, site + "--plant-type WET AMF_US-CRT_BASE_HH_2-5.csv", dir.path().string());
    ASSERT_EQ(from_option.status, 0) << from_option.err;
    EXPECT_TRUE(contains(read_file(dir.file("US-CRT_2011_settings.txt")), "\nPlantType WET\n"));
    const ProgramRun unknown = testing::run_program(
        kImporter, site + "--plant-type XYZ AMF_US-CRT_BASE_HH_2-5.csv", dir.path().string());
    EXPECT_EQ(unknown.status, 2);
    EXPECT_TRUE(contains(unknown.err, codes)) << unknown.err;
  }
  SKIP_WITHOUT_REAL_DATA();
  {
    SCOPED_TRACE("unknown PlantType setting");
    TempDir dir;
    const ProgramRun run = run_tharandt(dir, 1, 2, "PlantType XYZ\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(
        contains(run.err, "PlantType 'XYZ': not a plant type; expected an IGBP code: " + codes))
        << run.err;
  }
  TempDir recommended;
  {
    SCOPED_TRACE("PlantType without SCE-UA: the recommended control file");
    const ProgramRun run = run_tharandt(recommended, 1, 5, "PlantType ENF\n");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(contains(run.err, "the run uses the recommended control file of ENF")) << run.err;
    const std::string control = read_file(recommended.file("out/recommended_ENF.prm.dat"));
    EXPECT_TRUE(contains(control, "\n2.065  2.065  2.065\n")) << control;
    const CsvTable diagnostics =
        read_table(output_ending(recommended.file("out"), "_diagnostics.csv"));
    for (std::size_t day = 0; day < diagnostics.rows.size(); ++day) {
      // The held ratio and b are never at a bound and have no standard error.
      EXPECT_FALSE(contains(diagnostics.cell(day, "At_bound"), "Jmax25"));
      EXPECT_FALSE(contains(diagnostics.cell(day, "At_bound"), "B:"));
      EXPECT_EQ(diagnostics.number(day, "SE_Jmax25_Vcmax25"), -99999.9);
      EXPECT_EQ(diagnostics.number(day, "SE_B"), -99999.9);
      EXPECT_GT(diagnostics.number(day, "SE_Vcmax25"), 0.0);
    }
    // One search per window and for the whole period (the defaults): the
    // photosynthesis stage keeps b held, on every day and in the Annual row
    // (a single search's spread of 0.01 freed it before).
    const double held_b = std::strtod(lines_of(control)[9].c_str(), nullptr);
    fs::path daily;
    for (const auto& entry : fs::directory_iterator(recommended.file("out"))) {
      const std::string name = entry.path().filename().string();
      if (contains(name, "Inv_DailyPRM_BallBerry") && !contains(name, "diagnostics")) daily = entry;
    }
    long rows = 0;
    for (const std::string& line : lines_of(read_file(daily.string()))) {
      std::vector<std::string> cells;
      std::stringstream in(line);
      for (std::string cell; std::getline(in, cell, ',');) cells.push_back(trimmed(cell));
      if (cells.size() < 6 || cells[1] == "-99999.900000" || cells[0] == "Date" || cells[0] == "--")
        continue;
      EXPECT_NEAR(std::strtod(cells[5].c_str(), nullptr), held_b, 1e-6) << line;
      ++rows;
    }
    EXPECT_EQ(rows, 6) << "five days and the Annual row";
  }
  {
    SCOPED_TRACE("an SCE-UA line wins over PlantType, and the tables do not change");
    TempDir with_type;
    TempDir without;
    for (TempDir* dir : {&with_type, &without}) {
      dir->write("control.dat", control_with_ratio("2.0  1.2  3.5"));
      const ProgramRun run = run_tharandt(
          *dir, 1, 5,
          std::string("SCE-UA control.dat\n") + (dir == &with_type ? "PlantType ENF\n" : ""));
      ASSERT_EQ(run.status, 0) << run.err;
      EXPECT_FALSE(contains(run.err, "recommended control file"));
    }
    EXPECT_FALSE(fs::exists(with_type.file("out/recommended_ENF.prm.dat")));
    for (const auto& entry : fs::directory_iterator(without.file("out"))) {
      const std::string name = entry.path().filename().string();
      EXPECT_EQ(read_file(entry.path().string()), read_file(with_type.file("out/" + name))) << name;
    }
  }
}

// A site without LAI runs on the MissingLAI stand-in: the recommended control
// file, written before the data preparation fills the column, scales its
// canopy Vcmax25 and b bounds with that LAI, as the report's plausible range
// does (with LAI 1 instead, the grassland's canopy fit piled at 119 on every
// day while the report advised up to 356); the two leaves fit b per ground
// area, so its held leaf value is scaled too.
TEST(CredibleParameters, RecommendedControlFileScalesCanopyBoundsWithTheMissingLaiStandIn) {
  SKIP_WITHOUT_REAL_DATA();
  TempDir dir;
  const ProgramRun run =
      run_real(dir, at_neu(), 1, 2,
               std::string(kAtNeuSite) +
                   "PlantType GRA\nCanopyStructure 1\nMissingLAI 3\n"
                   "met flux.csv\nout_dir out\nSceUaItteration_each 1\nRandomSeed 11\n");
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string control = read_file(dir.file("out/recommended_GRA.prm.dat"));
  EXPECT_TRUE(contains(control, "per ground area, whole canopy, LAI 3 to 3;")) << control;
  // Leaf range 16 to 140 as canopy values at LAI 3 (kn from the top leaf).
  EXPECT_TRUE(contains(control, "  45.62  356.2\n")) << control;
  // b held at the leaf value 0.01 with the same canopy profile (its leaf
  // range 0.0001 to 0.1 would be 0.0002736 to 0.2736 here).
  EXPECT_TRUE(contains(control, "\n0.02736  0.02736  0.02736\n")) << control;
}

// Every fitted day has a standard error of Vcmax25, never wider than the
// deviation of a value spread evenly between the bounds: DK-Fou's 10 October
// 2005 fits on nine half-hours of dark after the u* filter, whose residuals
// do not change with Vcmax25 or m; without the bounds' deviation the day had
// no error at all.
TEST(CredibleParameters, EveryFittedDayHasAStandardErrorWithinTheBounds) {
  SKIP_WITHOUT_REAL_DATA();
  TempDir dir;
  const ProgramRun run = run_real(dir, dk_fou(), 278, 283,
                                  std::string(kDkFouSite) +
                                      "PlantType CRO\nCanopyStructure 1\nEnergy_Balance 4\n"
                                      "met flux.csv\nout_dir out\nRandomSeed 11\n");
  ASSERT_EQ(run.status, 0) << run.err;
  // The Vcmax25 and m lines of the control file the run used.
  const std::vector<std::string> control =
      lines_of(read_file(dir.file("out/recommended_CRO.prm.dat")));
  const auto deviation = [&control](std::size_t line) {
    std::stringstream in(control[line]);
    double initial = 0.0, lower = 0.0, upper = 0.0;
    in >> initial >> lower >> upper;
    return (upper - lower) / std::sqrt(12.0);
  };
  const double widest_vcmax = deviation(5);
  const double widest_m = deviation(8);
  const CsvTable diagnostics = read_table(output_ending(dir.file("out"), "_diagnostics.csv"));
  ASSERT_EQ(diagnostics.rows.size(), 6u);
  for (std::size_t day = 0; day < diagnostics.rows.size(); ++day) {
    SCOPED_TRACE(day + 1);
    ASSERT_EQ(diagnostics.cell(day, "Status"), "fitted");
    EXPECT_GT(diagnostics.number(day, "SE_Vcmax25"), 0.0);
    EXPECT_LE(diagnostics.number(day, "SE_Vcmax25"), widest_vcmax * (1 + 1e-6));
    EXPECT_LE(diagnostics.number(day, "SE_m"), widest_m * (1 + 1e-6));
  }
  EXPECT_EQ(diagnostics.cell(5, "SE_note"),
            "Vcmax25:no effect (SE of the bounds);m:no effect (SE of the bounds)");
  EXPECT_NEAR(diagnostics.number(5, "SE_Vcmax25"), widest_vcmax, 1e-5 * widest_vcmax);
  EXPECT_NEAR(diagnostics.number(5, "SE_m"), widest_m, 1e-5 * widest_m);
}

// Bound advice: a ratio piled at a lower bound below the plausible range is
// "not determined here: fix it at" the cited value with the parameter it
// trades off with, never "widen"; a Vcmax25 piled at an upper bound inside
// the range is widened only up to the range's end; a control file whose
// ratio may fall below 1 is never advised further down.
TEST(CredibleParameters, BoundAdviceStaysWithinThePlausibleRanges) {
  SKIP_WITHOUT_REAL_DATA();
  {
    SCOPED_TRACE("ratio at its lower bound 1.2 (days 1 to 5)");
    TempDir dir;
    dir.write("control.dat", control_with_ratio("2.0  1.2  3.5"));
    const ProgramRun run = run_tharandt(dir, 1, 5, "SCE-UA control.dat\nPlantType ENF\n");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(
        contains(run.err,
                 "lower bound 1.2 of Jmax25/Vcmax25, at or beyond the plausible lower limit "
                 "(1.4 to 2.6 for ENF, Kattge and Knorr 2007): not determined here: fix it "
                 "at 2.065 (Kattge and Knorr 2007) by equal bounds on line 7; it trades off "
                 "with Vcmax25"))
        << run.err;
    EXPECT_FALSE(contains(run.err, "of Jmax25/Vcmax25; widen")) << run.err;
  }
  {
    SCOPED_TRACE("without PlantType: the widest ranges, still never below 1");
    TempDir dir;
    dir.write("control.dat", control_with_ratio("1.5  0.8  3.5"));
    const ProgramRun run = run_tharandt(dir, 1, 5, "SCE-UA control.dat\n");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_FALSE(contains(run.err, "of Jmax25/Vcmax25; widen")) << run.err;
    const CsvTable diagnostics = read_table(output_ending(dir.file("out"), "_diagnostics.csv"));
    long at_lower = 0;
    for (std::size_t day = 0; day < diagnostics.rows.size(); ++day)
      at_lower += contains(diagnostics.cell(day, "At_bound"), "Jmax25:lower");
    if (4 * at_lower > static_cast<long>(diagnostics.rows.size())) {
      EXPECT_TRUE(contains(run.err,
                           "over all plant types (no PlantType set), Kattge and Knorr "
                           "2007): not determined here: fix it at"))
          << run.err;
    }
  }
  {
    // The recommended file holds b; freed to its plant type's canopy range,
    // printed to 4 digits as the file prints bounds, a b piled at the
    // rounded lower limit is at the limit, never "widen it down to" the
    // same number.
    SCOPED_TRACE("b at the canopy range's rounded lower limit (DK-Fou days 200 to 204)");
    const std::string site =
        std::string(kDkFouSite) + "PlantType CRO\nCanopyStructure 1\nmet flux.csv\nRandomSeed 11\n";
    TempDir dir;
    ASSERT_EQ(run_real(dir, dk_fou(), 200, 204, site + "out_dir first\n").status, 0);
    std::vector<std::string> control =
        lines_of(read_file(dir.file("first/recommended_CRO.prm.dat")));
    ASSERT_GE(control.size(), 10u);
    LaiSpan lai;
    const std::size_t at = control[4].find("LAI ");
    ASSERT_NE(at, std::string::npos) << control[4];
    ASSERT_EQ(std::sscanf(control[4].c_str() + at, "LAI %lf to %lf", &lai.low, &lai.high), 2);
    const PlausibleParameter b = plausible_parameter(*find_plant_type("CRO"), 4, 1, -1.0, lai);
    char line[96];
    std::snprintf(line, sizeof line, "%.4g  %.4g  %.4g", b.fix, b.range.lower, b.range.upper);
    control[9] = line;
    std::string text;
    for (const std::string& l : control) text += l + "\n";
    dir.write("control.dat", text);
    const ProgramRun run =
        run_real(dir, dk_fou(), 200, 204, site + "out_dir out\nSCE-UA control.dat\n");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(contains(run.err, "of b, at or beyond the plausible lower limit (")) << run.err;
    EXPECT_FALSE(contains(run.err, "of b; widen")) << run.err;
  }
  {
    // A meadow given too small an LAI piles its canopy Vcmax25 at the
    // grassland's leaf limit: the advice names the LAI as a cause.
    SCOPED_TRACE("Vcmax25 at the plausible upper limit with MissingLAI 2 (AT-Neu days 1 to 4)");
    TempDir dir;
    const ProgramRun run =
        run_real(dir, at_neu(), 1, 4,
                 std::string(kAtNeuSite) +
                     "PlantType GRA\nCanopyStructure 1\nMissingLAI 2\n"
                     "Energy_Balance 4\nmet flux.csv\nout_dir out\nRandomSeed 11\n");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(contains(run.err, "of Vcmax25, at or beyond the plausible upper limit ("))
        << run.err;
    EXPECT_TRUE(contains(run.err,
                         "; or the LAI is off: too small an LAI (2 to 2 m2 m-2 here, 5th to 95th "
                         "percentile) pushes Vcmax25 to its upper limit"))
        << run.err;
  }
  {
    SCOPED_TRACE("Vcmax25 at an upper bound of 120 (days 20 to 24): widen within the range");
    TempDir dir;
    dir.write("control.dat", control_with_ratio("2.0  1.2  3.5", "50  5  120"));
    const ProgramRun run = run_tharandt(dir, 20, 24, "SCE-UA control.dat\nPlantType ENF\n");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(contains(run.err, "upper bound 120 of Vcmax25; widen it up to ")) << run.err;
    EXPECT_TRUE(contains(run.err, " at most (plausible range ")) << run.err;
  }
}

// The top leaf's values beside the canopy's, each with its basis, and a
// warning when a plant type's range does not hold the growing season's
// median (the spruce forest's top leaf against the crop range).
TEST(CredibleParameters, LeafValuesBesideCanopyValuesAndOutsideTheRangeWarned) {
  SKIP_WITHOUT_REAL_DATA();
  TempDir dir;
  dir.write("control.dat", control_with_ratio("1.67  1.67  1.67"));
  const ProgramRun fitted = run_tharandt(dir, 1, 5, "PlantType CRO\nSCE-UA control.dat\n");
  ASSERT_EQ(fitted.status, 0) << fitted.err;
  EXPECT_TRUE(
      contains(fitted.err, "umol m-2 s-1 (per ground area, whole canopy); top-leaf Vcmax25 "))
      << fitted.err;
  EXPECT_TRUE(contains(fitted.err, "umol m-2 s-1 (per leaf area, top of the canopy); m "))
      << fitted.err;
  EXPECT_TRUE(contains(fitted.err,
                       "warning: PlantType CRO: settings.txt: the growing-season median "
                       "top-leaf Vcmax25 "))
      << fitted.err;
  EXPECT_TRUE(contains(fitted.err,
                       "is outside the plausible range 27 to 174 for CRO (Kattge et al. "
                       "2009)"))
      << fitted.err;
}

}  // namespace
}  // namespace fluxcanopy
