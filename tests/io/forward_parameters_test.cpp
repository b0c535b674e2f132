#include "io/forward_parameters.h"

#include <gtest/gtest.h>

#include "core/missing_value.h"
#include "support/temp_dir.h"

namespace fluxcanopy {
namespace {

using testing::TempDir;

DayParameters read_text(const std::string& text) {
  TempDir dir;
  DayParameters days;
  EXPECT_TRUE(read_forward_parameters(dir.write("prm.csv", text), days));
  return days;
}

TEST(ReadForwardParameters, DayLines) {
  const std::string header = "Date,Vcmax25,Jmax25,Omega,m,B,D0,x,y\n--,a,b,c,d,e,f,g,h\n";
  const DayParameters days = read_text(header +
                                       "1, 60, 120, 0.8, 9, 0.01, 15, 7, 7\n"
                                       "\n"
                                       "2, 50, 100, 0.7, 8, 0.02\r\n"
                                       "3, #N/A, 100, 0.7, 8, 0.02, 10\n"
                                       "4, 0, 100, 0.7, 8, 0.02, 10\n");
  ASSERT_EQ(days.size(), 4u);
  EXPECT_EQ(days[0], (std::vector<double>{60, 2, 0.8, 9, 0.01, 15}));
  EXPECT_EQ(days[1], (std::vector<double>{50, 2, 0.7, 8, 0.02}));
  EXPECT_EQ(days[2][0], MISSING_VALUE);
  EXPECT_EQ(days[2][1], MISSING_VALUE);
  EXPECT_EQ(days[3][1], MISSING_VALUE);  // no ratio to a Vcmax25 of 0
}

TEST(ReadForwardParameters, ShortUnitLineEndsEveryLine) {
  const DayParameters days = read_text("a,b,c,d\n,,,\n1, 60, 120, 0.8, 9, 0.01, 15\n");
  ASSERT_EQ(days.size(), 1u);
  EXPECT_EQ(days[0], (std::vector<double>{60, 2, 0.8}));
}

TEST(ReadForwardParameters, MissingFileFails) {
  DayParameters days{{1.0}};
  ::testing::internal::CaptureStdout();
  EXPECT_FALSE(read_forward_parameters("/nonexistent/prm.csv", days));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Input parameter file could not opened.\n");
  EXPECT_TRUE(days.empty());
}

}  // namespace
}  // namespace fluxcanopy
