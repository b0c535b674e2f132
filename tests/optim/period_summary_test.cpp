#include "optim/period_summary.h"

#include <gtest/gtest.h>

#include "core/missing_value.h"

namespace fluxcanopy {
namespace {

constexpr double M = MISSING_VALUE;

TEST(PeriodSummary, ChoosesTheLastSearchWithAResult) {
  struct Case {
    const char* name;
    std::vector<double> values;
    double chosen_vcmax;
  } cases[] = {
      {"all with a result: the last", {4.0, 2.0, 3.0}, 30.0},
      {"last without a result", {4.0, 2.0, NO_RESULT_VALUE}, 20.0},
      {"none with a result: the first", {NO_RESULT_VALUE, NO_RESULT_VALUE, 1e6}, 10.0},
  };
  for (const Case& c : cases) {
    WholePeriodRuns runs;
    runs.points = {{10, 1, 0.5, 8, 0.01}, {20, 2, 0.5, 8, 0.01}, {30, 3, 0.5, 8, 0.01}};
    runs.values = c.values;
    std::vector<double> X, Y;
    summarize_whole_period(runs, X, Y);
    ASSERT_EQ(X.size(), 5u) << c.name;
    EXPECT_EQ(X[0], c.chosen_vcmax) << c.name;
  }
}

TEST(PeriodSummary, SpreadsOverAllSearches) {
  WholePeriodRuns two;
  two.points = {{50, 1.5, 0.5, 8, 0.02, 1.2}, {70, 1.5, 0.5, 8, 0.04, 1.4}};
  two.values = {1.0, 2.0};
  std::vector<double> X, Y;
  summarize_whole_period(two, X, Y);
  EXPECT_EQ(X, (std::vector<double>{70, 1.5, 0.5, 8, 0.04}));  // D0 never summarised
  ASSERT_EQ(Y.size(), 5u);
  EXPECT_DOUBLE_EQ(Y[0], 10.0);
  EXPECT_EQ(Y[1], 0.0);
  EXPECT_NEAR(Y[4], 0.01, 1e-12);

  WholePeriodRuns one;
  one.points = {{50, 1.5, 0.5, 8, 0.02}};
  one.values = {1.0};
  X.clear();
  Y.clear();
  summarize_whole_period(one, X, Y);
  EXPECT_EQ(X, (std::vector<double>{50, 1.5, 0.5, 8, 0.02}));
  EXPECT_EQ(Y, std::vector<double>(5, M));

  WholePeriodRuns four;
  four.points = {{50, 1.5, 0.5, 8}, {60, 1.5, 0.5, 8}};
  four.values = {1.0, 1.0};
  X.clear();
  Y.clear();
  summarize_whole_period(four, X, Y);
  EXPECT_EQ(X.size(), 4u);
  EXPECT_EQ(Y[4], M);

  // Three equal values of the Jmax ratio: the variance rounds below zero
  // for 2.1 (missing spread) and to exactly zero for 0.55.
  WholePeriodRuns equal;
  equal.points = {{50, 2.1, 0.55, 8, 0.02}, {60, 2.1, 0.55, 8, 0.02}, {70, 2.1, 0.55, 8, 0.02}};
  equal.values = {1.0, 1.0, 1.0};
  X.clear();
  Y.clear();
  summarize_whole_period(equal, X, Y);
  EXPECT_EQ(Y[1], M);
  EXPECT_EQ(Y[2], 0.0);
}

TEST(PeriodSummary, NoUsablePointGivesMissingValues) {
  for (const WholePeriodRuns& runs :
       {WholePeriodRuns{}, WholePeriodRuns{{{}, {}}, {0.0, 0.0}, {}}}) {
    std::vector<double> X, Y;
    summarize_whole_period(runs, X, Y);
    EXPECT_EQ(X, std::vector<double>(5, M));
    EXPECT_EQ(Y, std::vector<double>(5, M));
  }
}

}  // namespace
}  // namespace fluxcanopy
