// Spike removal on a half-hourly column by the double-difference test with a
// robust threshold from the median and the median absolute deviation (MAD)
// of the differences, day by day within a moving window of days.
// A detected spike becomes MISSING_VALUE; nothing else changes.
#pragma once

#include <vector>

#include "io/data_sets.h"

namespace fluxcanopy {

// Threshold factor of the spike test: a difference further than this many
// robust standard deviations from the median is a spike (--).
inline constexpr double kSpikeThresholdFactor = 3.0;

// Median of the values: the middle element of a sorted copy, or the mean of
// the two middle elements for an even count. An empty sequence gives 0.
double median(const std::vector<double>& values);

// Flags (1) the values whose double difference lies outside
// median +- z * 1.4826 MAD; the first and last value are never flagged.
std::vector<int> detect_spikes(const std::vector<double>& values, double z);

// Runs detect_spikes on the valid values of a window (missing ones dropped,
// so the values on both sides of a gap become neighbours) and maps the flags
// back: -1 for missing positions, the flag of the value otherwise.
std::vector<int> flag_window(const std::vector<double>& window, double z);

// Removes spikes from `column` in place, one day at a time: the window of day
// b covers (window_days - 1) / 2 days on either side of it, and only the
// day's own records are changed. Later days see earlier removals.
void remove_outliers(Column& column, int run_per_day, int window_days);

}  // namespace fluxcanopy
