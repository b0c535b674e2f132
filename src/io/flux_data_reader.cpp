#include "io/flux_data_reader.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>

#include "core/air_properties.h"
#include "core/missing_value.h"
#include "io/text_lines.h"

namespace fluxcanopy {

namespace {

// Fields 1 to 17 of a record line, in order (field 0 is the date).
constexpr int kLastMappedField = 17;

std::array<Column*, kLastMappedField + 1> field_columns(FluxDataSet& flux) {
  return {&flux.doy,    &flux.U,  &flux.PPFD, &flux.PPFD_out, &flux.Ta,    &flux.RH,
          &flux.precip, &flux.Pa, &flux.Ca,   &flux.Rn,       &flux.G,     &flux.ustar,
          &flux.H,      &flux.LE, &flux.GPP,  &flux.T_growth, &flux.fAPAR, &flux.LAI};
}

bool is_trim_byte(char c) { return is_blank_byte(c) || c == '\r' || c == '\n'; }

// A cell is missing when its text, without surrounding blanks, is "#N/A".
double convert_cell(const std::string& token) {
  std::size_t begin = 0;
  std::size_t end = token.size();
  while (begin < end && is_trim_byte(token[begin])) ++begin;
  while (end > begin && is_trim_byte(token[end - 1])) --end;
  if (token.compare(begin, end - begin, "#N/A") == 0) return MISSING_VALUE;
  return parse_number(token);
}

int truncate_flag(double value) {
  if (!(value > -2147483648.0) || !(value < 2147483648.0)) return 0;
  return static_cast<int>(value);
}

// Relative humidity is held in 0..100 %; a missing value stays missing.
double clamp_humidity(double rh) {
  if (is_missing(rh)) return rh;
  return std::clamp(rh, 0.0, 100.0);
}

}  // namespace

bool read_flux_data(const std::string& path, FluxDataSet& flux) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::printf("Input file could not opened.\n");
    return false;
  }
  LineReader reader(in);
  std::string line;
  reader.next(line);  // column names
  int last_index = 0;
  if (reader.next(line)) last_index = static_cast<int>(std::count(line.begin(), line.end(), ','));

  auto columns = field_columns(flux);
  long short_lines = 0;
  long first_short_line = 0;
  std::array<double, kLastMappedField + 1> values;
  while (reader.next(line)) {
    strip_leading_blanks(line);
    if (line.empty()) continue;
    values.fill(MISSING_VALUE);
    std::string date;
    int flag = 0;
    bool complete = false;
    for (int i = 0;; ++i) {
      const std::size_t comma = line.find(',');
      const std::string token = line.substr(0, comma);
      const double value = convert_cell(token);
      if (i == 0) date = token;
      if (i <= kLastMappedField) values[i] = value;
      if (i == last_index) {
        flag = truncate_flag(value);
        complete = true;
        break;
      }
      if (comma == std::string::npos) break;
      line.erase(0, comma + 1);
      strip_leading_blanks(line);
      if (line.empty()) break;
    }
    if (!complete) {
      flag = 0;
      if (short_lines++ == 0) first_short_line = reader.line_number();
    }
    flux.Date.push_back(date);
    for (int field = 0; field <= kLastMappedField; ++field)
      columns[field]->push_back(values[field]);
    flux.RH.back() = clamp_humidity(flux.RH.back());
    flux.D.push_back(MISSING_VALUE);
    flux.flag.push_back(flag);
  }
  if (short_lines > 0) {
    std::fprintf(stderr,
                 "Warning: %s: %ld record line(s) have fewer than %d fields (first at line %ld); "
                 "their absent fields are missing and their flag is 0.\n",
                 path.c_str(), short_lines, last_index + 1, first_short_line);
  }

  flux.Ec.resize(flux.LE.size());
  for (std::size_t r = 0; r < flux.LE.size(); ++r) {
    const double le = flux.LE[r];
    const double ta = flux.Ta[r];
    // Water vapour flux (mg m-2 s-1) = LE (W m-2) / latent heat (J kg-1) x 1e6.
    flux.Ec[r] =
        (is_missing(le) || is_missing(ta)) ? MISSING_VALUE : 1e6 * le / air::latent_heat(ta);
  }
  return true;
}

}  // namespace fluxcanopy
