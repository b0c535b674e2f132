#include "io/flux_data_reader.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "core/air_properties.h"
#include "core/messages.h"
#include "core/missing_value.h"
#include "io/text_lines.h"

namespace fluxcanopy {

namespace {

constexpr int kLastMappedField = kFluxInputColumns - 1;

// The missing-value code of the public flux archives (FLUXNET, AmeriFlux,
// ICOS); no measured quantity of this file can hold it.

bool is_trim_byte(char c) { return is_blank_byte(c) || c == '\r' || c == '\n'; }

struct Cell {
  double value;
  bool missing_code;  // the text was the number -9999
};

// A cell is missing when its text, without surrounding blanks, is "#N/A" or
// a number equal to -9999 (-9999, -9999.0, -9999.00, ...).
Cell convert_cell(const std::string& token) {
  std::size_t begin = 0;
  std::size_t end = token.size();
  while (begin < end && is_trim_byte(token[begin])) ++begin;
  while (end > begin && is_trim_byte(token[end - 1])) --end;
  const std::string text = token.substr(begin, end - begin);
  if (text == "#N/A") return {MISSING_VALUE, false};
  char* rest = nullptr;
  const double exact = std::strtod(text.c_str(), &rest);
  if (!text.empty() && *rest == '\0' && exact == kArchiveMissingCode) return {MISSING_VALUE, true};
  return {parse_number(token), false};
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

void count_missing_code(FluxReadInfo& info, int slot, long line) {
  if (info.missing_code_count[slot]++ == 0) info.missing_code_first_line[slot] = line;
}

}  // namespace

const std::array<FluxInputColumn, kFluxInputColumns>& flux_input_columns() {
  static const std::array<FluxInputColumn, kFluxInputColumns> columns = {{
      {"doy", "day", &FluxDataSet::doy},
      {"U", "m s-1", &FluxDataSet::U},
      {"PPFD", "umol m-2 s-1", &FluxDataSet::PPFD},
      {"PPFD_out", "umol m-2 s-1", &FluxDataSet::PPFD_out},
      {"Ta", "degree C", &FluxDataSet::Ta},
      {"RH", "%", &FluxDataSet::RH},
      {"precip", "as delivered", &FluxDataSet::precip},
      {"Pa", "hPa", &FluxDataSet::Pa},
      {"Ca", "ppm", &FluxDataSet::Ca},
      {"Rn", "W m-2", &FluxDataSet::Rn},
      {"G", "W m-2", &FluxDataSet::G},
      {"ustar", "m s-1", &FluxDataSet::ustar},
      {"H", "W m-2", &FluxDataSet::H},
      {"LE", "W m-2", &FluxDataSet::LE},
      {"GPP", "umol m-2 s-1", &FluxDataSet::GPP},
      {"T_growth", "degree C", &FluxDataSet::T_growth},
      {"fAPAR", "--", &FluxDataSet::fAPAR},
      {"LAI", "m2 m-2", &FluxDataSet::LAI},
  }};
  return columns;
}

bool read_flux_data(const std::string& path, FluxDataSet& flux) {
  FluxReadInfo info;
  return read_flux_data(path, flux, info);
}

bool read_flux_data(const std::string& path, FluxDataSet& flux, FluxReadInfo& info) {
  info = FluxReadInfo{};
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    const std::string reason = system_reason();
    std::printf("Input file could not opened.\n");
    print_error("cannot open flux data file", path, reason);
    return false;
  }
  LineReader reader(in);
  std::string line;
  if (reader.next(line)) {  // column names
    info.header_lines = 1;
    info.first_header = line;
    std::string text = line;
    strip_leading_blanks(text);
    info.begins_with_comment = !text.empty() && text.front() == '#';
  }
  if (reader.next(line)) {  // units; its comma count fixes the flag field
    info.header_lines = 2;
    info.last_index = static_cast<int>(std::count(line.begin(), line.end(), ','));
  }
  const int last_index = info.last_index;

  const auto& columns = flux_input_columns();
  std::array<double, kFluxInputColumns> values;
  while (reader.next(line)) {
    strip_leading_blanks(line);
    if (line.empty()) continue;
    const long line_number = reader.line_number();
    values.fill(MISSING_VALUE);
    std::string date;
    int flag = 0;
    bool complete = false;
    // Fields are taken by position (no erasing from the front of the line),
    // so a line of any length and any number of fields is read in one pass.
    std::size_t start = 0;  // first byte of the current field
    for (int i = 0;; ++i) {
      const std::size_t comma = line.find(',', start);
      const std::string token =
          line.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
      const Cell cell = convert_cell(token);
      if (i == 0) date = token;
      if (i <= kLastMappedField) {
        values[i] = cell.value;
        if (cell.missing_code) count_missing_code(info, i, line_number);
      }
      if (i == last_index) {
        if (cell.missing_code && i > kLastMappedField)
          count_missing_code(info, kFlagSlot, line_number);
        flag = cell.missing_code ? 0 : truncate_flag(cell.value);
        complete = true;
        break;
      }
      if (comma == std::string::npos) break;
      start = comma + 1;
      while (start < line.size() && is_blank_byte(line[start])) ++start;
      if (start == line.size()) break;
    }
    if (!complete) {
      flag = 0;
      if (info.short_lines++ == 0) info.first_short_line = line_number;
    }
    info.record_lines.push_back(line_number);
    flux.Date.push_back(date);
    for (int field = 0; field <= kLastMappedField; ++field)
      (flux.*columns[field].column).push_back(values[field]);
    flux.RH.back() = clamp_humidity(flux.RH.back());
    flux.D.push_back(MISSING_VALUE);
    flux.flag.push_back(flag);
  }
  if (info.short_lines > 0) {
    print_warning("short record lines", path,
                  std::to_string(info.short_lines) + " record line(s) have fewer than " +
                      std::to_string(last_index + 1) + " fields (first at line " +
                      std::to_string(info.first_short_line) +
                      "); their absent fields are missing and their flag is 0");
  }

  flux.Ec.resize(flux.LE.size());
  for (std::size_t r = 0; r < flux.LE.size(); ++r) {
    const double le = flux.LE[r];
    const double ta = flux.Ta[r];
    // Water vapour flux (mg m-2 s-1) = LE (W m-2) / latent heat (J kg-1) x 1e6.
    // A temperature far outside any climate can bring the latent heat to 0
    // and the quotient past the range of a double: that flux is missing.
    const double ec =
        (is_missing(le) || is_missing(ta)) ? MISSING_VALUE : 1e6 * le / air::latent_heat(ta);
    flux.Ec[r] = std::isfinite(ec) ? ec : MISSING_VALUE;
  }
  return true;
}

}  // namespace fluxcanopy
