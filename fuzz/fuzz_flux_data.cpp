// Fuzz target of the flux data reader and the input checks that follow it:
// any bytes must read into columns of one value per record, hold no nan or
// inf, count the short record lines exactly, and pass through the input
// report and checks without a crash.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/missing_value.h"
#include "core/run_settings.h"
#include "fuzz_input.h"
#include "io/data_sets.h"
#include "io/flux_data_reader.h"
#include "io/flux_input_check.h"
#include "micromet/solar_geometry.h"
#include "micromet/solar_geometry_check.h"

namespace {

using fluxcanopy::fuzz::is_finite;
using fluxcanopy::fuzz::require;

bool is_blank(char c) {
  const auto b = static_cast<unsigned char>(c);
  return b == 0x20 || b == 0x09 || b == 0x81 || b == 0x40;
}

// Record lines of the file and those with fewer than `last_index` + 1
// fields, counted from the bytes: a field follows a comma only when a
// non-blank byte comes after that comma somewhere on the line.
struct LineCounts {
  long records = 0;
  long short_lines = 0;
};

LineCounts count_lines(std::string_view text, int last_index) {
  LineCounts counts;
  long line_number = 0;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    ++line_number;
    if (line_number == 1 && line.substr(0, 3) == "\xEF\xBB\xBF") line.remove_prefix(3);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line_number <= 2) continue;
    while (!line.empty() && is_blank(line.front())) line.remove_prefix(1);
    if (line.empty()) continue;
    ++counts.records;
    std::size_t last_content = line.size();
    while (last_content > 0 && is_blank(line[last_content - 1])) --last_content;
    const long fields =
        1 + std::count(line.begin(), line.begin() + static_cast<long>(last_content) - 1, ',');
    if (fields < static_cast<long>(last_index) + 1) ++counts.short_lines;
  }
  return counts;
}

void require_column(const fluxcanopy::Column& column, std::size_t records, bool finite_only) {
  require(column.size() == records, "every column holds one value per record");
  if (!finite_only) return;
  for (double value : column) require(is_finite(value), "no nan or inf is stored");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace fluxcanopy;
  const std::string path = fuzz::input_file(data, size);
  FluxDataSet flux;
  FluxReadInfo info;
  require(read_flux_data(path, flux, info), "the file opens");

  const std::size_t records = flux.size();
  for (const FluxInputColumn& column : flux_input_columns())
    require_column(flux.*column.column, records, true);
  require_column(flux.D, records, true);
  require_column(flux.Ec, records, true);
  require(flux.Date.size() == records, "one date per record");
  require(info.record_lines.size() == records, "one line number per record");
  require(std::is_sorted(info.record_lines.begin(), info.record_lines.end()) &&
              (records == 0 || info.record_lines.front() > 2),
          "record lines follow the two header lines in order");
  for (double rh : flux.RH)
    require(is_missing(rh) || (rh >= 0.0 && rh <= 100.0), "humidity is held in 0..100 %");

  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const LineCounts counts = count_lines(text, info.last_index);
  require(counts.records == static_cast<long>(records), "every non-blank line is one record");
  require(counts.short_lines == info.short_lines, "short record lines are counted exactly");
  require((info.short_lines == 0) == (info.first_short_line == 0),
          "the first short line is known when there is one");
  for (int slot = 0; slot <= kFlagSlot; ++slot)
    require(info.missing_code_count[slot] <= static_cast<long>(records),
            "missing codes are counted once per field");

  // The checks differ by run: the input's length picks an inversion of
  // half-hourly records, a forward run, or an inversion of hourly records.
  RunSettings settings;
  if (size % 3 == 1) settings.ForwardMode = 1;
  if (size % 3 == 2) settings.RunPerDay = 24;
  const FluxInputReport report = summarize_flux_input(flux, settings.RunPerDay);
  require(report.records == static_cast<long>(records), "the report counts every record");
  for (const ColumnSummary& column : report.columns) {
    require(column.present + column.missing == static_cast<long>(records),
            "present and missing values add up to the records");
    if (column.present == 0) continue;
    require(is_finite(column.min) && is_finite(column.max) && is_finite(column.median),
            "the summary of a column is finite");
    require(column.min <= column.median && column.median <= column.max,
            "the median lies between the minimum and the maximum");
  }
  if (check_flux_input(path, flux, info, report, settings)) {
    // The sun's check of the stamps runs, as in a run, on files that passed.
    const SunStampEvidence sun = examine_stamps(
        flux.doy, flux.PPFD, flux.Ta, settings.RunPerDay, settings.Latitude, settings.Longitude,
        stamp_meridian(settings.Longitude, settings.UtcOffset), settings.Elevation);
    require(sun.lit_at_night <= sun.lit, "night records with light are records with light");
    require(!sun.shift || (*sun.shift % 5 == 0 && *sun.shift > -1440 && *sun.shift < 1440),
            "the shift is a multiple of 5 min within a day");
    check_stamps_against_sun(path, flux, settings);
  }
  input_summary_line(report, path);
  return 0;
}
