#include "import/lai_series.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "io/text_lines.h"

namespace fluxcanopy::importer {

namespace {

constexpr Minutes kNoon = 12 * 60;

std::string trim(const std::string& text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

}  // namespace

LaiSeries read_lai_file(const std::string& path) {
  LaiSeries series;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    series.error = std::strerror(errno);
    return series;
  }
  LineReader reader(in);
  std::string line;
  while (reader.next(line)) {
    const std::string text = trim(line);
    if (text.empty() || text[0] == '#') continue;
    const std::string where = "line " + std::to_string(reader.line_number()) + ": ";
    const std::size_t comma = text.find(',');
    if (comma == std::string::npos) {
      series.error = where + "expected DATE,VALUE, found '" + text + "'";
      return series;
    }
    const std::optional<Minutes> date = parse_date(trim(text.substr(0, comma)));
    if (!date) {
      series.error =
          where + "'" + trim(text.substr(0, comma)) + "' is not a date (YYYY-MM-DD or YYYYMMDD)";
      return series;
    }
    const std::string value_text = trim(text.substr(comma + 1));
    char* end = nullptr;
    const double value = std::strtod(value_text.c_str(), &end);
    if (value_text.empty() || *end != '\0' || !std::isfinite(value) || value < 0) {
      series.error = where + "'" + value_text + "' is not a leaf area index (m2 m-2)";
      return series;
    }
    const Minutes time = *date + kNoon;
    if (!series.points.empty() && time <= series.points.back().time) {
      series.error = where + "dates must increase";
      return series;
    }
    series.points.push_back({time, value});
  }
  if (series.points.empty()) series.error = "no date and value in the file";
  return series;
}

double lai_at(const std::vector<LaiPoint>& points, Minutes time) {
  if (time <= points.front().time) return points.front().lai;
  if (time >= points.back().time) return points.back().lai;
  std::size_t i = 1;
  while (points[i].time < time) ++i;
  const LaiPoint& a = points[i - 1];
  const LaiPoint& b = points[i];
  const double weight = static_cast<double>(time - a.time) / static_cast<double>(b.time - a.time);
  return a.lai + weight * (b.lai - a.lai);
}

}  // namespace fluxcanopy::importer
