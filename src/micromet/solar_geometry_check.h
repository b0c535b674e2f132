// The sun checks the time stamps: with the run's latitude, longitude and
// clock the sun's elevation is known for every record, so measured light at
// night, light that runs ahead of or behind the sun, and days brighter than a
// clear sky tell a wrong latitude sign, a wrong clock or a wrong unit before
// any stage uses them.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "core/run_settings.h"
#include "io/data_sets.h"

namespace fluxcanopy {

// What the measured PPFD says about the stamps.
struct SunStampEvidence {
  long lit = 0;           // records with PPFD above 50 umol m-2 s-1
  long lit_at_night = 0;  // ... of them with the sun more than 5 degrees below the horizon
  std::size_t first_night_lit = 0;  // record of the first of them
  long clear_days = 0;              // days the shift is found over
  std::optional<int> shift;         // min, to 5 min: measured light after the computed sun
  // Two groups of clear days an hour or so apart (a clock changed within
  // the file, such as daylight saving time): their days and shifts (min).
  long early_days = 0, late_days = 0;
  int early_shift = 0, late_shift = 0;
  long bright_days = 0;              // days whose largest PPFD exceeds 1.3 x the clear-sky maximum
  std::size_t first_bright_day = 0;  // day index (record / RunPerDay) of the first
  double first_bright_ppfd = 0.0;    // its largest PPFD (umol m-2 s-1)
  double first_bright_clear = 0.0;   // its clear-sky maximum (umol m-2 s-1)
};

// Examines the stamps `doy` (decimal day of year, local time of the clock
// whose meridian is `meridian`, degrees east) against the measured `PPFD`
// (umol m-2 s-1) at the site (latitude and longitude in degrees, elevation
// in m); `Ta` (degree C) enters the clear-sky radiation. The shift of a clear
// day is the time (min) from the centroid of the top-of-atmosphere radiation
// at the stamps to the centroid of the measured light; the file's shift is
// the median over the clear days, rounded to 5 min.
SunStampEvidence examine_stamps(const Column& doy, const Column& PPFD, const Column& Ta,
                                int run_per_day, double latitude, double longitude, double meridian,
                                double elevation);

// Prints the evidence on standard error (one line each: the light at night,
// the shift, the days brighter than a clear sky) and returns false when the
// light at night is an error (more than 2 % of the records with light).
bool check_stamps_against_sun(const std::string& path, const FluxDataSet& flux,
                              const RunSettings& settings);

}  // namespace fluxcanopy
