/*
 * Turns a comma-separated parameter file into one vector of numbers per non-empty line after its
 * two heading lines. The second heading line sets how many fields are read. Each field is cut off
 * the front of the line, converted, and then stored, turned into a ratio or dropped by its
 * position.
 */
#include "io/forward_parameters.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>

#include "core/messages.h"
#include "core/missing_value.h"
#include "io/text_lines.h"

namespace fluxcanopy {

namespace {

// Field 6 (D0) is the last parameter field of a day line.
constexpr int kLastParameterField = 6;

double convert_cell(const std::string& token) {
  std::size_t begin = 0;
  std::size_t end = token.size();
  while (begin < end && is_blank_byte(token[begin])) ++begin;
  while (end > begin && is_blank_byte(token[end - 1])) --end;
  if (token.compare(begin, end - begin, "#N/A") == 0) return MISSING_VALUE;
  return parse_number(token);
}

double jmax_ratio(double jmax25, double vcmax25) {
  // The file holds Jmax25 itself while the vector holds its ratio to Vcmax25: 100 over 50 is
  // stored as 2. A zero Vcmax25 gives a non-finite quotient, which becomes MISSING_VALUE.
  if (is_missing(jmax25) || is_missing(vcmax25)) return MISSING_VALUE;
  const double ratio = jmax25 / vcmax25;
  return std::isfinite(ratio) ? ratio : MISSING_VALUE;
}

}  // namespace

bool read_forward_parameters(const std::string& path, DayParameters& days) {
  long day_lines = 0;
  return read_forward_parameters(path, days, day_lines);
}

bool read_forward_parameters(const std::string& path, DayParameters& days, long& day_lines) {
  days.clear();
  day_lines = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    const std::string reason = system_reason();
    std::printf("Input parameter file could not opened.\n");
    print_error("cannot open forward parameter file", path, reason);
    return false;
  }
  LineReader reader(in);
  std::string line;
  reader.next(line);
  int last_index = 0;
  // The commas of the second heading line give the index of its last field: seven headings have
  // six commas, so 6. A shorter heading ends every line earlier.
  if (reader.next(line)) last_index = static_cast<int>(std::count(line.begin(), line.end(), ','));

  while (reader.next(line)) {
    strip_leading_blanks(line);
    if (line.empty()) continue;
    if (line[0] >= '0' && line[0] <= '9') ++day_lines;
    std::vector<double> x;
    for (int i = 0;; ++i) {
      const std::size_t comma = line.find(',');
      const double value = convert_cell(line.substr(0, comma));
      // Field 0, the label, is not stored. Field 1 must go in before field 2, whose ratio divides
      // by x[0].
      if (i == 1 || (i >= 3 && i <= kLastParameterField)) x.push_back(value);
      if (i == 2) x.push_back(jmax_ratio(value, x[0]));
      if (i == kLastParameterField || i == last_index || comma == std::string::npos) break;
      line.erase(0, comma + 1);
      strip_leading_blanks(line);
      if (line.empty()) break;
    }
    days.push_back(std::move(x));
  }
  return true;
}

}  // namespace fluxcanopy
