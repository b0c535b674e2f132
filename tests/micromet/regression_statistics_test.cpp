#include "micromet/regression_statistics.h"

#include <gtest/gtest.h>

#include <vector>

namespace fluxcanopy {
namespace {

TEST(RegressionStatistics, SeriesOfEqualValuesHasNoFit) {
  // One-pass sums of equal values leave a rounding residue in Sxx or Syy
  // (three values of 0.3 give 5.6e-17); the fit must still be unusable.
  struct Case {
    std::vector<double> y;
    std::vector<double> x;
  };
  const Case cases[] = {
      {{0.045, 0.045, 0.045}, {0.3, 0.3, 0.3}},
      {{0.01, 0.02, 0.04}, {0.3, 0.3, 0.3}},
      {{0.1, 0.1, 0.1}, {0.2, 0.3, 0.4}},
      {{1.7, 1.7, 1.7}, {1.7, 1.7, 1.7}},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(linear_regression(c.y, c.x).usable) << c.x[0] << " " << c.y[0];
  }
  const LinearFit line = linear_regression({0.1, 0.2, 0.3}, {1.0, 2.0, 3.0});
  EXPECT_TRUE(line.usable);
  EXPECT_NEAR(line.slope, 0.1, 1e-15);
  EXPECT_NEAR(line.r2, 1.0, 1e-12);
}

}  // namespace
}  // namespace fluxcanopy
