#include "io/parameter_tables.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/missing_value.h"

namespace fluxcanopy {
namespace {

constexpr double M = MISSING_VALUE;

std::string output_path(const std::string& name) {
  const std::filesystem::path dir =
      std::filesystem::path(FLUXCANOPY_BINARY_DIR) / "test_files" / "parameter_tables";
  std::filesystem::create_directories(dir);
  return (dir / name).string();
}

std::vector<std::string> lines_of(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(ParameterTable, RowsDashedRowsMaskedDaysAndAnnualRow) {
  WindowParameters w;
  w.prm = {{50, 2, 0.5, 8, 0.01, 1.5}, {60, 1.5, 0.6, 9, 0.02, 1.2}, std::vector<double>(6, M)};
  w.std_dev = {
      {5, 0.1, 0.01, 1, 0.002, 0.3}, {0.1, 0.2, 0.01, 0.1, 0.1, 0.3}, std::vector<double>(6, M)};
  w.fit = {{3.5, 12.0, 0, 0, 0, 0},
           {2.0, NO_RESULT_VALUE, 0, 0, 0, 0},
           {NO_RESULT_VALUE, 4.0, 0, 0, 0, 0}};
  RunSettings settings;
  settings.StomatalModel = 0;
  settings.SceUaIteration_each = 3;
  const std::string path = output_path("parameters.csv");
  ASSERT_TRUE(write_parameter_table(path, w, {55, 1.8, 0.55, 8.5, 0.015}, std::vector<double>(5, M),
                                    4.25, NO_RESULT_VALUE, true, settings));
  const std::vector<std::string> lines = lines_of(path);
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0],
            "Date,Vcmax25,Jmax25,Omega,m,B,D0,Vcmax25_std,Jmax25_std,Omega_std,m_std,b_std,D0_std,"
            "RMSE_gpp,RMSE_le");
  EXPECT_EQ(lines[2],
            "1, 50.000000, 100.000000, 0.500000, 8.000000, 0.010000, -99999.900000, 5.000000, "
            "0.500000, 0.010000, 1.000000, 0.002000, -99999.900000, 3.500000, 12.000000");
  EXPECT_EQ(lines[3],
            "2, 60.000000, 90.000000, 0.600000, 9.000000, 0.020000, -99999.900000, --, --, --, --, "
            "--, --, 2.000000, -99999.900000");
  EXPECT_EQ(lines[4],
            "3, -99999.900000, -99999.900000, -99999.900000, -99999.900000, -99999.900000, "
            "-99999.900000, -99999.900000, -99999.900000, -99999.900000, -99999.900000, "
            "-99999.900000, -99999.900000, -99999.900000, 4.000000");
  EXPECT_EQ(lines[5],
            "Annual, 55.000000, 99.000000, 0.550000, 8.500000, 0.015000, -99999.900000, --, --, "
            "--, --, --, --, 4.250000, -99999.900000");

  // Leuning model and a multi-layer canopy: D0 printed, the other header.
  settings.StomatalModel = 1;
  settings.CanopyStructure = 2;
  ASSERT_TRUE(write_parameter_table(path, w, {55, 1.8, 0.55, 8.5, 0.015},
                                    {1, 0.1, 0.01, 0.5, 0.001}, 4.25, 30.0, true, settings));
  const std::vector<std::string> leuning = lines_of(path);
  EXPECT_EQ(leuning[0].substr(0, 22), "Date,vcmax25_sun_leaf,");
  EXPECT_NE(leuning[2].find(", 0.010000, 1.500000, 5.000000"), std::string::npos);
  EXPECT_EQ(leuning[5],
            "Annual, 55.000000, 99.000000, 0.550000, 8.500000, 0.015000, -99999.900000, 1.000000, "
            "0.100000, 0.010000, 0.500000, 0.001000, -99999.900000, 4.250000, 30.000000");
}

TEST(ParameterTable, SingleSearchDashesAndAnnualRowWithoutFit) {
  WindowParameters w;
  w.prm = {{50, 2, 0.5, 8, 0.01, 1.5}};
  w.std_dev = {{0.01, 0.01, 0.01, 0.01, 0.01, 0.01}};
  w.fit = {{3.5, 12.0, 0, 0, 0, 0}};
  RunSettings settings;  // one search per window
  const std::string path = output_path("single.csv");
  ASSERT_TRUE(write_parameter_table(path, w, {5.27, 17.1, 0.55, 16.7, 0.098},
                                    {1, 0.1, 0.01, 0.5, 0.001}, M, M, false, settings));
  const std::vector<std::string> lines = lines_of(path);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[1].substr(0, 62),
            "--,umol m-2 s-1 ,umol m-2 s-1 ,--, -- ,mol m-2 s-1 ,hPa ,umol ");
  EXPECT_EQ(
      lines[2],
      "1, 50.000000, 100.000000, 0.500000, 8.000000, 0.010000, -99999.900000, --, --, --, --, "
      "--, --, 3.500000, 12.000000");
  EXPECT_EQ(lines[3],
            "Annual, -99999.900000, -99999.900000, -99999.900000, -99999.900000, -99999.900000, "
            "-99999.900000, -99999.900000, -99999.900000, -99999.900000, -99999.900000, "
            "-99999.900000, -99999.900000, -99999.900000, -99999.900000");
}

TEST(LeafTable, OneRowPerFparElement) {
  DailyDataSet daily;
  daily.FPAR = {0.8, 0.7};
  daily.Kn = {0.5};  // a column one day short prints a missing value
  const std::string path = output_path("leaf.csv");
  ASSERT_TRUE(write_leaf_table(path, daily));
  const std::vector<std::string> lines = lines_of(path);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[2].substr(0, 13), "1, 0.800000, ");
  EXPECT_EQ(lines[2].substr(lines[2].size() - 10), ", 0.500000");
  EXPECT_EQ(lines[3].substr(lines[3].size() - 15), ", -99999.900000");
  std::stringstream row(lines[3]);
  int cells = 0;
  for (std::string cell; std::getline(row, cell, ',');) ++cells;
  EXPECT_EQ(cells, 26);
}

TEST(ParameterTable, UnwritablePathReportsFailure) {
  testing::internal::CaptureStdout();
  EXPECT_FALSE(write_leaf_table("/nonexistent/dir/leaf.csv", DailyDataSet()));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Output file could not opened.\n");
}

}  // namespace
}  // namespace fluxcanopy
