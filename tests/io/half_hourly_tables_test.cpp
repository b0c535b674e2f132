#include "io/half_hourly_tables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "core/missing_value.h"
#include "support/temp_dir.h"

namespace fluxcanopy {
namespace {

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

int cells_of(const std::string& row) {
  int count = 1;
  for (std::size_t at = row.find(", "); at != std::string::npos; at = row.find(", ", at + 2))
    ++count;
  return count;
}

FluxDataSet two_records() {
  FluxDataSet flux;
  flux.Date = {"1.0208333", "1.0416667"};
  flux.flag = {0, 0};
  flux.Ca = {400.0, MISSING_VALUE};
  flux.size_derived_columns();
  flux.Ci = {200.0, -1.0};
  flux.Photosynthesis = {12.5, 3.0};
  flux.Ci_ebl = {300.0, 250.0};
  flux.Vcmax_ebl = {40.0, -2.0};
  flux.WUE = {1.5, 2.5};
  flux.d = {2.0, std::nan("")};
  return flux;
}

TEST(PhysicalTable, HeaderUnitsAndRows) {
  testing::TempDir dir;
  const std::string path = dir.file("physical.csv");
  ASSERT_TRUE(write_physical_table(path, two_records()));
  const auto lines = lines_of(testing::read_file(path));
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(
      lines[0],
      "Date,d ,z0 ,canopy_height ,ga ,ga_h ,gc ,LEeq ,LEimp ,omega ,beta ,E, Ts ,D0 ,f ,ramda0 "
      ",Rs_toa ,PPFD direct ,PPFD diffuse ,PPFD sun ,PPFD shade ,LAI sun ,LAI shade");
  EXPECT_EQ(lines[1].substr(0, 20), "--,m ,m ,m ,m s-1 ,m");
  EXPECT_EQ(cells_of(lines[2]), 23);
  EXPECT_EQ(lines[2].substr(0, 31), "1.0208333, 2.000000, 0.000000, ");
  // A non-finite value never reaches the file.
  EXPECT_EQ(lines[3].substr(0, 25), "1.0416667, -99999.900000,");
}

struct LayoutCase {
  int canopy_structure;
  int cells;
  bool long_header;
};

TEST(PhysiologicalTable, LayoutByCanopyStructure) {
  const LayoutCase cases[] = {{0, 19, false}, {1, 21, true}, {2, 19, false}, {3, 21, true}};
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.canopy_structure);
    testing::TempDir dir;
    const std::string path = dir.file("physiological.csv");
    ASSERT_TRUE(write_physiological_table(path, two_records(), c.canopy_structure));
    const auto lines = lines_of(testing::read_file(path));
    ASSERT_EQ(lines.size(), 4u);
    const bool has_long_header = lines[0].find(", A_sun, A_shade") != std::string::npos;
    EXPECT_EQ(has_long_header, c.long_header);
    EXPECT_EQ(cells_of(lines[2]), c.cells);
    EXPECT_EQ(cells_of(lines[3]), c.cells);
  }
}

TEST(PhysiologicalTable, GroupsPrintedByTheirOwnTests) {
  testing::TempDir dir;
  const std::string path = dir.file("physiological.csv");
  ASSERT_TRUE(write_physiological_table(path, two_records(), 0));
  const auto lines = lines_of(testing::read_file(path));
  // Record 1: both groups valid; ratios formed at print time.
  EXPECT_EQ(lines[2].substr(0, 89),
            "1.0208333, 1.500000, 0.000000, 300.000000, 0.750000, 40.000000, 0.000000, 200.000000, "
            "0.5");
  // Record 2: Vcmax_ebl < 0 and Ci < 0: both groups missing, WUE still printed.
  const std::string m = ", -99999.900000";
  std::string expected = "1.0416667, 2.500000, 0.000000";
  for (int i = 0; i < 16; ++i) expected += m;
  EXPECT_EQ(lines[3], expected);
}

TEST(HalfHourlyTables, UnwritablePathReportsAndKeepsNothing) {
  testing::TempDir dir;
  ::testing::internal::CaptureStdout();
  EXPECT_FALSE(write_physical_table(dir.file("missing/physical.csv"), two_records()));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Output file could not opened.\n");
}

}  // namespace
}  // namespace fluxcanopy
