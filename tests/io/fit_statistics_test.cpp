#include "io/fit_statistics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "core/missing_value.h"
#include "support/temp_dir.h"

namespace fluxcanopy {
namespace {

TEST(FitStatistics, KnownLinearRelation) {
  // o = 2 m + 1 exactly: slope_om 2, offset_om 1, R 1, RMSE from m - o = -(m + 1).
  const std::vector<double> m = {1, 2, 3, 4};
  const std::vector<double> o = {3, 5, 7, 9};
  const FitStatistics s = compute_fit_statistics(o, m, {0, 0, 0, 0}, 100, 0);
  EXPECT_EQ(s.n, 4);
  EXPECT_NEAR(s.slope_om, 2.0, 1e-12);
  EXPECT_NEAR(s.offset_om, 1.0, 1e-12);
  EXPECT_NEAR(s.slope_mo, 0.5, 1e-12);
  EXPECT_NEAR(s.offset_mo, -0.5, 1e-12);
  EXPECT_NEAR(s.R, 1.0, 1e-12);
  EXPECT_NEAR(s.slope0_om, (3 + 10 + 21 + 36) / 30.0, 1e-12);
  EXPECT_NEAR(s.ME, -3.5, 1e-12);
  EXPECT_NEAR(s.RMSE, std::sqrt((4.0 + 9 + 16 + 25) / 4), 1e-12);
  const double slope0 = 70.0 / 30.0;
  double residual = 0, spread = 0;
  for (int i = 0; i < 4; ++i) {
    residual += std::pow(o[i] - m[i] * slope0, 2);
    spread += std::pow(o[i] - 6.0, 2);
  }
  EXPECT_NEAR(s.r2_0_om, 1.0 - residual / spread, 1e-12);
}

TEST(FitStatistics, BoundsAndMask) {
  // Used: 0 and 100 (inclusive bounds) and a mask of 0. Dropped: above the
  // upper bound, below the lower, missing, negative mask.
  const std::vector<double> o = {0, 100, 50, 101, 50, MISSING_VALUE, 50, 20};
  const std::vector<double> m = {1, 99, 50, 50, -1, 50, 50, 30};
  const std::vector<double> mask = {5, 0, 0, 0, 0, 0, -1, MISSING_VALUE};
  EXPECT_EQ(compute_fit_statistics(o, m, mask, 100, 0).n, 3);
}

TEST(FitStatistics, NegativeCorrelationGivesPositiveR) {
  const FitStatistics s = compute_fit_statistics({4, 3, 2, 1}, {1, 2, 3, 4}, {0, 0, 0, 0}, 100, 0);
  EXPECT_NEAR(s.R, 1.0, 1e-12);
  EXPECT_LT(s.slope_om, 0.0);
}

TEST(FitStatistics, DegenerateCasesAreMissingNotNan) {
  const FitStatistics none = compute_fit_statistics({}, {}, {}, 100, 0);
  EXPECT_EQ(none.n, 0);
  for (double v : {none.slope_om, none.offset_om, none.slope_mo, none.offset_mo, none.R,
                   none.slope0_om, none.r2_0_om, none.slope0_mo, none.r2_0_mo, none.RMSE, none.ME})
    EXPECT_EQ(v, MISSING_VALUE);

  // All modelled values 0: no variance and a zero sum of squares.
  const FitStatistics flat = compute_fit_statistics({1, 2, 3}, {0, 0, 0}, {0, 0, 0}, 100, 0);
  EXPECT_EQ(flat.n, 3);
  EXPECT_EQ(flat.slope_om, MISSING_VALUE);
  EXPECT_EQ(flat.R, MISSING_VALUE);
  EXPECT_EQ(flat.slope0_om, MISSING_VALUE);
  EXPECT_EQ(flat.r2_0_om, MISSING_VALUE);
  EXPECT_NEAR(flat.ME, -2.0, 1e-12);
  EXPECT_TRUE(std::isfinite(flat.r2_0_mo));
}

TEST(WriteStatistics, FileLayout) {
  testing::TempDir dir;
  const FitStatistics gpp =
      compute_fit_statistics({3, 5, 7, 9}, {1, 2, 3, 4}, {0, 0, 0, 0}, 100, 0);
  const FitStatistics le = compute_fit_statistics({}, {}, {}, 900, 0);
  const std::string path = dir.file("stats.csv");
  ASSERT_TRUE(write_statistics(path, gpp, le));
  const std::string text = testing::read_file(path);
  const std::string expected_start =
      "GPP statistics\n"
      "Slope m_vs_o ,Offset m_vs_o ,R ,Slope0 m_vs_o ,R2 0 m_vs_o ,Slope o_vs_m ,Offset o_vs_m ,R "
      ",Slope0 o_vs_m ,R2 0 o_vs_m ,RMSE ,ME ,Num\n"
      "--,umol m-2 s-1 ,-- ,-- ,-- ,-- ,umol m-2 s-1 ,-- ,-- ,-- ,umol m-2 s-1 ,umol m-2 s-1 ,n\n"
      "2.000000,1.000000,1.000000,";
  EXPECT_EQ(text.substr(0, expected_start.size()), expected_start);
  const std::string expected_end =
      ",4\n\nLE statistics\n"
      "Slope m_vs_o, Offset m_vs_o, R, Slope0 m_vs_o,  R2 0 m_vs_o, Slope o_vs_m, Offset o_vs_m, "
      "R, "
      "Slope0 o_vs_m,  R2 0 o_vs_m, RMSE, ME, Num\n"
      "--, W m-2, --, --, --, --, W m-2, --, --, --, W m-2, W m-2, n\n"
      "-99999.900000,-99999.900000,-99999.900000,-99999.900000,-99999.900000,-99999.900000,"
      "-99999.900000,-99999.900000,-99999.900000,-99999.900000,-99999.900000,-99999.900000,0\n";
  ASSERT_GE(text.size(), expected_end.size());
  EXPECT_NE(text.find(expected_end), std::string::npos) << text;

  // A units line with one cell per column.
  const std::size_t units = text.find("\n--,");
  const std::string units_line = text.substr(units + 1, text.find('\n', units + 1) - units - 1);
  EXPECT_EQ(std::count(units_line.begin(), units_line.end(), ','), 12) << units_line;

  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(write_statistics(dir.file("no/such/dir/stats.csv"), gpp, le));
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("cannot write output file: "),
            std::string::npos);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Output statistics file could not opened.\n");
}

}  // namespace
}  // namespace fluxcanopy
