// The converted records: the archive's values turned into the columns of the
// flux data file, on a complete grid of whole days in the local standard time
// of the zone the run reckons from the longitude. Intervals that the archive
// lacks (gaps inside the period, and the start of the first and the end of
// the last day) are inserted as records that are missing in every column.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <vector>

#include "import/archive_reader.h"
#include "import/lai_series.h"
#include "import/time_stamps.h"

namespace fluxcanopy::importer {

// Columns of the flux data file after the day of year, in file order (the
// integer flag, always 0, follows them).
enum class Field {
  U,         // wind speed, m s-1
  PPFD_in,   // umol m-2 s-1
  PPFD_out,  // umol m-2 s-1
  Ta,        // degree C
  RH,        // %
  Precip,    // mm per time step
  Pa,        // hPa
  CO2,       // ppm
  Rn,        // W m-2
  G,         // W m-2
  ustar,     // m s-1
  H,         // W m-2
  LE,        // W m-2
  GPP,       // umol m-2 s-1
  T_growth,  // degree C
  fAPAR,     // --
  LAI,       // m2 m-2
};
inline constexpr std::size_t kFieldCount = 17;

const char* field_name(Field field);

struct GridOptions {
  int shift_minutes = 0;             // added to every archive stamp (time zone change)
  std::optional<double> lai;         // constant LAI, m2 m-2
  std::vector<LaiPoint> lai_points;  // dated LAI, used when not empty
  std::optional<double> fapar;       // constant fAPAR
};

struct ConvertedRecords {
  int step_minutes = 30;
  Minutes first_start = 0;  // start of the first record: 00:00 of the first day
  std::array<std::vector<double>, kFieldCount> fields;
  std::vector<bool> inserted;  // the record is not in the archive
  long rh_from_vpd = 0;        // records whose RH was derived from VPD and Ta
  long ppfd_from_sw_in = 0;    // records whose PPFD was derived from SW_IN

  std::size_t size() const { return inserted.size(); }
  int records_per_day() const { return kMinutesPerDay / step_minutes; }
  Minutes start(std::size_t record) const {
    return first_start + static_cast<Minutes>(record) * step_minutes;
  }
  const std::vector<double>& operator[](Field f) const {
    return fields[static_cast<std::size_t>(f)];
  }
};

// Converts the records of `table`: RH is the measured RH, or where that is
// missing RH from VPD and Ta; PPFD is the measured PPFD_IN, or where that is
// missing SW_IN x 2.11; Pa kPa x 10; T_growth the running 30-day mean of Ta
// over the whole grid; LAI from the dated series, the constant or the
// archive's column, in that order; fAPAR the constant or missing.
ConvertedRecords convert_records(const ArchiveTable& table, const GridOptions& options);

}  // namespace fluxcanopy::importer
