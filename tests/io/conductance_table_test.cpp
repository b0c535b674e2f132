#include "io/conductance_table.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

#include "core/missing_value.h"

namespace fluxcanopy {
namespace {

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(ConductanceTable, DaysThenAnnualRow) {
  DailyDataSet daily;
  daily.WUE = {3.5, MISSING_VALUE, 4.0};
  daily.LUE = {0.02, 0.03, 0.025};
  daily.canopy_height = {20.0, 21.0, 20.5};
  daily.d = {14.0, 14.5, 14.25};
  daily.z0 = {1.5, 1.25, 1.375};
  daily.stand_density = {800.0, MISSING_VALUE, 800.0};
  daily.gs_ref = {250.0, std::numeric_limits<double>::quiet_NaN(), 240.0};
  daily.m = {120.0, MISSING_VALUE, 110.0};
  daily.R2 = {0.9, MISSING_VALUE, 0.85};
  const std::filesystem::path path =
      std::filesystem::path(FLUXCANOPY_BINARY_DIR) / "conductance_table_test.csv";
  ASSERT_TRUE(write_conductance_table(path.string(), daily));
  const std::string expected =
      "Date ,WUE ,LUE ,canopy_height ,d ,z0 ,stand_density ,gs_ref ,m ,R2 \n"
      "--, umol mmol-1,  umol umol-1, m, m, m, trees ha-1, mmol m-2 s-1, mmol m-2 s-1 "
      "ln(kPa)-1, --\n"
      "1, 3.500000, 0.020000, 20.000000, 14.000000, 1.500000, 800.000000, 250.000000, "
      "120.000000, 0.900000\n"
      "2, -99999.900000, 0.030000, 21.000000, 14.500000, 1.250000, -99999.900000, "
      "-99999.900000, -99999.900000, -99999.900000\n"
      "Annual, 4.000000, 0.025000, 20.500000, 14.250000, 1.375000, 800.000000, 240.000000, "
      "110.000000, 0.850000\n";
  EXPECT_EQ(read_text(path), expected);
  std::filesystem::remove(path);
}

TEST(ConductanceTable, UnwritablePathReportsAndFails) {
  DailyDataSet daily;
  daily.gs_ref = {1.0};
  testing::internal::CaptureStdout();
  const bool written = write_conductance_table("/nonexistent-directory/x/table.csv", daily);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_FALSE(written);
  EXPECT_EQ(out, "Output file could not opened.\n");
}

}  // namespace
}  // namespace fluxcanopy
