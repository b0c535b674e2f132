// Leaf area index given by date in a small text file (`--lai-file`): one
// `YYYY-MM-DD,value` or `YYYYMMDD,value` per line, `#` comments and blank
// lines allowed. Each value holds at noon of its date; between dates the LAI
// is interpolated linearly in time, before the first and after the last date
// it stays at the nearest value.
#pragma once

#include <string>
#include <vector>

#include "import/time_stamps.h"

namespace fluxcanopy::importer {

struct LaiPoint {
  Minutes time;  // noon of the date, local clock
  double lai;    // m2 m-2
};

struct LaiSeries {
  std::vector<LaiPoint> points;  // in increasing time
  std::string error;             // empty on success: "line 3: ..." otherwise
};

LaiSeries read_lai_file(const std::string& path);

// LAI (m2 m-2) at `time`; `points` must not be empty.
double lai_at(const std::vector<LaiPoint>& points, Minutes time);

}  // namespace fluxcanopy::importer
