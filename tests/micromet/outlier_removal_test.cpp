#include "micromet/outlier_removal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/missing_value.h"

namespace fluxcanopy {
namespace {

constexpr double M = MISSING_VALUE;

TEST(Median, OddEvenAndUnsorted) {
  EXPECT_EQ(median({3.0, 1.0, 2.0}), 2.0);
  EXPECT_EQ(median({4.0, 1.0, 3.0, 2.0}), 2.5);
  EXPECT_EQ(median({-7.0}), -7.0);
  EXPECT_EQ(median({5.0, 5.0, 1.0, 9.0, 5.0}), 5.0);
}

TEST(DetectSpikes, ConstantSeriesWithOneSpike) {
  // Double differences around the spike are -S, 2S, -S against a MAD of 0.
  const std::vector<double> values = {5, 5, 5, 5, 9, 5, 5, 5};
  const std::vector<int> expected = {0, 0, 0, 1, 1, 1, 0, 0};
  EXPECT_EQ(detect_spikes(values, 3.0), expected);
  // The first and last values are never flagged, even as the spike.
  EXPECT_EQ(detect_spikes({9, 5, 5, 5, 5, 5}, 3.0), (std::vector<int>{0, 1, 0, 0, 0, 0}));
  EXPECT_EQ(detect_spikes({5, 5, 5, 5, 5, 9}, 3.0), (std::vector<int>{0, 0, 0, 0, 1, 0}));
  // One or two values cannot be tested.
  EXPECT_EQ(detect_spikes({1.0, 100.0}, 3.0), (std::vector<int>{0, 0}));
}

TEST(DetectSpikes, SmoothSeriesIsKept) {
  std::vector<double> values;
  for (int i = 0; i < 48; ++i) values.push_back(10.0 * std::sin(0.3 * i));
  for (int flag : detect_spikes(values, 3.0)) EXPECT_EQ(flag, 0);
}

TEST(FlagWindow, GapsAreSkipped) {
  // The values on both sides of a gap are neighbours: 5, 9, 5 still a spike.
  const std::vector<double> window = {5, 5, M, 5, 9, M, M, 5, 5, 5};
  const std::vector<int> expected = {0, 0, -1, 1, 1, -1, -1, 1, 0, 0};
  EXPECT_EQ(flag_window(window, 3.0), expected);
  EXPECT_EQ(flag_window({M, M, M}, 3.0), (std::vector<int>{-1, -1, -1}));
}

TEST(RemoveOutliers, DayWindowDecidesTheEdges) {
  // Three days of four records; the spike is the first record of day 1.
  const Column series = {5, 5, 5, 5, 40, 5, 5, 5, 5, 5, 5, 5};
  // Window of one day: the spike opens day 1's window and is never removed.
  Column alone = series;
  remove_outliers(alone, 4, 1);
  EXPECT_EQ(alone[4], 40.0);
  // Window of three days: the spike and its neighbours go, across the day edge.
  Column wide = series;
  remove_outliers(wide, 4, 3);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(is_missing(wide[i]), i >= 3 && i <= 5) << i;
  // An even window size counts like the odd size below it.
  Column even = series;
  remove_outliers(even, 4, 4);
  EXPECT_EQ(even, wide);
}

TEST(RemoveOutliers, ShortDaysAndMissingValuesStay) {
  Column two = {1.0, M, 50.0, M};
  remove_outliers(two, 4, 1);
  EXPECT_EQ(two, (Column{1.0, M, 50.0, M}));
  // A trailing incomplete day is cleaned like the others.
  Column tail = {5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 30, 5, 5, 5};
  remove_outliers(tail, 8, 1);
  for (int i = 0; i < 15; ++i) EXPECT_EQ(is_missing(tail[i]), i >= 10 && i <= 12) << i;
}

}  // namespace
}  // namespace fluxcanopy
